// The main window against a real Tk window under a headless X server: layout,
// analysing, sorting, copying, exporting, the page and the Tycho worker.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#ifdef _WIN32
#include <windows.h>
#else
#include <pthread.h>
#endif

#include <future>
#include <nlohmann/json.hpp>

#include "gui_test_support.hpp"
#include "main_window.hpp"
#include "orbilane/errors.hpp"
#include "orbilane/path_text.hpp"
#include "orbilane/renderings.hpp"
#include "orbilane/resource_folder.hpp"
#include "support/test_support.hpp"
#include "tycho/tree_watch.hpp"
#include "tycho/tycho_test_support.hpp"

namespace orbilane::gui::testing {
namespace {

using orbilane::testing::ScopedEnvironment;

using ::testing::ElementsAre;
using ::testing::HasSubstr;

// Binary mode returns the bytes as written, line ends included. A file that cannot be opened gives
// an empty string and no error, so a caller notices it only by its content check or by the JSON
// parser throwing.
std::string read_all(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Three objects in three classes; cumulative minima make ties on purpose.
const std::vector<TestObject> SORT_OBJECTS = {
    {0.50, 10.0, 15.2, "beta"},
    {0.20, 200.0, 16.4, "Alpha"},
    {0.90, 100.0, 17.1, "gamma"},
};

// Whether code outside the controller can name `member` of it.
#define ORBILANE_REACHES(member)       \
  []<typename Gui>(Gui*) {             \
    return requires { &Gui::member; }; \
  }(static_cast<OrbilaneGUI*>(nullptr))

// Its state and inner steps stay behind its operations: a caller that could
// set the result or the busy flag itself would bypass what keeps them true.
static_assert(!ORBILANE_REACHES(result) && !ORBILANE_REACHES(source_file) &&
              !ORBILANE_REACHES(is_busy) && !ORBILANE_REACHES(sort_key) &&
              !ORBILANE_REACHES(folder_var) && !ORBILANE_REACHES(status_var) &&
              !ORBILANE_REACHES(tree) && !ORBILANE_REACHES(root) &&
              !ORBILANE_REACHES(details_pane) && !ORBILANE_REACHES(tycho_path));
// A private name gives false here and not a compile error, because the macro tests it on a
// template parameter. A name that does not exist gives false too, so a renamed member has to be
// renamed in these lists as well.
static_assert(!ORBILANE_REACHES(_render) && !ORBILANE_REACHES(_load_source) &&
              !ORBILANE_REACHES(_start_tycho_analysis) && !ORBILANE_REACHES(_change_font_size));
// The operations a user triggers stay reachable, or the test above proves nothing.
static_assert(ORBILANE_REACHES(analyze) && ORBILANE_REACHES(sort_by) &&
              ORBILANE_REACHES(loaded_result));
#undef ORBILANE_REACHES

// ------------------------------------------------------------------ layout

TEST_F(WindowTest, StartsIdleWithItsInitialTexts) {
  // The folder is empty, and opening the window only fills the field. The counts stay 0 and no
  // source is named until an analysis is asked for.
  TempFolder folder;
  open(folder.path());
  EXPECT_EQ(folder_field(), path_text(folder.path()));
  EXPECT_EQ(status(), "Select a folder containing a Known Objects CSV or FITS image data.");
  EXPECT_EQ(object_count(), "0");
  EXPECT_EQ(range_count(), "0");
  EXPECT_EQ(skipped_count(), "0");
  EXPECT_EQ(source_shown(), "No source loaded");
  EXPECT_EQ(gui->table_row_count(), 0u);
  EXPECT_TRUE(gui->analyze_enabled());
  // The title carries the version number, so this text changes together with the version.
  EXPECT_EQ(interp->call({"wm", "title", "."}).text(), "Orbilane 1.4.1");
  // Tk answers the smallest size as two numbers with a space between them, hence the text
  // comparison. The window opens larger than that, at 1360 by 800 scaled to the screen.
  EXPECT_EQ(interp->call({"wm", "minsize", "."}).text(),
            std::to_string(at_test_dpi(1040)) + " " + std::to_string(at_test_dpi(620)));
  EXPECT_EQ(integer_arg(*interp, interp->call({"winfo", "width", "."}).get()), at_test_dpi(1360));
  EXPECT_EQ(integer_arg(*interp, interp->call({"winfo", "height", "."}).get()), at_test_dpi(800));
  ASSERT_TRUE(probe().logo_image().has_value());
  EXPECT_EQ(interp->call({"winfo", "exists", ".header.logo"}).text(), "1");
  // The rendering that suits the screen: 46 pixels at 96 dpi, 92 at 192.
  EXPECT_EQ(interp->call({"image", "width", *probe().logo_image()}).text(),
            std::to_string(at_test_dpi(46)));
  // The window's icon: every rendered size, largest first.
  std::vector<std::string> icon_widths;
  for (const std::string& image : probe().icon_images()) {
    icon_widths.push_back(interp->call({"image", "width", image}).text());
  }
  // These widths do not pass through at_test_dpi: the same list is expected at every screen
  // density, unlike the logo, for which one fitting rendering is picked.
  EXPECT_EQ(icon_widths, (std::vector<std::string>{"256", "128", "64", "48", "32", "16"}));
}

// Desktops match a window to its menu entry (StartupWMClass) by its class;
// the heading that the keyboard chose must stand out from the others.
TEST_F(WindowTest, TheWindowClassIsOrbilaneAndTheChosenHeadingStandsOut) {
  open(std::nullopt);
  EXPECT_EQ(interp->call({"winfo", "class", "."}).text(), "Orbilane");
  // The lookup takes the widget state as an argument, so the colours of a chosen heading can be
  // read without moving the focus or the pointer there.
  auto lookup = [&](const char* option, const char* state) {
    return interp->call({"ttk::style", "lookup", "Treeview.Heading", option, state}).text();
  };
  EXPECT_NE(lookup("-background", "active"), lookup("-background", "!active"));
  EXPECT_NE(lookup("-foreground", "active"), lookup("-foreground", "!active"));
  // Both scales draw a focus ring when they have the keyboard.
  for (const char* scale : {".table.display.text_scale", ".table.display.rows_scale"}) {
    std::string style = interp->call({scale, "cget", "-style"}).text();
    // A widget without a style of its own answers an empty -style and is then drawn by the style
    // named after its class.
    if (style.empty()) style = interp->call({"winfo", "class", scale}).text();
    // For a scale the class name is not yet a layout name: ttk keeps one layout for each
    // orientation and puts the orientation in front, as in Horizontal.TScale.
    if (style == "TScale") {
      style = interp->call({scale, "cget", "-orient"}).text() == "vertical" ? "Vertical.TScale"
                                                                            : "Horizontal.TScale";
    }
    EXPECT_NE(interp->call({"ttk::style", "layout", style}).text().find("focus"), std::string::npos)
        << scale;
  }
}

// Linux's theme, drawn by Tk, gives check boxes and arrows in pixels.
TEST_F(WindowTest, TheThemesIndicatorsAndArrowsGrowWithTheScreen) {
  open(std::nullopt);
  // The figures below belong to the theme named "default". Another theme need not have these
  // options, so the test is skipped there and does not fail.
  if (interp->call({"ttk::style", "theme", "use"}).text() != "default") {
    GTEST_SKIP() << "the platform draws its own theme";
  }
  auto figure = [&](const char* style_name, const char* option) {
    return interp->call({"ttk::style", "lookup", style_name, option}).text();
  };
  EXPECT_EQ(figure("TCheckbutton", "-indicatordiameter"), std::to_string(at_test_dpi(10)));
  EXPECT_EQ(figure("TSpinbox", "-arrowsize"), std::to_string(at_test_dpi(10)));
  EXPECT_EQ(figure("Vertical.TScrollbar", "-arrowsize"), std::to_string(at_test_dpi(12)));
}

// The expected folder is the process's working folder, which tests in one process share.
// HostileFolderNamesShowAndWorkAsPlainText moves it for its own run and puts it back at its end.
TEST_F(WindowTest, WithoutAFolderTheEntryShowsTheWorkingFolder) {
  open(std::nullopt);
  EXPECT_EQ(folder_field(), path_text(fs::current_path()));
}

TEST_F(WindowTest, TableColumnsHaveTheirHeadingsWidthsAndSortKeys) {
  open(std::nullopt);
  // Widths are in pixels at 96 dpi and are scaled before they are compared. The key is the name
  // that sort_by takes, which differs from the column id: the column "mag" sorts by "mag_high".
  struct Column {
    const char* id;
    const char* heading;
    int width;
    const char* anchor;
    const char* key;
  };
  const Column columns[] = {
      {"mag", "Mag limit", 78, "e", "mag_high"},
      {"count", "Objects", 70, "e", "count"},
      {"actual_mag", "Actual mag", 105, "e", "actual_mag_min"},
      {"actual_motion", "Actual Motion", 160, "e", "actual_speed_min"},
      {"expanded_motion", "Expanded Motion", 135, "e", "speed_low"},
      {"actual_pa", "Actual PA", 145, "e", "actual_pa_min"},
      {"expanded_pa", "Expanded PA", 135, "e", "pa_start_unwrapped"},
      {"objects", "Included objects", 480, "w", "objects_text"},
  };
  EXPECT_EQ(interp->call({probe().table(), "cget", "-show"}).text(), "headings");
  for (const auto& column : columns) {
    SCOPED_TRACE(column.id);
    EXPECT_EQ(interp->call({probe().table(), "heading", column.id, "-text"}).text(),
              column.heading);
    EXPECT_EQ(interp->call({probe().table(), "column", column.id, "-minwidth"}).text(),
              std::to_string(at_test_dpi(55)));
    // Before a result: the layout's own widths, scaled to the screen.
    EXPECT_EQ(interp->call({probe().table(), "column", column.id, "-width"}).text(),
              std::to_string(at_test_dpi(column.width)));
    EXPECT_EQ(interp->call({probe().table(), "column", column.id, "-anchor"}).text(),
              column.anchor);
    // Only the last column stretches, so spare width goes to the object names and the number
    // columns keep theirs.
    EXPECT_EQ(interp->call({probe().table(), "column", column.id, "-stretch"}).text(),
              std::string(column.id) == "objects" ? "1" : "0");
    // A click on the heading runs its command; the key it sorts by shows.
    TclObj command = interp->call({probe().table(), "heading", column.id, "-command"});
    // Tk runs a heading's command at global level; "uplevel #0" does the same, so the command
    // finds the variables and commands it would find after a real click.
    interp->call({"uplevel", "#0", command});
    EXPECT_EQ(probe().sort_key(), column.key);
  }
}

// The same check runs at three text sizes: as loaded, at 13 and at 8. The last step matters as
// much as the growth, because the columns must also shrink back once the text is small again.
TEST_F(WindowTest, ColumnsWidenToTheirWidestTextAndNeverBelowTheirWidths) {
  TempFolder temp;
  write_known_objects(temp.path() / "known_objects.csv", wide_cell_objects());
  open(temp.path());
  auto number = [&](const TclObj& value) { return integer_arg(*interp, value.get()); };
  // The font comes from the style that draws the text, headings and cells separately, and is
  // measured on the table's own screen. A width taken with another font would prove nothing about
  // cut text.
  auto measure = [&](const char* style_name, const TclObj& text) {
    TclObj font = interp->call({"ttk::style", "lookup", style_name, "-font"});
    return number(interp->call({"font", "measure", font, "-displayof", probe().table(), text}));
  };
  // The objects column is left out, since its width follows from what the others leave; the end of
  // check_columns tests it separately.
  const std::pair<const char*, int> smallest[] = {{"mag", 78},
                                                  {"count", 70},
                                                  {"actual_mag", 105},
                                                  {"actual_motion", 160},
                                                  {"expanded_motion", 135},
                                                  {"actual_pa", 145},
                                                  {"expanded_pa", 135}};
  // A failing ASSERT in this lambda leaves only the lambda, so the test itself goes on with its
  // next step.
  auto check_columns = [&] {
    // Widths are settled in the event loop, so pending work has to run before they are read.
    interp->update();
    std::vector<TclObj> items =
        interp->list_elements(interp->call({probe().table(), "children", ""}));
    ASSERT_FALSE(items.empty());
    for (const auto& [column, width] : smallest) {
      SCOPED_TRACE(column);
      std::int64_t shown = number(interp->call({probe().table(), "column", column, "-width"}));
      EXPECT_GE(shown, at_test_dpi(width));
      // The heading beside the sort arrow, each cell between Tk's 4-pixel margins.
      EXPECT_GE(shown, measure("Treeview.Heading",
                               interp->call({probe().table(), "heading", column, "-text"})) +
                           at_test_dpi(9));
      // The margins are 4 pixels on each side whatever the screen, so the 8 is not scaled, in
      // contrast to the 9 for the heading.
      for (const TclObj& item : items) {
        EXPECT_GE(shown,
                  measure("Treeview", interp->call({probe().table(), "set", item, column})) + 8);
      }
    }
    // The objects column takes what the others leave of the table (inside
    // its border), down to its smallest width.
    std::int64_t total = 0;
    for (const TclObj& column :
         interp->list_elements(interp->call({probe().table(), "cget", "-columns"}))) {
      total += number(interp->call({probe().table(), "column", column, "-width"}));
    }
    // At 96 dpi the seven smallest widths add up to 828. In a table of 1000 inside its border,
    // objects would get 172 and the total fits exactly. In one of 800 it stops at 55, and the
    // total of 883 runs past the edge.
    std::int64_t objects_width =
        number(interp->call({probe().table(), "column", "objects", "-width"}));
    // The 2 is the border, one pixel on each side, which the window's width includes and the
    // columns cannot use.
    std::int64_t inside = number(interp->call({"winfo", "width", probe().table()})) - 2;
    EXPECT_TRUE(total == inside || (total > inside && objects_width == at_test_dpi(55)))
        << total << " in " << inside << ", objects " << objects_width;
  };
  analyze();
  std::vector<std::vector<std::string>> rows = gui->table_rows();
  // The widening checks depend on this long text in the sixth column. If the data no longer
  // crossed 0 degrees, the later comparison with 145 would say little.
  ASSERT_THAT(rows.at(0).at(5), HasSubstr("(crosses 0 deg)"));
  {
    SCOPED_TRACE("loaded");
    check_columns();
  }
  // Kept from before the text size changes, so that the width at size 13 can be compared with it
  // further down.
  std::int64_t pa_width = number(interp->call({probe().table(), "column", "actual_pa", "-width"}));
  EXPECT_GT(pa_width, at_test_dpi(145)) << "the crossing PA needs more than the layout gives";
  interp->call({"::orbilane::_change_font_size", "13"});
  {
    SCOPED_TRACE("largest text");
    check_columns();
  }
  EXPECT_GT(number(interp->call({probe().table(), "column", "actual_pa", "-width"})), pa_width);
  interp->call({"::orbilane::_change_font_size", "8"});
  {
    SCOPED_TRACE("smallest text");
    check_columns();
  }
  EXPECT_EQ(number(interp->call({probe().table(), "column", "mag", "-width"})), at_test_dpi(78))
      << "narrow texts leave the layout's width";
}

// The indexes count separators too. Entry 4 of the file menu is one, which is why the list goes
// from 3 to 5.
TEST_F(WindowTest, MenusHoldTheirEntriesAndAcceleratorTexts) {
  open(std::nullopt);
  struct Entry {
    const char* menu;
    int index;
    const char* label;
    const char* accelerator;
  };
  const Entry entries[] = {
      {".menubar.file", 0, "Select folder...", "Ctrl+O"},
      {".menubar.file", 1, "Analyze", "F5"},
      {".menubar.file", 2, "Analyze all fields below...", ""},
      {".menubar.file", 3, "Stop Tycho", "Esc"},
      {".menubar.file", 5, "Create local website", ""},
      {".menubar.file", 7, "Exit", "Alt+F4"},
      {".menubar.export", 0, "JSON...", ""},
      {".menubar.export", 5, "XLS...", ""},
      {".menubar.export", 6, "Save chart as SVG...", ""},
      {".menubar.export", 8, "Copy table", "Ctrl+C"},
      {".menubar.help", 0, "Help", "F1"},
      {".menubar.help", 1, "About", ""},
  };
  for (const auto& entry : entries) {
    SCOPED_TRACE(entry.label);
    EXPECT_EQ(interp->call({entry.menu, "entrycget", entry.index, "-label"}).text(), entry.label);
    EXPECT_EQ(interp->call({entry.menu, "entrycget", entry.index, "-accelerator"}).text(),
              entry.accelerator);
  }
  EXPECT_EQ(interp->call({".menubar.file", "type", 4}).text(), "separator");
  // A menu with a tear-off line has that line as entry 0, which would move each index in the list
  // above by one.
  EXPECT_EQ(interp->call({".menubar.file", "cget", "-tearoff"}).text(), "0");
}

TEST_F(WindowTest, DisplayScalesRoundHalvesToEvenAndStayInRange) {
  struct Case {
    const char* value;
    int low;
    int high;
    int expected;
  };
  const Case cases[] = {
      {"10.5", 8, 13, 10}, {"11.5", 8, 13, 12},  {"10.49", 8, 13, 10}, {"7.2", 8, 13, 8},
      {"13.9", 8, 13, 13}, {"20.0", 20, 38, 20}, {"38", 20, 38, 38},   {"1.05e1", 8, 13, 10},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(_rounded_setting(c.value, c.low, c.high), c.expected) << c.value;
  }
  open(std::nullopt);
  // The same rounding has to happen on the way in from Tcl: 11.5 is stored as 12 and 37.6 as 38.
  interp->call({"::orbilane::_change_font_size", "11.5"});
  interp->call({"::orbilane::_change_row_height", "37.6"});
  // The table's style shows the settings as stored.
  EXPECT_EQ(interp->call({"ttk::style", "configure", "Treeview", "-rowheight"}).text(), "38");
  EXPECT_EQ(interp->call({"ttk::style", "configure", "Treeview", "-font"}).text(), "{Segoe UI} 12");
  // Moving the real scale reaches the same command.
  interp->call({".table.display.text_scale", "set", 9.4});
  EXPECT_EQ(interp->call({"ttk::style", "configure", "Treeview", "-font"}).text(), "{Segoe UI} 9");
}

// --------------------------------------------------------------- analysing

TEST_F(WindowTest, AnalyzeShowsTheReferenceFolder) {
  // The reference file has 21 usable objects and one skipped row. Later tests rely on these
  // numbers, and on the 7 ranges, to recognise that this result is loaded.
  open(reference_folder());
  analyze();
  ASSERT_TRUE(gui->loaded_result().has_value());
  EXPECT_EQ(object_count(), "21");
  EXPECT_EQ(range_count(), "7");
  EXPECT_EQ(skipped_count(), "1");
  EXPECT_EQ(source_shown(), "known_objects.csv");
  EXPECT_EQ(status(), "Ready: 21 objects summarized at 7 cumulative magnitude limits.");
  EXPECT_EQ(*gui->loaded_source(), reference_folder() / "known_objects.csv");
  // The expected cells come from the result itself, through display_row. What is tested is that
  // the table shows each range once, in result order, with the labels in the order of the columns.
  std::vector<std::vector<std::string>> expected;
  for (const auto& row : gui->loaded_result()->ranges) {
    DisplayRow labels = display_row(row);
    expected.push_back({labels.mag_label, labels.count_label, labels.actual_mag_label,
                        labels.actual_motion_label, labels.expanded_motion_label,
                        labels.actual_pa_label, labels.expanded_pa_label, labels.objects_label});
  }
  // All cells are compared at once, so a swapped pair of columns fails just as a wrong value does.
  EXPECT_EQ(gui->table_rows(), expected);
  EXPECT_TRUE(desktop.messages.empty());
}

// The reference result is loaded first, and each failing folder after it must leave the 21
// objects, the 7 rows and the source name as they were, with exactly one error dialog.
TEST_F(WindowTest, FailedAnalysisKeepsThePreviousResultAndReports) {
  TempFolder temp;
  open(reference_folder());
  analyze();
  struct Case {
    const char* name;
    // Runs inside the loop, just before the folder is analysed, so the table itself creates no
    // files. The lambdas refer to the paths declared below, which therefore come before the table.
    std::function<void()> prepare;
    std::string message;
  };
  fs::path missing = temp.path() / "missing";
  fs::path empty = temp.path() / "empty";
  fs::path two = temp.path() / "two";
  fs::path damaged = temp.path() / "damaged";
  fs::path over_long = temp.path() / "over_long";
  const std::string header = "Speed,PA,Mag,Name\n";
  const Case cases[] = {
      {"missing folder", [] {}, "Input folder does not exist: " + path_text(missing)},
      {"no csv", [&] { fs::create_directories(empty); },
       "No Known Objects CSV with Speed, PA, and Mag was found in: " + path_text(empty)},
      {"two csv",
       [&] {
         // Written in the order b, a, while the message lists a before b: the names are sorted and
         // do not follow the order of writing.
         write_known_objects(two / "b.csv", SORT_OBJECTS);
         write_known_objects(two / "a.csv", SORT_OBJECTS);
       },
       "Multiple Known Objects CSV files were found (a.csv, b.csv). Use --input to select one."},
      {"damaged csv",
       [&] {
         write_known_objects(damaged / "known_objects.csv", SORT_OBJECTS);
         // The byte is counted from 0: the header takes 18 bytes and "1,2,3,M" another 7, so \xFC
         // stands at 25. The readable known_objects.csv beside it does not take over; the damaged
         // runtime file is an error.
         orbilane::testing::write_file(damaged / "known_objects_runtime.csv",
                                       header + "1,2,3,M\xFCller\n");
       },
       "CSV is not valid UTF-8 (byte 25): " + path_text(damaged / "known_objects_runtime.csv")},
      {"over-long field",
       [&] {
         // 200000 characters go past the limit of 131072 that the message names.
         orbilane::testing::write_file(over_long / "a.csv",
                                       header + "1,2,3," + std::string(200000, 'x') + "\n");
       },
       "CSV field longer than 131072 characters: " + path_text(over_long / "a.csv")},
  };
  // Paired with the cases by position, so a case added above needs its folder at the same place
  // here.
  const fs::path folders[] = {missing, empty, two, damaged, over_long};
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].name);
    cases[i].prepare();
    // Cleared for each case, because the count of exactly one message would otherwise include
    // those of earlier cases.
    desktop.messages.clear();
    enter_folder(path_text(folders[i]));
    analyze();
    EXPECT_EQ(status(), "Error: " + cases[i].message);
    ASSERT_EQ(desktop.messages.size(), 1u);
    EXPECT_EQ(desktop.messages[0].kind, MessageKind::error);
    EXPECT_EQ(desktop.messages[0].title, "Orbilane");
    EXPECT_EQ(desktop.messages[0].text, cases[i].message);
    EXPECT_EQ(object_count(), "21");
    EXPECT_EQ(gui->table_row_count(), 7u);
    EXPECT_EQ(source_shown(), "known_objects.csv");
  }
  // Raising instead of showing, as the self-test asks.
  enter_folder(path_text(missing));
  desktop.messages.clear();
  // With true the error leaves the call as an exception and no dialog is shown. The status line
  // still reports it, so only the way of telling the caller differs.
  EXPECT_THROW(gui->analyze(true), NotFoundError);
  EXPECT_EQ(status(), "Error: Input folder does not exist: " + path_text(missing));
  EXPECT_TRUE(desktop.messages.empty());
}

