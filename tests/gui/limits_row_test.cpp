// The search limits row against the compact analysis of the same file.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "gui_test_support.hpp"
#include "limits_row.hpp"
#include "orbilane/errors.hpp"

namespace orbilane::gui::testing {
namespace {

// An end past 360 is brought back by one turn for display: 367.0 shows as 7.0 with the crossing
// note, while an end of exactly 360.0 stays as it is and gets no note. The copied form keeps
// 367.0, so in these cases its end is never below its start.
TEST(LimitsText, ReducesAnEndAbove360AndCopiesPlainNumbers) {
  struct Case {
    CompactResult limits;
    const char* shown;
    const char* copied;
  };
  const Case cases[] = {
      {{18.0, 0.5, 1.25, 349.0, 367.0},
       "motion 0.5\u20131.25, PA 349.0\u20137.0 (crosses 0 deg)",
       "0.5\t1.25\t349.0\t367.0"},
      {{22.5, 0.0, 0.51, 10.0, 200.0},
       "motion 0.0\u20130.51, PA 10.0\u2013200.0",
       "0.0\t0.51\t10.0\t200.0"},
      {{22.5, 0.49, 0.51, 0.0, 360.0},
       "motion 0.49\u20130.51, PA 0.0\u2013360.0",
       "0.49\t0.51\t0.0\t360.0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.shown);
    EXPECT_EQ(limits_text(c.limits), c.shown);
    EXPECT_EQ(limits_clipboard_text(c.limits), c.copied);
  }
}

class LimitsRowTest : public WindowTest {
 protected:
  std::string shown() { return probe().limits_row().text_var.get(); }
  bool can_copy() {
    // The instate command answers 1 when the widget's state matches, so "1" here means that the
    // disabled flag is off.
    return interp->call({probe().limits_row().copy_button, "instate", "!disabled"}).text() == "1";
  }
};

TEST_F(LimitsRowTest, FollowsTheMagnitudeAsTheCompactAnalysisAnswers) {
  open(reference_folder());
  EXPECT_EQ(shown(), "No result yet.");
  EXPECT_FALSE(can_copy());
  EXPECT_EQ(probe().limits_row().magnitude_var.get(), "22.5");
  analyze();
  fs::path source = *gui->loaded_source();
  // 22.5 takes every object, 15.0 a few, 10.0 none.
  for (const char* magnitude : {"22.5", "15.0", "10.0"}) {
    SCOPED_TRACE(magnitude);
    // Writing the variable must be enough. No event loop turn comes between this line and the
    // checks, so the row has to answer within the write itself.
    probe().limits_row().magnitude_var.set(magnitude);
    try {
      CompactResult expected = analyze_limiting_magnitude(source, std::stod(magnitude));
      EXPECT_EQ(shown(), limits_text(expected));
      EXPECT_TRUE(can_copy());
      interp->call({probe().limits_row().copy_button, "invoke"});
      EXPECT_EQ(interp->call({"clipboard", "get"}).text(), limits_clipboard_text(expected));
    } catch (const InvalidInputError& error) {
      // Only 10.0 may end here; an error for 22.5 or 15.0 fails on this line.
      EXPECT_EQ(std::string(magnitude), "10.0");
      EXPECT_EQ(shown(), error.what());
      EXPECT_THAT(shown(),
                  ::testing::StartsWith("No valid Known Objects records have Mag <= 10 in: "));
      EXPECT_FALSE(can_copy());
    }
  }
}

// At 17.8 only "a" counts: 0.5 gives 0.49 to 0.51 and 350.0 gives 349.0 to 351.0. At 17.9 "b"
// joins, so the ends become 1.2 + 0.01 and 5.0 + 1, past 0 degrees. The 18.0 of "c" stays out
// throughout.
TEST_F(LimitsRowTest, ArrowKeysStepATenthAndTheFileIsNotReadAgain) {
  TempFolder temp;
  write_known_objects(temp.path() / "known_objects.csv",
                      {{0.5, 350.0, 17.0, "a"}, {1.2, 5.0, 17.9, "b"}, {0.8, 20.0, 18.0, "c"}});
  open(temp.path());
  analyze();
  // With the file gone, each later answer has to come from the records already loaded.
  fs::remove(temp.path() / "known_objects.csv");
  probe().limits_row().magnitude_var.set("17.8");
  EXPECT_EQ(shown(), "motion 0.49\u20130.51, PA 349.0\u2013351.0");
  // Tk sends key events to the window with the focus, so the focus must be on the spinbox before
  // the arrow keys are generated.
  interp->call({"focus", "-force", probe().limits_row().spinbox});
  interp->update();
  interp->call({"event", "generate", probe().limits_row().spinbox, "<Up>", "-when", "mark"});
  interp->update();
  EXPECT_EQ(probe().limits_row().magnitude_var.get(), "17.9");
  EXPECT_EQ(shown(), "motion 0.49\u20131.21, PA 349.0\u20136.0 (crosses 0 deg)");
  // Both presses wait in the queue in their order until the one update, and each has to count:
  // 17.9 goes to 17.7.
  interp->call({"event", "generate", probe().limits_row().spinbox, "<Down>", "-when", "mark"});
  interp->call({"event", "generate", probe().limits_row().spinbox, "<Down>", "-when", "mark"});
  interp->update();
  EXPECT_EQ(probe().limits_row().magnitude_var.get(), "17.7");
  EXPECT_EQ(shown(), "motion 0.49\u20130.51, PA 349.0\u2013351.0");
  probe().limits_row().magnitude_var.set("not a number");
  EXPECT_EQ(shown(), "Limiting magnitude must be a finite number.");
  EXPECT_FALSE(can_copy());
}

}  // namespace
}  // namespace orbilane::gui::testing
