// Reading the Known Objects CSV.
#include "orbilane/csv_input.hpp"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

#include "analysis_internal.hpp"
#include "csv_reader.hpp"
#include "orbilane/byte_scan.hpp"
#include "orbilane/errors.hpp"
#include "orbilane/file_reader.hpp"
#include "orbilane/number_text.hpp"
#include "orbilane/path_text.hpp"
#include "orbilane/paths.hpp"
#include "orbilane/text.hpp"

namespace orbilane {

namespace detail {

namespace {

// Bytes read at a time; a longer record makes the reads grow with it.
constexpr std::size_t READ_SIZE = 1 << 20;

}  // namespace

ReadBuffer::~ReadBuffer() { std::free(data_); }

void ReadBuffer::erase_front(std::size_t count) {
  // Nothing held yet (no storage either): nothing to move.
  if (count == 0) return;
  std::memmove(data_, data_ + count, size_ - count);
  size_ -= count;
}

void ReadBuffer::resize(std::size_t size) {
  if (size > capacity_) {
    // Some room to spare, so that a buffer of about one size is not moved
    // at every read.
    const std::size_t capacity = size + size / 8;
    void* grown = std::realloc(data_, capacity);
    if (grown == nullptr) throw std::bad_alloc();
    data_ = static_cast<char*>(grown);
    capacity_ = capacity;
  }
  size_ = size;
}

void throw_if_reading_stopped(const std::stop_token& stop) {
  if (stop.stop_requested()) {
    throw InterruptedError("Reading the CSV was interrupted; no result file was changed.");
  }
}

CsvRecordReader::CsvRecordReader(const std::filesystem::path& path, BadBytes bad_bytes,
                                 std::stop_token stop)
    : path_(path),
      bad_bytes_(bad_bytes),
      stop_(std::move(stop)),
      file_(std::make_unique<RegularFileReader>(path)) {}

CsvRecordReader::~CsvRecordReader() = default;

void CsvRecordReader::read_more(std::size_t record_start) {
  // Once a piece of the file: a million rows are about a hundred pieces.
  throw_if_reading_stopped(stop_);
  buffer_.erase_front(record_start);
  dropped_ += record_start;
  checked_ -= record_start;
  position_ = 0;
  const std::size_t old_size = buffer_.size();
  // A record longer than what is held grows the buffer by half of it at a
  // time: few reads and copies of its start, and little room left unused.
  const std::size_t wanted = std::max(READ_SIZE, old_size / 2);
  buffer_.resize(old_size + wanted);
  std::size_t filled = 0;
  while (filled < wanted) {
    std::size_t count = file_->read(buffer_.data() + old_size + filled, wanted - filled);
    if (count == 0) {
      at_end_ = true;
      break;
    }
    filled += count;
  }
  buffer_.resize(old_size + filled);
  check_utf8();
  if (at_start_ && (buffer_.size() >= 3 || at_end_)) {
    at_start_ = false;
    if (buffer_.view().starts_with("\xEF\xBB\xBF")) {
      buffer_.erase_front(3);
      dropped_ += 3;
      checked_ -= 3;
    }
  }
  text_ = buffer_.view();
  if (on_piece_) on_piece_(dropped_ + buffer_.size(), file_->size());
}

void CsvRecordReader::check_utf8() {
  std::size_t end = buffer_.size();
  if (!at_end_) {
    // A character cut by the end of what was read is checked once it is whole.
    std::size_t back = 0;
    while (back < 3 && end > checked_ &&
           (static_cast<unsigned char>(buffer_[end - 1]) & 0xC0) == 0x80) {
      --end;
      ++back;
    }
    if (end > checked_ && static_cast<unsigned char>(buffer_[end - 1]) >= 0xC0) {
      --end;
    } else {
      end = buffer_.size();
    }
  }
  for (std::size_t from = checked_;;) {
    auto offset = find_invalid_utf8(buffer_.view().substr(from, end - from));
    if (!offset) break;
    if (bad_bytes_ == BadBytes::rejected) {
      throw InvalidInputError("CSV is not valid UTF-8 (byte " +
                              std::to_string(dropped_ + from + *offset) + "): " + path_text(path_));
    }
    buffer_.data()[from + *offset] = '?';
    from += *offset + 1;
  }
  checked_ = end;
}

void CsvRecordReader::check_rest() {
  check_utf8();
  // Only what is checked is dropped: a cut character stays for the next read.
  while (!at_end_) read_more(checked_);
}

bool CsvRecordReader::at_line_end() const {
  return position_ < text_.size() && (text_[position_] == '\n' || text_[position_] == '\r');
}

void CsvRecordReader::skip_line_end() {
  if (text_[position_] == '\r' && position_ + 1 < text_.size() && text_[position_ + 1] == '\n') {
    ++position_;
  }
  ++position_;
}

void CsvRecordReader::check_long_field(const RawField& field) const {
  // The quotation marks taken out are one byte and one code point each.
  if (code_point_count(field.text) - field.removed > MAX_CSV_FIELD_CODE_POINTS) {
    throw CsvFormatError("CSV field longer than " + std::to_string(MAX_CSV_FIELD_CODE_POINTS) +
                         " characters: " + path_text(path_));
  }
}

void CsvRecordReader::check_record_length(std::size_t record_start) const {
  // Also checked when the record is cut by the end of what was read, so
  // that the buffer never grows far beyond the limit.
  if (position_ - record_start > MAX_CSV_RECORD_BYTES) {
    throw CsvFormatError("CSV record longer than " + std::to_string(MAX_CSV_RECORD_BYTES) +
                         " bytes: " + path_text(path_));
  }
}

std::string_view CsvRecordReader::unquoted_field() {
  const std::size_t start = position_;
  const std::size_t end = detail::find_csv_separator(text_, start);
  position_ = end;
  return text_.substr(start, end - start);
}

CsvRecordReader::RawField CsvRecordReader::quoted_field() {
  ++position_;  // the opening quotation mark
  const std::size_t start = position_;
  std::size_t doubled = 0;
  while (true) {
    const std::size_t quote = text_.find('"', position_);
    if (quote == std::string_view::npos) {
      // The text ends inside the field: it holds everything that is left.
      position_ = text_.size();
      return {text_.substr(start), doubled};
    }
    if (quote + 1 < text_.size() && text_[quote + 1] == '"') {
      ++doubled;
      position_ = quote + 2;
      continue;
    }
    position_ = quote + 1;
    break;
  }
  // Whatever follows the closing quote up to the next separator belongs to the field.
  const std::size_t close = position_ - 1;
  const bool has_tail = !unquoted_field().empty();
  if (doubled == 0 && !has_tail) return {text_.substr(start, close - start), 0};
  return {text_.substr(start, position_ - start), doubled + 1};
}

void CsvRecordReader::unescape_kept_fields(std::vector<std::string_view>& cells) {
  for (const Escaped& escaped : escaped_) {
    // The content is never longer than the bytes it is made from, so it is
    // written over them from the front.
    const std::string_view raw = escaped.field.text;
    char* out = buffer_.data() + (raw.data() - text_.data());
    char* const begin = out;
    bool quoted = true;
    for (std::size_t i = 0; i < raw.size(); ++i) {
      const char c = raw[i];
      if (quoted && c == '"') {
        if (i + 1 < raw.size() && raw[i + 1] == '"') {
          *out++ = '"';
          ++i;
        } else {
          quoted = false;  // the closing quotation mark
        }
        continue;
      }
      *out++ = c;
    }
    cells[escaped.cell] = std::string_view(begin, static_cast<std::size_t>(out - begin));
  }
}

bool CsvRecordReader::next(std::vector<std::string_view>& cells, std::size_t keep) {
  while (true) {
    cells.clear();
    escaped_.clear();
    const std::size_t record_start = position_;
    bool found = read_record(cells, keep);
    // A record that reaches the end of what was read may go on in the file:
    // read more and take it again from its start.
    if (at_end_ || position_ < text_.size()) {
      unescape_kept_fields(cells);
      return found;
    }
    read_more(record_start);
  }
}

bool CsvRecordReader::skip_unkept_fields() {
  // The fields after the kept ones are only read to be checked. Up to a
  // line end with no quotation mark between, each is plain bytes up to a
  // comma, and none is over the length limit when all of them together are
  // within it. Anything else is read field by field.
  const std::size_t end = detail::find_quote_or_line_end(text_, position_);
  if (end == text_.size() || text_[end] == '"' || end - position_ > MAX_CSV_FIELD_CODE_POINTS) {
    return false;
  }
  position_ = end;
  return true;
}

bool CsvRecordReader::read_record(std::vector<std::string_view>& cells, std::size_t keep) {
  if (position_ >= text_.size()) return false;
  if (at_line_end()) {  // a blank line
    skip_line_end();
    return true;
  }
  const std::size_t record_start = position_;
  std::size_t count = 0;
  while (true) {
    const RawField field = text_[position_] == '"' ? quoted_field() : RawField{unquoted_field(), 0};
    check_length(field);
    if (count++ < keep) {
      if (field.removed > 0) escaped_.push_back({cells.size(), field});
      cells.push_back(field.text);
    }
    if (position_ >= text_.size()) break;
    if (text_[position_] == ',') {
      if (count == keep && skip_unkept_fields()) {
        check_record_length(record_start);
        skip_line_end();
        return true;
      }
      ++position_;
      if (position_ >= text_.size()) {  // a trailing comma gives a last, empty field
        if (count < keep) cells.emplace_back();
        break;
      }
      continue;
    }
    check_record_length(record_start);
    skip_line_end();
    return true;
  }
  check_record_length(record_start);
  return true;
}

ColumnIndex index_columns(const std::vector<std::string>& header) {
  ColumnIndex columns;
  for (std::size_t i = 0; i < header.size(); ++i) {
    std::string key = _normalize_header(header[i]);
    if (key == "speed")
      columns.speed = i;
    else if (key == "pa")
      columns.pa = i;
    else if (key == "mag")
      columns.mag = i;
    else if (key == "number")
      columns.number = i;
    else if (key == "name")
      columns.name = i;
  }
  return columns;
}

bool header_names_required_keys(const std::filesystem::path& path) noexcept {
  try {
    CsvRecordReader reader(path, CsvRecordReader::BadBytes::replaced);
    std::vector<std::string_view> cells;
    if (!reader.next(cells)) return false;
    const std::vector<std::string> header(cells.begin(), cells.end());
    return missing_required_columns(index_columns(header)).empty();
  } catch (...) {
    return false;
  }
}

bool known_objects_test(const std::filesystem::path& path,
                        const std::function<void(std::optional<bool>& complete)>& read) {
  std::optional<bool> complete;
  try {
    read(complete);
    return complete.value_or(false);
  } catch (const InterruptedError&) {
    throw;
  } catch (const Error&) {
    // Bytes that are not UTF-8 fail the read before it has parsed its first
    // piece, so the header is looked at on its own.
    if (complete ? *complete : header_names_required_keys(path)) throw;
    return false;
  }
}

std::string missing_required_columns(const ColumnIndex& columns) {
  std::string missing;
  const std::size_t found[] = {columns.speed, columns.pa, columns.mag};
  for (std::size_t i = 0; i < REQUIRED_COLUMNS.size(); ++i) {
    if (found[i] != ColumnIndex::none) continue;
    if (!missing.empty()) missing += ", ";
    missing += REQUIRED_COLUMNS[i];
  }
  return missing;
}

}  // namespace detail

std::string _normalize_header(std::string_view name) {
  std::string key;
  for (char c : to_lower_case(name)) {
    if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) key.push_back(c);
  }
  return key;
}

