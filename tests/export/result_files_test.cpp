/*
 * Writes results to real files and compares them with whole expected contents, then checks what
 * happens to the folder when writing fails or is stopped. Single files go through write_format and
 * sets of files through write_bundle; one test drives FileBatch directly to place a stop at an
 * exact moment. The rule behind the failure tests is all or nothing: files take their final names
 * together, or the old ones stay and no temporary is left. The expected contents are constants
 * shared by several tests, so a change of format has to be made there once. Each fixture test
 * works in its own scratch folder.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <stop_token>
#include <string>
#include <vector>

#include "export/export_fixtures.hpp"
#include "orbilane/errors.hpp"
#include "orbilane/file_batch.hpp"
#include "orbilane/output_file.hpp"
#include "orbilane/page.hpp"
#include "orbilane/resource_folder.hpp"
#include "orbilane/result_files.hpp"
#include "orbilane/text.hpp"

namespace orbilane {
namespace {

using fixtures::one_row_result;
using fixtures::result_with;
using ::testing::ElementsAre;
using ::testing::Pair;
using testing::read_file;
using ::testing::UnorderedElementsAre;
using testing::write_file;

// The literal has plain line feeds and ends with one, so tests pass it through
// to_platform_line_ends before comparing. Whole doubles keep their decimal (350.0), the Ö stands
// as UTF-8 rather than as an escape, and of the awkward characters only the quotes are escaped.
// The total of 2 is the count of the last row, as result_with sets it.
const std::string JSON_FILE = R"({
  "schema_version": 1,
  "application": "Orbilane",
  "application_version": "1.4.1",
  "generated_utc": "2026-12-16T09:00:00+00:00",
  "source_file": "/data/known_objects.csv",
  "rules": {
    "magnitude_class_width": 1,
    "magnitude_inclusion": "each occupied limit includes all lower magnitudes",
    "motion_rounding": 0.01,
    "motion_extra_margin": 0.01,
    "motion_minimum_floor": 0.0,
    "pa_rounding_degrees": 1,
    "pa_extra_margin_degrees": 1,
    "pa_interval": "smallest circular interval",
    "pa_crossing_upper_offset_degrees": 360
  },
  "total_objects": 2,
  "skipped_objects": 1,
  "range_count": 1,
  "ranges": [
    {
      "mag_low": 18,
      "mag_high": 19,
      "count": 2,
      "actual_mag_min": 17.25,
      "actual_mag_max": 18.35,
      "actual_speed_min": 0.35,
      "actual_speed_max": 1.2,
      "speed_low": 0.34,
      "speed_high": 1.21,
      "actual_pa_min": 350.0,
      "actual_pa_max": 370.0,
      "actual_pa_end_unwrapped": 370.0,
      "actual_pa_span": 20.0,
      "actual_pa_crosses_zero": true,
      "pa_low": 349.0,
      "pa_high": 371.0,
      "pa_start_unwrapped": 349.0,
      "pa_end_unwrapped": 371.0,
      "pa_span": 22.0,
      "pa_crosses_zero": true,
      "examples": [
        "433 Eros",
        "\"Ölander\" & <Co's>"
      ]
    }
  ]
}
)";

// Starts with the UTF-8 byte order mark, which belongs to the file and not to the CSV text itself.
// The CR LF line ends are part of the format, so this constant is compared without conversion.
const std::string CSV_FILE =
    "\xEF\xBB\xBF"
    "Magnitude_limit_exclusive;Objects;Actual_mag_min;Actual_mag_max;Actual_motion_min;"
    "Actual_motion_max;Expanded_motion_min;Expanded_motion_max;Actual_PA_start;Actual_PA_end;"
    "Actual_PA_end_unwrapped;Actual_PA_crosses_0;Expanded_PA_start;Expanded_PA_end;"
    "Expanded_PA_start_unwrapped;Expanded_PA_end_unwrapped;Expanded_PA_crosses_0;Object_names\r\n"
    "19;2;17.25;18.35;0.35;1.2;0.34;1.21;350.0;370.0;370.0;True;349.0;371.0;349.0;371.0;True;"
    "\"433 Eros; \"\"Ölander\"\" & <Co's>\"\r\n";

// The same table as the text rendering, without a byte order mark; its line feeds become the
// platform's line ends in the file.
const std::string TEXT_FILE =
    "Mag limit | Objects | Actual mag | Actual Motion     | Expanded Motion | Actual PA       "
    "                         | Expanded PA                        | Included objects\n"
    "----------+---------+------------+-------------------+-----------------+-----------------"
    "-------------------------+------------------------------------+-----------------------------\n"
    "<19       | 2       | 17.2-18.4  | 0.350000-1.200000 | 0.34-1.21       | 350.00 deg -> 37"
    "0.00 deg (crosses 0 deg) | 349 deg -> 371 deg (crosses 0 deg) | 433 Eros; \"Ölander\" & "
    "<Co's>\n";

// The elements have the names and the order of the CSV columns, and the values the same text, such
// as True and 350.0. Escaping covers both kinds of quotes as well: the apostrophe becomes &#x27;
// and the double quote &quot;.
const std::string XML_FILE = R"(<?xml version="1.0" encoding="UTF-8"?>
<Orbilane version="1.4.1">
    <Range>
      <Magnitude_limit_exclusive>19</Magnitude_limit_exclusive>
      <Objects>2</Objects>
      <Actual_mag_min>17.25</Actual_mag_min>
      <Actual_mag_max>18.35</Actual_mag_max>
      <Actual_motion_min>0.35</Actual_motion_min>
      <Actual_motion_max>1.2</Actual_motion_max>
      <Expanded_motion_min>0.34</Expanded_motion_min>
      <Expanded_motion_max>1.21</Expanded_motion_max>
      <Actual_PA_start>350.0</Actual_PA_start>
      <Actual_PA_end>370.0</Actual_PA_end>
      <Actual_PA_end_unwrapped>370.0</Actual_PA_end_unwrapped>
      <Actual_PA_crosses_0>True</Actual_PA_crosses_0>
      <Expanded_PA_start>349.0</Expanded_PA_start>
      <Expanded_PA_end>371.0</Expanded_PA_end>
      <Expanded_PA_start_unwrapped>349.0</Expanded_PA_start_unwrapped>
      <Expanded_PA_end_unwrapped>371.0</Expanded_PA_end_unwrapped>
      <Expanded_PA_crosses_0>True</Expanded_PA_crosses_0>
      <Object_names>433 Eros; &quot;Ölander&quot; &amp; &lt;Co&#x27;s&gt;</Object_names>
    </Range>
</Orbilane>
)";

// An HTML table under the xls ending, with the rounded display labels instead of the exact values.
// It holds no line break at all, so line end conversion does not concern it.
const std::string XLS_FILE =
    "\xEF\xBB\xBF<!doctype html><html><head><meta charset=\"utf-8\"><title>Orbilane</title>"
    "</head><body><table border=\"1\"><thead><tr><th>Mag limit</th><th>Objects</th>"
    "<th>Actual mag</th><th>Actual Motion</th><th>Expanded Motion</th><th>Actual PA</th>"
    "<th>Expanded PA</th><th>Included objects</th></tr></thead><tbody><tr><td>&lt;19</td>"
    "<td>2</td><td>17.2-18.4</td><td>0.350000-1.200000</td><td>0.34-1.21</td>"
    "<td>350.00 deg -&gt; 370.00 deg (crosses 0 deg)</td>"
    "<td>349 deg -&gt; 371 deg (crosses 0 deg)</td>"
    "<td>433 Eros; &quot;Ölander&quot; &amp; &lt;Co&#x27;s&gt;</td></tr></tbody></table>"
    "</body></html>";

// The tests compare returned paths with folder() directly, which works because that path is
// already resolved.
class ResultFiles : public fixtures::ScratchFolder {};

// Every text form of the one-row result, byte for byte. The CSV keeps CR LF
// on every platform; the others are text files with the platform's line ends.
TEST_F(ResultFiles, EveryFormWrittenByteForByte) {
  struct Case {
    const char* format;
    std::string expected;
  };
  const Case cases[] = {
      {"json", to_platform_line_ends(JSON_FILE)},
      {"csv", CSV_FILE},
      {"txt", to_platform_line_ends(TEXT_FILE)},
      {"xml", to_platform_line_ends(XML_FILE)},
      {"xls", XLS_FILE},
  };
  for (const auto& c : cases) {
    // Reading back through the returned path checks in one go that the path is right and that the
    // content is.
    const fs::path written =
        write_format(one_row_result(), folder() / (std::string("out.") + c.format), c.format);
    EXPECT_EQ(read_file(written), c.expected) << c.format;
  }
}

// With no rows the empty body still keeps its own line, hence the two line feeds between the
// opening and the closing tag.
TEST_F(ResultFiles, XmlOfAResultWithoutRowsHasOneEmptyLine) {
  const fs::path written = write_format(result_with({}), folder() / "empty.xml", "xml");
  EXPECT_EQ(read_file(written),
            to_platform_line_ends("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                                  "<Orbilane version=\"1.4.1\">\n\n</Orbilane>\n"));
}

// The ending .data stays although the format is XML: the format argument alone picks the form.
// Missing folders are made, and the "deeper/.." detour is gone from the returned path.
TEST_F(ResultFiles, WriteFormatTakesAnyCaseAndTheNameAsGiven) {
  const fs::path written =
      write_format(one_row_result(), folder() / "new" / "deeper" / ".." / "result.data", "Xml");
  EXPECT_EQ(written, folder() / "new" / "result.data");
  EXPECT_EQ(read_file(written), to_platform_line_ends(XML_FILE));
}

TEST_F(ResultFiles, ExistingFileIsReplaced) {
  // Far longer than the CSV that replaces it, so a file overwritten without being cut would show
  // leftover x characters.
  write_file(folder() / "r.csv", std::string(5000, 'x'));
  write_format(one_row_result(), folder() / "r.csv", "CSV");
  EXPECT_EQ(read_file(folder() / "r.csv"), CSV_FILE);
}

// The folder is made before the format is looked at, so it exists after the failure. The message
// repeats the name in the caller's own case, unlike the bundle's message, which shows it
// lower-cased.
TEST_F(ResultFiles, UnsupportedFormatCreatesTheFolderButNoFile) {
  try {
    write_format(one_row_result(), folder() / "made" / "r.pdf", "PDF");
    // Reached only when nothing was thrown; without it the test would pass silently in that case.
    FAIL() << "no error";
  } catch (const InvalidInputError& error) {
    EXPECT_STREQ(error.what(), "Unsupported export format: PDF");
  }
  EXPECT_TRUE(fs::is_directory(folder() / "made"));
  EXPECT_FALSE(fs::exists(folder() / "made" / "r.pdf"));
}

TEST_F(ResultFiles, BundleWritesEachFormatOnceUnderItsFirstPlace) {
  const fs::path out = folder() / "out";
  const WrittenFiles written =
      write_bundle(one_row_result(), out, {"csv", "JSON", "csv", "Txt"}, nullptr);
  EXPECT_THAT(written, ElementsAre(Pair("csv", out / "orbilane_minmax.csv"),
                                   Pair("json", out / "orbilane_minmax.json"),
                                   Pair("txt", out / "orbilane_minmax.txt")));
  EXPECT_EQ(read_file(out / "orbilane_minmax.csv"), CSV_FILE);
  EXPECT_EQ(read_file(out / "orbilane_minmax.json"), to_platform_line_ends(JSON_FILE));
  // A null page pointer means that no web page is written.
  EXPECT_FALSE(fs::exists(out / "known_objects.html"));
}

// Both missing levels, a and b, are made even though there is nothing to put into them.
TEST_F(ResultFiles, BundleWithoutFormatsOrPageOnlyMakesTheFolder) {
  const fs::path out = folder() / "a" / "b";
  EXPECT_TRUE(write_bundle(one_row_result(), out, {}, nullptr).empty());
  EXPECT_TRUE(fs::is_directory(out));
  EXPECT_TRUE(fs::is_empty(out));
}

TEST_F(ResultFiles, BundleDefaultsWriteJsonTextCsvAndThePage) {
  // The page is built from the template files, so without them the test is skipped instead of
  // reported as failed.
  if (!fs::is_regular_file(resource_path("web_template/index.html"))) {
    GTEST_SKIP() << "the page templates are not beside the test program";
  }
  const WrittenFiles written =
      write_bundle(one_row_result(), folder(), DEFAULT_FORMATS, &read_page_resources());
  // ElementsAre also checks the order: the default formats come first and the page last, under the
  // key "website".
  EXPECT_THAT(written, ElementsAre(Pair("json", folder() / "orbilane_minmax.json"),
                                   Pair("txt", folder() / "orbilane_minmax.txt"),
                                   Pair("csv", folder() / "orbilane_minmax.csv"),
                                   Pair("website", folder() / "known_objects.html")));
  // The map only lists paths, so this loop checks that a file really stands at each of them.
  for (const auto& [key, path] : written) EXPECT_TRUE(fs::is_regular_file(path)) << key;
}

// A bad name stops the bundle before any file is begun: no file of it is
// written, and the message shows the lower-cased name.
TEST_F(ResultFiles, BundleStopsAtAnUnsupportedFormat) {
  // Built in memory, so the test needs no template files. A page is passed so that its absence
  // afterwards means something.
  const PageResources page("<p>{{INLINE_DATA}}</p>", "", "", "", "");
  try {
    // The bad name stands between two good ones: "json" comes before it and must still not be
    // written.
    write_bundle(one_row_result(), folder(), {"json", "PDF", "csv"}, &page);
    FAIL() << "no error";
  } catch (const InvalidInputError& error) {
    EXPECT_STREQ(error.what(), "Unsupported export format: pdf");
  }
  EXPECT_FALSE(fs::exists(folder() / "orbilane_minmax.json"));
  EXPECT_FALSE(fs::exists(folder() / "orbilane_minmax.pdf"));
  EXPECT_FALSE(fs::exists(folder() / "orbilane_minmax.csv"));
  EXPECT_FALSE(fs::exists(folder() / "known_objects.html"));
}

// Two ways to be blocked: a file where a parent folder is needed, and a file at the output
// folder's own name. Both give the same error type, and the file in the way keeps its content.
TEST_F(ResultFiles, OutputFolderBlockedByAFile) {
  write_file(folder() / "taken", "file");
  EXPECT_THROW(write_bundle(one_row_result(), folder() / "taken" / "out", {"json"}, nullptr),
               FileSystemError);
  EXPECT_THROW(write_bundle(one_row_result(), folder() / "taken", {"json"}, nullptr),
               FileSystemError);
  EXPECT_EQ(read_file(folder() / "taken"), "file");
}

// One file that cannot be written keeps every file of the bundle from its
// place: the earlier ones too, and no temporary is left.
TEST_F(ResultFiles, UnwritableFileStopsTheWholeBundle) {
  // The JSON comes before the blocked CSV in the list and could be written by itself, so the
  // surviving "old" shows that finished files wait for the rest of the bundle.
  write_file(folder() / "orbilane_minmax.json", "old");
  fs::create_directories(folder() / "orbilane_minmax.csv");  // a folder where the file goes
  EXPECT_THROW(write_bundle(one_row_result(), folder(), {"json", "csv", "txt"}, nullptr),
               FileSystemError);
  EXPECT_EQ(read_file(folder() / "orbilane_minmax.json"), "old");
  EXPECT_TRUE(fs::is_directory(folder() / "orbilane_minmax.csv"));
  EXPECT_FALSE(fs::exists(folder() / "orbilane_minmax.txt"));
  std::vector<std::string> names;
  // Listing the whole folder finds leftover temporaries whatever they are called, which checks on
  // single names could not do.
  for (const auto& entry : fs::directory_iterator(folder())) {
    names.push_back(entry.path().filename().string());
  }
  // Compared without order, since a directory iterator promises none.
  EXPECT_THAT(names, UnorderedElementsAre("orbilane_minmax.json", "orbilane_minmax.csv"));
}

// A stop, whether it comes during a write or after the last one but before
// the files take their names, leaves every old file and no temporary.
TEST_F(ResultFiles, StoppedBatchReplacesNothing) {
  // Both rounds use the same folder. The second can rely on it because the first has shown that
  // only the two files are left; they are written afresh anyway.
  for (const bool during_write : {true, false}) {
    SCOPED_TRACE(during_write ? "stop during a write" : "stop before the renames");
    write_file(folder() / "a.txt", "old a");
    write_file(folder() / "b.txt", "old b");
    std::stop_source stop;
    {
      FileBatch batch(stop.get_token());
      batch.add(folder() / "a.txt").write("new a");
      // The first file is already complete in the batch when the stop comes, while this one has
      // only its first piece.
      OutputFile& b = batch.add(folder() / "b.txt");
      b.write("new ");
      // Asked for between two calls, so the next use of the batch has to notice it: the second
      // write in the first round, the commit in the second.
      stop.request_stop();
      if (during_write) {
        EXPECT_THROW(b.write("b"), InterruptedError);
      } else {
        EXPECT_THROW(batch.commit(), InterruptedError);
      }
    }
    // The first file was fully written before the stop and still keeps its old content, because
    // nothing was committed.
    EXPECT_EQ(read_file(folder() / "a.txt"), "old a");
    EXPECT_EQ(read_file(folder() / "b.txt"), "old b");
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder())) {
      names.push_back(entry.path().filename().string());
    }
    EXPECT_THAT(names, UnorderedElementsAre("a.txt", "b.txt"));
  }
}

// A symbolic link at a file's name is replaced by the new file; what it
// points at is left as it was.
TEST_F(ResultFiles, BundleReplacesALinkInsteadOfWritingThroughIt) {
#ifdef _WIN32
  // GTEST_SKIP returns from the test, so on Windows the lines below are compiled but not run.
  GTEST_SKIP() << "MinGW's C++ library makes no symbolic links";
#endif
  write_file(folder() / "elsewhere.txt", "keep");
  fs::create_directories(folder() / "out");
  // The link stands at exactly the name the bundle will use. Opening that name for writing would
  // follow the link and change elsewhere.txt.
  fs::create_symlink(folder() / "elsewhere.txt", folder() / "out" / "orbilane_minmax.json");
  write_bundle(one_row_result(), folder() / "out", {"json"}, nullptr);
  EXPECT_EQ(read_file(folder() / "elsewhere.txt"), "keep");
  // The name must now be a file of its own; reading the content alone could not tell this from a
  // link that was written through.
  EXPECT_FALSE(fs::is_symlink(folder() / "out" / "orbilane_minmax.json"));
  EXPECT_TRUE(read_file(folder() / "out" / "orbilane_minmax.json").ends_with("}\n"));
}

// Adding a key again replaces its path but not its position: csv stays first and now leads to
// c.csv. The plain sequence check relies on the map keeping the order of insertion, not that of
// the alphabet.
TEST(WrittenFilesMap, KeyKeepsItsFirstPlace) {
  WrittenFiles files;
  add_written_file(files, "csv", "a.csv");
  add_written_file(files, "json", "b.json");
  add_written_file(files, "csv", "c.csv");
  EXPECT_THAT(files, ElementsAre(Pair("csv", fs::path("c.csv")), Pair("json", fs::path("b.json"))));
}

}  // namespace
}  // namespace orbilane
