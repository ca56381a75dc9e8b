// The window's analysis on a worker: a large file read while the window
// answers, its progress, Cancel and Esc, a failure, and the counters.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "gui_test_support.hpp"
#include "main_window.hpp"
#include "worker.hpp"

namespace orbilane::gui::testing {
namespace {

using ::testing::HasSubstr;
using Clock = std::chrono::steady_clock;

// Enough rows that the analysis takes far longer than the event timers
// below; a sanitizer's build reads several times slower, so fewer do there.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr std::size_t LARGE_ROWS = 150'000;
#else
constexpr std::size_t LARGE_ROWS = 600'000;
#endif

// A Known Objects CSV of `rows` objects in five magnitude classes, written
// straight out: the file is large, so no per-row string building.
void write_large_known_objects(const fs::path& path, std::size_t rows) {
  std::FILE* out = std::fopen(path.string().c_str(), "wb");
  ASSERT_NE(out, nullptr);
  std::fputs("Item,Speed,PA,Mag,Dist(AU),Number,Name,X,Y,RA,DE\r\n", out);
  for (std::size_t i = 0; i < rows; ++i) {
    std::fprintf(out, "%zu,%.2f,%.1f,%.1f,2.0,,object %zu,100,100,3.0,20.0\r\n", i + 1,
                 0.2 + static_cast<double>(i % 500) / 100.0, static_cast<double>(i % 3600) / 10.0,
                 15.0 + static_cast<double>(i % 50) / 10.0, i + 1);
  }
  ASSERT_EQ(std::fclose(out), 0);
}

class AnalysisWorker : public WindowTest {
 protected:
  // One large folder for the cases that need it, written when the first
  // asks: writing it costs more than a case.
  static void TearDownTestSuite() {
    delete large_;
    large_ = nullptr;
  }
  static const fs::path& large() {
    if (!large_) {
      large_ = new TempFolder;
      write_large_known_objects(large_->path() / "known_objects.csv", LARGE_ROWS);
    }
    return large_->path();
  }

  // The window with the reference folder's result loaded, then pointed at `folder`.
  void open_with_previous_result(const fs::path& folder) {
    open(reference_folder());
    analyze();
    ASSERT_EQ(object_count(), "21");
    previous_rows_ = gui->table_rows();
    enter_folder(path_text(folder));
  }
  void expect_previous_result() {
    EXPECT_EQ(object_count(), "21");
    EXPECT_EQ(source_shown(), "known_objects.csv");
    EXPECT_EQ(gui->loaded_source(), reference_folder() / "known_objects.csv");
    ASSERT_TRUE(gui->loaded_result().has_value());
    EXPECT_EQ(gui->loaded_result()->total_objects, 21);
    EXPECT_EQ(gui->table_rows(), previous_rows_);
  }
  bool exists(const std::string& window) {
    return interp->call({"winfo", "exists", window}).text() == "1";
  }

  std::vector<std::vector<std::string>> previous_rows_;

