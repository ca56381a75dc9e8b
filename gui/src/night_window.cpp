// A whole night: every field below a folder analysed on a worker, with a
// progress window and Stop, and the night's page at the end.
#include <fmt/format.h>

#include <algorithm>
#include <cstdint>
#include <thread>

#include "main_window_parts.hpp"
#include "orbilane/path_text.hpp"
#include "orbilane/paths.hpp"
#include "orbilane/result_files.hpp"
#include "orbilane/version.hpp"
#include "scaling.hpp"

namespace orbilane::gui {

namespace {

// Tk path of the progress window. It is fixed, so one such window can exist at a time; is_busy
// keeps a second night from starting while it is open.
constexpr std::string_view NIGHT_WINDOW = ".night";

// Fills in the wording by number, and _run_night asks only when tycho_fields is above zero. With 1
// of 5 the text reads "1 of the 5 fields below this folder has" and "this field"; with 3 of 5 it
// reads "have" and "these 3 fields".
std::string night_tycho_question(std::size_t tycho_fields, std::size_t fields) {
  const bool one = tycho_fields == 1;
  return fmt::format(
      "{} of the {} fields below this folder {} FITS images but no Known Objects CSV.\n\n"
      "Tycho would run for {} one field at a time, each time loading only the plate-solved first "
      "image in a separate minimized mode-18 process. A field whose first image is not "
      "plate-solved fails without starting Tycho.\n\n"
      "Should Tycho analyze {} now? With No, the other fields are analyzed and {} listed as "
      "needing Tycho.\n\n"
      "Any Tycho application already running will remain untouched.",
      tycho_fields, fields, one ? "has" : "have", one ? "it" : "them",
      one ? "this field" : fmt::format("these {} fields", tycho_fields),
      one ? "it is" : "they are");
}

}  // namespace

// Cancelling the folder dialog leaves everything as it was, since start_night is what first
// changes any state.
void OrbilaneGUI::analyze_night() {
  if (is_busy) return;
  const std::string text = folder_var.get();
  const std::optional<std::string> chosen = desktop_.choose_folder(
      "Analyze all fields below", text.empty() ? path_text(fs::current_path()) : text);
  if (chosen) start_night(path_from_text(*chosen));
}

// Runs on the window thread: marks the controller busy, builds the progress window and leaves the
// search for fields to a worker. The worker's plan comes back through post to _run_night, its
// error to _fail_night. The busy state lasts until _end_night.
void OrbilaneGUI::start_night(const fs::path& folder) {
  if (is_busy) return;
  NightRequest request;
  request.root = folder;
  // hardware_concurrency may return 0 when the count is unknown, so at least one job is asked for.
  request.jobs = std::max(1u, std::thread::hardware_concurrency());
  request.tycho_advice = "Analyze all fields below again and answer Yes to let Tycho analyze it.";
  is_busy = true;
  root.call({analyze_button, "configure", "-state", "disabled"});
  status_var.set("Analyzing every field below " + path_text(folder) + "...");

  const std::string window(NIGHT_WINDOW);
  root.call({"toplevel", window});
  root.call({"wm", "title", window, fmt::format("{} - all fields", APP_NAME)});
  root.call({"wm", "transient", window, "."});
  // Closing the window or pressing Escape asks for a stop instead of destroying it, because
  // _night_progress still configures its widgets until _end_night removes them.
  root.call({"wm", "protocol", window, "WM_DELETE_WINDOW", "::orbilane::stop_night"});
  root.call({"bind", window, "<Escape>", "::orbilane::stop_night"});
  root.call({"ttk::frame", window + ".frame", "-padding", px(root, 14)});
  root.call({"pack", window + ".frame", "-fill", "both", "-expand", 1});
  root.call({"ttk::label", window + ".frame.text", "-text", "Looking for fields...", "-width", 60,
             "-wraplength", px(root, 420)});
  root.call({"ttk::progressbar", window + ".frame.bar", "-mode", "determinate", "-length",
             px(root, 420), "-maximum", 1, "-value", 0});
  root.call({"ttk::button", window + ".frame.stop", "-text", "Stop", "-command",
             "::orbilane::stop_night"});
  root.call({"pack", window + ".frame.text", "-anchor", "w"});
  root.call({"pack", window + ".frame.bar", "-fill", "x", "-pady", px(root, 10)});
  root.call({"pack", window + ".frame.stop", "-anchor", "e"});

  // Each night gets a new stop source, as a requested stop cannot be taken back. A non-null
  // night_stop_ also marks a night under way for the methods below. The token must be in the
  // request before the worker's lambda copies it.
  night_stop_ = std::make_shared<std::stop_source>();
  request.tycho.stop = night_stop_->get_token();
  const WindowPost post = window_post(alive_);
  // The fields are found first, off the window thread, so the question about
  // Tycho comes once, before any field starts.
  try {
    // The lambda holds copies and no pointer to this object, so the worker can outlive the window;
    // the controller is reached only inside posted calls. The error text is copied because the
    // exception is gone by the time the window thread runs the call.
    WorkerThreads::program().start([request, post] {
      name_current_thread("NightAnalysis");
      try {
        NightPlan plan = plan_night(request);
        post(
            [request, plan = std::move(plan)](OrbilaneGUI& gui) { gui._run_night(request, plan); });
      } catch (const std::exception& error) {
        post([message = std::string(error.what())](OrbilaneGUI& gui) { gui._fail_night(message); });
      }
    });
  } catch (...) {
    // Without a worker nothing would ever be posted back, so the window and the busy state are
    // undone here before the error goes on.
    _end_night();
    throw;
  }
}

// Second half of the start, back on the window thread with the plan. The request is taken by value
// because the answers about Tycho are written into it before a second worker receives it. A stop
// requested during the search skips the question, but that worker still starts with the stopped
// token and reports the end in the usual way.
void OrbilaneGUI::_run_night(NightRequest request, const NightPlan& plan) {
  if (!night_stop_) return;
  const std::size_t tycho_fields = plan.tycho_field_count();
  if (tycho_fields > 0 && !night_stop_->stop_requested()) {
    root.call({std::string(NIGHT_WINDOW) + ".frame.text", "configure", "-text",
               fmt::format("Found {} fields.", plan.fields.size())});
    // Asked as for one folder: where Tycho is, then whether to run it.
    try {
      // The question is put only when _locate_tycho succeeds; otherwise run_tycho becomes false
      // without asking.
      request.run_tycho =
          _locate_tycho() &&
          desktop_.ask_yes_no(fmt::format("{} - Analyze with Tycho?", APP_NAME),
                              night_tycho_question(tycho_fields, plan.fields.size()));
    } catch (const UnansweredQuestion&) {
      // Nobody to answer, as in the self-test: those fields need Tycho.
      request.run_tycho = false;
    }
    request.tycho.tycho_path = tycho_path.value_or(fs::path());
  }
  const WindowPost post = window_post(alive_);
  try {
    // This worker runs the fields and also writes the summary, which keeps both off the window
    // thread. Progress and outcome travel as posted copies, so no call refers to the worker's own
    // variables.
    WorkerThreads::program().start([request, plan, post, stop = night_stop_->get_token()] {
      name_current_thread("NightAnalysis");
      try {
        const NightResult night = run_night(
            request, plan,
            [&post](const NightProgress& progress) {
              post([progress](OrbilaneGUI& gui) { gui._night_progress(progress); });
            },
            stop);
        // The page to open is taken from the last entry of the written files, so their order
        // matters here.
        const WrittenFiles written = write_night_summary(night, true);
        post([night, page = written.back().second](OrbilaneGUI& gui) {
          gui._finish_night(night, page);
        });
      } catch (const std::exception& error) {
        post([message = std::string(error.what())](OrbilaneGUI& gui) { gui._fail_night(message); });
      }
    });
  } catch (...) {
    _end_night();
    throw;
  }
}

// Common end of a night, whether it finished, failed or could not start its worker. Resetting
// night_stop_ turns progress calls and stop requests that arrive later into no-ops, which matters
// because their widgets are destroyed here. Tokens already handed out stay valid, since they share
// the stop state.
void OrbilaneGUI::_end_night() {
  night_stop_.reset();
  is_busy = false;
  root.call({"destroy", std::string(NIGHT_WINDOW)});
  root.call({analyze_button, "configure", "-state", "normal"});
}

// Only requests the stop; the window stays until the worker's last call reaches _end_night. A
// repeated Escape is harmless, as a second request_stop changes nothing.
void OrbilaneGUI::stop_night() {
  if (!night_stop_) return;
  night_stop_->request_stop();
  const std::string window(NIGHT_WINDOW);
  root.call({window + ".frame.stop", "configure", "-state", "disabled"});
  root.call(
      {window + ".frame.text", "configure", "-text", "Stopping after the fields under way..."});
}

void OrbilaneGUI::_night_progress(const NightProgress& progress) {
  if (!night_stop_) return;
  const std::string window(NIGHT_WINDOW);
  // The maximum is kept at 1 or more, so a night with no fields shows 0 of 1 rather than a bar
  // with a zero range.
  root.call({window + ".frame.bar", "configure", "-maximum",
             static_cast<std::int64_t>(std::max<std::size_t>(progress.total, 1)), "-value",
             static_cast<std::int64_t>(progress.done)});
  // The bar keeps moving after a stop, but the text set by stop_night must not be overwritten.
  if (night_stop_->stop_requested()) return;
  // With 3 of 8 done, 1 failed and Tycho at work on field A, the line reads "Fields 3 of 8; failed
  // 1. Tycho is analyzing A...".
  std::string text =
      fmt::format("Fields {} of {}; failed {}", progress.done, progress.total, progress.failed);
  if (progress.tycho_field) text += ". Tycho is analyzing " + *progress.tycho_field + "...";
  root.call({window + ".frame.text", "configure", "-text", text});
}

// The page is opened last, so an error from opening it finds the window closed, the button enabled
// and the status line already set.
void OrbilaneGUI::_finish_night(const NightResult& night, const fs::path& page) {
  _end_night();
  status_var.set(fmt::format(
      "{}Fields: {}; analysed: {}; failed: {}; need Tycho: {}. Night page: {}",
      night.stopped ? "Stopped. " : "", night.fields.size(), night.count(FieldStatus::analysed),
      night.count(FieldStatus::failed), night.count(FieldStatus::needs_tycho), path_text(page)));
  desktop_.open_file(page);
}

// The night is ended before the error is shown, so the message does not appear over a progress
// window that no longer moves.
void OrbilaneGUI::_fail_night(const std::string& message) {
  _end_night();
  status_var.set("Error: " + message);
  _show_error(std::string(APP_NAME), message);
}

}  // namespace orbilane::gui
