#include <gtest/gtest.h>

#include <filesystem>

#include "orbilane/exports.hpp"

namespace orbilane {
namespace {

#ifdef __linux__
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
  EXPECT_TRUE(fs::is_directory(resource_path("web_template")));
  EXPECT_TRUE(fs::is_directory(resource_path("assets")));
}

}  // namespace
}  // namespace orbilane
