// The night page opened in headless Chromium: one row per field, links to
// the analysed fields' pages, one chart sector per analysed field, folder
// names that look like markup kept as text, and the headings' sorting.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "e2e/headless_browser.hpp"
#include "orbilane/paths.hpp"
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
  const std::string csv =
      testing::tycho_csv({{"0.5", "350", "17.3", "", "A"}, {"2.5", "20", "18", "", "B"}});
  testing::write_file(root / "plain" / "known_objects.csv", csv);
  testing::write_file(
      root / fs::path(std::u8string(hostile.begin(), hostile.end())) / "known_objects.csv", csv);
  testing::write_file(root / "two" / "a.csv", csv);
  testing::write_file(root / "two" / "b.csv", csv);
  const auto run = testing::run_program(ORBILANE_EXECUTABLE, {path_text(root), "--recursive"});
  ASSERT_EQ(run.status, 2) << run.err;

  const std::string dom =
      browser::rendered_dom(root / "orbilane_night.html", temp.path() / "profile");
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

// A folder name with a byte that is not UTF-8 (possible on Linux) shows as
// U+FFFD, and its link is encoded from the name's own bytes, so that it
// opens the page that was written there.
TEST(NightPage, LinksAFolderNameThatIsNotUtf8ByItsBytes) {
  testing::TempDir temp;
  const fs::path root = fs::canonical(temp.path()) / "night";
  testing::write_file(root / "field\xFF" / "known_objects.csv",
                      testing::tycho_csv({{"0.5", "350", "17.3", "", "A"}}));
  const auto run = testing::run_program(ORBILANE_EXECUTABLE, {path_text(root), "--recursive"});
  ASSERT_EQ(run.status, 0) << run.err;

  const std::string dom =
      browser::rendered_dom(root / "orbilane_night.html", temp.path() / "profile");
  EXPECT_NE(dom.find("<a href=\"field%FF/known_objects.html\">field\uFFFD</a>"), std::string::npos)
      << dom;
  EXPECT_TRUE(fs::is_regular_file(root / "field\xFF" / "known_objects.html"));
}

// A page that holds the night page in a frame, clicks its headings and
// writes the folder order after each click as JSON.
constexpr std::string_view SORT_HARNESS = R"HTML(<!DOCTYPE html>
<html><body><pre id="report"></pre>
<iframe id="page" src="orbilane_night.html" width="1280" height="900"></iframe>
<script>
var frame = document.getElementById('page');
frame.addEventListener('load', function () {
  var d = frame.contentWindow.document, report = { initial: order() };
  function order() {
    return Array.from(d.querySelectorAll('#fields tbody tr')).map(function (r) { return r.cells[0].textContent; });
  }
  function click(label) {
    var th = Array.from(d.querySelectorAll('#fields thead th')).find(function (h) { return h.textContent === label; });
    th.click();
    return { order: order(), sort: th.getAttribute('aria-sort') };
  }
  report.clicks = [['Folder', click('Folder')], ['Objects', click('Objects')], ['Objects', click('Objects')],
                   ['Motion max', click('Motion max')], ['Status', click('Status')], ['Status', click('Status')]];
  document.getElementById('report').textContent = JSON.stringify(report);
});
</script></body></html>
)HTML";

std::vector<testing::ObjectRow> objects(int count, const std::string& speed) {
  std::vector<testing::ObjectRow> rows;
  for (int i = 0; i < count; ++i) rows.push_back({speed, "20", "18", "", "N" + std::to_string(i)});
  return rows;
}

TEST(NightPage, HeadingsSortNumbersAsNumbersAndASecondClickReverses) {
  testing::TempDir temp;
  const fs::path root = fs::canonical(temp.path()) / "night";
  // Counts and motions whose text order differs from their numeric order.
  testing::write_file(root / "a" / "known_objects.csv", testing::tycho_csv(objects(10, "9.5")));
  testing::write_file(root / "b" / "known_objects.csv", testing::tycho_csv(objects(9, "10.5")));
  testing::write_file(root / "c" / "known_objects.csv", testing::tycho_csv(objects(100, "2.5")));
  testing::write_file(root / "d" / "known_objects.csv", testing::tycho_csv(objects(9, "0.5")));
  testing::write_file(root / "e" / "one.csv", testing::tycho_csv(objects(1, "1")));
  testing::write_file(root / "e" / "two.csv", testing::tycho_csv(objects(1, "1")));
  const auto run = testing::run_program(ORBILANE_EXECUTABLE, {path_text(root), "--recursive"});
  ASSERT_EQ(run.status, 2) << run.err;  // "e" fails
  testing::write_file(root / "harness.html", SORT_HARNESS);

  const std::string dump =
      browser::rendered_dom(root / "harness.html", temp.path() / "profile",
                            {"--allow-file-access-from-files", "--virtual-time-budget=10000"});
  const std::size_t begin = dump.find("<pre id=\"report\">");
  ASSERT_NE(begin, std::string::npos) << dump;
  const std::size_t start = begin + std::string_view("<pre id=\"report\">").size();
  const std::string report_text = dump.substr(start, dump.find("</pre>", start) - start);
  ASSERT_FALSE(report_text.empty()) << "the harness did not finish";
  const auto report = nlohmann::json::parse(report_text);

  using Order = std::vector<std::string>;
  EXPECT_EQ(report["initial"], (Order{"a", "b", "c", "d", "e"}));
  struct Click {
    const char* heading;
    Order order;
    const char* sort;
  };
  // Ties keep the folder order in both directions; a field without a value
  // stays last in both.
  const Click clicks[] = {
      {"Folder", {"e", "d", "c", "b", "a"}, "descending"},
      {"Objects", {"b", "d", "a", "c", "e"}, "ascending"},
      {"Objects", {"c", "a", "b", "d", "e"}, "descending"},
      {"Motion max", {"d", "c", "a", "b", "e"}, "ascending"},
      {"Status", {"a", "b", "c", "d", "e"}, "ascending"},
      {"Status", {"e", "a", "b", "c", "d"}, "descending"},
  };
  ASSERT_EQ(report["clicks"].size(), std::size(clicks));
  for (std::size_t i = 0; i < std::size(clicks); ++i) {
    SCOPED_TRACE(std::to_string(i + 1) + ". click, on " + clicks[i].heading);
    EXPECT_EQ(report["clicks"][i][0], clicks[i].heading);
    EXPECT_EQ(report["clicks"][i][1]["order"], clicks[i].order);
    EXPECT_EQ(report["clicks"][i][1]["sort"], clicks[i].sort);
  }
}

}  // namespace
}  // namespace orbilane
