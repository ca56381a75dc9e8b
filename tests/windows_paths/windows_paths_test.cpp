// The console program on the paths Windows users have: names with letters
// beyond ASCII and spaces, paths longer than 260 characters, a read-only
// result file and a result file another program holds open.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <string>
#include <vector>

#include "orbilane/page.hpp"
#include "orbilane/result_files.hpp"
#include "support/test_support.hpp"

namespace orbilane {
namespace {

using testing::read_file;
using testing::run_program;
using testing::TempDir;
using testing::tycho_csv;
using testing::write_file;
namespace fs = std::filesystem;

const fs::path PROGRAM = ORBILANE_EXECUTABLE;
// Every format, and the files a run with all of them writes.
std::vector<std::string> all_formats() {
  std::vector<std::string> words = {"--formats"};
  for (std::string_view name : FORMAT_NAMES) words.emplace_back(name);
  return words;
}
std::vector<std::string> result_files() {
  std::vector<std::string> names;
  for (std::string_view name : FORMAT_NAMES)
    names.push_back(std::string(OUTPUT_STEM) + "." + std::string(name));
  names.emplace_back(WEBSITE_FILE_NAME);
  return names;
}
const std::vector<std::string> ALL_FORMATS = all_formats();
const std::vector<std::string> RESULT_FILES = result_files();

std::string utf8(const fs::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

// The "\\?\" form, so that the test itself reaches paths of any length.
fs::path extended(const fs::path& path) {
  return fs::path(L"\\\\?\\" + fs::absolute(path).wstring());
}

std::string sample_csv() {
  return tycho_csv({{"1.5", "10", "15", "", "a"}, {"0.5", "200", "17.2", "433", "Eros"}});
}

std::vector<std::string> arguments(const fs::path& folder, std::vector<std::string> extra = {}) {
  std::vector<std::string> words = {utf8(folder)};
  words.insert(words.end(), ALL_FORMATS.begin(), ALL_FORMATS.end());
  words.insert(words.end(), extra.begin(), extra.end());
  return words;
}

// The temporary files of an interrupted write start with a dot.
std::vector<std::string> leftovers(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(extended(folder))) {
    const std::string name = utf8(entry.path().filename());
    if (name.starts_with(".")) names.push_back(name);
  }
  return names;
}

TEST(WindowsPaths, ReadsAndWritesInAFolderWithNonAsciiNamesAndSpaces) {
  TempDir dir;
  const fs::path folder = dir / "Beobachtungen März – Ωmega 観測";
  // A char8_t literal: narrow text would be taken in the ANSI code page.
  write_file(folder / fs::path(u8"Bekannte Objekte ä.csv"), sample_csv());
  const fs::path output = dir / "Ergebnisse für Jürgen";
  const auto result = run_program(PROGRAM, arguments(folder, {"--output-dir", utf8(output)}));
  ASSERT_EQ(result.status, 0) << result.err;
  EXPECT_NE(result.out.find("Bekannte Objekte ä.csv"), std::string::npos) << result.out;
  for (const std::string& name : RESULT_FILES)
    EXPECT_TRUE(fs::is_regular_file(output / name)) << name;
  // The text results carry the platform's line separator.
  const std::string text = read_file(output / "orbilane_minmax.txt");
  EXPECT_NE(text.find("\r\n"), std::string::npos);
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), std::count(text.begin(), text.end(), '\r'));
}

TEST(WindowsPaths, HandlesPathsLongerThanMaxPath) {
  TempDir dir;
  fs::path folder = dir.path();
  for (char part : {'a', 'b', 'c'}) folder /= std::string(90, part);
  const fs::path output = folder / std::string(40, 'd');
  ASSERT_GT(output.wstring().size(), static_cast<std::size_t>(MAX_PATH));
  fs::create_directories(extended(folder));
  write_file(extended(folder / "known_objects.csv"), sample_csv());
  const auto result = run_program(PROGRAM, arguments(folder, {"--output-dir", utf8(output)}));
  ASSERT_EQ(result.status, 0) << result.err;
  for (const std::string& name : RESULT_FILES) {
    EXPECT_TRUE(fs::is_regular_file(extended(output / name))) << name;
  }
}

// A result file that cannot be replaced stops the run with one clear line and
// status 2; the file keeps its contents and no temporary file stays behind.
TEST(WindowsPaths, RefusesAResultFileItMayNotReplace) {
  struct Case {
    const char* name;
    bool read_only;  // else held open without sharing by this process
  };
  for (const Case& c : {Case{"read-only", true}, Case{"held open", false}}) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    write_file(dir / "known_objects.csv", sample_csv());
    const fs::path target = dir / "orbilane_minmax.txt";
    write_file(target, "earlier result\r\n");
    HANDLE held = INVALID_HANDLE_VALUE;
    if (c.read_only) {
      ASSERT_TRUE(SetFileAttributesW(target.c_str(), FILE_ATTRIBUTE_READONLY));
    } else {
      held = CreateFileW(target.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
      ASSERT_NE(held, INVALID_HANDLE_VALUE);
    }
    const auto result = run_program(PROGRAM, arguments(dir.path()));
    if (held != INVALID_HANDLE_VALUE) CloseHandle(held);
    SetFileAttributesW(target.c_str(), FILE_ATTRIBUTE_NORMAL);

    EXPECT_EQ(result.status, 2);
    EXPECT_TRUE(result.err.starts_with("error: ")) << result.err;
    EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
    EXPECT_NE(result.err.find(utf8(target)), std::string::npos) << result.err;
    if (!c.read_only) {
      // Windows says "... being used by another process", Wine "Sharing violation".
      EXPECT_TRUE(result.err.find("another process") != std::string::npos ||
                  result.err.find("Sharing violation") != std::string::npos)
          << result.err;
    }
    EXPECT_EQ(read_file(target), "earlier result\r\n");
    EXPECT_EQ(leftovers(dir.path()), std::vector<std::string>{});
  }
}

}  // namespace
}  // namespace orbilane
