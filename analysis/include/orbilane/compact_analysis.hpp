// The compact limiting-magnitude analysis.
#pragma once

#include <array>
#include <filesystem>
#include <stop_token>
#include <string_view>

#include "orbilane/csv_input.hpp"
#include "orbilane/json_text.hpp"

namespace orbilane {

namespace fs = std::filesystem;

inline constexpr double DEFAULT_LIMIT_MAGNITUDE = 22.5;

struct CompactResult {
  double magnitude_limit = 0.0;
  double motion_min = 0.0;
  double motion_max = 0.0;
  double pa_min = 0.0;
  double pa_max = 0.0;
};

// The compact result's fields, in the order of every output: the label of
// the flat files, the JSON name, the value.
struct ShortColumn {
  std::string_view label;
  std::string_view name;
  double CompactResult::*field;
};

inline constexpr std::array<ShortColumn, 5> SHORT_COLUMNS = {{
    {"Magnitude_limit", "magnitude_limit", &CompactResult::magnitude_limit},
    {"Motion_min", "motion_min", &CompactResult::motion_min},
    {"Motion_max", "motion_max", &CompactResult::motion_max},
    {"PA_min", "pa_min", &CompactResult::pa_min},
    {"PA_max", "pa_max", &CompactResult::pa_max},
}};

CompactResult analyze_limiting_magnitude(const fs::path& path,
                                         double magnitude_limit = DEFAULT_LIMIT_MAGNITUDE);
CompactResult analyze_limiting_magnitude(const KnownObjectRows& rows, double magnitude_limit,
                                         std::stop_token stop = {});

JsonValue to_json(const CompactResult& result);

}  // namespace orbilane
