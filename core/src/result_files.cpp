// The full-result files (JSON, CSV, text table, XML), the writer registry and
// the output bundle.
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>

#include "orbilane/errors.hpp"
#include "orbilane/exports.hpp"
#include "orbilane/json_text.hpp"
#include "orbilane/paths.hpp"
#include "orbilane/text.hpp"

namespace orbilane {

namespace {

// Writes an analysis result as JSON, CSV, text table or XML, alone or as a bundle. JSON is
// streamed piece by piece into its file, while the other three are built whole in memory first;
// all four replace the destination only on commit. A bundle resolves its folder, then sends each
// lower-cased format name through the registry lookup and records the path written under that
// name, with the website last if wanted.
constexpr std::string_view BYTE_ORDER_MARK = "\xEF\xBB\xBF";

// Names are compared exactly, so the caller must pass lower case; nullptr means no such format.
ResultWriter find_writer(std::string_view lower_name) {
  for (const auto& entry : WRITERS) {
    if (entry.format_name == lower_name) return entry.writer;
  }
  return nullptr;
}

}  // namespace

namespace {

void write_json_to(const AnalysisResult& result, OutputFile& file) {
  // The pieces go through write_text, so line ends take the platform's form as in the other text
  // files.
  JsonStreamWriter out([&](std::string_view piece) { file.write_text(piece); });
  out.begin_object();
  out.key("schema_version"), out.scalar(result.schema_version);
  out.key("application"), out.scalar(result.application);
  out.key("application_version"), out.scalar(result.application_version);
  out.key("generated_utc"), out.scalar(result.generated_utc);
  out.key("source_file"), out.scalar(result.source_file);
  out.key("rules"), out.value(analysis_rules_json());
  out.key("total_objects"), out.scalar(result.total_objects);
  out.key("skipped_objects"), out.scalar(result.skipped_objects);
  out.key("range_count"), out.scalar(result.range_count);
  out.key("ranges");
  out.begin_array();
  for (const RangeRow& row : result.ranges) {
    out.begin_object();
    for (const RangeRowField& field : RANGE_ROW_FIELDS) {
      out.key(field.name);
      // Each field holds a pointer to a row member, and the visit supplies its type: a designation
      // list becomes an array of strings, the rest a single scalar. Row members appear in the
      // order of RANGE_ROW_FIELDS.
      std::visit(
          [&](auto member) {
            const auto& cell = row.*member;
            if constexpr (std::is_same_v<std::decay_t<decltype(cell)>, DesignationList>) {
              out.begin_array();
              for (const auto& name : cell) out.scalar(std::string_view(name));
              out.end_array();
            } else {
              out.scalar(cell);
            }
          },
          field.member);
    }
    out.end_object();
  }
  out.end_array();
  out.end_object();
  // The stream must be emptied first, because the final line end goes straight to the file and
  // would otherwise land before text still held back.
  out.flush();
  file.write_text("\n");
}

}  // namespace

void write_json(const AnalysisResult& result, const fs::path& path) {
  if (path.has_parent_path()) create_folders(path.parent_path());
  OutputFile file(path);
  write_json_to(result, file);
  // If anything above throws, commit is not reached and OutputFile's destructor removes the
  // temporary.
  file.commit();
}

void write_csv(const AnalysisResult& result, const fs::path& path) {
  // Byte for byte: the CR LF record ends stay on every platform.
  write_bytes_file(path, std::string(BYTE_ORDER_MARK) + csv_text(result));
}

void write_text(const AnalysisResult& result, const fs::path& path) {
  write_text_file(path, text_table(result));
}

void write_xml(const AnalysisResult& result, const fs::path& path) {
  std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  xml += "<Orbilane version=\"" + std::string(APP_VERSION) + "\">\n";
  for (const auto& row : result.ranges) {
    xml += "    <Range>\n";
    for (const auto& column : MACHINE_COLUMNS) {
      std::string label(column.label);
      xml += "      <" + label + ">" +
             html_escape(machine_value_text(_machine_value(row, column.field))) + "</" + label +
             ">\n";
    }
    xml += "    </Range>\n";
  }
  // With no ranges, a blank line stands between the opening and closing tags.
  if (result.ranges.empty()) xml += "\n";
  xml += "</Orbilane>\n";
  write_text_file(path, xml);
}

fs::path write_format(const AnalysisResult& result, const fs::path& path,
                      std::string_view format_name) {
  // Resolved once, so that the folder created, the file written and the path returned all agree.
  fs::path target = resolved_path(path);
  create_folders(target.parent_path());
  ResultWriter writer = find_writer(to_lower_case(format_name));
  if (writer == nullptr) {
    throw InvalidInputError("Unsupported export format: " + std::string(format_name));
  }
  writer(result, target);
  return target;
}

// A known key keeps its position and gets the new path; a new key goes to the end, so the list
// follows the order of writing.
void add_written_file(WrittenFiles& files, std::string key, fs::path path) {
  for (auto& [existing, written] : files) {
    if (existing == key) {
      written = std::move(path);
      return;
    }
  }
  files.emplace_back(std::move(key), std::move(path));
}

WrittenFiles write_bundle(const AnalysisResult& result, const fs::path& output_dir,
                          const std::vector<std::string>& formats, bool include_website) {
  fs::path folder = resolved_path(output_dir);
  create_folders(folder);
  WrittenFiles written;
  for (const auto& format : formats) {
    // Lower case serves as registry key, file extension and list key, so "csv" and "CSV" write the
    // same file twice but leave one entry.
    std::string name = to_lower_case(format);
    fs::path file = folder / path_from_text(std::string(OUTPUT_STEM) + "." + name);
    add_written_file(written, name, write_format(result, file, name));
  }
  if (include_website) {
    add_written_file(written, "website",
                     write_website(result, folder / std::string(WEBSITE_FILE_NAME)));
  }
  return written;
}

}  // namespace orbilane
