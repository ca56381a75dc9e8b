// Template part of csv_reader.hpp.
#pragma once

#include <type_traits>

#include "orbilane/errors.hpp"
#include "orbilane/path_text.hpp"

namespace orbilane::detail {

// Drives a CsvRecordReader through one file: a blank or absent first record is refused, otherwise
// it becomes the header, and later non-blank records reach `on_record` as views that hold until
// the next read. The header is copied into strings because its views would not outlive that read.
template <typename OnHeader, typename OnRecord>
void read_csv_records(const std::filesystem::path& path, OnHeader&& on_header, OnRecord&& on_record,
                      std::stop_token stop, CsvRecordReader::PieceHook on_piece) {
  CsvRecordReader reader(path, CsvRecordReader::BadBytes::rejected, std::move(stop));
  reader.on_piece(std::move(on_piece));
  try {
    std::vector<std::string_view> cells;
    if (!reader.next(cells) || cells.empty()) {
      throw InvalidInputError("CSV has no header: " + path_text(path));
    }
    std::vector<std::string> header(cells.begin(), cells.end());
    std::size_t keep = static_cast<std::size_t>(-1);
    if constexpr (std::is_same_v<decltype(on_header(std::move(header))), std::size_t>) {
      keep = on_header(std::move(header));
    } else {
      on_header(std::move(header));
    }
    while (reader.next(cells, keep)) {
      if (!cells.empty()) on_record(cells);
    }
  } catch (const InterruptedError&) {
    throw;  // the rest is not read: the stop is to come soon
  } catch (const Error&) {
    // An InvalidInputError thrown here for bad bytes further on takes the place of the error that
    // was caught.
    reader.check_rest();
    throw;
  }
}

}  // namespace orbilane::detail
