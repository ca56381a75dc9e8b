// Any bytes as a Known Objects CSV: both analyses either give a result or one
// of the program's own errors, and every rendering of a result reads back to
// the same values.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <variant>
#include <vector>

#include "fuzz_support.hpp"
#include "orbilane/compact_analysis.hpp"
#include "orbilane/compact_files.hpp"
#include "orbilane/errors.hpp"
#include "orbilane/json_text.hpp"
#include "orbilane/number_text.hpp"
#include "orbilane/page.hpp"
#include "orbilane/range_analysis.hpp"
#include "orbilane/renderings.hpp"
#include "orbilane/result_files.hpp"
#include "orbilane/spreadsheets.hpp"

namespace orbilane::fuzzing {
namespace {

using ordered_json = nlohmann::ordered_json;

// The double a plain number text stands for; fails on anything else.
double read_number(std::string_view text, const std::string& where) {
  // std::from_chars takes neither leading blanks nor a leading "+", and it stops at the first
  // character it cannot use. Requiring end to reach the end of the text is what turns "1.5x" into
  // a failure instead of a reading of 1.5. A value too large for a double fails through ec.
  double value = 0.0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  check(ec == std::errc{} && end == text.data() + text.size(),
        where + ": not a number: '" + std::string(text) + "'");
  return value;
}

// Compares the two doubles by the text plain_number_text gives them and not with ==, so they agree
// exactly when they would be printed alike.
void same_number(double read, double written, const std::string& where) {
  check(plain_number_text(read) == plain_number_text(written),
        where + ": " + plain_number_text(read) + " read back, " + plain_number_text(written) +
            " written");
}

// One cell of the CSV or XML file against the value it was made from.
void check_cell(std::string_view text, const MachineValue& value, const std::string& where) {
  // Integers, truth values and texts must match character for character, so "01" fails for 1.
  // Doubles are parsed first, so a different spelling of the same number passes.
  if (const auto* integer = std::get_if<std::int64_t>(&value)) {
    check(text == std::to_string(*integer), where + ": integer " + std::string(text));
  } else if (const auto* number = std::get_if<double>(&value)) {
    same_number(read_number(text, where), *number, where);
  } else if (const auto* truth = std::get_if<bool>(&value)) {
    check(text == (*truth ? "True" : "False"), where + ": truth value " + std::string(text));
  } else {
    check(text == std::get<std::string>(value), where + ": text differs");
  }
}

// Our JSON tree against what an independent parser made of its text.
void compare_json(const JsonValue& ours, const ordered_json& theirs, const std::string& where) {
  // Walks both trees in step and picks the check from the type our node holds. The where text
  // grows with each level, "JSON" first, then ".key" or "[0]", so a failure names the exact node.
  std::visit(
      [&](const auto& value) {
        using T = std::decay_t<decltype(value)>;
        if constexpr (std::is_same_v<T, std::nullptr_t>) {
          check(theirs.is_null(), where + ": null expected");
        } else if constexpr (std::is_same_v<T, bool>) {
          check(theirs.is_boolean() && theirs.get<bool>() == value, where + ": boolean");
        } else if constexpr (std::is_same_v<T, std::int64_t>) {
          // The parser stores non-negative integers as unsigned, and is_number_integer accepts
          // both kinds, so 5 and -5 both pass here.
          check(theirs.is_number_integer() && theirs.get<std::int64_t>() == value,
                where + ": integer");
        } else if constexpr (std::is_same_v<T, double>) {
          // A double has to be written with a point or an exponent. If 2.0 came out as "2", the
          // parser would make an integer of it and this check would fail, although the value is
          // equal.
          check(theirs.is_number_float(), where + ": floating-point number expected");
          same_number(theirs.get<double>(), value, where);
        } else if constexpr (std::is_same_v<T, std::string>) {
          check(theirs.is_string() && theirs.get<std::string>() == value, where + ": string");
        } else if constexpr (std::is_same_v<T, JsonValue::Array>) {
          // The size is settled before the loop because indexing a const array past its end is
          // undefined.
          check(theirs.is_array() && theirs.size() == value.size(), where + ": array size");
          for (std::size_t i = 0; i < value.size(); ++i) {
            compare_json(value[i], theirs[i], where + "[" + std::to_string(i) + "]");
          }
        } else {
          // A key written twice would become one entry in the parsed object, so the size check
          // catches duplicates too. It also keeps value[i] in range below.
          check(theirs.is_object() && theirs.size() == value.size(), where + ": object size");
          std::size_t i = 0;
          // ordered_json keeps keys in the order of the text, where the default json type would
          // sort them. That is what lets i run along our own members and makes a change of key
          // order a failure.
          for (auto it = theirs.begin(); it != theirs.end(); ++it, ++i) {
            check(it.key() == value[i].first, where + ": key order at " + value[i].first);
            compare_json(value[i].second, it.value(), where + "." + value[i].first);
          }
        }
      },
      ours.variant());
}

// The export dialect: ";" between fields, quotes where needed, CR LF ends.
std::vector<std::vector<std::string>> read_export_csv(std::string_view text) {
  std::vector<std::vector<std::string>> records;
  std::vector<std::string> record;
  std::string field;
  std::size_t i = 0;
  // Each pass reads one field and the separator behind it. For example a;"b;""c""" followed by CR
  // LF gives one record with the fields a and b;"c".
  while (i < text.size()) {
    if (text[i] == '"') {
      ++i;
      while (true) {
        check(i < text.size(), "CSV: quoted field not closed");
        // Inside quotes a doubled quote stands for one quote character and the field goes on. A
        // single one closes the field, and only ";" or CR may follow it.
        if (text[i] == '"') {
          if (i + 1 < text.size() && text[i + 1] == '"') {
            field += '"';
            i += 2;
            continue;
          }
          ++i;
          break;
        }
        field += text[i++];
      }
      check(i < text.size() && (text[i] == ';' || text[i] == '\r'),
            "CSV: text after a closing quote");
    }
    while (i < text.size() && text[i] != ';' && text[i] != '\r') field += text[i++];
    // Besides rejecting a field that runs to the end of the text, this keeps the read of text[i]
    // below in range.
    check(i < text.size(), "CSV: last record without CR LF");
    record.push_back(std::move(field));
    // A moved-from string has an unspecified value, so it is cleared before the next field is
    // appended to it. The same holds for record further down.
    field.clear();
    if (text[i] == ';') {
      ++i;
      continue;
    }
    check(i + 1 < text.size() && text[i + 1] == '\n', "CSV: CR without LF");
    i += 2;
    records.push_back(std::move(record));
    record.clear();
  }
  return records;
}

// Undoes the escaping in a single pass. The text "&amp;lt;" gives "&lt;" and not "<", because i
// jumps past the whole reference and the "&" it produced is not looked at again.
std::string html_unescape(std::string_view text) {
  static const std::pair<std::string_view, char> references[] = {
      {"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&#x27;", '\''}};
  std::string plain;
  for (std::size_t i = 0; i < text.size();) {
    bool replaced = false;
    if (text[i] == '&') {
      for (const auto& [reference, c] : references) {
        if (text.substr(i).starts_with(reference)) {
          plain += c;
          i += reference.size();
          replaced = true;
          break;
        }
      }
      // Only the five references in the table count. Any other one, such as "&#10;", fails here
      // just like a lone "&".
      check(replaced, "XML: a bare '&'");
    } else {
      plain += text[i++];
    }
  }
  return plain;
}

void check_text_table(const AnalysisResult& result) {
  const std::string table = text_table(result);
  check(!table.empty() && table.back() == '\n', "text table: no final line feed");
  check(table.starts_with("Mag limit"), "text table: heading");
  // A line feed inside an object name splits its row over several lines, so rows can no longer be
  // matched to lines by position. For such results only the heading and the final line feed are
  // checked.
  bool one_line_rows = true;
  for (const auto& row : result.ranges) {
    for (const auto& name : row.examples) {
      if (name.find_first_of("\n") != std::string::npos) one_line_rows = false;
    }
  }
  if (!one_line_rows) return;
  // The views point into table, which has to stay unchanged while they are used. The final line
  // feed checked above means find succeeds on every pass, so end + 1 stays within rest.
  std::vector<std::string_view> lines;
  std::string_view rest = table;
  while (!rest.empty()) {
    auto end = rest.find('\n');
    lines.push_back(rest.substr(0, end));
    rest.remove_prefix(end + 1);
  }
  // Two lines come before the rows, which is why row r is looked up at 2 + r.
  check(lines.size() == 2 + result.ranges.size(), "text table: line count");
  for (std::size_t r = 0; r < result.ranges.size(); ++r) {
    const RangeRow& row = result.ranges[r];
    std::string_view line = lines[2 + r];
    std::vector<std::string_view> cells;
    // Only the first seven separators are cut. What is left in line is the names column, so a name
    // that itself contains " | " does no harm there.
    for (int c = 0; c < 7; ++c) {
      auto bar = line.find(" | ");
      check(bar != std::string_view::npos, "text table: too few columns");
      std::string_view cell = line.substr(0, bar);
      // Drops the padding on the right. For "<18" and two blanks the size is 5 and the last
      // non-blank is at 2, so 5 - 3 = 2 characters go. In an all-blank cell npos + 1 wraps to 0
      // and the whole cell is removed.
      cell.remove_suffix(cell.size() - (cell.find_last_not_of(' ') + 1));
      cells.push_back(cell);
      line.remove_prefix(bar + 3);
    }
    check(cells[0] == "<" + std::to_string(row.mag_high), "text table: mag limit");
    check(cells[1] == std::to_string(row.count), "text table: count");
    check(line == row.examples.joined(), "text table: object names");
  }
}

void check_csv(const AnalysisResult& result) {
  const auto records = read_export_csv(csv_text(result));
  // One header record comes before the rows, so row r is at records[r + 1]. This check must come
  // first, because the loops below index records without further tests.
  check(records.size() == 1 + result.ranges.size(), "CSV: record count");
  for (std::size_t c = 0; c < MACHINE_COLUMNS.size(); ++c) {
    check(records[0].size() == MACHINE_COLUMNS.size() && records[0][c] == MACHINE_COLUMNS[c].label,
          "CSV: header");
  }
  for (std::size_t r = 0; r < result.ranges.size(); ++r) {
    check(records[r + 1].size() == MACHINE_COLUMNS.size(), "CSV: field count");
    for (std::size_t c = 0; c < MACHINE_COLUMNS.size(); ++c) {
      check_cell(records[r + 1][c], _machine_value(result.ranges[r], MACHINE_COLUMNS[c].field),
                 "CSV row " + std::to_string(r) + " " + std::string(MACHINE_COLUMNS[c].label));
    }
  }
}

// What XML 1.0 can hold of a text: C0 controls other than tab, line feed
// and carriage return, and U+FFFE and U+FFFF, become U+FFFD.
std::string xml_safe_text(std::string_view utf8) {
  std::string out;
  for (std::size_t i = 0; i < utf8.size(); ++i) {
    // Where char is signed, bytes from 0x80 up would be negative and would pass the test below
    // 0x20. The cast keeps UTF-8 sequences from being taken for control characters.
    const auto byte = static_cast<unsigned char>(utf8[i]);
    if (byte < 0x20 && byte != '\t' && byte != '\n' && byte != '\r') {
      out += "\xEF\xBF\xBD";
    } else if (byte == 0xEF && utf8.substr(i, 2) == "\xEF\xBF" && i + 2 < utf8.size() &&
               (utf8[i + 2] == '\xBE' || utf8[i + 2] == '\xBF')) {
      out += "\xEF\xBF\xBD";
      // Together with the ++i of the loop this passes over all three bytes of the sequence, so one
      // character becomes one U+FFFD.
      i += 2;
    } else {
      out += utf8[i];
    }
  }
  return out;
}

// Only texts are changed. Numbers and truth values pass through as they are.
MachineValue xml_safe(MachineValue value) {
  if (auto* text = std::get_if<std::string>(&value)) *text = xml_safe_text(*text);
  return value;
}

void check_xml(const AnalysisResult& result) {
  const fs::path path = scratch_folder() / "result.xml";
  write_xml(result, path);
  const std::string xml = get_file(path);
  check(
      xml.starts_with("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Orbilane version=\"1.4.1\">\n"),
      "XML: prolog");
  check(xml.ends_with("</Orbilane>\n"), "XML: root end");
  // The position only moves forward: each search starts where the last value ended, so rows and
  // columns are expected in the order of result.ranges and MACHINE_COLUMNS.
  std::size_t position = 0;
  for (std::size_t r = 0; r < result.ranges.size(); ++r) {
    position = xml.find("    <Range>\n", position);
    check(position != std::string::npos, "XML: missing Range " + std::to_string(r));
    for (const auto& column : MACHINE_COLUMNS) {
      const std::string open = "      <" + std::string(column.label) + ">";
      const std::string close = "</" + std::string(column.label) + ">\n";
      position = xml.find(open, position);
      check(position != std::string::npos, "XML: missing " + open);
      position += open.size();
      const auto end = xml.find(close, position);
      check(end != std::string::npos, "XML: unclosed " + open);
      const std::string_view raw(xml.data() + position, end - position);
      // A "<" belonging to a value must have been escaped. This also catches a missing closing
      // tag, since the search would then run on to a later one and take in the markup between.
      check(raw.find('<') == std::string_view::npos, "XML: markup inside a value");
      // The file is unescaped while the expected value gets the U+FFFD replacements, because the
      // characters they stand for cannot be recovered from the XML.
      check_cell(html_unescape(raw), xml_safe(_machine_value(result.ranges[r], column.field)),
                 "XML row " + std::to_string(r) + " " + std::string(column.label));
      position = end + close.size();
    }
  }
  check(xml.find("<Range>", position) == std::string::npos, "XML: extra Range");
}

void check_result(const AnalysisResult& result) {
  check(result.range_count == static_cast<std::int64_t>(result.ranges.size()), "range_count");
  check(result.total_objects > 0 && !result.ranges.empty(), "a result holds objects");
  // Counts are cumulative. With 9 objects in total, rows counting 2, 5 and 9 pass, while 2, 2 and
  // 9 fail because a row must add at least one object. Starting from 0 also rules out an empty
  // first row.
  std::int64_t previous = 0;
  for (const auto& row : result.ranges) {
    check(row.count > previous, "counts grow");
    previous = row.count;
    check(row.examples.size() == static_cast<std::size_t>(row.count), "one name per object");
    check(row.mag_high == row.mag_low + 1, "whole-magnitude class");
    // The widened lower limit never goes below zero, even for negative motion.
    check(row.speed_low >= 0.0 && row.speed_low <= std::max(0.0, row.actual_speed_min) &&
              row.actual_speed_min <= row.actual_speed_max &&
              row.actual_speed_max <= row.speed_high,
          "motion limits enclose the actual motion");
    check(row.pa_start_unwrapped <= row.actual_pa_min &&
              row.actual_pa_end_unwrapped <= row.pa_end_unwrapped,
          "angle limits enclose the actual angles");
    // A span may be the full 360 degrees, but a start angle may not, since 360 would be a second
    // way to write 0.
    check(row.actual_pa_span >= 0.0 && row.actual_pa_span <= 360.0, "actual span within a turn");
    check(row.pa_low >= 0.0 && row.pa_low < 360.0, "widened start within a turn");
  }
  check(previous == result.total_objects, "last row counts every object");

  check_text_table(result);
  check_csv(result);
  ordered_json parsed;
  const std::string text = json_text(to_json(result));
  // The parse error is turned into a property failure so that its message is printed before the
  // process stops.
  try {
    parsed = ordered_json::parse(text);
  } catch (const std::exception& error) {
    fail(std::string("JSON does not parse: ") + error.what());
  }
  compare_json(to_json(result), parsed, "JSON");
  check_xml(result);
  (void)_embedded_data(result);
  (void)_ods_content("Orbilane", _text_matrix(result));
}

void check_compact(const CompactResult& compact) {
  for (const auto& column : SHORT_COLUMNS) {
    check(std::isfinite(compact.*column.field), "compact value not finite");
  }
  check(compact.motion_min >= 0.0, "compact motion below zero");
  const auto records = read_export_csv(short_csv_text(compact));
  // The compact file holds a header and a single row of values. The shape is checked before
  // records[1][c] is read.
  check(records.size() == 2 && records[1].size() == SHORT_COLUMNS.size(), "compact CSV shape");
  for (std::size_t c = 0; c < SHORT_COLUMNS.size(); ++c) {
    same_number(read_number(records[1][c], "compact CSV"), compact.*SHORT_COLUMNS[c].field,
                "compact CSV " + std::string(SHORT_COLUMNS[c].label));
  }
  (void)short_text(compact);
  compare_json(to_json(compact), ordered_json::parse(json_text(to_json(compact))), "compact JSON");
}

}  // namespace
}  // namespace orbilane::fuzzing

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace orbilane;
  using namespace orbilane::fuzzing;
  const fs::path input = scratch_folder() / "known_objects.csv";
  put_file(input, std::string_view(reinterpret_cast<const char*>(data), size));

  // Set only once the full analysis has given a result, so that the last block can tell whether a
  // refusal there is acceptable.
  bool analysed = false;
  try {
    // Only the program's own Error is a permitted refusal. An exception of another type leaves
    // this function and ends the run as a crash, and a broken property aborts inside check without
    // reaching the catch.
    check_result(analyze_csv(input));
    analysed = true;
  } catch (const Error&) {
  }
  try {
    check_compact(analyze_limiting_magnitude(input));
  } catch (const Error&) {
  }
  // Every object the full analysis counted lies at or below this limit.
  try {
    check_compact(analyze_limiting_magnitude(input, 1e300));
  } catch (const Error& error) {
    // The rule holds in one direction only: if the full analysis refused the file, the compact one
    // is free to succeed or to fail.
    check(!analysed,
          std::string("compact analysis fails where the full one worked: ") + error.what());
  }
  return 0;
}
