// Text files the program reads (the page's template, the version history):
// every line end becomes "\n", and bytes that are not UTF-8 are refused.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "orbilane/errors.hpp"
#include "orbilane/whole_file.hpp"
#include "support/test_support.hpp"

namespace orbilane {
namespace {

using testing::TempDir;

TEST(TextFile, ReadsEveryLineEndAsNewline) {
  const struct {
    std::string bytes;
    std::string text;
  } cases[] = {
      {"", ""},
      {"plain\nlines\n", "plain\nlines\n"},
      {"a\r\nb\r\n", "a\nb\n"},
      {"a\rb\r", "a\nb\n"},
      {"\r\r\n\n\r", "\n\n\n\n"},
      {"mixed\r\nends\rand\nall", "mixed\nends\nand\nall"},
  };
  TempDir temp;
  for (const auto& c : cases) {
    testing::write_file(temp.path() / "text.txt", c.bytes);
    EXPECT_EQ(read_text_file(temp.path() / "text.txt"), c.text)
        << ::testing::PrintToString(c.bytes);
  }
}

TEST(TextFile, RefusesBytesThatAreNotUtf8) {
  TempDir temp;
  testing::write_file(temp.path() / "text.txt", "ok\r\n\xFF");
  try {
    read_text_file(temp.path() / "text.txt");
    FAIL() << "no error";
  } catch (const InvalidInputError& error) {
    EXPECT_THAT(error.what(), ::testing::HasSubstr("not valid UTF-8 (byte 4)"));
  }
}

}  // namespace
}  // namespace orbilane
