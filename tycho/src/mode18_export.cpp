// The supervised mode-18 run: Tycho gets a private copy of the folder's first
// image, writes to a fresh temporary file, and only a CSV that passes every
// check replaces the destination. Every run that gets as far as starting its
// protected steps leaves a status report.
#include <algorithm>
#include <chrono>
#include <exception>
#include <thread>

#include "orbilane/crypto.hpp"
#include "orbilane/errors.hpp"
#include "orbilane/folder_lock.hpp"
#include "orbilane/json_text.hpp"
#include "orbilane/leftovers.hpp"
#include "orbilane/path_text.hpp"
#include "orbilane/paths.hpp"
#include "orbilane/text.hpp"
#include "orbilane/tycho_mode18.hpp"
#include "orbilane/whole_file.hpp"

namespace orbilane {
namespace {

constexpr std::string_view BYTE_ORDER_MARK = "\xEF\xBB\xBF";

std::string hex_text(const unsigned char* bytes, std::size_t count, bool upper) {
  const char* digits = upper ? "0123456789ABCDEF" : "0123456789abcdef";
  std::string text;
  text.reserve(count * 2);
  for (std::size_t i = 0; i < count; ++i) {
    text += digits[bytes[i] >> 4];
    text += digits[bytes[i] & 0x0F];
  }
  return text;
}

std::string sha256_upper_hex(std::string_view bytes) {
  const Sha256Digest digest = sha256(bytes);
  return hex_text(digest.data(), digest.size(), true);
}

fs::path tycho_candidate(const fs::path& value) {
  if (!value.empty()) return value;
  if (const auto from_environment = environment_value("TYCHO_EXE");
      from_environment && !from_environment->empty()) {
    return path_from_text(*from_environment);
  }
  return path_from_text(DEFAULT_TYCHO_PATH);
}

template <typename T>
JsonValue optional_json(const std::optional<T>& value) {
  return value ? JsonValue(*value) : JsonValue();
}

JsonValue text_list_json(const std::vector<std::string>& texts) {
  JsonValue::Array array;
  for (const std::string& text : texts) array.emplace_back(text);
  return array;
}

// A read-only copy (kept from the image) would make the deletion fail on
// Windows, so the staging folder is made writable first. A fresh copy that a
// virus scanner holds open resists for a moment, so the removal is retried
// briefly. What still cannot be removed is left: its lock ends with the run,
// so a later run that looks into the folder removes it.
void remove_staging_folder(const fs::path& staging) {
  for (int attempt = 0; attempt < 20; ++attempt) {
    if (attempt > 0) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    if (!remove_folder_tree(staging)) return;
  }
}

bool path_exists(const fs::path& path) {
  std::error_code code;
  return fs::exists(fs::symlink_status(extended_length_path(path), code));
}

TychoExportError interrupted() { return TychoExportError("Tycho mode 18 was interrupted."); }

struct RunPaths {
  fs::path source;
  fs::path destination;
  fs::path temporary_csv;
  fs::path staging;
  fs::path reference_image;
  ZonedTime started_at;
};

// Steps of the run that write the report, from the plate check to the rename.
void run_protected_steps(const RunPaths& paths, const TychoSettings& settings,
                         const TychoSystem& system, TychoStatusReport& report) {
  const PlateSolutionReport plate = require_plate_solved(paths.source);
  report.plate_solved = true;
  report.plate_solve_missing_requirements = plate.missing_requirements;

  const fs::path executable = resolve_tycho_path(settings.tycho_path);
  report.tycho_path = path_text(executable);

  std::error_code code;
  if (!fs::create_directory(extended_length_path(paths.staging), code)) {
    throw_file_system_error(code ? code : std::make_error_code(std::errc::file_exists),
                            paths.staging);
  }
  copy_file_with_times(extended_length_path(paths.reference_image),
                       extended_length_path(paths.staging / paths.reference_image.filename()));
  report.loaded_fits_file_count = 1;
  if (settings.stop.stop_requested()) throw interrupted();

  ProcessOptions process_options;
  process_options.creation_flags = _creation_flags();
  process_options.startup_info = _startup_info(settings.window_mode);
  const std::shared_ptr<ChildProcess> process = ChildProcess::start(
      _command_for(executable, paths.staging, paths.temporary_csv), process_options);
  report.export_process_id = process->id();

  // The keeper ends once Tycho has ended, or when this run leaves early: the
  // thread's end asks it to stop and waits for it.
  const std::jthread keeper([process, mode = settings.window_mode](std::stop_token stop) {
    name_current_thread("TychoWindowMode-" + std::to_string(process->id()));
    _keep_process_window_mode(*process, mode, stop);
  });

  // A limit beyond a century is no limit in practice, and keeps the clock
  // arithmetic inside its range.
  constexpr std::int64_t longest_seconds = 100LL * 366 * 24 * 3600;
  const ProcessOutcome outcome = process->wait(
      std::chrono::milliseconds(std::min(settings.timeout_seconds, longest_seconds) * 1000),
      settings.stop);
  if (outcome.interrupted) throw interrupted();
  if (outcome.timed_out) {
    throw TychoExportError("Tycho mode 18 timed out after " +
                           std::to_string(settings.timeout_seconds) + " seconds.");
  }
  const std::int64_t exit_code = outcome.exit_status.value_or(-1);
  report.exit_code = exit_code;

  // Asked for every process that ended by itself, before its status is judged.
  // The query may take its whole 30 seconds; a stop ends it.
  const std::optional<std::int64_t> answer =
      system.count_tycho_crashes(process->id(), paths.started_at, settings.stop);
  if (!answer || settings.stop.stop_requested()) throw interrupted();
  const std::int64_t crashes = *answer;
  report.crash_event_count = crashes;

  if (exit_code != 0) {
    const std::string details =
        std::string(trim_white_space(error_output_text(outcome.error_output)));
    throw TychoExportError("Tycho mode 18 exited with code " + std::to_string(exit_code) + "." +
                           (details.empty() ? "" : " Details: " + details));
  }
  if (crashes != 0) {
    throw TychoExportError("Windows recorded a Tycho crash for export process " +
                           std::to_string(process->id()) + ".");
  }
  if (!fs::is_regular_file(extended_length_path(paths.temporary_csv), code)) {
    throw TychoExportError("Tycho mode 18 did not create a Known Objects CSV.");
  }

  std::string text = read_text_file(extended_length_path(paths.temporary_csv));
  if (text.starts_with(BYTE_ORDER_MARK)) text.erase(0, BYTE_ORDER_MARK.size());
  const std::vector<std::string> lines = split_text_lines(text);
  if (lines.empty() || lines.front() != EXPECTED_HEADER) {
    throw TychoExportError("Unexpected Known Objects CSV header: " +
                           (lines.empty() ? std::string("(missing)") : lines.front()));
  }
  if (lines.size() < 2) {
    throw TychoExportError("Tycho Known Objects CSV contains no object rows.");
  }

  {
    // Same folder, so the rename replaces the destination atomically; under
    // the folder's lock, so that it never lands among another run's renames
    // of a bundle there.
    const FolderLocks held({paths.destination.parent_path()}, settings.stop);
    if (!held.held()) throw interrupted();
    fs::rename(extended_length_path(paths.temporary_csv), extended_length_path(paths.destination),
               code);
    if (code) throw_file_system_error(code, paths.destination);
  }
  report.csv_line_count = static_cast<std::int64_t>(lines.size());
  report.csv_sha256 = sha256_upper_hex(read_file_bytes(extended_length_path(paths.destination)));
  report.success = true;
}

void record_failure(const std::exception_ptr& failure, const fs::path& source,
                    TychoStatusReport& report) {
  try {
    std::rethrow_exception(failure);
  } catch (const PlateSolveError& error) {
    report.plate_solved = false;
    try {
      report.plate_solve_missing_requirements =
          inspect_reference_plate_solution(source).missing_requirements;
    } catch (const FileSystemError&) {
    } catch (const InvalidInputError&) {
    }
    report.error = error.what();
  } catch (const std::exception& error) {
    report.error = error.what();
  } catch (...) {
    report.error = "Unknown failure.";
  }
}

}  // namespace

JsonValue status_report_json(const TychoStatusReport& report) {
  JsonValue::Array pids;
  for (const std::int64_t pid : report.existing_tycho_pids) pids.emplace_back(pid);
  return JsonValue::object({
      {"started_at", report.started_at},
      {"finished_at", optional_json(report.finished_at)},
      {"success", report.success},
      {"error", optional_json(report.error)},
      {"tycho_path", report.tycho_path},
      {"input_folder", report.input_folder},
      {"output_csv", report.output_csv},
      {"window_mode", report.window_mode},
      {"existing_tycho_pids", std::move(pids)},
      {"export_process_id", optional_json(report.export_process_id)},
      {"exit_code", optional_json(report.exit_code)},
      {"crash_event_count", optional_json(report.crash_event_count)},
      {"fits_file_count", report.fits_file_count},
      {"tracking_file_count", report.tracking_file_count},
      {"reference_image", report.reference_image},
      {"plate_solved", optional_json(report.plate_solved)},
      {"plate_solve_missing_requirements", text_list_json(report.plate_solve_missing_requirements)},
      {"loaded_fits_file_count", report.loaded_fits_file_count},
      {"csv_line_count", report.csv_line_count},
      {"csv_sha256", optional_json(report.csv_sha256)},
  });
}

fs::path resolve_tycho_path(const fs::path& value) {
  const fs::path candidate = resolved_path(tycho_candidate(value));
  std::error_code code;
  if (!fs::is_regular_file(candidate, code)) {
    throw NotFoundError("Tycho executable was not found: " + path_text(candidate));
  }
  return candidate;
}

std::vector<std::string> _command_for(const fs::path& tycho_path, const fs::path& input_folder,
                                      const fs::path& output_csv) {
  // The paths as the system names them: a folder whose name is not UTF-8
  // reaches Tycho as it is.
  return {path_bytes(tycho_path), "18", path_bytes(input_folder), path_bytes(output_csv)};
}

TychoStatusReport export_known_objects(const TychoRun& run, const TychoSystem& system) {
  const TychoSettings& settings = run.settings;
  RunPaths paths;
  paths.source = resolved_path(run.folder);
  paths.destination = resolved_path(run.output_csv);
  std::error_code code;
  if (!fs::is_directory(paths.source, code)) {
    throw NotFoundError("Input folder does not exist: " + path_text(paths.source));
  }
  if (settings.timeout_seconds < 1) {
    throw InvalidInputError("Tycho timeout must be greater than zero.");
  }
  if (std::find(WINDOW_MODES.begin(), WINDOW_MODES.end(), settings.window_mode) ==
      WINDOW_MODES.end()) {
    throw InvalidInputError("Unsupported Tycho window mode: " + settings.window_mode);
  }
  const std::vector<fs::path> fits_files = find_fits_files(paths.source);
  const std::vector<fs::path> tracking_files = find_tracking_files(paths.source);
  if (fits_files.empty()) {
    throw NotFoundError("No FITS files were found in: " + path_text(paths.source));
  }
  paths.reference_image = fits_files.front();

  const fs::path folder = paths.destination.parent_path();
  create_folders(folder);
  const fs::path report_path =
      run.status_path.empty() ? folder / DEFAULT_STATUS_NAME : resolved_path(run.status_path);
  // Leftovers of killed runs go; each temporary of this run carries the id
  // of a lock that it holds until its temporaries are gone.
  remove_dead_leftovers(folder);
  const TemporaryLock csv_lock(folder, random_uuid_hex());
  const TemporaryLock staging_lock(folder, random_uuid_hex());
  paths.temporary_csv = folder / (".known_objects_mode18_" + csv_lock.id() + ".csv");
  paths.staging = folder / (".tycho_mode18_input_" + staging_lock.id());
  paths.started_at = current_local_time();

  TychoStatusReport report;
  report.started_at = timestamp_text(paths.started_at);
  report.tycho_path = path_text(expand_user(tycho_candidate(settings.tycho_path)));
  report.input_folder = path_text(paths.source);
  report.output_csv = path_text(paths.destination);
  report.window_mode = settings.window_mode;
  report.existing_tycho_pids = system.existing_tycho_pids();
  report.fits_file_count = static_cast<std::int64_t>(fits_files.size());
  report.tracking_file_count = static_cast<std::int64_t>(tracking_files.size());
  report.reference_image = path_text(paths.reference_image);

  std::exception_ptr failure;
  try {
    run_protected_steps(paths, settings, system, report);
  } catch (...) {
    failure = std::current_exception();
    record_failure(failure, paths.source, report);
  }

  // Clean-up. A temporary CSV that cannot be removed replaces the run's outcome
  // and leaves no report; a stuck staging folder is left for a later run.
  if (path_exists(paths.temporary_csv)) {
    fs::remove(extended_length_path(paths.temporary_csv), code);
    if (code) throw_file_system_error(code, paths.temporary_csv);
  }
  if (path_exists(paths.staging)) remove_staging_folder(paths.staging);
  report.finished_at = timestamp_text(current_local_time());
  create_folders(report_path.parent_path());
  write_text_file(report_path, json_text(status_report_json(report)) + "\n");

  if (failure) std::rethrow_exception(failure);
  return report;
}

}  // namespace orbilane
