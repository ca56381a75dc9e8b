// A whole night at once: every field below a root folder analysed and
// written as the one-folder command would, on several threads, and one
// summary of the night. Both front ends call this.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "orbilane/analyze_folder.hpp"
#include "orbilane/compact_analysis.hpp"
#include "orbilane/result_files.hpp"

namespace orbilane {

namespace fs = std::filesystem;

// A folder below the root that is a field.
struct NightField {
  fs::path folder;       // resolved
  std::string relative;  // "/" separators; "." for the root itself
  bool has_csv = false;  // false: FITS images only, or the search failed
  std::size_t fits_count = 0;
  std::optional<std::string> error;  // the search's or the folder listing's failure
};

// The fields at or below `root`, ordered by `relative`. Hidden folders,
// links to folders and `skip` (with what lies below it) are not entered.
// The folders' CSV searches, which read the files, run on `jobs` threads.
std::vector<NightField> find_night_fields(const fs::path& root, const fs::path& skip = {},
                                          std::size_t jobs = 1);

enum class FieldStatus { analysed, failed, needs_tycho };

struct FieldOutcome {
  std::string relative;
  fs::path folder;  // resolved
  FieldStatus status = FieldStatus::failed;
  std::size_t fits_count = 0;
  std::optional<std::string> source_file;
  std::optional<std::int64_t> total_objects;
  std::optional<std::int64_t> skipped_objects;
  std::optional<std::int64_t> range_count;
  std::optional<CompactResult> compact;
  std::optional<std::string> error;
};

struct NightRequest {
  fs::path root;
  fs::path output_dir;  // empty: every field's own folder, the summary in root
  std::vector<std::string> formats = DEFAULT_FORMATS;
  double limit_magnitude = DEFAULT_LIMIT_MAGNITUDE;
  bool include_website = true;
  bool run_tycho = false;  // fields with FITS images only
  TychoSettings tycho;
  // Closes the message of a field left for Tycho: how this front end runs it.
  std::string tycho_advice = "Use --analyze-with-tycho to run the separate Tycho mode-18 analysis.";
  std::size_t jobs = 1;
};

struct NightProgress {
  std::size_t done = 0;
  std::size_t total = 0;
  std::size_t failed = 0;
  std::chrono::steady_clock::duration elapsed{};
  std::optional<std::string> tycho_field;  // the field whose Tycho run is under way
};

struct NightResult {
  fs::path root;         // resolved
  fs::path summary_dir;  // resolved
  double limit_magnitude = DEFAULT_LIMIT_MAGNITUDE;
  std::string generated_utc;
  std::vector<FieldOutcome> fields;  // ordered by relative path
  bool stopped = false;              // a stop request left fields undone or cut them short

  std::size_t count(FieldStatus status) const;
};

using NightProgressSink = std::function<void(const NightProgress&)>;

// The fields of a night, found before any is analysed, so that a front end
// can ask about the Tycho runs first.
struct NightPlan {
  fs::path root;        // resolved
  fs::path output_dir;  // resolved; empty: every field's own folder
  std::vector<NightField> fields;

  // Fields with FITS images but no CSV: the ones Tycho would have to run for.
  std::size_t tycho_field_count() const;
};

// NotFoundError when there is no field at all.
NightPlan plan_night(const NightRequest& request);

// Analyses and writes every planned field; a failing field is recorded and
// the others go on. `progress` is called after each field from the worker
// that finished it, and before each Tycho run, one call at a time. After a
// stop request no new field starts; the undone ones are recorded as failed.
// Writes no summary.
NightResult run_night(const NightRequest& request, const NightPlan& plan,
                      const NightProgressSink& progress = {}, std::stop_token stop = {});

// Plans and runs the night in one go.
NightResult run_night(const NightRequest& request, const NightProgressSink& progress = {},
                      std::stop_token stop = {});

// The summary files, in this order: json, csv and html unless
// `include_website` is false.
std::string night_json_text(const NightResult& night);
std::string night_csv_text(const NightResult& night);  // without byte-order mark
std::string night_html_text(const NightResult& night);
WrittenFiles write_night_summary(const NightResult& night, bool include_website);

inline constexpr std::string_view NIGHT_STEM = "orbilane_night";

std::string_view field_status_name(FieldStatus status);

}  // namespace orbilane
