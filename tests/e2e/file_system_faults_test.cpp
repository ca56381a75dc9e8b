// The built program against a file system that gets in its way: blocked and
// read-only destinations, a full disk, odd inputs, long and non-ASCII paths.
// Whatever happens, the user gets one error line and status 2, and no file
// is left half-written.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <optional>
#include <system_error>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "orbilane/text.hpp"
#include "support/file_system_faults.hpp"
#include "support/test_support.hpp"

namespace orbilane {
namespace {

using testing::bound_by_file_modes;
using testing::Immutable;
using testing::ObjectRow;
using testing::read_file;
using testing::run_program;
using testing::SmallTmpfs;
using testing::TempDir;
using testing::tycho_csv;
using testing::write_file;
namespace fs = std::filesystem;

const fs::path PROGRAM = ORBILANE_EXECUTABLE;

std::string message_of(int error, const fs::path& path) {
  return "error: " + std::error_code(error, std::generic_category()).message() + ": " +
         path.string() + "\n";
}

std::string small_csv() {
  return tycho_csv(
      {{"0.512", "350.5", "17.3", "433", "Eros"}, {"1.234", "5.2", "17.9", "", "2001 AB"}});
}

// Every file below `folder`, with its contents.
std::map<fs::path, std::string> snapshot(const fs::path& folder) {
  std::map<fs::path, std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    if (entry.is_regular_file()) files[entry.path()] = read_file(entry.path());
  }
  return files;
}

// Names the writer gives its temporary files.
std::vector<fs::path> temporary_files(const fs::path& folder) {
  std::vector<fs::path> found;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    if (entry.path().filename().string().find(".tmp-") != std::string::npos) {
      found.push_back(entry.path());
    }
  }
  return found;
}

TEST(FileSystemFaults, OutputFolderBlockedByAFile) {
  TempDir dir;
  const fs::path root = fs::canonical(dir.path());
  write_file(root / "data" / "known_objects.csv", small_csv());
  write_file(root / "blocker", "keep me");
  struct Case {
    fs::path output_dir;
    fs::path reported;
  };
  const Case cases[] = {{root / "blocker", root / "blocker"},
                        {root / "blocker" / "sub", root / "blocker" / "sub"}};
  for (const auto& c : cases) {
    auto before = snapshot(root);
    auto result =
        run_program(PROGRAM, {(root / "data").string(), "--output-dir", c.output_dir.string()});
    EXPECT_EQ(result.status, 2) << c.output_dir;
    EXPECT_EQ(result.err, message_of(ENOTDIR, c.reported));
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(snapshot(root), before) << "nothing may be written or changed";
  }
}

// A result file that may not be replaced stops the run at that file: the
// files written before it stay, the protected file keeps its contents, and
// no temporary file remains.
TEST(FileSystemFaults, ReadOnlyOutputFile) {
  TempDir dir;
  const fs::path root = fs::canonical(dir.path());
  write_file(root / "known_objects.csv", small_csv());
  const fs::path locked = root / "orbilane_minmax.txt";
  write_file(locked, "an earlier table\n");

  std::optional<Immutable> immutable = Immutable::set(locked);
  std::optional<SmallTmpfs> mount;
  fs::path output = root;
  if (!immutable) {
    // No immutable flag here: a read-only mount holding the earlier file.
    mount = SmallTmpfs::mount(root / "ro", "64k");
    if (!mount) GTEST_SKIP() << "neither the immutable flag nor a read-only mount is available";
    output = root / "ro";
    write_file(output / "orbilane_minmax.txt", "an earlier table\n");
    if (!mount->make_read_only()) GTEST_SKIP() << "the tmpfs cannot be made read-only";
  }

  auto result = run_program(PROGRAM, {root.string(), "--output-dir", output.string()});
  EXPECT_EQ(result.status, 2);
  EXPECT_EQ(result.out, "");
  EXPECT_TRUE(result.err == message_of(EPERM, output / "orbilane_minmax.txt") ||
              result.err == message_of(EROFS, output / "orbilane_minmax.json"))
      << result.err;
  EXPECT_EQ(read_file(output / "orbilane_minmax.txt"), "an earlier table\n");
  if (immutable) {
    // All or nothing: the JSON, begun before the text table, did not take
    // its place either, and no temporary is left.
    EXPECT_FALSE(fs::exists(root / "orbilane_minmax.json"));
    EXPECT_FALSE(fs::exists(root / "orbilane_minmax.csv"));
    for (const auto& entry : fs::directory_iterator(root)) {
      EXPECT_EQ(entry.path().filename().string().find(".tmp-"), std::string::npos) << entry.path();
    }
  }
  EXPECT_EQ(temporary_files(root), std::vector<fs::path>{});
}

