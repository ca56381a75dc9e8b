// The cumulative whole-magnitude analysis and the numeric operations behind
// its outward rounding and circular position-angle intervals.
#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <ctime>
#include <limits>
#include <map>
#include <type_traits>
#include <variant>

#include "analysis_internal.hpp"
#include "csv_reader.hpp"
#include "orbilane/csv_input.hpp"
#include "orbilane/errors.hpp"
#include "orbilane/json_text.hpp"
#include "orbilane/path_text.hpp"
#include "orbilane/range_analysis.hpp"
#include "orbilane/text.hpp"

namespace orbilane {

// ------------------------------------------------------------ designations

DesignationList::DesignationList(const std::vector<std::string>& names) : count_(names.size()) {
  // The names are packed into one text, and `ends` holds the offset just past each: "Ceres" and
  // "Vesta" give "Ceres; Vesta" with ends 5 and 12.
  auto all = std::make_shared<Packed>();
  all->ends.reserve(names.size());
  for (const std::string& name : names) {
    // Tests `ends` and not `text`, so that an empty first name is still followed by its separator.
    if (!all->ends.empty()) all->text += "; ";
    all->text += name;
    all->ends.push_back(all->text.size());
  }
  all_ = std::move(all);
}

// Shares the packed text and shows its first `count` names, clamped to what the text holds; a null
// `all` gives an empty list. The clamp reads the member, as the parameter has been moved from by
// then, so `all_` has to be declared before `count_`.
DesignationList::DesignationList(std::shared_ptr<const Packed> all, std::size_t count)
    : all_(std::move(all)), count_(std::min(count, all_ ? all_->ends.size() : 0)) {}

// Compares name by name, so lists cut from different packed texts are equal when the names they
// show are.
bool operator==(const DesignationList& a, const DesignationList& b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end());
}

// -------------------------------------------------------- numeric operations

double _clean(double x) {
  if (!std::isfinite(x)) return x;
  // Exact 12-decimal text, read back: correctly rounded both ways.
  char buffer[400];
  // The largest double has 309 digits before the point; with sign, point and 12 decimals that
  // makes 323 characters, so the buffer cannot run out and `ec` needs no test. Rounding noise
  // goes: 0.30000000000000004 comes back as 0.3.
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, x, std::chars_format::fixed, 12);
  (void)ec;
  double value = 0.0;
  std::from_chars(buffer, end, value);
  return value;
}

double _normalize_pa(double x) {
  // Most angles are already on the circle, and fmod would return them as
  // they are; zero (of either sign) still goes through the rules below.
  if (x > 0.0 && x < 360.0) return x;
  double r = std::fmod(x, 360.0);
  // fmod keeps the sign of its first argument: -370 leaves -10, which becomes 350.
  if (r < 0) return r + 360.0;
  // Also turns -0.0 into 0.0, as the two compare equal.
  if (r == 0) return 0.0;
  return r;
}

// Beyond about 1e13 the quotient no longer holds the hundredths, and the
// product can land on the wrong side of the value; a widened limit never
// cuts into the actual range, so the value itself is the bound then.
double _outward_floor(double value, double step) {
  // Rounds down to a whole step, then goes one more step out: 1.234 with step 0.01 gives 1.23,
  // then 1.22. The 1e-10 lets a quotient that division left a hair under a whole number count as
  // that number; without it the limit would fall a step too low.
  return std::min(_clean(std::floor(value / step + 1e-10) * step - step), value);
}

double _outward_ceil(double value, double step) {
  // The mirror of _outward_floor: 1.234 with step 0.01 gives 1.24, then 1.25. A value already on a
  // step still gets the margin, so 5 with step 1 gives 6.
  return std::max(_clean(std::ceil(value / step - 1e-10) * step + step), value);
}

