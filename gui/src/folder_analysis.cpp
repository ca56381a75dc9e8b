// Analysing the folder that the folder field names: on a worker while the
// window goes on, with a progress line and Cancel, or at once; then showing
// the result, or asking about Tycho for a folder of FITS images.
#include <fmt/format.h>

#include <cstdint>
#include <utility>

#include "main_window_parts.hpp"
#include "orbilane/analyze_folder.hpp"
#include "orbilane/csv_input.hpp"
#include "orbilane/errors.hpp"
#include "orbilane/leftovers.hpp"
#include "orbilane/path_text.hpp"
#include "orbilane/paths.hpp"
#include "orbilane/tycho_mode18.hpp"
#include "orbilane/version.hpp"
#include "scaling.hpp"

namespace orbilane::gui {

namespace {

// The folder the folder text names: resolved, the working folder when empty.
fs::path resolved_folder(const std::string& text) {
  if (text.empty()) return fs::current_path();
  return resolved_path(path_from_text(text));
}

}  // namespace

fs::path OrbilaneGUI::_entry_folder() {
  const std::string text = folder_var.get();
  if (!start_folder_.empty() && text == path_text(start_folder_)) {
    return resolved_path(start_folder_);
  }
  return resolved_folder(text);
}

void OrbilaneGUI::select_folder() {
  std::string text = folder_var.get();
  std::string initial = text.empty() ? path_text(fs::current_path()) : text;
  std::optional<std::string> chosen =
      desktop_.choose_folder("Select Known Objects folder", initial);
  if (!chosen) return;
  folder_var.set(*chosen);
  analyze(false);
}

namespace {

constexpr int PROGRESS_INTERVAL_MS = 100;
constexpr const char* PROGRESS = ".status.progress";

}  // namespace

OrbilaneGUI::FolderWork OrbilaneGUI::_analyse_folder(const fs::path& folder, std::stop_token stop,
                                                     ReadProgress* progress,
                                                     std::optional<std::string> magnitude) {
  FolderWork work;
  work.folder = folder;
  // The search looks at the whole folder: what killed runs left there goes first.
  remove_dead_leftovers(folder);
  FolderSource found = find_folder_source(folder, std::nullopt, true, stop, progress);
  if (!found.csv) {
    work.fits_count = found.fits_count;
    work.tracking_count = find_tracking_files(folder).size();
    work.reference_image_name = require_plate_solved(folder).reference_image_name;
    return work;
  }
  work.source = *found.csv;
  // The window shows the cumulative result only; the rows the search has
  // read are not read again.
  work.analysis = analyze_source(std::move(*found.rows), std::nullopt, true, stop);
  if (magnitude) {
    // A million rows take a while here too: not on the window thread.
    work.limits.emplace(*magnitude, LimitsRow::limits_for(*work.analysis->rows, *magnitude));
  }
  return work;
}

void OrbilaneGUI::analyze(bool raise_errors) { _analyze(!raise_errors, raise_errors); }

void OrbilaneGUI::analyze_at_once() { _analyze(false, false); }

void OrbilaneGUI::_analyze(bool on_worker, bool raise_errors) {
  if (is_busy) return;
  std::exception_ptr error;
  std::optional<FolderWork> work;
  try {
    const fs::path folder = _entry_folder();
    if (on_worker) {
      _start_analysis(folder, {});
      return;
    }
    work = _analyse_folder(folder, {}, nullptr);
  } catch (...) {
    error = std::current_exception();
  }
  _conclude_analysis(error, std::move(work), raise_errors);
}

// Shows the analysis, or asks about Tycho, or reports its error as the
// status line and a message (with `raise_errors` thrown instead).
void OrbilaneGUI::_conclude_analysis(std::exception_ptr error, std::optional<FolderWork> work,
                                     bool raise_errors) {
  auto report = [&](const Error& failure) {
    status_var.set(std::string("Error: ") + failure.what());
    if (raise_errors) return true;
    _show_error(std::string(APP_NAME), failure.what());
    return false;
  };
  try {
    if (error) std::rethrow_exception(error);
    _use_folder_work(std::move(*work), raise_errors);
  } catch (const FileSystemError& failure) {
    if (report(failure)) throw;
  } catch (const InvalidInputError& failure) {
    if (report(failure)) throw;
  } catch (const CsvFormatError& failure) {  // a candidate with an over-long field
    if (report(failure)) throw;
  }
}

void OrbilaneGUI::_use_folder_work(FolderWork work, bool raise_errors) {
  if (work.source) {
    _show_result(*work.source, std::move(*work.analysis), {}, std::move(work.limits));
    return;
  }
  const std::string no_consent =
      fmt::format("No Known Objects CSV was found; {} FITS files require confirmed Tycho analysis.",
                  work.fits_count);
  if (raise_errors) throw InvalidInputError(no_consent);
  std::string question = fmt::format(
      "No Known Objects CSV was found.\n\n"
      "The selected folder contains {} FITS files and {} Tycho tracking files.\n\n"
      "Only the plate-solved first image ({}) will be loaded.\n\n"
      "Should a separate minimized Tycho mode-18 process analyze this folder now?\n\n"
      "Any Tycho application already running will remain untouched.",
      work.fits_count, work.tracking_count, work.reference_image_name);
  bool consent = false;
  try {
    consent = _locate_tycho() &&
              desktop_.ask_yes_no(fmt::format("{} - Analyze with Tycho?", APP_NAME), question);
  } catch (const UnansweredQuestion&) {
    // Nobody to answer, as in the self-test: no consent is an error there.
    throw InvalidInputError(no_consent);
  }
  if (consent) {
    _start_tycho_analysis(work.folder, work.fits_count);
  } else {
    status_var.set("Tycho analysis was not started.");
  }
}

void OrbilaneGUI::_load_source(const fs::path& source, std::string_view tycho_message) {
  status_var.set("Reading Known Objects CSV...");
  root.eval_script("update idletasks");
  _show_result(source, analyze_source(source, std::nullopt, true), tycho_message);
}

void OrbilaneGUI::_show_result(const fs::path& source, SourceAnalysis analysis,
                               std::string_view tycho_message, std::optional<FoundLimits> limits) {
  source_file = source;
  result = std::move(analysis.result);
  object_count_var.set(std::to_string(result->total_objects));
  range_count_var.set(std::to_string(result->range_count));
  skipped_count_var.set(std::to_string(result->skipped_objects));
  source_var.set(path_text(source.filename()));
  sort_key = "mag_high";
  sort_descending = false;
  _render();
  _fit_columns();
  if (limits) {
    limits_row->load(std::move(*analysis.rows), limits->first, std::move(limits->second));
  } else {
    limits_row->load(std::move(*analysis.rows));
  }
  std::string prefix = tycho_message.empty() ? std::string() : std::string(tycho_message) + " ";
  status_var.set(fmt::format("{}Ready: {} objects summarized at {} cumulative magnitude limits.",
                             prefix, result->total_objects, result->range_count));
}

void OrbilaneGUI::_start_analysis(const fs::path& folder, std::function<void()> then) {
  auto run = std::make_shared<AnalysisRun>();
  run->then = std::move(then);
  is_busy = true;
  root.call({analyze_button, "configure", "-state", "disabled"});
  status_var.set("Reading Known Objects CSV...");
  analysis_ = run;
  progress_timer_ =
      root.call({"after", progress_delay.count(), "::orbilane::_show_analysis_progress"}).text();
  // The worker holds the run (its stop and progress) and a copy of the
  // folder; it hands back the outcome, which a closed window drops.
  try {
    WorkerThreads::program().start(
        [folder, run, magnitude = limits_row->magnitude_var.get(), post = window_post(alive_)] {
          name_current_thread("FolderAnalysis");
          std::exception_ptr error;
          std::optional<FolderWork> work;
          try {
            work = _analyse_folder(folder, run->stop.get_token(), &run->progress, magnitude);
          } catch (...) {
            error = std::current_exception();
          }
          // The rows can be large: the outcome moves, never copies, them.
          auto outcome = std::make_shared<std::optional<FolderWork>>(std::move(work));
          post([run, error, outcome](OrbilaneGUI& gui) {
            if (gui.analysis_ != run) return;
            gui._finish_analysis(error, std::move(*outcome));
          });
        });
  } catch (...) {
    // No worker, no outcome: the window must not stay busy.
    _end_analysis();
    throw;
  }
}

void OrbilaneGUI::_end_analysis() {
  analysis_.reset();
  _cancel_timer(progress_timer_);
  root.call({"destroy", PROGRESS});
  is_busy = false;
  root.call({analyze_button, "configure", "-state", "normal"});
}

void OrbilaneGUI::_finish_analysis(std::exception_ptr error, std::optional<FolderWork> work) {
  const std::shared_ptr<AnalysisRun> run = analysis_;
  _end_analysis();
  // Cancelled is cancelled, even when the worker got to the end first.
  if (run->stop.stop_requested()) {
    status_var.set("Analysis cancelled.");
    return;
  }
  _conclude_analysis(error, std::move(work), false);
  if (run->then) run->then();
}

void OrbilaneGUI::cancel_analysis() {
  if (!analysis_ || analysis_->stop.stop_requested()) return;
  analysis_->stop.request_stop();
  status_var.set("Cancelling the analysis...");
  if (root.call({"winfo", "exists", PROGRESS}).text() == "1") {
    root.call({std::string(PROGRESS) + ".cancel", "configure", "-state", "disabled"});
  }
}

// The progress bar, the rows read and Cancel, once the analysis has gone on
// for a moment; then brought up to date a few times a second.
void OrbilaneGUI::_show_analysis_progress() {
  progress_timer_.reset();
  if (!analysis_) return;
  const std::string frame(PROGRESS);
  if (root.call({"winfo", "exists", frame}).text() == "0") {
    root.call({"ttk::frame", frame});
    root.call({"ttk::label", frame + ".rows", "-style", "Status.TLabel"});
    root.call({"ttk::progressbar", frame + ".bar", "-mode", "determinate", "-maximum", 1000,
               "-length", px(root, 160)});
    root.call({"ttk::button", frame + ".cancel", "-text", "Cancel", "-command",
               "::orbilane::cancel_analysis"});
    bind_press_keys(root, frame + ".cancel");
    root.call({"pack", frame + ".rows", "-side", "left"});
    root.call({"pack", frame + ".bar", "-side", "left", "-padx", px_list(root, {4, 8})});
    root.call({"pack", frame + ".cancel", "-side", "left"});
    root.call({"grid", frame, "-row", 0, "-column", 2, "-sticky", "e"});
  }
  const ReadProgress& progress = analysis_->progress;
  const std::uint64_t size = progress.size.load(std::memory_order_relaxed);
  const std::uint64_t bytes = progress.bytes.load(std::memory_order_relaxed);
  const std::uint64_t rows = progress.rows.load(std::memory_order_relaxed);
  const bool read = size > 0 && bytes >= size;
  root.call({frame + ".rows", "configure", "-text",
             fmt::format("{} {} rows", read ? "Analysing" : "Read", rows)});
  root.call({frame + ".bar", "configure", "-value",
             static_cast<std::int64_t>(size > 0 ? bytes * 1000 / size : 0)});
  progress_timer_ =
      root.call({"after", PROGRESS_INTERVAL_MS, "::orbilane::_show_analysis_progress"}).text();
}

bool OrbilaneGUI::analyze_enabled() {
  return root.call({analyze_button, "cget", "-state"}).text() != "disabled";
}

}  // namespace orbilane::gui
