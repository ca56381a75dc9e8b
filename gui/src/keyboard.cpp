// Keyboard paths through the main window.
#include "keyboard.hpp"

#include <algorithm>

namespace orbilane::gui {

namespace {

// Lets the main window be used from the keyboard by binding keys in Tk. The free functions set
// menu underlines and the keys of buttons and dialogs. For the table, Tk's key and focus events
// reach TableKeyboard through Tcl commands, and key() passes each name to the rows or the headings
// according to heading_, where 0 means the rows. Rows and focus are read from the tree whenever
// they are needed, so no copy can go stale.
int int_of(TkInterp& interp, const TclObj& value) {
  return static_cast<int>(integer_arg(interp, value.get()));
}

// The index of the entry labelled `label`, or -1. Compared exactly: labels
// such as "Text..." are no patterns.
int entry_index(TkInterp& interp, const std::string& menu, std::string_view label) {
  std::string last = interp.call({menu, "index", "end"}).text();
  if (last == "none") return -1;
  // "end" gives the last index, not a count: 4 means five entries, 0 to 4.
  int count = std::stoi(last) + 1;
  for (int index = 0; index < count; ++index) {
    std::string type = interp.call({menu, "type", index}).text();
    // These entries have no -label option, so asking for it would raise a Tcl error.
    if (type == "separator" || type == "tearoff") continue;
    if (interp.call({menu, "entrycget", index, "-label"}).text() == label) return index;
  }
  return -1;
}

}  // namespace

void underline_menus(TkInterp& interp) {
  for (const auto& entry : MENU_UNDERLINES) {
    std::string menu(entry.menu);
    int index = entry_index(interp, menu, entry.label);
    if (index >= 0) interp.call({menu, "entryconfigure", index, "-underline", entry.underline});
  }
}

void bind_press_keys(TkInterp& interp, const std::string& button) {
  for (const char* key : {"<Return>", "<KP_Enter>"}) {
    // Tk puts the widget's path in place of %W. Without the break, Enter would go on to the
    // window's binding, which in a dialog set up by bind_close_keys destroys the window.
    interp.call({"bind", button, key, "%W invoke; break"});
  }
}

void bind_close_keys(TkInterp& interp, const std::string& dialog) {
  for (const char* key : {"<Escape>", "<Return>", "<KP_Enter>"}) {
    interp.call({"bind", dialog, key, TclObj::list({"destroy", dialog})});
  }
}

// ------------------------------------------------------------ TableKeyboard

TableKeyboard::TableKeyboard(TkInterp& interp, std::string tree)
    : interp_(interp), tree_(std::move(tree)) {
  const std::string command = "::orbilane::_table_key";
  commands_.push_back(interp_.create_command(command, [this](CommandArgs args) {
    if (args.size() != 1) throw TclError("table keys expect a key name");
    key(text_arg(args[0]));
  }));
  commands_.push_back(
      interp_.create_command("::orbilane::_table_focus_in", [this](CommandArgs) { focus_in(); }));
  commands_.push_back(
      interp_.create_command("::orbilane::_table_focus_out", [this](CommandArgs) { focus_out(); }));
  for (const char* name : {"Up", "Down", "Home", "End", "Prior", "Next", "Left", "Right", "space",
                           "Return", "KP_Enter"}) {
    // The break keeps Treeview's own key bindings from acting on the same key press.
    interp_.call(
        {"bind", tree_, "<Key-" + std::string(name) + ">", command + " " + name + "; break"});
  }
  interp_.call({"bind", tree_, "<FocusIn>", "+::orbilane::_table_focus_in"});
  interp_.call({"bind", tree_, "<FocusOut>", "+::orbilane::_table_focus_out"});
  // The selected row stands out strongly only while the table has the focus.
  interp_.eval_script(
      "ttk::style map Treeview -background {{selected focus} #1f5f8b selected #b7c9d6} "
      "-foreground {{selected focus} white selected black}");
}

std::vector<TclObj> TableKeyboard::rows() {
  return interp_.list_elements(interp_.call({tree_, "children", ""}));
}

int TableKeyboard::focused_row(const std::vector<TclObj>& items) {
  std::string focus = interp_.call({tree_, "focus"}).text();
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (items[i].text() == focus) return static_cast<int>(i);
  }
  return -1;
}

