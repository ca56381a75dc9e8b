// The cumulative whole-magnitude analysis and its result records.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <iterator>
#include <memory>
#include <stop_token>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "orbilane/csv_input.hpp"
#include "orbilane/json_text.hpp"
#include "orbilane/version.hpp"

namespace orbilane {

namespace fs = std::filesystem;

struct CircularInterval {
  double start = 0.0;
  double end_unwrapped = 0.0;
  double span = 0.0;
  bool crosses_zero = false;
};

struct ExpandedInterval {
  double start = 0.0;
  double start_unwrapped = 0.0;
  double end_unwrapped = 0.0;
  double span = 0.0;
  bool crosses_zero = false;
};

// The designations counted by one cumulative row. Rows of one result share a
// single read-only list, each seeing its own leading part of it, so a result
// of a million objects does not hold a copy per row. The list is one text,
// the names joined by "; " as the flat outputs show them, and where each
// name ends: no allocation per name, and a row's joined text is a leading
// part of it.
class DesignationList {
 public:
  struct Packed {
    std::string text;               // every name, joined by "; "
    std::vector<std::size_t> ends;  // where each name ends in `text`
  };

  class const_iterator {
   public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = std::string_view;
    using difference_type = std::ptrdiff_t;
    using pointer = void;
    using reference = std::string_view;

    const_iterator() = default;
    const_iterator(const Packed* all, std::size_t index) : all_(all), index_(index) {}
    std::string_view operator*() const { return name_at(*all_, index_); }
    const_iterator& operator++() { return ++index_, *this; }
    const_iterator operator++(int) { return const_iterator(all_, index_++); }
    friend bool operator==(const const_iterator& a, const const_iterator& b) {
      return a.index_ == b.index_;
    }

   private:
    const Packed* all_ = nullptr;
    std::size_t index_ = 0;
  };

  DesignationList() = default;
  DesignationList(const std::vector<std::string>& names);
  DesignationList(std::shared_ptr<const Packed> all, std::size_t count);

  std::size_t size() const { return count_; }
  bool empty() const { return count_ == 0; }
  std::string_view operator[](std::size_t index) const { return name_at(*all_, index); }
  const_iterator begin() const { return const_iterator(all_.get(), 0); }
  const_iterator end() const { return const_iterator(all_.get(), count_); }
  std::vector<std::string> to_vector() const { return {begin(), end()}; }

  // The designations joined by "; ".
  std::string_view joined_view() const {
    return empty() ? std::string_view()
                   : std::string_view(all_->text).substr(0, all_->ends[count_ - 1]);
  }
  std::string joined() const { return std::string(joined_view()); }

  friend bool operator==(const DesignationList& a, const DesignationList& b);

 private:
  static std::string_view name_at(const Packed& all, std::size_t index) {
    const std::size_t start = index == 0 ? 0 : all.ends[index - 1] + 2;
    return std::string_view(all.text).substr(start, all.ends[index] - start);
  }

  std::shared_ptr<const Packed> all_;
  std::size_t count_ = 0;
};

struct RangeRow {
  std::int64_t mag_low = 0;
  std::int64_t mag_high = 0;
  std::int64_t count = 0;
  double actual_mag_min = 0.0;
  double actual_mag_max = 0.0;
  double actual_speed_min = 0.0;
  double actual_speed_max = 0.0;
  double speed_low = 0.0;
  double speed_high = 0.0;
  double actual_pa_min = 0.0;
  double actual_pa_max = 0.0;
  double actual_pa_end_unwrapped = 0.0;
  double actual_pa_span = 0.0;
  bool actual_pa_crosses_zero = false;
  double pa_low = 0.0;
  double pa_high = 0.0;
  double pa_start_unwrapped = 0.0;
  double pa_end_unwrapped = 0.0;
  double pa_span = 0.0;
  bool pa_crosses_zero = false;
  DesignationList examples;
};

// The fields of a result row: their machine names, in the order of every
// machine-readable output. The JSON, CSV, XML and page writers and the
// tests take the fields from here.
using RangeRowMember = std::variant<std::int64_t RangeRow::*, double RangeRow::*, bool RangeRow::*,
                                    DesignationList RangeRow::*>;
struct RangeRowField {
  std::string_view name;
  RangeRowMember member;
};
inline const std::array<RangeRowField, 21> RANGE_ROW_FIELDS = {{
    {"mag_low", &RangeRow::mag_low},
    {"mag_high", &RangeRow::mag_high},
    {"count", &RangeRow::count},
    {"actual_mag_min", &RangeRow::actual_mag_min},
    {"actual_mag_max", &RangeRow::actual_mag_max},
    {"actual_speed_min", &RangeRow::actual_speed_min},
    {"actual_speed_max", &RangeRow::actual_speed_max},
    {"speed_low", &RangeRow::speed_low},
    {"speed_high", &RangeRow::speed_high},
    {"actual_pa_min", &RangeRow::actual_pa_min},
    {"actual_pa_max", &RangeRow::actual_pa_max},
    {"actual_pa_end_unwrapped", &RangeRow::actual_pa_end_unwrapped},
    {"actual_pa_span", &RangeRow::actual_pa_span},
    {"actual_pa_crosses_zero", &RangeRow::actual_pa_crosses_zero},
    {"pa_low", &RangeRow::pa_low},
    {"pa_high", &RangeRow::pa_high},
    {"pa_start_unwrapped", &RangeRow::pa_start_unwrapped},
    {"pa_end_unwrapped", &RangeRow::pa_end_unwrapped},
    {"pa_span", &RangeRow::pa_span},
    {"pa_crosses_zero", &RangeRow::pa_crosses_zero},
    {"examples", &RangeRow::examples},
}};

struct AnalysisResult {
  std::int64_t schema_version = 1;
  std::string application{APP_NAME};
  std::string application_version{APP_VERSION};
  std::string generated_utc;
  std::string source_file;
  // `rules` is the same for every result; see analysis_rules_json().
  std::int64_t total_objects = 0;
  std::int64_t skipped_objects = 0;
  std::int64_t range_count = 0;
  std::vector<RangeRow> ranges;
};

double _clean(double x);
double _normalize_pa(double x);
double _outward_floor(double value, double step);
double _outward_ceil(double value, double step);
CircularInterval _circular_range(std::vector<double> values);
ExpandedInterval _expanded_pa(const CircularInterval& interval);

AnalysisResult analyze_csv(const fs::path& path);

// The present moment as the results' generated_utc: "YYYY-MM-DDTHH:MM:SS+00:00".
std::string utc_now_text();

// The fixed `rules` block and the whole result in their JSON forms.
JsonValue analysis_rules_json();
JsonValue to_json(const RangeRow& row);
JsonValue to_json(const AnalysisResult& result);
AnalysisResult analyze_csv(const KnownObjectRows& rows, std::stop_token stop = {});

}  // namespace orbilane
