// The chart pane.
#include "chart_pane.hpp"

#include <algorithm>
#include <cmath>

#include "scaling.hpp"

namespace orbilane::gui {

namespace {

// Arcs become polylines with a point at least every this many degrees.
constexpr double ARC_STEP = 2.0;

// The chart's share of its parent's width, and its bounds at 96 dpi.
constexpr double WIDTH_SHARE = 0.25;
constexpr int SMALLEST_WIDTH = 260;
constexpr int LARGEST_WIDTH = 560;

}  // namespace

// The tree and the parent of the frame must already exist, since both receive bindings here. The
// toggle and canvas paths are built from frame, so the class has to declare frame before them.
ChartPane::ChartPane(TkInterp& interp, std::string frame_path, std::string tree)
    : frame(std::move(frame_path)),
      toggle(frame + ".toggle"),
      canvas(frame + ".canvas"),
      interp_(interp),
      tree_(std::move(tree)),
      open_var_(interp, "::orbilane::chart_open", "0") {
  // The callbacks hold this, so the pane must stay at the same address while the commands are
  // registered. Tk flips the checkbutton's variable before running its command, so the value read
  // here is already the new state.
  commands_.push_back(interp_.create_command(
      "::orbilane::_toggle_chart", [this](CommandArgs) { set_open(open_var_.get() == "1"); }));
  commands_.push_back(
      interp_.create_command("::orbilane::_redraw_chart", [this](CommandArgs) { redraw(); }));
  interp_.call({"ttk::frame", frame});
  interp_.call({"grid", "columnconfigure", frame, 0, "-weight", 1});
  interp_.call({"grid", "rowconfigure", frame, 1, "-weight", 1});
  interp_.call({"ttk::checkbutton", toggle, "-text", "Chart", "-variable", open_var_.name(),
                "-command", "::orbilane::_toggle_chart"});
  interp_.call({"grid", toggle, "-row", 0, "-column", 0, "-sticky", "w"});
  // A modest request: the table keeps the room, and the chart draws itself
  // into whatever it is given.
  interp_.call({"canvas", canvas, "-width", px(interp_, SMALLEST_WIDTH), "-height",
                px(interp_, 200), "-background", "white", "-highlightthickness", 0, "-borderwidth",
                0});
  // Registered before the binding on the parent below, which can fire as soon as events are
  // processed.
  commands_.push_back(
      interp_.create_command("::orbilane::_fit_chart", [this](CommandArgs) { fit_width(); }));
  interp_.call({"bind", canvas, "<Configure>", "::orbilane::_redraw_chart"});
  // A wider window gives the chart its share; the table keeps the rest.
  interp_.call(
      {"bind", interp_.call({"winfo", "parent", frame}), "<Configure>", "+::orbilane::_fit_chart"});
  // The leading plus adds to the bindings already on the tree instead of replacing them. A changed
  // selection changes which limits are highlighted, hence the redraw.
  interp_.call({"bind", tree_, "<<TreeviewSelect>>", "+::orbilane::_redraw_chart"});
  // Folded at first: at the opening size the table's columns take the width.
  set_open(false);
}

bool ChartPane::is_open() { return open_var_.get() == "1"; }

// Writing the variable first keeps the checkbutton in step when the call comes from code, and
// redraw reads that same variable to decide whether to paint.
void ChartPane::set_open(bool open) {
  open_var_.set(open ? "1" : "0");
  if (open) {
    interp_.call({"grid", canvas, "-row", 1, "-column", 0, "-sticky", "nsew", "-pady",
                  px_list(interp_, {2, 0})});
    // Tk settles the layout when idle, so this pass may still see the old canvas size; the
    // canvas's <Configure> binding repaints when the size changes.
    redraw();
  } else {
    // This only takes the canvas out of the layout; the widget survives for the next opening. It
    // does no harm on the constructor's first call, when the canvas was never placed.
    interp_.call({"grid", "remove", canvas});
  }
}

void ChartPane::fit_width() {
  const TclObj parent = interp_.call({"winfo", "parent", frame});
  const double room =
      static_cast<double>(integer_arg(interp_, interp_.call({"winfo", "width", parent}).get()));
  // At 96 dpi a parent 1600 pixels wide gives 400. One of 800 would give 200 and is raised to 260,
  // and one of 3000 would give 750 and is cut to 560.
  const int wanted = std::clamp(static_cast<int>(room * WIDTH_SHARE), px(interp_, SMALLEST_WIDTH),
                                px(interp_, LARGEST_WIDTH));
  // Setting an unchanged width would still make Tk do layout work, and this runs on every resize
  // event of the parent.
  if (integer_arg(interp_, interp_.call({canvas, "cget", "-width"}).get()) != wanted) {
    interp_.call({canvas, "configure", "-width", wanted});
  }
}

// A null result clears the chart. Both paths end in redraw, which wipes the canvas first, so
// nothing of the previous result stays visible.
void ChartPane::show(const AnalysisResult* result) {
  if (result) {
    geometry = chart_geometry(*result);
  } else {
    geometry.reset();
  }
  redraw();
}

void ChartPane::set_limit_magnitude(std::optional<double> magnitude) {
  magnitude_ = magnitude;
  redraw();
}

// Rows are matched to limits by the text of their first column, so the table must show exactly the
// chart's labels there. Selected rows with no matching label are passed over.
std::vector<std::size_t> ChartPane::selected_limits() {
  std::vector<std::size_t> chosen;
  if (!geometry) return chosen;
  for (const TclObj& item : interp_.list_elements(interp_.call({tree_, "selection"}))) {
    std::vector<TclObj> values =
        interp_.list_elements(interp_.call({tree_, "item", item, "-values"}));
    if (values.empty()) continue;
    std::string label = values.front().text();
    for (const ChartLimit& limit : geometry->limits) {
      if (limit.label == label) chosen.push_back(limit.index);
    }
  }
  return chosen;
}

// Worked out afresh on each call from the selection and the magnitude, so the screen and the saved
// SVG highlight the same limits.
ChartMarks ChartPane::marks() {
  ChartMarks marks;
  if (!geometry) return marks;
  marks.active = selected_limits();
  if (magnitude_) marks.bold = limit_for_magnitude(*geometry, *magnitude_);
  return marks;
}

// Works while the chart is folded, as it needs only the geometry and not the canvas. Without
// geometry it throws before anything is written.
std::filesystem::path ChartPane::save_svg(const std::filesystem::path& path) {
  if (!geometry) throw TclError("no chart to save");
  return write_chart_svg(*geometry, marks(), path);
}

// Gives the flat x y x y list Tk expects. It relies on placement_, which redraw must set first:
// with scale 0.5 and offsets 20 and 0, the point (100, 40) becomes 70, 20.
TclObj ChartPane::canvas_points(const std::vector<ChartPoint>& points) const {
  std::vector<TclObj> words;
  words.reserve(points.size() * 2);
  for (const ChartPoint& p : points) {
    words.emplace_back(placement_.x + placement_.scale * p.x);
    words.emplace_back(placement_.y + placement_.scale * p.y);
  }
  return TclObj::list(words);
}

void ChartPane::redraw() {
  // Clearing comes before the early return, so a pane whose result was taken away ends up blank.
  interp_.call({canvas, "delete", "all"});
  if (!is_open() || !geometry) return;
  namespace st = chart_style;
  const double width =
      static_cast<double>(integer_arg(interp_, interp_.call({"winfo", "width", canvas}).get()));
  const double height =
      static_cast<double>(integer_arg(interp_, interp_.call({"winfo", "height", canvas}).get()));
  const ChartGeometry& chart = *geometry;
  const ChartMarks chosen = marks();
  const double dpi = screen_scale(interp_);

  // The legend goes beside the disc or under it where there is room, else
  // into the corner that the disc leaves free.
  const double line = px(interp_, 16);
  const double legend_width = px(interp_, 56);
  // One row per limit plus a small margin: three limits at 96 dpi need 3 * 16 + 4 = 52 pixels.
  const double legend_height = line * static_cast<double>(chart.limits.size()) + px(interp_, 4);
  double side = std::min(width, height);
  double legend_x = 0;
  double legend_y = px(interp_, 4);
  // At 96 dpi with three limits, 400 by 300 passes 300 + 56, so the disc takes 300 and the legend
  // starts at x 300. A canvas of 300 by 400 passes 300 + 52 and puts the legend below. At 320 by
  // 300 neither fits, and the legend stays in the top left corner.
  if (width >= height + legend_width) {
    side = std::min(height, width - legend_width);
    legend_x = side;
  } else if (height >= width + legend_height) {
    side = std::min(width, height - legend_height);
    legend_y = side;
  }
  if (side < px(interp_, 40)) return;  // too small to show anything
  // Beside a legend the disc sits flush left; otherwise it is centred across, so 320 by 300 gives
  // an x offset of 10. Everything drawn below scales through this, canvas_points included.
  placement_ = {side / CHART_SIZE, legend_x > 0 ? 0 : (width - side) / 2, 0};
  const double k = placement_.scale;
  auto x_of = [&](double x) { return placement_.x + k * x; };
  auto y_of = [&](double y) { return placement_.y + k * y; };
  // Tk describes an oval by two opposite corners of its bounding box, not by centre and radius.
  auto circle = [&](double r) {
    return TclObj::list({x_of(CHART_CENTRE - r), y_of(CHART_CENTRE - r), x_of(CHART_CENTRE + r),
                         y_of(CHART_CENTRE + r)});
  };
  const double thin = std::max(1.0, dpi);

  interp_.call({canvas, "create", "oval", circle(CHART_RADIUS), "-fill", st::DISC, "-outline",
                st::DISC_BORDER, "-width", thin, "-tags", "disc"});

  // Fading applies only while something is selected; with no selection every limit keeps its full
  // colour.
  const bool any_active = !chosen.active.empty();
  auto is_active = [&](std::size_t index) {
    return std::find(chosen.active.begin(), chosen.active.end(), index) != chosen.active.end();
  };
  // Tk has no translucency: each colour is laid over the disc beforehand,
  // the fills under the grid and the outlines over it.
  auto stroke_colour = [&](const ChartLimit& limit) {
    return any_active && !is_active(limit.index)
               ? blend_colour(limit.colour, st::DISC, st::FAINT_OPACITY)
               : limit.colour;
  };
  auto tags = [](const ChartLimit& limit, const char* part, const char* kind, bool bold = false) {
    std::vector<std::string> words = {"limit", "limit" + std::to_string(limit.index), part, kind};
    if (bold) words.emplace_back("bold");
    return TclObj::list(words);
  };
  // Faintest limit first: it is the widest, and the brighter ones nest
  // inside it and stay visible on top.
  for (auto it = chart.limits.rbegin(); it != chart.limits.rend(); ++it) {
    SectorOutline shape = sector_outline(it->expanded, ARC_STEP);
    // A shape without a fill area gets no polygon, but its outline is still drawn in the later
    // pass.
    if (shape.fill.empty()) continue;
    double opacity = is_active(it->index) ? st::ACTIVE_FILL_OPACITY : st::FILL_OPACITY;
    if (any_active && !is_active(it->index)) opacity *= st::FAINT_OPACITY;
    interp_.call({canvas, "create", "polygon", canvas_points(shape.fill), "-fill",
                  blend_colour(it->colour, st::DISC, opacity), "-outline", "", "-tags",
                  tags(*it, "expanded", "fill")});
  }
  // ring_radii runs parallel to rings, so both must have the same length.
  for (std::size_t i = 0; i < chart.rings.size(); ++i) {
    interp_.call({canvas, "create", "oval", circle(chart.ring_radii[i]), "-outline", st::GRID,
                  "-dash", TclObj::list({3, 4}), "-width", thin, "-tags", "ring"});
  }
  for (const auto& spoke : chart.spokes) {
    interp_.call({canvas, "create", "line", canvas_points({spoke.inner, spoke.outer}), "-fill",
                  st::SPOKE, "-width", thin, "-tags", "spoke"});
  }
  // A second pass over the limits, because canvas items stack in creation order and the outlines
  // must lie above the grid.
  for (auto it = chart.limits.rbegin(); it != chart.limits.rend(); ++it) {
    const bool active = is_active(it->index);
    const bool bold = chosen.bold == it->index;
    // Bold wins over active when a limit is both.
    const double stroke = bold ? st::BOLD_STROKE : active ? st::ACTIVE_STROKE : st::STROKE;
    const std::string colour = stroke_colour(*it);
    for (const auto& piece : sector_outline(it->expanded, ARC_STEP).outline) {
      interp_.call({canvas, "create", "line", canvas_points(piece), "-fill", colour, "-width",
                    stroke * dpi, "-joinstyle", "round", "-tags",
                    tags(*it, "expanded", "outline", bold)});
    }
    // An actual sector that shrinks to a point has no outline to trace, so a dot 7 pixels across
    // at normal scale stands in, and the dashed outline is skipped.
    if (it->actual_is_point) {
      ChartPoint at = chart_point(it->actual.r0, it->actual.pa_start);
      const double r = 3.5 * dpi;
      interp_.call({canvas, "create", "oval",
                    TclObj::list({x_of(at.x) - r, y_of(at.y) - r, x_of(at.x) + r, y_of(at.y) + r}),
                    "-fill", colour, "-outline", st::DISC, "-tags", tags(*it, "actual", "point")});
      continue;
    }
    for (const auto& piece : sector_outline(it->actual, ARC_STEP).outline) {
      interp_.call({canvas, "create", "line", canvas_points(piece), "-fill", colour, "-width",
                    (active ? 2.4 : 1.6) * dpi, "-dash", TclObj::list({5, 3}), "-tags",
                    tags(*it, "actual", "outline")});
    }
  }

  // Labels in the window's small font; too crowded on a very small chart.
  const TclObj font = interp_.call({"font", "actual", "TkDefaultFont"});
  std::vector<TclObj> bold_font = interp_.list_elements(font);
  // The resolved font already lists a weight; Tk applies options in order, so the one appended
  // last takes effect.
  bold_font.emplace_back("-weight");
  bold_font.emplace_back("bold");
  const TclObj bold_list = TclObj::list(bold_font);
  // The test uses the disc's side, not the canvas size, as the labels crowd around the disc.
  if (side >= px(interp_, 160)) {
    for (const ChartText& text : chart.angle_labels) {
      interp_.call({canvas, "create", "text", x_of(text.at.x), y_of(text.at.y), "-text", text.text,
                    "-anchor", "center", "-fill", st::LABEL, "-font", text.bold ? bold_list : font,
                    "-tags", "angle_label"});
    }
    for (const ChartText& text : chart.ring_labels) {
      interp_.call({canvas, "create", "text", x_of(text.at.x), y_of(text.at.y), "-text", text.text,
                    "-anchor", "w", "-fill", st::LABEL, "-font", font, "-tags", "ring_label"});
    }
  }
  // Text and boxes are placed by their vertical middle, so the first row starts half a line down:
  // 4 + 8 = 12 at 96 dpi beside the disc, then 28, 44.
  double y = legend_y + line / 2;
  const double box = px(interp_, 10);
  for (const ChartLimit& limit : chart.limits) {
    const bool bold = chosen.bold == limit.index;
    const std::string tag = "legend" + std::to_string(limit.index);
    const double x = legend_x + px(interp_, 6);
    // The swatch takes the outline's colour, so it fades together with its limit when another one
    // is selected.
    interp_.call({canvas, "create", "rectangle", x, y - box / 2, x + box, y + box / 2, "-fill",
                  stroke_colour(limit), "-outline", "", "-tags", TclObj::list({"legend", tag})});
    interp_.call({canvas, "create", "text", x + box + px(interp_, 4), y, "-text", limit.label,
                  "-anchor", "w", "-fill", st::LABEL, "-font", bold ? bold_list : font, "-tags",
                  TclObj::list({"legend", tag, bold ? "bold" : "plain"})});
    y += line;
  }
}

}  // namespace orbilane::gui
