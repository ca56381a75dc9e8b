// Small results and a scratch folder shared by the export tests.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "orbilane/analysis.hpp"

namespace orbilane::fixtures {

namespace fs = std::filesystem;

// One crossing row: magnitudes 17.25 to 18.35 (labels round them to even and
// up), PA 350 to 370, and a designation that needs escaping everywhere.
inline RangeRow crossing_row() {
  // Builds in-memory analysis results and temporary files for export tests. A hand-filled row goes
  // through result_with, which derives the totals from the rows, so one_row_result agrees with its
  // single row. The compact result reuses that row's outer speed and PA limits. The fixture
  // creates a folder of its own before each test body and removes it afterwards, while the two
  // file helpers read and write bytes unchanged.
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
  // Kept unwrapped past 360, so the span is a plain subtraction: 370 - 350 = 20.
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
  // The last row's count stands for the total, not a sum, so rows must come in order with
  // cumulative counts; an empty list gives 0 without touching back().
  result.total_objects = rows.empty() ? 0 : rows.back().count;
  result.skipped_objects = 1;
  result.range_count = static_cast<std::int64_t>(rows.size());
  result.ranges = std::move(rows);
  return result;
}

inline AnalysisResult one_row_result() { return result_with({crossing_row()}); }

inline CompactResult compact_result() { return CompactResult{22.5, 0.34, 1.21, 349.0, 371.0}; }

inline std::string file_bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void put_file(const fs::path& path, const std::string& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

// A fresh folder under the system's temporary folder, removed afterwards.
class ScratchFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    std::random_device random;
    folder_ = fs::temp_directory_path() / ("orbilane-exports-" + std::to_string(random()));
    fs::create_directories(folder_);
    // canonical() needs an existing path, so it has to follow the creation.
    folder_ = fs::canonical(folder_);
  }
  void TearDown() override {
    // With an error code, a failed removal does not throw out of the teardown.
    std::error_code ignored;
    fs::remove_all(folder_, ignored);
  }
  const fs::path& folder() const { return folder_; }

 private:
  fs::path folder_;
};

}  // namespace orbilane::fixtures
