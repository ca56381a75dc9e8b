// The main window: how it is built and what its controls do.
#include "main_window.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <numeric>
#include <system_error>
#include <thread>
#include <utility>

#include "keyboard.hpp"
#include "orbilane/analyze_folder.hpp"
#include "orbilane/errors.hpp"
#include "orbilane/exports.hpp"
#include "orbilane/paths.hpp"
#include "orbilane/text.hpp"
#include "orbilane/tycho_mode18.hpp"
#include "orbilane/tycho_process.hpp"
#include "scaling.hpp"
#include "tcl/counters.hpp"
#include "tcl/header_frame.hpp"
#include "tcl/header_texts.hpp"
#include "tcl/input_row.hpp"
#include "tcl/menus.hpp"
#include "tcl/root_grid.hpp"
#include "tcl/shortcuts.hpp"
#include "tcl/status_bar.hpp"
#include "tcl/table.hpp"
#include "tcl/table_frame.hpp"
#include "tcl/theme_and_styles.hpp"
#include "worker.hpp"

namespace orbilane::gui {

namespace {

// Tcl namespace put before the names of the window's commands and variables. The scripts and
// -command options spell it out in full, as in ::orbilane::analyze, so a change here has to be
// made in those strings too.
constexpr const char* NS = "::orbilane::";

// The About window's contact lines, build settings (ORBILANE_CONTACT_EMAIL,
// ORBILANE_PROJECT_URL); empty unless a build names real ones.
#ifndef ORBILANE_CONTACT_EMAIL
#define ORBILANE_CONTACT_EMAIL ""
#endif
#ifndef ORBILANE_PROJECT_URL
#define ORBILANE_PROJECT_URL ""
#endif

// The cast to unsigned char matters: std::toupper is undefined for negative values other than EOF,
// and the bytes of non-ASCII UTF-8 text are negative where char is signed.
std::string upper_ascii(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

// The folder the folder text names: resolved, the working folder when empty.
fs::path resolved_folder(const std::string& text) {
  if (text.empty()) return fs::current_path();
  return resolved_path(path_from_text(text));
}

// The texts stand in the order of the table's columns, the same order in which _render puts the
// labels into a row: limit, count, actual magnitude, actual and expanded motion, actual and
// expanded PA, objects. A column moved in one place has to move in the other. The vector is a
// function-local static, so the returned reference stays valid after the call.
const std::vector<std::string>& heading_help_texts() {
  static const std::vector<std::string> texts = {
      "Exclusive whole-magnitude limit including every lower class.",
      "Cumulative object count below this magnitude limit.",
      "Smallest and largest actual included magnitude.",
      "Actual Motion minimum and maximum in arcseconds per minute.",
      "Motion rounded outward to 0.01 plus another 0.01 on each side.",
      "Smallest circular PA interval containing all included values.",
      "PA rounded outward to whole degrees plus another degree on each side.",
      "All objects included at this cumulative magnitude limit.",
  };
  return texts;
}

}  // namespace

// ------------------------------------------------------------ construction

// What the worker finds in a folder: the analysis of its CSV or, without
// one, what the question about Tycho tells.
struct OrbilaneGUI::FolderWork {
  fs::path folder;
  // Set together with analysis when a CSV was found. _use_folder_work tests this one and then
  // dereferences both, so one must not be filled without the other.
  std::optional<fs::path> source;
  std::optional<SourceAnalysis> analysis;
  // This count, the next one and the image name are filled only when there is no CSV; they supply
  // the figures in the question about Tycho.
  std::size_t fits_count = 0;
  std::size_t tracking_count = 0;
  std::string reference_image_name;
  // The magnitude text the limits were computed for, with the limits themselves. Empty when no
  // magnitude was handed to _analyse_folder; the limits row is then loaded without ready limits.
  std::optional<std::pair<std::string, LimitsRow::Limits>> limits;
};

// An analysis under way, shared with its worker, which may outlive the window.
struct OrbilaneGUI::AnalysisRun {
  // The window requests the stop and the worker watches the token. The request also marks the run
  // as cancelled for _finish_analysis.
  std::stop_source stop;
  // Handed to the worker for the length of the read, while the window thread loads its counters in
  // _show_analysis_progress; the run is shared so that both sides can reach it.
  ReadProgress progress;
  std::chrono::steady_clock::time_point started = std::chrono::steady_clock::now();
  std::function<void()> then;  // after the outcome is shown, unless cancelled
};

// The controller ties Tk variables, Tcl commands and widgets to this object, and the thread that
// runs it is the one that touches Tk. alive_ holds a pointer to this object; calls posted by
// workers keep a weak reference to it, which expires when the window object is destroyed, so a
// late outcome finds nobody to call.
OrbilaneGUI::OrbilaneGUI(TkInterp& root_interp, std::optional<fs::path> folder, bool smoke,
                         Desktop& desktop, TychoRunner tycho_runner)
    : root(root_interp),
      smoke_mode(smoke),
      folder_var(root, std::string(NS) + "folder_var",
                 path_text(folder.value_or(fs::current_path()))),
      status_var(root, std::string(NS) + "status_var",
                 "Select a folder containing a Known Objects CSV or FITS image data."),
      object_count_var(root, std::string(NS) + "object_count_var", "0"),
      range_count_var(root, std::string(NS) + "range_count_var", "0"),
      skipped_count_var(root, std::string(NS) + "skipped_count_var", "0"),
      source_var(root, std::string(NS) + "source_var", "No source loaded"),
      author_email(ORBILANE_CONTACT_EMAIL),
      project_url(ORBILANE_PROJECT_URL),
      start_folder_(folder.value_or(fs::current_path())),
      desktop_(desktop),
      tycho_runner_(std::move(tycho_runner)),
      alive_(std::make_shared<OrbilaneGUI*>(this)) {
  // The commands are registered before the widgets exist, since building the layout may already
  // call one of them: _fit_columns has an early return for a text scale that fires before the
  // table stands. The lambdas hold a plain this pointer, so the commands must not run after this
  // object is gone.
  _register("select_folder", [this](CommandArgs) { select_folder(); });
  _register("analyze", [this](CommandArgs) { analyze(false); });
  _register("create_website", [this](CommandArgs) { create_website(); });
  _register("analyze_night", [this](CommandArgs) { analyze_night(); });
  _register("stop_night", [this](CommandArgs) { stop_night(); });
  // The format name arrives as the one Tcl argument, so a single command serves the whole row of
  // export buttons. A wrong argument count is raised as a Tcl error.
  _register("export", [this](CommandArgs args) {
    if (args.size() != 1) throw TclError("export expects a format name");
    export_as(text_arg(args[0]));
  });
  _register("copy_table", [this](CommandArgs) { copy_table(); });
  _register("save_chart", [this](CommandArgs) { save_chart(); });
  _register("show_help", [this](CommandArgs) { show_help(); });
  _register("show_about", [this](CommandArgs) { show_about(); });
  _register("stop_tycho", [this](CommandArgs) { stop_tycho(); });
  _register("cancel_analysis", [this](CommandArgs) { cancel_analysis(); });
  _register("_show_analysis_progress", [this](CommandArgs) { _show_analysis_progress(); });
  _register("_close_window", [this](CommandArgs) { _close_window(); });
  _register("_show_tycho_elapsed", [this](CommandArgs) { _show_tycho_elapsed(); });
  _register("sort_by", [this](CommandArgs args) {
    if (args.size() != 1) throw TclError("sort_by expects a key");
    sort_by(text_arg(args[0]));
  });
  _register("_change_font_size", [this](CommandArgs args) {
    if (args.size() != 1) throw TclError("_change_font_size expects a value");
    _change_font_size(text_arg(args[0]));
  });
  _register("_change_row_height", [this](CommandArgs args) {
    if (args.size() != 1) throw TclError("_change_row_height expects a value");
    _change_row_height(text_arg(args[0]));
  });
  _register("_open_author_email",
            [this](CommandArgs) { desktop_.open_address("mailto:" + author_email); });
  _register("_open_project_url", [this](CommandArgs) { desktop_.open_address(project_url); });

  // The order of these four calls counts. The first sets the styles and logo_image, which the
  // layout reads; the menu must exist before the layout, because _enable_exports configures an
  // entry of .menubar.export; and the shortcuts need tree, which _build_layout sets, for the
  // table's keyboard handling.
  _configure_window();
  _create_menu();
  _build_layout();
  _bind_shortcuts();
  // Typing goes to the folder field at once.
  root.call({"focus", ".input.folder"});
}

// Nothing here waits for a worker. The destructor requests the stops, cancels the timers whose
// commands would call this object, and leaves the workers to finish with their own copies; what
// they post afterwards is dropped because alive_ is gone.
OrbilaneGUI::~OrbilaneGUI() {
  // The limits row outlives the chart it would redraw.
  if (limits_row) limits_row->on_update = nullptr;
  // A run still going cleans up on its worker as far as the program lasts.
  if (tycho_stop_) tycho_stop_->request_stop();
  // A night's Tycho run must not outlive the window either.
  if (night_stop_) night_stop_->request_stop();
  // An analysis under way ends on its worker within a piece of the file.
  if (analysis_) analysis_->stop.request_stop();
  _cancel_elapsed_timer();
  _cancel_timer(progress_timer_);
  // Pending help timers must not call into a destroyed controller.
  for (auto& tooltip : _tooltips) {
    // The try stands inside the loop so that one timer Tcl refuses to cancel does not keep the
    // others from being cancelled. It also keeps the exception from leaving the destructor, which
    // would end the program.
    try {
      if (tooltip->after_id) root.call({"after", "cancel", *tooltip->after_id});
    } catch (const TclError&) {
    }
  }
}

// Takes the name without its namespace: "analyze" becomes ::orbilane::analyze. What create_command
// returns is kept in commands_ beside the other members.
void OrbilaneGUI::_register(const std::string& name, CommandFunction function) {
  commands_.push_back(root.create_command(NS + name, std::move(function)));
}

// Sets up what the later steps build on: title, window size, theme, styles and images. No widget
// of the layout is created here.
void OrbilaneGUI::_configure_window() {
  root.call({"wm", "title", ".", fmt::format("{} {}", APP_NAME, APP_VERSION)});
  const double scale = screen_scale(root);  // once, before the first figure is laid out
  // Tk answers in pixels as Tcl values, converted here to plain integers. The screen size enters
  // the opening size only; the minimum size follows from the scale alone.
  const WindowSize screen = {
      static_cast<int>(integer_arg(root, root.call({"winfo", "screenwidth", "."}).get())),
      static_cast<int>(integer_arg(root, root.call({"winfo", "screenheight", "."}).get()))};
  const WindowSize opening = opening_window_size(scale, screen);
  const WindowSize minimum = minimum_window_size(scale);
  root.call({"wm", "geometry", ".", fmt::format("{}x{}", opening.width, opening.height)});
  root.call({"wm", "minsize", ".", minimum.width, minimum.height});
  // The theme and styles: settings that hold no outside values.
  root.eval_script(tcl::theme_and_styles);
  // Style settings in ttk belong to the theme in use, so the table's font and row height are set
  // after the theme script; set earlier, they could land on another theme.
  _configure_tree_style();

  logo_image.reset();
  // The larger rendering from one and a half times 96 dpi on; Tk cannot
  // scale a photo smoothly.
  fs::path logo =
      resource_path(screen_scale(root) >= 1.5 ? "assets/logo-92.png" : "assets/logo.png");
  // With the error code overload a missing or unreachable file counts as no regular file instead
  // of throwing. logo_image then stays empty and the header is laid out without a logo.
  std::error_code error;
  if (fs::is_regular_file(logo, error)) {
    std::string image;
    try {
      image = root.call({"image", "create", "photo", "::orbilane::logo", "-file", path_text(logo)})
                  .text();
      logo_image = image;
    } catch (const TclError&) {
      // An unreadable logo leaves no header logo.
      if (!image.empty()) root.call({"image", "delete", image});
    }
  }
  _set_window_icons();
}

// The window offers the desktop its icon in every rendered size, largest
// first, so that the task bar, the switcher and the title bar each take a
// sharp one; without the set, the header logo stands in.
void OrbilaneGUI::_set_window_icons() {
  // The names are collected anew and only after Tk has created the image, so the iconphoto command
  // below is not given a size that failed to load.
  icon_images.clear();
  for (int size : {256, 128, 64, 48, 32, 16}) {
    fs::path file = resource_path(fmt::format("assets/icons/orbilane-{}.png", size));
    std::error_code error;
    if (!fs::is_regular_file(file, error)) continue;
    const std::string name = fmt::format("::orbilane::icon{}", size);
    try {
      root.call({"image", "create", "photo", name, "-file", path_text(file)});
      icon_images.push_back(name);
    } catch (const TclError&) {
      // An unreadable size is left out of the set.
    }
  }
  // With -default the icons also apply to toplevel windows opened later, such as the night window
  // and About, which therefore set none of their own.
  std::vector<TclObj> command{"wm", "iconphoto", ".", "-default"};
  if (!icon_images.empty()) {
    command.insert(command.end(), icon_images.begin(), icon_images.end());
  } else if (logo_image) {
    command.emplace_back(*logo_image);
  } else {
    // Without an image iconphoto would be an error in Tk, so the window keeps the icon the desktop
    // gives it.
    return;
  }
  root.call(command);
}

// The script comes first because underline_menus works on menus that already exist.
void OrbilaneGUI::_create_menu() {
  root.eval_script(tcl::menus);
  underline_menus(root);
}

// Creates the button with its press keys and help, but does not place it: the caller grids the
// returned path. With parent ".input" and name "browse" the path is ".input.browse". The parent
// frame has to exist already.
std::string OrbilaneGUI::_button(const std::string& parent, const std::string& name,
                                 const std::string& text, const std::string& command,
                                 const std::string& help) {
  std::string path = parent + "." + name;
  root.call({"ttk::button", path, "-text", text, "-command", command});
  bind_press_keys(root, path);
  _tooltips.push_back(std::make_unique<Tooltip>(root, path, help));
  return path;
}

// Builds the window from top to bottom. The Tcl scripts create the frames and the fixed widgets,
// and the code between them adds what needs a value or a callback from C++. Tk needs a parent
// before its children, so a block must stay behind the script that creates its frame.
void OrbilaneGUI::_build_layout() {
  root.eval_script(tcl::root_grid);
  root.eval_script(tcl::header_frame);
  if (logo_image) {
    root.call({"ttk::label", ".header.logo", "-image", *logo_image, "-style", "HeaderSub.TLabel"});
    root.eval_script("grid .header.logo -row 0 -column 0 -rowspan 2 -padx [::orbilane::px 0 14]");
  }
  // The name reaches the script as a variable's value instead of being pasted into script text, so
  // no character in it can be read as Tcl code. It must be set before the script that uses it
  // runs.
  root.set_var("::orbilane::app_name", TclObj(APP_NAME));
  root.eval_script(tcl::header_texts);

  root.eval_script(tcl::input_row);
  _tooltips.push_back(std::make_unique<Tooltip>(
      root, ".input.folder",
      "Folder containing a Known Objects CSV or FITS data that Tycho can analyze."));
  std::string browse = _button(".input", "browse", "Browse...", "::orbilane::select_folder",
                               "Choose a Known Objects CSV folder or a Tycho FITS data folder.");
  root.call({"grid", browse, "-row", 0, "-column", 2, "-padx", px_list(root, {0, 7})});
  analyze_button =
      _button(".input", "analyze", "Analyze", "::orbilane::analyze",
              "Read an existing CSV, or offer to run separate Tycho mode 18 for a FITS folder.");
  root.call({"grid", analyze_button, "-row", 0, "-column", 3, "-padx", px_list(root, {0, 7})});
  std::string website = _button(
      ".input", "website", "Local website", "::orbilane::create_website",
      "Create and open one self-contained known_objects.html file in the selected data folder.");
  root.call({"grid", website, "-row", 0, "-column", 4});

  root.eval_script(tcl::counters);
  // Counts the columns used by the format buttons. After the loop it is the first free one, and
  // Copy goes there: with n formats in columns 0 to n-1, Copy stands in column n, however many
  // formats there are.
  int export_column = 0;
  for (std::string_view name : FORMAT_NAMES) {
    const std::string format(name);
    std::string label = format;  // the names are ASCII
    for (char& c : label) {
      // Moves a letter by the distance between the two cases, so "json" gives the label "JSON".
      // The command keeps the lower-case format name.
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    std::string button =
        _button(".stats.exports", format, label, fmt::format("::orbilane::export {}", format),
                fmt::format("Export the current analysis as {}.", label));
    root.call({"grid", button, "-row", 0, "-column", export_column++, "-padx", px(root, 2)});
  }
  std::string copy = _button(".stats.exports", "copy", "Copy", "::orbilane::copy_table",
                             "Copy the complete visible table to the Windows clipboard (Ctrl+C).");
  root.call({"grid", copy, "-row", 0, "-column", export_column, "-padx", px_list(root, {7, 0})});
  // Sized to their short texts (not the themes' wide default), so the bar
  // and the counters fit side by side at the smallest window width.
  for (const TclObj& button :
       root.list_elements(root.call({"winfo", "children", ".stats.exports"}))) {
    // A negative width is a minimum in ttk: the button is at least six average characters wide and
    // still grows for a longer text, where a positive 6 would fix the width.
    root.call({button, "configure", "-width", -6});
  }
  // There is no result yet, so this call starts the export and copy buttons in the disabled state.
  // _render calls it again when a result is shown.
  _enable_exports();

  // The two variables are given the current settings before the script that builds the table area
  // runs, so controls tied to them start at the values the style already uses.
  root.set_var("::orbilane::font_size", TclObj(font_size));
  root.set_var("::orbilane::row_height", TclObj(row_height));
  // The limits row stands in the table area's row 0, the details under the table.
  root.eval_script(tcl::table_frame);
  // The row is made after the table_frame script because its path lies inside .table, and before
  // the grid command that places it.
  limits_row = std::make_unique<LimitsRow>(root, ".table.limits");
  root.eval_script(
      "grid .table.limits -row 0 -column 0 -columnspan 3 -sticky ew -pady [::orbilane::px 0 4]");
  root.eval_script(tcl::table);
  tree = ".table.tree";
  // The widths the table script has set are recorded as the smallest ones for _fit_columns. The
  // objects column is left out because it takes the remaining space. A filled column_widths_ also
  // tells _fit_columns that the table exists, so the recording has to follow the table script.
  for (const TclObj& column : root.list_elements(root.call({tree, "cget", "-columns"}))) {
    if (column.text() == "objects") continue;
    column_widths_.emplace_back(
        column.text(),
        static_cast<int>(integer_arg(root, root.call({tree, "column", column, "-width"}).get())));
  }
  root.eval_script(".table.scroll configure -command {.table.tree yview}");
  _tooltips.push_back(
      std::make_unique<Tooltip>(root, ".table.display.text_scale", "Adjust the table text size."));
  _tooltips.push_back(
      std::make_unique<Tooltip>(root, ".table.display.rows_scale", "Adjust the table row height."));
  heading_tooltip = std::make_unique<HeadingTooltip>(root, tree, heading_help_texts());
  _build_table_extras();

  root.eval_script(tcl::status_bar);
  _add_status_help();
}

// The status text in full when the line cuts it; the source's full path.
void OrbilaneGUI::_add_status_help() {
  // Created with no fixed text: text_source works it out from the current state, so the help does
  // not go stale when the status or the source changes.
  auto status_help = std::make_unique<Tooltip>(root, ".status.text", "");
  status_help->text_source = [this]() -> std::string {
    auto width = [&](const char* what) {
      return integer_arg(root, root.call({"winfo", what, ".status.text"}).get());
    };
    // reqwidth is the width the label would need for its whole text, width what the layout gives
    // it. A text that needs 900 pixels in a label of 600 yields the full status; one that needs
    // 500 yields an empty string, since it can be read in place.
    return width("reqwidth") > width("width") ? status_var.get() : std::string();
  };
  _tooltips.push_back(std::move(status_help));
  auto source_help = std::make_unique<Tooltip>(root, ".status.source", "");
  source_help->text_source = [this] {
    return source_file ? path_text(*source_file) : std::string();
  };
  _tooltips.push_back(std::move(source_help));
}

// Help on the limits row, the details pane, and the sort arrows.
void OrbilaneGUI::_build_table_extras() {
  _tooltips.push_back(std::make_unique<Tooltip>(
      root, limits_row->spinbox,
      "Limiting magnitude: the limits cover every object at or below it (Up and Down step 0.1)."));
  _tooltips.push_back(std::make_unique<Tooltip>(
      root, limits_row->copy_button,
      "Copy motion minimum, motion maximum, PA minimum and PA maximum, separated by tabs."));
  // Both panes below are given the table's path, so they are built after the table, although the
  // details are placed under it and the chart beside it.
  details_pane = std::make_unique<DetailsPane>(root, ".table.details", tree);
  // Gets from a table line back to its data: Tk gives the line number, shown_order_ turns it into
  // an index into result->ranges. With shown_order_ {2, 0, 1}, the top line shows ranges[2]. The
  // labels are made from the complete row, so the names here are uncut, unlike those in the table
  // cell. shown_order_ must therefore match the rows on display.
  details_pane->full_labels = [this](const std::string& item) {
    const auto line =
        static_cast<std::size_t>(integer_arg(root, root.call({tree, "index", item}).get()));
    const DisplayRow labels = display_row(result->ranges.at(shown_order_.at(line)));
    return std::vector<std::string>{
        labels.mag_label,           labels.count_label,           labels.actual_mag_label,
        labels.actual_motion_label, labels.expanded_motion_label, labels.actual_pa_label,
        labels.expanded_pa_label,   labels.objects_label};
  };
  root.eval_script(
      "grid .table.details -row 2 -column 0 -columnspan 2 -sticky nsew -pady [::orbilane::px 6 0]");
  chart_pane = std::make_unique<ChartPane>(root, ".table.chart", tree);
  root.eval_script(
      "grid .table.chart -row 1 -column 3 -rowspan 2 -sticky nsew -padx [::orbilane::px 7 0]");
  // Links the limits row to the chart: a change of the limiting magnitude moves the chart's limit,
  // and no limits means no mark. It is set after chart_pane exists because the callback
  // dereferences it, and the destructor clears it again.
  limits_row->on_update = [this] {
    chart_pane->set_limit_magnitude(
        limits_row->limits ? std::optional(limits_row->limits->magnitude_limit) : std::nullopt);
  };
  // Small triangles, drawn here so no image file is needed.
  for (const auto& [name, upward] : {std::pair{"::orbilane::sort_ascending", true},
                                     std::pair{"::orbilane::sort_descending", false}}) {
    // 9 x 5 pixels at 96 dpi; each line of a larger one is a row of those.
    const int width = px(root, 9);
    const int height = px(root, 5);
    root.call({"image", "create", "photo", name, "-width", width, "-height", height});
    for (int line = 0; line < height; ++line) {
      int row = line * 5 / height;
      int y = upward ? line : height - 1 - line;
      root.call({name, "put", "#334b5d", "-to", px(root, 4 - row), y, px(root, 5 + row), y + 1});
    }
  }
}

// The headings' own commands are the list of sort keys: a heading whose command has two words, the
// second equal to sort_key, gets the arrow. An empty image takes the arrow off the others, so the
// column that was sorted before loses it in the same pass.
void OrbilaneGUI::_show_sort_arrow() {
  for (const TclObj& column : root.list_elements(root.call({tree, "cget", "-columns"}))) {
    TclObj command = root.call({tree, "heading", column, "-command"});
    std::vector<TclObj> words = root.list_elements(command);
    bool sorted = words.size() == 2 && words[1].text() == sort_key;
    std::string image = !sorted           ? ""
                        : sort_descending ? "::orbilane::sort_descending"
                                          : "::orbilane::sort_ascending";
    root.call({tree, "heading", column, "-image", image});
  }
}

void OrbilaneGUI::_bind_shortcuts() {
  root.eval_script(tcl::shortcuts);
  _bind_keyboard_paths();
}

// Keys beyond the window-wide shortcuts; Esc on the main window stays free.
void OrbilaneGUI::_bind_keyboard_paths() {
  // Tk reports the Enter key of the number pad as a separate key, so both are bound to start the
  // analysis from the folder field.
  for (const char* key : {"<Return>", "<KP_Enter>"}) {
    root.call({"bind", ".input.folder", key, "::orbilane::analyze"});
  }
  // Made here because it needs the table's path, which is set while the layout is built.
  table_keys_ = std::make_unique<TableKeyboard>(root, tree);
}

// ---------------------------------------------------------- display scales

int _rounded_setting(std::string_view value, int low, int high) {
  // Turns the text of a display setting into a whole number within low and high. Leading blanks
  // are skipped. With the limits 8 and 16, "10.5" gives 10, "11.5" gives 12 and "40" gives 16.
  double number = 0;
  std::string text(value);
  std::size_t begin = text.find_first_not_of(" \t");
  if (begin == std::string::npos) throw InvalidInputError("Not a number: " + text);
  const char* first = text.data() + begin;
  const char* last = text.data() + text.size();
  // std::from_chars takes a minus sign but no plus sign, so a plus is stepped over first.
  if (*first == '+') ++first;
  auto [end, error] = std::from_chars(first, last, number);
  // The whole text must be used up, so "12px" is refused instead of being read as 12. The finite
  // test is needed because from_chars also accepts "inf" and "nan".
  if (error != std::errc() || end != last || !std::isfinite(number)) {
    throw InvalidInputError("Not a number: " + text);
  }
  // nearbyint rounds halves to the even neighbour in the default mode.
  double rounded = std::nearbyint(number);
  // Clamped while still a double: converting a value outside the range of int would be undefined.
  return static_cast<int>(std::clamp(rounded, static_cast<double>(low), static_cast<double>(high)));
}

// The settings belong to the Treeview style, so the table follows without being rebuilt. The font
// is passed as a list because the family name contains a space. row_height is kept in units of 96
// dpi and scaled here.
void OrbilaneGUI::_configure_tree_style() {
  root.call({style, "configure", "Treeview", "-font", TclObj::list({"Segoe UI", font_size}),
             "-rowheight", px(root, row_height)});
}

// The style is changed first, since _fit_columns asks the style for the font it measures with.
void OrbilaneGUI::_change_font_size(std::string_view value) {
  font_size = _rounded_setting(value, MIN_FONT_SIZE, MAX_FONT_SIZE);
  _configure_tree_style();
  _fit_columns();
}

// Every column but the objects widened to its widest text, so no heading or
// cell is clipped; the layout's widths stay the smallest. The objects column
// keeps stretching into what is left and, being the last, is the one cut
// when the window is too narrow for all.
void OrbilaneGUI::_fit_columns() {
  if (column_widths_.empty()) return;  // the text scale is set before the table stands
  // Tk itself measures the text, in the font and on the display of the table, so the result
  // matches what is drawn.
  auto measure = [&](const TclObj& font, const TclObj& text) {
    return static_cast<int>(
        integer_arg(root, root.call({"font", "measure", font, "-displayof", tree, text}).get()));
  };
  // Looks up a number in the style. A theme that does not set the option answers with an empty
  // text, and the fallback is used instead of a failed conversion.
  auto style_figure = [&](const char* style_name, const char* option, int fallback) {
    std::string text = root.call({style, "lookup", style_name, option}).text();
    return text.empty() ? fallback : static_cast<int>(integer_arg(root, TclObj(text).get()));
  };
  const TclObj cell_font = root.call({style, "lookup", "Treeview", "-font"});
  const TclObj heading_font = root.call({style, "lookup", "Treeview.Heading", "-font"});
  // Tk pads each cell by 4 pixels on both sides; a heading has its border on
  // both sides and the sort arrow a little apart from its text, whichever
  // column is sorted.
  const int cell_room = 2 * 4;
  const int heading_room =
      2 * style_figure("Treeview.Heading", "-borderwidth", 1) + px(root, 9) + px(root, 3);
  // The rows are measured as they stand in the table, so _render has to run before this. It takes
  // one lookup and one measurement for each fitted cell, and runs after a new result or a new text
  // size; sorting leaves the widths as they are and does not call it.
  std::vector<TclObj> items = root.list_elements(root.call({tree, "children", ""}));
  int used = 0;
  for (const auto& [column, smallest] : column_widths_) {
    // The heading sets the starting width and the cells can only raise it. A cell text of 90
    // pixels needs 98 with its padding; if the layout's width is 110, the column stays at 110.
    int widest =
        measure(heading_font, root.call({tree, "heading", column, "-text"})) + heading_room;
    for (const TclObj& item : items) {
      widest =
          std::max(widest, measure(cell_font, root.call({tree, "set", item, column})) + cell_room);
    }
    widest = std::max(smallest, widest);
    root.call({tree, "column", column, "-width", widest});
    used += widest;
  }
  // Tk hands a change of the window's width to the stretching column, not a
  // change of the others' widths: the objects column is given the rest here.
  int inside = static_cast<int>(integer_arg(root, root.call({"winfo", "width", tree}).get())) -
               2 * style_figure("Treeview", "-borderwidth", 1);
  int least = static_cast<int>(
      integer_arg(root, root.call({tree, "column", "objects", "-minwidth"}).get()));
  // Before the table is on screen Tk reports a width that says nothing about the layout, so the
  // objects column is left alone then. On screen, with 1000 pixels inside and 760 used, it gets
  // 240; with 980 used it gets its minimum width instead of 20.
  if (root.call({"winfo", "ismapped", tree}).text() == "1") {
    root.call({tree, "column", "objects", "-width", std::max(least, inside - used)});
  }
}

// The columns are not fitted again here, since the height of a row has no influence on how wide
// its text is.
void OrbilaneGUI::_change_row_height(std::string_view value) {
  row_height = _rounded_setting(value, MIN_ROW_HEIGHT, MAX_ROW_HEIGHT);
  _configure_tree_style();
}

// --------------------------------------------------------------- analysing

void OrbilaneGUI::_show_error(const std::string& title, const std::string& message) {
  desktop_.show_message(MessageKind::error, title, message);
}

// While the field still shows the start folder, the path given at the start is used itself and
// does not have to survive a conversion to text and back. Once the field shows something else, its
// text decides.
fs::path OrbilaneGUI::_entry_folder() {
  const std::string text = folder_var.get();
  if (!start_folder_.empty() && text == path_text(start_folder_)) {
    return resolved_path(start_folder_);
  }
  return resolved_folder(text);
}

// A cancelled dialog leaves the field and the shown result as they were. A chosen folder is
// analyzed at once, with errors shown in the window.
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

// Time between two updates of the progress display. The wait before its first appearance is
// progress_delay.
constexpr int PROGRESS_INTERVAL_MS = 100;
// This frame exists only from the first progress update to the end of the analysis; code that
// touches it in between has to ask whether it is there.
constexpr const char* PROGRESS = ".status.progress";

}  // namespace

// Does the work without using the window object or any widget, which is what lets _start_analysis
// run it on a worker thread; analyze also calls it directly. It reports nothing itself: exceptions
// go to the caller, which passes them on to _conclude_analysis.
OrbilaneGUI::FolderWork OrbilaneGUI::_analyse_folder(const fs::path& folder, std::stop_token stop,
                                                     ReadProgress* progress,
                                                     std::optional<std::string> magnitude) {
  FolderWork work;
  work.folder = folder;
  FolderSource found = find_folder_source(folder, std::nullopt, true, stop, progress);
  // Without a CSV the folder's FITS figures are gathered here, still away from the dialogs, so the
  // question about Tycho can be asked without further reading.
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

// Two ways lead from here. In normal use a worker is started and the call returns before there is
// a result. With raise_errors, or in the self-test, the work is done within the call and the
// outcome is shown before it returns. A call while something is running does nothing.
void OrbilaneGUI::analyze(bool raise_errors) {
  if (is_busy) return;
  std::exception_ptr error;
  std::optional<FolderWork> work;
  try {
    const fs::path folder = _entry_folder();
    // The self-test has nobody to wait for: it analyses at once, as the
    // callers that want the errors thrown do.
    if (!raise_errors && !smoke_mode) {
      // The try around this also catches a failed start of the worker, so that error takes the
      // same way to _conclude_analysis as one from the analysis itself.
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
  // Returns true when the caller wants the exception. The rethrow has to stand in the handlers
  // below, where a bare throw passes on the original exception with its full type.
  auto report = [&](const Error& failure) {
    status_var.set(std::string("Error: ") + failure.what());
    if (raise_errors) return true;
    if (!smoke_mode) _show_error(std::string(APP_NAME), failure.what());
    return false;
  };
  // The three handled kinds become a status line and a message; anything else leaves the function.
  // work is dereferenced only after the error has been ruled out, so a caller must pass either an
  // error or a filled work.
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
  // These callers cannot answer a dialog, so the missing CSV becomes an exception, which
  // _conclude_analysis then reports like other invalid input.
  if (raise_errors || smoke_mode) {
    throw InvalidInputError(fmt::format(
        "No Known Objects CSV was found; {} FITS files require confirmed Tycho analysis.",
        work.fits_count));
  }
  std::string question = fmt::format(
      "No Known Objects CSV was found.\n\n"
      "The selected folder contains {} FITS files and {} Tycho tracking files.\n\n"
      "Only the plate-solved first image ({}) will be loaded.\n\n"
      "Should a separate minimized Tycho mode-18 process analyze this folder now?\n\n"
      "Any Tycho application already running will remain untouched.",
      work.fits_count, work.tracking_count, work.reference_image_name);
  // Tycho is looked for before the question is asked, so that a Yes can be followed by a start.
  // Declining either step leaves the previous result on display.
  if (!_locate_tycho()) {
    status_var.set("Tycho analysis was not started.");
  } else if (desktop_.ask_yes_no(fmt::format("{} - Analyze with Tycho?", APP_NAME), question)) {
    _start_tycho_analysis(work.folder, work.fits_count);
  } else {
    status_var.set("Tycho analysis was not started.");
  }
}

// Reads and analyzes within the call, on the window thread. It serves the CSV that a Tycho run has
// just written.
void OrbilaneGUI::_load_source(const fs::path& source, std::string_view tycho_message) {
  status_var.set("Reading Known Objects CSV...");
  // Lets Tk draw the new status text now; the read that follows keeps the event loop from doing
  // it.
  root.eval_script("update idletasks");
  _show_result(source, analyze_source(source, std::nullopt, true), tycho_message);
}

// Puts a new analysis on display. The result is stored first because the counters, the table, the
// panes and the export buttons read it from the member. The rows of the analysis go separately to
// the limits row.
void OrbilaneGUI::_show_result(const fs::path& source, SourceAnalysis analysis,
                               std::string_view tycho_message, std::optional<FoundLimits> limits) {
  source_file = source;
  result = std::move(analysis.result);
  object_count_var.set(std::to_string(result->total_objects));
  range_count_var.set(std::to_string(result->range_count));
  skipped_count_var.set(std::to_string(result->skipped_objects));
  source_var.set(path_text(source.filename()));
  // A new result opens in ascending order of the magnitude limit, whatever column the previous one
  // was sorted by.
  sort_key = "mag_high";
  sort_descending = false;
  // Rendering comes before fitting, which measures the rows that are then in the table.
  _render();
  _fit_columns();
  if (limits) {
    // The limits computed on the worker are handed over with the magnitude text they belong to. In
    // the other branch the limits row receives the rows alone.
    limits_row->load(std::move(*analysis.rows), limits->first, std::move(limits->second));
  } else {
    limits_row->load(std::move(*analysis.rows));
  }
  std::string prefix = tycho_message.empty() ? std::string() : std::string(tycho_message) + " ";
  status_var.set(fmt::format("{}Ready: {} objects summarized at {} cumulative magnitude limits.",
                             prefix, result->total_objects, result->range_count));
}

// ------------------------------------------------------------- Tycho runs

namespace {

// Hands a call to the window thread; a closed window drops it, and an error
// it raises goes to the event loop's report.
using WindowPost = std::function<void(std::function<void(OrbilaneGUI&)>)>;
// Has to be called on the window thread, since it takes that thread's queue at this moment; the
// function it returns is what the workers call. The weak reference is locked when the queued call
// runs, not when it is posted, because the window may close between the two.
WindowPost window_post(const std::weak_ptr<OrbilaneGUI*>& alive) {
  return [queue = WindowThreadQueue::current(), alive](std::function<void(OrbilaneGUI&)> call) {
    queue.post([alive, call = std::move(call)] {
      if (auto gui = alive.lock()) {
        // Exceptions are caught within the queued call, so one failed outcome goes to the
        // background error report and does not travel through the event loop.
        try {
          call(**gui);
        } catch (const std::exception& error) {
          (*gui)->root.report_background_error(error.what());
        }
      }
    });
  };
}

}  // namespace

// ------------------------------------------------------- analysis worker

void OrbilaneGUI::_start_analysis(const fs::path& folder, std::function<void()> then) {
  // The caller must have made sure that nothing else is running. is_busy is set before the worker
  // starts, so the window cannot begin a second job in the meantime. The folder error cases are
  // not handled here; they come back as the outcome.
  auto run = std::make_shared<AnalysisRun>();
  run->then = std::move(then);
  is_busy = true;
  root.call({analyze_button, "configure", "-state", "disabled"});
  status_var.set("Reading Known Objects CSV...");
  analysis_ = run;
  // The progress display is put off by progress_delay, so an analysis that ends sooner does not
  // make it flash up.
  progress_timer_ =
      root.call({"after", progress_delay.count(), "::orbilane::_show_analysis_progress"}).text();
  // The worker holds the run (its stop and progress) and a copy of the
  // folder; it hands back the outcome, which a closed window drops.
  try {
    // The magnitude is read while the lambda is being created, on the window thread, because a Tk
    // variable must not be read from the worker. It is the value at the start of the run, and it
    // travels with the limits computed from it.
    WorkerThreads::program().start(
        [folder, run, magnitude = limits_row->magnitude_var.get(), post = window_post(alive_)] {
          name_current_thread("FolderAnalysis");
          std::exception_ptr error;
          std::optional<FolderWork> work;
          try {
            work = _analyse_folder(folder, run->stop.get_token(), &run->progress, magnitude);
          } catch (...) {
            // An exception must not leave the thread function, which would end the program. It is
            // carried to the window thread instead, so the outcome has either an error or a work.
            error = std::current_exception();
          }
          // The rows can be large: the outcome moves, never copies, them.
          auto outcome = std::make_shared<std::optional<FolderWork>>(std::move(work));
          post([run, error, outcome](OrbilaneGUI& gui) {
            // The run serves as its own identity. After the window has ended this run, or started
            // another, the pointers differ and the late outcome is ignored.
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

// The common end of a run, whether it finished, was cancelled, failed to start or was cut off by
// closing the window. Destroying the progress frame is harmless in Tk when it was not yet shown.
void OrbilaneGUI::_end_analysis() {
  analysis_.reset();
  _cancel_timer(progress_timer_);
  root.call({"destroy", PROGRESS});
  is_busy = false;
  root.call({analyze_button, "configure", "-state", "normal"});
}

void OrbilaneGUI::_finish_analysis(std::exception_ptr error, std::optional<FolderWork> work) {
  // Keeps the run alive: _end_analysis releases the member, while the stop request and the
  // follow-up are still needed below.
  const std::shared_ptr<AnalysisRun> run = analysis_;
  _end_analysis();
  // Cancelled is cancelled, even when the worker got to the end first.
  if (run->stop.stop_requested()) {
    status_var.set("Analysis cancelled.");
    return;
  }
  // The busy state has been cleared before this call, because it may start a Tycho run that sets
  // it again; cleared afterwards, the window would look idle during that run.
  _conclude_analysis(error, std::move(work), false);
  // Also runs after an error that was reported instead of thrown, so the follow-up has to check
  // for a result itself, as _write_website does.
  if (run->then) run->then();
}

// Only asks for the stop. The window stays busy until the worker's outcome arrives and
// _finish_analysis ends the run. A second call changes nothing.
void OrbilaneGUI::cancel_analysis() {
  if (!analysis_ || analysis_->stop.stop_requested()) return;
  analysis_->stop.request_stop();
  status_var.set("Cancelling the analysis...");
  // A cancel can come before the progress display has been built, so its button is touched only
  // when it exists.
  if (root.call({"winfo", "exists", PROGRESS}).text() == "1") {
    root.call({std::string(PROGRESS) + ".cancel", "configure", "-state", "disabled"});
  }
}

// The progress bar, the rows read and Cancel, once the analysis has gone on
// for a moment; then brought up to date a few times a second.
void OrbilaneGUI::_show_analysis_progress() {
  // The timer that led here has fired, so its id is dropped; the end of this method stores a new
  // one. If the run is over, no new timer is set and the updates end.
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
  // The counters are loaded one by one without ordering between them. They may differ by a moment,
  // which is good enough for a display, and nothing else depends on them.
  const std::uint64_t size = progress.size.load(std::memory_order_relaxed);
  const std::uint64_t bytes = progress.bytes.load(std::memory_order_relaxed);
  const std::uint64_t rows = progress.rows.load(std::memory_order_relaxed);
  const bool read = size > 0 && bytes >= size;
  root.call({frame + ".rows", "configure", "-text",
             fmt::format("{} {} rows", read ? "Analysing" : "Read", rows)});
  // The bar runs in thousandths, to match its maximum of 1000: 3,000,000 of 12,000,000 bytes gives
  // 250. While the size is still 0 the bar stays at 0, which also avoids dividing by zero.
  root.call({frame + ".bar", "configure", "-value",
             static_cast<std::int64_t>(size > 0 ? bytes * 1000 / size : 0)});
  progress_timer_ =
      root.call({"after", PROGRESS_INTERVAL_MS, "::orbilane::_show_analysis_progress"}).text();
}

// Carries a request over into the settings of a run and reduces the report to the two figures the
// window shows. The stop token goes along, which is how Stop Tycho reaches the run.
TychoOutcome run_tycho_export(const TychoRequest& request) {
  TychoSettings settings;
  settings.tycho_path = request.tycho_path;
  settings.timeout_seconds = request.timeout_seconds;
  settings.window_mode = request.window_mode;
  settings.stop = request.stop;
  TychoStatusReport report =
      run_tycho_for(request.folder, {request.output_csv, request.status_path}, settings);
  return TychoOutcome{report.fits_file_count, report.csv_line_count};
}

// Whether Tycho is where the run will look for it; if not, says where it
// looked and lets the user point at Tycho.exe for this window's life.
bool OrbilaneGUI::_locate_tycho() {
  // An empty path stands for no choice made in this window, and resolve_tycho_path then looks by
  // itself. Failure is told by NotFoundError, whose text opens the question below.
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
    // The member is assigned after the check has passed, so a wrong choice shows its error and
    // leaves an earlier choice in place.
    tycho_path = resolve_tycho_path(path_from_text(*chosen));
    return true;
  } catch (const NotFoundError& missing) {
    _show_error(std::string(APP_NAME), missing.what());
    return false;
  }
}

// Starts the run and returns; the result comes back through _finish_tycho_analysis or
// _fail_tycho_analysis.
void OrbilaneGUI::_start_tycho_analysis(const fs::path& folder, std::size_t fits_count) {
  const TychoSettings settings;
  const TychoTarget target = tycho_target(folder);
  // A filled tycho_stop_ is also the sign that a Tycho run is under way: stop_tycho and
  // _close_window go by it, and _end_tycho_run empties it.
  tycho_stop_.emplace();
  TychoRequest request;
  request.folder = folder;
  request.output_csv = target.csv;
  request.timeout_seconds = settings.timeout_seconds;
  request.status_path = target.status;
  request.window_mode = settings.window_mode;
  request.tycho_path = tycho_path.value_or(fs::path());
  request.stop = tycho_stop_->get_token();
  is_busy = true;
  root.call({analyze_button, "configure", "-state", "disabled"});
  root.call({".menubar.file", "entryconfigure", "Stop Tycho", "-state", "normal"});
  // Kept apart from the status line because the timer writes the line anew each second, as this
  // text with the elapsed time behind it.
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
    WorkerThreads::program().start([request, runner = tycho_runner_, post = window_post(alive_)] {
      name_current_thread("TychoMode18Export");
      // The outcome is chosen inside the handlers and posted once after them. Each way through
      // fills it, including an exception of unknown type, since without an outcome the window
      // would stay busy.
      std::function<void(OrbilaneGUI&)> outcome;
      try {
        TychoOutcome report = runner(request);
        outcome = [csv = request.output_csv, report](OrbilaneGUI& gui) {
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

// Returns whether the user had stopped the run; the callers then show no result and no error. With
// a close pending it also destroys the main window, so a caller that receives true should return
// at once.
bool OrbilaneGUI::_end_tycho_run() {
  is_busy = false;
  root.call({analyze_button, "configure", "-state", "normal"});
  root.call({".menubar.file", "entryconfigure", "Stop Tycho", "-state", "disabled"});
  _cancel_elapsed_timer();
  // Read before the stop source is released, as the request is stored in it.
  const bool stopped = tycho_stop_ && tycho_stop_->stop_requested();
  tycho_stop_.reset();
  if (stopped) status_var.set("Tycho run stopped.");
  if (stopped && close_after_stop_) root.eval_script("destroy .");
  return stopped;
}

// Asks for the stop and leaves the window busy until the worker reports back. tycho_status_ is
// changed along with the line, so the next tick of the timer does not bring the old text back.
void OrbilaneGUI::stop_tycho() {
  if (!tycho_stop_ || tycho_stop_->stop_requested()) return;
  tycho_stop_->request_stop();
  tycho_status_ = "Stopping the Tycho run...";
  status_var.set(tycho_status_);
}

// Closing depends on what is running. An analysis is given up and the window goes at once. A Tycho
// run needs consent, and the closing then waits for it in _end_tycho_run. Otherwise, also during a
// night, the window is destroyed directly and the destructor requests the remaining stops.
void OrbilaneGUI::_close_window() {
  if (analysis_) {
    // The worker stops within a piece of the file; its outcome is dropped.
    analysis_->stop.request_stop();
    // Also clears is_busy, so the test below goes on to destroy the window.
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

// A Tk timer fires once, so _show_tycho_elapsed sets the next one itself each time. The id is kept
// so that a pending tick can be cancelled.
void OrbilaneGUI::_schedule_elapsed_timer() {
  elapsed_timer_ = root.call({"after", "1000", "::orbilane::_show_tycho_elapsed"}).text();
}

void OrbilaneGUI::_cancel_elapsed_timer() { _cancel_timer(elapsed_timer_); }

// Takes the member by reference and empties it, so a second call does nothing. A refusal from Tcl
// is ignored, because the id is given up in either case.
void OrbilaneGUI::_cancel_timer(std::optional<std::string>& timer) {
  if (!timer) return;
  try {
    root.call({"after", "cancel", *timer});
  } catch (const TclError&) {
  }
  timer.reset();
}

void OrbilaneGUI::_show_tycho_elapsed() {
  elapsed_timer_.reset();
  if (!is_busy) return;
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(
                           std::chrono::steady_clock::now() - tycho_started_)
                           .count();
  // The seconds are padded to two digits: 125 seconds read "2:05".
  status_var.set(fmt::format("{} Elapsed: {}:{:02}", tycho_status_, seconds / 60, seconds % 60));
  _schedule_elapsed_timer();
}

void OrbilaneGUI::_finish_tycho_analysis(const fs::path& output_csv, const TychoOutcome& status) {
  // A run stopped by the user loads nothing, even one that ended first.
  if (_end_tycho_run()) return;
  std::string message =
      fmt::format("Tycho loaded the first image from {} FITS files and exported {} rows.",
                  status.fits_file_count, status.csv_line_count - 1);
  // A CSV that cannot be read counts as a failed analysis. _fail_tycho_analysis then ends the run
  // a second time; as the stop source is already released, that returns false and the error is
  // shown.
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
  if (!smoke_mode) _show_error(fmt::format("{} - Tycho analysis failed", APP_NAME), message);
}

// ---------------------------------------------------------------- a night

namespace {

constexpr std::string_view NIGHT_WINDOW = ".night";

// The wording follows the number of fields. One of 12 gives "1 of the 12 fields below this folder
// has" and "analyze this field now"; three give "have" and "these 3 fields".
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

// Asks for a folder and leaves the folder field as it is, which only supplies the dialog's
// starting place.
void OrbilaneGUI::analyze_night() {
  if (is_busy) return;
  const std::string text = folder_var.get();
  const std::optional<std::string> chosen = desktop_.choose_folder(
      "Analyze all fields below", text.empty() ? path_text(fs::current_path()) : text);
  if (chosen) start_night(path_from_text(*chosen));
}

// Opens the night window and starts the search for fields. The night then moves between threads:
// plan on a worker, question on the window thread in _run_night, the fields on a second worker,
// and the outcome back in _finish_night or _fail_night.
void OrbilaneGUI::start_night(const fs::path& folder) {
  if (is_busy) return;
  NightRequest request;
  request.root = folder;
  // hardware_concurrency may answer 0 when the number is unknown; the night still gets one job
  // then.
  request.jobs = std::max(1u, std::thread::hardware_concurrency());
  request.tycho_advice = "Analyze all fields below again and answer Yes to let Tycho analyze it.";
  is_busy = true;
  root.call({analyze_button, "configure", "-state", "disabled"});
  status_var.set("Analyzing every field below " + path_text(folder) + "...");

  const std::string window(NIGHT_WINDOW);
  root.call({"toplevel", window});
  root.call({"wm", "title", window, fmt::format("{} - all fields", APP_NAME)});
  root.call({"wm", "transient", window, "."});
  // The close button and Escape ask for a stop instead of destroying the window, because progress
  // calls still on their way write to its widgets. _end_night removes it.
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

  // Filled for as long as the night lasts; the other night methods take an empty one to mean that
  // it is over. Its token goes into the Tycho settings as well, so one Stop reaches both the night
  // and a Tycho run within it.
  night_stop_ = std::make_shared<std::stop_source>();
  request.tycho.stop = night_stop_->get_token();
  const WindowPost post = window_post(alive_);
  // The fields are found first, off the window thread, so the question about
  // Tycho comes once, before any field starts.
  try {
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
    _end_night();
    throw;
  }
}

void OrbilaneGUI::_run_night(NightRequest request, const NightPlan& plan) {
  if (!night_stop_) return;
  const std::size_t tycho_fields = plan.tycho_field_count();
  // The question is skipped when no field needs Tycho, in the self-test and after a stop. A
  // stopped night still goes through the worker below with its token already set, so it ends in
  // the usual way and its window is removed.
  if (tycho_fields > 0 && !smoke_mode && !night_stop_->stop_requested()) {
    root.call({std::string(NIGHT_WINDOW) + ".frame.text", "configure", "-text",
               fmt::format("Found {} fields.", plan.fields.size())});
    // Asked as for one folder: where Tycho is, then whether to run it.
    request.run_tycho = _locate_tycho() &&
                        desktop_.ask_yes_no(fmt::format("{} - Analyze with Tycho?", APP_NAME),
                                            night_tycho_question(tycho_fields, plan.fields.size()));
    request.tycho.tycho_path = tycho_path.value_or(fs::path());
  }
  const WindowPost post = window_post(alive_);
  try {
    // The lambda copies the request and the plan, since both belong to a call that returns while
    // the worker is still running.
    WorkerThreads::program().start([request, plan, post, stop = night_stop_->get_token()] {
      name_current_thread("NightAnalysis");
      try {
        const NightResult night = run_night(
            request, plan,
            [&post](const NightProgress& progress) {
              // The progress is copied into the posted call, because the reference is valid only
              // during the callback while the window thread reads it later.
              post([progress](OrbilaneGUI& gui) { gui._night_progress(progress); });
            },
            stop);
        const WrittenFiles written = write_night_summary(night, true);
        // The last file of the summary is taken as the night page, the one that _finish_night
        // names and opens; the order in which write_night_summary lists its files matters here.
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

// The common end of a night, also when a worker could not be started. Releasing night_stop_ makes
// later stop and progress calls return before they touch the destroyed window.
void OrbilaneGUI::_end_night() {
  night_stop_.reset();
  is_busy = false;
  root.call({"destroy", std::string(NIGHT_WINDOW)});
  root.call({analyze_button, "configure", "-state", "normal"});
}

// The window stays open with its button disabled until the worker reports back, since the fields
// already begun are still to be finished.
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
  // A maximum of at least 1 keeps the bar's range valid when the total is 0. The bar goes on
  // moving after a stop, as fields still come to an end.
  root.call({window + ".frame.bar", "configure", "-maximum",
             static_cast<std::int64_t>(std::max<std::size_t>(progress.total, 1)), "-value",
             static_cast<std::int64_t>(progress.done)});
  // Returns here so that the text about stopping is not overwritten by the count of fields.
  if (night_stop_->stop_requested()) return;
  std::string text =
      fmt::format("Fields {} of {}; failed {}", progress.done, progress.total, progress.failed);
  if (progress.tycho_field) text += ". Tycho is analyzing " + *progress.tycho_field + "...";
  root.call({window + ".frame.text", "configure", "-text", text});
}

// Also reached by a stopped night, whose page covers what was done; the status line then begins
// with "Stopped." The night is ended first, so its window is gone before the page opens.
void OrbilaneGUI::_finish_night(const NightResult& night, const fs::path& page) {
  _end_night();
  status_var.set(fmt::format(
      "{}Fields: {}; analysed: {}; failed: {}; need Tycho: {}. Night page: {}",
      night.stopped ? "Stopped. " : "", night.fields.size(), night.count(FieldStatus::analysed),
      night.count(FieldStatus::failed), night.count(FieldStatus::needs_tycho), path_text(page)));
  if (!smoke_mode) desktop_.open_file(page);
}

void OrbilaneGUI::_fail_night(const std::string& message) {
  _end_night();
  status_var.set("Error: " + message);
  if (!smoke_mode) _show_error(std::string(APP_NAME), message);
}

// ---------------------------------------------------------------- the table

SortValue OrbilaneGUI::_sort_value(const RangeRow& row, std::string_view key) const {
  // The keys are the ones named in the headings' commands. Columns that show a range sort by its
  // lower end or start. One key yields one kind of value for all rows, either number or text, so
  // the comparisons in _render stay within a kind.
  if (key == "mag_high") return static_cast<double>(row.mag_high);
  if (key == "count") return static_cast<double>(row.count);
  if (key == "actual_mag_min") return row.actual_mag_min;
  if (key == "actual_speed_min") return row.actual_speed_min;
  if (key == "speed_low") return row.speed_low;
  if (key == "actual_pa_min") return row.actual_pa_min;
  if (key == "pa_start_unwrapped") return row.pa_start_unwrapped;
  if (key == "objects_text") return case_fold(row.examples.joined());
  throw InvalidInputError("Unknown sort key: " + std::string(key));
}

// The same heading again turns the direction round; another heading starts in ascending order. The
// table is rebuilt, but the result itself keeps its order.
void OrbilaneGUI::sort_by(std::string_view key) {
  if (key == sort_key) {
    sort_descending = !sort_descending;
  } else {
    sort_key = std::string(key);
    sort_descending = false;
  }
  _render();
}

// The export and copy buttons take clicks only once there is a result.
void OrbilaneGUI::_enable_exports() {
  // Goes through whatever stands in the export bar, so the format buttons and Copy are covered
  // without being named. The chart's menu entry follows the same rule.
  for (const TclObj& button :
       root.list_elements(root.call({"winfo", "children", ".stats.exports"}))) {
    root.call({button, "configure", "-state", result ? "normal" : "disabled"});
  }
  root.call({".menubar.export", "entryconfigure", "Save chart as SVG...", "-state",
             result ? "normal" : "disabled"});
}

namespace {

// The table's objects cell holds at most about this many bytes of names: Tk
// lays out a cell's whole text whenever it draws the table, which takes
// seconds for a million names, and no column shows more than a screen's
// width anyway. The details pane shows every name.
constexpr std::size_t MAX_OBJECTS_CELL_BYTES = 2000;

// Shortens between names, so neither a name nor a multi-byte character is cut in two. With 500
// names of 10 bytes, 166 names fit in 1990 bytes with their two-byte separators, and the cell ends
// with "... and 334 more". That ending comes on top of the limit.
std::string objects_cell(const DesignationList& names) {
  const std::string_view all = names.joined_view();
  if (all.size() <= MAX_OBJECTS_CELL_BYTES) return std::string(all);
  std::size_t shown = 0;
  std::size_t end = 0;
  while (shown < names.size() && end + 2 + names[shown].size() <= MAX_OBJECTS_CELL_BYTES) {
    // The first name has no separator before it. end is thus the length of the joined text up to
    // the last name taken, which is what substr needs below.
    end += (shown == 0 ? 0 : 2) + names[shown].size();
    ++shown;
  }
  return fmt::format("{}; ... and {} more", all.substr(0, end), names.size() - shown);
}

}  // namespace

// Rebuilds the table from result and the sort settings. The rows are deleted before the panes are
// updated, so the details are not left showing a line that no longer exists. Without a result the
// table stays empty.
void OrbilaneGUI::_render() {
  _enable_exports();
  root.call({tree, "delete", root.call({tree, "children", ""})});
  _show_sort_arrow();
  details_pane->update();
  chart_pane->show(result ? &*result : nullptr);
  if (!result) return;
  // The sort values are worked out once for each row. For the objects column each one joins and
  // folds all names, too much work to repeat in every comparison.
  std::vector<SortValue> values;
  values.reserve(result->ranges.size());
  for (const auto& row : result->ranges) values.push_back(_sort_value(row, sort_key));
  std::vector<std::size_t> order(result->ranges.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  // Stable both ways: ties keep ascending magnitude order even when descending.
  if (sort_descending) {
    // Comparing b with a, instead of reversing an ascending order, is what keeps ties in place:
    // limits 16, 17 and 18 with the counts 5, 9 and 9 come out as 17, 18, 16.
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return values[b] < values[a]; });
  } else {
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return values[a] < values[b]; });
  }
  // Stored before the rows go in, because the details pane uses it to find the data behind a table
  // line.
  shown_order_ = order;
  for (std::size_t index : order) {
    const RangeRow& row = result->ranges[index];
    // Only the names the cell can hold are joined.
    RangeRow without_names = row;
    without_names.examples = DesignationList();
    DisplayRow labels = display_row(without_names);
    labels.objects_label = objects_cell(row.examples);
    // The labels are passed as one Tcl list, so spaces or braces in a name stay within their cell.
    // Their order must match the table's columns.
    TclObj row_values =
        TclObj::list({labels.mag_label, labels.count_label, labels.actual_mag_label,
                      labels.actual_motion_label, labels.expanded_motion_label,
                      labels.actual_pa_label, labels.expanded_pa_label, labels.objects_label});
    root.call({tree, "insert", "", "end", "-values", row_values});
  }
}

std::size_t OrbilaneGUI::table_row_count() {
  return root.list_elements(root.call({tree, "children", ""})).size();
}

// Reads the cells back from the widget, so the rows come in the order shown and a long list of
// names appears in its shortened form.
std::vector<std::vector<std::string>> OrbilaneGUI::table_rows() {
  std::vector<std::vector<std::string>> rows;
  for (const TclObj& item : root.list_elements(root.call({tree, "children", ""}))) {
    std::vector<std::string> cells;
    for (const TclObj& cell : root.list_elements(root.call({tree, "item", item, "-values"}))) {
      cells.push_back(cell.text());
    }
    rows.push_back(std::move(cells));
  }
  return rows;
}

bool OrbilaneGUI::analyze_enabled() {
  return root.call({analyze_button, "cget", "-state"}).text() != "disabled";
}

// ------------------------------------------------------------------ output

bool OrbilaneGUI::_require_result() {
  if (result) return true;
  if (!smoke_mode) {
    desktop_.show_message(MessageKind::warning, std::string(APP_NAME),
                          "Analyze a Known Objects folder first.");
  }
  return false;
}

// The format name is used for the dialog's title, the proposed file name and the extension. A
// cancelled dialog changes nothing. The status names the path that write_format returns.
void OrbilaneGUI::export_as(std::string_view format_name) {
  if (!_require_result()) return;
  std::string format(format_name);
  SaveRequest request{"Export " + upper_ascii(format), path_text(_save_start_folder()),
                      fmt::format("{}.{}", OUTPUT_STEM, format), "." + format};
  std::optional<std::string> chosen = desktop_.save_file(request);
  if (!chosen) return;
  try {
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
  // Falls back to the working folder when the field is empty or names no folder that can be
  // reached. The error code overload lets an unreachable path count as no folder instead of
  // throwing.
  if (text.empty() || !fs::is_directory(start, error)) start = fs::current_path();
  return start;
}

// The chart pane writes the file itself, so it must have been given the result, which _render does
// with each new one.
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
  // Tk requires the clear before an append: it takes over the clipboard and drops the earlier
  // content, which the new text would otherwise be added to.
  root.call({"clipboard", "clear"});
  // The text is made from the result, not from the table's cells, so long lists of names are not
  // taken in their shortened form. The double dash keeps a text that begins with a dash from being
  // read as an option.
  root.call({"clipboard", "append", "--", text_table(*result)});
  root.eval_script("update");
  status_var.set("The complete table was copied to the clipboard.");
}

// With a result the page is written at once. Without one, an analysis is started and the page
// follows from its completion. In the self-test the analysis runs within the call instead. If
// another job is running and there is no result, _write_website gives the usual warning.
void OrbilaneGUI::create_website() {
  // Without a result the page waits for the analysis it starts.
  if (!result && !is_busy && !smoke_mode) {
    try {
      // The follow-up may hold a plain this pointer, because _finish_analysis calls it on the
      // window thread while the window exists. A cancelled analysis does not call it.
      _start_analysis(_entry_folder(), [this] { _write_website(); });
    } catch (const Error& failure) {
      _show_error(std::string(APP_NAME), failure.what());
    }
    return;
  }
  if (!result) analyze(false);
  _write_website();
}

void OrbilaneGUI::_write_website() {
  if (!_require_result()) return;
  // In the self-test the error is thrown on so that the caller notices it; otherwise it becomes a
  // message.
  auto report = [&](const Error& failure) {
    if (smoke_mode) return true;
    _show_error(std::string(APP_NAME), failure.what());
    return false;
  };
  try {
    fs::path folder = _entry_folder();
    fs::path page = write_website(*result, folder / "known_objects.html");
    status_var.set("Local website created: " + path_text(page));
    if (!smoke_mode) desktop_.open_file(page);
  } catch (const FileSystemError& failure) {
    if (report(failure)) throw;
  } catch (const InvalidInputError& failure) {
    if (report(failure)) throw;
  }
}

void OrbilaneGUI::show_help() {
  desktop_.show_message(
      MessageKind::info, fmt::format("{} Help", APP_NAME),
      "1. Select a folder containing a Known Objects CSV or Tycho FITS data.\n"
      "2. Select Analyze. Tycho validates and loads only the plate-solved first FITS image in a "
      "separate minimized mode-18 process.\n"
      "3. Sort any table column by selecting its heading.\n"
      "4. Export JSON, TXT, CSV, XML, ODS, or XLS, copy the table, or create one self-contained "
      "known_objects.html file in the data folder.\n"
      "\n"
      "Magnitude limits are cumulative. Motion uses the 0.01 plus 0.01 outward rule and cannot "
      "become negative. PA uses the smallest circular interval. For a 360/0-degree crossing, the "
      "upper PA receives 360 degrees so it remains greater than the lower PA.");
}

void OrbilaneGUI::show_about() {
  // Each window gets a new number, .about1, .about2 and so on, because Tk refuses to create a
  // second widget under a path still in use.
  static unsigned counter = 0;
  std::string about = ".about" + std::to_string(++counter);
  root.call({"toplevel", about});
  root.call({"wm", "title", about, fmt::format("About {}", APP_NAME)});
  root.call({"wm", "resizable", about, 0, 0});
  root.call({"wm", "transient", about, "."});
  std::string frame = about + ".frame";
  root.call({"ttk::frame", frame, "-padding", px(root, 18)});
  root.call({"pack", frame, "-fill", "both", "-expand", 1});
  // Creates a label without placing it and returns its path, so the lines below can choose their
  // own font and spacing.
  auto label = [&](const std::string& name, std::string_view text) {
    std::string path = frame + "." + name;
    root.call({"ttk::label", path, "-text", text});
    return path;
  };
  std::string title = label("name", APP_NAME);
  root.call({title, "configure", "-font", TclObj::list({"Segoe UI", 15, "bold"})});
  root.call({"pack", title, "-anchor", "w"});
  std::string version = label("version", fmt::format("Version {}", APP_VERSION));
  root.call({"pack", version, "-anchor", "w", "-pady", px_list(root, {2, 12})});
  std::string purpose =
      label("purpose", "Cumulative Motion and circular PA analysis for Tycho Known Objects.");
  root.call({"pack", purpose, "-anchor", "w"});
  // A contact line only where the build names one: never an invented address.
  bool first_link = true;
  // The first line shown gets 12 units of space above it to set the links apart from the purpose
  // text. first_link changes only when a line was really added, so the space is right whichever
  // link comes first.
  auto link = [&](const std::string& name, const std::string& text, const char* command) {
    if (text.empty()) return;
    std::string path = label(name, text);
    root.call({path, "configure", "-foreground", "#0563c1", "-cursor", "hand2"});
    root.call({"pack", path, "-anchor", "w", "-pady",
               first_link ? px_list(root, {12, 2}) : TclObj::list({0, 0})});
    root.call({"bind", path, "<Button-1>", command});
    first_link = false;
  };
  link("mail", author_email, "::orbilane::_open_author_email");
  link("web", project_url, "::orbilane::_open_project_url");
  std::string close = frame + ".close";
  // Built as a list, so the window's path reaches destroy as a single word.
  root.call({"ttk::button", close, "-text", "Close", "-command", TclObj::list({"destroy", about})});
  root.call({"pack", close, "-anchor", "e", "-pady", px_list(root, {16, 0})});
  // Set on the whole window, and the focus then goes to Close, so About can be dismissed from the
  // keyboard as soon as it opens.
  bind_close_keys(root, about);
  root.call({"focus", close});
  // A local grab: the main window takes no input while About is open.
  root.call({"grab", "set", about});
}

}  // namespace orbilane::gui
