// The window front end's entry point and its unattended self-test.
#include "run_gui.hpp"

#include <iostream>
#include <optional>
#include <stdexcept>

#include "orbilane/errors.hpp"
#include "orbilane/executable_path.hpp"
#include "orbilane/gui.hpp"
#include "orbilane/json_text.hpp"
#include "orbilane/path_text.hpp"
#include "orbilane/paths.hpp"
#include "orbilane/whole_file.hpp"
#include "self_test_desktop.hpp"

namespace orbilane::gui {

namespace {

void write_report(const std::string& report_path, const JsonValue& report) {
  fs::path path = resolved_path(path_from_text(report_path));
  create_folders(path.parent_path());
  write_text_file(path, json_text(report, JsonLayout::indented, JsonEscaping::ascii) + "\n");
}

// Started from a menu or a shortcut, the working folder is the program's
// own, which holds no data: the Folder field then starts empty.
std::optional<fs::path> start_folder(const std::optional<std::string>& folder_text) {
  if (folder_text) return path_from_text(*folder_text);
  std::error_code error;
  if (fs::equivalent(fs::current_path(), executable_path().parent_path(), error)) return fs::path();
  return std::nullopt;
}

std::int64_t window_dimension(TkInterp& root, const char* which) {
  return integer_arg(root, root.call({"winfo", which, "."}).get());
}

}  // namespace

ArgParser build_parser() {
  ArgParser parser(running_program_name());
  parser.add_switch({"--gui-smoke-test"},
                    "Open the window, analyse the folder unattended, "
                    "check the result and close again.");
  parser.add_value({"--folder"}, "FOLDER", "Folder shown in the Folder field at start.");
  parser.add_switch({"--analyze"},
                    "Analyze the Folder field's folder as soon as the window opens.");
  parser.add_value({"--smoke-report"}, "REPORT", "Where the self-test writes its JSON report.");
  return parser;
}

bool _smoke_test_step(OrbilaneGUI& gui, TkInterp& root,
                      const std::optional<std::string>& report_path, bool analysed_at_start) {
  std::optional<std::string> failure;
  try {
    // The analysis at start is what is checked then; its error is the status line.
    if (!analysed_at_start) {
      gui.analyze(true);
    } else if (!gui.loaded_result()) {
      throw std::runtime_error(gui.status_text());
    }
    const std::optional<AnalysisResult>& result = gui.loaded_result();
    if (!result || result->total_objects != SMOKE_EXPECTED_OBJECTS ||
        result->range_count != SMOKE_EXPECTED_RANGES) {
      throw std::runtime_error("Unexpected GUI analysis result.");
    }
    std::size_t rows = gui.table_row_count();
    if (rows != static_cast<std::size_t>(SMOKE_EXPECTED_RANGES)) {
      throw std::runtime_error("GUI table did not render seven rows.");
    }
    JsonValue report = JsonValue::object({
        {"status", "PASS"},
        {"objects", result->total_objects},
        {"ranges", result->range_count},
        {"table_rows", rows},
        {"source", gui.loaded_source() ? path_text(*gui.loaded_source()) : std::string()},
        {"theme", root.call({"ttk::style", "theme", "use"}).text()},
        {"window",
         JsonValue::Array{window_dimension(root, "width"), window_dimension(root, "height")}},
    });
    if (report_path) write_report(*report_path, report);
  } catch (const std::exception& error) {
    failure = error.what();
  }
  root.eval_script("after 120 {destroy .}");
  if (failure && report_path) {
    // A failure to write this report is left to the event loop's error report.
    write_report(*report_path, JsonValue::object({{"status", "FAIL"}, {"error", *failure}}));
  }
  return !failure;
}

int run_gui(const std::vector<std::string>& arguments, const GuiRunOptions& options) {
  std::ostream& err = options.err ? *options.err : std::cerr;
  ArgParser parser = build_parser();
  ArgParser::Outcome outcome = parser.parse(arguments);
  if (outcome.action == ArgParser::Outcome::Action::usage_error) {
    err << parser.error_text(outcome.text);
    return 2;
  }
  const ArgParser::Parsed& parsed = outcome.parsed;
  bool smoke_mode = parsed.has("gui-smoke-test");
  bool analyze_at_start = parsed.has("analyze");
  std::optional<std::string> folder_text = parsed.value("folder");
  std::optional<std::string> report_path = parsed.value("smoke-report");

  std::optional<TkInterp> root;
  try {
    root.emplace();
  } catch (const TclError& error) {
    err << "error: " << error.what() << '\n';
    // The window program has no console: the report file carries the reason.
    if (report_path) {
      try {
        write_report(*report_path,
                     JsonValue::object({{"status", "FAIL"}, {"error", error.what()}}));
      } catch (const std::exception&) {
      }
    }
    return 1;
  }
  root->set_background_error_sink([&err](const std::string& message) {
    err << "Orbilane: unhandled error: " << message << '\n';
  });

  // The self-test opens no dialog: nobody is there to answer it.
  std::unique_ptr<Desktop> desktop = smoke_mode             ? std::make_unique<SelfTestDesktop>()
                                     : options.make_desktop ? options.make_desktop(*root)
                                                            : make_tk_desktop(*root);
  const std::optional<fs::path> folder = start_folder(folder_text);
  OrbilaneGUI gui(*root, folder, *desktop, options.tycho_runner);

  bool smoke_failed = false;
  CommandRegistration smoke_command;
  if (smoke_mode) {
    smoke_command = root->create_command("::orbilane::_smoke_test_step", [&](CommandArgs) {
      // A window closed first wins, even when a slow start lets both timers
      // fall due in the same pass of the event loop: no step, no report.
      if (!root->main_window_exists()) return;
      // Recorded before the report is written, so a failing write still fails.
      smoke_failed = true;
      smoke_failed = !_smoke_test_step(gui, *root, report_path, analyze_at_start);
    });
  }
  CommandRegistration start_command;
  if (analyze_at_start) {
    // Once the window is up, so that a question or an error has a window to
    // stand on; the self-test then checks what this analysis loaded.
    start_command = root->create_command("::orbilane::_analyze_at_start", [&](CommandArgs) {
      if (!root->main_window_exists()) return;
      if (smoke_mode) {
        gui.analyze_at_once();
        root->eval_script("after 180 ::orbilane::_smoke_test_step");
      } else {
        gui.analyze(false);
      }
    });
    root->eval_script("after idle ::orbilane::_analyze_at_start");
  } else if (smoke_mode) {
    root->eval_script("after 180 ::orbilane::_smoke_test_step");
  }
  if (options.on_started) options.on_started(gui, *root);
  root->main_loop();
  return smoke_failed ? 1 : 0;
}

}  // namespace orbilane::gui

namespace orbilane {

int run_gui(const std::vector<std::string>& arguments) {
  return gui::run_gui(arguments, gui::GuiRunOptions{});
}

}  // namespace orbilane
