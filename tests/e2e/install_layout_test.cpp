// The built program copied into installation layouts: it finds its resource
// folder under share/ when nothing lies beside it, and says where it looked
// when neither place holds it; it finds its window module where an
// installation puts it, and the console command runs without that module.
#include <gtest/gtest.h>

#include <optional>

#include "support/test_support.hpp"

namespace orbilane {
namespace {

using testing::run_program;
using testing::TempDir;
namespace fs = std::filesystem;

const fs::path PROGRAM = ORBILANE_EXECUTABLE;
const fs::path SOURCE = ORBILANE_SOURCE_DIR;
const fs::path GUI_MODULE = ORBILANE_GUI_MODULE;
// The module's folder in an installation, from its top.
const fs::path GUI_MODULE_DIR = ORBILANE_GUI_MODULE_DIR;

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

// A program under prefix/bin with its resources under prefix/share.
fs::path install_console(const fs::path& prefix) {
  install_resources(prefix / "share" / "orbilane");
  return install_program(prefix / "bin");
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
  auto result = run_program(
      program, {(SOURCE / "examples").string(), "--output-dir", (prefix / "out").string()});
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

TEST(InstallLayout, ConsoleCommandRunsWithoutTheWindowModule) {
  TempDir temp;
  const fs::path prefix = temp.path();
  const fs::path program = install_console(prefix);
  ASSERT_FALSE(fs::exists(prefix / GUI_MODULE_DIR / GUI_MODULE.filename()));

  auto version = run_program(program, {"--version"});
  EXPECT_EQ(version.status, 0) << version.err;
  EXPECT_EQ(version.out.rfind("Orbilane ", 0), 0u) << version.out;
  EXPECT_EQ(version.err, "");

  auto run = run_program(program, {(SOURCE / "examples").string(), "--output-dir",
                                   (prefix / "out").string(), "--quiet"});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_TRUE(fs::exists(prefix / "out" / "known_objects.html"));
  EXPECT_TRUE(fs::exists(prefix / "out" / "orbilane_minmax.json"));
}

// Starting the window without a usable module is one line naming the file,
// with the loader's reason, and the status of a window that cannot start.
TEST(InstallLayout, WindowWithoutAUsableModuleSaysWhichFile) {
  struct Case {
    const char* name;
    std::optional<std::string> module_bytes;  // no file when empty
    std::vector<std::string> arguments;
  };
  const Case cases[] = {
      {"missing, no arguments", std::nullopt, {}},
      {"missing, self-test", std::nullopt, {"--gui-smoke-test", "--folder", "."}},
      {"not a library", std::string("not a shared library\n"), {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir temp;
    const fs::path prefix = temp.path();
    const fs::path program = install_console(prefix);
    const fs::path module = prefix / GUI_MODULE_DIR / GUI_MODULE.filename();
    if (c.module_bytes) {
      fs::create_directories(module.parent_path());
      testing::write_file(module, *c.module_bytes);
    }
    // No display: should the module load after all, Tk fails instead of waiting.
    auto result = run_program(program, c.arguments, {"DISPLAY="});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out, "");
    const std::string start = "error: cannot load the window module ";
    EXPECT_EQ(result.err.rfind(start, 0), 0u) << result.err;
    EXPECT_NE(result.err.find(module.filename().string() + ": "), std::string::npos) << result.err;
#ifndef _WIN32
    EXPECT_EQ(result.err.find(module.string() + ": "), start.size()) << result.err;
    if (!c.module_bytes) {
      EXPECT_NE(result.err.find("No such file or directory"), std::string::npos) << result.err;
    }
#endif
    // One line, with the loader's reason after the file.
    const std::string end(testing::LINE_END);
    EXPECT_EQ(result.err.find('\n'), result.err.size() - 1) << result.err;
    const std::size_t reason =
        result.err.find(module.filename().string() + ": ") + module.filename().string().size() + 2;
    EXPECT_GT(result.err.size(), reason + end.size()) << result.err;
  }
}

#ifndef _WIN32
// On Windows the module needs Tcl's and Tk's DLLs beside it, which a copied
// program lacks; the Windows layout is the build's own folder.
TEST(InstallLayout, ProgramFindsItsWindowModuleUnderLib) {
  TempDir temp;
  const fs::path prefix = temp.path();
  const fs::path program = install_console(prefix);
  fs::create_directories(prefix / GUI_MODULE_DIR);
  fs::copy_file(GUI_MODULE, prefix / GUI_MODULE_DIR / GUI_MODULE.filename());
  // The window's own parser, inside the module, refuses the unknown option.
  auto result = run_program(program, {"--gui-smoke-test", "--no-such-option"}, {"DISPLAY="});
  EXPECT_EQ(result.status, 2) << result.err;
  EXPECT_NE(result.err.find("[--smoke-report REPORT]"), std::string::npos) << result.err;
}
#endif

}  // namespace
}  // namespace orbilane
