// The window's "Analyze all fields below..." entry: the night runs on a
// worker behind a progress window, the window keeps answering, the night
// page opens at the end, and Stop leaves the fields not yet started undone.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "gui_test_support.hpp"
#include "main_window.hpp"
#include "support/test_support.hpp"

namespace orbilane::gui::testing {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

void write_fields(const fs::path& root, int count) {
  const std::string csv = orbilane::testing::tycho_csv(
      {{"0.5", "350", "17.3", "", "A"}, {"2.5", "20", "18", "", "B"}});
  for (int i = 0; i < count; ++i) {
    orbilane::testing::write_file(root / ("field " + std::to_string(i)) / "known_objects.csv", csv);
  }
}

TEST_F(WindowTest, NightRunsBehindAProgressWindowAndOpensTheNightPage) {
  TempFolder temp;
  const fs::path root = fs::canonical(temp.path());
  write_fields(root, 3);
  orbilane::testing::write_file(root / "two" / "a.csv", orbilane::testing::tycho_csv({{"1", "1", "18", "", "X"}}));
  orbilane::testing::write_file(root / "two" / "b.csv", orbilane::testing::tycho_csv({{"1", "1", "18", "", "X"}}));
  open(std::nullopt);
  desktop.folder_choice = path_text(root);
  interp->eval_script("::orbilane::analyze_night");
  EXPECT_TRUE(gui->is_busy);
  EXPECT_EQ(interp->eval_script("winfo exists .night.frame.bar").text(), "1");
  EXPECT_EQ(interp->eval_script("winfo class .night.frame.bar").text(), "TProgressbar");
  // The event loop keeps running while the worker goes on.
  EXPECT_EQ(interp->eval_script("expr {6 * 7}").text(), "42");
  ASSERT_TRUE(pump_until(*interp, [&] { return !gui->is_busy; }));
  EXPECT_EQ(interp->eval_script("winfo exists .night").text(), "0");
  const fs::path page = root / "orbilane_night.html";
  EXPECT_EQ(status(), "Fields: 4; analysed: 3; failed: 1; need Tycho: 0. Night page: " +
                          path_text(page));
  ASSERT_EQ(desktop.opened.size(), 1u);
  EXPECT_EQ(desktop.opened[0], file_uri(path_text(page)));
  EXPECT_TRUE(fs::is_regular_file(root / "field 2" / "known_objects.html"));
  for (const auto& message : desktop.messages) ADD_FAILURE() << message.text;
}

TEST_F(WindowTest, NightStopLeavesUnstartedFieldsUndone) {
  TempFolder temp;
  const fs::path root = fs::canonical(temp.path());
  write_fields(root, 60);
  open(std::nullopt);
  gui->start_night(root);
  interp->eval_script("::orbilane::stop_night");
  EXPECT_EQ(interp->eval_script(".night.frame.stop cget -state").text(), "disabled");
  ASSERT_TRUE(pump_until(*interp, [&] { return !gui->is_busy; }));
  EXPECT_THAT(status(), StartsWith("Stopped. Fields: 60;"));
  const auto summary =
      nlohmann::json::parse(orbilane::testing::read_file(root / "orbilane_night.json"));
  int undone = 0;
  for (const auto& field : summary["fields"]) {
    if (field["error"] == "Stopped before this field was analysed.") ++undone;
  }
  EXPECT_GT(undone, 0);
  EXPECT_EQ(summary["failed_count"], undone);
}

// No field at all: an error, and the window is free again.
TEST_F(WindowTest, NightWithoutFieldsReports) {
  TempFolder temp;
  open(std::nullopt);
  gui->start_night(fs::canonical(temp.path()));
  ASSERT_TRUE(pump_until(*interp, [&] { return !gui->is_busy; }));
  EXPECT_THAT(status(), HasSubstr("No field with a Known Objects CSV or FITS images was found"));
  ASSERT_EQ(desktop.messages.size(), 1u);
  EXPECT_EQ(interp->eval_script("winfo exists .night").text(), "0");
}

}  // namespace
}  // namespace orbilane::gui::testing