 private:
  static TempFolder* large_;
};

TempFolder* AnalysisWorker::large_ = nullptr;

// Timers and generated events are answered while the file is read and
// analysed; the busy rules hold, the progress shows, and the result then
// replaces the previous one with its whole count.
TEST_F(AnalysisWorker, TheWindowAnswersWhileALargeFileIsAnalysed) {
  open_with_previous_result(large());
  // A fast machine reads the file before the usual delay is up.
  probe().set_progress_delay(std::chrono::milliseconds(0));
  interp->eval_script(
      "set ::ticks 0; proc ::tick {} {incr ::ticks; after 20 ::tick}; after 20 ::tick\n"
      "set ::keys 0; bind . <<Ping>> {incr ::keys}");
  gui->analyze();
  ASSERT_TRUE(gui->analysis_running());
  EXPECT_TRUE(probe().busy());
  EXPECT_FALSE(gui->analyze_enabled());
  EXPECT_EQ(status(), "Reading Known Objects CSV...");
  // One run at a time: F5 and Analyze wait for this one.
  interp->eval_script("uplevel #0 [bind . <F5>]");
  interp->eval_script("::orbilane::analyze");
  EXPECT_TRUE(gui->analysis_running());

  bool progress_seen = false;
  std::string rows_text;
  int keys_sent = 0;
  ASSERT_TRUE(pump_until(
      *interp,
      [&] {
        if (!gui->analysis_running()) return true;
        // A virtual event, queued as a key press is but delivered whatever
        // has the focus (Windows hands a generated key only to the focus).
        interp->call({"event", "generate", ".", "<<Ping>>", "-when", "tail"});
        ++keys_sent;
        if (exists(".status.progress")) {
          progress_seen = true;
          rows_text = interp->call({".status.progress.rows", "cget", "-text"}).text();
        }
        return false;
      },
      std::chrono::seconds(120)));
  const auto ticks = integer_arg(*interp, interp->get_var("::ticks").get());
  const auto keys = integer_arg(*interp, interp->get_var("::keys").get());
  // The timer kept running and every key but maybe the last was handled
  // while the analysis went on.
  EXPECT_GE(ticks, 5) << "timer events were not answered during the analysis";
  EXPECT_GE(keys, keys_sent - 1);
  EXPECT_GE(keys_sent, 5);
  EXPECT_TRUE(progress_seen) << "no progress shown";
  EXPECT_THAT(rows_text, ::testing::EndsWith(" rows"));
  EXPECT_TRUE(rows_text.starts_with("Read ") || rows_text.starts_with("Analysing ")) << rows_text;

  EXPECT_FALSE(exists(".status.progress"));
  EXPECT_TRUE(gui->analyze_enabled());
  EXPECT_FALSE(probe().busy());
  const std::string count = std::to_string(LARGE_ROWS);
  EXPECT_EQ(object_count(), count);
  EXPECT_EQ(gui->loaded_source(), large() / "known_objects.csv");
  EXPECT_EQ(status(), "Ready: " + count + " objects summarized at 5 cumulative magnitude limits.");
  EXPECT_EQ(gui->table_row_count(), 5u);
}

// Cancel, Esc and closing the window stop the read; the previous result
// stays as it was and the window takes the next analysis.
TEST_F(AnalysisWorker, CancelledAnalysisKeepsThePreviousResult) {
  const struct {
    const char* name;
    const char* script;
  } cases[] = {
      // The bar comes after a moment; here it is asked for at once.
      {"Cancel", "::orbilane::_show_analysis_progress; .status.progress.cancel invoke"},
      {"Esc", "event generate . <Escape> -when now"},
  };
  open_with_previous_result(large());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    gui->analyze();
    interp->call({"focus", "-force", "."});
    interp->eval_script(c.script);
    EXPECT_EQ(status(), "Cancelling the analysis...");
    wait_for_analysis();
    EXPECT_EQ(status(), "Analysis cancelled.");
    expect_previous_result();
    EXPECT_TRUE(gui->analyze_enabled());
    EXPECT_FALSE(exists(".status.progress"));
    EXPECT_TRUE(desktop.messages.empty());
  }
  enter_folder(path_text(reference_folder()));
  analyze();
  EXPECT_THAT(status(), HasSubstr("Ready: 21 objects"));
}

// A closed window ends the worker: nothing crashes and nothing hangs.
TEST_F(AnalysisWorker, ClosingTheWindowDuringAnAnalysisStopsIt) {
  open_with_previous_result(large());
  gui->analyze();
  ASSERT_TRUE(gui->analysis_running());
  interp->eval_script("::orbilane::_close_window");
  EXPECT_FALSE(gui->analysis_running());
  EXPECT_FALSE(interp->main_window_exists());
  gui.reset();
  // The worker ends and its outcome, queued for a window that is gone, is dropped.
  const auto end = Clock::now() + std::chrono::seconds(60);
  while (WorkerThreads::program().unfinished() > 0 && Clock::now() < end) {
    Tcl_DoOneEvent(TCL_ALL_EVENTS | TCL_DONT_WAIT);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_EQ(WorkerThreads::program().unfinished(), 0u);
  while (Tcl_DoOneEvent(TCL_ALL_EVENTS | TCL_DONT_WAIT)) {
  }
}

// A failing analysis reports as before and keeps the previous result.
TEST_F(AnalysisWorker, AFailedAnalysisKeepsThePreviousResult) {
  TempFolder temp;
  const fs::path over_long = temp.path() / "over_long";
  write_file(over_long / "known_objects.csv",
             "Speed,PA,Mag,Name\r\n1,2,16,\"" + std::string(200000, 'x') + "\"\r\n");
  const fs::path removed = temp.path() / "removed";
  const struct {
    const char* name;
    fs::path folder;
    std::string message;
  } cases[] = {
      {"over-long field", over_long,
       "CSV field longer than 131072 characters: " + path_text(over_long / "known_objects.csv")},
      {"folder removed", removed, "Input folder does not exist: " + path_text(removed)},
  };
  open_with_previous_result(over_long);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    desktop.messages.clear();
    enter_folder(path_text(c.folder));
    analyze();
    EXPECT_EQ(status(), "Error: " + c.message);
    ASSERT_EQ(desktop.messages.size(), 1u);
    EXPECT_EQ(desktop.messages[0].text, c.message);
    expect_previous_result();
    EXPECT_TRUE(gui->analyze_enabled());
  }
}

// The counters keep room for a seven-digit count from the start, so the
// layout at its smallest already fits one, and show every digit of it.
TEST_F(AnalysisWorker, CountersShowTheWholeNumber) {
  open(std::nullopt);
  interp->eval_script("wm geometry . [join [wm minsize .] x]");
  auto check = [&](const char* shown) {
    SCOPED_TRACE(shown);
    for (const char* counter : {"object_count_var", "range_count_var", "skipped_count_var"}) {
      interp->set_var(std::string("::orbilane::") + counter, TclObj(shown));
    }
    interp->update();
    for (const char* name : {"objects", "ranges", "skipped"}) {
      SCOPED_TRACE(name);
      const std::string label = std::string(".stats.") + name + ".value";
      const TclObj font = interp->call({"ttk::style", "lookup", "StatValue.TLabel", "-font"});
      const auto needed = integer_arg(
          *interp, interp->call({"font", "measure", font, "-displayof", label, "1000000"}).get());
      EXPECT_GE(integer_arg(*interp, interp->call({"winfo", "width", label}).get()), needed);
    }
  };
  check("0");
  check("1000000");
}

// The table cell of a long list of names holds only what a column could
// show and says how many it leaves out; the details pane shows them all,
// in the table's order, whichever way it is sorted.
TEST_F(AnalysisWorker, ALongListOfNamesIsCutInTheTableAndWholeInTheDetails) {
  TempFolder temp;
  std::vector<TestObject> objects;
  for (int i = 0; i < 120; ++i) {
    objects.push_back({0.5, 10.0, i < 30 ? 15.5 : 16.5,
                       "Object with a long designation number " + std::to_string(i)});
  }
  write_known_objects(temp.path() / "known_objects.csv", objects);
  open(temp.path());
  analyze();
  for (const bool descending : {false, true}) {
    SCOPED_TRACE(descending ? "descending" : "ascending");
    if (descending) gui->sort_by("mag_high");
    const std::vector<std::vector<std::string>> rows = gui->table_rows();
    ASSERT_EQ(rows.size(), 2u);
    const std::size_t last = descending ? 0 : 1;  // the row of all 120 names
    const std::string all = gui->loaded_result()->ranges[1].examples.joined();
    // The names that fit in 2,000 bytes with their "; " separators: 47 of
    // about 40 bytes each.
    std::string shown;
    for (int n = 0; n < 47; ++n) shown += (n ? "; " : "") + objects[n].name;
    EXPECT_EQ(rows[last][7], shown + "; ... and 73 more");
    EXPECT_EQ(rows[1 - last][7],
              gui->loaded_result()->ranges[0].examples.joined());  // short: whole
    // The details pane shows the row in focus with every name.
    interp->call({probe().table(), "selection", "set",
                  interp->list_elements(interp->call({probe().table(), "children", ""}))[last]});
    probe().details_pane().set_open(true);
    interp->update();
    EXPECT_THAT(probe().details_pane().text(), HasSubstr("Included objects: " + all));
  }
}

// Not a check but a measurement, run by hand in a Release build with
// ORBILANE_MEASURE_ROWS (default 1000000) and gtest's
// --gtest_also_run_disabled_tests --gtest_filter='*MeasureEventAnswerTimes'.
// A timer asks every 20 ms during the analysis of a generated file; how late
// each answer comes is printed, with the median and the worst.
TEST_F(AnalysisWorker, DISABLED_MeasureEventAnswerTimes) {
  const char* rows_text = std::getenv("ORBILANE_MEASURE_ROWS");
  const std::size_t rows = rows_text ? std::strtoull(rows_text, nullptr, 10) : 1'000'000;
  TempFolder temp;
  write_large_known_objects(temp.path() / "known_objects.csv", rows);
  open(temp.path());
  std::vector<double> late_ms;
  auto due = Clock::now() + std::chrono::milliseconds(20);
  std::optional<CommandRegistration> tick;
  tick.emplace(interp->create_command("::measure_tick", [&](CommandArgs) {
    const auto now = Clock::now();
    late_ms.push_back(std::chrono::duration<double, std::milli>(now - due).count());
    due = now + std::chrono::milliseconds(20);
    interp->eval_script("after 20 ::measure_tick");
  }));
  const auto started = Clock::now();
  gui->analyze();
  interp->eval_script("after 20 ::measure_tick");
  // The real event loop, as the program runs it, until the result is shown.
  while (gui->analysis_running()) Tcl_DoOneEvent(TCL_ALL_EVENTS);
  const auto ended = Clock::now();
  // The answer after the result is shown counts too: showing it is the
  // window thread's part.
  for (const std::size_t answers = late_ms.size(); late_ms.size() == answers;) {
    Tcl_DoOneEvent(TCL_ALL_EVENTS);
  }
  interp->eval_script("foreach id [after info] {after cancel $id}");
  ASSERT_FALSE(late_ms.empty());
  std::vector<double> sorted = late_ms;
  std::sort(sorted.begin(), sorted.end());
  std::printf("rows %zu, analysis %.0f ms, %zu answers: median %.1f ms late, worst %.1f ms\n", rows,
              std::chrono::duration<double, std::milli>(ended - started).count(), sorted.size(),
              sorted[sorted.size() / 2], sorted.back());
  EXPECT_EQ(object_count(), std::to_string(rows));
}

}  // namespace
}  // namespace orbilane::gui::testing
