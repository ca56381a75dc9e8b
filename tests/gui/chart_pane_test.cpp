// The chart beside the table: its arcs against the result's numbers (read
// from the canvas items), the rows chosen in the table and the limits row's
// limit marked, a redraw on resize and on a new result, collapsing, and the
// chart saved as SVG.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "chart_pane.hpp"
#include "gui_test_support.hpp"
#include "orbilane/path_text.hpp"
#include "orbilane/paths.hpp"
#include "orbilane/range_analysis.hpp"
#include "orbilane/whole_file.hpp"

namespace orbilane::gui::testing {
namespace {

// Runs the real window on a small generated data set and reads the chart back from its Tk canvas,
// so what is checked is what was drawn. SetUp writes the file, opens the window on its folder,
// sizes it, opens the pane and analyzes, in that order, and the fixture's tests start from that
// finished chart. Helpers query canvas items by tag and drive the table beside it. Changes made
// through Tk take effect only once the event loop has run, hence the update calls before most
// readings. The last test stands apart, with a window that has no result.
class ChartPaneTest : public WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    // Three limits (16, 17, 18), each PA window across 0.
    write_known_objects(temp.path() / "known_objects.csv", wide_cell_objects());
    open(temp.path());
    interp->call({"wm", "geometry", ".", size(1360, 800)});
    pane().set_open(true);
    analyze();
    interp->update();
  }

  // Builds Tk's "WxH" geometry text, scaled so that the layout has the same room on any screen: at
  // 192 dots per inch, 1360 by 800 becomes "2720x1600".
  static std::string size(int width, int height) {
    return std::to_string(at_test_dpi(width)) + "x" + std::to_string(at_test_dpi(height));
  }
  std::vector<double> numbers(const TclObj& list) {
    std::vector<double> values;
    for (const TclObj& word : interp->list_elements(list)) {
      values.push_back(real_arg(*interp, word.get()));
    }
    return values;
  }
  // The tag may be a Tk tag expression such as "limit0&&fill", which needs both tags on one item.
  // With several matches Tk answers for the first, so the expression must be narrow enough to name
  // the item meant.
  std::vector<double> coords(const std::string& tag) {
    return numbers(interp->call({pane().canvas, "coords", tag}));
  }
  std::string option(const std::string& tag, const char* name) {
    return interp->call({pane().canvas, "itemcget", tag, name}).text();
  }
  std::size_t count(const std::string& tag) {
    return interp->list_elements(interp->call({pane().canvas, "find", "withtag", tag})).size();
  }
  ChartPane& pane() { return probe().chart_pane(); }
  // Takes a position in the table as it is sorted now, which equals the index of the limit only
  // while the initial order stands. The update delivers the selection event that Tk queues.
  void select_row(std::size_t row) {
    // The table lists the rows by ascending magnitude.
    TclObj item = interp->list_elements(interp->call({probe().table(), "children", ""})).at(row);
    interp->call({probe().table(), "selection", "set", item});
    interp->update();
  }

  // Outlives the window: TearDown resets the window and the interpreter before the fixture's
  // members are destroyed.
  TempFolder temp;
};

// Canvas points back in the chart's frame, as radius and clockwise angle.
struct Polar {
  double radius;
  double angle;
};

