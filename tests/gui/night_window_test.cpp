// The window's "Analyze all fields below..." entry: the night runs on a
// worker behind a progress window, the window keeps answering, the night
// page opens at the end, and Stop leaves the fields not yet started undone.
// Fields with FITS images only: one question for the night, then Tycho
// (the fake one) for them one at a time, or none.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <nlohmann/json.hpp>

#include "gui_test_support.hpp"
#include "main_window.hpp"
#include "support/test_support.hpp"
#include "tycho/tycho_test_support.hpp"

namespace orbilane::gui::testing {
namespace {

using nlohmann::json;
using orbilane::testing::ScopedEnvironment;
using ::testing::HasSubstr;
using ::testing::StartsWith;

void write_fields(const fs::path& root, int count) {
  const std::string csv =
      orbilane::testing::tycho_csv({{"0.5", "350", "17.3", "", "A"}, {"2.5", "20", "18", "", "B"}});
  for (int i = 0; i < count; ++i) {
    orbilane::testing::write_file(root / ("field " + std::to_string(i)) / "known_objects.csv", csv);
  }
}

TEST_F(WindowTest, NightRunsBehindAProgressWindowAndOpensTheNightPage) {
  TempFolder temp;
  const fs::path root = fs::canonical(temp.path());
  write_fields(root, 3);
  orbilane::testing::write_file(root / "two" / "a.csv",
                                orbilane::testing::tycho_csv({{"1", "1", "18", "", "X"}}));
  orbilane::testing::write_file(root / "two" / "b.csv",
                                orbilane::testing::tycho_csv({{"1", "1", "18", "", "X"}}));
  open(std::nullopt);
  desktop.folder_choice = path_text(root);
  interp->eval_script("::orbilane::analyze_night");
  EXPECT_TRUE(probe().busy());
  EXPECT_EQ(interp->eval_script("winfo exists .night.frame.bar").text(), "1");
  EXPECT_EQ(interp->eval_script("winfo class .night.frame.bar").text(), "TProgressbar");
  // The event loop keeps running while the worker goes on.
  EXPECT_EQ(interp->eval_script("expr {6 * 7}").text(), "42");
  ASSERT_TRUE(pump_until(*interp, [&] { return !probe().busy(); }));
  EXPECT_EQ(interp->eval_script("winfo exists .night").text(), "0");
  const fs::path page = root / "orbilane_night.html";
  EXPECT_EQ(status(),
            "Fields: 4; analysed: 3; failed: 1; need Tycho: 0. Night page: " + path_text(page));
  ASSERT_EQ(desktop.opened.size(), 1u);
  EXPECT_EQ(desktop.opened[0], file_uri(path_bytes(page)));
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
  ASSERT_TRUE(pump_until(*interp, [&] { return !probe().busy(); }));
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

// Esc in the progress window is its Stop; Esc on the main window is not.
TEST_F(WindowTest, EscInTheNightWindowStops) {
  TempFolder temp;
  const fs::path root = fs::canonical(temp.path());
  write_fields(root, 60);
  open(std::nullopt);
  gui->start_night(root);
  interp->eval_script("event generate .input.folder <Escape> -when mark; update");
  EXPECT_EQ(interp->eval_script(".night.frame.stop cget -state").text(), "normal");
  interp->eval_script(
      "focus -force .night.frame.stop; event generate .night.frame.stop <Escape> -when mark; "
      "update");
  EXPECT_EQ(interp->eval_script(".night.frame.stop cget -state").text(), "disabled");
  ASSERT_TRUE(pump_until(*interp, [&] { return !probe().busy(); }));
  EXPECT_THAT(status(), StartsWith("Stopped. Fields: 60;"));
}

// No field at all: an error, and the window is free again.
TEST_F(WindowTest, NightWithoutFieldsReports) {
  TempFolder temp;
  open(std::nullopt);
  gui->start_night(fs::canonical(temp.path()));
  ASSERT_TRUE(pump_until(*interp, [&] { return !probe().busy(); }));
  EXPECT_THAT(status(), HasSubstr("No field with a Known Objects CSV or FITS images was found"));
  ASSERT_EQ(desktop.messages.size(), 1u);
  EXPECT_EQ(interp->eval_script("winfo exists .night").text(), "0");
}

// ------------------------------------------------------- Tycho in a night

// Two CSV fields and three with FITS images only; "sky c"'s first image is
// not plate-solved.
void write_tycho_night(const fs::path& root) {
  write_fields(root, 2);
  for (const char* name : {"sky a", "sky b", "sky c"}) {
    const bool solved = std::string(name) != "sky c";
    orbilane::testing::write_file(root / name / "img_001.fits",
                                  solved ? orbilane::testing::solved_header()
                                         : orbilane::testing::solved_header({{"A_ORDER", ""}}));
    orbilane::testing::write_file(root / name / "img_002.fits", orbilane::testing::solved_header());
  }
}

std::map<std::string, json> fields_by_folder(const fs::path& root) {
  const json summary = json::parse(orbilane::testing::read_file(root / "orbilane_night.json"));
  std::map<std::string, json> fields;
  for (const auto& field : summary["fields"]) fields[field["folder"]] = field;
  return fields;
}

// Whether the progress window names `field` as the one waiting on Tycho.
bool tycho_is_analyzing(TkInterp& interp, const std::string& field) {
  return interp.eval_script(".night.frame.text cget -text")
             .text()
             .find("Tycho is analyzing " + field + "...") != std::string::npos;
}

const char* const NIGHT_TYCHO_QUESTION =
    "3 of the 5 fields below this folder have FITS images but no Known Objects CSV.\n\n"
    "Tycho would run for them one field at a time, each time loading only the plate-solved first "
    "image in a separate minimized mode-18 process. A field whose first image is not plate-solved "
    "fails without starting Tycho.\n\n"
    "Should Tycho analyze these 3 fields now? With No, the other fields are analyzed and they are "
    "listed as needing Tycho.\n\n"
    "Any Tycho application already running will remain untouched.";

const char* const NEEDS_TYCHO_MESSAGE =
    "No Known Objects CSV was found, but 2 FITS files are present. Analyze all fields below again "
    "and answer Yes to let Tycho analyze it.";

TEST_F(WindowTest, NightAsksOnceAboutTychoAndRunsItOnlyOnYes) {
  struct Case {
    const char* name;
    bool smoke_mode;
    bool answer;
    std::size_t questions;
    const char* status;
  };
  const Case cases[] = {
      {"yes", false, true, 1, "Fields: 5; analysed: 4; failed: 1; need Tycho: 0."},
      {"no", false, false, 1, "Fields: 5; analysed: 2; failed: 0; need Tycho: 3."},
      // The self-test's desktop cannot answer: that is a No, not an error.
      {"self-test: no answer is No", true, true, 0,
       "Fields: 5; analysed: 2; failed: 0; need Tycho: 3."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder temp;
    const fs::path root = temp.path();
    write_tycho_night(root);
    ScopedEnvironment tycho("TYCHO_EXE", FAKE_TYCHO);
    ScopedEnvironment behaviour("FAKE_TYCHO_BEHAVIOUR", "csv_alone");
    ScopedEnvironment lock("FAKE_TYCHO_LOCK", path_text(temp.path() / "tycho running"));
    gui.reset();
    interp = std::make_unique<TkInterp>();
    desktop = FakeDesktop();
    desktop.answers = {c.answer};
    open(std::nullopt, c.smoke_mode);
    gui->start_night(root);
    ASSERT_TRUE(pump_until(
        *interp, [&] { return !probe().busy(); }, std::chrono::seconds(60)));

    ASSERT_EQ(desktop.questions.size(), c.questions);
    if (c.questions == 1) {
      EXPECT_EQ(desktop.questions[0].title, "Orbilane - Analyze with Tycho?");
      EXPECT_EQ(desktop.questions[0].text, NIGHT_TYCHO_QUESTION);
    }
    EXPECT_EQ(status(),
              std::string(c.status) + " Night page: " + path_text(root / "orbilane_night.html"));
    for (const auto& message : desktop.messages) ADD_FAILURE() << message.text;
    for (const auto& message : self_test_desktop.kept_messages()) ADD_FAILURE() << message.text;
    auto fields = fields_by_folder(root);
    EXPECT_EQ(fields["field 0"]["status"], "analysed");
    for (const char* name : {"sky a", "sky b"}) {
      SCOPED_TRACE(name);
      if (c.answer && !c.smoke_mode) {
        // Both Tycho runs succeeded, so neither ran beside the other.
        EXPECT_EQ(fields[name]["status"], "analysed") << fields[name]["error"];
        EXPECT_EQ(fields[name]["source_file"],
                  path_text(root / name / "known_objects_runtime.csv"));
        EXPECT_EQ(fields[name]["total_objects"], 3);
        EXPECT_TRUE(fs::is_regular_file(root / name / "tycho_mode18_status.json"));
        EXPECT_TRUE(fs::is_regular_file(root / name / "known_objects.html"));
      } else {
        EXPECT_EQ(fields[name]["status"], "needs_tycho");
        EXPECT_EQ(fields[name]["error"], NEEDS_TYCHO_MESSAGE);
        EXPECT_FALSE(fs::exists(root / name / "tycho_mode18_status.json"));
        EXPECT_FALSE(fs::exists(root / name / "known_objects_runtime.csv"));
      }
    }
    if (c.answer && !c.smoke_mode) {
      EXPECT_EQ(fields["sky c"]["status"], "failed");
      EXPECT_THAT(fields["sky c"]["error"].get<std::string>(),
                  HasSubstr("The first image is not plate-solved"));
    }
  }
}

// A night without fields that need Tycho asks nothing, also with Tycho missing.
TEST_F(WindowTest, NightWithCsvFieldsOnlyAsksNothing) {
  TempFolder temp;
  write_fields(temp.path(), 2);
  ScopedEnvironment tycho("TYCHO_EXE", path_text(temp.path() / "no tycho.exe"));
  open(std::nullopt);
  gui->start_night(temp.path());
  ASSERT_TRUE(pump_until(*interp, [&] { return !probe().busy(); }));
  EXPECT_TRUE(desktop.questions.empty());
  EXPECT_TRUE(desktop.file_requests.empty());
  EXPECT_THAT(status(), StartsWith("Fields: 2; analysed: 2;"));
}

// Tycho missing: the window says where it looked; declining leaves the
// fields for Tycho listed, and the night goes on without a second question.
TEST_F(WindowTest, NightWithTychoMissingAndDeclinedRunsTheOthers) {
  TempFolder temp;
  write_tycho_night(temp.path());
  const fs::path nowhere = temp.path() / "no tycho" / "Tycho.exe";
  ScopedEnvironment tycho("TYCHO_EXE", path_text(nowhere));
  desktop.answers = {false};
  open(std::nullopt);
  gui->start_night(temp.path());
  ASSERT_TRUE(pump_until(*interp, [&] { return !probe().busy(); }));
  ASSERT_EQ(desktop.questions.size(), 1u);
  EXPECT_EQ(desktop.questions[0].title, "Orbilane - Tycho not found");
  EXPECT_THAT(status(), StartsWith("Fields: 5; analysed: 2; failed: 0; need Tycho: 3."));
}

// Stop, or closing the window, ends the Tycho run under way at once; the
// fields still waiting for Tycho are left undone.
TEST_F(WindowTest, NightStopEndsTheTychoRunUnderWay) {
  for (const bool close_window : {false, true}) {
    SCOPED_TRACE(close_window ? "window closed" : "Stop");
    TempFolder temp;
    const fs::path root = temp.path();
    write_tycho_night(root);
    ScopedEnvironment tycho("TYCHO_EXE", FAKE_TYCHO);
    ScopedEnvironment behaviour("FAKE_TYCHO_BEHAVIOUR", "sleep");  // a minute, unless ended
    gui.reset();
    interp = std::make_unique<TkInterp>();
    desktop = FakeDesktop();
    desktop.answers = {true};
    open(std::nullopt);
    gui->start_night(root);
    // The progress window names the field that waits on Tycho.
    ASSERT_TRUE(pump_until(*interp, [&] { return tycho_is_analyzing(*interp, "sky a"); }));
    if (close_window) {
      gui.reset();
      // Readable, not only present: on Windows the name appears while the
      // move that put it there still holds the file for a moment.
      ASSERT_TRUE(pump_until(
          *interp,
          [&] { return std::ifstream(root / "orbilane_night.json", std::ios::binary).is_open(); },
          std::chrono::seconds(30)));
    } else {
      interp->eval_script("::orbilane::stop_night");
      ASSERT_TRUE(pump_until(
          *interp, [&] { return !probe().busy(); }, std::chrono::seconds(30)));
      EXPECT_THAT(status(), StartsWith("Stopped. Fields: 5;"));
    }
    auto fields = fields_by_folder(root);
    EXPECT_EQ(fields["sky a"]["status"], "failed");
    EXPECT_EQ(fields["sky a"]["error"], "Tycho mode 18 was interrupted.");
    EXPECT_EQ(fields["sky b"]["error"], "Stopped before this field was analysed.");
    EXPECT_TRUE(fs::is_regular_file(root / "sky a" / "tycho_mode18_status.json"));
  }
}

// A stop that cuts short the last field under way leaves no field unbegun,
// and the night still reads as stopped, not as an ordinary failure.
TEST_F(WindowTest, NightStoppedInItsLastFieldSaysStopped) {
  TempFolder temp;
  const fs::path root = temp.path();
  write_fields(root, 1);
  orbilane::testing::write_file(root / "sky a" / "img_001.fits",
                                orbilane::testing::solved_header());
  ScopedEnvironment tycho("TYCHO_EXE", FAKE_TYCHO);
  ScopedEnvironment behaviour("FAKE_TYCHO_BEHAVIOUR", "sleep");  // a minute, unless ended
  desktop.answers = {true};
  open(std::nullopt);
  gui->start_night(root);
  ASSERT_TRUE(pump_until(*interp, [&] { return tycho_is_analyzing(*interp, "sky a"); }));
  interp->eval_script("::orbilane::stop_night");
  ASSERT_TRUE(pump_until(
      *interp, [&] { return !probe().busy(); }, std::chrono::seconds(30)));
  // The CSV field may have been cut short too, before its files were put in place.
  EXPECT_THAT(status(), StartsWith("Stopped. Fields: 2;"));
  EXPECT_EQ(fields_by_folder(root)["sky a"]["error"], "Tycho mode 18 was interrupted.");
}

}  // namespace
}  // namespace orbilane::gui::testing
