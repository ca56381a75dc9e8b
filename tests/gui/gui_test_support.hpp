#include "orbilane/paths.hpp"
// Shared helpers of the window tests: a scripted desktop, temporary folders,
// small Known Objects files and a running window with its event loop.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "desktop.hpp"
#include "main_window.hpp"
#include "self_test_desktop.hpp"
#include "tk_interp.hpp"
#include "window_probe.hpp"

namespace orbilane::gui::testing {

namespace fs = std::filesystem;

// Records every dialog and answers from a script instead of asking.
class FakeDesktop final : public Desktop {
 public:
  using Message = SelfTestDesktop::Message;

  void show_message(MessageKind kind, const std::string& title,
                    const std::string& message) override {
    messages.push_back({kind, title, message});
  }
  bool ask_yes_no(const std::string& title, const std::string& message) override {
    questions.push_back({MessageKind::info, title, message});
    if (answers.empty()) return answer_yes;
    bool answer = answers.front();
    answers.erase(answers.begin());
    return answer;
  }
  std::optional<std::string> choose_folder(const std::string& title,
                                           const std::string& initial_dir) override {
    folder_requests.push_back({title, initial_dir});
    return folder_choice;
  }
  std::optional<std::string> choose_file(const std::string& title, const std::string& initial_dir,
                                         const std::string& file_name) override {
    file_requests.push_back({title, initial_dir + " " + file_name});
    return file_choice;
  }
  std::optional<std::string> save_file(const SaveRequest& request) override {
    save_requests.push_back(request);
    return save_choice;
  }
  void open_address(const std::string& address) override { opened.push_back(address); }

  std::vector<Message> messages;
  std::vector<Message> questions;
  bool answer_yes = false;
  std::vector<bool> answers;  // taken first, one per question, before answer_yes
  std::vector<std::pair<std::string, std::string>> file_requests;
  std::optional<std::string> file_choice;
  std::vector<std::pair<std::string, std::string>> folder_requests;
  std::optional<std::string> folder_choice;
  std::vector<SaveRequest> save_requests;
  std::optional<std::string> save_choice;
  std::vector<std::string> opened;
};

// A fresh folder under the system's temporary folder, removed afterwards.
class TempFolder {
 public:
  TempFolder() {
    std::random_device random;
    path_ = fs::temp_directory_path() /
            ("orbilane_gui_" + std::to_string(random()) + "_" + std::to_string(random()));
    fs::create_directories(path_);
    path_ = fs::canonical(path_);
  }
  ~TempFolder() {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

struct TestObject {
  double speed;
  double pa;
  double mag;
  std::string name;
};

inline void write_file(const fs::path& path, const std::string& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary);
  out << bytes;
}

// A Known Objects CSV in Tycho's column layout.
inline void write_known_objects(const fs::path& path, const std::vector<TestObject>& objects) {
  std::string text = "Item,Speed,PA,Mag,Dist(AU),Number,Name,X,Y,RA,DE\r\n";
  int item = 0;
  for (const auto& object : objects) {
    text += std::to_string(++item) + "," + std::to_string(object.speed) + "," +
            std::to_string(object.pa) + "," + std::to_string(object.mag) + ",2.0,," + object.name +
            ",100,100,3.0,20.0\r\n";
  }
  write_file(path, text);
}

// Forty objects in three classes with long designations and a PA interval
// that crosses 0: cells wider than the table's widths.
inline std::vector<TestObject> wide_cell_objects() {
  std::vector<TestObject> objects;
  for (int i = 0; i < 40; ++i) {
    objects.push_back({0.5 + i * 0.01, i % 2 ? 355.0 : 4.0, 15.2 + (i % 3),
                       "Object with a long designation " + std::to_string(i)});
  }
  return objects;
}

// In the platform's own absolute form (on Windows with its drive), as the
// window shows every folder it resolves.
inline fs::path reference_folder() {
  return fs::absolute(fs::path(ORBILANE_TEST_FIXTURES) / "gui_reference");
}

// The reference file's lines: header first.
inline std::vector<std::string> reference_lines() {
  std::ifstream in(reference_folder() / "known_objects.csv", std::ios::binary);
  std::vector<std::string> lines;
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty()) lines.push_back(line);
  }
  return lines;
}