TEST(FileSystemFaults, DiskFull) {
  TempDir dir;
  const fs::path root = fs::canonical(dir.path());
  std::optional<SmallTmpfs> mount = SmallTmpfs::mount(root / "small", "64k");
  if (!mount) GTEST_SKIP() << "mounting a tmpfs needs root: " << std::strerror(errno);
  const fs::path output = root / "small";

  // Enough objects that the JSON file alone outgrows the 64 KiB.
  std::vector<ObjectRow> rows;
  for (int i = 0; i < 400; ++i) {
    rows.push_back({"0.5", std::to_string(i % 360), std::to_string(14 + i % 8) + ".5",
                    std::to_string(1000 + i), "Object with a long name " + std::to_string(i)});
  }
  write_file(root / "known_objects.csv", tycho_csv(rows));
  write_file(output / "orbilane_minmax.json", "{\"earlier\": true}\n");

  auto result = run_program(PROGRAM, {root.string(), "--output-dir", output.string()});
  EXPECT_EQ(result.status, 2);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err, message_of(ENOSPC, output / "orbilane_minmax.json"));
  EXPECT_EQ(read_file(output / "orbilane_minmax.json"), "{\"earlier\": true}\n")
      << "the earlier file stays whole";
  EXPECT_EQ(temporary_files(output), std::vector<fs::path>{});
}

// Inputs that are not plain files: a link is followed, everything else is
// refused at once (a FIFO must never block the run).
TEST(FileSystemFaults, InputThatIsNoPlainFile) {
  TempDir dir;
  const fs::path root = fs::canonical(dir.path());
  write_file(root / "elsewhere" / "objects.txt", small_csv());
  fs::create_directories(root / "data");
  fs::create_symlink(root / "elsewhere" / "objects.txt", root / "data" / "link.csv");
  fs::create_symlink(root / "nowhere.csv", root / "data" / "broken.csv");
  ASSERT_EQ(::mkfifo((root / "data" / "fifo.csv").c_str(), 0600), 0);
  fs::create_directories(root / "data" / "folder.csv");

  struct Case {
    std::string input;  // --input, or empty for the folder scan
    int status;
    std::string err;
  };
  const std::string data = (root / "data").string();
  const Case cases[] = {
      {"link.csv", 0, ""},
      {"broken.csv", 2, "error: Input CSV does not exist: " + data + "/broken.csv\n"},
      {"fifo.csv", 2, "error: Input CSV does not exist: " + data + "/fifo.csv\n"},
      {"folder.csv", 2, "error: Input CSV does not exist: " + data + "/folder.csv\n"},
  };
  for (const auto& c : cases) {
    auto result = run_program(PROGRAM, {data, "--input", c.input, "--output-dir",
                                        (root / "out").string(), "--no-website"});
    EXPECT_EQ(result.status, c.status) << c.input << ": " << result.err;
    EXPECT_EQ(result.err, c.err) << c.input;
  }
  // The scan passes over the FIFO, the folder and the broken link and takes the link.
  auto scan = run_program(PROGRAM, {data, "--output-dir", (root / "out").string(), "--no-website"});
  EXPECT_EQ(scan.status, 0) << scan.err;
  EXPECT_TRUE(
      scan.out.starts_with("Source: " + data + "/link.csv\n") ||
      scan.out.starts_with("Source: " + (root / "elsewhere" / "objects.txt").string() + "\n"))
      << scan.out;

  // Without the link, nothing in the folder is a Known Objects CSV.
  fs::remove(root / "data" / "link.csv");
  auto none = run_program(PROGRAM, {data, "--output-dir", (root / "out2").string()});
  EXPECT_EQ(none.status, 2);
  EXPECT_EQ(none.err,
            "error: No Known Objects CSV with Speed, PA, and Mag was found in: " + data + "\n");
  EXPECT_FALSE(fs::exists(root / "out2"));
}