// The self-test's desktop keeps the window's messages from the screen; the
// window goes on as after an OK.
TEST_F(WindowTest, SelfTestDesktopShowsNoDialogs) {
  TempFolder temp;
  // The second argument makes the window use the self-test desktop, and the ordinary fake then has
  // to stay untouched.
  open(temp.path() / "missing", true);
  analyze();
  EXPECT_THAT(status(), HasSubstr("Error: Input folder does not exist"));
  // The analysis failed, so there is no result. The export and the copy each leave a warning after
  // the error, which gives the three kept messages in this order.
  gui->export_as("json");
  gui->copy_table();
  EXPECT_TRUE(desktop.messages.empty());
  EXPECT_TRUE(desktop.save_requests.empty());
  const auto& kept = self_test_desktop.kept_messages();
  ASSERT_EQ(kept.size(), 3u);
  EXPECT_THAT(kept[0].text, HasSubstr("Input folder does not exist"));
  EXPECT_EQ(kept[1].kind, MessageKind::warning);
  EXPECT_EQ(kept[2].kind, MessageKind::warning);
}

TEST_F(WindowTest, BrowseReplacesTheFolderAndAnalyzes) {
  TempFolder temp;
  open(temp.path());
  // An empty choice stands for a cancelled dialog: the field keeps its text, though the request
  // still shows the title and starting folder that the dialog got.
  desktop.folder_choice = std::nullopt;
  gui->select_folder();
  EXPECT_EQ(folder_field(), path_text(temp.path()));
  ASSERT_EQ(desktop.folder_requests.size(), 1u);
  EXPECT_EQ(desktop.folder_requests[0].first, "Select Known Objects folder");
  EXPECT_EQ(desktop.folder_requests[0].second, path_text(temp.path()));

  desktop.folder_choice = path_text(reference_folder());
  // Running the script bound to the key tests the shortcut without depending on which widget has
  // the keyboard focus.
  interp->eval_script("uplevel #0 [bind . <Control-o>]");  // the shortcut
  wait_for_analysis();
  EXPECT_EQ(folder_field(), path_text(reference_folder()));
  EXPECT_EQ(object_count(), "21");
}

