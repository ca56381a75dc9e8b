// The desktop services behind the window's dialogs: file: addresses and the
// default handler, started with an argument vector.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>

#include "desktop.hpp"
#include "gui_test_support.hpp"
#include "orbilane/errors.hpp"

namespace orbilane::gui::testing {
namespace {

TEST(FileUri, EncodesWhatBrowsersNeedEncoded) {
  EXPECT_EQ(file_uri("/data/night 1/known_objects.html"),
            "file:///data/night%201/known_objects.html");
  EXPECT_EQ(file_uri("/d/%#?[]Ü"), "file:///d/%25%23%3F%5B%5D%C3%9C");
  EXPECT_EQ(file_uri("C:\\Data\\x.html"), "file:///C:/Data/x.html");
}

// PATH replaced for one scope.
class ScopedPath {
 public:
  explicit ScopedPath(const std::string& value) : old_(std::getenv("PATH")) {
    ::setenv("PATH", value.c_str(), 1);
  }
  ~ScopedPath() { ::setenv("PATH", old_.c_str(), 1); }

 private:
  std::string old_;
};

TEST(DefaultHandler, GetsTheAddressAsOneArgumentAndNoShellSeesIt) {
  TempFolder temp;
  fs::path record = temp.path() / "record.txt";
  fs::path opener = temp.path() / "bin" / "xdg-open";
  write_file(opener, "#!/bin/sh\nprintf '%s\\n' \"$#\" \"$1\" > '" + path_text(record) +
                         ".tmp'\nmv '" + path_text(record) + ".tmp' '" + path_text(record) + "'\n");
  fs::permissions(opener, fs::perms::owner_all);
  std::string address = "file:///x/$(touch pwned) `touch pwned`; touch pwned & 'q' \"d\"";
  {
    ScopedPath path(path_text(temp.path() / "bin") + ":/usr/bin:/bin");
    fs::path before = fs::current_path();
    fs::current_path(temp.path());
    open_with_default_handler(address);
    fs::current_path(before);
  }
  for (int i = 0; i < 500 && !fs::exists(record); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  std::ifstream in(record);
  std::string count, argument;
  std::getline(in, count);
  std::getline(in, argument);
  EXPECT_EQ(count, "1");
  EXPECT_EQ(argument, address);
  EXPECT_FALSE(fs::exists(temp.path() / "pwned"));
}

TEST(DefaultHandler, MissingOpenerIsAFileSystemError) {
  TempFolder temp;
  ScopedPath path(path_text(temp.path()));
  EXPECT_THROW(open_with_default_handler("https://example.org/"), FileSystemError);
}

}  // namespace
}  // namespace orbilane::gui::testing
