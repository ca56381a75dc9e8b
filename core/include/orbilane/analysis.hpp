// The range analysis: reading the Known Objects CSV, the cumulative
// whole-magnitude analysis and the compact limiting-magnitude analysis.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "orbilane/json_text.hpp"
#include "orbilane/version.hpp"

namespace orbilane {

namespace fs = std::filesystem;

inline constexpr std::string_view APP_NAME = "Orbilane";

// ---------------------------------------------------------------- CSV input

// The header keys every Known Objects CSV must have, in the order in which
// missing ones are named.
inline constexpr std::array<std::string_view, 3> REQUIRED_COLUMNS = {"speed", "pa", "mag"};

// Preferred input names, most preferred first.
inline constexpr std::array<std::string_view, 3> PREFERRED_INPUT_NAMES = {
    "known_objects_runtime.csv", "known_objects_tycho_gpu.csv", "known_objects.csv"};

// The longest field the reader accepts, in code points.
inline constexpr std::size_t MAX_CSV_FIELD_CODE_POINTS = 131072;

// The longest record the reader accepts: its bytes in the file, separators
// and quotation marks included, its line end not. The reader holds a whole
// record in memory, so this bounds what one record costs.
inline constexpr std::size_t MAX_CSV_RECORD_BYTES = std::size_t{64} << 20;

// A CSV file as read: the header names in header order (duplicates kept) and
// the data records, each a list of cells by position.
struct CsvTable {
  std::vector<std::string> header;
  std::vector<std::vector<std::string>> records;

  // The cell of the last column named `header_name`; empty when the record is
  // too short to reach it or there is no such column.
  std::string_view cell(std::size_t record, std::string_view header_name) const;
};

// The header key of a header name: lower-cased, then only a-z and 0-9 kept.
std::string _normalize_header(std::string_view name);

// Reads a whole CSV file. NotFoundError/FileSystemError when it cannot be
// read, InvalidInputError for bytes that are not UTF-8 or a missing header,
// CsvFormatError for an over-long field.
CsvTable _read_csv_rows(const fs::path& path);

// Whether the file reads as CSV and its header has every required key.
bool has_known_objects_header(const fs::path& path) noexcept;

// The test the folder search puts each candidate to: false when the header
// lacks a required key or cannot be read at all; when it has them, true if
// the whole file reads, else the read's error, as the analysis would meet it
// (InvalidInputError for bytes that are not UTF-8, CsvFormatError for an
// over-long field, FileSystemError for a failed read).
bool is_known_objects_csv(const fs::path& path);

// The Known Objects CSV of a folder, or the explicit input (relative to the
// folder). NotFoundError or InvalidInputError with the user-facing messages;
// a candidate that fails is_known_objects_csv() stops the search with its error.
fs::path find_input_csv(const fs::path& folder, std::optional<std::string> explicit_input = {});

// The cell value parsing of Speed, PA and Mag cells: a finite or infinite
// double, or no value when the text is not a number.
std::optional<double> parse_cell_value(std::string_view cell);

// ------------------------------------------------------- cumulative analysis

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

// ---------------------------------------------------------- compact analysis

inline constexpr double DEFAULT_LIMIT_MAGNITUDE = 22.5;

struct CompactResult {
  double magnitude_limit = 0.0;
  double motion_min = 0.0;
  double motion_max = 0.0;
  double pa_min = 0.0;
  double pa_max = 0.0;
};

CompactResult analyze_limiting_magnitude(const fs::path& path,
                                         double magnitude_limit = DEFAULT_LIMIT_MAGNITUDE);

// The usable rows of one Known Objects file, in file order: what both
// analyses need of it, read and checked once, so that neither reads the file
// again and the compact analysis can be repeated for other limits.
struct KnownObjectRows {
  struct Row {
    double speed;
    double pa;
    double mag;
  };
  fs::path path;  // resolved; named in the "no records" message
  std::vector<Row> rows;
  // The designation of each row, packed end to end: a million names would
  // otherwise cost an allocation each.
  std::string designation_text;
  std::vector<std::size_t> designation_ends;
  // Records with a missing or unusable Speed, PA or Mag.
  std::int64_t skipped = 0;

  // The designation of row `index`; "(unnamed)" when rows were made without them.
  std::string_view designation(std::size_t index) const;
};

// How far a read has come, for a window that shows it while another thread
// reads. The reader stores into it once per piece of the file (about a
// mebibyte), never per record, and once more when the file is read whole.
struct ReadProgress {
  std::atomic<std::uint64_t> bytes{0};  // of the file at hand, read so far
  std::atomic<std::uint64_t> size{0};   // of the file at hand
  std::atomic<std::uint64_t> rows{0};   // its data records read so far
};

// A requested `stop` ends the read, or either analysis below, with
// InterruptedError ("Reading the CSV was interrupted; ...") within a piece of
// the file or some ten thousand rows. `progress`, when given, follows the read.
KnownObjectRows read_known_object_rows(const fs::path& path, std::stop_token stop = {},
                                       ReadProgress* progress = nullptr);

// The rows of a file for which is_known_objects_csv() is true, from one read
// that is also that test: nothing when it is false, its error when it fails.
// A requested `stop` is no answer to the test: it ends the read with
// InterruptedError.
std::optional<KnownObjectRows> read_rows_if_known_objects(const fs::path& path,
                                                          std::stop_token stop = {},
                                                          ReadProgress* progress = nullptr);

// The CSV that find_input_csv() chooses, with the rows its header test read:
// the test reads each candidate whole, so the chosen file is read only once.
struct FoundInputCsv {
  fs::path path;
  KnownObjectRows rows;
};
FoundInputCsv find_input_csv_rows(const fs::path& folder,
                                  std::optional<std::string> explicit_input = {},
                                  std::stop_token stop = {}, ReadProgress* progress = nullptr);
CompactResult analyze_limiting_magnitude(const KnownObjectRows& rows, double magnitude_limit,
                                         std::stop_token stop = {});
AnalysisResult analyze_csv(const KnownObjectRows& rows, std::stop_token stop = {});

JsonValue to_json(const CompactResult& result);

}  // namespace orbilane