// The names are made of characters that mean something to Tcl or to a command line. Each is used
// as a folder and as an object name, and goes through the field, the table, an error text and the
// save dialog. It has to come out unchanged everywhere.
TEST_F(WindowTest, HostileFolderNamesShowAndWorkAsPlainText) {
  TempFolder temp;
  fs::path before = fs::current_path();
  fs::current_path(temp.path());  // where an injected "touch" would leave its file
  const char* const names[] = {
      "[exec touch pwned]",
      "$env(HOME) $x",
      "{open",
      "close}",
      "a; exec touch pwned",
      "Grüße Ölçü 天体",
      "-nonewline",
      "back\\slash",
#ifdef _WIN32
      // Windows refuses quotation marks in names; these mean something to its
      // command interpreter instead.
      "say %PATH% & ^hi^ !x!",
#else
      "say \"hi\"",
#endif
  };
  open(temp.path());
  for (const char* name : names) {
    SCOPED_TRACE(name);
    fs::path folder = temp.path() / path_from_text(name);
    fs::create_directories(folder);
    fs::copy_file(reference_folder() / "known_objects.csv", folder / "known_objects.csv",
                  fs::copy_options::overwrite_existing);
    // The second object is fainter and the ranges are cumulative, so the first row lists only the
    // name and the second row lists both.
    write_known_objects(folder / "known_objects.csv",
                        {{0.5, 10, 15.2, name}, {0.4, 12, 16.7, "[exec touch pwned]"}});

    // Chosen in the folder dialog: shown in the entry as it is, and analysed.
    desktop.folder_choice = path_text(folder);
    // Called as a Tcl command and not as a C++ method, so that the name takes the same way through
    // the interpreter as after a click.
    interp->eval_script("::orbilane::select_folder");
    wait_for_analysis();
    EXPECT_EQ(interp->call({".input.folder", "get"}).text(), path_text(folder));
    // The path is compared as well as the shown text: a name could look right in the field and
    // still lead to another folder.
    EXPECT_EQ(gui->loaded_source(), folder / "known_objects.csv");
    EXPECT_EQ(object_count(), "2");
    ASSERT_EQ(gui->table_row_count(), 2u);
    EXPECT_EQ(gui->table_rows()[0][7], name);
    EXPECT_EQ(gui->table_rows()[1][7], std::string(name) + "; [exec touch pwned]");

    // In error texts too.
    fs::path missing = folder / "missing";
    // This folder does not exist, so its name, with the special characters in it, becomes part of
    // the status line and of the dialog text.
    enter_folder(path_text(missing));
    interp->eval_script("::orbilane::analyze");
    wait_for_analysis();
    EXPECT_EQ(status(), "Error: Input folder does not exist: " + path_text(missing));
    EXPECT_EQ(desktop.messages.back().text, "Input folder does not exist: " + path_text(missing));

    // And as the starting folder of the save dialog, and in the saved path.
    enter_folder(path_text(folder));
    desktop.save_choice = path_text(folder / "out.csv");
    interp->eval_script("::orbilane::export csv");
    EXPECT_EQ(desktop.save_requests.back().initial_dir, path_text(folder));
    EXPECT_EQ(status(), "Exported CSV: " + path_text(folder / "out.csv"));
    EXPECT_TRUE(fs::is_regular_file(folder / "out.csv"));
  }
  std::vector<fs::path> stray;
  // Only the top level is searched, because that is the working folder in which an executed "touch
  // pwned" would have left its file.
  for (const auto& entry : fs::directory_iterator(temp.path())) {
    if (entry.path().filename() == "pwned") stray.push_back(entry.path());
  }
  EXPECT_TRUE(stray.empty());
  // The working folder belongs to the whole process. It also has to be left before the temporary
  // folder is removed, since Windows does not delete a folder in use as a working folder.
  fs::current_path(before);
}

