// Hover help: `Tooltip` for one widget, `HeadingTooltip` for the column
// headings of one table.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "tk_interp.hpp"

namespace orbilane::gui {

inline constexpr int TOOLTIP_DELAY_MS = 450;

// Hover help of one widget: shown 450 ms after the pointer enters, hidden when
// it leaves or a mouse button is pressed.
class Tooltip {
 public:
  Tooltip(TkInterp& interp, std::string widget, std::string text);
  Tooltip(const Tooltip&) = delete;
  Tooltip& operator=(const Tooltip&) = delete;

  void _schedule();
  void show();
  void hide();

  std::string widget;
  std::string text;
  // When set, asked for the text at the moment the help shows (an empty
  // answer shows nothing); for help that follows what the widget displays.
  std::function<std::string()> text_source;
  std::optional<std::string> window;
  std::optional<std::string> after_id;

 private:
  TkInterp& interp_;
  std::string command_prefix_;
  std::vector<CommandRegistration> commands_;
};

// Hover help of a table's headings: one text per displayed column, shown at
// once beside the pointer and kept in place while the pointer stays on it.
class HeadingTooltip {
 public:
  HeadingTooltip(TkInterp& interp, std::string tree, std::vector<std::string> texts);
  HeadingTooltip(const HeadingTooltip&) = delete;
  HeadingTooltip& operator=(const HeadingTooltip&) = delete;

  // x and y relative to the table, screen_x and screen_y on the screen.
  void _motion(int x, int y, int screen_x, int screen_y);
  void _hide();

  std::string tree;
  std::vector<std::string> texts;
  std::optional<std::string> window;
  std::string active_column;

 private:
  TkInterp& interp_;
  std::vector<CommandRegistration> commands_;
};

// Creates the help window: an undecorated top-level child of `parent` at the
// screen position, holding one label with the text. Kept inside the screen:
// moved left at the right edge; at the bottom edge moved up to end above
// `avoid_top`, the top of what the pointer is on.
std::string _make_help_window(TkInterp& interp, const std::string& parent, const std::string& text,
                              int x, int y, int wrap_length,
                              std::optional<int> avoid_top = std::nullopt);

struct HelpPlace {
  int x;
  int y;
};
// `gap`: the pixels left between the help and `avoid_top`.
HelpPlace _help_window_place(HelpPlace wanted, HelpPlace size, HelpPlace screen,
                             std::optional<int> avoid_top, int gap = 2);

}  // namespace orbilane::gui
