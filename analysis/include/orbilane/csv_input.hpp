// Reading the Known Objects CSV: the whole table, or the usable rows that
// both analyses take.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

namespace orbilane {

namespace fs = std::filesystem;

// The header keys every Known Objects CSV must have, in the order in which
// missing ones are named.
inline constexpr std::array<std::string_view, 3> REQUIRED_COLUMNS = {"speed", "pa", "mag"};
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

// The cell value parsing of Speed, PA and Mag cells: a finite or infinite
// double, or no value when the text is not a number.
std::optional<double> parse_cell_value(std::string_view cell);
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

}  // namespace orbilane
