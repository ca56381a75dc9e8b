// A Tycho run for one folder of FITS images: finding Tycho, the run on a
// worker with its elapsed time, Stop, and loading the CSV it exports.
#include <fmt/format.h>

#include <chrono>
#include <utility>

#include "main_window_parts.hpp"
#include "orbilane/analyze_folder.hpp"
#include "orbilane/errors.hpp"
#include "orbilane/path_text.hpp"
#include "orbilane/tycho_mode18.hpp"
#include "orbilane/tycho_process.hpp"
#include "orbilane/version.hpp"

namespace orbilane::gui {

TychoOutcome run_tycho_export(const TychoRun& run) {
  const TychoStatusReport report = export_known_objects(run);
  return TychoOutcome{report.fits_file_count, report.csv_line_count};
}

// Whether Tycho is where the run will look for it; if not, says where it
// looked and lets the user point at Tycho.exe for this window's life.
bool OrbilaneGUI::_locate_tycho() {
  try {
    resolve_tycho_path(tycho_path.value_or(fs::path()));
    return true;
  } catch (const NotFoundError& missing) {
    std::string question = fmt::format(
        "{}\n\nTycho is needed to turn the FITS images into a Known Objects CSV.\n\n"
        "Choose Tycho.exe now? The choice is kept until this window closes.",
        missing.what());
    if (!desktop_.ask_yes_no(fmt::format("{} - Tycho not found", APP_NAME), question)) {
      return false;
    }
  }
  std::optional<std::string> chosen =
      desktop_.choose_file("Choose Tycho.exe", path_text(fs::current_path()), "Tycho.exe");
  if (!chosen) return false;
  try {
    tycho_path = resolve_tycho_path(path_from_text(*chosen));
    return true;
  } catch (const NotFoundError& missing) {
    _show_error(std::string(APP_NAME), missing.what());
    return false;
  }
}

void OrbilaneGUI::_start_tycho_analysis(const fs::path& folder, std::size_t fits_count) {
  tycho_stop_.emplace();
  TychoSettings settings;
  settings.tycho_path = tycho_path.value_or(fs::path());
  settings.stop = tycho_stop_->get_token();
  // The window writes beside the images, as the command does by default.
  const TychoRun run = tycho_run_for(folder, folder, settings);
  is_busy = true;
  root.call({analyze_button, "configure", "-state", "disabled"});
  root.call({".menubar.file", "entryconfigure", "Stop Tycho", "-state", "normal"});
  tycho_status_ = fmt::format(
      "Tycho mode 18 is loading only the first image from {} FITS files in a separate minimized "
      "process...",
      fits_count);
  status_var.set(tycho_status_);
  tycho_started_ = std::chrono::steady_clock::now();
  _schedule_elapsed_timer();

  // The worker owns copies of everything it reads and hands back only its
  // outcome; a closed window simply drops it.
  try {
    WorkerThreads::program().start([run, runner = tycho_runner_, post = window_post(alive_)] {
      name_current_thread("TychoMode18Export");
      std::function<void(OrbilaneGUI&)> outcome;
      try {
        TychoOutcome report = runner(run);
        outcome = [csv = run.output_csv, report](OrbilaneGUI& gui) {
          gui._finish_tycho_analysis(csv, report);
        };
      } catch (const std::exception& error) {
        outcome = [message = std::string(error.what())](OrbilaneGUI& gui) {
          gui._fail_tycho_analysis(message);
        };
      } catch (...) {
        outcome = [](OrbilaneGUI& gui) { gui._fail_tycho_analysis("Unknown error."); };
      }
      post(std::move(outcome));
    });
  } catch (...) {
    // No worker, no outcome: the window must not stay busy.
    _end_tycho_run();
    throw;
  }
}

bool OrbilaneGUI::_end_tycho_run() {
  is_busy = false;
  root.call({analyze_button, "configure", "-state", "normal"});
  root.call({".menubar.file", "entryconfigure", "Stop Tycho", "-state", "disabled"});
  _cancel_elapsed_timer();
  const bool stopped = tycho_stop_ && tycho_stop_->stop_requested();
  tycho_stop_.reset();
  if (stopped) status_var.set("Tycho run stopped.");
  if (stopped && close_after_stop_) root.eval_script("destroy .");
  return stopped;
}

void OrbilaneGUI::stop_tycho() {
  if (!tycho_stop_ || tycho_stop_->stop_requested()) return;
  tycho_stop_->request_stop();
  tycho_status_ = "Stopping the Tycho run...";
  status_var.set(tycho_status_);
}

void OrbilaneGUI::_close_window() {
  if (analysis_) {
    // The worker stops within a piece of the file; its outcome is dropped.
    analysis_->stop.request_stop();
    _end_analysis();
  }
  if (!is_busy || !tycho_stop_) {
    root.eval_script("destroy .");
    return;
  }
  if (!desktop_.ask_yes_no(std::string(APP_NAME),
                           "A Tycho run is in progress. Stop it and close?")) {
    return;
  }
  // The window closes once the run has cleaned up and written its report.
  close_after_stop_ = true;
  stop_tycho();
}

void OrbilaneGUI::_schedule_elapsed_timer() {
  elapsed_timer_ = root.call({"after", "1000", "::orbilane::_show_tycho_elapsed"}).text();
}

void OrbilaneGUI::_cancel_elapsed_timer() { _cancel_timer(elapsed_timer_); }

void OrbilaneGUI::_show_tycho_elapsed() {
  elapsed_timer_.reset();
  if (!is_busy) return;
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(
                           std::chrono::steady_clock::now() - tycho_started_)
                           .count();
  status_var.set(fmt::format("{} Elapsed: {}:{:02}", tycho_status_, seconds / 60, seconds % 60));
  _schedule_elapsed_timer();
}

void OrbilaneGUI::_finish_tycho_analysis(const fs::path& output_csv, const TychoOutcome& status) {
  // A run stopped by the user loads nothing, even one that ended first.
  if (_end_tycho_run()) return;
  std::string message =
      fmt::format("Tycho loaded the first image from {} FITS files and exported {} rows.",
                  status.fits_file_count, status.csv_line_count - 1);
  try {
    _load_source(output_csv, message);
  } catch (const FileSystemError& error) {
    _fail_tycho_analysis(error.what());
  } catch (const InvalidInputError& error) {
    _fail_tycho_analysis(error.what());
  }
}

void OrbilaneGUI::_fail_tycho_analysis(const std::string& message) {
  if (_end_tycho_run()) return;
  status_var.set("Tycho analysis failed: " + message);
  _show_error(fmt::format("{} - Tycho analysis failed", APP_NAME), message);
}

}  // namespace orbilane::gui