TEST(FileSystemFaults, LongPaths) {
  TempDir dir;
  const fs::path root = fs::canonical(dir.path());
  write_file(root / "data" / "known_objects.csv", small_csv());
  const std::string too_long(300, 'n');  // beyond the 255 bytes of a name

  auto missing = run_program(PROGRAM, {(root / too_long).string()});
  EXPECT_EQ(missing.status, 2);
  EXPECT_EQ(missing.err,
            "error: Input folder does not exist: " + (root / too_long).string() + "\n");

  auto output =
      run_program(PROGRAM, {(root / "data").string(), "--output-dir", (root / too_long).string()});
  EXPECT_EQ(output.status, 2);
  EXPECT_EQ(output.err, message_of(ENAMETOOLONG, root / too_long));

  // A path past PATH_MAX made of names that are each allowed.
  fs::path deep = root;
  for (int i = 0; i < 20; ++i) deep /= std::string(250, static_cast<char>('a' + i));
  auto deep_run = run_program(PROGRAM, {(root / "data").string(), "--output-dir", deep.string()});
  EXPECT_EQ(deep_run.status, 2);
  EXPECT_TRUE(deep_run.err.starts_with("error: File name too long: "))
      << deep_run.err.substr(0, 80);

  // The longest allowed names work.
  const fs::path longest = root / std::string(255, 'x') / std::string(255, 'y');
  auto fine =
      run_program(PROGRAM, {(root / "data").string(), "--output-dir", longest.string(), "--quiet"});
  EXPECT_EQ(fine.status, 0) << fine.err;
  EXPECT_TRUE(fs::is_regular_file(longest / "orbilane_minmax.json"));
  EXPECT_EQ(snapshot(root / "data").size(), 1u) << "nothing written beside the input";
}

TEST(FileSystemFaults, NonAsciiPaths) {
  TempDir dir;
  const fs::path root = fs::canonical(dir.path());
  const fs::path data = root / fs::path(u8"Beobachtung Ä 観測");
  const fs::path output = root / fs::path(u8"Ergebnisse ñ ✓");
  write_file(data / fs::path(u8"Liste ü.csv"), small_csv());
  auto result = run_program(PROGRAM, {data.string(), "--output-dir", output.string()});
  ASSERT_EQ(result.status, 0) << result.err;
  EXPECT_TRUE(
      result.out.starts_with("Source: " + (data / fs::path(u8"Liste ü.csv")).string() + "\n"))
      << result.out;
  EXPECT_NE(result.out.find("JSON: " + (output / "orbilane_minmax.json").string() + "\n"),
            std::string::npos);
  const std::string source_line =
      "\"source_file\": \"" + (data / fs::path(u8"Liste ü.csv")).string() + "\"";
  EXPECT_NE(read_file(output / "orbilane_minmax.json").find(source_line), std::string::npos);
  EXPECT_TRUE(fs::is_regular_file(output / "known_objects.html"));

  auto missing = run_program(PROGRAM, {(root / fs::path(u8"fehlt ö")).string()});
  EXPECT_EQ(missing.status, 2);
  EXPECT_EQ(missing.err, "error: Input folder does not exist: " +
                             (root / fs::path(u8"fehlt ö")).string() + "\n");
}