TEST_F(ChartPaneTest, ItsArcsAreTheResultsMotionAndPaWindows) {
  ASSERT_TRUE(pane().geometry);
  const ChartPane::Placement at = pane().placement();
  // Also keeps the divisions by the scale below meaningful, since a chart without room could have
  // a scale near zero.
  ASSERT_GT(at.scale, 0.2) << "the chart is drawn at a usable size";
  // The rim: the fastest expanded motion rounded up (0.90 ″/min to 1).
  const double maximum = pane().geometry->maximum;
  EXPECT_DOUBLE_EQ(maximum, 1.0);
  std::vector<double> disc = coords("disc");
  ASSERT_EQ(disc.size(), 4u);
  // In its own frame the chart has its centre at (320, 320) and a rim of radius 250, so the disc's
  // bounding box is 500 wide once the scale is divided out.
  EXPECT_NEAR((disc[2] - disc[0]) / at.scale, 500.0, 1e-6);

  ASSERT_EQ(gui->loaded_result()->ranges.size(), 3u);
  for (std::size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    const RangeRow& row = gui->loaded_result()->ranges[i];
    const std::string tag = "limit" + std::to_string(i);
    // The radius grows with the square root of the motion, so equal steps of motion cover equal
    // areas: with a maximum of 1, a motion of 0.25 lies at 125, half way out, and 0.49 at 175.
    const double r0 = 250.0 * std::sqrt(row.speed_low / maximum);
    const double r1 = 250.0 * std::sqrt(row.speed_high / maximum);
    const double sweep = row.pa_high - row.pa_low;
    ASSERT_TRUE(row.pa_crosses_zero);
    std::vector<double> points = coords(tag + "&&fill");
    ASSERT_GE(points.size(), 8u);
    bool reached_end = false;
    bool reached_inner = false;
    // The coordinates come as x, y pairs. Each is taken back to the chart's frame with the centre
    // as origin and y turned upwards, because canvas y grows downwards.
    for (std::size_t p = 0; p + 1 < points.size(); p += 2) {
      const double x = (points[p] - at.x) / at.scale - 320.0;
      const double y = 320.0 - (points[p + 1] - at.y) / at.scale;
      const double radius = std::hypot(x, y);
      reached_inner = reached_inner || std::abs(radius - r0) < 0.01;
      // A corner of the filled shape may lie on the inner or the outer arc and nowhere between, so
      // a wrong radius on a single point fails.
      EXPECT_TRUE(std::abs(radius - r0) < 0.01 || std::abs(radius - r1) < 0.01) << radius;
      // The arguments of atan2 are swapped on purpose: 0 then points up and angles grow clockwise,
      // so a point straight to the right gives 90.
      const double angle = std::atan2(x, y) * 180.0 / std::numbers::pi;
      // Degrees turned from the window's start. Adding 720 keeps the dividend positive, which fmod
      // needs to give a result from 0 to 360: a start of 355 and a point at 4 give 369, hence 9.
      const double turned = std::fmod(angle - row.pa_low + 720.0, 360.0);
      EXPECT_LE(turned, sweep + 0.01);
      // The bound above would also accept an arc that stops short, so some point must lie at the
      // window's very end. In the same way reached_inner rules out a shape with outer points only.
      reached_end = reached_end || std::abs(turned - sweep) < 0.01;
    }
    EXPECT_TRUE(reached_end);
    EXPECT_TRUE(reached_inner);
    // Its first point: the outer radius at the window's start.
    const double start = row.pa_low * std::numbers::pi / 180.0;
    // Sine gives x and cosine y because the angle is counted from the top. A start of 355 has sine
    // -0.087 and cosine 0.996, a point just left of the top.
    EXPECT_NEAR(points[0], at.x + at.scale * (320.0 + r1 * std::sin(start)), 0.01);
    EXPECT_NEAR(points[1], at.y + at.scale * (320.0 - r1 * std::cos(start)), 0.01);
    EXPECT_EQ(option(tag + "&&outline", "-fill"), pane().geometry->limits[i].colour);
  }
}

TEST_F(ChartPaneTest, TheChosenRowStandsOutAndTheLimitsRowsLimitIsBold) {
  // The width is compared as a number with its unselected value, so the test depends on no
  // particular line width.
  const double normal = real_arg(*interp, TclObj(option("limit1&&outline", "-width")).get());
  const std::string colour = option("limit0&&outline", "-fill");
  select_row(1);
  EXPECT_GT(real_arg(*interp, TclObj(option("limit1&&outline", "-width")).get()), normal);
  EXPECT_NE(option("limit0&&outline", "-fill"), colour) << "the others fade";
  EXPECT_EQ(pane().marks().active, std::vector<std::size_t>{1});
  // An empty item list clears the selection, after which colour and width must return to exactly
  // what they were.
  interp->call({probe().table(), "selection", "set", ""});
  interp->update();
  EXPECT_EQ(option("limit0&&outline", "-fill"), colour);
  EXPECT_DOUBLE_EQ(real_arg(*interp, TclObj(option("limit1&&outline", "-width")).get()), normal);

  // Down to 16.5: the limit <17 covers it; down to 15.9, the limit <16.
  probe().limits_row().magnitude_var.set("16.5");
  interp->update();
  EXPECT_EQ(count("limit1&&bold"), 1u);
  EXPECT_EQ(count("bold"), 2u) << "its outline and its legend";
  EXPECT_EQ(count("legend1&&bold"), 1u);
  probe().limits_row().magnitude_var.set("15.9");
  interp->update();
  EXPECT_EQ(count("limit0&&bold"), 1u);
  EXPECT_EQ(count("limit1&&bold"), 0u);
  // A magnitude with no limits marks none.
  probe().limits_row().magnitude_var.set("abc");
  interp->update();
  EXPECT_EQ(count("bold"), 0u);
}

