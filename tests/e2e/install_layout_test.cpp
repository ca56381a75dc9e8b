// The built program copied into installation layouts: it finds its resource
// folder under share/ when nothing lies beside it, and says where it looked
// when neither place holds it.
#include <gtest/gtest.h>

#include "support/test_support.hpp"

namespace orbilane {
namespace {

using testing::run_program;
using testing::TempDir;
namespace fs = std::filesystem;

const fs::path PROGRAM = ORBILANE_EXECUTABLE;
const fs::path SOURCE = ORBILANE_SOURCE_DIR;

fs::path install_program(const fs::path& bin) {
  fs::create_directories(bin);
  fs::copy_file(PROGRAM, bin / "orbilane");
  return bin / "orbilane";
}

void install_resources(const fs::path& folder) {
  fs::create_directories(folder);
  fs::copy(SOURCE / "web_template", folder / "web_template", fs::copy_options::recursive);
  fs::copy(SOURCE / "assets", folder / "assets", fs::copy_options::recursive);
}

TEST(InstallLayout, ProgramUnderPrefixFindsShareOrbilane) {
  TempDir prefix;
  const fs::path program = install_program(prefix / "bin");
  install_resources(prefix / "share" / "orbilane");
  auto result = run_program(program, {(SOURCE / "examples").string(), "--output-dir",
                                      (prefix / "out").string(), "--quiet"});
  EXPECT_EQ(result.status, 0) << result.err;
  const std::string page = testing::read_file(prefix / "out" / "known_objects.html");
  // The logo and version history come from the installed assets.
  EXPECT_NE(page.find("data:image/svg+xml;base64,"), std::string::npos);
  EXPECT_EQ(page.find("{{VERSION_HISTORY}}"), std::string::npos);
}

TEST(InstallLayout, MissingResourceFolderNamesBothPlaces) {
  TempDir prefix;
  const fs::path program = install_program(prefix / "bin");
  auto result = run_program(program, {(SOURCE / "examples").string(), "--output-dir",
                                      (prefix / "out").string()});
  EXPECT_EQ(result.status, 2);
  const fs::path bin = prefix / "bin";
  EXPECT_NE(result.err.find((bin / "web_template" / "index.html").string()), std::string::npos)
      << result.err;
  EXPECT_NE(result.err.find("(the resource folder is neither beside the program in " +
                            bin.string() + " nor in " + (prefix / "share" / "orbilane").string() +
                            ")" + std::string(testing::LINE_END)),
            std::string::npos)
      << result.err;
}

}  // namespace
}  // namespace orbilane
