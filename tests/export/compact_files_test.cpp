/*
 * Checks the compact result, five numbers holding a magnitude limit and the motion and PA ranges,
 * in each form it can be written. The expected texts stand once as constants; the rendering tests
 * compare them with strings built in memory, and the file tests compare them with the bytes read
 * back from disk, where a byte order mark and platform line ends may be added. The last tests pin
 * down what is left on disk when a format is unknown or a path is blocked.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "export/export_fixtures.hpp"
#include "export/ods_reading.hpp"
#include "orbilane/compact_analysis.hpp"
#include "orbilane/compact_files.hpp"
#include "orbilane/errors.hpp"
#include "orbilane/text.hpp"

namespace orbilane {
namespace {

using fixtures::compact_result;
using fixtures::unzip_all;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Pair;
using testing::read_file;
using testing::write_file;

// Each column is as wide as its longest cell, and the rule runs one dash further on each side that
// has a separator: 15 characters in the first label give 16 dashes. The last column has no padding
// after it.
const std::string SHORT_TEXT =
    "Magnitude_limit | Motion_min | Motion_max | PA_min | PA_max\n"
    "----------------+------------+------------+--------+-------\n"
    "22.5            | 0.34       | 1.21       | 349.0  | 371.0\n";

// The CRLF line ends belong to the format itself, so this text is compared without the platform
// conversion the other forms get.
const std::string SHORT_CSV =
    "Magnitude_limit;Motion_min;Motion_max;PA_min;PA_max\r\n22.5;0.34;1.21;349.0;371.0\r\n";

// The values stay bare numbers here, and 371.0 is kept as it is: a window across 0 degrees ends
// above 360 instead of wrapping to 11.
const std::string SHORT_JSON = R"({
  "magnitude_limit": 22.5,
  "motion_min": 0.34,
  "motion_max": 1.21,
  "pa_min": 349.0,
  "pa_max": 371.0
}
)";

const std::string SHORT_XML = R"(<?xml version="1.0" encoding="UTF-8"?>
<KnownObjectLimits>
  <Magnitude_limit>22.5</Magnitude_limit>
  <Motion_min>0.34</Motion_min>
  <Motion_max>1.21</Motion_max>
  <PA_min>349.0</PA_min>
  <PA_max>371.0</PA_max>
</KnownObjectLimits>
)";

// The xls form is an HTML page with one table, not a binary workbook.
const std::string SHORT_XLS = R"(<!doctype html>
<html>
  <head>
    <meta charset="utf-8">
    <title>Known Object Limits</title>
  </head>
  <body>
    <table border="1">
      <thead><tr><th>Magnitude_limit</th><th>Motion_min</th><th>Motion_max</th><th>PA_min</th><th>PA_max</th></tr></thead>
      <tbody><tr><td>22.5</td><td>0.34</td><td>1.21</td><td>349.0</td><td>371.0</td></tr></tbody>
    </table>
  </body>
</html>
)";

TEST(CompactRenderings, MatrixTextAndCsv) {
  EXPECT_EQ(_short_matrix(compact_result()),
            (std::vector<std::vector<std::string>>{
                {"Magnitude_limit", "Motion_min", "Motion_max", "PA_min", "PA_max"},
                {"22.5", "0.34", "1.21", "349.0", "371.0"}}));
  EXPECT_EQ(short_text(compact_result()), SHORT_TEXT);
  EXPECT_EQ(short_csv_text(compact_result()), SHORT_CSV);
}

// A value wider than its label widens the column; the last column still
// ends without blanks.
TEST(CompactRenderings, WideValuesWidenTheirColumns) {
  // 1234567.125 has 11 characters against 10 in Motion_max, so that column grows by one; 12345.5
  // has 7 against 6 in PA_max, which lengthens only the rule, to 8 dashes.
  const CompactResult wide{22.0, 0.0, 1234567.125, 5.0, 12345.5};
  EXPECT_EQ(short_text(wide),
            "Magnitude_limit | Motion_min | Motion_max  | PA_min | PA_max\n"
            "----------------+------------+-------------+--------+--------\n"
            "22.0            | 0.0        | 1234567.125 | 5.0    | 12345.5\n");
}

class CompactFiles : public fixtures::ScratchFolder {};

TEST_F(CompactFiles, EveryTextFormWrittenByteForByte) {
  struct Case {
    const char* format;
    std::string expected;
  };
  // Only csv and xls start with the UTF-8 byte order mark. It is added for the file alone:
  // short_csv_text returns the same text without it.
  const Case cases[] = {
      {"json", to_platform_line_ends(SHORT_JSON)},
      {"csv", "\xEF\xBB\xBF" + SHORT_CSV},
      {"txt", to_platform_line_ends(SHORT_TEXT)},
      {"xml", to_platform_line_ends(SHORT_XML)},
      {"xls", "\xEF\xBB\xBF" + to_platform_line_ends(SHORT_XLS)},
  };
  for (const auto& c : cases) {
    const fs::path written = write_short_format(
        compact_result(), folder() / (std::string("short.") + c.format), c.format);
    EXPECT_EQ(read_file(written), c.expected) << c.format;
  }
}

TEST_F(CompactFiles, OdsHoldsTheTwoMatrixRows) {
  // The upper-case name shows that the format is matched whatever its case.
  const auto entries = unzip_all(write_short_format(compact_result(), folder() / "s.ods", "ODS"));
  // Fatal, because the checks below index the entries. Their order matters too: an OpenDocument
  // package has its mimetype entry first.
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[0].name, "mimetype");
  EXPECT_EQ(entries[0].content, "application/vnd.oasis.opendocument.spreadsheet");
  EXPECT_EQ(entries[2].name, "META-INF/manifest.xml");
  // Numbers are stored as string cells as well, so they show the same digits as the other forms.
  auto cell = [](const char* text) {
    return std::string("<table:table-cell office:value-type=\"string\"><text:p>") + text +
           "</text:p></table:table-cell>";
  };
  EXPECT_EQ(entries[1].name, "content.xml");
  EXPECT_EQ(entries[1].content,
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?><office:document-content "
            "xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
            "xmlns:table=\"urn:oasis:names:tc:opendocument:xmlns:table:1.0\" "
            "xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\" office:version=\"1.3\">"
            "<office:body><office:spreadsheet><table:table table:name=\"Known Object Limits\">"
            "<table:table-row>" +
                cell("Magnitude_limit") + cell("Motion_min") + cell("Motion_max") + cell("PA_min") +
                cell("PA_max") + "</table:table-row><table:table-row>" + cell("22.5") +
                cell("0.34") + cell("1.21") + cell("349.0") + cell("371.0") +
                "</table:table-row></table:table></office:spreadsheet></office:body>"
                "</office:document-content>");
}

TEST_F(CompactFiles, WholeLimitIsWrittenAsAFloatingPointNumber) {
  const CompactResult whole{22.0, 0.5, 1.0, 0.0, 360.0};
  struct Case {
    const char* format;
    const char* expected_piece;
  };
  // The pieces include their surroundings so that a bare 22 cannot pass: the csv piece spans the
  // whole row between its line ends, and the txt piece takes in the first blank of the padding.
  const Case cases[] = {
      {"json", "\"magnitude_limit\": 22.0,"},
      {"csv", "\r\n22.0;0.5;1.0;0.0;360.0\r\n"},
      {"txt", "22.0 "},
      {"xml", "<Magnitude_limit>22.0</Magnitude_limit>"},
      {"xls", "<td>22.0</td>"},
  };
  for (const auto& c : cases) {
    const fs::path written =
        write_short_format(whole, folder() / (std::string("w.") + c.format), c.format);
    EXPECT_THAT(read_file(written), HasSubstr(c.expected_piece)) << c.format;
  }
}

TEST_F(CompactFiles, BundleDefaultsAndKeys) {
  const fs::path out = folder() / "new";
  // The folder does not exist yet, so the bundle has to make it. Without a format list it writes
  // json, txt and csv, in that order.
  EXPECT_THAT(write_short_bundle(compact_result(), out),
              ElementsAre(Pair("short_json", out / "orbilane_minmax_short.json"),
                          Pair("short_txt", out / "orbilane_minmax_short.txt"),
                          Pair("short_csv", out / "orbilane_minmax_short.csv")));
  EXPECT_EQ(read_file(out / "orbilane_minmax_short.csv"), "\xEF\xBB\xBF" + SHORT_CSV);
  EXPECT_FALSE(fs::exists(out / "known_objects.html"));

  // Names are lowered before duplicates are dropped, so "ODS" and "ods" give one file, at the
  // place of the first.
  EXPECT_THAT(write_short_bundle(compact_result(), out, {"ODS", "xml", "ods"}),
              ElementsAre(Pair("short_ods", out / "orbilane_minmax_short.ods"),
                          Pair("short_xml", out / "orbilane_minmax_short.xml")));
}

TEST_F(CompactFiles, UnsupportedFormat) {
  try {
    write_short_format(compact_result(), folder() / "made" / "s.pdf", "PDF");
    FAIL() << "no error";
  } catch (const InvalidInputError& error) {
    // The single-file call reports the name as the caller spelled it; the bundle, further down,
    // reports it lowered, as pdf.
    EXPECT_STREQ(error.what(), "Unsupported export format: PDF");
  }
  // The parent folder is made before the format is looked at, so it remains after the error.
  EXPECT_TRUE(fs::is_directory(folder() / "made"));
  EXPECT_FALSE(fs::exists(folder() / "made" / "s.pdf"));

  try {
    write_short_bundle(compact_result(), folder(), {"txt", "Pdf", "csv"});
    FAIL() << "no error";
  } catch (const InvalidInputError& error) {
    EXPECT_STREQ(error.what(), "Unsupported export format: pdf");
  }
  // Formats are handled one by one with no check beforehand: txt is already written when Pdf
  // fails, and csv is never reached.
  EXPECT_TRUE(fs::is_regular_file(folder() / "orbilane_minmax_short.txt"));
  EXPECT_FALSE(fs::exists(folder() / "orbilane_minmax_short.csv"));
}

TEST_F(CompactFiles, BlockedFolderAndUnwritableFile) {
  // A plain file holding the output folder's name keeps the folder from being made.
  write_file(folder() / "taken", "file");
  EXPECT_THROW(write_short_bundle(compact_result(), folder() / "taken"), FileSystemError);

  // A directory under the txt file's name makes opening that file fail whatever the user's
  // permissions. The json written before it stays, and the csv after it is not started.
  fs::create_directories(folder() / "orbilane_minmax_short.txt");
  EXPECT_THROW(write_short_bundle(compact_result(), folder(), {"json", "txt", "csv"}),
               FileSystemError);
  EXPECT_TRUE(fs::is_regular_file(folder() / "orbilane_minmax_short.json"));
  EXPECT_FALSE(fs::exists(folder() / "orbilane_minmax_short.csv"));
}

}  // namespace
}  // namespace orbilane
