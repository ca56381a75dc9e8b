// Opening the page on Windows: the default handler receives the page by its
// file name, spaces and letters beyond ASCII as they are, never as a
// percent-encoded file: address that it may not decode.
// windows.h must come before the others.
// clang-format off
#include <windows.h>
// clang-format on
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "desktop.hpp"
#include "gui_test_support.hpp"
#include "orbilane/errors.hpp"
#include "support/test_support.hpp"

namespace orbilane::gui::testing {
namespace {

// A handler for one kind of file of the tests' own, removed again at the end
// of the scope. Written through HKEY_CLASSES_ROOT: Windows puts it under the
// current user, Wine under its machine classes, and both read it from there.
class TestFileKind {
 public:
  TestFileKind(const std::wstring& command) {
    set(KIND_KEY, L"Orbilane.TestPage");
    set(L"Orbilane.TestPage\\shell\\open\\command", command);
  }
  ~TestFileKind() {
    RegDeleteTreeW(HKEY_CLASSES_ROOT, KIND_KEY);
    RegDeleteTreeW(HKEY_CLASSES_ROOT, L"Orbilane.TestPage");
  }
  TestFileKind(const TestFileKind&) = delete;
  TestFileKind& operator=(const TestFileKind&) = delete;

  static constexpr const wchar_t* KIND_KEY = L".orbilane-test";

 private:
  static void set(const wchar_t* key, const std::wstring& value) {
    HKEY handle = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CLASSES_ROOT, key, 0, nullptr, 0, KEY_SET_VALUE, nullptr,
                              &handle, nullptr),
              ERROR_SUCCESS);
    RegSetValueExW(handle, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                   static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
    RegCloseKey(handle);
  }
};

TEST(OpenFile, TheHandlerReceivesThePageByItsName) {
  TempFolder temp;
  const fs::path page =
      temp.path() / L"Feld Nr 7 \u2013 \u00c4hre" / L"known_objects.orbilane-test";
  write_file(page, "<!DOCTYPE html>");
  const fs::path record = temp.path() / "opened.txt";
  // The stand-in writes the arguments it was started with, one a line.
  TestFileKind kind(L"\"" + fs::path(SYSTEM_PROGRAM_STANDIN).wstring() + L"\" \"%1\"");
  orbilane::testing::ScopedEnvironment recording("ORBILANE_STANDIN_RECORD", path_text(record));
  open_file_with_default_handler(page);
  std::string opened;
  for (int i = 0; i < 600 && (opened.empty() || opened.back() != '\n'); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    std::error_code error;
    if (fs::exists(record, error)) opened = orbilane::testing::read_file(record);
  }
  EXPECT_EQ(opened, path_text(page) + "\n");
}

TEST(OpenFile, AFileWithoutAHandlerIsAnError) {
  TempFolder temp;
  const fs::path file = temp.path() / "no handler.orbilane-none";
  write_file(file, "x");
  EXPECT_THROW(open_file_with_default_handler(file), FileSystemError);
}

}  // namespace
}  // namespace orbilane::gui::testing
