// Hover help for widgets and table headings.
#include "tooltips.hpp"

#include <algorithm>
#include <atomic>

#include "scaling.hpp"

namespace orbilane::gui {

namespace {

// Command names must be unique within an interpreter.
std::string next_command_prefix(std::string_view kind) {
  // Both kinds of tooltip draw from this counter, so the first two might be "::orbilane::tooltip1"
  // and "::orbilane::heading_tooltip2".
  static std::atomic<unsigned> counter{0};
  return "::orbilane::" + std::string(kind) + std::to_string(++counter);
}

int int_of(TkInterp& interp, const TclObj& value) {
  return static_cast<int>(integer_arg(interp, value.get()));
}

}  // namespace

std::string _make_help_window(TkInterp& interp, const std::string& parent, const std::string& text,
                              int x, int y, int wrap_length, std::optional<int> avoid_top) {
  // The main window's path is "." and would give "..help", so it is dropped: "." gives ".help" and
  // ".stats" gives ".stats.help". The name is fixed per parent, so the previous help window must
  // be destroyed before another is made.
  std::string window = (parent == "." ? std::string() : parent) + ".help";
  interp.call({"toplevel", window});
  interp.call({"wm", "overrideredirect", window, 1});
  // Measured before it shows, so it never flashes at a place it leaves.
  interp.call({"wm", "withdraw", window});
  interp.call({"label", window + ".text", "-text", text, "-justify", "left", "-background",
               "#fffbd8", "-relief", "solid", "-borderwidth", 1, "-padx", px(interp, 7), "-pady",
               px(interp, 4), "-wraplength", wrap_length});
  interp.call({"pack", window + ".text"});
  // Lets the packer work out the label's size; the requested width and height read below depend on
  // it.
  interp.call({"update", "idletasks"});
  HelpPlace place =
      _help_window_place({x, y},
                         {int_of(interp, interp.call({"winfo", "reqwidth", window})),
                          int_of(interp, interp.call({"winfo", "reqheight", window}))},
                         {int_of(interp, interp.call({"winfo", "screenwidth", window})),
                          int_of(interp, interp.call({"winfo", "screenheight", window}))},
                         avoid_top, px(interp, 2));
  // The plus sign stays even before a negative number: Tk reads "+-5+40" as 5 pixels left of the
  // screen's edge, while "-5" would count from the right edge.
  interp.call(
      {"wm", "geometry", window, "+" + std::to_string(place.x) + "+" + std::to_string(place.y)});
  interp.call({"wm", "deiconify", window});
  return window;
}

// `size` and `screen` hold a width in x and a height in y. A window 300 wide wanted at x 1800 on a
// screen 1920 wide moves to 1620.
HelpPlace _help_window_place(HelpPlace wanted, HelpPlace size, HelpPlace screen,
                             std::optional<int> avoid_top, int gap) {
  HelpPlace place = wanted;
  // Moved left, never past the screen's left edge.
  if (place.x + size.x > screen.x) place.x = std::max(0, screen.x - size.x);
  // Moved up above what the pointer is on, so it never covers that row.
  if (place.y + size.y > screen.y) {
    // With a screen 1080 high, a window 50 high wanted at y 1060, avoid_top 1030 and gap 2, the
    // bottom edge goes to 1028 and y becomes 978. Without avoid_top the bottom edge goes to 1078.
    // A window taller than the room above starts at 0.
    int top = avoid_top.value_or(screen.y) - gap;
    place.y = std::max(0, std::min(top, screen.y) - size.y);
  }
  return place;
}

// ----------------------------------------------------------------- Tooltip

Tooltip::Tooltip(TkInterp& interp, std::string widget_path, std::string help_text)
    : widget(std::move(widget_path)),
      text(std::move(help_text)),
      interp_(interp),
      command_prefix_(next_command_prefix("tooltip")) {
  // The three functions capture `this`, so the object must stay at its address while they are
  // registered.
  commands_.push_back(
      interp_.create_command(command_prefix_ + "_schedule", [this](CommandArgs) { _schedule(); }));
  commands_.push_back(
      interp_.create_command(command_prefix_ + "_show", [this](CommandArgs) { show(); }));
  commands_.push_back(
      interp_.create_command(command_prefix_ + "_hide", [this](CommandArgs) { hide(); }));
  // "+" keeps the bindings the widget already has.
  interp_.call({"bind", widget, "<Enter>", "+" + command_prefix_ + "_schedule"});
  interp_.call({"bind", widget, "<Leave>", "+" + command_prefix_ + "_hide"});
  // A click also cancels help that is still waiting; it is scheduled again only when the pointer
  // next enters.
  interp_.call({"bind", widget, "<ButtonPress>", "+" + command_prefix_ + "_hide"});
}

void Tooltip::_schedule() {
  // Cancels a timer still pending, so at most one is waiting and after_id names it.
  hide();
  after_id = interp_.call({"after", TOOLTIP_DELAY_MS, command_prefix_ + "_show"}).text();
}

void Tooltip::show() {
  // When the timer calls this, its id is spent and hide has nothing left to cancel.
  after_id.reset();
  if (window) return;
  // A text_source wins over the fixed text and is asked at each showing, so the help can follow
  // the current state.
  std::string shown = text_source ? text_source() : text;
  if (shown.empty()) return;
  int x = int_of(interp_, interp_.call({"winfo", "rootx", widget})) + px(interp_, 18);
  int top = int_of(interp_, interp_.call({"winfo", "rooty", widget}));
  // Just below the widget: if px returned its argument unchanged, a widget at (100, 200) and 30
  // high would get help at (118, 233). `top` is passed on so that help moved up clears the widget.
  int y = top + int_of(interp_, interp_.call({"winfo", "height", widget})) + px(interp_, 3);
  window = _make_help_window(interp_, widget, shown, x, y, px(interp_, 430), top);
}

void Tooltip::hide() {
  if (after_id) {
    interp_.call({"after", "cancel", *after_id});
    after_id.reset();
  }
  if (window) {
    std::string path = *window;
    // Forgotten before the call, so the state is already right if destroying fails or leads back
    // into hide.
    window.reset();
    interp_.call({"destroy", path});
  }
}

// ---------------------------------------------------------- HeadingTooltip

HeadingTooltip::HeadingTooltip(TkInterp& interp, std::string tree_path,
                               std::vector<std::string> help_texts)
    : tree(std::move(tree_path)), texts(std::move(help_texts)), interp_(interp) {
  std::string prefix = next_command_prefix("heading_tooltip");
  commands_.push_back(interp_.create_command(prefix + "_motion", [this](CommandArgs args) {
    if (args.size() != 4) throw TclError("heading help expects x y X Y");
    _motion(static_cast<int>(integer_arg(interp_, args[0])),
            static_cast<int>(integer_arg(interp_, args[1])),
            static_cast<int>(integer_arg(interp_, args[2])),
            static_cast<int>(integer_arg(interp_, args[3])));
  }));
  commands_.push_back(interp_.create_command(prefix + "_hide", [this](CommandArgs) { _hide(); }));
  // Tk fills in %x %y relative to the table and %X %Y relative to the screen, the four words the
  // command checks for.
  interp_.call({"bind", tree, "<Motion>", "+" + prefix + "_motion %x %y %X %Y"});
  interp_.call({"bind", tree, "<Leave>", "+" + prefix + "_hide"});
}

// Runs on each pointer movement but acts only when the heading under it changes; active_column
// remembers the last one. Help appears at once, without a timer.
void HeadingTooltip::_motion(int x, int y, int screen_x, int screen_y) {
  if (interp_.call({tree, "identify", "region", x, y}).text() != "heading") {
    _hide();
    return;
  }
  std::string column = interp_.call({tree, "identify", "column", x, y}).text();
  if (column == active_column) return;
  _hide();
  // Set before the checks below, so a heading without help is not looked up again at each
  // movement.
  active_column = column;
  std::size_t position = 0;
  try {
    // Tk names displayed columns "#1", "#2" and so on: "#3" gives 3 and so texts[2]. "#0", the
    // tree column, gives 0 and is turned away below; a name without a number throws and shows
    // nothing.
    position = std::stoul(column.substr(1));
  } catch (const std::exception&) {
    return;
  }
  if (position < 1 || position > texts.size() || texts[position - 1].empty()) return;
  // screen_y - y is the table's top, where the heading row begins.
  window = _make_help_window(interp_, tree, texts[position - 1], screen_x + px(interp_, 12),
                             screen_y + px(interp_, 18), px(interp_, 420), screen_y - y);
}

void HeadingTooltip::_hide() {
  if (window) {
    std::string path = *window;
    window.reset();
    interp_.call({"destroy", path});
  }
  // Cleared even when no window was open, so coming back to the same heading counts as a change.
  active_column.clear();
}

}  // namespace orbilane::gui
