// The compact result files: the five limits of one limiting magnitude in the
// same six formats as the full result.
#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "aligned_table.hpp"
#include "orbilane/compact_analysis.hpp"
#include "orbilane/compact_files.hpp"
#include "orbilane/errors.hpp"
#include "orbilane/json_text.hpp"
#include "orbilane/number_text.hpp"
#include "orbilane/output_file.hpp"
#include "orbilane/path_text.hpp"
#include "orbilane/paths.hpp"
#include "orbilane/renderings.hpp"
#include "orbilane/result_files.hpp"
#include "orbilane/spreadsheets.hpp"
#include "orbilane/text.hpp"

namespace orbilane {

namespace {

// The column labels become the element names, so each label must be a valid XML name; the escaping
// deals with markup characters but would not mend a space.
std::string short_xml(const CompactResult& result) {
  const auto matrix = _short_matrix(result);
  std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<KnownObjectLimits>\n";
  for (std::size_t i = 0; i < SHORT_COLUMNS.size(); ++i) {
    const std::string label = html_escape(matrix[0][i]);
    xml += "  <" + label + ">" + html_escape(matrix[1][i]) + "</" + label + ">\n";
  }
  xml += "</KnownObjectLimits>\n";
  return xml;
}

// The spreadsheet is an HTML page with one table, a heading row and a value row. Both rows are
// built in the same loop, so a value always stands under its own label.
std::string short_xls(const CompactResult& result) {
  const auto matrix = _short_matrix(result);
  std::string headers;
  std::string values;
  for (std::size_t i = 0; i < SHORT_COLUMNS.size(); ++i) {
    headers += "<th>" + html_escape(matrix[0][i]) + "</th>";
    values += "<td>" + html_escape(matrix[1][i]) + "</td>";
  }
  // The three leading bytes are the UTF-8 byte order mark, which tells the reading program the
  // encoding.
  return "\xEF\xBB\xBF<!doctype html>\n"
         "<html>\n"
         "  <head>\n"
         "    <meta charset=\"utf-8\">\n"
         "    <title>Known Object Limits</title>\n"
         "  </head>\n"
         "  <body>\n"
         "    <table border=\"1\">\n"
         "      <thead><tr>" +
         headers +
         "</tr></thead>\n"
         "      <tbody><tr>" +
         values +
         "</tr></tbody>\n"
         "    </table>\n"
         "  </body>\n"
         "</html>\n";
}

}  // namespace

// Row 0 holds the labels and row 1 the values, both in SHORT_COLUMNS order. Each format except
// JSON is built from this matrix, so a new column reaches them all through that list.
std::vector<std::vector<std::string>> _short_matrix(const CompactResult& result) {
  std::vector<std::vector<std::string>> matrix(2);
  for (const auto& column : SHORT_COLUMNS) {
    matrix[0].emplace_back(column.label);
    matrix[1].push_back(plain_number_text(result.*column.field));
  }
  return matrix;
}

std::string short_csv_text(const CompactResult& result) {
  const auto matrix = _short_matrix(result);
  return _csv_record(matrix[0]) + _csv_record(matrix[1]);
}

std::string short_text(const CompactResult& result) {
  return detail::aligned_table(_short_matrix(result));
}

// Compares `name` exactly, so it must already be in lower case, as write_short_format passes it.
// The file is left uncommitted; that step is the caller's.
void write_short_format_to(const CompactResult& result, std::string_view name, OutputFile& file) {
  if (name == "json") {
    file.write_text(json_text(to_json(result)) + "\n");
  } else if (name == "csv") {
    // The byte order mark is added here, so the text from short_csv_text stays free of it for
    // other uses.
    file.write("\xEF\xBB\xBF" + short_csv_text(result));
  } else if (name == "txt") {
    file.write_text(short_text(result));
  } else if (name == "xml") {
    file.write_text(short_xml(result));
  } else if (name == "xls") {
    file.write_text(short_xls(result));
  } else if (name == "ods") {
    file.write(_ods_package(_ods_content("Known Object Limits", _short_matrix(result))));
  } else {
    throw InvalidInputError("Unsupported export format: " + std::string(name));
  }
}

// Accepts the format name in any letter case and returns the resolved path.
fs::path write_short_format(const CompactResult& result, const fs::path& path,
                            std::string_view format_name) {
  fs::path target = resolved_path(path);
  create_folders(target.parent_path());
  const std::string name = to_lower_case(format_name);
  // Tested before the output file is set up, so an unknown format does not touch the target,
  // though its folder has been created by then. The message quotes the name as the caller wrote
  // it.
  if (std::find(FORMAT_NAMES.begin(), FORMAT_NAMES.end(), name) == FORMAT_NAMES.end()) {
    throw InvalidInputError("Unsupported export format: " + std::string(format_name));
  }
  OutputFile file(target);
  write_short_format_to(result, name, file);
  // Comes last on purpose: an exception while writing leaves the function before the commit.
  file.commit();
  return target;
}

// Writes the formats one by one in the given order. "JSON" becomes the ending ".json" and the key
// "short_json". An unknown format throws out of the loop after the formats before it have been
// written.
WrittenFiles write_short_bundle(const CompactResult& result, const fs::path& output_dir,
                                const std::vector<std::string>& formats) {
  fs::path folder = resolved_path(output_dir);
  create_folders(folder);
  WrittenFiles written;
  for (const auto& format : formats) {
    const std::string name = to_lower_case(format);
    fs::path file = folder / path_from_text(std::string(SHORT_OUTPUT_STEM) + "." + name);
    add_written_file(written, "short_" + name, write_short_format(result, file, name));
  }
  return written;
}

}  // namespace orbilane
