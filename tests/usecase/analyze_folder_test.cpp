#include "orbilane/analyze_folder.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>

#include "orbilane/compact_analysis.hpp"
#include "orbilane/input_search.hpp"
#include "orbilane/json_text.hpp"
#include "orbilane/leftovers.hpp"
#include "orbilane/paths.hpp"
#include "support/test_support.hpp"

namespace orbilane {
namespace {

using ::testing::ElementsAre;
using ::testing::Pair;
using testing::TempDir;
using testing::tycho_csv;
using testing::write_file;

// Records how often the front end was asked about Tycho, and answers.
struct Asker {
  int asked = 0;
  std::size_t fits_seen = 0;
  bool answer = false;
  TychoConsent consent() {
    return [this](const fs::path&, std::size_t fits_count) {
      ++asked;
      fits_seen = fits_count;
      return answer;
    };
  }
};

std::string error_of(const FolderRequest& request, const TychoConsent& consent) {
  try {
    analyze_folder(request, consent);
  } catch (const Error& error) {
    return error.what();
  }
  return "no error";
}

TEST(AnalyzeFolder, AFolderWithItsCsvIsAnalysedWithoutAsking) {
  TempDir dir;
  write_file(dir.path() / "known.csv", tycho_csv({{"0.512", "350.5", "17.3", "433", "Eros"},
                                                  {"1.234", "5.2", "19.9", "", "b"}}));
  Asker asker;
  FolderRequest request;
  request.folder = dir.path();
  request.limit_magnitude = 18.0;
  FolderAnalysis analysis = analyze_folder(request, asker.consent());
  EXPECT_EQ(asker.asked, 0);
  EXPECT_EQ(analysis.source, resolved_path(dir.path() / "known.csv"));
  EXPECT_FALSE(analysis.tycho.has_value());
  EXPECT_EQ(analysis.analysis.result.total_objects, 2);
  ASSERT_TRUE(analysis.analysis.compact.has_value());
  EXPECT_EQ(json_text(to_json(*analysis.analysis.compact), JsonLayout::compact),
            json_text(to_json(analyze_limiting_magnitude(dir.path() / "known.csv", 18.0)),
                      JsonLayout::compact));

  // Without a limit only the cumulative analysis runs: a limit no record
  // meets would otherwise fail the whole folder.
  request.limit_magnitude = std::nullopt;
  EXPECT_FALSE(analyze_folder(request, asker.consent()).analysis.compact.has_value());
}

TEST(AnalyzeFolder, WithoutCsvTheFrontEndDecidesAboutTycho) {
  TempDir dir;
  write_file(dir.path() / "a.fits", "x");
  write_file(dir.path() / "b.fits", "x");
  FolderRequest request;
  request.folder = dir.path();

  // Declined: the search's own error, nothing run, nothing written.
  Asker asker;
  const std::string declined = error_of(request, asker.consent());
  EXPECT_EQ(asker.asked, 1);
  EXPECT_EQ(asker.fits_seen, 2u);
  std::string search_error;
  try {
    find_input_csv(resolved_path(dir.path()));
  } catch (const NotFoundError& error) {
    search_error = error.what();
  }
  EXPECT_EQ(declined, search_error);
  EXPECT_FALSE(fs::exists(dir.path() / RUNTIME_CSV_NAME));

  // The front end's own refusal passes through as it is.
  const auto refuse = [](const fs::path&, std::size_t) -> bool {
    throw InvalidInputError("asked to stop");
  };
  EXPECT_EQ(error_of(request, refuse), "asked to stop");

  // The offer describes the folder without running anything.
  FolderSource source = find_folder_source(dir.path());
  EXPECT_FALSE(source.csv.has_value());
  EXPECT_EQ(source.fits_count, 2u);
  ASSERT_TRUE(source.missing.has_value());
  EXPECT_EQ(source.missing->what(), search_error);
}

TEST(AnalyzeFolder, AFolderWithNeitherCsvNorImagesFailsWithoutAsking) {
  TempDir dir;
  write_file(dir.path() / "notes.txt", "x");
  Asker asker;
  FolderRequest request;
  request.folder = dir.path();
  EXPECT_THROW(analyze_folder(request, asker.consent()), NotFoundError);
  EXPECT_EQ(asker.asked, 0);
}

// A run's unchecked export is never input. Once its run is dead, the
// analysis removes it before it searches the folder; a request that names
// its CSV searches nothing and leaves the folder alone.
TEST(AnalyzeFolder, SweepsADeadRunsExportBeforeSearchingTheFolder) {
  TempDir dir;
  const std::string id = random_uuid_hex();
  const fs::path temporary = dir / (".known_objects_mode18_" + id + ".csv");
  std::optional<TemporaryLock> lock(std::in_place, dir.path(), id);
  write_file(temporary, std::string(testing::TYCHO_HEADER) + "1,0.5,10,18,2,1,A,1,1,1,1\r\n");
  FolderRequest request;
  request.folder = dir.path();
  // Alive: not input, and left alone.
  EXPECT_THROW(analyze_folder(request, {}), NotFoundError);
  EXPECT_TRUE(fs::exists(temporary));
  lock.reset();
  // Dead, with the CSV named: left alone.
  write_file(dir / "named.csv", tycho_csv({{"0.512", "350.5", "17.3", "433", "Eros"}}));
  request.input = "named.csv";
  EXPECT_EQ(analyze_folder(request, {}).source, resolved_path(dir / "named.csv"));
  EXPECT_TRUE(fs::exists(temporary));
  // Dead, the folder searched: still not input, and removed.
  fs::remove(dir / "named.csv");
  request.input.reset();
  EXPECT_THROW(analyze_folder(request, {}), NotFoundError);
  EXPECT_FALSE(fs::exists(temporary));
}

// Makes `folder` the working folder while it lives.
class WorkingFolder {
 public:
  explicit WorkingFolder(const fs::path& folder) : previous_(fs::current_path()) {
    fs::current_path(folder);
  }
  ~WorkingFolder() { fs::current_path(previous_); }
  WorkingFolder(const WorkingFolder&) = delete;
  WorkingFolder& operator=(const WorkingFolder&) = delete;

