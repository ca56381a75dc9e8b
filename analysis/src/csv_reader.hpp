// The record reader behind the CSV input: comma-separated, double-quoted
// fields, line ends seen as they are. Internal to the analysis.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "orbilane/csv_input.hpp"

namespace orbilane::detail {

class RegularFileReader;

// The bytes of the file at hand. It grows with realloc, which moves a large
// block by remapping its pages instead of copying them: a record of tens of
// megabytes needs the memory for its bytes once, not twice while it moves.
class ReadBuffer {
 public:
  ReadBuffer() = default;
  ReadBuffer(const ReadBuffer&) = delete;
  ReadBuffer& operator=(const ReadBuffer&) = delete;
  ~ReadBuffer();

  char* data() { return data_; }
  std::size_t size() const { return size_; }
  char operator[](std::size_t index) const { return data_[index]; }
  std::string_view view() const { return {data_, size_}; }
  // Drops the first `count` bytes.
  void erase_front(std::size_t count);
  // A larger size leaves the new bytes unset.
  void resize(std::size_t size);

 private:
  char* data_ = nullptr;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
};

// Throws InterruptedError once `stop` has been requested: the read or an
// analysis of its rows ends early, before anything is written.
void throw_if_reading_stopped(const std::stop_token& stop);

// Reads a CSV file record by record, holding only the record at hand and the
// piece of the file around it, and checks that the bytes are UTF-8 as they
// come in. The byte-order mark is dropped.
class CsvRecordReader {
 public:
  // What bytes that are not UTF-8 do: fail the read, or read as "?", which
  // serves only to look at the header of a file that failed the first way.
  enum class BadBytes { rejected, replaced };

  // NotFoundError/FileSystemError when the file cannot be read. A requested
  // `stop` ends the read with InterruptedError at the next piece of the file.
  explicit CsvRecordReader(const std::filesystem::path& path,
                           BadBytes bad_bytes = BadBytes::rejected, std::stop_token stop = {});
  ~CsvRecordReader();

  // Reads the next record's fields into `cells`; false at the end of the text.
  // A blank line gives a record without fields. The views stay valid until the
  // next call. Only the first `keep` fields are stored; the rest are still
  // read and checked, so a record of millions of empty fields costs nothing.
  // CsvFormatError for a field or a record over its length limit,
  // InvalidInputError for bytes that are not UTF-8.
  bool next(std::vector<std::string_view>& cells, std::size_t keep = static_cast<std::size_t>(-1));

  // Reads the rest of the file only to check it: InvalidInputError at the
  // first byte that is not UTF-8. A file that is not UTF-8 is reported as
  // such whatever else is wrong with it.
  void check_rest();

  const std::filesystem::path& path() const { return path_; }

  // Called after each piece of the file is read, with the bytes read so far
  // and the file's size: a hook once per piece, so a read without one costs
  // nothing more.
  using PieceHook = std::function<void(std::uint64_t bytes, std::uint64_t size)>;
  void on_piece(PieceHook hook) { on_piece_ = std::move(hook); }

 private:
  // A field as it stands in the file. With `removed` quotation marks (the
  // closing one, and one of each doubled pair) taken out of `text`, it is
  // the field's content; without any, `text` is the content.
  struct RawField {
    std::string_view text;
    std::size_t removed = 0;
  };

  bool read_record(std::vector<std::string_view>& cells, std::size_t keep);
  void read_more(std::size_t record_start);
  void check_utf8();
  RawField quoted_field();
  std::string_view unquoted_field();
  // CsvFormatError for a field over its length limit. A field of no more
  // bytes than the limit's code points is within it, uncounted.
  void check_length(const RawField& field) const {
    if (field.text.size() - field.removed > MAX_CSV_FIELD_CODE_POINTS) check_long_field(field);
  }
  void check_long_field(const RawField& field) const;
  bool skip_unkept_fields();
  void check_record_length(std::size_t record_start) const;
  void unescape_kept_fields(std::vector<std::string_view>& cells);
  bool at_line_end() const;
  void skip_line_end();

  std::filesystem::path path_;
  BadBytes bad_bytes_;
  std::stop_token stop_;
  PieceHook on_piece_;
  std::unique_ptr<RegularFileReader> file_;
  ReadBuffer buffer_;      // the unread part of the file read so far
  std::string_view text_;  // a view of buffer_
  std::size_t position_ = 0;
  std::size_t dropped_ = 0;  // bytes of the file before buffer_
  std::size_t checked_ = 0;  // bytes of buffer_ known to be UTF-8
  bool at_end_ = false;
  bool at_start_ = true;
  // The kept fields of the record at hand whose content differs from the
  // file's bytes, by their place in `cells`. Their content is made in place,
  // over their own bytes, once the record is known to be whole: a record cut
  // by the end of what was read is taken again from its start.
  struct Escaped {
    std::size_t cell;
    RawField field;
  };
  std::vector<Escaped> escaped_;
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

// Whether the first record of the file, read with bytes that are not UTF-8
// as "?", names every required key. False when it cannot be read even so.
bool header_names_required_keys(const std::filesystem::path& path) noexcept;

// The test of a folder search's candidate around `read`, a read of the whole
// file that sets `complete` to whether its header names every required key
// as soon as it has the header. A header without them makes the file no
// Known Objects CSV, whatever else is wrong with it; a file whose header
// has them but which cannot be read whole fails with the read's error. A
// read that fails before it has the header leaves the header to be looked
// at on its own.
bool known_objects_test(const std::filesystem::path& path,
                        const std::function<void(std::optional<bool>& complete)>& read);

// Reads a CSV file record by record: `on_header` gets the header names, then
// `on_record` every non-blank data record. When `on_header` returns a count,
// records carry only that many leading fields. InvalidInputError for a file
// without header; InterruptedError once `stop` is requested. `on_piece`
// follows the read as CsvRecordReader::on_piece.
template <typename OnHeader, typename OnRecord>
void read_csv_records(const std::filesystem::path& path, OnHeader&& on_header, OnRecord&& on_record,
                      std::stop_token stop = {}, CsvRecordReader::PieceHook on_piece = {});

}  // namespace orbilane::detail

#include "csv_reader_inline.hpp"
