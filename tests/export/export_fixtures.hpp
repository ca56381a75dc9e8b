// Small results and a scratch folder shared by the export tests.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "orbilane/compact_analysis.hpp"
#include "orbilane/range_analysis.hpp"
#include "support/test_support.hpp"

namespace orbilane::fixtures {

namespace fs = std::filesystem;

// One crossing row: magnitudes 17.25 to 18.35 (labels round them to even and
// up), PA 350 to 370, and a designation that needs escaping everywhere.
inline RangeRow crossing_row() {
  RangeRow row;
  row.mag_low = 18;
  row.mag_high = 19;
  row.count = 2;
  row.actual_mag_min = 17.25;
  row.actual_mag_max = 18.35;
  row.actual_speed_min = 0.35;
  row.actual_speed_max = 1.2;
  row.speed_low = 0.34;
  row.speed_high = 1.21;
  row.actual_pa_min = 350.0;
  row.actual_pa_max = 370.0;
  row.actual_pa_end_unwrapped = 370.0;
  row.actual_pa_span = 20.0;
  row.actual_pa_crosses_zero = true;
  row.pa_low = 349.0;
  row.pa_high = 371.0;
  row.pa_start_unwrapped = 349.0;
  row.pa_end_unwrapped = 371.0;
  row.pa_span = 22.0;
  row.pa_crosses_zero = true;
  row.examples = DesignationList(std::vector<std::string>{"433 Eros", "\"Ölander\" & <Co's>"});
  return row;
}

inline AnalysisResult result_with(std::vector<RangeRow> rows) {
  AnalysisResult result;
  result.generated_utc = "2026-12-16T09:00:00+00:00";
  result.source_file = "/data/known_objects.csv";
  result.total_objects = rows.empty() ? 0 : rows.back().count;
  result.skipped_objects = 1;
  result.range_count = static_cast<std::int64_t>(rows.size());
  result.ranges = std::move(rows);
  return result;
}

inline AnalysisResult one_row_result() { return result_with({crossing_row()}); }

inline CompactResult compact_result() { return CompactResult{22.5, 0.34, 1.21, 349.0, 371.0}; }

// A fresh scratch folder per test, as the writers name it: resolved.
class ScratchFolder : public ::testing::Test {
 protected:
  const fs::path& folder() const { return folder_; }

 private:
  testing::TempDir temp_;
  fs::path folder_ = fs::canonical(temp_.path());
};

}  // namespace orbilane::fixtures
