// The record reader behind the CSV input: comma-separated, double-quoted
// fields, line ends seen as they are. Internal to the core.
#pragma once

#include <deque>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace orbilane::detail {

// The UTF-8 text of a CSV file, its byte-order mark dropped. Owns the bytes.
class CsvText {
 public:
  // Reads and checks the file: NotFoundError/FileSystemError when it cannot
  // be read, InvalidInputError when it is not UTF-8.
  explicit CsvText(const std::filesystem::path& path);
  std::string_view text() const;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
  std::string bytes_;
};

class CsvRecordReader {
 public:
  explicit CsvRecordReader(const CsvText& source);

  // Reads the next record's fields into `cells`; false at the end of the text.
  // A blank line gives a record without fields. The views stay valid until the
  // next call. Only the first `keep` fields are stored; the rest are still
  // read and checked, so a record of millions of empty fields costs nothing.
  // CsvFormatError for a field over the length limit.
  bool next(std::vector<std::string_view>& cells, std::size_t keep = static_cast<std::size_t>(-1));

 private:
  std::string_view quoted_field();
  std::string_view unquoted_field();
  void check_length(std::string_view field) const;
  bool at_line_end() const;
  void skip_line_end();

  const CsvText& source_;
  std::string_view text_;
  std::size_t position_ = 0;
  std::deque<std::string> owned_;  // fields that differ from the file's bytes
};

// The header name behind each header key, the last name winning, as column
// indexes: the last column whose header key matches.
struct ColumnIndex {
  static constexpr std::size_t none = static_cast<std::size_t>(-1);
  std::size_t speed = none;
  std::size_t pa = none;
  std::size_t mag = none;
  std::size_t number = none;
  std::size_t name = none;
};

ColumnIndex index_columns(const std::vector<std::string>& header);

// The required keys without a column, joined by ", " ("pa, mag"); empty when
// all are there.
std::string missing_required_columns(const ColumnIndex& columns);

inline std::string_view cell_at(const std::vector<std::string_view>& cells, std::size_t column) {
  return column < cells.size() ? cells[column] : std::string_view{};
}

// Reads a CSV file record by record: `on_header` gets the header names, then
// `on_record` every non-blank data record. When `on_header` returns a count,
// records carry only that many leading fields. InvalidInputError for a file
// without header.
template <typename OnHeader, typename OnRecord>
void read_csv_records(const std::filesystem::path& path, OnHeader&& on_header,
                      OnRecord&& on_record);

}  // namespace orbilane::detail

#include "csv_reader_inline.hpp"
