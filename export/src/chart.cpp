// The polar chart's geometry and its SVG form.
#include "orbilane/chart.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

#include "orbilane/number_text.hpp"
#include "orbilane/paths.hpp"
#include "orbilane/range_analysis.hpp"
#include "orbilane/renderings.hpp"
#include "orbilane/text.hpp"
#include "orbilane/whole_file.hpp"

namespace orbilane {

namespace {

// Limit colours, brightest limit first; in between they are interpolated.
constexpr std::array<const char*, 7> PALETTE = {"#d97706", "#dc2626", "#c026d3", "#7c3aed",
                                                "#2563eb", "#0891b2", "#059669"};

// Rings closer than this to each other or to the rim are left out, units.
constexpr double RING_GAP = 26.0;

// Expects "#" and then six hex digits: the first character is dropped and the rest read in base
// 16, so "#d97706" gives 217, 119 and 6. std::stoul throws when no hex digit follows.
std::array<int, 3> rgb_of(const std::string& hex) {
  unsigned long n = std::stoul(hex.substr(1), nullptr, 16);
  return {static_cast<int>((n >> 16) & 255), static_cast<int>((n >> 8) & 255),
          static_cast<int>(n & 255)};
}

// The way back from rgb_of, for channels that interpolation has left fractional: 217.5 becomes 218
// and is written as "da".
std::string hex_of(const std::array<double, 3>& channels) {
  static constexpr char DIGITS[] = "0123456789abcdef";
  std::string text = "#";
  for (double channel : channels) {
    // Halves upward, as the page rounds.
    int value = std::clamp(static_cast<int>(std::floor(channel + 0.5)), 0, 255);
    // The clamp to 0..255 keeps both four-bit halves within the sixteen digits.
    text += DIGITS[value >> 4];
    text += DIGITS[value & 15];
  }
  return text;
}

std::string coords(ChartPoint p) {
  return fixed_decimal_text(p.x, 2) + " " + fixed_decimal_text(p.y, 2);
}

// Only the start of an SVG arc command: two equal radii and no rotation. The caller must append
// the large-arc flag, the sweep flag and the end point.
std::string arc(double r) {
  return " A" + fixed_decimal_text(r, 2) + " " + fixed_decimal_text(r, 2) + " 0 ";
}

// Drawn as two half circles, top to bottom and back, because SVG omits an arc whose start and end
// points are the same. Sweep flag 1 is clockwise on the screen.
std::string circle_path(double r, bool clockwise) {
  ChartPoint top = chart_point(r, 0);
  ChartPoint bottom = chart_point(r, 180);
  std::string flag = clockwise ? "1" : "0";
  return "M" + coords(top) + arc(r) + "1 " + flag + " " + coords(bottom) + arc(r) + "1 " + flag +
         " " + coords(top) + " Z";
}

// Points along the circle of `r` from `from` to `to` degrees, both ends
// included, no more than `step` apart.
void add_arc(std::vector<ChartPoint>& points, double r, double from, double to, double step) {
  // Rounding up keeps the pieces within `step`: 90 degrees at a step of 4 gives 22.5, so 23 pieces
  // and 24 points. At least one piece means that equal ends still yield two points. `step` must be
  // above zero. The signed difference used below lets the arc run backwards when `to` is less than
  // `from`.
  int pieces = std::max(1, static_cast<int>(std::ceil(std::abs(to - from) / step)));
  for (int i = 0; i <= pieces; ++i) {
    points.push_back(chart_point(r, from + (to - from) * i / pieces));
  }
}

std::string object_count(std::int64_t count) {
  return std::to_string(count) + (count == 1 ? " object" : " objects");
}

// Stores the motions together with their radii, so that sector_path and sector_outline can work
// without knowing the scale's maximum.
ChartSector sector_of(double motion_low, double motion_high, double start, double sweep,
                      double maximum) {
  return {motion_low,
          motion_high,
          start,
          sweep,
          chart_radius(motion_low, maximum),
          chart_radius(motion_high, maximum)};
}

// `factor` times ten to the `exponent`, correctly rounded: a negative power
// divides by an exact power of ten, so 5e-2 is the same double as 0.05 on
// every C library (pow(10, -2) need not be exact).
double scaled_by_ten(double factor, int exponent) {
  // Powers of ten up to 10^22 are exact in a double, so within that range only the final division
  // or multiplication rounds.
  double power = 1;
  for (int i = 0; i < std::abs(exponent); ++i) power *= 10;
  return exponent < 0 ? factor / power : factor * power;
}

std::string number(double value) { return fixed_decimal_text(value, 2); }

std::string opacity_text(double value) { return general_number_text(value); }

}  // namespace

// Angle 0 points up and angles grow clockwise, since y grows downward: 90 degrees lies `radius` to
// the right of the centre. That is why the sine goes with x and the cosine is subtracted from y.
ChartPoint chart_point(double radius, double angle) {
  double t = angle * std::numbers::pi / 180.0;
  return {CHART_CENTRE + radius * std::sin(t), CHART_CENTRE - radius * std::cos(t)};
}

// The square-root scale keeps room near the centre for the many slow
// objects even when one fast object sets the rim.
double chart_radius(double motion, double maximum) {
  // A negative motion counts as zero, which keeps the root real. `maximum` must be above zero. A
  // quarter of the maximum lands at half the radius, and the maximum itself lands on the rim.
  return CHART_RADIUS * std::sqrt(std::max(0.0, motion) / maximum);
}

// Rounds up to the next step within the value's own power of ten, and needs a positive, finite
// value. For 0.037 the exponent is -2, the steps up to 0.03 are too small, and 0.04 is returned.
double nice_ceiling(double value) {
  const int exponent = static_cast<int>(std::floor(std::log10(value)));
  for (double step : {1.0, 1.2, 1.5, 2.0, 2.5, 3.0, 4.0, 5.0, 6.0, 8.0, 10.0}) {
    double ceiling = scaled_by_ten(step, exponent);
    // The tiny tolerance lets a value that rounding has pushed just above a step still take that
    // step, instead of jumping to the next one.
    if (ceiling >= value * (1 - 1e-12)) return ceiling;
  }
  return scaled_by_ten(10, exponent);
}

// Tries 1, 2 and 5 times each power of ten over five decades, in rising order, which the gap test
// against the last kept ring relies on. For a maximum of 40 the candidates run from 0.001 to 50,
// and 50 falls out because it is not below the maximum.
std::vector<double> ring_values(double maximum) {
  std::vector<double> values;
  // Starting from radius 0 makes the first ring keep the same gap from the centre.
  double last_radius = 0;
  int top = static_cast<int>(std::floor(std::log10(maximum)));
  for (int power = top - 4; power <= top; ++power) {
    for (double factor : {1.0, 2.0, 5.0}) {
      double value = scaled_by_ten(factor, power);
      double r = chart_radius(value, maximum);
      if (value < maximum && r - last_radius >= RING_GAP && CHART_RADIUS - r >= RING_GAP) {
        values.push_back(value);
        last_radius = r;
      }
    }
  }
  // The maximum is added without a gap test, so the list is never empty and its last ring is the
  // rim.
  values.push_back(maximum);
  return values;
}

std::string ring_label(double value) { return general_number_text(value); }

// The span holds a whole ring even where the stored ends wrap onto each other.
double expanded_sweep(const RangeRow& row) {
  if (row.pa_span >= 360) return 360;
  double sweep = row.pa_high - row.pa_low;
  // Ends of 350 and 10 differ by -340, which becomes a sweep of 20 across north.
  return sweep < 0 ? sweep + 360 : sweep;
}

// Unlike expanded_sweep this has no test for a full circle: equal ends give 0, which is drawn as a
// radial line or, when the motions are equal too, as a dot.
double actual_sweep(const RangeRow& row) {
  double sweep = row.actual_pa_max - row.actual_pa_min;
  return sweep < 0 ? sweep + 360 : sweep;
}

// Spreads the limits evenly over the palette's six intervals, so the first and last limits get its
// end colours. Index 1 of 5 gives position 1.5, halfway between the second and third colours. The
// early return for a single limit also avoids dividing by zero.
std::string limit_colour(std::size_t index, std::size_t total) {
  if (total <= 1) return PALETTE[0];
  double position = static_cast<double>(index) / static_cast<double>(total - 1) *
                    static_cast<double>(PALETTE.size() - 1);
  // The last index gives position 6, where `lower + 1` would lie past the end of the palette.
  // Capping `lower` at 5 makes `t` 1 and still yields the last colour.
  std::size_t lower = std::min(static_cast<std::size_t>(std::floor(position)), PALETTE.size() - 2);
  double t = position - static_cast<double>(lower);
  std::array<int, 3> from = rgb_of(PALETTE[lower]);
  std::array<int, 3> to = rgb_of(PALETTE[lower + 1]);
  std::array<double, 3> mixed{};
  for (std::size_t i = 0; i < 3; ++i) mixed[i] = from[i] + (to[i] - from[i]) * t;
  return hex_of(mixed);
}

// The solid colour that `colour` shows when laid over an opaque `background`: black at 0.25 over
// white gives 191.25 per channel, hence "#bfbfbf". Opacity 0 returns the background and 1 the
// colour.
std::string blend_colour(const std::string& colour, const std::string& background, double opacity) {
  std::array<int, 3> over = rgb_of(colour);
  std::array<int, 3> under = rgb_of(background);
  std::array<double, 3> mixed{};
  for (std::size_t i = 0; i < 3; ++i) mixed[i] = under[i] + (over[i] - under[i]) * opacity;
  return hex_of(mixed);
}

// Chooses the path by what the sector has left of its extent: a full ring or disc, a radial line
// without sweep, an open arc without depth, or a closed wedge. sector_outline splits the same
// cases, so a change here belongs there too.
std::string sector_path(const ChartSector& s) {
  if (s.pa_sweep >= 360) {
    // The inner circle runs the opposite way, so it cuts a hole under the nonzero fill rule as
    // well as under evenodd.
    return circle_path(s.r1, true) + (s.r0 > 0 ? " " + circle_path(s.r0, false) : "");
  }
  double end = s.pa_start + s.pa_sweep;
  // Two arcs of one radius join the same end points; without this flag a sweep above 180 degrees
  // would be drawn the short way round.
  std::string large = s.pa_sweep > 180 ? "1" : "0";
  if (s.pa_sweep <= 0) {
    return "M" + coords(chart_point(s.r0, s.pa_start)) + " L" +
           coords(chart_point(s.r1, s.pa_start));
  }
  std::string outer = "M" + coords(chart_point(s.r1, s.pa_start)) + arc(s.r1) + large + " 1 " +
                      coords(chart_point(s.r1, end));
  // With no depth the arc stays open, because closing it would add a straight chord between its
  // ends.
  if (s.r1 <= s.r0) return outer;
  // An inner radius of zero shrinks the inner arc to the centre, so one straight line to that
  // point replaces it.
  if (s.r0 <= 0) return outer + " L" + coords({CHART_CENTRE, CHART_CENTRE}) + " Z";
  // The inner arc goes back from the end angle to the start, hence sweep flag 0 against the outer
  // arc's 1.
  return outer + " L" + coords(chart_point(s.r0, end)) + arc(s.r0) + large + " 0 " +
         coords(chart_point(s.r0, s.pa_start)) + " Z";
}

// Gives the shapes of sector_path as points for drawing without SVG arcs. `fill` stays empty for a
// line or an open arc, which have no area, while `outline` can hold several separate lines. `step`
// is the largest angle between points, in degrees, and must be above zero.
SectorOutline sector_outline(const ChartSector& s, double step) {
  SectorOutline shape;
  if (s.pa_sweep >= 360) {
    // A ring: the outer circle, then the inner one backwards, joined at the
    // top; the outline is the two circles alone.
    std::vector<ChartPoint> outer;
    add_arc(outer, s.r1, 0, 360, step);
    shape.fill = outer;
    shape.outline.push_back(outer);
    if (s.r0 > 0) {
      std::vector<ChartPoint> inner;
      add_arc(inner, s.r0, 360, 0, step);
      shape.fill.insert(shape.fill.end(), inner.begin(), inner.end());
      shape.outline.push_back(inner);
    }
    return shape;
  }
  double end = s.pa_start + s.pa_sweep;
  if (s.pa_sweep <= 0) {
    shape.outline.push_back({chart_point(s.r0, s.pa_start), chart_point(s.r1, s.pa_start)});
    return shape;
  }
  std::vector<ChartPoint> outer;
  add_arc(outer, s.r1, s.pa_start, end, step);
  if (s.r1 <= s.r0) {
    shape.outline.push_back(outer);
    return shape;
  }
  shape.fill = outer;
  if (s.r0 <= 0) {
    shape.fill.push_back({CHART_CENTRE, CHART_CENTRE});
  } else {
    // Running from `end` back to the start continues the outer arc's last point, so the polygon
    // does not cross itself.
    add_arc(shape.fill, s.r0, end, s.pa_start, step);
  }
  std::vector<ChartPoint> closed = shape.fill;
  // The outline repeats its first point to draw the closing edge; `fill` is left without the
  // repeat.
  closed.push_back(closed.front());
  shape.outline.push_back(std::move(closed));
  return shape;
}

// The scale's maximum has to be settled first, since the radius of every ring and sector is
// measured against it.
ChartGeometry chart_geometry(const AnalysisResult& result) {
  ChartGeometry chart;
  double maximum = 0;
  for (const RangeRow& row : result.ranges) {
    // Expanded and actual speeds both count, so that one scale covers both sectors of each limit.
    maximum = std::max({maximum, row.speed_high, row.actual_speed_max});
  }
  // Without ranges, or with an infinite or zero speed, the scale falls back to 1, which keeps
  // nice_ceiling away from the logarithm of zero and chart_radius from dividing by it.
  chart.maximum = maximum > 0 && std::isfinite(maximum) ? nice_ceiling(maximum) : 1.0;
  chart.rings = ring_values(chart.maximum);
  for (double value : chart.rings) {
    double r = chart_radius(value, chart.maximum);
    chart.ring_radii.push_back(r);
    // Ring values sit just clockwise of the 0 degree spoke.
    chart.ring_labels.push_back({chart_point(r, 6), ring_label(value)});
  }
  // Each multiple of 30 gets a spoke from the centre and a label; the tens between get only a
  // short tick across the rim. That makes 36 lines and 12 labels.
  for (int angle = 0; angle < 360; angle += 10) {
    bool major = angle % 30 == 0;
    chart.spokes.push_back({chart_point(major ? 0 : CHART_RADIUS - 6, angle),
                            chart_point(CHART_RADIUS + (major ? 6 : 3), angle), major});
    if (major) {
      chart.angle_labels.push_back({chart_point(CHART_RADIUS + 22, angle),
                                    angle == 0 ? "0\u00b0 N" : std::to_string(angle) + "\u00b0",
                                    angle == 0});
    }
  }
  const std::size_t total = result.ranges.size();
  for (std::size_t index = 0; index < total; ++index) {
    const RangeRow& row = result.ranges[index];
    DisplayRow labels = display_row(row);
    ChartLimit limit;
    limit.index = index;
    limit.mag_high = row.mag_high;
    limit.label = labels.mag_label;
    // The first line has to stand on its own: chart_svg cuts the title at the first line feed to
    // build the document's description.
    limit.title = labels.mag_label + " \u00b7 " + object_count(row.count) + "\nExpanded motion " +
                  labels.expanded_motion_label + " \u2033/min\nExpanded PA " +
                  labels.expanded_pa_label;
    limit.colour = limit_colour(index, total);
    limit.expanded =
        sector_of(row.speed_low, row.speed_high, row.pa_low, expanded_sweep(row), chart.maximum);
    limit.actual = sector_of(row.actual_speed_min, row.actual_speed_max, row.actual_pa_min,
                             actual_sweep(row), chart.maximum);
    // With neither sweep nor depth the sector's path would have no length, so it is marked to be
    // drawn as a dot.
    limit.actual_is_point = limit.actual.pa_sweep <= 0 && limit.actual.r1 <= limit.actual.r0;
    chart.limits.push_back(std::move(limit));
  }
  return chart;
}

// Takes the first limit strictly above the magnitude, which relies on the limits standing in
// rising order. With limits 14, 15 and 16, magnitude 14.0 belongs to 15, and 20 falls back to the
// last, 16. No limits, or a NaN magnitude, give no answer.
std::optional<std::size_t> limit_for_magnitude(const ChartGeometry& chart, double magnitude) {
  if (chart.limits.empty() || std::isnan(magnitude)) return std::nullopt;
  for (const ChartLimit& limit : chart.limits) {
    if (static_cast<double>(limit.mag_high) > magnitude) return limit.index;
  }
  return chart.limits.back().index;
}

// ------------------------------------------------------------------- SVG

namespace {

constexpr double LEGEND_WIDTH = 170.0;

// Escapes the value but not the name, so callers pass raw text as the value. The leading space
// lets the results be chained right after a tag name.
std::string attribute(std::string_view name, std::string_view value) {
  return " " + std::string(name) + "=\"" + xml_escape(value) + "\"";
}

// `extra` goes in unescaped and must be ready attributes, each with its leading space, as
// attribute() returns them.
std::string text_element(const ChartText& text, std::string_view extra) {
  return "<text" + attribute("x", number(text.at.x)) + attribute("y", number(text.at.y)) +
         std::string(extra) + (text.bold ? attribute("font-weight", "bold") : "") + ">" +
         xml_escape(text.text) + "</text>\n";
}

// Leaves the tag open: `style` has to end it, with ">" when a child element follows or with "/>"
// when none does.
std::string sector_element(const ChartSector& s, std::string_view cls, std::string_view style) {
  return "<path" + attribute("class", cls) +
         attribute("data-pa-start", plain_number_text(s.pa_start)) +
         attribute("data-pa-sweep", plain_number_text(s.pa_sweep)) +
         attribute("data-motion-low", plain_number_text(s.motion_low)) +
         attribute("data-motion-high", plain_number_text(s.motion_high)) +
         attribute("data-r0", number(s.r0)) + attribute("data-r1", number(s.r1)) +
         attribute("d", sector_path(s)) + std::string(style);
}

}  // namespace

// SVG paints in document order, so the sequence here is the stacking: background, disc, grid,
// sectors, then labels and legend on top.
std::string chart_svg(const ChartGeometry& chart, const ChartMarks& marks) {
  namespace st = chart_style;
  const double width = CHART_SIZE + LEGEND_WIDTH;
  std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  out += "<svg xmlns=\"http://www.w3.org/2000/svg\"" +
         attribute("viewBox", "0 0 " + number(width) + " " + number(CHART_SIZE)) +
         attribute("width", number(width)) + attribute("height", number(CHART_SIZE)) +
         attribute("font-family", "sans-serif") + ">\n";
  out += "<title>Polar chart of motion and position angle by magnitude limit</title>\n";
  std::string desc;
  for (const ChartLimit& limit : chart.limits) {
    if (!desc.empty()) desc += "; ";
    // A title without a line feed is kept whole, as find() then returns npos.
    desc += limit.title.substr(0, limit.title.find('\n'));
  }
  out += "<desc>" + xml_escape(desc.empty() ? "No magnitude limits to draw." : desc) + "</desc>\n";
  out += "<rect" + attribute("width", number(width)) + attribute("height", number(CHART_SIZE)) +
         attribute("fill", "#ffffff") + "/>\n";
  out += "<circle class=\"chart-disc\"" + attribute("cx", number(CHART_CENTRE)) +
         attribute("cy", number(CHART_CENTRE)) + attribute("r", number(CHART_RADIUS)) +
         attribute("fill", st::DISC) + attribute("stroke", st::DISC_BORDER) + "/>\n";

  out += "<g class=\"chart-grid\">\n";
  for (double r : chart.ring_radii) {
    out += "<circle class=\"ring\"" + attribute("cx", number(CHART_CENTRE)) +
           attribute("cy", number(CHART_CENTRE)) + attribute("r", number(r)) +
           attribute("fill", "none") + attribute("stroke", st::GRID) +
           attribute("stroke-dasharray", "3 4") + "/>\n";
  }
  for (const auto& spoke : chart.spokes) {
    out += "<line" + attribute("x1", number(spoke.inner.x)) +
           attribute("y1", number(spoke.inner.y)) + attribute("x2", number(spoke.outer.x)) +
           attribute("y2", number(spoke.outer.y)) + attribute("stroke", st::SPOKE) + "/>\n";
  }
  out += "</g>\n";

  // Limits fade only while some other limit is active; an empty selection leaves them all at full
  // strength.
  const bool any_active = !marks.active.empty();
  auto is_active = [&](std::size_t index) {
    return std::find(marks.active.begin(), marks.active.end(), index) != marks.active.end();
  };
  out += "<g class=\"limits\">\n";
  // Faintest limit first: it is the widest, and the brighter limits nest
  // inside it and stay visible on top.
  for (auto it = chart.limits.rbegin(); it != chart.limits.rend(); ++it) {
    const ChartLimit& limit = *it;
    const bool active = is_active(limit.index);
    const bool bold = marks.bold == limit.index;
    std::string cls = "limit";
    if (active) cls += " is-active";
    if (bold) cls += " is-bold";
    out += "<g" + attribute("class", cls) +
           attribute("data-limit-index", std::to_string(limit.index)) +
           attribute("data-mag-limit", std::to_string(limit.mag_high)) +
           (any_active && !active ? attribute("opacity", opacity_text(st::FAINT_OPACITY)) : "") +
           ">\n";
    // Bold outranks active when a limit is both.
    double stroke = bold ? st::BOLD_STROKE : active ? st::ACTIVE_STROKE : st::STROKE;
    // The style ends in ">" so that the title written next becomes a child of the path, where
    // browsers show it as a tooltip. The evenodd rule keeps the hole of a full ring open.
    out += sector_element(
        limit.expanded, "sector sector--expanded",
        attribute("fill", limit.colour) +
            attribute("fill-opacity",
                      opacity_text(active ? st::ACTIVE_FILL_OPACITY : st::FILL_OPACITY)) +
            attribute("fill-rule", "evenodd") + attribute("stroke", limit.colour) +
            attribute("stroke-width", general_number_text(stroke)) +
            attribute("stroke-linejoin", "round") + ">");
    out += "<title>" + xml_escape(limit.title) + "</title></path>\n";
    if (limit.actual_is_point) {
      // Either end would do, because for a point the sweep is zero and the radii do not differ.
      ChartPoint at = chart_point(limit.actual.r0, limit.actual.pa_start);
      out += "<circle class=\"sector sector--actual sector--point\"" +
             attribute("data-pa-start", plain_number_text(limit.actual.pa_start)) +
             attribute("data-motion-low", plain_number_text(limit.actual.motion_low)) +
             attribute("cx", number(at.x)) + attribute("cy", number(at.y)) + attribute("r", "3.5") +
             attribute("fill", limit.colour) + attribute("stroke", st::DISC) + "/>\n";
    } else {
      out += sector_element(limit.actual, "sector sector--actual",
                            attribute("fill", "none") + attribute("stroke", limit.colour) +
                                attribute("stroke-width", general_number_text(active ? 2.4 : 1.6)) +
                                attribute("stroke-dasharray", "5 3") + "/>\n");
    }
    out += "</g>\n";
  }
  out += "</g>\n";

  out += "<g class=\"chart-labels\"" + attribute("fill", st::LABEL) + ">\n";
  for (const ChartText& text : chart.angle_labels) {
    out += text_element(text, attribute("font-size", "14") + attribute("text-anchor", "middle") +
                                  attribute("dominant-baseline", "central"));
  }
  for (const ChartText& text : chart.ring_labels) {
    // Painting the stroke first puts a disc-coloured edge beneath the digits, so the grid lines do
    // not run through them.
    out += text_element(text, attribute("font-size", "12") + attribute("dy", "0.35em") +
                                  attribute("paint-order", "stroke") +
                                  attribute("stroke", st::DISC) + attribute("stroke-width", "4"));
  }
  out += "</g>\n";

  out += "<g class=\"legend\">\n";
  double y = 40;
  for (const ChartLimit& limit : chart.limits) {
    const bool bold = marks.bold == limit.index;
    // The 14 unit swatch starts 7 above `y`, which centres it on the row's text, and rows are 22
    // units apart.
    out += "<rect" + attribute("data-limit-index", std::to_string(limit.index)) +
           attribute("x", number(CHART_SIZE + 10)) + attribute("y", number(y - 7)) +
           attribute("width", "14") + attribute("height", "14") + attribute("fill", limit.colour) +
           (any_active && !is_active(limit.index)
                ? attribute("opacity", opacity_text(st::FAINT_OPACITY))
                : "") +
           "/>\n";
    out += text_element({{CHART_SIZE + 32, y}, limit.label, bold},
                        attribute("font-size", "14") + attribute("dominant-baseline", "central") +
                            attribute("data-limit-index", std::to_string(limit.index)));
    y += 22;
  }
  out += "</g>\n";
  if (chart.limits.empty()) {
    out += text_element({{CHART_CENTRE, CHART_CENTRE}, "No objects to draw", false},
                        attribute("font-size", "18") + attribute("text-anchor", "middle"));
  }
  out += "</svg>\n";
  return out;
}

// Returns the resolved path that was written, not the path as it was given.
fs::path write_chart_svg(const ChartGeometry& chart, const ChartMarks& marks,
                         const fs::path& path) {
  fs::path target = resolved_path(path);
  write_bytes_file(target, chart_svg(chart, marks));
  return target;
}

}  // namespace orbilane