// ----------------------------------------------------------------- sorting

TEST_F(WindowTest, SortingIsStableInBothDirections) {
  // The smallest speeds of the three rows are 0.5, 0.2 and 0.2, as each row takes in the objects
  // before it. Rows 1 and 2 therefore tie on speed, and all three tie on the smallest magnitude,
  // 15.2.
  TempFolder temp;
  write_known_objects(temp.path() / "known_objects.csv", SORT_OBJECTS);
  open(temp.path());
  analyze();
  ASSERT_EQ(gui->loaded_result()->ranges.size(), 3u);
  // Reads the order from the table as shown, not from the result, which sorting does not have to
  // rearrange.
  auto order = [&] {
    std::vector<std::string> labels;
    for (const auto& row : gui->table_rows()) labels.push_back(row[0]);
    return labels;
  };
  std::vector<std::string> mag;  // the mag labels of rows 0, 1, 2 in result order
  for (const auto& row : gui->loaded_result()->ranges) mag.push_back(display_row(row).mag_label);

  struct Step {
    const char* key;
    bool descending;
    std::vector<int> rows;
  };
  // The steps build on each other: a key chosen again turns the direction, while a new key starts
  // ascending. Moving or removing a step changes what the next one expects. Descending is not the
  // ascending list read backwards, or the ties would come out reversed.
  const Step steps[] = {
      {"mag_high", true, {2, 1, 0}},           // already ascending: first click reverses
      {"actual_speed_min", false, {1, 2, 0}},  // 0.2 ties 0.2: result order kept
      {"actual_speed_min", true, {0, 1, 2}},   // ties keep result order descending too
      {"actual_mag_min", false, {0, 1, 2}},    // every row ties
      {"actual_mag_min", true, {0, 1, 2}},    {"objects_text", false, {0, 1, 2}},
      {"objects_text", true, {2, 1, 0}},      {"count", false, {0, 1, 2}},
  };
  EXPECT_EQ(order(), (std::vector<std::string>{mag[0], mag[1], mag[2]}));
  for (const auto& step : steps) {
    SCOPED_TRACE(std::string(step.key) + (step.descending ? " descending" : " ascending"));
    gui->sort_by(step.key);
    EXPECT_EQ(probe().sort_key(), step.key);
    EXPECT_EQ(probe().sort_descending(), step.descending);
    std::vector<std::string> expected;
    // The steps give row numbers in result order; the magnitude labels turn them into what the
    // first column shows.
    for (int row : step.rows) expected.push_back(mag[static_cast<std::size_t>(row)]);
    EXPECT_EQ(order(), expected);
  }
  // A new load resets the sort.
  analyze();
  EXPECT_EQ(probe().sort_key(), "mag_high");
  EXPECT_FALSE(probe().sort_descending());
}

// Case folding goes further than lower case: the sharp s becomes "ss", so both spellings of the
// street give "strasse". The two magnitudes, 15.2 and 15.7, lie under the same limit of 16.0, so
// one row holds both names.
TEST_F(WindowTest, ObjectsSortValueIsCaseFolded) {
  TempFolder temp;
  write_known_objects(temp.path() / "known_objects.csv",
                      {{0.5, 10, 15.2, "STRASSE"}, {0.4, 12, 15.7, "Straße Ǆ"}});
  open(temp.path());
  analyze();
  ASSERT_EQ(gui->loaded_result()->ranges.size(), 1u);
  EXPECT_EQ(
      std::get<std::string>(probe().sort_value(gui->loaded_result()->ranges[0], "objects_text")),
      "strasse; strasse ǆ");
  // The sort value is text for the objects and a number for the magnitude. Asking for the wrong
  // one of the two throws, so the kind is tested along with the value.
  EXPECT_EQ(std::get<double>(probe().sort_value(gui->loaded_result()->ranges[0], "mag_high")),
            16.0);
}

// ------------------------------------------------------------ copy, export

TEST_F(WindowTest, CopyPutsTheAscendingTextTableOnTheClipboard) {
  open(reference_folder());
  analyze();
  // The magnitude is already the sort key after a load, so this one call turns the table to
  // descending. The clipboard text must not follow it.
  gui->sort_by("mag_high");
  ASSERT_TRUE(probe().sort_descending());
  interp->eval_script("uplevel #0 [bind . <Control-c>]");
  EXPECT_EQ(interp->call({"clipboard", "get"}).text(), text_table(*gui->loaded_result()));
  EXPECT_EQ(status(), "The complete table was copied to the clipboard.");
}

TEST_F(WindowTest, OperationsWithoutAResultWarn) {
  TempFolder temp;
  // The folder exists but has no CSV, so there is neither a result now nor one to be had by
  // analysing, which the website step below depends on.
  fs::create_directories(temp.path() / "empty");
  open(temp.path() / "empty");
  for (const char* command : {"::orbilane::copy_table", "::orbilane::export json"}) {
    SCOPED_TRACE(command);
    desktop.messages.clear();
    interp->eval_script(command);
    ASSERT_EQ(desktop.messages.size(), 1u);
    EXPECT_EQ(desktop.messages[0].kind, MessageKind::warning);
    EXPECT_EQ(desktop.messages[0].title, "Orbilane");
    EXPECT_EQ(desktop.messages[0].text, "Analyze a Known Objects folder first.");
  }
  // The page first tries to analyse: its error, then the warning; no page.
  desktop.messages.clear();
  gui->create_website();
  // Making the page starts an analysis when nothing is loaded, so both messages are there only
  // after that analysis has ended.
  wait_for_analysis();
  ASSERT_EQ(desktop.messages.size(), 2u);
  EXPECT_EQ(desktop.messages[0].kind, MessageKind::error);
  EXPECT_EQ(desktop.messages[1].text, "Analyze a Known Objects folder first.");
  EXPECT_FALSE(fs::exists(temp.path() / "empty" / "known_objects.html"));
  EXPECT_TRUE(desktop.save_requests.empty());
}

TEST_F(WindowTest, ExportWritesTheChosenFormatWhateverTheExtension) {
  TempFolder temp;
  open(reference_folder());
  analyze();
  // The folder "deep" does not exist yet, so the export has to create it. The ending .txt has no
  // say in the format, which comes from the argument alone.
  fs::path target = temp.path() / "deep" / "result.txt";
  desktop.save_choice = path_text(target);
  gui->export_as("json");
  ASSERT_EQ(desktop.save_requests.size(), 1u);
  EXPECT_EQ(desktop.save_requests[0].title, "Export JSON");
  EXPECT_EQ(desktop.save_requests[0].initial_dir, path_text(reference_folder()));
  EXPECT_EQ(desktop.save_requests[0].initial_file, "orbilane_minmax.json");
  EXPECT_EQ(desktop.save_requests[0].default_extension, ".json");
  nlohmann::json written = nlohmann::json::parse(read_all(target));
  EXPECT_EQ(written["total_objects"], 21);
  EXPECT_EQ(status(), "Exported JSON: " + path_text(target));

  // A cancelled dialog changes nothing.
  desktop.save_choice.reset();
  interp->eval_script("::orbilane::export xls");
  EXPECT_EQ(desktop.save_requests.back().title, "Export XLS");
  EXPECT_EQ(status(), "Exported JSON: " + path_text(target));

  // A folder text that is no folder starts the dialog in the working folder.
  enter_folder(path_text(temp.path() / "nowhere"));
  gui->export_as("csv");
  EXPECT_EQ(desktop.save_requests.back().initial_dir, path_text(fs::current_path()));
}

TEST_F(WindowTest, ExportFailureShowsAnErrorAndKeepsTheStatus) {
  TempFolder temp;
  open(reference_folder());
  // Passing true lets a failure leave as an exception, so a broken setup ends the test here and is
  // not mistaken for the export error looked for below.
  gui->analyze(true);
  std::string before = status();
  // A folder that already has the target's name makes writing fail for any user, even one whom
  // file permissions would not stop.
  fs::create_directories(temp.path() / "taken.json");
  desktop.save_choice = path_text(temp.path() / "taken.json");  // a folder, not writable as a file
  gui->export_as("json");
  ASSERT_EQ(desktop.messages.size(), 1u);
  EXPECT_EQ(desktop.messages[0].kind, MessageKind::error);
  EXPECT_EQ(desktop.messages[0].title, "Orbilane");
  // The dialog alone tells of a failed export; the line about the loaded result stays.
  EXPECT_EQ(status(), before);
}

