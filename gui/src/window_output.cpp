// What leaves the window: exported files, the chart as SVG, the table on the
// clipboard and the local website.
#include <fmt/format.h>

#include <cctype>
#include <system_error>

#include "main_window.hpp"
#include "orbilane/errors.hpp"
#include "orbilane/page.hpp"
#include "orbilane/path_text.hpp"
#include "orbilane/paths.hpp"
#include "orbilane/renderings.hpp"
#include "orbilane/result_files.hpp"
#include "orbilane/version.hpp"

namespace orbilane::gui {

namespace {

// Writes the current result to a chosen file, the clipboard or a web page, and reports the outcome
// in the status line. The actions that read the result first pass through one check that warns
// when there is none. A cancelled save dialog ends the action without a message, and file errors
// go to the shared error dialog. The website can also start an analysis and hand over its writing
// step to follow it.
std::string upper_ascii(std::string_view text) {
  std::string out(text);
  // The cast to unsigned char matters: toupper is undefined for a negative char value.
  for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

}  // namespace

// Callers dereference result right after this, so they must return when it answers false; the user
// has already been warned by then.
bool OrbilaneGUI::_require_result() {
  if (result) return true;
  desktop_.show_message(MessageKind::warning, std::string(APP_NAME),
                        "Analyze a Known Objects folder first.");
  return false;
}

void OrbilaneGUI::export_as(std::string_view format_name) {
  if (!_require_result()) return;
  std::string format(format_name);
  // For "csv" this gives the title "Export CSV" and the default extension ".csv".
  SaveRequest request{"Export " + upper_ascii(format), path_text(_save_start_folder()),
                      fmt::format("{}.{}", OUTPUT_STEM, format), "." + format};
  std::optional<std::string> chosen = desktop_.save_file(request);
  if (!chosen) return;
  try {
    // The status names the path that write_format returns, not the one chosen in the dialog.
    fs::path written = write_format(*result, path_from_text(*chosen), format);
    status_var.set(fmt::format("Exported {}: {}", upper_ascii(format), path_text(written)));
  } catch (const FileSystemError& failure) {
    _show_error(std::string(APP_NAME), failure.what());
  } catch (const InvalidInputError& failure) {
    _show_error(std::string(APP_NAME), failure.what());
  }
}

fs::path OrbilaneGUI::_save_start_folder() {
  std::string text = folder_var.get();
  fs::path start = expand_user(path_from_text(text));
  std::error_code error;
  // With the error_code form, a folder that cannot be examined counts as no directory instead of
  // throwing, and the dialog then starts in the current folder.
  if (text.empty() || !fs::is_directory(start, error)) start = fs::current_path();
  return start;
}

void OrbilaneGUI::save_chart() {
  if (!_require_result()) return;
  SaveRequest request{"Save chart as SVG", path_text(_save_start_folder()),
                      fmt::format("{}_chart.svg", OUTPUT_STEM), ".svg"};
  std::optional<std::string> chosen = desktop_.save_file(request);
  if (!chosen) return;
  try {
    fs::path written = chart_pane->save_svg(path_from_text(*chosen));
    status_var.set("Chart saved: " + path_text(written));
  } catch (const FileSystemError& failure) {
    _show_error(std::string(APP_NAME), failure.what());
  }
}

void OrbilaneGUI::copy_table() {
  if (!_require_result()) return;
  // Append adds to what Tk already holds, so the clipboard is cleared first. The "--" ends the
  // options, so a table starting with a dash is still taken as text.
  root.call({"clipboard", "clear"});
  root.call({"clipboard", "append", "--", text_table(*result)});
  // Handles pending events, which can include calls queued by workers; result is not read again
  // after this.
  root.eval_script("update");
  status_var.set("The complete table was copied to the clipboard.");
}

void OrbilaneGUI::create_website() {
  // Without a result the page waits for the analysis it starts; during
  // another one the user is told to analyse first.
  if (!result && !is_busy) {
    try {
      // The catch covers what starting the analysis throws; _write_website shows its own file
      // errors.
      _start_analysis(_entry_folder(), [this] { _write_website(); });
    } catch (const Error& failure) {
      _show_error(std::string(APP_NAME), failure.what());
    }
    return;
  }
  _write_website();
}

void OrbilaneGUI::_write_website() {
  if (!_require_result()) return;
  try {
    // The folder is asked for again when the page is written, which may be after an analysis has
    // run.
    fs::path folder = _entry_folder();
    fs::path page = write_website(*result, folder / "known_objects.html");
    status_var.set("Local website created: " + path_text(page));
    // Opened last, so if opening fails with one of the errors below, the page is already on disk.
    desktop_.open_file(page);
  } catch (const FileSystemError& failure) {
    _show_error(std::string(APP_NAME), failure.what());
  } catch (const InvalidInputError& failure) {
    _show_error(std::string(APP_NAME), failure.what());
  }
}

}  // namespace orbilane::gui
