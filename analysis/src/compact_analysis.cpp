// The compact result: widened motion and PA limits of every object at or
// below one limiting magnitude.
#include <cmath>

#include "analysis_internal.hpp"
#include "orbilane/compact_analysis.hpp"
#include "orbilane/csv_input.hpp"
#include "orbilane/errors.hpp"
#include "orbilane/json_text.hpp"
#include "orbilane/number_text.hpp"
#include "orbilane/path_text.hpp"
#include "orbilane/paths.hpp"
#include "orbilane/range_analysis.hpp"

namespace orbilane {

namespace {

void require_finite_limit(double magnitude_limit) {
  if (!std::isfinite(magnitude_limit)) {
    throw InvalidInputError("Limiting magnitude must be a finite number.");
  }
}

}  // namespace

namespace {

// The rows of the file. With `header_complete`, a header without the
// required keys gives nothing instead of an error, the rest of the file is
// only read through, and whether the header has them is stored there as
// soon as it is read.
std::optional<KnownObjectRows> read_rows(const fs::path& path_argument,
                                         std::optional<bool>* header_complete, std::stop_token stop,
                                         ReadProgress* progress) {
  KnownObjectRows known;
  known.path = resolved_path(path_argument);
  detail::CsvRecordReader::PieceHook on_piece;
  if (progress) {
    progress->rows.store(0, std::memory_order_relaxed);
    // The rows of the pieces before this one: the count lags a piece behind.
    on_piece = [&known, progress](std::uint64_t bytes, std::uint64_t size) {
      progress->size.store(size, std::memory_order_relaxed);
      progress->bytes.store(bytes, std::memory_order_relaxed);
      progress->rows.store(known.rows.size() + static_cast<std::uint64_t>(known.skipped),
                           std::memory_order_relaxed);
    };
  }
  detail::ColumnIndex columns;
  bool complete = true;
  detail::read_csv_records(
      known.path,
      [&](const std::vector<std::string>& header) {
        if (header_complete) {
          complete = detail::missing_required_columns(detail::index_columns(header)).empty();
          *header_complete = complete;
          if (!complete) return std::size_t{0};
        }
        columns = detail::required_columns(header);
        return detail::kept_field_count(columns);
      },
      [&](const std::vector<std::string_view>& cells) {
        if (!complete) return;
        auto row = detail::read_usable_row(cells, columns);
        // A Mag whose class key does not fit 64 bits makes the record
        // unusable in both analyses.
        if (!row || !detail::magnitude_class(row->mag)) {
          ++known.skipped;
          return;
        }
        known.rows.push_back({row->speed, row->pa, row->mag});
        detail::append_designation(known.designation_text, cells, columns);
        known.designation_ends.push_back(known.designation_text.size());
      },
      std::move(stop), std::move(on_piece));
  if (progress) {
    progress->bytes.store(progress->size.load(std::memory_order_relaxed),
                          std::memory_order_relaxed);
    progress->rows.store(known.rows.size() + static_cast<std::uint64_t>(known.skipped),
                         std::memory_order_relaxed);
  }
  if (!complete) return std::nullopt;
  known.rows.shrink_to_fit();
  known.designation_text.shrink_to_fit();
  known.designation_ends.shrink_to_fit();
  return known;
}

}  // namespace

KnownObjectRows read_known_object_rows(const fs::path& path_argument, std::stop_token stop,
                                       ReadProgress* progress) {
  return *read_rows(path_argument, nullptr, std::move(stop), progress);
}

std::optional<KnownObjectRows> read_rows_if_known_objects(const fs::path& path,
                                                          std::stop_token stop,
                                                          ReadProgress* progress) {
  std::optional<KnownObjectRows> rows;
  const bool known = detail::known_objects_test(path, [&](std::optional<bool>& complete) {
    rows = read_rows(path, &complete, stop, progress);
  });
  if (!known) return std::nullopt;
  return rows;
}

std::string_view KnownObjectRows::designation(std::size_t index) const {
  if (index >= designation_ends.size()) return "(unnamed)";
  std::size_t begin = index == 0 ? 0 : designation_ends[index - 1];
  return std::string_view(designation_text).substr(begin, designation_ends[index] - begin);
}

CompactResult analyze_limiting_magnitude(const fs::path& path_argument, double magnitude_limit) {
  // The limit is checked before the file is read, so it wins over file errors.
  require_finite_limit(magnitude_limit);
  return analyze_limiting_magnitude(read_known_object_rows(path_argument), magnitude_limit);
}

CompactResult analyze_limiting_magnitude(const KnownObjectRows& known, double magnitude_limit,
                                         std::stop_token stop) {
  require_finite_limit(magnitude_limit);
  std::vector<double> speeds;
  std::vector<double> angles;
  for (std::size_t i = 0; i < known.rows.size(); ++i) {
    detail::poll_stop(stop, i);
    const auto& row = known.rows[i];
    if (!(row.mag <= magnitude_limit)) continue;
    speeds.push_back(row.speed);
    angles.push_back(_normalize_pa(row.pa));
  }
  if (speeds.empty()) {
    throw InvalidInputError("No valid Known Objects records have Mag <= " +
                            general_number_text(magnitude_limit) + " in: " + path_text(known.path));
  }
  // Of equal speeds the first in file order stays.
  double speed_min = speeds.front();
  double speed_max = speeds.front();
  for (double speed : speeds) {
    if (speed < speed_min) speed_min = speed;
    if (speed > speed_max) speed_max = speed;
  }
  detail::throw_if_reading_stopped(stop);
  ExpandedInterval expanded = _expanded_pa(_circular_range(std::move(angles)));
  return {_clean(magnitude_limit), detail::outward_speed_low(speed_min),
          _outward_ceil(speed_max, 0.01), expanded.start, expanded.end_unwrapped};
}

JsonValue to_json(const CompactResult& result) {
  JsonValue::Object object;
  for (const ShortColumn& column : SHORT_COLUMNS) {
    object.emplace_back(std::string(column.name), result.*column.field);
  }
  return JsonValue(std::move(object));
}

}  // namespace orbilane