namespace detail {

// Needs angles normalized and in ascending order. The smallest interval holding them all is the
// circle without its largest gap: for 10 and 350 the gaps are 340 and 20, so it starts after the
// first gap at 350, ends at 10 (370 unwrapped), spans 20 and crosses zero.
CircularInterval circular_range_of_sorted(const std::vector<double>& a) {
  if (a.empty()) throw InvalidInputError("PA range cannot be calculated without values.");
  if (a.size() == 1) {
    double v = _clean(a.front());
    return {v, v, 0.0, false};
  }
  const std::size_t n = a.size();
  double largest = -1.0;
  std::size_t largest_at = 0;
  for (std::size_t i = 0; i < n; ++i) {
    // The last gap runs from the largest angle over zero to the smallest.
    double gap = i + 1 < n ? a[i + 1] - a[i] : (a[0] + 360.0) - a[n - 1];
    // A later gap has to be larger by more than 1e-10, so rounding noise cannot decide between
    // equal gaps and the first one stays. For 0 and 180 the interval therefore runs from 180 to
    // 360.
    if (gap > largest + 1e-10) {
      largest = gap;
      largest_at = i;
    }
  }
  double start = a[(largest_at + 1) % n];
  double end = a[largest_at];
  double end_unwrapped = end < start ? end + 360.0 : end;
  bool crosses = std::floor(start / 360.0) != std::floor(end_unwrapped / 360.0);
  return {_clean(start), _clean(end_unwrapped), _clean(end_unwrapped - start), crosses};
}

double normalize_for_interval(double angle) { return _normalize_pa(angle); }

}  // namespace detail

// Normalizes and sorts its own copy, so neither the order of the input nor extra turns matter: 370
// and -10 give the interval from 350 to 370.
CircularInterval _circular_range(std::vector<double> values) {
  for (double& value : values) value = _normalize_pa(value);
  std::sort(values.begin(), values.end());
  return detail::circular_range_of_sorted(values);
}

// Widens the interval to whole degrees plus one degree at each end. `s` may fall below zero while
// `start` is brought back onto the circle: 0.5 to 20 gives s = -1, e = 21 and start = 359.
ExpandedInterval _expanded_pa(const CircularInterval& interval) {
  double s = _outward_floor(interval.start, 1.0);
  double e = _outward_ceil(interval.end_unwrapped, 1.0);
  double start = _clean(_normalize_pa(s));
  bool crosses = std::floor(s / 360.0) != std::floor(e / 360.0);
  double exported = e;
  // With 0.5 to 359.5, s is -1 and e is 361, already above the start of 359, so the next branch
  // would not raise it. The end becomes 721, which is 362 above the start, the same as e - s.
  if (s < 0 && e >= 360.0) {
    // Widened to the full circle: keep the end one turn above the start so
    // that the exported interval is as wide as its span.
    exported = e + 360.0;
  } else if (crosses && e <= start) {
    // With s = -1 and e = 21 the end becomes 381, which is 22 above the start of 359, as wide as
    // the span.
    exported = e + 360.0;
  }
  return {start, s, _clean(exported), _clean(e - s), crosses};
}

// ----------------------------------------------------------------- analysis

