// The details pane.
#include "details_pane.hpp"

#include "orbilane/renderings.hpp"
#include "scaling.hpp"

namespace orbilane::gui {

// Builds a collapsible text pane and keeps it in step with a table's selection. The checkbutton
// and the table's selection event reach it through two Tcl commands, which lead to set_open() and
// update(). The Tcl variable behind the checkbutton is the only record of whether the pane is
// open, and a closed pane is not refreshed until it opens. The widget paths are derived from the
// frame's, so that member must be initialised first.
DetailsPane::DetailsPane(TkInterp& interp, std::string frame_path, std::string tree)
    : frame(std::move(frame_path)),
      toggle(frame + ".toggle"),
      text_widget(frame + ".text"),
      interp_(interp),
      tree_(std::move(tree)),
      open_var_(interp, "::orbilane::details_open", "0") {
  // Tk flips the checkbutton's variable before running its command, so the value read here is
  // already the new state.
  commands_.push_back(interp_.create_command(
      "::orbilane::_toggle_details", [this](CommandArgs) { set_open(open_var_.get() == "1"); }));
  commands_.push_back(
      interp_.create_command("::orbilane::_update_details", [this](CommandArgs) { update(); }));
  interp_.call({"ttk::frame", frame});
  interp_.call({"grid", "columnconfigure", frame, 0, "-weight", 1});
  interp_.call({"ttk::checkbutton", toggle, "-text", "Details of the selected row", "-variable",
                open_var_.name(), "-command", "::orbilane::_toggle_details"});
  interp_.call({"grid", toggle, "-row", 0, "-column", 0, "-sticky", "w"});
  const int pad_x = px(interp_, 6);
  const int pad_y = px(interp_, 4);
  interp_.call(
      {"text",       text_widget, "-height",         8,
       "-wrap",      "word",      "-font",           "TkDefaultFont",
       "-relief",    "solid",     "-borderwidth",    1,
       "-padx",      pad_x,       "-pady",           pad_y,
       "-takefocus", 1,           "-yscrollcommand", TclObj::list({frame + ".scroll", "set"})});
  // Both scroll commands are prefixes to which Tk appends its own arguments, hence lists rather
  // than finished commands.
  interp_.call({"ttk::scrollbar", frame + ".scroll", "-orient", "vertical", "-command",
                TclObj::list({text_widget, "yview"})});
  interp_.call({text_widget, "tag", "configure", "heading", "-font", "TkHeadingFont"});
  // Read-only, yet its text can be selected and copied; a selection copied
  // with Ctrl+C stays on the clipboard instead of the whole table.
  interp_.call({text_widget, "configure", "-state", "disabled"});
  // With a selection, break keeps the bindings that come later for this key from running; without
  // one they run as usual.
  interp_.call({"bind", text_widget, "<Control-c>",
                "if {[%W tag ranges sel] ne {}} { tk_textCopy %W; break }"});
  // The leading + adds to the scripts already bound to this event on the table instead of
  // replacing them.
  interp_.call({"bind", tree_, "<<TreeviewSelect>>", "+::orbilane::_update_details"});
}

bool DetailsPane::is_open() { return open_var_.get() == "1"; }

void DetailsPane::set_open(bool open) {
  // Set before update(), which returns at once while the variable says closed; it also keeps the
  // checkbutton right when code opens the pane.
  open_var_.set(open ? "1" : "0");
  if (open) {
    interp_.call({"grid", text_widget, "-row", 1, "-column", 0, "-sticky", "nsew"});
    interp_.call({"grid", frame + ".scroll", "-row", 1, "-column", 1, "-sticky", "ns"});
    update();
  } else {
    interp_.call({"grid", "remove", text_widget, frame + ".scroll"});
  }
}

// The focused row may lie outside the selection, so it counts only if selected: with I2 and I3
// selected, focus on I3 gives I3, but focus on I7 gives I2.
std::string DetailsPane::shown_item() {
  std::string focus = interp_.call({tree_, "focus"}).text();
  std::vector<TclObj> selected = interp_.list_elements(interp_.call({tree_, "selection"}));
  for (const TclObj& item : selected) {
    if (item.text() == focus) return focus;
  }
  return selected.empty() ? std::string() : selected.front().text();
}

void DetailsPane::update() {
  if (!is_open()) return;
  // A disabled Tk text widget ignores inserts and deletes from scripts too, so it is enabled for
  // the rewrite.
  interp_.call({text_widget, "configure", "-state", "normal"});
  interp_.call({text_widget, "delete", "1.0", "end"});
  std::string item = shown_item();
  if (item.empty()) {
    interp_.call({text_widget, "insert", "end", "Select a row of the table to see it here."});
  } else {
    std::vector<TclObj> values;
    if (full_labels) {
      for (std::string& label : full_labels(item)) values.emplace_back(std::move(label));
    } else {
      values = interp_.list_elements(interp_.call({tree_, "item", item, "-values"}));
    }
    // Stops at the shorter of headings and values, so a row with missing cells is shown as far as
    // it goes.
    for (std::size_t i = 0; i < DISPLAY_COLUMNS.size() && i < values.size(); ++i) {
      if (i > 0) interp_.call({text_widget, "insert", "end", "\n"});
      // Tk's insert takes text and tags in turn: the heading gets the bold tag's font, the value
      // an empty tag list.
      interp_.call({text_widget, "insert", "end", std::string(DISPLAY_COLUMNS[i].heading) + ": ",
                    "heading", values[i], ""});
    }
  }
  interp_.call({text_widget, "configure", "-state", "disabled"});
}

std::string DetailsPane::text() {
  // Tk keeps a newline of its own at the end of the text, which is left out here.
  return interp_.call({text_widget, "get", "1.0", "end - 1 chars"}).text();
}

}  // namespace orbilane::gui
