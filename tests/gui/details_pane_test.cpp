// The details pane shows the labels of the row in focus, in full.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "details_pane.hpp"
#include "gui_test_support.hpp"
#include "orbilane/range_analysis.hpp"
#include "orbilane/renderings.hpp"

namespace orbilane::gui::testing {
namespace {

class DetailsPaneTest : public WindowTest {
 protected:
  void key(const std::string& widget, const std::string& key) {
    interp->call({"focus", "-force", widget});
    interp->update();
    interp->call({"event", "generate", widget, key, "-when", "mark"});
    interp->update();
  }
  bool shown() {
    return interp->call({"winfo", "ismapped", probe().details_pane().text_widget}).text() == "1";
  }
  // What the pane must say about one row: every display label, in full.
  static std::string expected(const RangeRow& row) {
    DisplayRow labels = display_row(row);
    std::string text;
    for (const auto& column : DISPLAY_COLUMNS) {
      if (!text.empty()) text += "\n";
      text += std::string(column.heading) + ": " + labels.*column.field;
    }
    return text;
  }
};

TEST_F(DetailsPaneTest, ShowsEveryLabelOfTheRowInFocusInFull) {
  TempFolder temp;
  // Long names and a PA interval that crosses 0 make the cells too narrow.
  write_known_objects(temp.path() / "known_objects.csv", wide_cell_objects());
  open(temp.path());
  analyze();
  EXPECT_FALSE(shown()) << "the pane starts closed";
  key(probe().details_pane().toggle, "<space>");
  ASSERT_TRUE(shown());
  EXPECT_EQ(interp->call({probe().details_pane().text_widget, "cget", "-wrap"}).text(), "word");

  // Keyboard into the table: the first row; Down: the next.
  key(probe().table(), "<Down>");
  std::vector<TclObj> items =
      interp->list_elements(interp->call({probe().table(), "children", ""}));
  ASSERT_EQ(items.size(), 3u);
  EXPECT_EQ(probe().details_pane().text(), expected(gui->loaded_result()->ranges[1]));
  EXPECT_THAT(probe().details_pane().text(), ::testing::HasSubstr("(crosses 0 deg)"));
  EXPECT_THAT(probe().details_pane().text(),
              ::testing::HasSubstr("Object with a long designation 39"));
  // After a sort the pane follows the new selection.
  gui->sort_by("count");
  gui->sort_by("count");
  interp->update();
  EXPECT_EQ(probe().details_pane().text(), "Select a row of the table to see it here.");
  TclObj first = interp->list_elements(interp->call({probe().table(), "children", ""}))[0];
  interp->call({probe().table(), "selection", "set", first});
  interp->update();
  EXPECT_EQ(probe().details_pane().text(), expected(gui->loaded_result()->ranges[2]));

  key(probe().details_pane().toggle, "<space>");
  EXPECT_FALSE(shown());
}

TEST_F(DetailsPaneTest, ASelectionInThePaneIsWhatCtrlCCopies) {
  open(reference_folder());
  analyze();
  probe().details_pane().set_open(true);
  interp->call({probe().table(), "selection", "set",
                interp->list_elements(interp->call({probe().table(), "children", ""}))[0]});
  interp->update();
  std::string text = probe().details_pane().text_widget;
  interp->call({text, "tag", "add", "sel", "1.0", "1.end"});
  key(text, "<Control-c>");
  EXPECT_EQ(interp->call({"clipboard", "get"}).text(),
            "Mag limit: " + display_row(gui->loaded_result()->ranges[0]).mag_label);
  // Without a selection Ctrl+C stays the window's "copy the table".
  interp->call({text, "tag", "remove", "sel", "1.0", "end"});
  key(text, "<Control-c>");
  EXPECT_EQ(interp->call({"clipboard", "get"}).text(), text_table(*gui->loaded_result()));
  // Read-only: typing changes nothing.
  std::string before = probe().details_pane().text();
  key(text, "<Key-x>");
  EXPECT_EQ(probe().details_pane().text(), before);
}

}  // namespace
}  // namespace orbilane::gui::testing