TEST_F(WindowTest, LocalWebsiteGoesIntoTheFolderNowNamedAndOpens) {
  if (!fs::is_regular_file(resource_path("web_template/index.html"))) {
    GTEST_SKIP() << "the page templates are not in this build";
  }
  TempFolder temp;
  open(reference_folder());
  analyze();
  // This folder has not been created and is not where the data came from. The page must follow the
  // field as it stands now and not the source of the loaded result.
  fs::path other = temp.path() / "other folder";
  enter_folder(path_text(other));
  interp->eval_script("::orbilane::create_website");
  wait_for_analysis();
  fs::path page = other / "known_objects.html";
  // Adds the text of an unexpected dialog to the test's output, where a missing page alone would
  // not say why.
  for (const auto& message : desktop.messages) ADD_FAILURE() << message.text;
  EXPECT_TRUE(fs::is_regular_file(page));
  EXPECT_EQ(status(), "Local website created: " + path_text(page));
  ASSERT_EQ(desktop.opened.size(), 1u);
  EXPECT_EQ(desktop.opened[0], file_uri(path_bytes(page)));
  // The space in the folder name has to be written as %20, or the address would not be a valid
  // one.
  EXPECT_THAT(desktop.opened[0], HasSubstr("other%20folder/known_objects.html"));
}

#ifndef _WIN32
// A folder name with a byte that is not UTF-8 (possible on Linux): the window
// shows it with U+FFFD, yet analyses that folder, writes the page into it
// and opens the page by an address made from the name's own bytes.
TEST_F(WindowTest, AFolderNameThatIsNotUtf8ShowsAReplacementAndStillWorks) {
  if (!fs::is_regular_file(resource_path("web_template/index.html"))) {
    GTEST_SKIP() << "the page templates are not in this build";
  }
  TempFolder temp;
  // The byte FF occurs nowhere in valid UTF-8, so this name can be carried as bytes but not as
  // text.
  const fs::path folder = temp.path() / fs::path("field\xFF");
  write_known_objects(folder / "known_objects.csv", SORT_OBJECTS);
  open(folder);
  // The replacement mark is for reading only. This text no longer leads to the folder, so the
  // window has to keep the real path besides the one it shows.
  const std::string shown = path_text(temp.path()) + "/field\uFFFD";
  EXPECT_EQ(folder_field(), shown);
  EXPECT_EQ(interp->call({".input.folder", "get"}).text(), shown);
  analyze();
  for (const auto& message : desktop.messages) ADD_FAILURE() << message.text;
  ASSERT_TRUE(gui->loaded_result().has_value());
  EXPECT_EQ(*gui->loaded_source(), folder / "known_objects.csv");
  // The result holds the source as text and so has the replacement mark, while loaded_source,
  // checked just above, holds the real path.
  EXPECT_EQ(gui->loaded_result()->source_file, shown + "/known_objects.csv");
  interp->eval_script("::orbilane::create_website");
  wait_for_analysis();
  EXPECT_TRUE(fs::is_regular_file(folder / "known_objects.html"));
  EXPECT_EQ(status(), "Local website created: " + shown + "/known_objects.html");
  ASSERT_EQ(desktop.opened.size(), 1u);
  // %FF is the name's own byte. An address made from the shown text would have %EF%BF%BD there and
  // point to a folder that does not exist.
  EXPECT_THAT(desktop.opened[0], HasSubstr("/field%FF/known_objects.html"));
}
#endif

