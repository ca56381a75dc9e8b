// The pane under the table that shows the selected row's labels in full,
// wrapped and selectable, so nothing has to be read through a narrow cell.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "tk_interp.hpp"

namespace orbilane::gui {

class DetailsPane {
 public:
  // Builds the pane as `frame` for the rows of `tree`; the caller places it.
  // It starts closed; its state is not kept between runs.
  DetailsPane(TkInterp& interp, std::string frame, std::string tree);
  DetailsPane(const DetailsPane&) = delete;
  DetailsPane& operator=(const DetailsPane&) = delete;

  void set_open(bool open);
  bool is_open();
  // Shows the focused (or first selected) row again.
  void update();
  // The pane's text as shown.
  std::string text();

  std::string frame;
  std::string toggle;
  std::string text_widget;
  // The labels of a row in full, where the table shows them shortened;
  // without it the pane shows the table's cells.
  std::function<std::vector<std::string>(const std::string& item)> full_labels;

 private:
  std::string shown_item();

  TkInterp& interp_;
  std::string tree_;
  TkVar open_var_;
  std::vector<CommandRegistration> commands_;
};

}  // namespace orbilane::gui
