/*
 * Checks where the program looks for its resource folder: beside the running program first, then
 * under share/orbilane next to the program's folder. The first tests use the real location of the
 * test program; the layout test builds small folder trees and calls the search on them directly.
 * The last one checks the message that names both places.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "orbilane/resource_folder.hpp"
#include "support/test_support.hpp"

namespace orbilane {
namespace {

using testing::TempDir;
using testing::write_file;

#ifdef __linux__
// Linux only, because the expected folder is read from the /proc/self/exe link.
TEST(ResourcePath, JoinsTheFolderOfTheRunningProgram) {
  const fs::path program_folder = fs::read_symlink("/proc/self/exe").parent_path();
  EXPECT_EQ(resource_folder(), program_folder);
  EXPECT_EQ(resource_path("web_template/index.html"),
            program_folder / "web_template" / "index.html");
  // Joined as given: not resolved, not checked.
  EXPECT_EQ(resource_path("missing/../x"), program_folder / "missing" / ".." / "x");
}
#endif

// The build copies the resource folder beside every program, tests included.
TEST(ResourcePath, BuildPutsTheResourceFolderBesideThePrograms) {
  // Needs the real build output: it fails when the test program is run from a folder without the
  // copied resources.
  EXPECT_TRUE(fs::is_directory(resource_path("web_template")));
  EXPECT_TRUE(fs::is_directory(resource_path("assets")));
}

// Layouts under a scratch prefix; the program sits in prefix/bin.
TEST(ResourcePath, FindsTheFolderBesideTheProgramFirstThenUnderShare) {
  struct Layout {
    const char* name;
    std::vector<const char*> files;  // relative to the prefix
    const char* expected;            // relative to the prefix; nullptr: none found
  };
  const Layout layouts[] = {
      {"portable: beside the program", {"bin/web_template/index.html"}, "bin"},
      {"installed under a prefix", {"share/orbilane/web_template/index.html"}, "share/orbilane"},
      {"both: beside wins",
       {"bin/web_template/index.html", "share/orbilane/web_template/index.html"},
       "bin"},
      // Only the templates mark the folder; assets alone beside the program do not.
      {"assets alone beside, full folder under share",
       {"bin/assets/logo.svg", "share/orbilane/web_template/index.html"},
       "share/orbilane"},
      {"a file where the template folder belongs",
       {"bin/web_template", "share/orbilane/web_template/index.html"},
       "share/orbilane"},
      {"another program's share folder", {"share/other/web_template/index.html"}, nullptr},
      {"nothing anywhere", {}, nullptr},
  };
  for (const Layout& layout : layouts) {
    SCOPED_TRACE(layout.name);
    // A new prefix for each layout, so files of an earlier case cannot be found by a later one.
    TempDir prefix;
    // Made for each layout, since several of them put nothing into bin and the search starts
    // there.
    fs::create_directories(prefix / "bin");
    for (const char* file : layout.files) write_file(prefix / file, "x");
    const auto found = _find_resource_folder(prefix / "bin");
    if (layout.expected) {
      ASSERT_TRUE(found.has_value());
      // Paths compare element by element without being resolved, so the found path must itself be
      // free of detours such as "bin/..".
      EXPECT_EQ(*found, (prefix / layout.expected).lexically_normal());
    } else {
      EXPECT_FALSE(found.has_value());
    }
  }
}

// The second place is worked out from the parent of the given folder: /opt/orbilane/bin leads to
// /opt/orbilane/share/orbilane. The Windows branch expects backslashes throughout.
TEST(ResourcePath, NoteNamesBothPlaces) {
#ifdef _WIN32
  const std::string note = _resource_folder_note("C:\\Tools\\Orbilane\\bin");
  EXPECT_EQ(note,
            "the resource folder is neither beside the program in C:\\Tools\\Orbilane\\bin nor in "
            "C:\\Tools\\Orbilane\\share\\orbilane");
#else
  const std::string note = _resource_folder_note("/opt/orbilane/bin");
  EXPECT_EQ(note,
            "the resource folder is neither beside the program in /opt/orbilane/bin nor in "
            "/opt/orbilane/share/orbilane");
#endif
}

}  // namespace
}  // namespace orbilane
