/*
 * Writes small results out as OpenDocument spreadsheets in a scratch folder and compares the
 * packages with exact expected text. The expected XML is put together from the constants and
 * cell() below and held against what unzip_all reads back. A second look through zip_layout covers
 * header fields that the entry contents don't show, such as flags, extra fields and timestamps.
 * The last test blocks the target path and expects an exception.
 */
#include <gtest/gtest.h>

#include <ctime>
#include <string>

#include "export/export_fixtures.hpp"
#include "export/ods_reading.hpp"
#include "orbilane/errors.hpp"
#include "orbilane/result_files.hpp"

namespace orbilane {
namespace {

using fixtures::one_row_result;
using fixtures::result_with;
using fixtures::unzip_all;
using fixtures::zip_layout;
using testing::read_file;

const std::string MIMETYPE = "application/vnd.oasis.opendocument.spreadsheet";

// Compared as one exact string, so a change of attribute order or spacing in the writer fails the
// test even where the XML means the same. It lists the package root and content.xml, but neither
// mimetype nor the manifest itself.
const std::string MANIFEST =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?><manifest:manifest "
    "xmlns:manifest=\"urn:oasis:names:tc:opendocument:xmlns:manifest:1.0\" "
    "manifest:version=\"1.3\"><manifest:file-entry manifest:full-path=\"/\" "
    "manifest:media-type=\"application/vnd.oasis.opendocument.spreadsheet\"/>"
    "<manifest:file-entry manifest:full-path=\"content.xml\" manifest:media-type=\"text/xml\"/>"
    "</manifest:manifest>";

// Does no escaping itself: callers pass text as it must stand in the XML, such as "&lt;19".
// Number-like values get the string type too, so an object count is expected as the text "2".
std::string cell(const std::string& escaped) {
  return "<table:table-cell office:value-type=\"string\"><text:p>" + escaped +
         "</text:p></table:table-cell>";
}

// Stops before the table:table start tag, which the tests add with the sheet name; CONTENT_TAIL
// begins with the matching end tag, so the two belong together.
const std::string CONTENT_HEAD =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?><office:document-content "
    "xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
    "xmlns:table=\"urn:oasis:names:tc:opendocument:xmlns:table:1.0\" "
    "xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\" office:version=\"1.3\">"
    "<office:body><office:spreadsheet>";
const std::string CONTENT_TAIL =
    "</table:table></office:spreadsheet></office:body></office:document-content>";

const std::string HEADING_ROW = "<table:table-row>" + cell("Mag limit") + cell("Objects") +
                                cell("Actual mag") + cell("Actual Motion") +
                                cell("Expanded Motion") + cell("Actual PA") + cell("Expanded PA") +
                                cell("Included objects") + "</table:table-row>";

class OdsPackage : public fixtures::ScratchFolder {};

TEST_F(OdsPackage, EntriesReadBackInOrderWithTheirContent) {
  const fs::path path = write_format(one_row_result(), folder() / "r.ods", "ods");
  const auto entries = unzip_all(path);
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[0].name, "mimetype");
  EXPECT_EQ(entries[0].method, 0u);
  EXPECT_EQ(entries[0].content, MIMETYPE);
  EXPECT_EQ(entries[1].name, "content.xml");
  EXPECT_EQ(entries[1].method, 8u);
  // Angles run on past 360 so that a range over 0 deg still ascends: 370 deg stands for 10 deg.
  // The expanded columns of this row reach further on both sides, 0.35-1.20 to 0.34-1.21 and
  // 350-370 to 349-371.
  EXPECT_EQ(entries[1].content, CONTENT_HEAD + "<table:table table:name=\"Orbilane\">" +
                                    HEADING_ROW + "<table:table-row>" + cell("&lt;19") + cell("2") +
                                    cell("17.2-18.4") + cell("0.350000-1.200000") +
                                    cell("0.34-1.21") +
                                    cell("350.00 deg -&gt; 370.00 deg (crosses 0 deg)") +
                                    cell("349 deg -&gt; 371 deg (crosses 0 deg)") +
                                    cell("433 Eros; &quot;Ölander&quot; &amp; &lt;Co&#x27;s&gt;") +
                                    "</table:table-row>" + CONTENT_TAIL);
  EXPECT_EQ(entries[2].name, "META-INF/manifest.xml");
  EXPECT_EQ(entries[2].method, 8u);
  EXPECT_EQ(entries[2].content, MANIFEST);
}

TEST_F(OdsPackage, ResultWithoutRowsHasTheHeadingRowOnly) {
  // The format name is given in capitals here, which must select the same writer as "ods".
  const auto entries = unzip_all(write_format(result_with({}), folder() / "e.ods", "ODS"));
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[1].content,
            CONTENT_HEAD + "<table:table table:name=\"Orbilane\">" + HEADING_ROW + CONTENT_TAIL);
}

