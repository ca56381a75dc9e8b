// The result exports: text renderings of a result, the result files and the
// output bundle, the spreadsheet files, the compact files and the page.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "orbilane/analysis.hpp"
#include "orbilane/json_text.hpp"
#include "orbilane/paths.hpp"

namespace orbilane {

namespace fs = std::filesystem;

// ------------------------------------------------------------ renderings

// The eight human-readable labels of one result row.
struct DisplayRow {
  std::string mag_label;
  std::string count_label;
  std::string actual_mag_label;
  std::string actual_motion_label;
  std::string expanded_motion_label;
  std::string actual_pa_label;
  std::string expanded_pa_label;
  std::string objects_label;
};

struct DisplayColumn {
  std::string_view heading;
  std::string DisplayRow::*field;
};

// Headings and column order of the text table and the spreadsheets.
inline constexpr std::array<DisplayColumn, 8> DISPLAY_COLUMNS = {{
    {"Mag limit", &DisplayRow::mag_label},
    {"Objects", &DisplayRow::count_label},
    {"Actual mag", &DisplayRow::actual_mag_label},
    {"Actual Motion", &DisplayRow::actual_motion_label},
    {"Expanded Motion", &DisplayRow::expanded_motion_label},
    {"Actual PA", &DisplayRow::actual_pa_label},
    {"Expanded PA", &DisplayRow::expanded_pa_label},
    {"Included objects", &DisplayRow::objects_label},
}};

struct MachineColumn {
  std::string_view label;  // CSV header and XML element name
  std::string_view field;  // the RangeRow field it carries
};

// Columns of the CSV text and fields of the XML file.
inline constexpr std::array<MachineColumn, 18> MACHINE_COLUMNS = {{
    {"Magnitude_limit_exclusive", "mag_high"},
    {"Objects", "count"},
    {"Actual_mag_min", "actual_mag_min"},
    {"Actual_mag_max", "actual_mag_max"},
    {"Actual_motion_min", "actual_speed_min"},
    {"Actual_motion_max", "actual_speed_max"},
    {"Expanded_motion_min", "speed_low"},
    {"Expanded_motion_max", "speed_high"},
    {"Actual_PA_start", "actual_pa_min"},
    {"Actual_PA_end", "actual_pa_max"},
    {"Actual_PA_end_unwrapped", "actual_pa_end_unwrapped"},
    {"Actual_PA_crosses_0", "actual_pa_crosses_zero"},
    {"Expanded_PA_start", "pa_low"},
    {"Expanded_PA_end", "pa_high"},
    {"Expanded_PA_start_unwrapped", "pa_start_unwrapped"},
    {"Expanded_PA_end_unwrapped", "pa_end_unwrapped"},
    {"Expanded_PA_crosses_0", "pa_crosses_zero"},
    {"Object_names", "examples"},
}};

// A cell of the machine-readable outputs: the row's field as it is, the
// designations joined into one text.
using MachineValue = std::variant<std::int64_t, double, bool, std::string>;

DisplayRow display_row(const RangeRow& row);
std::string _format_circular(double start, double end, bool crosses_zero, int decimals);
// The headings, then the labels of every row, in DISPLAY_COLUMNS order.
std::vector<std::vector<std::string>> _text_matrix(const AnalysisResult& result);
std::string text_table(const AnalysisResult& result);

// Receives an output in pieces of about 64 KiB as it is made.
using TextSink = std::function<void(std::string_view)>;

// The text table handed to `sink` in pieces; the whole text is text_table().
void stream_text_table(const AnalysisResult& result, const TextSink& sink);

// InvalidInputError for a name that is not a RangeRow field.
MachineValue _machine_value(const RangeRow& row, std::string_view key);
// Plain number text for numbers, "True"/"False", texts as they are.
std::string machine_value_text(const MachineValue& value);

// One CSV record of the export dialect: ";" between fields, quotes only where
// needed, CR LF at the end.
std::string _csv_record(const std::vector<std::string>& fields);
// The CSV text of a result, without byte-order mark.
std::string csv_text(const AnalysisResult& result);
void stream_csv_text(const AnalysisResult& result, const TextSink& sink);

// The text of a row's value in MACHINE_COLUMNS[column]: the same as
// machine_value_text(_machine_value(row, MACHINE_COLUMNS[column].field)).
std::string _machine_text(const RangeRow& row, std::size_t column);

// ------------------------------------------------------------ result files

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

// The result files of the formats, the page when asked for, and the compact
// files of the same formats when a compact result is given: all or none of
// them take their places, the old files staying when any fails. A `stop`
// requested before the files take their places ends the write with
// InterruptedError, leaving the old files.
WrittenFiles write_bundle(const AnalysisResult& result, const fs::path& output_dir,
                          const std::vector<std::string>& formats = DEFAULT_FORMATS,
                          bool include_website = true,
                          const std::optional<CompactResult>& compact = std::nullopt,
                          std::stop_token stop = {});

// write_bundle up to its commit: the files written to their temporaries,
// for a caller that commits the batch itself (see BatchCommitter).
struct PreparedBundle {
  FileBatch batch;
  WrittenFiles written;
};
PreparedBundle prepare_bundle(const AnalysisResult& result, const fs::path& output_dir,
                              const std::vector<std::string>& formats, bool include_website,
                              const std::optional<CompactResult>& compact, std::stop_token stop);

// Puts `path` under `key`; a key already present keeps its place and takes
// the new path.
void add_written_file(WrittenFiles& files, std::string key, fs::path path);

// ------------------------------------------------------------ spreadsheets

// The content document of a one-table spreadsheet whose cells are all texts.
std::string _ods_content(std::string_view table_name,
                         const std::vector<std::vector<std::string>>& rows);
// The OpenDocument spreadsheet package around one content document.
std::string _ods_package(std::string_view content_xml);

// ------------------------------------------------------------ compact files

inline constexpr std::string_view SHORT_OUTPUT_STEM = "orbilane_minmax_short";

// The compact result's fields, in the order of every output: the label of
// the flat files, the JSON name, the value.
struct ShortColumn {
  std::string_view label;
  std::string_view name;
  double CompactResult::*field;
};

inline constexpr std::array<ShortColumn, 5> SHORT_COLUMNS = {{
    {"Magnitude_limit", "magnitude_limit", &CompactResult::magnitude_limit},
    {"Motion_min", "motion_min", &CompactResult::motion_min},
    {"Motion_max", "motion_max", &CompactResult::motion_max},
    {"PA_min", "pa_min", &CompactResult::pa_min},
    {"PA_max", "pa_max", &CompactResult::pa_max},
}};

// The labels, then the values in plain number text.
std::vector<std::vector<std::string>> _short_matrix(const CompactResult& result);
std::string short_csv_text(const CompactResult& result);
std::string short_text(const CompactResult& result);

fs::path write_short_format(const CompactResult& result, const fs::path& path,
                            std::string_view format_name);
// The same into a file being written; the name is in lower case.
void write_short_format_to(const CompactResult& result, std::string_view lower_name,
                           OutputFile& file);

WrittenFiles write_short_bundle(const CompactResult& result, const fs::path& output_dir,
                                const std::vector<std::string>& formats = DEFAULT_FORMATS);

// ------------------------------------------------------------ the page

inline constexpr std::string_view WEBSITE_FILE_NAME = "known_objects.html";

// The resource folder, which holds web_template/ and assets/: the folder of
// the running executable when it holds web_template/, else ../share/orbilane
// from there when that does; the executable's folder when neither does.
fs::path resource_folder();
// The resource folder joined with `relative`; not checked, links not resolved.
fs::path resource_path(const fs::path& relative);
// The places searched for the resource folder, in order, for a program in
// `program_folder`.
std::array<fs::path, 2> _resource_folder_candidates(const fs::path& program_folder);
// The first of them that holds web_template/, if any.
std::optional<fs::path> _find_resource_folder(const fs::path& program_folder);
// Names both searched places, for an error about a missing resource.
std::string _resource_folder_note(const fs::path& program_folder);

// Writes the self-contained page and returns its resolved path. A destination
// whose name does not end in ".html" (any case) is a folder that receives
// known_objects.html.
fs::path write_website(const AnalysisResult& result, const fs::path& destination);
// The same, with the templates taken from `resource_folder`.
fs::path write_website(const AnalysisResult& result, const fs::path& destination,
                       const fs::path& resource_folder);

// What the page is made of besides the result, read and checked before any
// file of a bundle is written: the template with the style sheet, script,
// logo, version history and version filled in once, cut where the result
// data goes.
class PageResources {
 public:
  PageResources(std::string_view index, std::string_view styles, std::string_view app,
                std::string_view logo, std::string_view history);
  // The page is frame()[0], the data, frame()[1], the data, ... frame().back().
  const std::vector<std::string>& frame() const { return frame_; }

