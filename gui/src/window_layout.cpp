// The main window's widgets as they are laid out, with their help and keys.
#include <fmt/format.h>

#include <memory>
#include <utility>

#include "keyboard.hpp"
#include "main_window.hpp"
#include "orbilane/path_text.hpp"
#include "orbilane/paths.hpp"
#include "orbilane/renderings.hpp"
#include "orbilane/result_files.hpp"
#include "orbilane/version.hpp"
#include "scaling.hpp"
#include "tcl/counters.hpp"
#include "tcl/header_frame.hpp"
#include "tcl/header_texts.hpp"
#include "tcl/input_row.hpp"
#include "tcl/root_grid.hpp"
#include "tcl/shortcuts.hpp"
#include "tcl/status_bar.hpp"
#include "tcl/table.hpp"
#include "tcl/table_frame.hpp"

namespace orbilane::gui {

namespace {

// Lays out the main window by alternating Tcl scripts with calls that add buttons, panes and help.
// The order matters: a script must have made a frame before a child widget can be created in it,
// and the table must exist before its heading help, details and chart are attached. Widgets made
// here that other code needs, such as the Analyze button and the table's path, are kept in
// members. Help objects are owned by the window, and some ask it for their text only when shown.
// Shortcuts are bound separately, after the layout, because they use the table's path.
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

// Leaves the button unplaced and returns its path, so the caller must grid it. The command is Tcl
// script text, not a C++ callback. The help object cannot be copied, so it is held by pointer in
// _tooltips, which keeps it at a fixed address while the list grows.
std::string OrbilaneGUI::_button(const std::string& parent, const std::string& name,
                                 const std::string& text, const std::string& command,
                                 const std::string& help) {
  std::string path = parent + "." + name;
  root.call({"ttk::button", path, "-text", text, "-command", command});
  bind_press_keys(root, path);
  _tooltips.push_back(std::make_unique<Tooltip>(root, path, help));
  return path;
}

void OrbilaneGUI::_build_layout() {
  root.eval_script(tcl::root_grid);
  root.eval_script(tcl::header_frame);
  if (logo_image) {
    root.call({"ttk::label", ".header.logo", "-image", *logo_image, "-style", "HeaderSub.TLabel"});
    root.eval_script("grid .header.logo -row 0 -column 0 -rowspan 2 -padx [::orbilane::px 0 14]");
  }
  // Set before the next script runs, so the variable already has its value when the header texts
  // are made.
  root.set_var("::orbilane::app_name", TclObj(APP_NAME));
  root.eval_script(tcl::header_texts);

  root.eval_script(tcl::input_row);
  _tooltips.push_back(std::make_unique<Tooltip>(
      root, ".input.folder",
      "Folder containing a Known Objects CSV or FITS data that Tycho can analyze."));
  std::string browse = _button(".input", "browse", "Browse...", "::orbilane::select_folder",
                               "Choose a Known Objects CSV folder or a Tycho FITS data folder.");
  root.call({"grid", browse, "-row", 0, "-column", 2, "-padx", px_list(root, {0, 7})});
  // The path is kept because a Tycho run disables this button at its start and enables it again at
  // its end.
  analyze_button =
      _button(".input", "analyze", "Analyze", "::orbilane::analyze",
              "Read an existing CSV, or offer to run separate Tycho mode 18 for a FITS folder.");
  root.call({"grid", analyze_button, "-row", 0, "-column", 3, "-padx", px_list(root, {0, 7})});
  std::string website = _button(
      ".input", "website", "Local website", "::orbilane::create_website",
      "Create and open one self-contained known_objects.html file in the selected data folder.");
  root.call({"grid", website, "-row", 0, "-column", 4});

  root.eval_script(tcl::counters);
  // Counts on through the format buttons, and Copy then takes the next free column, so a longer
  // FORMAT_NAMES moves Copy to the right without a change here.
  int export_column = 0;
  for (std::string_view name : FORMAT_NAMES) {
    const std::string format(name);
    std::string label = format;  // the names are ASCII
    // Only a to z are changed: 'c' is 99, and 99 - 97 + 65 gives 67, 'C'. The unchanged name still
    // serves as widget name and export argument; Tk does not accept a widget name that starts with
    // a capital.
    for (char& c : label) {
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
    // A negative width is a minimum for ttk buttons: at least six average characters, and wider
    // when the text needs it. The loop asks Tk for the children, so it also covers Copy.
    root.call({button, "configure", "-width", -6});
  }
  _enable_exports();

  // Both values must be in Tcl before the table scripts below are evaluated.
  root.set_var("::orbilane::font_size", TclObj(font_size));
  root.set_var("::orbilane::row_height", TclObj(row_height));
  // The limits row stands in the table area's row 0, the details under the table.
  root.eval_script(tcl::table_frame);
  limits_row = std::make_unique<LimitsRow>(root, ".table.limits");
  root.eval_script(
      "grid .table.limits -row 0 -column 0 -columnspan 3 -sticky ew -pady [::orbilane::px 0 4]");
  root.eval_script(tcl::table);
  tree = ".table.tree";
  // Reads the widths back from Tk once the table script has set them, so they are written down in
  // one place only. The objects column is left out of the list.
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
  // The texts are matched to columns by position, so a change to the order or number of displayed
  // columns needs the same change in heading_help_texts.
  heading_tooltip = std::make_unique<HeadingTooltip>(root, tree, heading_help_texts());
  // Needs limits_row and tree, both set above: it dereferences the first and passes the second to
  // the panes.
  _build_table_extras();

  root.eval_script(tcl::status_bar);
  _add_status_help();
}

// The status text in full when the line cuts it; the source's full path.
void OrbilaneGUI::_add_status_help() {
  // The fixed text stays empty because text_source supplies the help each time it shows.
  auto status_help = std::make_unique<Tooltip>(root, ".status.text", "");
  status_help->text_source = [this]() -> std::string {
    auto width = [&](const char* what) {
      return integer_arg(root, root.call({"winfo", what, ".status.text"}).get());
    };
    // Compares the width the label asks for with the width it has. At 500 wanted and 400 given,
    // the whole status is returned; at 300 wanted, the empty answer means that no help appears.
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
  details_pane = std::make_unique<DetailsPane>(root, ".table.details", tree);
  details_pane->full_labels = [this](const std::string& item) {
    const auto line =
        static_cast<std::size_t>(integer_arg(root, root.call({tree, "index", item}).get()));
    const DisplayRow labels = display_row(result->ranges.at(shown_order_.at(line)));
    // The labels follow the same column order as heading_help_texts, from magnitude limit to
    // objects.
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
  // Set only after chart_pane exists, because the callback dereferences it. When the limits row
  // holds no limits, the chart receives nullopt instead of a magnitude.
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
      // The end corner is exclusive. At 96 dpi row 0 fills only x = 4, and row 4 fills x = 0 to 8,
      // the full width. For the descending arrow y is counted from the bottom, which puts the tip
      // there.
      root.call({name, "put", "#334b5d", "-to", px(root, 4 - row), y, px(root, 5 + row), y + 1});
    }
  }
}

// Must run after _build_layout, which creates the folder entry and sets the tree path used here.
void OrbilaneGUI::_bind_shortcuts() {
  root.eval_script(tcl::shortcuts);
  _bind_keyboard_paths();
}

// Keys beyond the window-wide shortcuts; Esc on the main window stays free.
void OrbilaneGUI::_bind_keyboard_paths() {
  // The keypad's Enter has its own key name in Tk, so binding Return alone would leave it without
  // effect.
  for (const char* key : {"<Return>", "<KP_Enter>"}) {
    root.call({"bind", ".input.folder", key, "::orbilane::analyze"});
  }
  table_keys_ = std::make_unique<TableKeyboard>(root, tree);
}

}  // namespace orbilane::gui