// What OpenDocument readers rely on: the stored mimetype text at byte 38,
// sizes and CRC in the local headers, nothing extra anywhere.
TEST_F(OdsPackage, ZipLayout) {
  // The two clock readings enclose the write, so the entry timestamps can be checked against a
  // span instead of one guessed moment.
  const std::time_t before = std::time(nullptr);
  const fs::path path = write_format(one_row_result(), folder() / "r.ods", "ods");
  const std::time_t after = std::time(nullptr);
  const std::string bytes = read_file(path);

  EXPECT_EQ(bytes.substr(0, 4), "PK\x03\x04");
  EXPECT_EQ(bytes.substr(30, 8), "mimetype");
  // The fixed part of a local header takes 30 bytes and the name "mimetype" 8, so the text starts
  // at 38 only while the extra field is empty.
  EXPECT_EQ(bytes.substr(38, MIMETYPE.size()), MIMETYPE);

  const auto layout = zip_layout(bytes);
  ASSERT_EQ(layout.local.size(), 3u);
  ASSERT_EQ(layout.central.size(), 3u);
  EXPECT_TRUE(layout.central_directory_follows_entries);
  EXPECT_EQ(layout.archive_comment_length, 0u);
  const char* names[] = {"mimetype", "content.xml", "META-INF/manifest.xml"};
  const unsigned methods[] = {0, 8, 8};

  std::tm earliest{};
  std::tm latest{};
#ifdef _WIN32
  localtime_s(&earliest, &before);
  localtime_s(&latest, &after);
#else
  localtime_r(&before, &earliest);
  localtime_r(&after, &latest);
#endif
  auto minutes_of_day = [](const std::tm& t) { return t.tm_hour * 60 + t.tm_min; };

  for (std::size_t i = 0; i < 3; ++i) {
    const auto& local = layout.local[i];
    const auto& central = layout.central[i];
    SCOPED_TRACE(names[i]);
    EXPECT_EQ(local.name, names[i]);
    EXPECT_EQ(central.name, names[i]);
    EXPECT_EQ(local.method, methods[i]);
    // With this bit set, sizes and CRC would follow the data and the local header would not have
    // to hold them.
    EXPECT_EQ(local.flags & 0x8u, 0u) << "data descriptor flag";
    EXPECT_EQ(local.flags & 0x1u, 0u) << "encryption flag";
    EXPECT_EQ(local.extra_length, 0u);
    EXPECT_EQ(central.extra_length, 0u);
    EXPECT_EQ(central.comment_length, 0u);
    EXPECT_NE(local.crc, 0u);
    EXPECT_EQ(local.crc, central.crc);
    EXPECT_EQ(local.size, central.size);
    EXPECT_EQ(local.compressed_size, central.compressed_size);
    EXPECT_EQ(local.dos_date, central.dos_date);
    EXPECT_EQ(local.dos_time, central.dos_time);

    // The local date and time of writing, to the DOS format's two seconds.
    const int year = static_cast<int>(local.dos_date >> 9) + 1980;
    // The month fills bits 5 to 8 and counts from 1, while tm_mon counts from 0, hence the + 1 in
    // the comparisons below.
    const int month = static_cast<int>((local.dos_date >> 5) & 0xF);
    const int day = static_cast<int>(local.dos_date & 0x1F);
    // Hours sit above bit 11 and minutes in bits 5 to 10: 13:45 is stored as 28064, which gives 13
    // * 60 + 45 = 825. The seconds are left out of the comparison.
    const int minutes =
        static_cast<int>((local.dos_time >> 11) * 60 + ((local.dos_time >> 5) & 0x3F));
    const bool on_first_day =
        year == earliest.tm_year + 1900 && month == earliest.tm_mon + 1 && day == earliest.tm_mday;
    const bool on_last_day =
        year == latest.tm_year + 1900 && month == latest.tm_mon + 1 && day == latest.tm_mday;
    EXPECT_TRUE(on_first_day || on_last_day) << year << "-" << month << "-" << day;
    // Minutes are compared only when both readings fall on one day. Over midnight they could run
    // from 1439 to 0, and the lower bound would fail for a correct timestamp.
    if (on_first_day && on_last_day) {
      EXPECT_GE(minutes, minutes_of_day(earliest));
      EXPECT_LE(minutes, minutes_of_day(latest));
    }
  }
  EXPECT_EQ(layout.local[0].size, MIMETYPE.size());
  EXPECT_EQ(layout.local[0].compressed_size, MIMETYPE.size());
}

TEST_F(OdsPackage, FileThatCannotBeWrittenRaisesAndLeavesNoPackage) {
  // A folder at the target path makes opening the file fail; finding it still there afterwards
  // shows that the writer did not replace it.
  fs::create_directories(folder() / "r.ods");
  EXPECT_THROW(write_ods(one_row_result(), folder() / "r.ods"), FileSystemError);
  EXPECT_TRUE(fs::is_directory(folder() / "r.ods"));
}

}  // namespace
}  // namespace orbilane
