// The result files, one by one or as the bundle of one run.
#pragma once

#include <array>
#include <filesystem>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "orbilane/compact_analysis.hpp"
#include "orbilane/file_batch.hpp"
#include "orbilane/json_text.hpp"
#include "orbilane/output_file.hpp"
#include "orbilane/range_analysis.hpp"

namespace orbilane {

namespace fs = std::filesystem;

class PageResources;

inline constexpr std::string_view OUTPUT_STEM = "orbilane_minmax";

void write_json(const AnalysisResult& result, const fs::path& path);
void write_csv(const AnalysisResult& result, const fs::path& path);
void write_text(const AnalysisResult& result, const fs::path& path);
void write_xml(const AnalysisResult& result, const fs::path& path);
void write_ods(const AnalysisResult& result, const fs::path& path);
void write_xls(const AnalysisResult& result, const fs::path& path);

// The result as JSON, the same text as json_text(to_json(result)) in the
// writer's layout, produced as it is written.
void stream_result_json(const AnalysisResult& result, JsonStreamWriter& out);

// The writers proper, into a file being written.
void write_json_to(const AnalysisResult& result, OutputFile& file);
void write_csv_to(const AnalysisResult& result, OutputFile& file);
void write_text_to(const AnalysisResult& result, OutputFile& file);
void write_xml_to(const AnalysisResult& result, OutputFile& file);
void write_ods_to(const AnalysisResult& result, OutputFile& file);
void write_xls_to(const AnalysisResult& result, OutputFile& file);

using ResultWriter = void (*)(const AnalysisResult&, OutputFile&);

struct WriterEntry {
  std::string_view format_name;
  ResultWriter writer;
};

inline constexpr std::array<WriterEntry, 6> WRITERS = {{
    {"json", &write_json_to},
    {"csv", &write_csv_to},
    {"txt", &write_text_to},
    {"xml", &write_xml_to},
    {"ods", &write_ods_to},
    {"xls", &write_xls_to},
}};

// Writes one file of the named format (any letter case) under exactly the
// given path and returns its resolved path.
fs::path write_format(const AnalysisResult& result, const fs::path& path,
                      std::string_view format_name);

// The format names the front ends offer, in the order they list them, and
// the formats written when none are chosen.
inline constexpr std::array<std::string_view, 6> FORMAT_NAMES = {"json", "txt", "csv",
                                                                 "xml",  "ods", "xls"};
inline const std::vector<std::string> DEFAULT_FORMATS = {"json", "txt", "csv"};

// Key to written path, in the order of writing; a key appears once.
using WrittenFiles = std::vector<std::pair<std::string, fs::path>>;

// The result files of the formats, the page when its resources are given
// (null: no page), and the compact files of the same formats when a compact
// result is given: all or none of them take their places, the old files
// staying when any fails. A `stop` requested before the files take their
// places ends the write with InterruptedError, leaving the old files.
WrittenFiles write_bundle(const AnalysisResult& result, const fs::path& output_dir,
                          const std::vector<std::string>& formats, const PageResources* page,
                          const std::optional<CompactResult>& compact = std::nullopt,
                          std::stop_token stop = {});

// write_bundle up to its commit: the files written to their temporaries,
// for a caller that commits the batch itself (see BatchCommitter).
struct PreparedBundle {
  FileBatch batch;
  WrittenFiles written;
};
PreparedBundle prepare_bundle(const AnalysisResult& result, const fs::path& output_dir,
                              const std::vector<std::string>& formats, const PageResources* page,
                              const std::optional<CompactResult>& compact, std::stop_token stop);

// Puts `path` under `key`; a key already present keeps its place and takes
// the new path.
void add_written_file(WrittenFiles& files, std::string key, fs::path path);

}  // namespace orbilane
