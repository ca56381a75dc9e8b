// The controller of the main window: its widgets, its state and the
// operations that its buttons, menus, headings and shortcuts call.
#pragma once

#include <chrono>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "chart_pane.hpp"
#include "desktop.hpp"
#include "details_pane.hpp"
#include "keyboard.hpp"
#include "limits_row.hpp"
#include "orbilane/analyze_folder.hpp"
#include "orbilane/csv_input.hpp"
#include "orbilane/night.hpp"
#include "orbilane/range_analysis.hpp"
#include "orbilane/tycho_mode18.hpp"
#include "tk_interp.hpp"
#include "tooltips.hpp"

namespace orbilane::gui {

namespace fs = std::filesystem;

inline constexpr int MIN_FONT_SIZE = 8;
inline constexpr int MAX_FONT_SIZE = 13;
inline constexpr int MIN_ROW_HEIGHT = 20;
inline constexpr int MAX_ROW_HEIGHT = 38;

// The value of one row under one sort key: a number, or case-folded text.
using SortValue = std::variant<double, std::string>;

// Runs the Tycho export for the window; replaceable so tests can use a
// stand-in that needs no executable. Called on the export worker; the run's
// stop is the user's Stop, or closing the window.
struct TychoOutcome {
  std::int64_t fits_file_count = 0;
  std::int64_t csv_line_count = 0;
};
using TychoRunner = std::function<TychoOutcome(const TychoRun&)>;

// The runner that calls the Tycho bridge.
TychoOutcome run_tycho_export(const TychoRun& run);

class OrbilaneGUI {
 public:
  // `root` holds Tk's main window. `desktop` must outlive the controller;
  // the self-test gives its own, which answers no dialog (SelfTestDesktop).
  OrbilaneGUI(TkInterp& root, std::optional<fs::path> folder, Desktop& desktop,
              TychoRunner tycho_runner = run_tycho_export);
  ~OrbilaneGUI();
  OrbilaneGUI(const OrbilaneGUI&) = delete;
  OrbilaneGUI& operator=(const OrbilaneGUI&) = delete;

  // ------------------------------------------------------------ operations
  void select_folder();
  // Analyses the folder field's folder on a worker while the window goes
  // on; with `raise_errors` at once on this thread, its errors thrown.
  void analyze(bool raise_errors = false);
  // Analyses at once on this thread, its errors reported as after a worker:
  // for the self-test, which has nobody to wait for.
  void analyze_at_once();
  // Stops the analysis under way; the previous result stays.
  void cancel_analysis();
  bool analysis_running() const { return analysis_ != nullptr; }

  // A whole night: every field below a chosen folder, on a worker, with a
  // progress window whose Stop ends it after the fields under way.
  void analyze_night();
  void start_night(const fs::path& root);
  void stop_night();
  bool night_running() const { return night_stop_ != nullptr; }
  void sort_by(std::string_view key);
  // "export" is a reserved word in C++; the Tcl command keeps that name.
  void export_as(std::string_view format_name);
  void copy_table();
  void create_website();
  // The chart as drawn, as an SVG file the user names.
  void save_chart();
  void show_help();
  void show_about();
  // Stops a Tycho run in progress: its processes end, it cleans up and
  // reports, and nothing is loaded.
  void stop_tycho();

  // The number of rows the table shows, and their values in display order.
  std::size_t table_row_count();
  std::vector<std::vector<std::string>> table_rows();
  // Whether the Analyze button takes clicks.
  bool analyze_enabled();

  // What the self-test checks and reports: the result shown, the file it
  // came from and the status line.
  const std::optional<AnalysisResult>& loaded_result() const { return result; }
  const std::optional<fs::path>& loaded_source() const { return source_file; }
  std::string status_text() const { return status_var.get(); }

 private:
  // The tests read and set what they need through this view (tests/gui).
  friend class WindowProbe;
  // Hands a worker's outcome to the window thread; reports its errors.
  friend std::function<void(std::function<void(OrbilaneGUI&)>)> window_post(
      const std::weak_ptr<OrbilaneGUI*>& alive);

  void _load_source(const fs::path& source, std::string_view tycho_message = {});
  void _start_tycho_analysis(const fs::path& folder, std::size_t fits_count);
  void _finish_tycho_analysis(const fs::path& output_csv, const TychoOutcome& status);
  void _fail_tycho_analysis(const std::string& message);
  void _show_analysis_progress();
  // With the fields found: asks once whether Tycho runs for the fields that
  // have FITS images only, then analyses them all.
  void _run_night(NightRequest request, const NightPlan& plan);
  void _night_progress(const NightProgress& progress);
  void _finish_night(const NightResult& night, const fs::path& page);
  void _fail_night(const std::string& message);
  SortValue _sort_value(const RangeRow& row, std::string_view key) const;
  void _render();
  bool _require_result();
  // Closing the window; during a Tycho run only after the user agrees to
  // stop it, and only once the run has cleaned up.
  void _close_window();
  void _change_font_size(std::string_view value);
  void _change_row_height(std::string_view value);

