// Designations may hold characters that XML 1.0 cannot carry; the XML
// result, the spreadsheet's content.xml and the XLS page must still parse,
// with each such character shown as U+FFFD and every other one kept.
#include <libxml/parser.h>
#include <libxml/tree.h>

#include <gtest/gtest.h>

#include <string>

#include "export/export_fixtures.hpp"
#include "export/ods_reading.hpp"
#include "orbilane/range_analysis.hpp"
#include "orbilane/result_files.hpp"
#include "orbilane/text.hpp"
#include "orbilane/whole_file.hpp"

namespace orbilane {
namespace {

using fixtures::ScratchFolder;

// The C0 controls XML refuses, then U+FFFE and U+FFFF; tab and the plain
// letters around them stay.
const std::string HOSTILE = "C\x01\x08\x0B\x0C\x0E\x1F\xEF\xBF\xBE\xEF\xBF\xBF end\tx";
const std::string SHOWN =
    "C\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"
    "\xEF\xBF\xBD end\tx";

AnalysisResult hostile_result() {
  RangeRow row = fixtures::crossing_row();
  row.examples = DesignationList(std::vector<std::string>{HOSTILE, "433 Eros"});
  return fixtures::result_with({row});
}

// The text of the whole document as a real XML parser reads it; fails the
// test when the document is not well-formed.
std::string parsed_text(const std::string& xml) {
  xmlDocPtr document =
      xmlReadMemory(xml.data(), static_cast<int>(xml.size()), "result.xml", nullptr,
                    XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
  EXPECT_NE(document, nullptr) << "not well-formed";
  if (document == nullptr) return {};
  xmlChar* content = xmlNodeGetContent(xmlDocGetRootElement(document));
  std::string text(reinterpret_cast<const char*>(content));
  xmlFree(content);
  xmlFreeDoc(document);
  return text;
}

bool holds_xml_forbidden_byte(const std::string& bytes) {
  for (unsigned char c : bytes) {
    if (c < 0x20 && c != '\t' && c != '\n' && c != '\r') return true;
  }
  return bytes.find("\xEF\xBF\xBE") != std::string::npos ||
         bytes.find("\xEF\xBF\xBF") != std::string::npos;
}

class XmlCharacters : public ScratchFolder {};

TEST_F(XmlCharacters, XmlResultParsesAndShowsReplacementCharacters) {
  const fs::path file = write_format(hostile_result(), folder() / "orbilane_minmax.xml", "xml");
  const std::string text = parsed_text(read_file_bytes(file));
  EXPECT_NE(text.find(SHOWN), std::string::npos);
}

TEST_F(XmlCharacters, SpreadsheetContentParsesAndShowsReplacementCharacters) {
  const fs::path file = write_format(hostile_result(), folder() / "orbilane_minmax.ods", "ods");
  bool found = false;
  for (const auto& entry : fixtures::unzip_all(file)) {
    if (entry.name.ends_with(".xml")) {
      SCOPED_TRACE(entry.name);
      const std::string text = parsed_text(entry.content);
      if (entry.name == "content.xml") found = text.find(SHOWN) != std::string::npos;
    }
  }
  EXPECT_TRUE(found) << "content.xml lacks the designation as shown";
}

TEST_F(XmlCharacters, XlsPageHoldsNoForbiddenCharacter) {
  const fs::path file = write_format(hostile_result(), folder() / "orbilane_minmax.xls", "xls");
  const std::string bytes = read_file_bytes(file);
  EXPECT_FALSE(holds_xml_forbidden_byte(bytes));
  EXPECT_NE(bytes.find("C\xEF\xBF\xBD"), std::string::npos);
}

TEST(XmlEscape, ReplacesOnlyWhatXmlCannotHold) {
  struct Case {
    std::string in;
    std::string out;
  } cases[] = {
      {"plain", "plain"},
      {"tab\tline\nreturn\r", "tab\tline\nreturn\r"},
      {"a\x01z", "a\xEF\xBF\xBDz"},
      {"\x1F", "\xEF\xBF\xBD"},
      {"\xEF\xBF\xBE\xEF\xBF\xBF", "\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"\xEF\xBF\xBD kept", "\xEF\xBF\xBD kept"},
      {"\xEF\xBB\xBF and \xEF\xBF\xBC", "\xEF\xBB\xBF and \xEF\xBF\xBC"},
      {"\x7F \xC2\x85 <&>", "\x7F \xC2\x85 &lt;&amp;&gt;"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(xml_escape(c.in), c.out) << c.in;
  }
}

}  // namespace
}  // namespace orbilane
