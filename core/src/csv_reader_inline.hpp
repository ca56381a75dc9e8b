// Template part of csv_reader.hpp.
#pragma once

#include "orbilane/errors.hpp"
#include "orbilane/paths.hpp"

namespace orbilane::detail {

// Streams a CSV file to two callbacks: the first record reaches on_header as copied strings, later
// non-empty records reach on_record as views in one reused vector. A missing or empty first record
// throws.
template <typename OnHeader, typename OnRecord>
void read_csv_records(const std::filesystem::path& path, OnHeader&& on_header,
                      OnRecord&& on_record) {
  CsvText source(path);
  CsvRecordReader reader(source);
  std::vector<std::string_view> cells;
  if (!reader.next(cells) || cells.empty()) {
    throw InvalidInputError("CSV has no header: " + path_text(path));
  }
  on_header(std::vector<std::string>(cells.begin(), cells.end()));
  while (reader.next(cells)) {
    if (!cells.empty()) on_record(cells);
  }
}

}  // namespace orbilane::detail