void TableKeyboard::move_to_row(const std::vector<TclObj>& items, int index) {
  if (items.empty()) return;
  // Callers may overshoot: of five rows, index 12 becomes 4 and -3 becomes 0. The empty list is
  // turned away first because clamp needs a low bound no greater than the high one.
  const TclObj& item =
      items[static_cast<std::size_t>(std::clamp(index, 0, static_cast<int>(items.size()) - 1))];
  interp_.call({tree_, "selection", "set", TclObj::list({item})});
  // Selection and focus are separate in a Treeview; focused_row reads the focus, so the next key
  // starts from here.
  interp_.call({tree_, "focus", item});
  interp_.call({tree_, "see", item});
}

void TableKeyboard::choose_heading(int position) {
  // Position 0 must not reach Tk, where #0 names the tree column.
  if (heading_ > 0)
    interp_.call({tree_, "heading", "#" + std::to_string(heading_), "state", "!active"});
  heading_ = position;
  if (heading_ > 0)
    interp_.call({tree_, "heading", "#" + std::to_string(heading_), "state", "active"});
}

int TableKeyboard::column_count() {
  return static_cast<int>(interp_.list_elements(interp_.call({tree_, "cget", "-columns"})).size());
}

int TableKeyboard::rows_per_page() {
  int height = int_of(interp_, interp_.call({"winfo", "height", tree_}));
  TclObj row_height = interp_.call({"ttk::style", "lookup", "Treeview", "-rowheight"});
  // An unset style height counts as 20 pixels, and the lower bound of 1 keeps the division below
  // from dividing by zero.
  int per_row = std::max(1, row_height.text().empty() ? 20 : int_of(interp_, row_height));
  // One row's height goes to the headings.
  return std::max(1, height / per_row - 2);
}

void TableKeyboard::focus_in() {
  std::vector<TclObj> items = rows();
  if (items.empty()) {
    if (heading_ == 0) choose_heading(1);
    return;
  }
  // An existing selection stays put when the focus comes back; only a table without one starts at
  // the first row.
  if (heading_ == 0 && interp_.list_elements(interp_.call({tree_, "selection"})).empty()) {
    move_to_row(items, 0);
  }
}

void TableKeyboard::focus_out() { choose_heading(0); }

void TableKeyboard::key(std::string_view name) {
  if (heading_ > 0) {
    key_on_headings(name);
  } else {
    key_on_rows(name);
  }
}

void TableKeyboard::key_on_rows(std::string_view name) {
  std::vector<TclObj> items = rows();
  int current = focused_row(items);
  // With no rows, whichever key comes chooses the first heading. Up does so from the first row,
  // and also when no row has the focus.
  if (items.empty() || (name == "Up" && current <= 0)) {
    if (name == "Up" || items.empty()) choose_heading(1);
    return;
  }
  int last = static_cast<int>(items.size()) - 1;
  if (name == "Down") move_to_row(items, current + 1);
  if (name == "Up") move_to_row(items, current - 1);
  if (name == "Home") move_to_row(items, 0);
  if (name == "End") move_to_row(items, last);
  if (name == "Prior") move_to_row(items, current - rows_per_page());
  // With no focused row, paging starts from row 0 rather than -1; move_to_row stops it at the last
  // row.
  if (name == "Next") move_to_row(items, std::max(current, 0) + rows_per_page());
}

void TableKeyboard::key_on_headings(std::string_view name) {
  int count = column_count();
  if (name == "Left") choose_heading(std::max(1, heading_ - 1));
  if (name == "Right") choose_heading(std::min(count, heading_ + 1));
  if (name == "Home") choose_heading(1);
  if (name == "End") choose_heading(count);
  if (name == "space" || name == "Return" || name == "KP_Enter") {
    TclObj command = interp_.call({tree_, "heading", "#" + std::to_string(heading_), "-command"});
    if (!command.text().empty()) interp_.call({"uplevel", "#0", command});
  }
  if (name == "Down") {
    std::vector<TclObj> items = rows();
    // Without rows there is nowhere to go down to, so the heading stays chosen.
    if (items.empty()) return;
    choose_heading(0);
    int current = focused_row(items);
    move_to_row(items, current < 0 ? 0 : current);
  }
}

}  // namespace orbilane::gui
