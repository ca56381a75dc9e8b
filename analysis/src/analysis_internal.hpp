// Pieces shared by the cumulative and the compact analysis.
#pragma once

#include <cstdint>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "csv_reader.hpp"
#include "orbilane/csv_input.hpp"
#include "orbilane/range_analysis.hpp"

namespace orbilane::detail {

struct UsableRow {
  double speed;
  double pa;
  double mag;
};

// The row's Speed, PA and Mag when all three are finite numbers and the
// speed can be rounded outward.
std::optional<UsableRow> read_usable_row(const std::vector<std::string_view>& cells,
                                         const ColumnIndex& columns);

// The whole-magnitude class of a magnitude, when it fits 64 bits.
std::optional<std::int64_t> magnitude_class(double mag);

// The widened lower motion limit, never below +0.0.
double outward_speed_low(double speed);

// How many leading fields of a record hold every column the analyses read.
std::size_t kept_field_count(const ColumnIndex& columns);

// Appends the record's designation: "number name", either alone, or "(unnamed)".
void append_designation(std::string& text, const std::vector<std::string_view>& cells,
                        const ColumnIndex& columns);

// The columns of the header; InvalidInputError naming the missing keys.
ColumnIndex required_columns(const std::vector<std::string>& header);

// The stop is looked at once in every 65,536 rows of a loop over the rows.
inline void poll_stop(const std::stop_token& stop, std::size_t row) {
  if ((row & 0xFFFF) == 0) throw_if_reading_stopped(stop);
}

// The interval of angles that are already reduced to [0, 360) and sorted.
CircularInterval circular_range_of_sorted(const std::vector<double>& sorted);

// The angle as the interval sees it: an exact 360.0 becomes 0.0.
double normalize_for_interval(double angle);

// is_known_objects_csv(), which a requested stop ends with InterruptedError.
bool known_objects_csv(const fs::path& path_argument, const std::stop_token& stop);

}  // namespace orbilane::detail
