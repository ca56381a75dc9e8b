// Starting the window: its arguments, the event loop and the self-test mode.
#pragma once

#include <functional>
#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

#include "desktop.hpp"
#include "main_window.hpp"
#include "orbilane/arg_parser.hpp"

namespace orbilane::gui {

inline constexpr int SMOKE_TEST_DELAY_MS = 180;
inline constexpr int SMOKE_TEST_CLOSE_DELAY_MS = 120;
inline constexpr std::int64_t SMOKE_EXPECTED_OBJECTS = 21;
inline constexpr std::int64_t SMOKE_EXPECTED_RANGES = 7;

// The window's own options: --gui-smoke-test, --folder, --analyze, --smoke-report.
ArgParser build_parser();

// What a test may replace when it runs the window in-process.
struct GuiRunOptions {
  // The dialogs and browser opener; Tk's own when empty. The self-test
  // always has its own (SelfTestDesktop).
  std::function<std::unique_ptr<Desktop>(TkInterp&)> make_desktop;
  TychoRunner tycho_runner = run_tycho_export;
  // Called once the controller is built, before the event loop runs; with
  // the interpreter that holds its window.
  std::function<void(OrbilaneGUI&, TkInterp&)> on_started;
  std::ostream* err = nullptr;  // standard error when empty
};

int run_gui(const std::vector<std::string>& arguments, const GuiRunOptions& options);

// The self-test step: analyse (unless the window analysed at start), check,
// report. Returns false on failure. Schedules the closing of the main window
// in every case.
bool _smoke_test_step(OrbilaneGUI& gui, TkInterp& root,
                      const std::optional<std::string>& report_path,
                      bool analysed_at_start = false);

}  // namespace orbilane::gui