 private:
  std::vector<std::string> frame_;
};
PageResources read_page_resources(const fs::path& resource_folder);
// From the resource folder found beside the program, read once per process;
// NotFoundError naming both searched places when neither holds them.
const PageResources& read_page_resources();
void write_website_to(const AnalysisResult& result, const PageResources& resources,
                      OutputFile& file);

// The page's script data: the result and the three download texts, made safe
// to stand inside a script element and inside the template.
std::string _embedded_data(const AnalysisResult& result);

// Makes script-string text safe to stand in the page as it streams through:
// "</" becomes "<\/" and "<!--" becomes "<\!--", so no closing tag or comment
// opener changes how the script element is parsed, and "{" directly after
// "{" becomes "\{", so no "{{...}}" placeholder of the template can be
// formed. In script strings "\/", "\!" and "\{" read as "/", "!" and "{".
// The text may be cut anywhere between feed() calls.
class PageDataEscaper {
 public:
  explicit PageDataEscaper(TextSink sink) : sink_(std::move(sink)) {}
  void feed(std::string_view piece);
  // Hands on the rest; the text is complete.
  void finish();

 private:
  void pass(bool last);

  TextSink sink_;
  std::string pending_;
  std::string out_;
  char previous_ = '\0';
};

}  // namespace orbilane