TEST_F(ChartPaneTest, RedrawsOnResizeAndOnANewResultAndCollapses) {
  const double before = pane().placement().scale;
  std::vector<double> disc = coords("disc");
  interp->call({"wm", "geometry", ".", size(1600, 1000)});
  interp->update();
  EXPECT_GT(pane().placement().scale, before);
  EXPECT_NE(coords("disc"), disc);
  // Still 500 units across: the larger window changes only the scale, not the chart's own layout.
  EXPECT_NEAR((coords("disc")[2] - coords("disc")[0]) / pane().placement().scale, 500.0, 1e-6);

  // A file with one limit only: one limit drawn.
  TempFolder other;
  write_known_objects(other.path() / "known_objects.csv",
                      {{0.5, 100, 15.5, "A"}, {0.6, 110, 15.2, "B"}});
  enter_folder(path_text(other.path()));
  analyze();
  interp->update();
  // Both objects are brighter than 16 and share one limit. The next line shows that the items of
  // the earlier three-limit result were deleted, not just drawn over.
  EXPECT_EQ(count("limit&&fill"), 1u);
  EXPECT_EQ(count("limit1"), 0u);

  // Measured while the pane is open, to compare with its collapsed width.
  const int wide =
      static_cast<int>(integer_arg(*interp, interp->call({"winfo", "width", pane().frame}).get()));
  interp->call({pane().toggle, "invoke"});
  interp->update();
  EXPECT_FALSE(pane().is_open());
  EXPECT_EQ(interp->call({"winfo", "ismapped", pane().canvas}).text(), "0");
  EXPECT_LT(integer_arg(*interp, interp->call({"winfo", "width", pane().frame}).get()), wide)
      << "the table takes the room back";
  interp->call({pane().toggle, "invoke"});
  interp->update();
  EXPECT_EQ(interp->call({"winfo", "ismapped", pane().canvas}).text(), "1");
  EXPECT_EQ(count("limit0&&fill"), 1u);
}

TEST_F(ChartPaneTest, SaveChartAsSvgWritesTheChartAsDrawn) {
  const TclObj entry("Save chart as SVG...");
  EXPECT_EQ(interp->call({".menubar.export", "entrycget", entry, "-state"}).text(), "normal");
  // The selected row and the limit for 16.5 are different ones, 2 and 1, so the two marks can be
  // told apart in the saved file.
  select_row(2);
  probe().limits_row().magnitude_var.set("16.5");
  // The "out" folder does not exist yet, so saving has to create it.
  const fs::path target = temp.path() / "out" / "chart.svg";
  desktop.save_choice = path_text(target);
  interp->call({".menubar.export", "invoke", entry});
  ASSERT_EQ(desktop.save_requests.size(), 1u);
  EXPECT_EQ(desktop.save_requests[0].initial_file, "orbilane_minmax_chart.svg");
  EXPECT_EQ(desktop.save_requests[0].default_extension, ".svg");
  const std::string svg = read_file_bytes(target);
  EXPECT_EQ(svg, chart_svg(*pane().geometry, pane().marks()));
  EXPECT_NE(svg.find("class=\"limit is-active\" data-limit-index=\"2\""), std::string::npos);
  EXPECT_NE(svg.find("class=\"limit is-bold\" data-limit-index=\"1\""), std::string::npos);
  EXPECT_EQ(status(), "Chart saved: " + path_text(target));

  // A folder in the way: reported, nothing else changes.
  desktop.save_choice = path_text(temp.path());
  interp->call({".menubar.export", "invoke", entry});
  ASSERT_EQ(desktop.messages.size(), 1u);
  EXPECT_EQ(desktop.messages[0].kind, MessageKind::error);
  EXPECT_EQ(status(), "Chart saved: " + path_text(target));
}

TEST(ChartPaneMenu, SaveChartIsDisabledUntilThereIsAResult) {
  TkInterp interp;
  FakeDesktop desktop;
  // Declared last, so the window is destroyed before the interpreter and the desktop it was built
  // with, the order WindowTest::TearDown keeps too.
  OrbilaneGUI gui(interp, std::nullopt, desktop);
  EXPECT_EQ(interp.call({".menubar.export", "entrycget", "Save chart as SVG...", "-state"}).text(),
            "disabled");
  ChartPane& pane = WindowProbe(gui).chart_pane();
  EXPECT_FALSE(pane.geometry);
  EXPECT_EQ(interp.list_elements(interp.call({pane.canvas, "find", "all"})).size(), 0u);
}

}  // namespace
}  // namespace orbilane::gui::testing
