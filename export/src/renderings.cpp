// Text renderings of a result: display labels, the aligned text table and
// the CSV text shared by the files, the page and the window.
#include <algorithm>
#include <array>
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

#include "aligned_table.hpp"
#include "orbilane/errors.hpp"
#include "orbilane/number_text.hpp"
#include "orbilane/range_analysis.hpp"
#include "orbilane/renderings.hpp"
#include "orbilane/text.hpp"
#include "piece_buffer.hpp"

namespace orbilane {

namespace {

// Both ends get the same number of decimals: 0.5 and 1.25 with two give "0.50-1.25".
std::string range_label(double low, double high, int decimals) {
  return fixed_decimal_text(low, decimals) + "-" + fixed_decimal_text(high, decimals);
}

// The separator is a semicolon, so a comma needs no quotes, while a quote or a line break inside a
// field does.
bool needs_quotes(std::string_view field) {
  return field.find_first_of(";\"\r\n") != std::string_view::npos;
}

}  // namespace

// The arrow and the note mark a range that passes north: 350 to 10 without decimals reads "350 deg
// -> 10 deg (crosses 0 deg)".
std::string _format_circular(double start, double end, bool crosses_zero, int decimals) {
  std::string label = fixed_decimal_text(start, decimals) + " deg";
  label += crosses_zero ? " -> " : "-";
  label += fixed_decimal_text(end, decimals) + " deg";
  if (crosses_zero) label += " (crosses 0 deg)";
  return label;
}

// The values are matched to the members by position alone, so their order must follow the
// declaration of DisplayRow; two swapped labels would still compile.
DisplayRow display_row(const RangeRow& row) {
  return DisplayRow{
      "<" + std::to_string(row.mag_high),
      std::to_string(row.count),
      range_label(row.actual_mag_min, row.actual_mag_max, 1),
      range_label(row.actual_speed_min, row.actual_speed_max, 6),
      range_label(row.speed_low, row.speed_high, 2),
      _format_circular(row.actual_pa_min, row.actual_pa_max, row.actual_pa_crosses_zero, 2),
      _format_circular(row.pa_low, row.pa_high, row.pa_crosses_zero, 0),
      row.examples.joined(),
  };
}

std::vector<std::vector<std::string>> _text_matrix(const AnalysisResult& result) {
  std::vector<std::vector<std::string>> matrix;
  matrix.reserve(result.ranges.size() + 1);
  auto& headings = matrix.emplace_back();
  for (const auto& column : DISPLAY_COLUMNS) headings.emplace_back(column.heading);
  for (const auto& row : result.ranges) {
    DisplayRow labels = display_row(row);
    auto& cells = matrix.emplace_back();
    // Moving is fine because `labels` is made afresh for each row, but it requires that no two
    // columns name the same field.
    for (const auto& column : DISPLAY_COLUMNS) cells.push_back(std::move(labels.*column.field));
  }
  return matrix;
}

namespace detail {

// Index 0 is the headings, so range i answers to index i + 1. Nothing is cached: the labels are
// formatted again each time a row is asked for, which saves memory at the cost of formatting twice
// for an aligned table.
TableRows display_table_rows(const AnalysisResult& result) {
  return [&result](std::size_t index, std::vector<std::string>& cells) {
    if (index == 0) {
      for (const auto& column : DISPLAY_COLUMNS) cells.emplace_back(column.heading);
      return;
    }
    DisplayRow labels = display_row(result.ranges[index - 1]);
    for (const auto& column : DISPLAY_COLUMNS) cells.push_back(std::move(labels.*column.field));
  };
}

}  // namespace detail

void stream_text_table(const AnalysisResult& result, const TextSink& sink) {
  detail::PieceBuffer out(sink);
  detail::stream_aligned_table(result.ranges.size() + 1, detail::display_table_rows(result), out);
  // PieceBuffer does not flush when destroyed, so without this call the last piece, or the whole
  // of a small table, would be lost.
  out.flush();
}

std::string text_table(const AnalysisResult& result) {
  std::string text;
  stream_text_table(result, [&](std::string_view piece) { text += piece; });
  return text;
}

// Finds the field by name and keeps its own type, except that the designation list becomes text.
// An unknown key throws.
MachineValue _machine_value(const RangeRow& row, std::string_view key) {
  for (const RangeRowField& field : RANGE_ROW_FIELDS) {
    if (field.name != key) continue;
    return std::visit(
        [&](auto member) -> MachineValue {
          const auto& cell = row.*member;
          // The designations travel as one text in the flat outputs.
          if constexpr (std::is_same_v<std::decay_t<decltype(cell)>, DesignationList>) {
            return cell.joined();
          } else {
            return cell;
          }
        },
        field.member);
  }
  throw InvalidInputError("Unknown result field: " + std::string(key));
}

std::string machine_value_text(const MachineValue& value) {
  struct Visitor {
    std::string operator()(std::int64_t v) const { return plain_number_text(v); }
    std::string operator()(double v) const { return plain_number_text(v); }
    std::string operator()(bool v) const { return std::string(truth_text(v)); }
    std::string operator()(const std::string& v) const { return v; }
  };
  return std::visit(Visitor{}, value);
}

namespace {

void append_csv_field(std::string& record, std::string_view field) {
  if (needs_quotes(field)) {
    record += '"';
    // Quotes inside a quoted field are doubled, so a"b is written as "a""b".
    record += replace_all(field, "\"", "\"\"");
    record += '"';
  } else {
    record += field;
  }
}

// The row field behind each machine column, looked up once.
const std::array<const RangeRowField*, MACHINE_COLUMNS.size()>& machine_fields() {
  // Runs on the first call only. If a column names no known field it throws, the static stays
  // unset, and the next call tries again.
  static const auto fields = [] {
    std::array<const RangeRowField*, MACHINE_COLUMNS.size()> found{};
    for (std::size_t i = 0; i < MACHINE_COLUMNS.size(); ++i) {
      for (const RangeRowField& field : RANGE_ROW_FIELDS) {
        if (field.name == MACHINE_COLUMNS[i].field) found[i] = &field;
      }
      if (found[i] == nullptr) {
        throw InvalidInputError("Unknown result field: " + std::string(MACHINE_COLUMNS[i].field));
      }
    }
    return found;
  }();
  return fields;
}

}  // namespace

// `column` is a position in MACHINE_COLUMNS and is not checked. The type is chosen at compile
// time, with bool tested before the numbers so that it comes out as truth_text and not as a digit.
std::string _machine_text(const RangeRow& row, std::size_t column) {
  return std::visit(
      [&](auto member) -> std::string {
        const auto& cell = row.*member;
        using Cell = std::decay_t<decltype(cell)>;
        if constexpr (std::is_same_v<Cell, DesignationList>) {
          return cell.joined();
        } else if constexpr (std::is_same_v<Cell, bool>) {
          return std::string(truth_text(cell));
        } else {
          return plain_number_text(cell);
        }
      },
      machine_fields()[column]->member);
}

// Joins the fields with semicolons and ends the record with CR LF, which is written even when
// there are no fields.
std::string _csv_record(const std::vector<std::string>& fields) {
  std::string record;
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (i > 0) record += ';';
    append_csv_field(record, fields[i]);
  }
  record += "\r\n";
  return record;
}

void stream_csv_text(const AnalysisResult& result, const TextSink& sink) {
  detail::PieceBuffer out(sink);
  // The buffer's own string, so fields are appended without a copy in between; the reference stays
  // valid across spills, which only clear the string.
  std::string& text = out.text();
  for (std::size_t i = 0; i < MACHINE_COLUMNS.size(); ++i) {
    if (i > 0) text += ';';
    append_csv_field(text, MACHINE_COLUMNS[i].label);
  }
  text += "\r\n";
  for (const auto& row : result.ranges) {
    for (std::size_t i = 0; i < MACHINE_COLUMNS.size(); ++i) {
      if (i > 0) text += ';';
      append_csv_field(text, _machine_text(row, i));
      // Checked after each field and not just after each row, so one row with long fields cannot
      // pile up in the buffer.
      out.spill();
    }
    text += "\r\n";
    out.spill();
  }
  out.flush();
}

std::string csv_text(const AnalysisResult& result) {
  std::string text;
  stream_csv_text(result, [&](std::string_view piece) { text += piece; });
  return text;
}

}  // namespace orbilane