namespace detail {

// Speed, PA and Mag must each parse to a finite number, or the record gives no row. A record too
// short for a column yields an empty cell through cell_at, not a read past its end.
std::optional<UsableRow> read_usable_row(const std::vector<std::string_view>& cells,
                                         const ColumnIndex& columns) {
  auto speed = parse_cell_value(cell_at(cells, columns.speed));
  if (!speed || !std::isfinite(*speed)) return std::nullopt;
  auto pa = parse_cell_value(cell_at(cells, columns.pa));
  if (!pa || !std::isfinite(*pa)) return std::nullopt;
  auto mag = parse_cell_value(cell_at(cells, columns.mag));
  if (!mag || !std::isfinite(*mag)) return std::nullopt;
  // A speed this large cannot be rounded outward to hundredths.
  if (!std::isfinite(*speed / 0.01)) return std::nullopt;
  return UsableRow{*speed, *pa, *mag};
}

// The class is the whole magnitude at or below `mag`: 15.7 gives 15 and -0.5 gives -1. The 1e-9
// lifts a value a hair under a limit, such as 14.9999999999, into class 15. analyze_csv
// dereferences the result untested, so its rows must have a class.
std::optional<std::int64_t> magnitude_class(double mag) {
  double key = std::floor(mag + 1e-9);
  // 2^63 is the first double beyond the 64-bit range; below it, key + 1 fits too.
  constexpr double limit = 9223372036854775808.0;
  // Written as a negated range test so that NaN, for which each comparison is false, is refused
  // too; converting such a key to an integer would be undefined.
  if (!(key >= -limit && key < limit)) return std::nullopt;
  return static_cast<std::int64_t>(key);
}

// The margin may take a small speed below zero: 0.005 would give -0.01, and 0.0 is returned
// instead.
double outward_speed_low(double speed) {
  double low = _outward_floor(speed, 0.01);
  return low > 0.0 ? low : 0.0;
}

ColumnIndex required_columns(const std::vector<std::string>& header) {
  ColumnIndex columns = index_columns(header);
  std::string missing = missing_required_columns(columns);
  if (!missing.empty()) throw InvalidInputError("Required CSV column is missing: " + missing);
  return columns;
}

// One more than the highest column in use: columns 2, 5 and 3 give 6. A record cut to this many
// leading fields still has each cell that is looked up by these columns.
std::size_t kept_field_count(const ColumnIndex& columns) {
  std::size_t count = 0;
  for (std::size_t column :
       {columns.speed, columns.pa, columns.mag, columns.number, columns.name}) {
    if (column != ColumnIndex::none && column + 1 > count) count = column + 1;
  }
  return count;
}

// Appends to `text` without clearing it or adding a separator, which is left to the caller. "1"
// and "Ceres" give "1 Ceres"; blank cells give "(unnamed)", so something is appended in each case.
void append_designation(std::string& text, const std::vector<std::string_view>& cells,
                        const ColumnIndex& columns) {
  std::string_view number = columns.number == ColumnIndex::none
                                ? std::string_view{}
                                : trim_cell(cell_at(cells, columns.number));
  std::string_view name = columns.name == ColumnIndex::none
                              ? std::string_view{}
                              : trim_cell(cell_at(cells, columns.name));
  if (number.empty() && name.empty()) {
    text.append("(unnamed)");
  } else if (number.empty()) {
    text.append(name);
  } else if (name.empty()) {
    text.append(number);
  } else {
    text.append(number).append(" ").append(name);
  }
}

}  // namespace detail

namespace {

// One magnitude class by itself, not yet cumulative. The extremes mean nothing until the first row
// has set them.
struct MagnitudeGroup {
  std::int64_t count = 0;
  double actual_mag_min = 0.0;
  double actual_mag_max = 0.0;
  double actual_speed_min = 0.0;
  double actual_speed_max = 0.0;
  std::size_t first = 0;  // where the group's rows begin in class order
};

}  // namespace

std::string utc_now_text() {
  auto now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
  std::tm parts{};
#ifdef _WIN32
  // The Windows function takes its arguments in the opposite order to gmtime_r.
  gmtime_s(&parts, &now);
#else
  gmtime_r(&now, &parts);
#endif
  char text[40];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S+00:00", &parts);
  return text;
}

AnalysisResult analyze_csv(const fs::path& path_argument) {
  return analyze_csv(read_known_object_rows(path_argument));
}

