// The output folders of a night into a separate folder: those made for
// fields that end without results go again, also where fields share them.
#include "orbilane/night.hpp"

#include <gtest/gtest.h>

#include <ostream>
#include <set>
#include <stop_token>
#include <string>
#include <vector>

#include "orbilane/paths.hpp"
#include "support/test_support.hpp"

namespace orbilane {
namespace {

// The folders below `folder`, "/"-separated and relative to it.
std::set<std::string> folders_below(const fs::path& folder) {
  std::set<std::string> found;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    if (!entry.is_directory()) continue;
    found.insert(entry.path().lexically_relative(folder).generic_string());
  }
  return found;
}

struct MadeFoldersCase {
  const char* name;
  std::vector<std::string> good;     // fields with results, unless stopped
  std::vector<std::string> bad;      // fields whose CSV has no object
  std::vector<std::string> present;  // folders in OUT before the night
  bool stopped;                      // stopped before any field began
  std::set<std::string> left;        // the folders in OUT afterwards
};

const MadeFoldersCase MADE_FOLDERS_CASES[] = {
    {"stopped_fields_sharing_parents", {"a/x"}, {"a/y", "a/y/z", "b/c/d"}, {}, true, {}},
    {"stopped_fields_below_fields", {}, {"a", "a/b", "a/b/c"}, {}, true, {}},
    {"failed_fields_sharing_parents", {}, {"a/x", "a/y", "a/y/z", "b/c/d"}, {}, false, {}},
    {"parent_kept_for_a_field_with_results", {"a/x"}, {"a/y", "a/y/z"}, {}, false, {"a", "a/x"}},
    {"folders_there_before_stay", {}, {"a/x", "a/y"}, {"a"}, true, {"a"}},
};

void PrintTo(const MadeFoldersCase& c, std::ostream* out) { *out << c.name; }

class MadeFolders : public ::testing::TestWithParam<MadeFoldersCase> {};

TEST_P(MadeFolders, GoAgainDeepestFirst) {
  const MadeFoldersCase& c = GetParam();
  testing::TempDir temp;
  const fs::path root = fs::canonical(temp.path()) / "root";
  const fs::path out = fs::canonical(temp.path()) / "out";
  for (const std::string& field : c.good) {
    testing::write_file(root / field / "known_objects.csv",
                        testing::tycho_csv({{"1.5", "200", "19", "", "Q"}}));
  }
  for (const std::string& field : c.bad) {
    testing::write_file(root / field / "known_objects.csv", testing::tycho_csv({}));
  }
  for (const std::string& folder : c.present) fs::create_directories(out / folder);

  NightRequest request;
  request.root = root;
  request.output_dir = out;
  request.jobs = 2;
  std::stop_source stop;
  if (c.stopped) stop.request_stop();
  const NightResult night = run_night(request, {}, stop.get_token());

  EXPECT_EQ(night.stopped, c.stopped);
  EXPECT_EQ(night.count(FieldStatus::analysed), c.stopped ? 0 : c.good.size());
  EXPECT_EQ(folders_below(out), c.left);
}

INSTANTIATE_TEST_SUITE_P(Cases, MadeFolders, ::testing::ValuesIn(MADE_FOLDERS_CASES),
                         [](const auto& test) { return std::string(test.param.name); });

}  // namespace
}  // namespace orbilane