  // ---------------------------------------------------------------- fields
  TkInterp& root;
  std::optional<AnalysisResult> result;
  std::optional<fs::path> source_file;
  std::string sort_key = "mag_high";
  bool sort_descending = false;
  int font_size = 9;
  int row_height = 25;
  bool is_busy = false;
  // How long an analysis goes on before the status area shows its progress:
  // a small file is done before a bar could be seen.
  std::chrono::milliseconds progress_delay{300};
  std::vector<std::unique_ptr<Tooltip>> _tooltips;
  TkVar folder_var;
  TkVar status_var;
  TkVar object_count_var;
  TkVar range_count_var;
  TkVar skipped_count_var;
  TkVar source_var;
  std::string style = "ttk::style";
  std::optional<std::string> logo_image;
  // The window's icon set, largest first (`wm iconphoto`).
  std::vector<std::string> icon_images;
  std::string analyze_button;
  std::string tree;
  std::unique_ptr<HeadingTooltip> heading_tooltip;
  // Beyond the fields above: the search limits above the table.
  std::unique_ptr<LimitsRow> limits_row;
  std::unique_ptr<DetailsPane> details_pane;
  std::unique_ptr<ChartPane> chart_pane;
  // About's contact lines, from the build settings; each left out while empty.
  std::string author_email;
  std::string project_url;
  // Tycho.exe as the user chose it; kept only while the window is open.
  std::optional<fs::path> tycho_path;

  void _configure_window();
  void _set_window_icons();
  void _create_menu();
  void _build_layout();
  void _bind_shortcuts();
  void _bind_keyboard_paths();
  void _build_table_extras();
  void _add_status_help();
  void _show_sort_arrow();
  void _enable_exports();
  bool _locate_tycho();
  std::string _button(const std::string& parent, const std::string& name, const std::string& text,
                      const std::string& command, const std::string& help);
  void _configure_tree_style();
  void _fit_columns();
  void _register(const std::string& name, CommandFunction function);
  void _show_error(const std::string& title, const std::string& message);
  // Leaves the busy state of a Tycho run; true when the user stopped it.
  bool _end_tycho_run();
  // Leaves the busy state of a night and closes its progress window.
  void _end_night();
  void _schedule_elapsed_timer();
  void _cancel_elapsed_timer();
  void _show_tycho_elapsed();
  // The folder that the folder field names, resolved.
  fs::path _entry_folder();
  void _analyze(bool on_worker, bool raise_errors);
  // The worker's part of an analysis and the window's part after it.
  struct FolderWork;
  struct AnalysisRun;
  // With the spin box's `magnitude`, the search limits are found too.
  static FolderWork _analyse_folder(const fs::path& folder, std::stop_token stop,
                                    ReadProgress* progress,
                                    std::optional<std::string> magnitude = std::nullopt);
  void _use_folder_work(FolderWork work, bool raise_errors);
  void _conclude_analysis(std::exception_ptr error, std::optional<FolderWork> work,
                          bool raise_errors);
  void _end_analysis();
  void _start_analysis(const fs::path& folder, std::function<void()> then);
  void _finish_analysis(std::exception_ptr error, std::optional<FolderWork> work);
  // Shows a complete analysis in place of the previous one.
  // `limits` are the search limits found with it for the magnitude given.
  using FoundLimits = std::pair<std::string, LimitsRow::Limits>;
  void _show_result(const fs::path& source, SourceAnalysis analysis, std::string_view tycho_message,
                    std::optional<FoundLimits> limits = {});
  void _write_website();
  void _cancel_timer(std::optional<std::string>& timer);
  // Where a save dialog starts: the folder named, else the working folder.
  fs::path _save_start_folder();

  // The folder the window was started with, kept as a path: the field shows
  // its name with U+FFFD for bytes that are not UTF-8, text that would name
  // another folder. Empty when the field started empty.
  fs::path start_folder_;
  Desktop& desktop_;
  TychoRunner tycho_runner_;
  std::vector<CommandRegistration> commands_;
  std::unique_ptr<TableKeyboard> table_keys_;
  std::optional<std::stop_source> tycho_stop_;  // only while a Tycho run goes on
  std::string tycho_status_;
  std::chrono::steady_clock::time_point tycho_started_;
  std::optional<std::string> elapsed_timer_;
  bool close_after_stop_ = false;
  // Outcomes of the export worker check this before touching the controller.
  std::shared_ptr<OrbilaneGUI*> alive_;
  std::shared_ptr<std::stop_source> night_stop_;
  // Shared with the worker of an analysis under way; only while it goes on.
  std::shared_ptr<AnalysisRun> analysis_;
  std::optional<std::string> progress_timer_;
  // The result's row shown in each line of the table, top to bottom.
  std::vector<std::size_t> shown_order_;
  // The table's columns but the objects, each with its smallest width.
  std::vector<std::pair<std::string, int>> column_widths_;
};

// Nearest whole number, halves to even, limited to [low, high].
int _rounded_setting(std::string_view value, int low, int high);

}  // namespace orbilane::gui
