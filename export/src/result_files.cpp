// The full-result files (JSON, CSV, text table, XML), the writer registry and
// the output bundle.
#include <functional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>

#include "orbilane/compact_analysis.hpp"
#include "orbilane/compact_files.hpp"
#include "orbilane/errors.hpp"
#include "orbilane/file_batch.hpp"
#include "orbilane/json_text.hpp"
#include "orbilane/output_file.hpp"
#include "orbilane/page.hpp"
#include "orbilane/path_text.hpp"
#include "orbilane/paths.hpp"
#include "orbilane/range_analysis.hpp"
#include "orbilane/renderings.hpp"
#include "orbilane/result_files.hpp"
#include "orbilane/text.hpp"
#include "orbilane/version.hpp"
#include "piece_buffer.hpp"

namespace orbilane {

namespace {

// Turns an analysis result into export files, singly or as a bundle. The format writers stream
// their text in pieces into an OutputFile, and a lower-case name picks one of them from WRITERS.
// For a single file, write_one_file makes the folder, runs the writer and commits. A bundle is
// first planned as keys, paths and deferred write calls; its files are then begun together, filled
// in plan order and committed as one batch, by write_bundle or by the caller of prepare_bundle.
// The writers here leave the commit to their caller, so an exception while writing means it is not
// reached.
constexpr std::string_view BYTE_ORDER_MARK = "\xEF\xBB\xBF";

// Names are compared exactly, so callers lower-case them first. Null means an unknown format and
// must be checked before the writer is called.
ResultWriter find_writer(std::string_view lower_name) {
  for (const auto& entry : WRITERS) {
    if (entry.format_name == lower_name) return entry.writer;
  }
  return nullptr;
}

template <typename Write>
void write_one_file(const fs::path& path, Write&& write) {
  // A bare file name such as "result.json" has no parent path, so there is no folder to create.
  if (path.has_parent_path()) create_folders(path.parent_path());
  OutputFile file(path);
  write(file);
  file.commit();
}

}  // namespace

// Flushing and the final newline are left to the caller, because the same object also goes into
// the page: once in compact layout and once nested inside a JSON string.
void stream_result_json(const AnalysisResult& result, JsonStreamWriter& out) {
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
    // The field table sets both the keys and their order. Its member pointers have different
    // types, hence the visit.
    for (const RangeRowField& field : RANGE_ROW_FIELDS) {
      out.key(field.name);
      std::visit(
          [&](auto member) {
            const auto& cell = row.*member;
            // Decided at compile time for each member type, so scalar() is not instantiated for a
            // list. An empty list still gets its key, with an empty array.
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
}

void write_json_to(const AnalysisResult& result, OutputFile& file) {
  JsonStreamWriter out([&](std::string_view piece) { file.write_text(piece); });
  stream_result_json(result, out);
  // The newline below goes straight to the file, past the JSON writer, so the text still held
  // there has to go out first.
  out.flush();
  file.write_text("\n");
}

void write_csv_to(const AnalysisResult& result, OutputFile& file) {
  // Byte for byte: the CR LF record ends stay on every platform.
  file.write(BYTE_ORDER_MARK);
  stream_csv_text(result, [&](std::string_view piece) { file.write(piece); });
}

void write_text_to(const AnalysisResult& result, OutputFile& file) {
  stream_text_table(result, [&](std::string_view piece) { file.write_text(piece); });
}

void write_xml_to(const AnalysisResult& result, OutputFile& file) {
  detail::PieceBuffer out([&](std::string_view piece) { file.write_text(piece); });
  // A reference to the buffer's own string: appending here fills the buffer, and spill() after
  // each cell lets it pass text on before the whole document is built.
  std::string& xml = out.text();
  xml += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  xml += "<Orbilane version=\"";
  xml += APP_VERSION;
  xml += "\">\n";
  for (const auto& row : result.ranges) {
    xml += "    <Range>\n";
    for (std::size_t i = 0; i < MACHINE_COLUMNS.size(); ++i) {
      const std::string_view label = MACHINE_COLUMNS[i].label;
      xml += "      <";
      // The label goes in unescaped as an element name, so the labels in MACHINE_COLUMNS must be
      // valid XML names. Only the cell text is escaped.
      xml += label;
      xml += '>';
      xml += xml_escape(_machine_text(row, i));
      xml += "</";
      xml += label;
      xml += ">\n";
      out.spill();
    }
    xml += "    </Range>\n";
  }
  // With no ranges, the root element holds one blank line between its opening and closing tags.
  if (result.ranges.empty()) xml += "\n";
  xml += "</Orbilane>\n";
  out.flush();
}

void write_json(const AnalysisResult& result, const fs::path& path) {
  write_one_file(path, [&](OutputFile& file) { write_json_to(result, file); });
}
void write_csv(const AnalysisResult& result, const fs::path& path) {
  write_one_file(path, [&](OutputFile& file) { write_csv_to(result, file); });
}
void write_text(const AnalysisResult& result, const fs::path& path) {
  write_one_file(path, [&](OutputFile& file) { write_text_to(result, file); });
}
void write_xml(const AnalysisResult& result, const fs::path& path) {
  write_one_file(path, [&](OutputFile& file) { write_xml_to(result, file); });
}
void write_ods(const AnalysisResult& result, const fs::path& path) {
  write_one_file(path, [&](OutputFile& file) { write_ods_to(result, file); });
}
void write_xls(const AnalysisResult& result, const fs::path& path) {
  write_one_file(path, [&](OutputFile& file) { write_xls_to(result, file); });
}

// The format name alone picks the writer; the extension of the path is not looked at. Returns the
// resolved path, which may differ from the one passed in.
fs::path write_format(const AnalysisResult& result, const fs::path& path,
                      std::string_view format_name) {
  fs::path target = resolved_path(path);
  create_folders(target.parent_path());
  ResultWriter writer = find_writer(to_lower_case(format_name));
  if (writer == nullptr) {
    throw InvalidInputError("Unsupported export format: " + std::string(format_name));
  }
  write_one_file(target, [&](OutputFile& file) { writer(result, file); });
  return target;
}

// Keeps keys unique: a known key gets the new path but stays in its place, and a new key goes to
// the end.
void add_written_file(WrittenFiles& files, std::string key, fs::path path) {
  for (auto& [existing, written] : files) {
    if (existing == key) {
      written = std::move(path);
      return;
    }
  }
  files.emplace_back(std::move(key), std::move(path));
}

// The list of paths is handed back only after the commit, so a caller never receives it when
// writing or committing throws.
WrittenFiles write_bundle(const AnalysisResult& result, const fs::path& output_dir,
                          const std::vector<std::string>& formats, const PageResources* page,
                          const std::optional<CompactResult>& compact, std::stop_token stop) {
  PreparedBundle bundle =
      prepare_bundle(result, output_dir, formats, page, compact, std::move(stop));
  bundle.batch.commit();
  return std::move(bundle.written);
}

// Returns with every file written but the batch not yet committed; that step is the caller's. A
// null page leaves out the website, and an empty compact result leaves out the short files.
PreparedBundle prepare_bundle(const AnalysisResult& result, const fs::path& output_dir,
                              const std::vector<std::string>& formats, const PageResources* page,
                              const std::optional<CompactResult>& compact, std::stop_token stop) {
  // Everything is checked before the first file is begun.
  throw_if_writing_stopped(stop);
  std::vector<std::string> names;
  for (const auto& format : formats) {
    std::string name = to_lower_case(format);
    if (find_writer(name) == nullptr) throw InvalidInputError("Unsupported export format: " + name);
    names.push_back(std::move(name));
  }

  fs::path folder = resolved_path(output_dir);
  create_folders(folder);
  // Every file of the bundle is begun before any is written, so that the
  // folder changes in one short burst: where a barrier writes folders in
  // place, making a name in a folder while it is written waits for the disk.
  struct Planned {
    std::string key;
    fs::path path;
    std::function<void(OutputFile&)> write;
  };
  std::vector<Planned> plan;
  // A format named twice is written once, in its first place.
  auto once = [&plan](std::string key, fs::path path, std::function<void(OutputFile&)> write) {
    for (const Planned& planned : plan) {
      if (planned.key == key) return;
    }
    plan.push_back({std::move(key), std::move(path), std::move(write)});
  };
  for (const auto& name : names) {
    // The writer cannot be null, since the loop above refused unknown names. Capturing the result
    // by reference works because all planned writes run before this function returns.
    once(name, folder / path_from_text(std::string(OUTPUT_STEM) + "." + name),
         [&result, writer = find_writer(name)](OutputFile& file) { writer(result, file); });
  }
  if (page) {
    once("website", folder / std::string(WEBSITE_FILE_NAME),
         [&result, page](OutputFile& file) { write_website_to(result, *page, file); });
  }
  if (compact) {
    for (const auto& name : names) {
      // The name is copied into the closure, while the prefix keeps the key apart from that of the
      // full file. Formats "CSV", "json", "csv" with a page and a compact result give csv, json,
      // website, short_csv, short_json.
      once("short_" + name, folder / path_from_text(std::string(SHORT_OUTPUT_STEM) + "." + name),
           [&compact, name](OutputFile& file) { write_short_format_to(*compact, name, file); });
    }
  }

  PreparedBundle bundle{FileBatch(std::move(stop)), {}};
  std::vector<fs::path> paths;
  paths.reserve(plan.size());
  for (const Planned& planned : plan) paths.push_back(planned.path);
  // The loop below pairs files[k] with plan[k], so both must keep the same order.
  const std::vector<OutputFile*> files = bundle.batch.add(paths);
  for (std::size_t k = 0; k < plan.size(); ++k) {
    plan[k].write(*files[k]);
    // The key and path are moved out, so this must be the last use of the plan entry.
    bundle.written.emplace_back(std::move(plan[k].key), std::move(plan[k].path));
  }
  return bundle;
}

}  // namespace orbilane
