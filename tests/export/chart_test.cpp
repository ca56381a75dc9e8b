// The chart's geometry against the result's numbers: the rim and rings, the
// limits' sectors (a window across 0 degrees, a whole ring, a zero sweep),
// their outlines and SVG paths, colours, and the limit a magnitude picks.
#include "orbilane/chart.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "export/export_fixtures.hpp"

namespace orbilane {
namespace {

// Rows with mag limits 15, 16 and 17: a PA window across 0 (349 -> 371), a
// whole ring whose stored ends meet (10 -> 10, span 360), and a zero sweep
// at one position and motion.
AnalysisResult three_limits() {
  RangeRow crossing = fixtures::crossing_row();
  crossing.mag_low = 14;
  crossing.mag_high = 15;
  RangeRow ring = crossing;
  ring.mag_low = 15;
  ring.mag_high = 16;
  ring.speed_low = 0.2;
  ring.speed_high = 3.7;
  ring.actual_speed_max = 3.69;
  ring.pa_low = 10;
  ring.pa_high = 10;
  ring.pa_span = 360;
  RangeRow still = crossing;
  still.mag_low = 16;
  still.mag_high = 17;
  still.speed_low = still.speed_high = 1.0;
  still.actual_speed_min = still.actual_speed_max = 1.0;
  still.pa_low = still.pa_high = 45;
  still.pa_span = 0;
  still.actual_pa_min = still.actual_pa_max = 45;
  return fixtures::result_with({crossing, ring, still});
}

// Polar position of a point in the chart's frame: radius, and the angle
// clockwise from the top in [0, 360).
struct Polar {
  double radius;
  double angle;
};
Polar polar_of(ChartPoint p) {
  double dx = p.x - 320.0;
  double dy = 320.0 - p.y;
  double angle = std::atan2(dx, dy) * 180.0 / std::numbers::pi;
  return {std::hypot(dx, dy), angle < 0 ? angle + 360.0 : angle};
}

double radius_of(double motion) { return 250.0 * std::sqrt(motion / 4.0); }

TEST(ChartScale, RimIsTheNextRoundNumberAndRingsSkipCrowdedValues) {
  struct Case {
    double value;
    double ceiling;
  };
  for (Case c : {Case{3.7, 4}, Case{1, 1}, Case{0.0123, 0.015}, Case{8.1, 10}, Case{250, 250},
                 Case{1.2000000000001, 1.2}}) {
    SCOPED_TRACE(c.value);
    EXPECT_DOUBLE_EQ(nice_ceiling(c.value), c.ceiling);
  }
  // On a rim of 4, 0.01 and 0.02 sit too near the centre, 0.1 too near 0.05.
  EXPECT_EQ(ring_values(4), (std::vector<double>{0.05, 0.2, 0.5, 1, 2, 4}));
  EXPECT_EQ(ring_label(0.05), "0.05");
  EXPECT_EQ(ring_label(4), "4");
}

TEST(ChartGeometryTest, SectorsFollowTheRowsNumbers) {
  const ChartGeometry chart = chart_geometry(three_limits());
  EXPECT_DOUBLE_EQ(chart.maximum, 4.0);  // the fastest motion, 3.7, rounded up
  ASSERT_EQ(chart.limits.size(), 3u);
  struct Expected {
    double start, sweep, low, high;
  };
  const Expected expected[] = {{349, 22, 0.34, 1.21}, {10, 360, 0.2, 3.7}, {45, 0, 1.0, 1.0}};
  for (std::size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    const ChartLimit& limit = chart.limits[i];
    EXPECT_EQ(limit.index, i);
    EXPECT_EQ(limit.label, "<" + std::to_string(15 + i));
    EXPECT_DOUBLE_EQ(limit.expanded.pa_start, expected[i].start);
    EXPECT_DOUBLE_EQ(limit.expanded.pa_sweep, expected[i].sweep);
    EXPECT_DOUBLE_EQ(limit.expanded.motion_low, expected[i].low);
    EXPECT_DOUBLE_EQ(limit.expanded.motion_high, expected[i].high);
    EXPECT_NEAR(limit.expanded.r0, radius_of(expected[i].low), 1e-9);
    EXPECT_NEAR(limit.expanded.r1, radius_of(expected[i].high), 1e-9);
  }
  // Ends stored reduced (as a page's data may hold them) sweep the same way.
  RangeRow reduced = fixtures::crossing_row();
  reduced.pa_high = 11;
  reduced.actual_pa_max = 10;
  EXPECT_DOUBLE_EQ(expanded_sweep(reduced), 22);
  EXPECT_DOUBLE_EQ(actual_sweep(reduced), 20);
  // The actual range across 0: 350 -> 370 is 20 degrees, not -340.
  EXPECT_DOUBLE_EQ(chart.limits[0].actual.pa_sweep, 20);
  EXPECT_FALSE(chart.limits[0].actual_is_point);
  EXPECT_TRUE(chart.limits[2].actual_is_point);
}

TEST(ChartGeometryTest, OutlinesLieOnTheSectorsRadiiAndAngles) {
  const ChartGeometry chart = chart_geometry(three_limits());
  // Across 0: every fill point on the inner or outer radius (or between them
  // on the closing sides), within 349..371 degrees; both ends reached.
  const ChartSector& crossing = chart.limits[0].expanded;
  SectorOutline shape = sector_outline(crossing, 2.0);
  ASSERT_FALSE(shape.fill.empty());
  Polar first = polar_of(shape.fill.front());
  EXPECT_NEAR(first.radius, crossing.r1, 1e-9);
  EXPECT_NEAR(first.angle, 349, 1e-9);
  bool reached_end = false;
  bool reached_inner = false;
  for (ChartPoint p : shape.fill) {
    Polar at = polar_of(p);
    reached_inner = reached_inner || std::abs(at.radius - crossing.r0) < 1e-9;
    EXPECT_TRUE(std::abs(at.radius - crossing.r0) < 1e-9 ||
                std::abs(at.radius - crossing.r1) < 1e-9)
        << at.radius;
    double turned = std::fmod(at.angle - 349 + 360, 360);  // degrees clockwise from the start
    EXPECT_LE(turned, 22 + 1e-9);
    reached_end = reached_end || std::abs(turned - 22) < 1e-9;
  }
  EXPECT_TRUE(reached_end);
  EXPECT_TRUE(reached_inner);
  ASSERT_EQ(shape.outline.size(), 1u);
  EXPECT_EQ(shape.outline[0].size(), shape.fill.size() + 1) << "a closed outline";

  // The whole ring: both circles, all the way round.
  const ChartSector& ring = chart.limits[1].expanded;
  shape = sector_outline(ring, 2.0);
  ASSERT_EQ(shape.outline.size(), 2u);
  for (std::size_t i = 0; i < 2; ++i) {
    const double r = i == 0 ? ring.r1 : ring.r0;
    EXPECT_EQ(shape.outline[i].size(), 181u);
    for (ChartPoint p : shape.outline[i]) EXPECT_NEAR(polar_of(p).radius, r, 1e-9);
  }

  // No sweep and no width: one point to itself, nothing to fill.
  const ChartSector& still = chart.limits[2].expanded;
  shape = sector_outline(still, 2.0);
  EXPECT_TRUE(shape.fill.empty());
  ASSERT_EQ(shape.outline.size(), 1u);
  ASSERT_EQ(shape.outline[0].size(), 2u);
  EXPECT_NEAR(polar_of(shape.outline[0][0]).angle, 45, 1e-9);
}

TEST(ChartGeometryTest, SvgPathsDrawArcsAsThePageDoes) {
  // 0 degrees is the top, 90 the right: x = 320 + r sin, y = 320 - r cos.
  ChartSector quarter{0, 0, 0, 90, 50, 100};
  EXPECT_EQ(sector_path(quarter),
            "M320.00 220.00 A100.00 100.00 0 0 1 420.00 320.00 L370.00 320.00 A50.00 50.00 0 0 0 "
            "320.00 270.00 Z");
  ChartSector wide{0, 0, 0, 270, 0, 100};  // from the centre, the large arc
  EXPECT_EQ(sector_path(wide),
            "M320.00 220.00 A100.00 100.00 0 1 1 220.00 320.00 L320.00 320.00 Z");
  ChartSector ring{0, 0, 10, 360, 50, 100};
  EXPECT_EQ(
      sector_path(ring),
      "M320.00 220.00 A100.00 100.00 0 1 1 320.00 420.00 A100.00 100.00 0 1 1 320.00 220.00 Z "
      "M320.00 270.00 A50.00 50.00 0 1 0 320.00 370.00 A50.00 50.00 0 1 0 320.00 270.00 Z");
  ChartSector line{0, 0, 90, 0, 50, 100};
  EXPECT_EQ(sector_path(line), "M370.00 320.00 L420.00 320.00");
  ChartSector thin{0, 0, 0, 90, 100, 100};  // no width: the arc alone
  EXPECT_EQ(sector_path(thin), "M320.00 220.00 A100.00 100.00 0 0 1 420.00 320.00");
}

TEST(ChartColours, LimitsRunThroughThePaletteAndBlendOverTheDisc) {
  EXPECT_EQ(limit_colour(0, 1), "#d97706");
  EXPECT_EQ(limit_colour(0, 3), "#d97706");
  EXPECT_EQ(limit_colour(1, 3), "#7c3aed");
  EXPECT_EQ(limit_colour(2, 3), "#059669");
  // Half way between the first two colours; halves round up.
  EXPECT_EQ(limit_colour(1, 13), "#db4f16");
  EXPECT_EQ(blend_colour("#000000", "#ffffff", 0.2), "#cccccc");
  EXPECT_EQ(blend_colour("#d97706", "#fbfcfe", 1.0), "#d97706");
}

TEST(ChartMarksTest, TheLimitsRowsMagnitudePicksTheLimitCoveringIt) {
  const ChartGeometry chart = chart_geometry(three_limits());  // limits 15, 16, 17
  struct Case {
    double magnitude;
    std::optional<std::size_t> limit;
  };
  for (Case c : {Case{14.9, 0}, Case{15.0, 1}, Case{15.5, 1}, Case{16.99, 2}, Case{30, 2},
                 Case{std::nan(""), std::nullopt}}) {
    SCOPED_TRACE(c.magnitude);
    EXPECT_EQ(limit_for_magnitude(chart, c.magnitude), c.limit);
  }
  EXPECT_EQ(limit_for_magnitude(chart_geometry(fixtures::result_with({})), 20), std::nullopt);
}

}  // namespace
}  // namespace orbilane
