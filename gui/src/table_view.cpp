// The table: its rows in the order chosen, its sort arrows, and its text
// size and row height.
#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <numeric>
#include <system_error>

#include "main_window.hpp"
#include "orbilane/errors.hpp"
#include "orbilane/renderings.hpp"
#include "orbilane/text.hpp"
#include "scaling.hpp"

namespace orbilane::gui {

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

// ---------------------------------------------------------- display scales

int _rounded_setting(std::string_view value, int low, int high) {
  double number = 0;
  std::string text(value);
  std::size_t begin = text.find_first_not_of(" \t");
  if (begin == std::string::npos) throw InvalidInputError("Not a number: " + text);
  const char* first = text.data() + begin;
  const char* last = text.data() + text.size();
  if (*first == '+') ++first;
  auto [end, error] = std::from_chars(first, last, number);
  if (error != std::errc() || end != last || !std::isfinite(number)) {
    throw InvalidInputError("Not a number: " + text);
  }
  // nearbyint rounds halves to the even neighbour in the default mode.
  double rounded = std::nearbyint(number);
  return static_cast<int>(std::clamp(rounded, static_cast<double>(low), static_cast<double>(high)));
}

void OrbilaneGUI::_configure_tree_style() {
  root.call({style, "configure", "Treeview", "-font", TclObj::list({"Segoe UI", font_size}),
             "-rowheight", px(root, row_height)});
}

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
  auto measure = [&](const TclObj& font, const TclObj& text) {
    return static_cast<int>(
        integer_arg(root, root.call({"font", "measure", font, "-displayof", tree, text}).get()));
  };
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
  std::vector<TclObj> items = root.list_elements(root.call({tree, "children", ""}));
  int used = 0;
  for (const auto& [column, smallest] : column_widths_) {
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
  if (root.call({"winfo", "ismapped", tree}).text() == "1") {
    root.call({tree, "column", "objects", "-width", std::max(least, inside - used)});
  }
}

void OrbilaneGUI::_change_row_height(std::string_view value) {
  row_height = _rounded_setting(value, MIN_ROW_HEIGHT, MAX_ROW_HEIGHT);
  _configure_tree_style();
}

SortValue OrbilaneGUI::_sort_value(const RangeRow& row, std::string_view key) const {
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

std::string objects_cell(const DesignationList& names) {
  const std::string_view all = names.joined_view();
  if (all.size() <= MAX_OBJECTS_CELL_BYTES) return std::string(all);
  std::size_t shown = 0;
  std::size_t end = 0;
  while (shown < names.size() && end + 2 + names[shown].size() <= MAX_OBJECTS_CELL_BYTES) {
    end += (shown == 0 ? 0 : 2) + names[shown].size();
    ++shown;
  }
  return fmt::format("{}; ... and {} more", all.substr(0, end), names.size() - shown);
}

}  // namespace

void OrbilaneGUI::_render() {
  _enable_exports();
  root.call({tree, "delete", root.call({tree, "children", ""})});
  _show_sort_arrow();
  details_pane->update();
  chart_pane->show(result ? &*result : nullptr);
  if (!result) return;
  std::vector<SortValue> values;
  values.reserve(result->ranges.size());
  for (const auto& row : result->ranges) values.push_back(_sort_value(row, sort_key));
  std::vector<std::size_t> order(result->ranges.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  // Stable both ways: ties keep ascending magnitude order even when descending.
  if (sort_descending) {
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return values[b] < values[a]; });
  } else {
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return values[a] < values[b]; });
  }
  shown_order_ = order;
  for (std::size_t index : order) {
    const RangeRow& row = result->ranges[index];
    // Only the names the cell can hold are joined.
    RangeRow without_names = row;
    without_names.examples = DesignationList();
    DisplayRow labels = display_row(without_names);
    labels.objects_label = objects_cell(row.examples);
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

}  // namespace orbilane::gui
