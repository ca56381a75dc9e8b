// The result page opened in headless Chromium: the table, the chart, the
// version and the downloads must come out of the embedded data, and
// designations that look like markup must stay text.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "e2e/headless_browser.hpp"
#include "orbilane/range_analysis.hpp"
#include "orbilane/renderings.hpp"
#include "orbilane/version.hpp"
#include "support/test_support.hpp"

namespace orbilane {
namespace {

using browser::file_url;
using browser::find_on_path;
using browser::rendered_dom;
using testing::ObjectRow;
using testing::read_file;
using testing::run_program;
using testing::TempDir;
using testing::tycho_csv;
using testing::write_file;

// ------------------------------------------------- reading the DOM dump

// Chromium writes text with these entities; everything else as it is.
std::string decode_entities(std::string_view text) {
  static const std::vector<std::pair<std::string_view, std::string_view>> entities = {
      {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&nbsp;", "\xC2\xA0"}, {"&amp;", "&"}};
  std::string out;
  for (std::size_t i = 0; i < text.size();) {
    bool replaced = false;
    for (const auto& [entity, character] : entities) {
      if (text.substr(i, entity.size()) == entity) {
        out += character;
        i += entity.size();
        replaced = true;
        break;
      }
    }
    if (!replaced) out += text[i++];
  }
  return out;
}

// The text content of serialised markup: tags dropped, entities decoded.
std::string text_of(std::string_view html) {
  std::string out;
  bool in_tag = false;
  char quote = 0;
  for (char c : html) {
    if (in_tag) {
      if (quote) {
        if (c == quote) quote = 0;
      } else if (c == '"' || c == '\'') {
        quote = c;
      } else if (c == '>') {
        in_tag = false;
      }
    } else if (c == '<') {
      in_tag = true;
    } else {
      out += c;
    }
  }
  return decode_entities(out);
}

// Every element whose serialised form starts with `start`, from there to its
// first `close`; the elements read this way do not nest.
std::vector<std::string> elements(std::string_view html, std::string_view start,
                                  std::string_view close) {
  std::vector<std::string> found;
  for (std::size_t at = html.find(start); at != std::string_view::npos;
       at = html.find(start, at + 1)) {
    const std::size_t end = html.find(close, at);
    if (end == std::string_view::npos) break;
    found.emplace_back(html.substr(at, end + close.size() - at));
  }
  return found;
}

std::string start_tag(std::string_view element) {
  return std::string(element.substr(0, element.find('>') + 1));
}

std::string attribute(std::string_view element, std::string_view name) {
  const std::string tag = start_tag(element);
  const std::string key = " " + std::string(name) + "=\"";
  const std::size_t at = tag.find(key);
  if (at == std::string::npos) return "<absent>";
  const std::size_t begin = at + key.size();
  return decode_entities(std::string_view(tag).substr(begin, tag.find('"', begin) - begin));
}

double number_attribute(std::string_view element, std::string_view name) {
  return std::stod(attribute(element, name));
}

// The page's own markup, before the script elements at the end of the body
// (which hold the data and would match every search).
std::string visible_markup(const std::string& dom) {
  const std::size_t body = dom.find("<body");
  const std::size_t scripts = dom.find("<script", body);
  return dom.substr(body, scripts - body);
}

std::string between(const std::string& html, std::string_view open, std::string_view close) {
  const std::size_t begin = html.find(open);
  if (begin == std::string::npos) return {};
  const std::size_t end = html.find(close, begin);
  return html.substr(begin, end - begin);
}

// ------------------------------------------------------------- fixture

// A data folder with a Known Objects CSV, the command run on it, and the
// page it wrote.
class PageTest : public ::testing::Test {
 protected:
  fs::path folder() const { return scratch_ / "data"; }
  fs::path page() const { return folder() / "known_objects.html"; }
  fs::path next_profile() { return scratch_ / ("profile-" + std::to_string(++profiles_)); }

  // Writes the CSV, runs the program on the folder and returns the result
  // that the page must show (the same analysis, done here).
  AnalysisResult run_on(const std::vector<ObjectRow>& rows) {
    const fs::path csv = folder() / "known_objects.csv";
    write_file(csv, tycho_csv(rows));
    const auto run = run_program(ORBILANE_EXECUTABLE, {folder().string()});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(fs::is_regular_file(page())) << "no page written; output: " << run.out << run.err;
    return analyze_csv(csv);
  }

  std::string dom(const std::vector<std::string>& extra_flags = {}) {
    return rendered_dom(page(), next_profile(), extra_flags);
  }

  TempDir scratch_;
  int profiles_ = 0;
};

// Designations that break pages which paste data into markup or scripts.
// Names holding quotation marks are written as quoted CSV fields.
const std::vector<ObjectRow> HOSTILE_FIELD = {
    {"0.512", "350.5", "17.3", "433", "Eros"},
    {"1.234", "5.2", "17.9", "", "2001 AB"},
    {"0.800", "20.0", "18.4", "", R"("</script><script>document.title=""pwned""</script>")"},
    {"0.650", "300.0", "18.9", "", "<!--<script>"},
    {"0.450", "10.0", "19.2", "", "{{APP_VERSION}}"},
    {"0.300", "90.0", "19.5", "", R"("<img src=x onerror=""document.title='img'"">")"},
    {"0.700", "180.0", "20.1", "77", R"("""Quoted"" & 'apostrophe' <b>bold</b>")"},
};

TEST_F(PageTest, ShowsEveryRowWithTheProgramsLabelsAndKeepsDesignationsAsText) {
  const AnalysisResult expected = run_on(HOSTILE_FIELD);
  ASSERT_EQ(expected.range_count, 4);
  const std::string dump = dom();
  const std::string markup = visible_markup(dump);

  // The data loaded and nothing ran that should not have.
  EXPECT_NE(markup.find("id=\"notice\" role=\"alert\" hidden"), std::string::npos)
      << "the page reports unreadable data";
  EXPECT_NE(dump.find("<title>Known Objects ranges – Orbilane 1.4.1</title>"), std::string::npos);
  EXPECT_EQ(markup.find("<img src=\"x\""), std::string::npos);
  EXPECT_EQ(markup.find("<b>"), std::string::npos);

  const std::vector<std::string> rows =
      elements(between(markup, "<tbody id=\"result-rows\">", "</tbody>"), "<tr ", "</tr>");
  ASSERT_EQ(rows.size(), expected.ranges.size());
  for (std::size_t i = 0; i < rows.size(); ++i) {
    SCOPED_TRACE("row " + std::to_string(i));
    const DisplayRow labels = display_row(expected.ranges[i]);
    EXPECT_EQ(attribute(rows[i], "data-mag-limit"), std::to_string(expected.ranges[i].mag_high));
    const std::vector<std::string> cells = elements(rows[i], "<td", "</td>");
    ASSERT_EQ(cells.size(), DISPLAY_COLUMNS.size());
    for (std::size_t column = 0; column < DISPLAY_COLUMNS.size(); ++column) {
      EXPECT_EQ(attribute(cells[column], "data-column"), DISPLAY_COLUMNS[column].heading);
      EXPECT_EQ(text_of(cells[column]), labels.*DISPLAY_COLUMNS[column].field);
    }
  }
  // Spelled out once, so a label check that went wrong both ways still fails.
  EXPECT_EQ(text_of(elements(rows.back(), "<td", "</td>").back()),
            "433 Eros; 2001 AB; </script><script>document.title=\"pwned\"</script>; <!--<script>; "
            "{{APP_VERSION}}; <img src=x onerror=\"document.title='img'\">; "
            "77 \"Quoted\" & 'apostrophe' <b>bold</b>");

  const std::vector<std::string> headings =
      elements(between(markup, "<thead>", "</thead>"), "<th ", "</th>");
  ASSERT_EQ(headings.size(), DISPLAY_COLUMNS.size());
  for (std::size_t column = 0; column < headings.size(); ++column) {
    EXPECT_EQ(text_of(headings[column]), DISPLAY_COLUMNS[column].heading);
  }
  EXPECT_EQ(attribute(headings[0], "aria-sort"), "ascending");

  EXPECT_EQ(text_of(between(markup, "<span id=\"app-version\">", "</span>")), "1.4.1");
  const std::string history =
      text_of(between(markup, "<pre class=\"history\" id=\"version-history\">", "</pre>"));
  EXPECT_EQ(history.rfind("1.4.1\n", 0), 0u) << history;
}

TEST_F(PageTest, DrawsOneExpandedAndOneActualSectorPerLimit) {
  const AnalysisResult expected = run_on(HOSTILE_FIELD);
  const std::string markup = visible_markup(dom());

  const std::vector<std::string> limits = elements(markup, "<g class=\"limit\" ", "</g>");
  ASSERT_EQ(limits.size(), expected.ranges.size());
  // Drawn faintest first, so that the brighter, smaller sectors lie on top.
  for (std::size_t i = 0; i < limits.size(); ++i) {
    const RangeRow& row = expected.ranges[expected.ranges.size() - 1 - i];
    SCOPED_TRACE("limit <" + std::to_string(row.mag_high));
    EXPECT_EQ(attribute(limits[i], "data-mag-limit"), std::to_string(row.mag_high));
    const auto expanded = elements(limits[i], "<path class=\"sector sector--expanded\"", ">");
    const auto actual = elements(limits[i], "<path class=\"sector sector--actual\"", ">");
    ASSERT_EQ(expanded.size(), 1u);
    ASSERT_EQ(actual.size(), 1u);
    EXPECT_EQ(number_attribute(expanded[0], "data-pa-start"), row.pa_low);
    EXPECT_EQ(number_attribute(expanded[0], "data-pa-sweep"), row.pa_high - row.pa_low);
    EXPECT_EQ(number_attribute(expanded[0], "data-motion-low"), row.speed_low);
    EXPECT_EQ(number_attribute(expanded[0], "data-motion-high"), row.speed_high);
    EXPECT_EQ(number_attribute(actual[0], "data-pa-start"), row.actual_pa_min);
    EXPECT_EQ(number_attribute(actual[0], "data-pa-sweep"), row.actual_pa_max - row.actual_pa_min);
    EXPECT_EQ(number_attribute(actual[0], "data-motion-low"), row.actual_speed_min);
    EXPECT_EQ(number_attribute(actual[0], "data-motion-high"), row.actual_speed_max);
    EXPECT_NE(attribute(expanded[0], "d").find(" A"), std::string::npos) << "no arc drawn";
  }
  // The first limit crosses 0 degrees: 349 through 367.
  EXPECT_EQ(
      number_attribute(elements(limits.back(), "<path class=\"sector sector--expanded\"", ">")[0],
                       "data-pa-sweep"),
      18.0);
  EXPECT_EQ(elements(markup, "<button class=\"legend__button\"", "</button>").size(),
            expected.ranges.size());
}

struct ChartCase {
  std::string name;
  std::vector<ObjectRow> rows;
  double pa_start;  // of the faintest limit's expanded sector
  double pa_sweep;
  int subpaths;  // "M" commands in its outline: 2 for a whole ring
  bool actual_is_point;
};

std::vector<ObjectRow> ring_without_gap() {
  std::vector<ObjectRow> rows;
  for (int i = 0; i < 180; ++i) {
    rows.push_back({"0.5", std::to_string(0.5 + 2 * i), "16.5", "", "Ring " + std::to_string(i)});
  }
  return rows;
}

// Gaps of 0.7 degrees from 0.5 to 358.9: the widest gap is the one across
// 0, so the widened interval starts at -1 and ends at 360, and its stored
// ends (359 and 360) no longer show that it covers the whole circle.
std::vector<ObjectRow> ring_through_north() {
  std::vector<ObjectRow> rows;
  for (int i = 0; i <= 512; ++i) {
    rows.push_back(
        {"0.5", std::to_string(0.5 + 0.7 * i), "16.5", "", "Dense " + std::to_string(i)});
  }
  return rows;
}

TEST_F(PageTest, ChartHandlesCrossingFullAndSinglePositionIntervals) {
  const std::vector<ChartCase> cases = {
      {"single object at 0 deg", {{"0.5", "0.0", "17.3", "433", "Eros"}}, 359.0, 2.0, 1, true},
      {"interval across 0 deg",
       {{"0.4", "350", "17.1", "", "A"}, {"0.6", "10", "17.2", "", "B"}},
       349.0,
       22.0,
       1,
       false},
      {"ring without a gap", ring_without_gap(), 1.0, 360.0, 2, false},
      {"ring whose widest gap crosses 0 deg", ring_through_north(), 359.0, 360.0, 2, false},
  };
  for (const ChartCase& c : cases) {
    SCOPED_TRACE(c.name);
    run_on(c.rows);
    const std::string markup = visible_markup(dom());
    const std::vector<std::string> limits = elements(markup, "<g class=\"limit\" ", "</g>");
    ASSERT_EQ(limits.size(), 1u);
    const auto expanded = elements(limits[0], "<path class=\"sector sector--expanded\"", ">");
    ASSERT_EQ(expanded.size(), 1u);
    EXPECT_EQ(number_attribute(expanded[0], "data-pa-start"), c.pa_start);
    EXPECT_EQ(number_attribute(expanded[0], "data-pa-sweep"), c.pa_sweep);
    const std::string outline = attribute(expanded[0], "d");
    EXPECT_EQ(std::count(outline.begin(), outline.end(), 'M'), c.subpaths) << outline;
    EXPECT_EQ(limits[0].find("sector--point") != std::string::npos, c.actual_is_point);
  }
}

// A page that holds the result page in a frame, clicks through it and writes
// what it saw as JSON. File pages may reach into each other's frames only
// with --allow-file-access-from-files.
constexpr std::string_view HARNESS = R"HTML(<!DOCTYPE html>
<html><body><pre id="report"></pre>
<iframe id="page" src="known_objects.html" width="1280" height="900"></iframe>
<script>
var frame = document.getElementById('page');
frame.addEventListener('load', function () {
  var w = frame.contentWindow, d = w.document, report = {};
  function order() {
    return Array.from(d.querySelectorAll('#result-rows tr')).map(function (r) { return r.getAttribute('data-mag-limit'); });
  }
  function heading(i) { return d.querySelectorAll('#result-head th')[i]; }
  function click(i) { heading(i).querySelector('button').click(); return { order: order(), sort: heading(i).getAttribute('aria-sort') }; }
  report.initial = order();
  report.magFirstClick = click(0);
  report.actualMagFirstClick = click(2);
  report.actualMagSecondClick = click(2);
  report.countFirstClick = click(1);

  var saved = [], blobs = [];
  var createUrl = w.URL.createObjectURL;
  w.URL.createObjectURL = function (blob) { blobs.push(blob); return createUrl.call(w.URL, blob); };
  w.HTMLAnchorElement.prototype.click = function () { saved.push(this.download); };
  d.querySelectorAll('button[data-download]').forEach(function (b) { b.click(); });
  Promise.all(blobs.map(function (b) { return b.arrayBuffer(); })).then(function (buffers) {
    report.downloads = buffers.map(function (buffer, i) {
      var hex = Array.from(new Uint8Array(buffer), function (b) { return (b < 16 ? '0' : '') + b.toString(16); }).join('');
      return { file: saved[i], type: blobs[i].type, hex: hex };
    });
    document.getElementById('report').textContent = JSON.stringify(report);
  });
});
</script></body></html>
)HTML";

std::string hex_of(const std::string& bytes) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string hex;
  for (unsigned char c : bytes) {
    hex += digits[c >> 4];
    hex += digits[c & 15];
  }
  return hex;
}

TEST_F(PageTest, SortsByHeadingsStablyAndSavesTheThreeDownloads) {
  run_on(HOSTILE_FIELD);
  write_file(folder() / "harness.html", HARNESS);
  const std::string dump =
      rendered_dom(folder() / "harness.html", next_profile(),
                   {"--allow-file-access-from-files", "--virtual-time-budget=10000"});
  const std::string report_text = text_of(between(dump, "<pre id=\"report\">", "</pre>"));
  ASSERT_FALSE(report_text.empty()) << "the harness did not finish";
  const auto report = nlohmann::json::parse(report_text);

  using Order = std::vector<std::string>;
  EXPECT_EQ(report["initial"], (Order{"18", "19", "20", "21"}));
  // The table starts ascending by limit, so the first click reverses it.
  EXPECT_EQ(report["magFirstClick"]["order"], (Order{"21", "20", "19", "18"}));
  EXPECT_EQ(report["magFirstClick"]["sort"], "descending");
  // Every row has the same smallest magnitude: both directions keep the
  // result's order.
  EXPECT_EQ(report["actualMagFirstClick"]["order"], (Order{"18", "19", "20", "21"}));
  EXPECT_EQ(report["actualMagFirstClick"]["sort"], "ascending");
  EXPECT_EQ(report["actualMagSecondClick"]["order"], (Order{"18", "19", "20", "21"}));
  EXPECT_EQ(report["actualMagSecondClick"]["sort"], "descending");
  EXPECT_EQ(report["countFirstClick"]["order"], (Order{"18", "19", "20", "21"}));

  // The command wrote the same texts as files; on this platform their line
  // ends match the page's texts byte for byte.
  const std::vector<std::pair<std::string, std::string>> downloads = {
      {"orbilane_minmax.json", "application/json;charset=utf-8"},
      {"orbilane_minmax.txt", "text/plain;charset=utf-8"},
      {"orbilane_minmax.csv", "text/csv;charset=utf-8"},
  };
  ASSERT_EQ(report["downloads"].size(), downloads.size());
  for (std::size_t i = 0; i < downloads.size(); ++i) {
    SCOPED_TRACE(downloads[i].first);
    EXPECT_EQ(report["downloads"][i]["file"], downloads[i].first);
    EXPECT_EQ(report["downloads"][i]["type"], downloads[i].second);
    EXPECT_EQ(report["downloads"][i]["hex"], hex_of(read_file(folder() / downloads[i].first)));
  }
  EXPECT_EQ(report["downloads"][2]["hex"].get<std::string>().rfind("efbbbf", 0), 0u)
      << "CSV without byte-order mark";
}

}  // namespace
}  // namespace orbilane