std::string_view CsvTable::cell(std::size_t record, std::string_view header_name) const {
  auto last = std::find(header.rbegin(), header.rend(), header_name);
  if (last == header.rend()) return {};
  auto column = static_cast<std::size_t>(header.rend() - last) - 1;
  const auto& cells = records.at(record);
  return column < cells.size() ? std::string_view(cells[column]) : std::string_view{};
}

CsvTable _read_csv_rows(const fs::path& path) {
  CsvTable table;
  detail::read_csv_records(
      path, [&](std::vector<std::string> header) { table.header = std::move(header); },
      [&](const std::vector<std::string_view>& cells) {
        auto kept = std::min(cells.size(), table.header.size());
        table.records.emplace_back(cells.begin(),
                                   cells.begin() + static_cast<std::ptrdiff_t>(kept));
      });
  return table;
}

namespace {

// Reads the file through, storing whether its header names every required
// key as soon as it has read the header.
void read_header_test(const fs::path& path, std::optional<bool>& complete,
                      const std::stop_token& stop = {}) {
  detail::read_csv_records(
      path,
      [&](const std::vector<std::string>& header) {
        complete = detail::missing_required_columns(detail::index_columns(header)).empty();
        return std::size_t{0};  // the records are only read through
      },
      [](const std::vector<std::string_view>&) {}, stop);
}

}  // namespace

namespace detail {

// is_known_objects_csv(), which a requested stop ends with InterruptedError.
bool known_objects_csv(const fs::path& path_argument, const std::stop_token& stop) {
  // Named as the analysis names it, so that its failure reads the same.
  const fs::path path = resolved_path(path_argument);
  return detail::known_objects_test(
      path, [&](std::optional<bool>& complete) { read_header_test(path, complete, stop); });
}

}  // namespace detail

bool is_known_objects_csv(const fs::path& path) { return detail::known_objects_csv(path, {}); }

bool has_known_objects_header(const fs::path& path) noexcept {
  try {
    std::optional<bool> complete;
    read_header_test(path, complete);
    return complete.value_or(false);
  } catch (...) {
    return false;
  }
}

std::optional<double> parse_cell_value(std::string_view cell) { return parse_decimal_number(cell); }

}  // namespace orbilane
