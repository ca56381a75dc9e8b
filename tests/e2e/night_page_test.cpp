// The night page opened in headless Chromium: one row per field, links to
// the analysed fields' pages, one chart sector per analysed field, and
// folder names that look like markup kept as text.
#include <gtest/gtest.h>

#include <string>

#include "e2e/headless_browser.hpp"
#include "orbilane/orbilane.hpp"
#include "support/test_support.hpp"

namespace orbilane {
namespace {

std::size_t occurrences(const std::string& text, const std::string& part) {
  std::size_t count = 0;
  for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

TEST(NightPage, RowsLinksChartAndNamesAsText) {
  testing::TempDir temp;
  const fs::path root = fs::canonical(temp.path()) / "night";
  const std::string hostile = "<img src=x onerror=alert(1)> & Grüße";
  const std::string csv = testing::tycho_csv(
      {{"0.5", "350", "17.3", "", "A"}, {"2.5", "20", "18", "", "B"}});
  testing::write_file(root / "plain" / "known_objects.csv", csv);
  testing::write_file(root / fs::path(std::u8string(hostile.begin(), hostile.end())) /
                          "known_objects.csv",
                      csv);
  testing::write_file(root / "two" / "a.csv", csv);
  testing::write_file(root / "two" / "b.csv", csv);
  const auto run = testing::run_program(ORBILANE_EXECUTABLE, {path_text(root), "--recursive"});
  ASSERT_EQ(run.status, 2) << run.err;

  const std::string dom = browser::rendered_dom(root / "orbilane_night.html", temp.path() / "profile");
  const std::size_t body = dom.find("<tbody>");
  ASSERT_NE(body, std::string::npos) << dom;
  const std::string rows = dom.substr(body, dom.find("</tbody>") - body);
  EXPECT_EQ(occurrences(rows, "<tr "), 3u) << rows;
  EXPECT_EQ(occurrences(rows, "<a "), 2u) << rows;
  EXPECT_NE(rows.find("href=\"plain/known_objects.html\""), std::string::npos) << rows;
  EXPECT_NE(rows.find("href=\"%3Cimg%20src%3Dx%20onerror%3Dalert(1)%3E%20%26%20Gr%C3%BC%C3%9Fe/"
                      "known_objects.html\""),
            std::string::npos)
      << rows;
  // The name is text: escaped in the dump, never an element.
  EXPECT_NE(rows.find("&lt;img src=x onerror=alert(1)&gt; &amp; Grüße"), std::string::npos);
  EXPECT_EQ(dom.find("<img"), std::string::npos);
  EXPECT_NE(rows.find("class=\"failed\""), std::string::npos);
  EXPECT_EQ(occurrences(dom, "class=\"sector\""), 2u);
  EXPECT_EQ(occurrences(dom, "data-folder=\"plain\""), 1u);
  EXPECT_NE(dom.find("fields: 3; analysed: 2; failed: 1; need Tycho: 0"), std::string::npos);
}

}  // namespace
}  // namespace orbilane
