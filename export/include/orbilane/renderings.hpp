// The text renderings of a result: the aligned table, the CSV text and the
// column lists of the human- and machine-readable outputs.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "orbilane/range_analysis.hpp"

namespace orbilane {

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

}  // namespace orbilane
