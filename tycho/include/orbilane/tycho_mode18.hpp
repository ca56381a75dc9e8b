// The Tycho bridge: FITS folder scan and header reader, the plate-solution
// check, and the supervised run of Tycho's command-line mode 18 that turns the
// first image of a folder into a Known Objects CSV.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "orbilane/json_text.hpp"
#include "orbilane/tycho_process.hpp"

namespace orbilane {

namespace fs = std::filesystem;

// ---- FITS folder scan and header reader ----

inline constexpr std::array<std::string_view, 3> FITS_EXTENSIONS = {".fit", ".fts", ".fits"};
inline constexpr std::string_view TRACKING_EXTENSION = ".trk";

// The folder's FITS images (direct entries), sorted by lower-cased name.
// Empty for a missing folder or a file.
std::vector<fs::path> find_fits_files(const fs::path& folder);

// The same for Tycho tracking files (".trk").
std::vector<fs::path> find_tracking_files(const fs::path& folder);

using FitsHeader = std::map<std::string, std::string, std::less<>>;

// The keywords and value texts of the primary header, read block by block
// up to its END card. PlateSolveError for a header that the file ends inside.
FitsHeader read_primary_fits_header(const fs::path& path);

// The value text of one 80-character card: comment dropped, string quotes
// removed, trimmed.
std::string _fits_value(std::string_view card);

// ---- Plate-solution check ----

struct PlateSolutionReport {
  std::string reference_image;
  std::string reference_image_name;
  std::int64_t fits_file_count = 0;
  bool plate_solved = false;
  std::vector<std::string> missing_requirements;
  std::optional<std::string> ctype1;
  std::optional<std::string> ctype2;
  std::optional<std::string> a_order;
  std::optional<std::string> b_order;
};

// Inspects the first FITS image of the folder. NotFoundError without FITS
// files; the header reader's failures pass through.
PlateSolutionReport inspect_reference_plate_solution(const fs::path& folder);

// The inspection, failing with PlateSolveError unless the image is solved.
PlateSolutionReport require_plate_solved(const fs::path& folder);

// ---- Mode-18 export run ----

inline constexpr std::string_view EXPECTED_HEADER =
    "Item,Speed,PA,Mag,Dist(AU),Number,Name,X,Y,RA,DE";
inline constexpr std::string_view DEFAULT_TYCHO_PATH = "C:\\Program Files\\Tycho\\Tycho.exe";
inline constexpr std::array<std::string_view, 2> WINDOW_MODES = {"minimized", "maximized"};
inline constexpr std::string_view DEFAULT_WINDOW_MODE = WINDOW_MODES[0];
inline constexpr std::int64_t DEFAULT_TYCHO_TIMEOUT_SECONDS = 300;
inline constexpr std::string_view DEFAULT_STATUS_NAME = "tycho_mode18_status.json";
inline constexpr std::string_view RUNTIME_CSV_NAME = "known_objects_runtime.csv";

struct TychoStatusReport {
  std::string started_at;
  std::optional<std::string> finished_at;
  bool success = false;
  std::optional<std::string> error;
  std::string tycho_path;
  std::string input_folder;
  std::string output_csv;
  std::string window_mode;
  std::vector<std::int64_t> existing_tycho_pids;
  std::optional<std::int64_t> export_process_id;
  std::optional<std::int64_t> exit_code;
  std::optional<std::int64_t> crash_event_count;
  std::int64_t fits_file_count = 0;
  std::int64_t tracking_file_count = 0;
  std::string reference_image;
  std::optional<bool> plate_solved;
  std::vector<std::string> plate_solve_missing_requirements;
  std::int64_t loaded_fits_file_count = 0;
  std::int64_t csv_line_count = 0;
  std::optional<std::string> csv_sha256;
};

// The report as a JSON object, its fields in record order.
JsonValue status_report_json(const TychoStatusReport& report);

// The executable: `value` when given, else TYCHO_EXE, else the default path,
// resolved. NotFoundError when it is not an existing file.
fs::path resolve_tycho_path(const fs::path& value = {});

// The argument vector that starts mode 18.
std::vector<std::string> _command_for(const fs::path& tycho_path, const fs::path& input_folder,
                                      const fs::path& output_csv);

// How Tycho is started; the defaults are those of both front ends.
struct TychoSettings {
  fs::path tycho_path;  // empty: TYCHO_EXE or the default path
  std::int64_t timeout_seconds = DEFAULT_TYCHO_TIMEOUT_SECONDS;
  std::string window_mode = std::string(DEFAULT_WINDOW_MODE);
  // A requested stop ends Tycho's processes and fails the run as interrupted.
  std::stop_token stop;
};

// One run: the folder whose first image Tycho loads, where the checked CSV
// and the report go, and how Tycho is started.
struct TychoRun {
  fs::path folder;
  fs::path output_csv;
  fs::path status_path;  // empty: the default report name beside the CSV
  TychoSettings settings;
};

// The system services a run asks about Tycho processes. Tests replace them
// to play the Windows answers; the defaults are the real ones.
struct TychoSystem {
  std::function<std::vector<std::int64_t>()> existing_tycho_pids = _existing_tycho_pids;
  std::function<std::optional<std::int64_t>(std::uint32_t, const ZonedTime&, std::stop_token)>
      count_tycho_crashes = _count_tycho_crashes;
};

// Runs Tycho's mode 18 on a staged copy of the folder's first image and moves
// the checked CSV to `run.output_csv`. Returns the report of a successful
// run; every run that reaches its protected steps leaves the report file.
TychoStatusReport export_known_objects(const TychoRun& run, const TychoSystem& system = {});

}  // namespace orbilane
