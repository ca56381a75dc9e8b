// The polar chart of a result, as the page draws it: position angle round
// the disc (0 at the top, clockwise), motion outward on a square-root scale,
// one annular sector per cumulative limit. Computed here once, as a list of
// shapes in the page's 640-unit frame; the window draws them on its canvas
// and the SVG writer writes them, so both show the same drawing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "orbilane/range_analysis.hpp"

namespace orbilane {

namespace fs = std::filesystem;

// The chart's frame: a square of CHART_SIZE units, the disc round its centre.
inline constexpr double CHART_SIZE = 640.0;
inline constexpr double CHART_CENTRE = 320.0;
inline constexpr double CHART_RADIUS = 250.0;

struct ChartPoint {
  double x = 0.0;
  double y = 0.0;
};

// The point at `radius` units from the centre in the direction of the
// position angle `angle` degrees.
ChartPoint chart_point(double radius, double angle);

// `motion` on the square-root scale whose rim is `maximum`.
double chart_radius(double motion, double maximum);

// The rim value: `value` rounded up to 1, 1.2, 1.5, 2, 2.5, 3, 4, 5, 6 or 8
// times a power of ten.
double nice_ceiling(double value);

// The grid rings: 1, 2 and 5 times powers of ten below the rim, skipping
// those that would crowd each other or the rim, and the rim itself.
std::vector<double> ring_values(double maximum);

// A ring's value as its label shows it (six significant digits).
std::string ring_label(double value);

// The clockwise extent of a row's expanded PA window, 360 for a whole ring,
// and of its actual PA range.
double expanded_sweep(const RangeRow& row);
double actual_sweep(const RangeRow& row);

// The colour of limit `index` of `total`, brightest limit first, as "#rrggbb".
std::string limit_colour(std::size_t index, std::size_t total);

// An annular sector: from `pa_start` through `pa_sweep` degrees clockwise,
// between the radii of two motions.
struct ChartSector {
  double motion_low = 0.0;
  double motion_high = 0.0;
  double pa_start = 0.0;
  double pa_sweep = 0.0;
  double r0 = 0.0;  // inner radius, units
  double r1 = 0.0;  // outer radius, units
};

// The sector as an SVG path: arcs as arcs. A sweep of 360 or more is the
// whole ring; a zero sweep or zero width leaves a line.
std::string sector_path(const ChartSector& sector);

// The same outline as polylines of points no more than `step` degrees apart
// along the arcs, for a canvas without annular shapes. `fill` is the closed
// area (empty when the sector has none); `outline` the strokes.
struct SectorOutline {
  std::vector<ChartPoint> fill;
  std::vector<std::vector<ChartPoint>> outline;
};
SectorOutline sector_outline(const ChartSector& sector, double step = 2.0);

// One limit of the chart: a row of the result (`index` in its ranges).
struct ChartLimit {
  std::size_t index = 0;
  std::int64_t mag_high = 0;
  std::string label;  // the table's magnitude label, "<17"
  std::string title;  // what the limit covers, one line each
  std::string colour;
  ChartSector expanded;
  ChartSector actual;
  bool actual_is_point = false;  // one position: drawn as a dot
};

struct ChartText {
  ChartPoint at;
  std::string text;
  bool bold = false;
};

struct ChartGeometry {
  double maximum = 1.0;  // the rim's motion
  std::vector<double> rings;
  std::vector<double> ring_radii;
  std::vector<ChartText> ring_labels;
  std::vector<ChartText> angle_labels;  // every 30 degrees
  // Spokes every 10 degrees; every third (major) from the centre.
  struct Spoke {
    ChartPoint inner;
    ChartPoint outer;
    bool major = false;
  };
  std::vector<Spoke> spokes;
  std::vector<ChartLimit> limits;  // in the result's order, brightest first
};

ChartGeometry chart_geometry(const AnalysisResult& result);

// What the chart marks beside the result: the limits chosen in the table
// (drawn strongly, the others faint), and the limit the search-limits row
// stands for (drawn boldly).
struct ChartMarks {
  std::vector<std::size_t> active;
  std::optional<std::size_t> bold;
};

// The limit that a search down to `magnitude` uses: the first whose
// exclusive limit lies above it, else the faintest; nothing without limits.
std::optional<std::size_t> limit_for_magnitude(const ChartGeometry& chart, double magnitude);

// The chart's colours and strokes, shared by the canvas and the SVG.
namespace chart_style {
inline constexpr const char* DISC = "#fbfcfe";
inline constexpr const char* DISC_BORDER = "#b7c1cf";
inline constexpr const char* GRID = "#d3dae5";
inline constexpr const char* SPOKE = "#c2cbd8";
inline constexpr const char* LABEL = "#3f4b5c";
inline constexpr double FILL_OPACITY = 0.2;
inline constexpr double ACTIVE_FILL_OPACITY = 0.4;
inline constexpr double FAINT_OPACITY = 0.18;  // the limits not chosen, while one is
inline constexpr double STROKE = 1.6;
inline constexpr double ACTIVE_STROKE = 2.6;
inline constexpr double BOLD_STROKE = 3.4;
}  // namespace chart_style

// `colour` ("#rrggbb") laid over `background` at `opacity`, as "#rrggbb".
std::string blend_colour(const std::string& colour, const std::string& background, double opacity);

// The chart as a standalone SVG document; the limits carry what they show
// as data attributes.
std::string chart_svg(const ChartGeometry& chart, const ChartMarks& marks = {});

// Writes chart_svg() to exactly `path`, whole or not at all; returns the
// resolved path.
fs::path write_chart_svg(const ChartGeometry& chart, const ChartMarks& marks, const fs::path& path);

}  // namespace orbilane