// Works in passes: count and extremes per class, then the rows in class order, then their
// designations in that order, and last one cumulative row per occupied class. The last pass relies
// on `order` and the packed designations following the same sequence as the map, by ascending
// class.
AnalysisResult analyze_csv(const KnownObjectRows& known, std::stop_token stop) {
  AnalysisResult result;
  result.skipped_objects = known.skipped;
  std::map<std::int64_t, MagnitudeGroup> groups;
  for (std::size_t i = 0; i < known.rows.size(); ++i) {
    detail::poll_stop(stop, i);
    const auto& row = known.rows[i];
    // The rows were read as usable: every Mag has its class.
    std::int64_t key = *detail::magnitude_class(row.mag);
    auto [it, created] = groups.try_emplace(key);
    MagnitudeGroup& group = it->second;
    // Without this, the zeros of a new group would count as data: a class of magnitude 15 would
    // keep a minimum of 0.
    if (created) {
      group.actual_mag_min = group.actual_mag_max = row.mag;
      group.actual_speed_min = group.actual_speed_max = row.speed;
    }
    ++group.count;
    if (row.mag < group.actual_mag_min) group.actual_mag_min = row.mag;
    if (row.mag > group.actual_mag_max) group.actual_mag_max = row.mag;
    if (row.speed < group.actual_speed_min) group.actual_speed_min = row.speed;
    if (row.speed > group.actual_speed_max) group.actual_speed_max = row.speed;
  }
  // Counts the usable rows; the skipped ones are reported apart.
  result.total_objects = static_cast<std::int64_t>(known.rows.size());

  if (result.total_objects == 0) {
    throw InvalidInputError("No valid Known Objects records were found in: " +
                            path_text(known.path));
  }

  // The rows in class order, file order within a class: a stable bucket sort.
  std::size_t first = 0;
  // Running sum of the counts: groups of 2, 3 and 1 rows begin at 0, 2 and 5.
  for (auto& [key, group] : groups) {
    group.first = first;
    first += static_cast<std::size_t>(group.count);
  }
  std::vector<std::size_t> order(known.rows.size());
  {
    std::vector<std::size_t> next;
    next.reserve(groups.size());
    std::map<std::int64_t, std::size_t> slot;
    for (auto& [key, group] : groups) {
      slot.emplace(key, next.size());
      next.push_back(group.first);
    }
    // Remembers the class of the previous row, so a run of rows in one class needs no lookup.
    // Dereferencing it is valid because the empty case has thrown above, and the lookup finds its
    // key because the first pass made a group for each row's class.
    auto hint = slot.begin();
    for (std::size_t i = 0; i < known.rows.size(); ++i) {
      detail::poll_stop(stop, i);
      std::int64_t key = *detail::magnitude_class(known.rows[i].mag);
      if (hint->first != key) hint = slot.find(key);
      // Takes the class's next free place and moves it on. Rows of classes 15, 14, 15 give the
      // order 1, 0, 2.
      order[next[hint->second]++] = i;
    }
  }

  // Every row's designations are a leading part of one list in class order.
  auto all_examples = std::make_shared<DesignationList::Packed>();
  {
    // The exact final length: two bytes for each separator plus all designations, whose sum does
    // not depend on their order.
    std::size_t size = order.empty() ? 0 : 2 * (order.size() - 1);
    for (std::size_t i = 0; i < order.size(); ++i) size += known.designation(i).size();
    all_examples->text.reserve(size);
  }
  all_examples->ends.reserve(order.size());
  for (std::size_t i = 0; i < order.size(); ++i) {
    detail::poll_stop(stop, i);
    if (i > 0) all_examples->text += "; ";
    all_examples->text += known.designation(order[i]);
    all_examples->ends.push_back(all_examples->text.size());
  }
  std::shared_ptr<const DesignationList::Packed> shared_examples = std::move(all_examples);

  std::int64_t count = 0;
  double mag_min = std::numeric_limits<double>::infinity();
  double mag_max = -std::numeric_limits<double>::infinity();
  double speed_min = std::numeric_limits<double>::infinity();
  double speed_max = -std::numeric_limits<double>::infinity();
  // The running angles, kept sorted: each class is sorted once and merged in,
  // which gives the same sorted list the interval needs, without sorting
  // everything again for every row.
  std::vector<double> angles;
  angles.reserve(order.size());
  for (auto& [key, group] : groups) {
    // Each class sorts and scans every angle so far: the stop is looked at
    // between classes, and within a large one.
    detail::throw_if_reading_stopped(stop);
    // From here on the figures cover this class and all lower ones: classes of 2 and 3 rows give
    // counts of 2 and 5.
    count += group.count;
    if (group.actual_mag_min < mag_min) mag_min = group.actual_mag_min;
    if (group.actual_mag_max > mag_max) mag_max = group.actual_mag_max;
    if (group.actual_speed_min < speed_min) speed_min = group.actual_speed_min;
    if (group.actual_speed_max > speed_max) speed_max = group.actual_speed_max;
    auto middle = angles.end();
    const std::size_t begin = angles.size();
    for (std::size_t i = 0; i < static_cast<std::size_t>(group.count); ++i) {
      detail::poll_stop(stop, i);
      double angle = _normalize_pa(known.rows[order[group.first + i]].pa);
      // The second pass matters for a tiny negative angle: -1e-20 + 360 rounds to 360.0 in the
      // first, and this one makes it 0.
      angles.push_back(detail::normalize_for_interval(angle));
    }
    // Set from the index after the appends, since push_back invalidates the end iterator.
    middle = angles.begin() + static_cast<std::ptrdiff_t>(begin);
    std::sort(middle, angles.end());
    std::inplace_merge(angles.begin(), middle, angles.end());

    CircularInterval actual = detail::circular_range_of_sorted(angles);
    ExpandedInterval expanded = _expanded_pa(actual);
    RangeRow row;
    // The limits name the newest class, though the row includes the lower ones, so
    // `actual_mag_min` can lie below `mag_low`.
    row.mag_low = key;
    row.mag_high = key + 1;
    row.count = count;
    row.actual_mag_min = mag_min;
    row.actual_mag_max = mag_max;
    row.actual_speed_min = speed_min;
    row.actual_speed_max = speed_max;
    row.speed_low = detail::outward_speed_low(speed_min);
    row.speed_high = _outward_ceil(speed_max, 0.01);
    row.actual_pa_min = actual.start;
    row.actual_pa_max = actual.end_unwrapped;
    row.actual_pa_end_unwrapped = actual.end_unwrapped;
    row.actual_pa_span = actual.span;
    row.actual_pa_crosses_zero = actual.crosses_zero;
    // `pa_low` is on the circle while `pa_start_unwrapped` may be negative, such as 359 and -1;
    // `pa_high` may exceed 360.
    row.pa_low = expanded.start;
    row.pa_high = expanded.end_unwrapped;
    row.pa_start_unwrapped = expanded.start_unwrapped;
    row.pa_end_unwrapped = expanded.end_unwrapped;
    row.pa_span = expanded.span;
    row.pa_crosses_zero = expanded.crosses_zero;
    // The first `count` names in class order are exactly the rows accumulated so far, so the
    // ranges share one text instead of each copying its names.
    row.examples = DesignationList(shared_examples, static_cast<std::size_t>(count));
    result.ranges.push_back(std::move(row));
  }

  result.generated_utc = utc_now_text();
  result.source_file = path_text(known.path);
  result.range_count = static_cast<std::int64_t>(result.ranges.size());
  return result;
}