// Folder names with bytes that are not UTF-8 (possible on Linux): every text
// file written, and the summary printed, is valid UTF-8 and shows them as
// U+FFFD, while the files go where the names' own bytes say.
TEST(FileSystemFaults, NamesThatAreNotUtf8) {
  const std::string replacement = "\xEF\xBF\xBD";
  struct Case {
    const char* name;
    std::vector<std::string> options;
    bool night;
    bool elsewhere;  // --output-dir "out\xFD"
  };
  const Case cases[] = {
      {"one folder", {}, false, false},
      {"elsewhere, every format", {"--formats", "json", "txt", "csv", "xml", "xls"}, false, true},
      {"night", {"--recursive"}, true, false},
      {"night, elsewhere", {"--recursive"}, true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const fs::path root = fs::canonical(dir.path()) / "night\xFE";
    const std::string root_text = (fs::canonical(dir.path()) / "night").string() + replacement;
    write_file(root / "field\xFF" / "known_objects.csv", small_csv());
    write_file(root / "plain" / "known_objects.csv", small_csv());
    std::vector<std::string> arguments = {(c.night ? root : root / "field\xFF").string()};
    arguments.insert(arguments.end(), c.options.begin(), c.options.end());
    const fs::path out = c.elsewhere ? root / "out\xFD" : root;
    if (c.elsewhere) arguments.insert(arguments.end(), {"--output-dir", out.string()});
    const auto result = run_program(PROGRAM, arguments);
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_FALSE(find_invalid_utf8(result.out)) << result.out;

    // The field's files sit in the folder its bytes name.
    const fs::path field_out = c.night || !c.elsewhere ? out / "field\xFF" : out;
    const auto minmax = nlohmann::json::parse(read_file(field_out / "orbilane_minmax.json"));
    EXPECT_EQ(minmax["source_file"], root_text + "/field" + replacement + "/known_objects.csv");
    EXPECT_TRUE(fs::is_regular_file(field_out / "known_objects.html"));
    if (c.night) {
      const auto summary = nlohmann::json::parse(read_file(out / "orbilane_night.json"));
      EXPECT_EQ(summary["root"], root_text);
      EXPECT_EQ(summary["fields"][0]["folder"], "field" + replacement);
      EXPECT_EQ(summary["fields"][0]["status"], "analysed");
      EXPECT_EQ(summary["fields"][0]["source_file"], minmax["source_file"]);
    }
    std::size_t checked = 0;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
      const std::string extension = entry.path().extension().string();
      if (!entry.is_regular_file() || extension == ".ods") continue;  // a ZIP package
      EXPECT_FALSE(find_invalid_utf8(read_file(entry.path()))) << entry.path();
      ++checked;
    }
    EXPECT_GE(checked, c.night ? 10u : 5u);
  }
}

// A folder of the night that cannot be listed fails alone, with the
// system's message; nothing below it is entered.
TEST(FileSystemFaults, NightWithAFolderThatCannotBeListed) {
  TempDir dir;
  const fs::path root = fs::canonical(dir.path()) / "night";
  write_file(root / "open" / "known_objects.csv", small_csv());
  write_file(root / "locked" / "known_objects.csv", small_csv());
  write_file(root / "locked" / "inner" / "known_objects.csv", small_csv());
  const auto command = bound_by_file_modes(PROGRAM, {root.string(), "--recursive", "--jobs", "2"});
  if (!command) GTEST_SKIP() << "root cannot give up overriding file modes here";
  fs::permissions(root / "locked", fs::perms::none);
  const auto result = run_program(command->first, command->second);
  fs::permissions(root / "locked", fs::perms::owner_all);

  EXPECT_EQ(result.status, 2) << result.err;
  const std::string message = std::error_code(EACCES, std::generic_category()).message() + ": " +
                              (root / "locked").string();
  EXPECT_NE(result.out.find("Failed: locked: " + message + "\n"), std::string::npos) << result.out;
  EXPECT_NE(result.out.find("Fields: 2; analysed: 1; failed: 1; need Tycho: 0\n"),
            std::string::npos)
      << result.out;
  EXPECT_NE(read_file(root / "orbilane_night.json").find("\"error\": \"" + message + "\""),
            std::string::npos);
  EXPECT_TRUE(fs::is_regular_file(root / "open" / "orbilane_minmax.json"));
  EXPECT_FALSE(fs::exists(root / "locked" / "orbilane_minmax.json"));
  EXPECT_FALSE(fs::exists(root / "locked" / "inner" / "orbilane_minmax.json"));
}

}  // namespace
}  // namespace orbilane
