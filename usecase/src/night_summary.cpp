// The night's summary files: the JSON and CSV forms of every field's outcome
// (the page is built from the same JSON), written together.
#include <string>
#include <type_traits>
#include <utility>

#include "night_json.hpp"
#include "orbilane/json_text.hpp"
#include "orbilane/night.hpp"
#include "orbilane/number_text.hpp"
#include "orbilane/page.hpp"
#include "orbilane/path_text.hpp"
#include "orbilane/paths.hpp"
#include "orbilane/renderings.hpp"
#include "orbilane/text.hpp"

namespace orbilane {

namespace {

// Turns a night's outcome into JSON and CSV text and writes both, with the page if asked for, as
// one batch. The small helpers decide how a missing value looks: null in JSON, an empty cell in
// CSV. The JSON tree is built in one place for two readers, the summary file without page links
// and the night page with them.
template <typename T>
JsonValue json_or_null(const std::optional<T>& value) {
  return value ? JsonValue(*value) : JsonValue();
}

// The pointer to member lets one helper serve the motion and PA limits alike; a field without a
// compact result gives null, not 0, which would read as a real limit.
JsonValue compact_member(const FieldOutcome& field, double CompactResult::*member) {
  return field.compact ? JsonValue((*field.compact).*member) : JsonValue();
}

// The field's page as the night page links it: each folder name's own
// bytes percent-encoded, as encodeURIComponent encodes a UTF-8 name.
std::string page_address(const NightResult& night, const FieldOutcome& field) {
  std::string address;
  // The root's own field keeps an empty prefix, so its address is the bare file name.
  if (field.relative != ".") {
    // The slash is added after encoding, so it stays a separator: a field at "a b/c" below the
    // root gives "a%20b/c/" and the file name. The path below the root also holds with a separate
    // output folder, because the run repeats the same relative paths there, next to the summary.
    for (const fs::path& part : field.folder.lexically_relative(night.root)) {
      address += percent_encoded(path_bytes(part), "-_.!~*'()") + "/";
    }
  }
  return address + std::string(WEBSITE_FILE_NAME);
}

template <typename T>
std::string cell(const std::optional<T>& value) {
  if (!value) return {};
  // The choice is made at compile time, so plain_number_text is never instantiated for a string.
  if constexpr (std::is_same_v<T, std::string>) {
    return *value;
  } else {
    return plain_number_text(*value);
  }
}

std::string compact_cell(const FieldOutcome& field, double CompactResult::*member) {
  return field.compact ? plain_number_text((*field.compact).*member) : std::string();
}

}  // namespace

namespace detail {

JsonValue night_json(const NightResult& night, bool page_links) {
  JsonValue::Array fields;
  for (const auto& field : night.fields) {
    // A missing value is still written, as null: the page's script tests for null, and an absent
    // key would show as the word "undefined".
    JsonValue::Object members = {
        {"folder", field.relative},
        {"status", field_status_name(field.status)},
        {"source_file", json_or_null(field.source_file)},
        {"total_objects", json_or_null(field.total_objects)},
        {"skipped_objects", json_or_null(field.skipped_objects)},
        {"range_count", json_or_null(field.range_count)},
        {"motion_min", compact_member(field, &CompactResult::motion_min)},
        {"motion_max", compact_member(field, &CompactResult::motion_max)},
        {"pa_min", compact_member(field, &CompactResult::pa_min)},
        {"pa_max", compact_member(field, &CompactResult::pa_max)},
        {"error", json_or_null(field.error)},
    };
    // Failed fields get an address too; the page's script links only the analysed ones.
    if (page_links) members.emplace_back("page", page_address(night, field));
    fields.push_back(std::move(members));
  }
  return JsonValue::object({
      {"schema_version", 1},
      {"application", APP_NAME},
      {"application_version", APP_VERSION},
      {"generated_utc", night.generated_utc},
      {"root", path_text(night.root)},
      {"magnitude_limit", night.limit_magnitude},
      {"field_count", night.fields.size()},
      {"analysed_count", night.count(FieldStatus::analysed)},
      {"failed_count", night.count(FieldStatus::failed)},
      {"needs_tycho_count", night.count(FieldStatus::needs_tycho)},
      {"fields", std::move(fields)},
  });
}

}  // namespace detail

// These names are data, not just labels: they stand in the JSON and CSV, and the page compares
// them and uses them as row classes.
std::string_view field_status_name(FieldStatus status) {
  switch (status) {
    case FieldStatus::analysed:
      return "analysed";
    case FieldStatus::needs_tycho:
      return "needs_tycho";
    // Leaves the switch for the shared return below, so a value outside the enumerators also gets
    // a name.
    case FieldStatus::failed:
      break;
  }
  return "failed";
}

std::string night_json_text(const NightResult& night) {
  return json_text(detail::night_json(night, false)) + "\n";
}

// The cells follow the header by position only, so a column added to one must be added at the same
// place in the other. The byte order mark is not part of this text; write_night_summary puts it in
// front.
std::string night_csv_text(const NightResult& night) {
  std::string text =
      _csv_record({"Folder", "Status", "Source_file", "Total_objects", "Skipped_objects",
                   "Range_count", "Motion_min", "Motion_max", "PA_min", "PA_max", "Error"});
  for (const auto& field : night.fields) {
    text += _csv_record({field.relative, std::string(field_status_name(field.status)),
                         cell(field.source_file), cell(field.total_objects),
                         cell(field.skipped_objects), cell(field.range_count),
                         compact_cell(field, &CompactResult::motion_min),
                         compact_cell(field, &CompactResult::motion_max),
                         compact_cell(field, &CompactResult::pa_min),
                         compact_cell(field, &CompactResult::pa_max), cell(field.error)});
  }
  return text;
}

WrittenFiles write_night_summary(const NightResult& night, bool include_website) {
  // Made first, since the batch's files are placed in this folder.
  create_folders(night.summary_dir);
  // The summary files take their places together, after one barrier.
  FileBatch batch;
  WrittenFiles written;
  const std::string stem(NIGHT_STEM);
  const fs::path json_path = night.summary_dir / (stem + ".json");
  batch.add(json_path).write_text(night_json_text(night));
  written.emplace_back("json", json_path);
  const fs::path csv_path = night.summary_dir / (stem + ".csv");
  // Byte for byte: the CR LF record ends stay on every platform.
  batch.add(csv_path).write("\xEF\xBB\xBF" + night_csv_text(night));
  written.emplace_back("csv", csv_path);
  if (include_website) {
    const fs::path html_path = night.summary_dir / (stem + ".html");
    batch.add(html_path).write(night_html_text(night));
    written.emplace_back("html", html_path);
  }
  // The paths were noted as the files were added, but the list is returned only once the commit
  // has come back.
  batch.commit();
  return written;
}

}  // namespace orbilane
