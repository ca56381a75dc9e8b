// The interpreter layer: outside values stay plain text on their way through
// Tcl, and C++ errors never cross into Tcl's C frames.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "gui_test_support.hpp"
#include "tk_interp.hpp"
#include "worker.hpp"

namespace orbilane::gui::testing {
namespace {

const char* const HOSTILE_TEXTS[] = {
    "[exec touch pwned]", "$env(HOME)",  "{unbalanced",     "}", "\"quoted",
    "a; set x 1",         "back\\slash", "Grüße Ölçü 天体", "",  "  spaces  ",
    "line\nbreak",        "-nonewline",
};

TEST(TkInterp, OutsideTextsRoundTripThroughCallsVariablesAndLists) {
  TempFolder temp;
  fs::path before = fs::current_path();
  fs::current_path(temp.path());
  {
    TkInterp interp;
    for (const char* text : HOSTILE_TEXTS) {
      SCOPED_TRACE(text);
      EXPECT_EQ(interp.call({"set", "::value", text}).text(), text);
      interp.set_var("::orbilane::v", TclObj(text));
      EXPECT_EQ(interp.get_var("::orbilane::v").text(), text);
      std::vector<TclObj> back = interp.list_elements(TclObj::list({text, "second"}));
      ASSERT_EQ(back.size(), 2u);
      EXPECT_EQ(back[0].text(), text);
      // A widget shows it as it is.
      interp.call({"ttk::label", ".l", "-text", text});
      EXPECT_EQ(interp.call({".l", "cget", "-text"}).text(), text);
      interp.call({"destroy", ".l"});
    }
  }
  EXPECT_FALSE(fs::exists(temp.path() / "pwned"));
  fs::current_path(before);
}

TEST(TkInterp, CommandExceptionsBecomeTclErrorsAndBackgroundReports) {
  TkInterp interp;
  std::vector<std::string> reported;
  interp.set_background_error_sink(
      [&](const std::string& message) { reported.push_back(message); });
  std::vector<std::string> seen;
  CommandRegistration command = interp.create_command("::orbilane::probe", [&](CommandArgs args) {
    for (Tcl_Obj* arg : args) seen.push_back(text_arg(arg));
    if (!seen.empty() && seen.back() == "fail") throw std::runtime_error("probe failed");
  });
  interp.call({"::orbilane::probe", "[exec touch x]", "$y"});
  EXPECT_EQ(seen, (std::vector<std::string>{"[exec touch x]", "$y"}));
  try {
    interp.call({"::orbilane::probe", "fail"});
    ADD_FAILURE() << "no error";
  } catch (const TclError& error) {
    EXPECT_STREQ(error.what(), "probe failed");
  }
  // From the event loop the error goes to the report and the loop goes on.
  interp.eval_script("after 0 {::orbilane::probe fail}");
  pump_until(interp, [&] { return !reported.empty(); });
  EXPECT_EQ(reported, (std::vector<std::string>{"probe failed"}));

  // A removed registration removes the command.
  command = CommandRegistration();
  EXPECT_THROW(interp.call({"::orbilane::probe"}), TclError);
}

TEST(TkInterp, ARegistrationNeverRemovesTheCommandThatReplacedItsOwn) {
  TkInterp interp;
  int calls = 0;
  CommandRegistration first =
      interp.create_command("::orbilane::probe", [&](CommandArgs) { calls += 1; });
  CommandRegistration second =
      interp.create_command("::orbilane::probe", [&](CommandArgs) { calls += 10; });
  first = CommandRegistration();  // its command is gone already
  interp.call({"::orbilane::probe"});
  EXPECT_EQ(calls, 10);
  interp.eval_script("rename ::orbilane::probe {}");
  second = CommandRegistration();  // deleted by the script: nothing left to do
  EXPECT_THROW(interp.call({"::orbilane::probe"}), TclError);
}

TEST(TkInterp, WorkerOutcomesRunOnTheWindowThreadWithTimerEvents) {
  TkInterp interp;
  std::thread::id window_thread = std::this_thread::get_id();
  std::thread::id ran_on;
  WindowThreadQueue queue = WindowThreadQueue::current();
  std::thread worker([&] { queue.post([&] { ran_on = std::this_thread::get_id(); }); });
  worker.join();
  // `update idletasks` handles only idle work: the outcome must wait.
  interp.eval_script("update idletasks");
  EXPECT_EQ(ran_on, std::thread::id());
  ASSERT_TRUE(pump_until(interp, [&] { return ran_on != std::thread::id(); }));
  EXPECT_EQ(ran_on, window_thread);
}

}  // namespace
}  // namespace orbilane::gui::testing