// ---------------------------------------------------------------- JSON form

JsonValue analysis_rules_json() {
  // These values are written by hand and have to change together with the code they describe: the
  // steps and margins of the outward rounding, the zero floor of outward_speed_low and the class
  // width of magnitude_class.
  return JsonValue::object({
      {"magnitude_class_width", 1},
      {"magnitude_inclusion", "each occupied limit includes all lower magnitudes"},
      {"motion_rounding", 0.01},
      {"motion_extra_margin", 0.01},
      {"motion_minimum_floor", 0.0},
      {"pa_rounding_degrees", 1},
      {"pa_extra_margin_degrees", 1},
      {"pa_interval", "smallest circular interval"},
      {"pa_crossing_upper_offset_degrees", 360},
  });
}

// The table RANGE_ROW_FIELDS decides which members are written, under which names and in which
// order; a member outside it does not reach the JSON.
JsonValue to_json(const RangeRow& row) {
  JsonValue::Object object;
  object.reserve(RANGE_ROW_FIELDS.size());
  for (const RangeRowField& field : RANGE_ROW_FIELDS) {
    JsonValue value = std::visit(
        [&](auto member) -> JsonValue {
          const auto& cell = row.*member;
          // Chosen at compile time for each member type: a designation list becomes an array of
          // names, other types go to JsonValue directly.
          if constexpr (std::is_same_v<std::decay_t<decltype(cell)>, DesignationList>) {
            JsonValue::Array names;
            names.reserve(cell.size());
            for (const auto& name : cell) names.emplace_back(name);
            return JsonValue(std::move(names));
          } else {
            return JsonValue(cell);
          }
        },
        field.member);
    object.emplace_back(std::string(field.name), std::move(value));
  }
  return JsonValue(std::move(object));
}

JsonValue to_json(const AnalysisResult& result) {
  JsonValue::Array ranges;
  ranges.reserve(result.ranges.size());
  for (const auto& row : result.ranges) ranges.push_back(to_json(row));
  return JsonValue::object({
      {"schema_version", result.schema_version},
      {"application", result.application},
      {"application_version", result.application_version},
      {"generated_utc", result.generated_utc},
      {"source_file", result.source_file},
      {"rules", analysis_rules_json()},
      {"total_objects", result.total_objects},
      {"skipped_objects", result.skipped_objects},
      {"range_count", result.range_count},
      {"ranges", std::move(ranges)},
  });
}

}  // namespace orbilane