TEST_F(WindowTest, HelpAndAboutShowTheirTexts) {
  open(std::nullopt);
  interp->eval_script("uplevel #0 [bind . <F1>]");
  ASSERT_EQ(desktop.messages.size(), 1u);
  EXPECT_EQ(desktop.messages[0].title, "Orbilane Help");
  // The text spans the end of one section and the start of the next, so the blank line between
  // them is tested too.
  EXPECT_THAT(desktop.messages[0].text,
              HasSubstr("known_objects.html file in the data folder.\n\nMagnitude limits"));

  // A build names no contact unless told to: About then shows none.
  EXPECT_EQ(probe().contact_lines(), (std::pair<std::string, std::string>("", "")));
  struct Case {
    const char* name;
    std::string email;
    std::string url;
    std::vector<std::string> opened;  // by clicking each line shown
  };
  const Case cases[] = {
      {"none", "", "", {}},
      {"both",
       "desk@observatory.test",
       "https://observatory.test/orbilane",
       {"mailto:desk@observatory.test", "https://observatory.test/orbilane"}},
      {"address only", "desk@observatory.test", "", {"mailto:desk@observatory.test"}},
      {"page only", "", "https://observatory.test/", {"https://observatory.test/"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    desktop.opened.clear();
    probe().set_contact_lines(c.email, c.url);
    gui->show_about();
    // The dialog has to be on the screen before its grab can be seen and its lines clicked.
    interp->update();
    std::string about =
        interp->eval_script("lindex [lsearch -all -inline [winfo children .] .about*] 0").text();
    ASSERT_FALSE(about.empty());
    EXPECT_EQ(interp->call({"wm", "title", about}).text(), "About Orbilane");
    EXPECT_EQ(interp->call({"wm", "resizable", about}).text(), "0 0");
    // A grab held by the dialog keeps clicks from the main window while About is open.
    EXPECT_EQ(interp->call({"grab", "current"}).text(), about);
    // An empty text must leave out its line altogether and not show a blank one. Mail comes before
    // web, and the list of opened addresses is compared in that order.
    for (const auto& [line, text] : {std::pair{".frame.mail", c.email}, {".frame.web", c.url}}) {
      const bool shown = interp->call({"winfo", "exists", about + line}).text() == "1";
      EXPECT_EQ(shown, !text.empty()) << line;
      if (!shown) continue;
      EXPECT_EQ(interp->call({about + line, "cget", "-text"}).text(), text);
      interp->call({"event", "generate", about + line, "<Button-1>"});
    }
    EXPECT_EQ(desktop.opened, c.opened);
    // Closing also clears the way for the next case, whose search would otherwise find this dialog
    // again.
    interp->call({about + ".frame.close", "invoke"});
    EXPECT_EQ(interp->call({"winfo", "exists", about}).text(), "0");
  }
}

// ----------------------------------------------------------------- Tycho

// The current thread's name as the system keeps it: Linux keeps 15 bytes,
// Windows the whole thread description.
#ifdef _WIN32
const std::string WORKER_NAME = "TychoMode18Export";
std::string thread_name() {
  using GetDescription = HRESULT(WINAPI*)(HANDLE, PWSTR*);
  // The function is looked up while running, so the tests still start on a Windows that lacks it.
  // The name is then empty, and the comparison with the worker's name fails.
  const auto get_description = reinterpret_cast<GetDescription>(reinterpret_cast<void*>(
      ::GetProcAddress(::GetModuleHandleW(L"kernel32.dll"), "GetThreadDescription")));
  PWSTR description = nullptr;
  if (get_description == nullptr || FAILED(get_description(::GetCurrentThread(), &description))) {
    return "";
  }
  // Copied before the next line gives the system's buffer back; the pointer must not be used after
  // that.
  std::wstring wide = description;
  ::LocalFree(description);
  return std::string(wide.begin(), wide.end());  // the names are ASCII
}
#else
// The first 15 characters of the Windows name above, which has 17.
const std::string WORKER_NAME = "TychoMode18Expo";
std::string thread_name() {
  char name[32] = {};
  // The buffer is longer than the 15 bytes and the closing zero that the call needs. It starts as
  // zeros, so a failed call gives an empty name.
  pthread_getname_np(pthread_self(), name, sizeof name);
  return name;
}
#endif

// Two promises make the order certain. The worker tells its name once it runs, then waits until it
// is released. Between these points the window is busy for as long as the test needs, whatever the
// speed of the machine.
TEST_F(WindowTest, TychoRunKeepsTheWindowResponsiveAndLoadsTheCsvAfterwards) {
  TempFolder temp;
  fs::path fits_folder = temp.path() / "fits";
  fs::create_directories(fits_folder);
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::promise<std::string> worker_name;
  std::vector<std::string> csv_lines = reference_lines();
  // The runner holds its own copy of the future but refers to the rest of the test's variables.
  // They stay valid because the test waits for the run to end before it returns.
  TychoRunner runner = [&, released](const TychoRun& request) {
    worker_name.set_value(thread_name());
    released.wait();
    write_lines(request.output_csv, csv_lines);
    // The second number is the count of rows that the status line repeats after the run.
    return TychoOutcome{5, static_cast<std::int64_t>(csv_lines.size())};
  };
  open(fits_folder, false, runner);
  probe().start_tycho(fits_folder, 5);
  // Blocks until the worker has started, so the busy checks that follow cannot come too early. It
  // would wait without end if the runner were never called.
  EXPECT_EQ(worker_name.get_future().get(), WORKER_NAME);
  EXPECT_TRUE(probe().busy());
  EXPECT_FALSE(gui->analyze_enabled());
  EXPECT_EQ(status(),
            "Tycho mode 18 is loading only the first image from 5 FITS files in a separate "
            "minimized process...");

  // While it runs: F5 and Analyze do nothing; Browse changes only the text.
  desktop.folder_choice = path_text(reference_folder());
  // The event loop turns while the worker is still held, which it could not do if the run took
  // place on the window's own thread.
  pump_for(*interp, std::chrono::milliseconds(50));
  interp->eval_script("uplevel #0 [bind . <F5>]");
  wait_for_analysis();
  interp->eval_script("::orbilane::analyze");
  wait_for_analysis();
  interp->eval_script("::orbilane::select_folder");
  wait_for_analysis();
  EXPECT_EQ(folder_field(), path_text(reference_folder()));
  // The field now names a folder that could be analysed, yet nothing may load until the run is
  // over.
  EXPECT_FALSE(gui->loaded_result().has_value());
  EXPECT_THAT(status(), HasSubstr("Tycho mode 18 is loading"));

  release.set_value();
  ASSERT_TRUE(pump_until(*interp, [&] { return !probe().busy(); }));
  EXPECT_TRUE(gui->analyze_enabled());
  // The CSV comes from the folder that the run was started for, although Browse has changed the
  // field since.
  EXPECT_EQ(*gui->loaded_source(), fits_folder / "known_objects_runtime.csv");
  EXPECT_EQ(
      status(),
      "Tycho loaded the first image from 5 FITS files and exported 22 rows. Ready: 21 objects "
      "summarized at 7 cumulative magnitude limits.");
  EXPECT_EQ(gui->table_row_count(), 7u);
}

// One case fails in the run itself, the other only when its CSV is loaded. Both must end the same
// way: no longer busy, one dialog, and the reference result still shown.
TEST_F(WindowTest, TychoFailuresReportAndKeepThePreviousResult) {
  TempFolder temp;
  struct Case {
    const char* name;
    TychoRunner runner;
    std::string message;
  };
  const Case cases[] = {
      {"run error",
       [](const TychoRun&) -> TychoOutcome { throw TychoExportError("Tycho ended with code 3."); },
       "Tycho ended with code 3."},
      {"csv without valid rows",
       [](const TychoRun& request) {
         write_lines(request.output_csv, {"Speed,PA,Mag"});
         return TychoOutcome{2, 1};
       },
       ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The window goes before the interpreter it was built in. Both are made anew, so that no state
    // from the first case reaches the second.
    gui.reset();
    interp = std::make_unique<TkInterp>();
    desktop.messages.clear();
    open(reference_folder(), false, c.runner);
    analyze();
    probe().start_tycho(temp.path(), 2);
    ASSERT_TRUE(pump_until(*interp, [&] { return !probe().busy(); }));
    EXPECT_TRUE(gui->analyze_enabled());
    EXPECT_THAT(status(), HasSubstr("Tycho analysis failed: " + c.message));
    ASSERT_EQ(desktop.messages.size(), 1u);
    EXPECT_EQ(desktop.messages[0].title, "Orbilane - Tycho analysis failed");
    EXPECT_EQ(object_count(), "21");
    EXPECT_EQ(gui->table_row_count(), 7u);
  }
}

// The error leaves the step that takes up the outcome and reaches the interpreter's handler for
// background errors. The busy flag and the button must be put right on that way out too, or the
// window would refuse each later analysis.
TEST_F(WindowTest, AnUnhandledLoadErrorIsReportedAndTheWindowStaysUsable) {
  TempFolder temp;
  // A field beyond the reader's limit is no error the window handles.
  TychoRunner runner = [](const TychoRun& request) {
    write_file(request.output_csv,
               "Speed,PA,Mag,Name\r\n1,2,15,\"" + std::string(140000, 'x') + "\"\r\n");
    return TychoOutcome{1, 2};
  };
  open(temp.path(), false, runner);
  std::vector<std::string> reported;
  interp->set_background_error_sink(
      [&](const std::string& message) { reported.push_back(message); });
  probe().start_tycho(temp.path(), 1);
  // Waits for the report and not for the end of the busy state, as the report is what shows that
  // the error got out.
  ASSERT_TRUE(pump_until(*interp, [&] { return !reported.empty(); }));
  EXPECT_FALSE(probe().busy());
  EXPECT_TRUE(gui->analyze_enabled());
  // No handler has written a closing text, so the line still names the step in which the error
  // came up.
  EXPECT_EQ(status(), "Reading Known Objects CSV...");
  EXPECT_FALSE(gui->loaded_result().has_value());
  EXPECT_TRUE(desktop.messages.empty());

  // An ordinary analysis afterwards shows that the window is usable, beyond what the flags say.
  enter_folder(path_text(reference_folder()));
  interp->eval_script("::orbilane::analyze");
  wait_for_analysis();
  EXPECT_EQ(object_count(), "21");
}

// The worker is held until the window has been destroyed, so its outcome is certain to come too
// late. It must then be dropped without touching the window.
TEST_F(WindowTest, AnOutcomeArrivingAfterTheWindowIsGoneIsDropped) {
  TempFolder temp;
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::promise<void> finished;
  TychoRunner runner = [&, released](const TychoRun&) {
    released.wait();
    finished.set_value();
    return TychoOutcome{1, 1};
  };
  open(temp.path(), false, runner);
  probe().start_tycho(temp.path(), 1);
  // The worker still waits for the release on the next line, so closing the window must not wait
  // for the worker; it would never return.
  gui.reset();
  release.set_value();
  finished.get_future().wait();
  pump_for(*interp, std::chrono::milliseconds(100));  // runs the queued outcome: nothing happens
  SUCCEED();
}

// ------------------------------------------- Tycho through the real bridge

// A folder of two FITS images and one tracking file, without CSV.
fs::path make_fits_folder(const fs::path& parent, bool solved = true) {
  // A name with a space, so that each path handed to the bridge is tested with one.
  fs::path folder = parent / "fits night";
  // Blanking A_ORDER is enough for the first image to count as not plate-solved. The second image
  // stays solved either way, so it shows that the first one decides.
  std::string header = solved ? orbilane::testing::solved_header()
                              : orbilane::testing::solved_header({{"A_ORDER", ""}});
  write_file(folder / "img_001.fits", header);
  write_file(folder / "img_002.fits", orbilane::testing::solved_header());
  write_file(folder / "img_001.trk", "track");
  return folder;
}

// The counts and the file name describe what make_fits_folder writes: two images, one tracking
// file, img_001.fits as the first. A change there needs one here.
const char* const TYCHO_QUESTION =
    "No Known Objects CSV was found.\n\n"
    "The selected folder contains 2 FITS files and 1 Tycho tracking files.\n\n"
    "Only the plate-solved first image (img_001.fits) will be loaded.\n\n"
    "Should a separate minimized Tycho mode-18 process analyze this folder now?\n\n"
    "Any Tycho application already running will remain untouched.";

TEST_F(WindowTest, FitsFolderAsksBeforeTychoAndNoKeepsThePreviousResult) {
  TempFolder temp;
  fs::path folder = make_fits_folder(temp.path());
  ScopedEnvironment tycho("TYCHO_EXE", FAKE_TYCHO);  // Tycho is there: only the run is asked
  open(reference_folder());
  analyze();
  enter_folder(path_text(folder));
  desktop.answer_yes = false;
  interp->eval_script("::orbilane::analyze");
  wait_for_analysis();
  ASSERT_EQ(desktop.questions.size(), 1u);
  EXPECT_EQ(desktop.questions[0].title, "Orbilane - Analyze with Tycho?");
  EXPECT_EQ(desktop.questions[0].text, TYCHO_QUESTION);
  EXPECT_EQ(status(), "Tycho analysis was not started.");
  EXPECT_FALSE(probe().busy());
  EXPECT_EQ(object_count(), "21");
  // The run writes this file into the folder, so its absence shows that nothing was started.
  EXPECT_FALSE(fs::exists(folder / "tycho_mode18_status.json"));
}

// Where nobody can be asked, the run counts as not allowed. In the self-test that ends in the
// status line; with true it ends in an exception. Both carry the same message, and neither asks a
// question.
TEST_F(WindowTest, FitsFolderWithoutConsentFailsInSelfTestAndWithRaiseErrors) {
  TempFolder temp;
  fs::path folder = make_fits_folder(temp.path());
  const std::string message =
      "No Known Objects CSV was found; 2 FITS files require confirmed Tycho analysis.";
  open(folder, true);
  analyze();
  EXPECT_EQ(status(), "Error: " + message);
  gui.reset();
  interp = std::make_unique<TkInterp>();
  open(folder, false);
  try {
    gui->analyze(true);
    // Reached only if the call returns, which means that no exception was thrown.
    ADD_FAILURE() << "no error";
  } catch (const InvalidInputError& error) {
    EXPECT_EQ(error.what(), message);
  }
  EXPECT_TRUE(desktop.questions.empty());
  EXPECT_TRUE(desktop.messages.empty());
}

// Neither question comes up, not the one about finding Tycho nor the one about running it. The
// plate is checked before both, so the user is not asked about a run that could not work.
TEST_F(WindowTest, UnsolvedFirstImageAsksNothingAndReportsThePlateError) {
  TempFolder temp;
  fs::path folder = make_fits_folder(temp.path(), false);
  open(folder);
  analyze();
  EXPECT_TRUE(desktop.questions.empty());
  ASSERT_EQ(desktop.messages.size(), 1u);
  EXPECT_THAT(desktop.messages[0].text, HasSubstr("The first image is not plate-solved"));
  EXPECT_EQ(status(), "Error: " + desktop.messages[0].text);
}

TEST_F(WindowTest, AcceptedTychoRunWithTheFakeTychoLoadsItsCsv) {
  TempFolder temp;
  fs::path folder = make_fits_folder(temp.path());
  ScopedEnvironment tycho("TYCHO_EXE", FAKE_TYCHO);
  // The fake program reads this variable, so it is set before the run starts and has to stay set
  // until the run has ended.
  ScopedEnvironment behaviour("FAKE_TYCHO_BEHAVIOUR", "csv");
  open(folder);
  desktop.answer_yes = true;
  interp->eval_script("::orbilane::analyze");
  wait_for_analysis();
  ASSERT_EQ(desktop.questions.size(), 1u);
  // Until the outcome comes back through the event loop the window is busy.
  EXPECT_TRUE(probe().busy());
  EXPECT_FALSE(gui->analyze_enabled());
  EXPECT_EQ(status(),
            "Tycho mode 18 is loading only the first image from 2 FITS files in a separate "
            "minimized process...");
  // A second analysis during the run must do nothing, not even ask, which the unchanged count of
  // questions shows.
  interp->eval_script("uplevel #0 [bind . <F5>]");
  wait_for_analysis();
  EXPECT_EQ(desktop.questions.size(), 1u);

  // A real process is started here, so the wait may take up to 30 seconds; it ends as soon as the
  // window is no longer busy.
  ASSERT_TRUE(pump_until(
      *interp, [&] { return !probe().busy(); }, std::chrono::seconds(30)));
  // The part after << is evaluated only when the check fails, so the empty list is not read when
  // all is well.
  EXPECT_TRUE(desktop.messages.empty()) << desktop.messages[0].text;
  EXPECT_EQ(status(),
            "Tycho loaded the first image from 2 FITS files and exported 3 rows. Ready: 3 objects "
            "summarized at 3 cumulative magnitude limits.");
  EXPECT_EQ(source_shown(), "known_objects_runtime.csv");
  EXPECT_TRUE(fs::is_regular_file(folder / "tycho_mode18_status.json"));
  EXPECT_EQ(gui->table_row_count(), 3u);
}

TEST_F(WindowTest, MissingTychoSaysWhereItLookedAndTakesTheChosenProgram) {
  TempFolder temp;
  fs::path folder = make_fits_folder(temp.path());
  fs::path nowhere = temp.path() / "no tycho" / "Tycho.exe";
  ScopedEnvironment tycho("TYCHO_EXE", path_text(nowhere));
  ScopedEnvironment behaviour("FAKE_TYCHO_BEHAVIOUR", "csv");
  struct Case {
    const char* name;
    // Taken in order, one for each question, so a case has as many answers as the questions it
    // should meet.
    std::vector<bool> answers;          // "choose Tycho?", then "run?"
    std::optional<std::string> choice;  // what the file dialog returns
    std::size_t file_dialogs;
    bool runs;
  };
  const Case cases[] = {
      {"declined", {false}, std::nullopt, 0, false},
      {"dialog cancelled", {true}, std::nullopt, 1, false},
      {"a file that is not there", {true}, path_text(temp.path() / "gone.exe"), 1, false},
      {"chosen, then run", {true, true}, std::string(FAKE_TYCHO), 1, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    gui.reset();
    interp = std::make_unique<TkInterp>();
    // A whole new desktop empties the requests, questions and messages at once, so the counts
    // below belong to this case alone.
    desktop = FakeDesktop();
    desktop.answers = c.answers;
    desktop.file_choice = c.choice;
    open(folder);
    analyze();
    ASSERT_GE(desktop.questions.size(), 1u);
    EXPECT_EQ(desktop.questions[0].title, "Orbilane - Tycho not found");
    EXPECT_THAT(desktop.questions[0].text,
                HasSubstr("Tycho executable was not found: " + path_text(nowhere)));
    EXPECT_EQ(desktop.file_requests.size(), c.file_dialogs);
    // Saying no, cancelling and choosing a file that is not there end alike: the same status line,
    // no busy state and no report file.
    if (!c.runs) {
      EXPECT_EQ(status(), "Tycho analysis was not started.");
      EXPECT_FALSE(probe().busy());
      EXPECT_FALSE(fs::exists(folder / "tycho_mode18_status.json"));
      continue;
    }
    ASSERT_EQ(desktop.questions.size(), 2u);
    EXPECT_EQ(desktop.questions[1].text, TYCHO_QUESTION);
    ASSERT_TRUE(pump_until(
        *interp, [&] { return !probe().busy(); }, std::chrono::seconds(30)));
    EXPECT_EQ(gui->table_row_count(), 3u);
    // The chosen path is looked for in its JSON form, with quotation marks and escapes, because
    // backslashes are doubled in the report.
    EXPECT_THAT(read_all(folder / "tycho_mode18_status.json"),
                HasSubstr(nlohmann::json(path_text(fs::absolute(FAKE_TYCHO))).dump()));
    // Kept while the window is open: the next run asks only whether to run.
    fs::remove(folder / "known_objects_runtime.csv");
    // One answer is enough, for the question about running. A second question about the program
    // would change the text expected below.
    desktop.answers = {false};
    analyze();
    EXPECT_EQ(desktop.questions.size(), 3u);
    EXPECT_EQ(desktop.questions[2].text, TYCHO_QUESTION);
    EXPECT_EQ(desktop.file_requests.size(), 1u);
    fs::remove(folder / "tycho_mode18_status.json");
  }
  // A new window has forgotten the choice.
  gui.reset();
  interp = std::make_unique<TkInterp>();
  desktop = FakeDesktop();
  open(folder);
  analyze();
  ASSERT_EQ(desktop.questions.size(), 1u);
  EXPECT_EQ(desktop.questions[0].title, "Orbilane - Tycho not found");
}

// The fake program ends with a CSV whose header is not the expected one. That has to count as a
// failed run, and nothing of it may be loaded.
TEST_F(WindowTest, RejectedTychoOutputIsReportedAsAFailedRun) {
  TempFolder temp;
  fs::path folder = make_fits_folder(temp.path());
  ScopedEnvironment tycho("TYCHO_EXE", FAKE_TYCHO);
  ScopedEnvironment behaviour("FAKE_TYCHO_BEHAVIOUR", "wrong_header");
  open(folder);
  desktop.answer_yes = true;
  analyze();
  ASSERT_TRUE(pump_until(
      *interp, [&] { return !probe().busy(); }, std::chrono::seconds(30)));
  EXPECT_THAT(status(), ::testing::StartsWith("Tycho analysis failed: "));
  ASSERT_EQ(desktop.messages.size(), 1u);
  EXPECT_EQ(desktop.messages[0].title, "Orbilane - Tycho analysis failed");
  // The dialog has the bare error and the status line has the same error after its opening words,
  // so the two cannot tell different stories.
  EXPECT_EQ(status(), "Tycho analysis failed: " + desktop.messages[0].text);
  EXPECT_FALSE(gui->loaded_result().has_value());
}

// ------------------------------------------------------ nothing cut off

TEST_F(WindowTest, TheSortedHeadingShowsItsDirectionAndKeepsItsText) {
  open(reference_folder());
  analyze();
  auto image = [&](const char* column) {
    return interp->call({probe().table(), "heading", column, "-image"}).text();
  };
  struct Step {
    const char* key;
    const char* column;
    const char* arrow;
  };
  // The first step has no key: it looks at the state right after the load, before anything is
  // clicked. Choosing the magnitude then turns its arrow, as it is already the sort key.
  const Step steps[] = {{nullptr, "mag", "::orbilane::sort_ascending"},
                        {"mag_high", "mag", "::orbilane::sort_descending"},
                        {"count", "count", "::orbilane::sort_ascending"},
                        {"objects_text", "objects", "::orbilane::sort_ascending"}};
  for (const auto& step : steps) {
    SCOPED_TRACE(step.column);
    if (step.key) gui->sort_by(step.key);
    for (const char* column : {"mag", "count", "objects"}) {
      EXPECT_EQ(image(column), std::string(column) == step.column ? step.arrow : "") << column;
    }
  }
  EXPECT_EQ(interp->call({probe().table(), "heading", "objects", "-text"}).text(),
            "Included objects");
}

TEST_F(WindowTest, AtTheSmallestSizeEveryControlIsWhollyVisible) {
  open(reference_folder());
  analyze();
  // The open pane takes room from the rest, so this is the tighter of the two layouts.
  probe().details_pane().set_open(true);
  // The window's own smallest size, as the user can make it.
  std::vector<TclObj> smallest = interp->list_elements(interp->call({"wm", "minsize", "."}));
  interp->call({"wm", "geometry", ".", smallest.at(0).text() + "x" + smallest.at(1).text()});
  interp->update();
  auto number = [&](const char* what, const std::string& window) {
    return integer_arg(*interp, interp->call({"winfo", what, window}).get());
  };
  // Edges are in screen coordinates, because positions inside a parent cannot be compared between
  // widgets at different depths.
  std::int64_t right = number("rootx", ".") + number("width", ".");
  std::int64_t bottom = number("rooty", ".") + number("height", ".");
  std::vector<std::string> pending = {"."};
  int checked = 0;
  // Goes through the widget tree with a list of windows still to visit, starting at the main
  // window, so a new control is checked without being named here.
  while (!pending.empty()) {
    std::string window = pending.back();
    pending.pop_back();
    for (const TclObj& child : interp->list_elements(interp->call({"winfo", "children", window}))) {
      // Windows with a top level of their own, such as menus and dialogs, may lie outside the main
      // window and are left out together with what they contain.
      if (interp->call({"winfo", "toplevel", child}).text() == ".") pending.push_back(child.text());
    }
    SCOPED_TRACE(window);
    // Every widget of the layout inside the window; the controls whole too.
    if (window != "." && interp->call({"winfo", "ismapped", window}).text() == "1") {
      EXPECT_LE(number("rootx", window) + number("width", window), right);
      EXPECT_LE(number("rooty", window) + number("height", window), bottom);
    }
    std::string type = interp->call({"winfo", "class", window}).text();
    if (type != "TButton" && type != "TCheckbutton" && type != "TSpinbox" && type != "TEntry" &&
        type != "TScale") {
      continue;
    }
    ++checked;
    EXPECT_EQ(interp->call({"winfo", "ismapped", window}).text(), "1");
    // A widget squeezed by its neighbours gets less than it asks for while still lying inside the
    // window, so the edges alone would not show a cut text.
    EXPECT_GE(number("width", window), number("reqwidth", window)) << "its text is cut";
    EXPECT_GE(number("height", window), number("reqheight", window));
  }
  // Guards against a walk that finds nothing and so passes without having checked a control.
  EXPECT_GT(checked, 10);
}

TEST_F(WindowTest, StatusAndSourceHelpShowWhatTheLineCannot) {
  open(reference_folder());
  interp->call({"wm", "geometry", ".", "1040x620"});
  // Hides the help first, so that each reading starts from a closed one. A help with nothing to
  // add opens no window, and that case is returned as an empty text.
  auto shown_text = [&](Tooltip& tip) {
    tip.hide();
    interp->update();
    tip.show();
    std::string text =
        tip.window ? interp->call({*tip.window + ".text", "cget", "-text"}).text() : "";
    tip.hide();
    return text;
  };
  Tooltip& status_help = probe().help_of(".status.text");
  Tooltip& source_help = probe().help_of(".status.source");
  EXPECT_EQ(shown_text(status_help), "") << "a status that fits needs no help";
  EXPECT_EQ(shown_text(source_help), "");
  analyze();
  // The line shows the file's name alone, so after a load its help has something to add: the full
  // path.
  EXPECT_EQ(shown_text(source_help), path_text(*gui->loaded_source()));
  // The length is well beyond what fits at this window size, and the ending shows that the help
  // gives the text to its last word.
  std::string long_status = "Error: " + std::string(300, 'e') + " end";
  // Set as the window sets it: through the line's variable.
  interp->call({"set", interp->call({".status.text", "cget", "-textvariable"}), long_status});
  EXPECT_EQ(shown_text(status_help), long_status);
}

// The whole screen, cut to the window and its menu bar (no window manager runs).
void capture(TkInterp& interp, const std::string& file_name) {
  auto number = [&](const char* what) {
    return integer_arg(interp, interp.call({"winfo", what, "."}).get());
  };
  // With no window manager the window sits in the corner of the screen, so the distance down to
  // its contents is the height of the menu bar. Adding it to the height takes the bar into the
  // picture.
  std::string geometry = std::to_string(number("width")) + "x" +
                         std::to_string(number("height") + number("rooty")) + "+0+0";
  fs::path target = fs::path(ORBILANE_SOURCE_DIR) / "docs" / file_name;
  fs::create_directories(target.parent_path());
  // The path is in single quotes, so that the shell takes spaces in it as part of the name.
  std::string command = "import -window root -crop " + geometry + " '" + path_text(target) + "'";
  ASSERT_EQ(std::system(command.c_str()), 0);
}

// Not a check: renders docs/window.png, docs/window-details.png and
// docs/window-chart.png from the sample field in examples/, and at another
// screen's dots per inch docs/window-DPIdpi.png. Run by scripts/screenshots.
TEST_F(WindowTest, DISABLED_Screenshot) {
  open(fs::path(ORBILANE_SOURCE_DIR) / "examples");
  analyze();
  // The sample's folder by its name in the repository, not this checkout's.
  enter_folder("examples");
  std::vector<TclObj> items =
      interp->list_elements(interp->call({probe().table(), "children", ""}));
  interp->call({probe().table(), "selection", "set", items.at(3)});
  interp->call({probe().table(), "focus", items.at(3)});
  // Half a second of event loop lets the window finish drawing, since the picture is taken from
  // the screen and not from the widgets.
  pump_for(*interp, std::chrono::milliseconds(500));
  // The help of one heading, as the pointer would show it.
  int x = static_cast<int>(
      integer_arg(*interp, interp->call({"winfo", "rootx", probe().table()}).get()));
  int y = static_cast<int>(
      integer_arg(*interp, interp->call({"winfo", "rooty", probe().table()}).get()));
  // On a screen of another density one picture is taken, with the density in its name, and the
  // remaining views are left out.
  if (at_test_dpi(96) != 96) {
    capture(*interp, "window-" + std::to_string(at_test_dpi(96)) + "dpi.png");
    return;
  }
  probe().heading_help()._motion(700, 8, x + 700, y + 8);
  pump_for(*interp, std::chrono::milliseconds(500));
  capture(*interp, "window.png");

  // The help of the heading would otherwise cover part of the next picture.
  probe().heading_help()._hide();
  probe().details_pane().set_open(true);
  interp->call({"focus", "-force", probe().table()});
  pump_for(*interp, std::chrono::milliseconds(500));
  capture(*interp, "window-details.png");

  // One pane is closed before the other opens, so that each picture shows a single one.
  probe().details_pane().set_open(false);
  probe().chart_pane().set_open(true);
  pump_for(*interp, std::chrono::milliseconds(500));
  capture(*interp, "window-chart.png");
}

// ------------------------------------------------ stopping a Tycho run

namespace stopping {

struct StopCase {
  const char* name;
  const char* script;  // how the user stops the run
  bool closes;         // the window goes with it
};

class TychoStop : public WindowTest, public ::testing::WithParamInterface<StopCase> {};

// The fake program starts a child and then sleeps, so the run lasts until it is stopped.
// Afterwards both processes must be gone, the folder must hold no half-finished files, and the
// report must call the run interrupted.
TEST_P(TychoStop, EndsTheRunCleanlyAndLoadsNothing) {
  const StopCase& c = GetParam();
  TempFolder temp;
  const fs::path folder = make_fits_folder(temp.path());
  const fs::path pids = temp.path() / "pids.txt";
  ScopedEnvironment tycho("TYCHO_EXE", FAKE_TYCHO);
  ScopedEnvironment behaviour("FAKE_TYCHO_BEHAVIOUR", "tree_sleep");
  ScopedEnvironment pid_file("FAKE_TYCHO_PIDS", pids.string());
  open(reference_folder());
  analyze();
  const std::size_t previous_rows = gui->table_row_count();
  enter_folder(path_text(folder));
  desktop.answer_yes = true;
  interp->eval_script("::orbilane::analyze");
  wait_for_analysis();
  ASSERT_TRUE(probe().busy());
  std::optional<orbilane::testing::FakeTree> tree;
  ASSERT_TRUE(pump_until(
      *interp,
      [&] {
        // Each look takes only a millisecond, so the event loop keeps turning between looks. A
        // single long wait here would stop the window that is being tested.
        tree = orbilane::testing::wait_for_tree(pids, std::chrono::milliseconds(1));
        return tree.has_value();
      },
      std::chrono::seconds(30)));
  // Declared as soon as the processes are known and kept to the end of the test, so its cleanup is
  // also reached when a later ASSERT returns early.
  const orbilane::testing::TreeCleanup cleanup{tree};
  // The status line counts the seconds of the run. On a loaded machine the
  // fake tree may be seen only after the first seconds have gone by.
  ASSERT_TRUE(pump_until(
      *interp,
      [&] {
        const std::string line = status();
        const std::size_t at = line.find("Elapsed: ");
        // The 13 characters are the label's 9 and "0:00", so the wait ends once the line shows
        // 0:01 or more. The check for npos comes first, because compare throws when it starts past
        // the end.
        return at != std::string::npos && line.compare(at, 13, "Elapsed: 0:00") != 0;
      },
      std::chrono::seconds(5)))
      << status();
  EXPECT_EQ(interp->call({".menubar.file", "entrycget", "Stop Tycho", "-state"}).text(), "normal");

  if (c.closes) {
    // Declining keeps the window and the run.
    desktop.answer_yes = false;
    interp->eval_script(c.script);
    // The first question was the one about starting the run, so the one about closing is the
    // second.
    ASSERT_EQ(desktop.questions.size(), 2u);
    EXPECT_EQ(desktop.questions[1].text, "A Tycho run is in progress. Stop it and close?");
    // Gives a stop that was started by mistake time to show before the run is checked.
    pump_for(*interp, std::chrono::milliseconds(200));
    EXPECT_TRUE(probe().busy());
    EXPECT_TRUE(interp->main_window_exists());
    desktop.answer_yes = true;
  }
  interp->eval_script(c.script);
  if (c.closes) {
    // Closing waits for the run to end, so the window may stay for a while after the user has
    // agreed.
    ASSERT_TRUE(pump_until(
        *interp, [&] { return !interp->main_window_exists(); }, std::chrono::seconds(30)));
  } else {
    ASSERT_TRUE(pump_until(
        *interp, [&] { return !probe().busy(); }, std::chrono::seconds(30)));
    EXPECT_EQ(status(), "Tycho run stopped.");
    EXPECT_TRUE(desktop.messages.empty()) << desktop.messages[0].text;
    // The rows are still those of the reference folder, although the field has named another one
    // since.
    EXPECT_EQ(gui->table_row_count(), previous_rows);
    EXPECT_EQ(interp->call({".menubar.file", "entrycget", "Stop Tycho", "-state"}).text(),
              "disabled");
  }
  // The parent and its child are checked separately, because ending a process does not by itself
  // end what it has started.
  EXPECT_TRUE(orbilane::testing::process_ends(tree->tycho, std::chrono::seconds(10)));
  EXPECT_TRUE(orbilane::testing::process_ends(tree->child, std::chrono::seconds(10)));
  EXPECT_EQ(orbilane::testing::temporaries_in(folder), std::vector<std::string>{});
  EXPECT_FALSE(fs::exists(folder / "known_objects_runtime.csv"));
  const auto report = nlohmann::json::parse(read_all(folder / "tycho_mode18_status.json"));
  EXPECT_EQ(report["success"], false);
  // A run that was stopped still leaves its report, and it is marked as unsuccessful.
  EXPECT_EQ(report["error"], "Tycho mode 18 was interrupted.");
}

// The names become part of the test names, which take only letters, digits and underscores. The
// scripts are the ones behind the key, the menu entry and the window's close button.
INSTANTIATE_TEST_SUITE_P(
    Ways, TychoStop,
    ::testing::Values(StopCase{"escape", "uplevel #0 [bind . <Escape>]", false},
                      StopCase{"menu", ".menubar.file invoke {Stop Tycho}", false},
                      StopCase{"close", "uplevel #0 [wm protocol . WM_DELETE_WINDOW]", true}),
    [](const auto& test) { return std::string(test.param.name); });

}  // namespace stopping

}  // namespace
}  // namespace orbilane::gui::testing
