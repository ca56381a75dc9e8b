// Hover help: delay, placement, look and hiding, on real widgets.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "gui_test_support.hpp"
#include "tooltips.hpp"

namespace orbilane::gui::testing {
namespace {

using namespace std::chrono_literals;

int number(TkInterp& interp, std::initializer_list<TclObj> words) {
  return static_cast<int>(integer_arg(interp, interp.call(words).get()));
}

// "+X+Y" part of a window's geometry.
std::string position(TkInterp& interp, const std::string& window) {
  std::string geometry = interp.call({"wm", "geometry", window}).text();
  return geometry.substr(geometry.find('+'));
}

class TooltipTest : public ::testing::Test {
 protected:
  void SetUp() override {
    interp.eval_script(
        "wm geometry . 400x300+0+0; ttk::button .b -text Hello; place .b -x 40 -y 30; update");
  }
  TkInterp interp;
};

TEST_F(TooltipTest, ShowsAfterTheDelayBelowTheWidgetAndHidesOnLeave) {
  const std::string text = "Help with [brackets] and $dollars";
  Tooltip tip(interp, ".b", text);
  interp.call({"event", "generate", ".b", "<Enter>"});
  EXPECT_TRUE(tip.after_id.has_value());
  pump_for(interp, 250ms);
  EXPECT_FALSE(tip.window.has_value());
  ASSERT_TRUE(pump_until(
      interp, [&] { return tip.window.has_value(); }, 2s));
  std::string window = *tip.window;
  EXPECT_EQ(interp.call({"winfo", "parent", window}).text(), ".b");
  EXPECT_EQ(interp.call({"wm", "overrideredirect", window}).text(), "1");
  int x = number(interp, {"winfo", "rootx", ".b"}) + 18;
  int y = number(interp, {"winfo", "rooty", ".b"}) + number(interp, {"winfo", "height", ".b"}) + 3;
  EXPECT_EQ(position(interp, window), "+" + std::to_string(x) + "+" + std::to_string(y));
  std::string label = window + ".text";
  EXPECT_EQ(interp.call({label, "cget", "-text"}).text(), text);
  EXPECT_EQ(interp.call({label, "cget", "-background"}).text(), "#fffbd8");
  EXPECT_EQ(interp.call({label, "cget", "-relief"}).text(), "solid");
  EXPECT_EQ(interp.call({label, "cget", "-wraplength"}).text(), "430");
  EXPECT_EQ(interp.call({label, "cget", "-justify"}).text(), "left");

  interp.call({"event", "generate", ".b", "<Leave>"});
  EXPECT_FALSE(tip.window.has_value());
  EXPECT_EQ(interp.call({"winfo", "exists", window}).text(), "0");
}

TEST_F(TooltipTest, AClickCancelsThePendingHelpAndEmptyTextNeverShows) {
  Tooltip tip(interp, ".b", "Some help");
  interp.call({"event", "generate", ".b", "<Enter>"});
  interp.call({"event", "generate", ".b", "<ButtonPress>", "-button", 1});
  EXPECT_FALSE(tip.after_id.has_value());
  pump_for(interp, 600ms);
  EXPECT_FALSE(tip.window.has_value());

  Tooltip silent(interp, ".b", "");
  silent.show();
  EXPECT_FALSE(silent.window.has_value());
}

TEST_F(TooltipTest, KeepsTheWidgetsOwnBindings) {
  interp.eval_script("set ::entered 0; bind .b <Enter> {incr ::entered}");
  Tooltip tip(interp, ".b", "help");
  interp.call({"event", "generate", ".b", "<Enter>"});
  EXPECT_EQ(interp.get_var("::entered").text(), "1");
  EXPECT_TRUE(tip.after_id.has_value());
}

TEST_F(TooltipTest, HeadingHelpFollowsTheColumnUnderThePointer) {
  interp.eval_script(
      "ttk::treeview .t -columns {a b c} -show headings; "
      "foreach c {a b c} {.t heading $c -text $c; .t column $c -width 100 -stretch 0}; "
      ".t insert {} end -values {1 2 3}; place .t -x 0 -y 80 -width 300 -height 120; update");
  HeadingTooltip help(interp, ".t", {"first", "second", "third"});
  int heading_y = 5;
  help._motion(50, heading_y, 500, 400);
  ASSERT_TRUE(help.window.has_value());
  EXPECT_EQ(help.active_column, "#1");
  std::string first = *help.window;
  EXPECT_EQ(interp.call({first + ".text", "cget", "-text"}).text(), "first");
  EXPECT_EQ(interp.call({first + ".text", "cget", "-wraplength"}).text(), "420");
  EXPECT_EQ(position(interp, first), "+512+418");

  // Within the same heading the help stays where it was placed.
  help._motion(70, heading_y, 520, 400);
  EXPECT_EQ(help.window, first);
  EXPECT_EQ(position(interp, first), "+512+418");

  help._motion(150, heading_y, 600, 400);
  ASSERT_TRUE(help.window.has_value());
  EXPECT_EQ(interp.call({*help.window + ".text", "cget", "-text"}).text(), "second");

  // A data cell, and the separator between two headings, hide it.
  help._motion(150, 60, 600, 460);
  EXPECT_FALSE(help.window.has_value());
  EXPECT_EQ(help.active_column, "");
  help._motion(150, heading_y, 600, 400);
  ASSERT_TRUE(help.window.has_value());
  help._motion(100, heading_y, 550, 400);
  EXPECT_EQ(interp.call({".t", "identify", "region", 100, heading_y}).text(), "separator");
  EXPECT_FALSE(help.window.has_value());

  help._motion(250, heading_y, 700, 400);
  ASSERT_TRUE(help.window.has_value());
  interp.call({"event", "generate", ".t", "<Leave>"});
  EXPECT_FALSE(help.window.has_value());
}

}  // namespace
}  // namespace orbilane::gui::testing
