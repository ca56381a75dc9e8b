/*
 * Exercises the recursive mode, in which one run analyses every field folder below a root and
 * writes a summary of the night. A prepared tree is run through command_main, then the messages,
 * the JSON and CSV summaries and the files of each field are checked. The main test repeats each
 * analysed field as a one-folder run and compares the files, so the two modes cannot drift apart.
 * Later tests cover usage errors, quiet runs and fields that fail while the others go on.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "orbilane/command.hpp"
#include "orbilane/paths.hpp"
#include "support/test_support.hpp"

namespace orbilane {
namespace {

// A folder name with blanks, non-ASCII letters, markup and Tcl specials.
const std::string HOSTILE = "[exec x] $env(HOME) {\"x\"; <b>Grüße</b> & 天体";

// Building the path from a u8string makes the library read the bytes as UTF-8 on every platform. A
// plain string would be read in the native narrow encoding, which on Windows need not be UTF-8.
fs::path utf8_path(const std::string& text) {
  return fs::path(std::u8string(text.begin(), text.end()));
}

struct Ran {
  int status;
  std::string out;
  std::string err;
};

Ran run(const std::vector<std::string>& arguments) {
  std::ostringstream out;
  std::ostringstream err;
  const int status = command_main(arguments, out, err);
  return {status, out.str(), err.str()};
}

// Every time stamp of the run, also where the page embeds the JSON as an
// escaped string: two runs a second apart must still compare equal.
std::string without_time(const std::string& text) {
  // The pattern looks for the stamp itself and not for a JSON key, so it works in every output
  // format. Being static, it is compiled once for the many files compared.
  static const std::regex stamp(R"re(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d[+-]\d\d:\d\d)re");
  return std::regex_replace(text, stamp, "T");
}

// A night: fields at three depths (one with a hostile name), a folder with
// two CSVs, one with images only, a hidden field, a link back to the root
// and a plain folder that is no field.
struct Night {
  // Owns the folder that root lies in, so a Night must live as long as its tree is used.
  testing::TempDir temp;
  fs::path root;
  Night() {
    // Links in the temporary path are resolved here, because the tests compare root with paths the
    // program prints. The tree sits one level down, in a folder of its own.
    root = fs::canonical(temp.path()) / "night";
    const std::string csv = testing::tycho_csv({{"0.512", "350.5", "17.3", "433", "Eros"},
                                                {"1.234", "5.2", "17.9", "", "2001 AB"},
                                                {"2.5", "40", "21.0", "", "Far"}});
    testing::write_file(root / "known_objects.csv", csv);
    testing::write_file(root / "a" / "known_objects.csv",
                        testing::tycho_csv({{"3.1", "120", "18.2", "", "A"}}));
    // The CSV here is not called known_objects.csv, yet the folder must still count as a field.
    testing::write_file(root / "a" / utf8_path(HOSTILE) / "field.csv", csv);
    // Two candidates in one folder leave the choice open, so this field must fail without stopping
    // the others.
    testing::write_file(root / "two" / "one.csv", csv);
    testing::write_file(root / "two" / "other.csv", csv);
    testing::write_file(root / "images" / "frame.fits", "SIMPLE  =                    T");
    testing::write_file(root / ".hidden" / "known_objects.csv", csv);
    testing::write_file(root / "notes" / "readme.txt", "nothing here");
    // A search that followed this link would come back to the root again and again, or report the
    // same fields twice.
    fs::create_directory_symlink(root, root / "a" / "loop");
  }
};

struct NightCase {
  const char* name;
  std::vector<std::string> options;
  const char* out;  // relative to the root; empty: each field's own folder
  // Says whether the pages are expected; it has to agree with --no-website in the options.
  bool website;
};

// Between them the cases cover one and two jobs, output beside the inputs and in a separate
// folder, and runs with and without the website.
const NightCase NIGHT_CASES[] = {
    {"own_folders_two_jobs", {"--jobs", "2"}, "", true},
    {"out_inside_root_one_job", {"--jobs", "1"}, "results", true},
    {"out_inside_root_no_website", {"--no-website", "--formats", "csv", "json"}, "results", false},
};

class NightTree : public ::testing::TestWithParam<NightCase> {};

// The run is checked from the outside in: status and messages, then the summary files, then each
// field's own files against a one-folder run.
TEST_P(NightTree, StatusesSummaryAndFieldsEqualOneFolderRuns) {
#ifdef _WIN32
  GTEST_SKIP() << "The tree holds a link loop, and MinGW's C++ library makes no symbolic links";
#endif
  const NightCase& c = GetParam();
  Night night;
  std::vector<std::string> arguments = {path_text(night.root), "--recursive"};
  arguments.insert(arguments.end(), c.options.begin(), c.options.end());
  // Without --output-dir the results go into the fields' own folders and the summary into the
  // root, so both places can be addressed through this one path.
  const fs::path out = std::string(c.out).empty() ? night.root : night.root / c.out;
  if (!std::string(c.out).empty()) {
    // A Known Objects CSV inside OUT must not become a field.
    testing::write_file(out / "stale" / "known_objects.csv",
                        testing::tycho_csv({{"1", "1", "18", "", "Stale"}}));
    // The output folder lies inside the searched tree, so the search has to leave it out.
    arguments.insert(arguments.end(), {"--output-dir", path_text(out)});
  }

  const Ran result = run(arguments);
  // One failed field is enough for the error status, although three others were analysed and their
  // files written.
  EXPECT_EQ(result.status, EXIT_INPUT_ERROR) << result.err;  // the field "two" fails
  EXPECT_NE(result.out.find("Failed: two: Multiple Known Objects CSV files"), std::string::npos)
      << result.out;
  EXPECT_NE(result.out.find("Needs Tycho: images: "), std::string::npos) << result.out;
  // The five are the root, "a", the folder with the hostile name, "images" and "two". The hidden
  // folder, the link, "notes" and the output folder are not counted.
  EXPECT_NE(result.out.find("Fields: 5; analysed: 3; failed: 1; need Tycho: 1\n"),
            std::string::npos)
      << result.out;
  EXPECT_NE(result.out.find("JSON: " + path_text(out / "orbilane_night.json") + "\n"),
            std::string::npos);
  EXPECT_EQ(fs::exists(out / "orbilane_night.html"), c.website);

  // The ordered JSON type keeps the keys as they stand in the file; the plain one would sort them
  // and make the check of their order below meaningless.
  const auto summary =
      nlohmann::ordered_json::parse(testing::read_file(out / "orbilane_night.json"));
  std::vector<std::string> keys;
  for (const auto& item : summary.items()) keys.push_back(item.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"schema_version", "application", "application_version",
                                            "generated_utc", "root", "magnitude_limit",
                                            "field_count", "analysed_count", "failed_count",
                                            "needs_tycho_count", "fields"}));
  EXPECT_EQ(summary["root"], path_text(night.root));
  EXPECT_EQ(summary["field_count"], 5);
  // Folders are given relative to the root with forward slashes, and the root itself is ".". A
  // parent comes before the fields inside it.
  const std::vector<std::pair<std::string, std::string>> expected = {{".", "analysed"},
                                                                     {"a", "analysed"},
                                                                     {"a/" + HOSTILE, "analysed"},
                                                                     {"images", "needs_tycho"},
                                                                     {"two", "failed"}};
  // The loop below indexes the array by the expected size, so a different size has to end the test
  // here.
  ASSERT_EQ(summary["fields"].size(), expected.size()) << summary.dump(1);
  for (std::size_t i = 0; i < expected.size(); ++i) {
    const auto& field = summary["fields"][i];
    EXPECT_EQ(field["folder"], expected[i].first);
    EXPECT_EQ(field["status"], expected[i].second);
    // Measured values and the error exclude each other: an analysed field has a motion and a null
    // error, while failed fields and those that need Tycho have it the other way round.
    EXPECT_EQ(field["motion_min"].is_null(), expected[i].second != "analysed");
    EXPECT_EQ(field["error"].is_null(), expected[i].second == "analysed");
  }
  // The root counts its own three objects only, not those of the fields below it. Field "a" has
  // the single angle 120, which widens downward to 119.
  EXPECT_EQ(summary["fields"][0]["total_objects"], 3);
  EXPECT_EQ(summary["fields"][1]["pa_min"], 119.0);

  const std::string csv = testing::read_file(out / "orbilane_night.csv");
  // The file must begin with the UTF-8 byte order mark, followed at once by the header with
  // semicolons as separators.
  EXPECT_EQ(csv.rfind("\xEF\xBB\xBF"
                      "Folder;Status;Source_file;",
                      0),
            0u);
  // The hostile name holds both a quote and a semicolon, so its cell must be enclosed in quotes
  // with the inner quotes doubled. The plain name "two" stays unquoted, and the columns without
  // values are left empty up to the error text.
  const std::string quoted = std::regex_replace(HOSTILE, std::regex("\""), "\"\"");
  EXPECT_NE(csv.find("\r\n\"a/" + quoted + "\";analysed;"), std::string::npos) << csv;
  EXPECT_NE(csv.find("\r\ntwo;failed;;;;;;;;;Multiple"), std::string::npos) << csv;

  // Each analysed field's files are those of a one-folder run.
  testing::TempDir reference;
  // Parents are compared before their subfolders. The reference folder of "a" later receives the
  // nested field's folder, which the loop over its files would otherwise meet as an entry that is
  // no regular file.
  for (const std::string& relative : std::vector<std::string>{".", "a", "a/" + HOSTILE}) {
    const fs::path field = night.root / utf8_path(relative);
    const fs::path written = out / utf8_path(relative);
    // The root field gets a folder of its own name, so that its reference files do not share a
    // folder with those of the other fields.
    const fs::path alone = reference.path() / utf8_path(relative == "." ? "root" : relative);
    std::vector<std::string> one = {path_text(field), "--output-dir", path_text(alone)};
    one.insert(one.end(), c.options.begin(), c.options.end());
    // Removes the option together with its number; the remaining options must match those of the
    // recursive run for the files to be equal.
    if (auto jobs = std::find(one.begin(), one.end(), "--jobs"); jobs != one.end()) {
      one.erase(jobs, jobs + 2);
    }
    const Ran alone_run = run(one);
    ASSERT_EQ(alone_run.status, 0) << relative << alone_run.err;
    std::size_t compared = 0;
    // The loop goes over the files of the one-folder run, because the night's folder may also hold
    // inputs, subfolders and the night summary, which have no counterpart there.
    for (const auto& entry : fs::directory_iterator(alone)) {
      const fs::path name = entry.path().filename();
      ASSERT_TRUE(fs::is_regular_file(written / name)) << relative << " " << name;
      std::string theirs = testing::read_file(entry.path());
      std::string ours = testing::read_file(written / name);
      EXPECT_EQ(without_time(ours), without_time(theirs)) << relative << " " << name;
      ++compared;
    }
    // Guards against a comparison that passes because there was little to compare. With two
    // formats and no website, the full and the short results make 2 x 2 = 4 files.
    EXPECT_EQ(compared, c.website ? 7u : 4u) << relative;
  }
  // Neither the hidden folder nor the stale CSV inside the output folder may have been analysed.
  // The hidden one is checked in both places where results could land.
  EXPECT_FALSE(fs::exists(out / ".hidden" / "orbilane_minmax.json"));
  EXPECT_FALSE(fs::exists(night.root / ".hidden" / "orbilane_minmax.json"));
  EXPECT_FALSE(fs::exists(out / "stale" / "orbilane_minmax.json"));
}

INSTANTIATE_TEST_SUITE_P(Cases, NightTree, ::testing::ValuesIn(NIGHT_CASES),
                         [](const auto& test) { return std::string(test.param.name); });

// The first four cases are refused for their arguments. The last has valid arguments, but its tree
// holds only a text file, so the search itself finds nothing; it ends with the same status.
TEST(Recursive, UsageErrorsAndEmptyRoot) {
  testing::TempDir temp;
  const std::string root = path_text(fs::canonical(temp.path()));
  testing::write_file(temp.path() / "plain" / "notes.txt", "no field");
  const struct {
    std::vector<std::string> arguments;
    std::string message;
  } cases[] = {
      {{root, "--recursive", "--input", "x.csv"},
       "error: argument --input: not allowed with argument --recursive"},
      {{root, "--recursive", "--jobs", "0"},
       "error: argument --jobs: invalid positive int value: '0'"},
      {{root, "--recursive", "--jobs", "-2"},
       "error: argument --jobs: invalid positive int value: '-2'"},
      {{root, "--recursive", "--jobs", "two"},
       "error: argument --jobs: invalid positive int value: 'two'"},
      {{root, "--recursive"},
       "error: No field with a Known Objects CSV or FITS images was found below: " + root},
  };
  for (const auto& c : cases) {
    const Ran result = run(c.arguments);
    EXPECT_EQ(result.status, EXIT_INPUT_ERROR) << c.message;
    // The message is searched for anywhere in the text, as a usage error has the usage in front of
    // it.
    EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;
    EXPECT_EQ(result.out, "");
  }
}

// Every field analysed: status 0; --quiet leaves standard output empty and
// a run whose standard error is no terminal draws no progress.
TEST(Recursive, CleanNightQuietAndWithoutProgress) {
  testing::TempDir temp;
  const fs::path root = fs::canonical(temp.path());
  // One field lies directly below the root, the other two levels down under a folder that is no
  // field itself.
  for (const char* name : {"x", "y/z"}) {
    testing::write_file(root / name / "known_objects.csv",
                        testing::tycho_csv({{"1.5", "200", "19", "", "Q"}}));
  }
  const Ran loud = run({path_text(root), "--recursive"});
  EXPECT_EQ(loud.status, 0) << loud.err;
  EXPECT_EQ(loud.err, "");
  // With nothing failed and nothing waiting for Tycho, no line precedes the totals.
  EXPECT_EQ(loud.out.rfind("Fields: 2; analysed: 2; failed: 0; need Tycho: 0\n", 0), 0u)
      << loud.out;
  // This run meets the results that the first one left in the same field folders and must still
  // end with status 0.
  const Ran quiet = run({path_text(root), "--recursive", "--quiet"});
  EXPECT_EQ(quiet.status, 0);
  EXPECT_EQ(quiet.out, "");
  EXPECT_EQ(quiet.err, "");
}

// A field whose output folder cannot be made fails alone.
TEST(Recursive, FieldWhoseOutputCannotBeWrittenFailsAlone) {
  testing::TempDir temp;
  // Root and output are kept side by side, so the files prepared in the output folder cannot be
  // taken for input.
  const fs::path root = fs::canonical(temp.path()) / "root";
  const fs::path out = fs::canonical(temp.path()) / "out";
  for (const char* name : {"good", "bad"}) {
    testing::write_file(root / name / "known_objects.csv",
                        testing::tycho_csv({{"1.5", "200", "19", "", "Q"}}));
  }
  // A plain file occupies the name, so no folder can be created there and the field "bad" has
  // nowhere to write.
  testing::write_file(out / "bad", "a file where the folder should be");
  const Ran result = run({path_text(root), "--recursive", "--output-dir", path_text(out)});
  EXPECT_EQ(result.status, EXIT_INPUT_ERROR);
  EXPECT_NE(result.out.find("Failed: bad: "), std::string::npos) << result.out;
  EXPECT_NE(result.out.find("analysed: 1; failed: 1"), std::string::npos) << result.out;
  EXPECT_TRUE(fs::is_regular_file(out / "good" / "orbilane_minmax.json"));
}

// The output folders are made before the fields run; those of a field that
// ends without results go again, and only those this run made.
TEST(Recursive, AFieldWithoutResultsLeavesNoOutputFolderBehind) {
  testing::TempDir temp;
  const fs::path root = fs::canonical(temp.path()) / "root";
  const fs::path out = fs::canonical(temp.path()) / "out";
  // The search accepts this CSV as a field, but the analysis finds no record in it. The field
  // therefore fails only after its output folder has been made.
  const std::string no_records = testing::tycho_csv({});
  testing::write_file(root / "good" / "known_objects.csv",
                      testing::tycho_csv({{"1.5", "200", "19", "", "Q"}}));
  // Two levels deep on purpose: both "deep" and "er" are new in the output, so removing only the
  // innermost folder would not be enough.
  testing::write_file(root / "deep" / "er" / "known_objects.csv", no_records);
  testing::write_file(root / "kept" / "known_objects.csv", no_records);
  fs::create_directories(out / "kept");  // there before the run: it stays
  const Ran result = run({path_text(root), "--recursive", "--output-dir", path_text(out)});
  EXPECT_EQ(result.status, EXIT_INPUT_ERROR);
  EXPECT_NE(result.out.find("analysed: 1; failed: 2"), std::string::npos) << result.out;
  EXPECT_TRUE(fs::is_regular_file(out / "good" / "orbilane_minmax.json"));
  EXPECT_FALSE(fs::exists(out / "deep")) << "a failed field's folders, made by the run";
  // This folder is empty too, so being empty is not enough reason to remove it; what counts is
  // whether the run created it.
  EXPECT_TRUE(fs::is_directory(out / "kept"));
  // The summary of the night is still written when fields fail.
  EXPECT_TRUE(fs::is_regular_file(out / "orbilane_night.json"));
}

}  // namespace
}  // namespace orbilane
