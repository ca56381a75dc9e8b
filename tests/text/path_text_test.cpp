// Paths as text: always valid UTF-8 for what is shown and written, and the
// path's own bytes for what goes back to the system.
#include <gtest/gtest.h>

#include <string>

#include "orbilane/path_text.hpp"
#include "orbilane/text.hpp"

namespace orbilane {
namespace {

namespace fs = std::filesystem;

TEST(PathText, IsUtf8AndTheBytesNameThePathAgain) {
  const struct {
    const char* name;
    fs::path path;
    std::string text;
  } cases[] = {
      {"UTF-8 beyond ASCII", path_from_text("night/Gr\u00FC\u00DFe \u5929"),
       "night/Gr\u00FC\u00DFe \u5929"},
#ifdef _WIN32
      {"unpaired surrogate", fs::path(L"night\\field\xD800"), "night\\field\xEF\xBF\xBD"},
#else
      {"a byte that is not UTF-8", fs::path("night/field\xFF"), "night/field\xEF\xBF\xBD"},
      {"a cut sequence", fs::path("a\xE5\xA4/b"), "a\xEF\xBF\xBD/b"},
#endif
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(path_text(c.path), c.text);
    EXPECT_FALSE(find_invalid_utf8(path_text(c.path)));
#ifdef _WIN32
    EXPECT_EQ(path_bytes(c.path), c.text);
#else
    // The bytes name the same path again, where the text may not.
    EXPECT_EQ(path_bytes(c.path), c.path.native());
    EXPECT_EQ(path_from_text(path_bytes(c.path)), c.path);
#endif
  }
}

}  // namespace
}  // namespace orbilane
