// The chart beside the table: the result's limits on a polar chart, the
// rows chosen in the table drawn strongly and the search-limits row's limit
// boldly; collapsible, and redrawn to fit whenever its space changes.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "orbilane/chart.hpp"
#include "tk_interp.hpp"

namespace orbilane::gui {

class ChartPane {
 public:
  // Builds the pane as `frame` beside `tree`, whose rows carry the table's
  // magnitude labels in their first column; the caller places it. It starts
  // open; its state is not kept between runs.
  ChartPane(TkInterp& interp, std::string frame, std::string tree);
  ChartPane(const ChartPane&) = delete;
  ChartPane& operator=(const ChartPane&) = delete;

  void set_open(bool open);
  bool is_open();
  // A new result (or none): the chart is computed again.
  void show(const AnalysisResult* result);
  // The magnitude of the search-limits row; nothing while it has no limits.
  void set_limit_magnitude(std::optional<double> magnitude);
  // Draws the chart again at the canvas's present size.
  void redraw();
  // Asks for the chart's share of the width beside the table.
  void fit_width();
  // The limits chosen in the table, and the bold one, as drawn now.
  ChartMarks marks();
  // Writes the chart as drawn now as an SVG file; returns its resolved path.
  std::filesystem::path save_svg(const std::filesystem::path& path);

  // Where the chart's frame lies on the canvas: canvas = offset + scale *
  // chart units.
  struct Placement {
    double scale = 0;
    double x = 0;
    double y = 0;
  };
  Placement placement() const { return placement_; }

  std::string frame;
  std::string toggle;
  std::string canvas;
  std::optional<ChartGeometry> geometry;

 private:
  std::vector<std::size_t> selected_limits();
  TclObj canvas_points(const std::vector<ChartPoint>& points) const;

  TkInterp& interp_;
  std::string tree_;
  TkVar open_var_;
  std::optional<double> magnitude_;
  Placement placement_;
  std::vector<CommandRegistration> commands_;
};

}  // namespace orbilane::gui
