// Keyboard use of the main window: menu underlines, keys that press buttons
// and close dialogs, and moving through the table's rows and headings.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "tk_interp.hpp"

namespace orbilane::gui {

struct MenuUnderline {
  std::string_view menu;
  std::string_view label;
  int underline;  // index of the letter that Alt (or the open menu) takes
};

// One letter per entry, unique within its menu; one line each.
// clang-format off
inline constexpr MenuUnderline MENU_UNDERLINES[] = {
    {".menubar", "File", 0},
    {".menubar", "Export", 0},
    {".menubar", "Help", 0},
    {".menubar.file", "Select folder...", 0},
    {".menubar.file", "Analyze", 0},
    {".menubar.file", "Analyze all fields below...", 12},
    {".menubar.file", "Stop Tycho", 1},
    {".menubar.file", "Create local website", 0},
    {".menubar.file", "Exit", 1},
    {".menubar.export", "JSON...", 0},
    {".menubar.export", "Text...", 0},
    {".menubar.export", "CSV...", 0},
    {".menubar.export", "XML...", 0},
    {".menubar.export", "ODS...", 0},
    {".menubar.export", "XLS...", 1},
    {".menubar.export", "Save chart as SVG...", 0},
    {".menubar.export", "Copy table", 2},
    {".menubar.help", "Help", 0},
    {".menubar.help", "About", 0},
};
// clang-format on

// Gives the entries named in MENU_UNDERLINES their underlined letters.
void underline_menus(TkInterp& interp);

// Enter and keypad Enter press the button, as Space does.
void bind_press_keys(TkInterp& interp, const std::string& button);

// Esc, Enter and keypad Enter close the dialog window.
void bind_close_keys(TkInterp& interp, const std::string& dialog);

// The table's keys. Up from the first row (or Tab into an empty table)
// reaches the heading row; there Left and Right choose a heading and Space or
// Enter presses it; Down goes back to the rows.
class TableKeyboard {
 public:
  TableKeyboard(TkInterp& interp, std::string tree);
  TableKeyboard(const TableKeyboard&) = delete;
  TableKeyboard& operator=(const TableKeyboard&) = delete;

  void key(std::string_view name);
  void focus_in();
  void focus_out();
  // 0 while on the rows, else the display position of the chosen heading.
  int heading() const { return heading_; }

 private:
  std::vector<TclObj> rows();
  int focused_row(const std::vector<TclObj>& rows);
  void move_to_row(const std::vector<TclObj>& rows, int index);
  void choose_heading(int position);
  void key_on_rows(std::string_view name);
  void key_on_headings(std::string_view name);
  int rows_per_page();
  int column_count();

  TkInterp& interp_;
  std::string tree_;
  int heading_ = 0;
  std::vector<CommandRegistration> commands_;
};

}  // namespace orbilane::gui
