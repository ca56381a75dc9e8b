// Hover help: delay, placement, look and hiding, on real widgets.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "gui_test_support.hpp"
#include "tooltips.hpp"

namespace orbilane::gui::testing {
namespace {

using namespace std::chrono_literals;

// The object that call() returns lives until the end of the full expression, so the pointer from
// get() is still valid while integer_arg reads it.
int number(TkInterp& interp, std::initializer_list<TclObj> words) {
  return static_cast<int>(integer_arg(interp, interp.call(words).get()));
}

// "+X+Y" part of a window's geometry.
std::string position(TkInterp& interp, const std::string& window) {
  // Tk answers in the form 200x40+118+83, and cutting at the first plus leaves +118+83. Without a
  // plus, substr would throw std::out_of_range.
  std::string geometry = interp.call({"wm", "geometry", window}).text();
  return geometry.substr(geometry.find('+'));
}

class TooltipTest : public ::testing::Test {
 protected:
  // The closing update makes Tk lay out and map the button. Before that, winfo would not give its
  // final place and height, from which the tests work out where the help belongs.
  void SetUp() override {
    interp.eval_script(
        "wm geometry . 400x300+0+0; ttk::button .b -text Hello; place .b -x 40 -y 30; update");
  }
  // Being a fixture member, the interpreter outlives the Tooltip objects local to a test body, and
  // each test gets a new one.
  TkInterp interp;
};

TEST_F(TooltipTest, ShowsAfterTheDelayBelowTheWidgetAndHidesOnLeave) {
  const std::string text = "Help with [brackets] and $dollars";
  Tooltip tip(interp, ".b", text);
  // Without -when, event generate handles the event before it returns, so the timer can be checked
  // on the next line without running the event loop.
  interp.call({"event", "generate", ".b", "<Enter>"});
  EXPECT_TRUE(tip.after_id.has_value());
  pump_for(interp, 250ms);
  EXPECT_FALSE(tip.window.has_value());
  ASSERT_TRUE(pump_until(
      interp, [&] { return tip.window.has_value(); }, 2s));
  // A copy, because tip.window is empty after the leave event and the name is still needed to ask
  // Tk whether the window exists.
  std::string window = *tip.window;
  EXPECT_EQ(interp.call({"winfo", "parent", window}).text(), ".b");
  EXPECT_EQ(interp.call({"wm", "overrideredirect", window}).text(), "1");
  // Offsets and wrap length as at 96 dpi, scaled to the screen.
  int x = number(interp, {"winfo", "rootx", ".b"}) + at_test_dpi(18);
  int y = number(interp, {"winfo", "rooty", ".b"}) + number(interp, {"winfo", "height", ".b"}) +
          at_test_dpi(3);
  EXPECT_EQ(position(interp, window), "+" + std::to_string(x) + "+" + std::to_string(y));
  std::string label = window + ".text";
  EXPECT_EQ(interp.call({label, "cget", "-text"}).text(), text);
  EXPECT_EQ(interp.call({label, "cget", "-background"}).text(), "#fffbd8");
  EXPECT_EQ(interp.call({label, "cget", "-relief"}).text(), "solid");
  EXPECT_EQ(interp.call({label, "cget", "-wraplength"}).text(), std::to_string(at_test_dpi(430)));
  EXPECT_EQ(interp.call({label, "cget", "-justify"}).text(), "left");

  interp.call({"event", "generate", ".b", "<Leave>"});
  EXPECT_FALSE(tip.window.has_value());
  // Asking Tk as well shows that the window is destroyed, not merely forgotten by the Tooltip or
  // withdrawn from view.
  EXPECT_EQ(interp.call({"winfo", "exists", window}).text(), "0");
}

TEST_F(TooltipTest, AClickCancelsThePendingHelpAndEmptyTextNeverShows) {
  Tooltip tip(interp, ".b", "Some help");
  interp.call({"event", "generate", ".b", "<Enter>"});
  interp.call({"event", "generate", ".b", "<ButtonPress>", "-button", 1});
  EXPECT_FALSE(tip.after_id.has_value());
  // An empty after_id alone would not prove that the Tcl timer is gone, so the event loop runs on
  // for a while before the window is checked.
  pump_for(interp, 600ms);
  EXPECT_FALSE(tip.window.has_value());

  Tooltip silent(interp, ".b", "");
  // Calling show() directly leaves out the delay, so the empty text is the only thing that can
  // keep the window away.
  silent.show();
  EXPECT_FALSE(silent.window.has_value());
}

TEST_F(TooltipTest, KeepsTheWidgetsOwnBindings) {
  // The widget's binding has to exist before the Tooltip does: a Tooltip that replaced the <Enter>
  // script would then leave the counter at 0. One event must both count and start the timer.
  interp.eval_script("set ::entered 0; bind .b <Enter> {incr ::entered}");
  Tooltip tip(interp, ".b", "help");
  interp.call({"event", "generate", ".b", "<Enter>"});
  EXPECT_EQ(interp.get_var("::entered").text(), "1");
  EXPECT_TRUE(tip.after_id.has_value());
}

TEST_F(TooltipTest, HeadingHelpFollowsTheColumnUnderThePointer) {
  // Three fixed columns of 100 pixels fill the table's 300, so x = 50, 150 and 250 are the middles
  // of the headings and x = 100 is the border between the first two.
  interp.eval_script(
      "ttk::treeview .t -columns {a b c} -show headings; "
      "foreach c {a b c} {.t heading $c -text $c; .t column $c -width 100 -stretch 0}; "
      ".t insert {} end -values {1 2 3}; place .t -x 0 -y 80 -width 300 -height 120; update");
  HeadingTooltip help(interp, ".t", {"first", "second", "third"});
  int heading_y = 5;
  // The first two numbers are the pointer inside the table and pick the heading; the last two are
  // its place on the screen and position the help. The help appears within the call, with no
  // delay.
  help._motion(50, heading_y, 500, 400);
  ASSERT_TRUE(help.window.has_value());
  EXPECT_EQ(help.active_column, "#1");
  std::string first = *help.window;
  // At 96 dpi this is +512+418, counted from the pointer's screen position and not from the
  // heading.
  const std::string below_right =
      "+" + std::to_string(500 + at_test_dpi(12)) + "+" + std::to_string(400 + at_test_dpi(18));
  EXPECT_EQ(interp.call({first + ".text", "cget", "-text"}).text(), "first");
  EXPECT_EQ(interp.call({first + ".text", "cget", "-wraplength"}).text(),
            std::to_string(at_test_dpi(420)));
  EXPECT_EQ(position(interp, first), below_right);

  // Within the same heading the help stays where it was placed.
  help._motion(70, heading_y, 520, 400);
  EXPECT_EQ(help.window, first);
  EXPECT_EQ(position(interp, first), below_right);

  help._motion(150, heading_y, 600, 400);
  ASSERT_TRUE(help.window.has_value());
  EXPECT_EQ(interp.call({*help.window + ".text", "cget", "-text"}).text(), "second");

  // A data cell, and the separator between two headings, hide it.
  help._motion(150, 60, 600, 460);
  EXPECT_FALSE(help.window.has_value());
  EXPECT_EQ(help.active_column, "");
  // The help has to be showing again first, or the separator check below would pass merely because
  // the data cell had already hidden it.
  help._motion(150, heading_y, 600, 400);
  ASSERT_TRUE(help.window.has_value());
  help._motion(100, heading_y, 550, 400);
  // Confirms with Tk that x = 100 really is a separator in the theme in use, so that the hiding is
  // tested for the right reason.
  EXPECT_EQ(interp.call({".t", "identify", "region", 100, heading_y}).text(), "separator");
  EXPECT_FALSE(help.window.has_value());

  help._motion(250, heading_y, 700, 400);
  ASSERT_TRUE(help.window.has_value());
  interp.call({"event", "generate", ".t", "<Leave>"});
  EXPECT_FALSE(help.window.has_value());
}

// Screen 1600 x 1000 as run_in_xvfb.sh makes it; help 200 x 40.
TEST(HelpPlacement, StaysOnScreenAndMovesUpAboveWhatThePointerIsOn) {
  struct Case {
    const char* name;
    HelpPlace wanted;
    // The top edge of what the pointer is on. Help that has to move up ends above it; nullopt
    // means there is nothing to keep clear of.
    std::optional<int> avoid_top;
    HelpPlace expected;
  };
  // The largest x that fits is 1600 - 200 = 1400, but never below 0: a width of 1700 would give
  // -100. At y = 980 the help would end at 1020, past 1000, so it moves above 950 with a gap of 2:
  // 950 - 40 - 2 = 908. Ending exactly at 1000 still fits.
  const Case cases[] = {
      {"room enough", {100, 100}, 80, {100, 100}},
      {"right edge", {1500, 100}, 80, {1400, 100}},
      {"exactly fits", {1400, 960}, 900, {1400, 960}},
      {"bottom edge", {100, 980}, 950, {100, 908}},
      {"corner", {1590, 990}, 960, {1400, 918}},
      {"wider than the screen", {50, 10}, std::nullopt, {0, 10}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The size depends on the case's name, so renaming that case means changing this text too;
    // with a width of 200 its x would stay 50 instead of 0.
    HelpPlace size =
        std::string(c.name) == "wider than the screen" ? HelpPlace{1700, 40} : HelpPlace{200, 40};
    HelpPlace place = _help_window_place(c.wanted, size, {1600, 1000}, c.avoid_top);
    EXPECT_EQ(place.x, c.expected.x);
    EXPECT_EQ(place.y, c.expected.y);
  }
}

class EdgeTest : public ::testing::Test {
 protected:
  int screen(const char* what) { return number(interp, {"winfo", what, "."}); }
  struct Box {
    int x, y, width, height;
  };
  Box box(const std::string& window) {
    return {number(interp, {"winfo", "rootx", window}), number(interp, {"winfo", "rooty", window}),
            number(interp, {"winfo", "width", window}),
            number(interp, {"winfo", "height", window})};
  }
  // Right and bottom are the first pixels past the help, so equality is allowed: x = 1400 with
  // width 200 just fits a screen 1600 wide.
  void expect_on_screen(const Box& help) {
    EXPECT_GE(help.x, 0);
    EXPECT_LE(help.x + help.width, screen("screenwidth"));
    EXPECT_LE(help.y + help.height, screen("screenheight"));
  }
  TkInterp interp;
};

TEST_F(EdgeTest, WidgetHelpAtTheRightAndBottomEdgesStaysOnScreenAboveTheWidget) {
  // The window's lower right corner is the screen's.
  int width = screen("screenwidth");
  int height = screen("screenheight");
  // On a 1600 x 1000 screen this is 300x60+1300+940. The button is then anchored to the window's
  // lower right corner, which leaves no room for help below or to the right of it.
  interp.call({"wm", "geometry", ".",
               "300x60+" + std::to_string(width - 300) + "+" + std::to_string(height - 60)});
  interp.eval_script("ttk::button .b -text Edge; place .b -relx 1.0 -rely 1.0 -anchor se; update");
  // The 300 letters hold no space, so Tk has to break them inside the word at the wrap length.
  // That makes the help both wide and several lines high.
  Tooltip tip(interp, ".b", std::string(300, 'w') + " long help that wraps over several lines");
  tip.show();
  ASSERT_TRUE(tip.window.has_value());
  // Lets Tk carry out the pending layout and placement; measured earlier, the help window could
  // still report a size and position that are not final.
  interp.update();
  Box help = box(*tip.window);
  Box button = box(".b");
  expect_on_screen(help);
  EXPECT_LE(help.y + help.height, button.y) << "the help covers the button under the pointer";
}

TEST_F(EdgeTest, HeadingHelpAtTheRightAndBottomEdgesNeverCoversTheHeadingRow) {
  int width = screen("screenwidth");
  int height = screen("screenheight");
  // The heading row sits on the screen's last 30 pixels; the table runs off.
  interp.call({"wm", "geometry", ".",
               "400x200+" + std::to_string(width - 400) + "+" + std::to_string(height - 30)});
  interp.eval_script(
      "ttk::treeview .t -columns {a b} -show headings; .t heading a -text A; .t heading b -text B;"
      "pack .t -fill both -expand 1; update");
  HeadingTooltip help(interp, ".t", {"First column help", "Second column help, near the edge"});
  Box tree = box(".t");
  // Five pixels inside the right edge lies in the last column, whose help starts furthest right.
  // Adding the table's root position below gives the matching screen point.
  int x = tree.width - 5;
  int y = 8;
  help._motion(x, y, tree.x + x, tree.y + y);
  ASSERT_TRUE(help.window.has_value());
  interp.update();
  Box shown = box(*help.window);
  expect_on_screen(shown);
  // The limit is the table's top and not the pointer's y, since the heading row starts there and
  // all of it has to stay visible.
  EXPECT_LE(shown.y + shown.height, tree.y) << "the help covers the heading row";
}

}  // namespace
}  // namespace orbilane::gui::testing