inline void write_lines(const fs::path& path, const std::vector<std::string>& lines) {
  std::string text;
  for (const auto& line : lines) text += line + "\r\n";
  write_file(path, text);
}

// A pixel figure of the layout (as at 96 dots per inch) on the test's screen,
// whose dots per inch run_in_xvfb.sh gives in ORBILANE_TEST_DPI (96 without
// it, as under Wine).
inline int at_test_dpi(int pixels) {
  const char* dpi = std::getenv("ORBILANE_TEST_DPI");
  double scale = (dpi && *dpi ? std::atof(dpi) : 96.0) / 96.0;
  return scale == 1.0 ? pixels : static_cast<int>(std::lround(pixels * scale));
}

// Runs the event loop until `done` holds or the time is up.
inline bool pump_until(TkInterp& interp, const std::function<bool()>& done,
                       std::chrono::milliseconds limit = std::chrono::seconds(10)) {
  auto end = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    interp.update();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

inline void pump_for(TkInterp& interp, std::chrono::milliseconds duration) {
  auto end = std::chrono::steady_clock::now() + duration;
  pump_until(
      interp, [&] { return std::chrono::steady_clock::now() >= end; }, duration * 2);
}

// One real main window with its controller and a scripted desktop.
class WindowTest : public ::testing::Test {
 protected:
  void SetUp() override { interp = std::make_unique<TkInterp>(); }
  void TearDown() override {
    gui.reset();
    interp.reset();
  }

  // With `self_test`, the window has the self-test's desktop, as
  // --gui-smoke-test gives it, instead of the scripted one.
  OrbilaneGUI& open(std::optional<fs::path> folder, bool self_test = false,
                    TychoRunner runner = run_tycho_export) {
    Desktop& chosen = self_test ? static_cast<Desktop&>(self_test_desktop) : desktop;
    gui = std::make_unique<OrbilaneGUI>(*interp, std::move(folder), chosen, std::move(runner));
    interp->update();
    return *gui;
  }

  std::string status() { return gui->status_text(); }
  // What the folder field holds, and typing a new text over it.
  std::string folder_field() { return interp->call({".input.folder", "get"}).text(); }
  void enter_folder(const std::string& text) {
    interp->call({".input.folder", "delete", 0, "end"});
    interp->call({".input.folder", "insert", 0, text});
  }
  // The counters above the table and the source named in the status bar.
  std::string object_count() { return label_text(".stats.objects.value"); }
  std::string range_count() { return label_text(".stats.ranges.value"); }
  std::string skipped_count() { return label_text(".stats.skipped.value"); }
  std::string source_shown() { return label_text(".status.source"); }
  std::string label_text(const std::string& label) {
    return interp->call({label, "cget", "-text"}).text();
  }
  // The controller's state that Tk does not show.
  WindowProbe probe() { return WindowProbe(*gui); }

  // Analyses as the Analyze button does and waits for the worker's outcome.
  void analyze() {
    gui->analyze();
    wait_for_analysis();
  }
  // Runs the event loop until the analysis under way has ended, if any.
  void wait_for_analysis() {
    ASSERT_TRUE(pump_until(
        *interp, [&] { return !gui->analysis_running(); }, std::chrono::seconds(120)))
        << "the analysis did not end";
  }

  FakeDesktop desktop;
  SelfTestDesktop self_test_desktop;
  std::unique_ptr<TkInterp> interp;
  std::unique_ptr<OrbilaneGUI> gui;
};

}  // namespace orbilane::gui::testing
