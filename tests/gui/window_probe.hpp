// The window tests' one way into the controller beyond its own operations
// and what Tk shows: each member answers one question a test asks, or sets
// up one thing no action of the window can.
#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "main_window.hpp"

namespace orbilane::gui {

class WindowProbe {
 public:
  explicit WindowProbe(OrbilaneGUI& gui) : gui_(gui) {}

  // While a Tycho run, a night or an analysis holds the window.
  bool busy() const { return gui_.is_busy; }
  // The order the table is sorted in.
  const std::string& sort_key() const { return gui_.sort_key; }
  bool sort_descending() const { return gui_.sort_descending; }
  // The value a row is sorted by under `key`.
  SortValue sort_value(const RangeRow& row, std::string_view key) const {
    return gui_._sort_value(row, key);
  }
  // The table's widget path.
  const std::string& table() const { return gui_.tree; }
  // The panes around the table, each with its own interface.
  LimitsRow& limits_row() const { return *gui_.limits_row; }
  DetailsPane& details_pane() const { return *gui_.details_pane; }
  ChartPane& chart_pane() const { return *gui_.chart_pane; }
  // The help of `widget`, and of the table's headings.
  Tooltip& help_of(std::string_view widget) const {
    for (const auto& tip : gui_._tooltips) {
      if (tip->widget == widget) return *tip;
    }
    throw std::runtime_error("no help on " + std::string(widget));
  }
  HeadingTooltip& heading_help() const { return *gui_.heading_tooltip; }
  // The header's logo and the window's icon set, as Tk image names.
  const std::optional<std::string>& logo_image() const { return gui_.logo_image; }
  const std::vector<std::string>& icon_images() const { return gui_.icon_images; }
  // About's contact lines, which a build setting gives.
  std::pair<std::string, std::string> contact_lines() const {
    return {gui_.author_email, gui_.project_url};
  }

  // What the build or the timing would otherwise decide.
  void set_contact_lines(std::string email, std::string url) {
    gui_.author_email = std::move(email);
    gui_.project_url = std::move(url);
  }
  void set_progress_delay(std::chrono::milliseconds delay) { gui_.progress_delay = delay; }
  // A Tycho run as after the user's Yes, without the question before it.
  void start_tycho(const std::filesystem::path& folder, std::size_t fits_count) {
    gui_._start_tycho_analysis(folder, fits_count);
  }

 private:
  OrbilaneGUI& gui_;
};

}  // namespace orbilane::gui