 private:
  fs::path previous_;
};

// The folder and the output folder are resolved once, by the analysis: the
// write goes where they named when the run began, and says where that is.
TEST(AnalyzeFolder, TheWriteGoesToTheOutputFolderTheAnalysisResolved) {
  TempDir dir;
  const fs::path base = resolved_path(dir.path());
  write_file(base / "field" / "known.csv", tycho_csv({{"0.512", "350.5", "17.3", "433", "Eros"}}));
  fs::create_directories(base / "later");
  const struct {
    const char* name;
    std::optional<fs::path> output_dir;
    fs::path expected;
  } cases[] = {
      {"absent: the folder", std::nullopt, base / "field"},
      {"relative: to the working folder", fs::path("out"), base / "out"},
      {"empty: the working folder itself", fs::path(), base},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const WorkingFolder at(base);
    FolderRequest request;
    request.folder = "field";
    request.output_dir = c.output_dir;
    const FolderAnalysis analysis = analyze_folder(request, {});
    EXPECT_EQ(analysis.folder, base / "field");
    // A working folder that changes after the analysis moves nothing.
    fs::current_path(base / "later");
    const WrittenFolder written = write_folder_outputs(analysis, {"json"}, false);
    EXPECT_EQ(written.output_dir, c.expected);
    EXPECT_THAT(written.files,
                ElementsAre(Pair("json", c.expected / "orbilane_minmax.json"),
                            Pair("short_json", c.expected / "orbilane_minmax_short.json")));
    for (const auto& [key, path] : written.files) EXPECT_TRUE(fs::is_regular_file(path)) << key;
    EXPECT_TRUE(fs::is_empty(base / "later"));
  }
}

}  // namespace
}  // namespace orbilane
