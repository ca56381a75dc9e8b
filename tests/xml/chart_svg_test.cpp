// The chart's SVG file read back by a real XML parser: a standalone SVG
// document whose limits carry the result's numbers, text escaped, and the
// marks of the window (chosen limits, the bold one) as drawn there.
#include <libxml/parser.h>
#include <libxml/tree.h>

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <numbers>
#include <string>
#include <vector>

#include "export/export_fixtures.hpp"
#include "orbilane/chart.hpp"
#include "orbilane/number_text.hpp"
#include "orbilane/range_analysis.hpp"
#include "orbilane/whole_file.hpp"

namespace orbilane {
namespace {

using fixtures::ScratchFolder;

// Two limits: the crossing row (349 -> 371) and a whole ring.
AnalysisResult two_limits() {
  RangeRow crossing = fixtures::crossing_row();
  // The ring starts as a copy of the crossing row, so every field not set below is the same in
  // both rows.
  RangeRow ring = crossing;
  ring.mag_low = 19;
  ring.mag_high = 20;
  ring.speed_low = 0.2;
  ring.speed_high = 2.5;
  ring.pa_low = 10;
  ring.pa_high = 10;
  // Start and end are both 10, which alone could also mean a window of no width; the span of 360
  // marks the full turn, and the sweep of 360 checked below belongs to this row.
  ring.pa_span = 360;
  return fixtures::result_with({crossing, ring});
}

// One parsed element, copied out of the libxml2 tree. The text is that of the whole subtree, so a
// group also holds the text of its descendants.
struct Element {
  std::string name;
  std::map<std::string, std::string> attributes;
  std::string text;
};

// Every element of the document in order; fails the test when the text is
// not well-formed.
class Document {
 public:
  explicit Document(const std::string& xml)
      : doc_(xmlReadMemory(xml.data(), static_cast<int>(xml.size()), "chart.svg", nullptr,
                           XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING)) {
    // A failed expectation does not leave the constructor, so each test asserts that doc() is not
    // null before it looks at the elements.
    EXPECT_NE(doc_, nullptr) << "not well-formed";
    if (doc_) collect(xmlDocGetRootElement(doc_));
  }
  ~Document() { xmlFreeDoc(doc_); }
  // The destructor frees the tree, so a copy would free it a second time.
  Document(const Document&) = delete;
  Document& operator=(const Document&) = delete;

  xmlDocPtr doc() const { return doc_; }
  std::vector<Element> elements;

  // Compares the whole attribute value, not single class words: "limit" does not match "limit
  // is-active". The matches are copies in document order.
  std::vector<Element> with(const std::string& name, const std::string& attribute,
                            const std::string& value) const {
    std::vector<Element> found;
    for (const Element& e : elements) {
      auto it = e.attributes.find(attribute);
      if (e.name == name && it != e.attributes.end() && it->second == value) found.push_back(e);
    }
    return found;
  }

 private:
  // Walks the siblings and goes down into each element after storing it, so parents precede their
  // children and elements.front() is the root. Text nodes are skipped here; their content arrives
  // through the parent's text.
  void collect(xmlNodePtr node) {
    for (; node != nullptr; node = node->next) {
      if (node->type != XML_ELEMENT_NODE) continue;
      Element e;
      e.name = reinterpret_cast<const char*>(node->name);
      for (xmlAttrPtr a = node->properties; a != nullptr; a = a->next) {
        // libxml2 returns a newly allocated string with the escapes already resolved; it is copied
        // into the map and must then be released with xmlFree.
        xmlChar* value = xmlNodeGetContent(reinterpret_cast<xmlNodePtr>(a));
        e.attributes[reinterpret_cast<const char*>(a->name)] = reinterpret_cast<char*>(value);
        xmlFree(value);
      }
      xmlChar* text = xmlNodeGetContent(node);
      e.text = reinterpret_cast<char*>(text);
      xmlFree(text);
      elements.push_back(std::move(e));
      collect(node->children);
    }
  }

  xmlDocPtr doc_;
};

// Throws when the text does not begin with a number; anything after the number is ignored.
double number_of(const std::string& text) { return std::stod(text); }

class ChartSvg : public ScratchFolder {};

TEST_F(ChartSvg, IsAStandaloneSvgWhoseSectorsCarryTheRowsNumbers) {
  const AnalysisResult result = two_limits();
  const fs::path file =
      write_chart_svg(chart_geometry(result), {}, folder() / "chart" / "orbilane_chart.svg");
  const std::string bytes = read_file_bytes(file);
  EXPECT_TRUE(bytes.starts_with("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<svg ")) << bytes;
  Document svg(bytes);
  ASSERT_NE(svg.doc(), nullptr);
  xmlNodePtr root = xmlDocGetRootElement(svg.doc());
  EXPECT_STREQ(reinterpret_cast<const char*>(root->name), "svg");
  ASSERT_NE(root->ns, nullptr);
  EXPECT_STREQ(reinterpret_cast<const char*>(root->ns->href), "http://www.w3.org/2000/svg");
  EXPECT_EQ(svg.elements.front().attributes.at("viewBox"), "0 0 810.00 640.00");

  // The rim is 2.5, so radius r = 250 sqrt(motion / 2.5).
  auto radius = [](double motion) { return 250.0 * std::sqrt(motion / 2.5); };
  for (std::size_t i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    const RangeRow& row = result.ranges[i];
    std::vector<Element> sectors = svg.with("path", "class", "sector sector--expanded");
    // Stops here unless there are exactly two, since the index 1 - i below relies on it.
    ASSERT_EQ(sectors.size(), 2u);
    // Drawn faintest first: the last row's sector comes first.
    const Element& sector = sectors[1 - i];
    EXPECT_DOUBLE_EQ(number_of(sector.attributes.at("data-pa-start")), row.pa_low);
    // The crossing row runs from 349 to 371, a sweep of 22 across north.
    EXPECT_DOUBLE_EQ(number_of(sector.attributes.at("data-pa-sweep")), i == 0 ? 22.0 : 360.0);
    EXPECT_DOUBLE_EQ(number_of(sector.attributes.at("data-motion-low")), row.speed_low);
    EXPECT_DOUBLE_EQ(number_of(sector.attributes.at("data-motion-high")), row.speed_high);
    // Half a unit of the second decimal, enough for a radius rounded to two places.
    EXPECT_NEAR(number_of(sector.attributes.at("data-r1")), radius(row.speed_high), 0.005);
    // The path starts on the outer radius at the window's start (at the top
    // for the ring).
    const double start = i == 0 ? row.pa_low * std::numbers::pi / 180 : 0;
    // Only the move before the first arc is compared. Angles count from the top towards the right
    // around the centre (320, 320): the ring, with radius 250 and start 0, begins at "M320.00
    // 70.00", although its data-pa-start is 10.
    const std::string d = sector.attributes.at("d");
    EXPECT_EQ(d.substr(0, d.find(" A")),
              "M" + fixed_decimal_text(320 + radius(row.speed_high) * std::sin(start), 2) + " " +
                  fixed_decimal_text(320 - radius(row.speed_high) * std::cos(start), 2));
    // Its hover text names the limit, "<19", parsed back from its escape.
    EXPECT_TRUE(sector.text.starts_with("<" + std::to_string(row.mag_high) + " \u00b7 "))
        << sector.text;
  }
  // With default marks neither group carries an extra class word, so the exact value "limit" finds
  // both.
  EXPECT_EQ(svg.with("g", "class", "limit").size(), 2u);
  EXPECT_EQ(svg.with("text", "data-limit-index", "0").at(0).text, "<19");
}

TEST_F(ChartSvg, ShowsTheWindowsMarks) {
  ChartMarks marks;
  marks.active = {1};
  // The bold limit is deliberately not the chosen one, so each mark shows on a group of its own
  // and bold can be seen not to prevent fading.
  marks.bold = 0;
  const std::string bytes = chart_svg(chart_geometry(two_limits()), marks);
  Document svg(bytes);
  ASSERT_NE(svg.doc(), nullptr);
  std::vector<Element> active = svg.with("g", "class", "limit is-active");
  ASSERT_EQ(active.size(), 1u);
  EXPECT_EQ(active[0].attributes.at("data-limit-index"), "1");
  // A chosen limit has no opacity attribute at all, rather than one of full value.
  EXPECT_EQ(active[0].attributes.count("opacity"), 0u);
  std::vector<Element> faint = svg.with("g", "class", "limit is-bold");
  ASSERT_EQ(faint.size(), 1u);
  EXPECT_EQ(faint[0].attributes.at("opacity"), "0.18");
  // at(0) throws when nothing matches, so a missing label fails the test instead of reading past
  // the end.
  EXPECT_EQ(svg.with("text", "data-limit-index", "0").at(0).attributes.at("font-weight"), "bold");
  EXPECT_EQ(svg.with("text", "data-limit-index", "1").at(0).attributes.count("font-weight"), 0u);
  // The legend fades the same limits.
  EXPECT_EQ(svg.with("rect", "data-limit-index", "0").at(0).attributes.at("opacity"), "0.18");
  EXPECT_EQ(svg.with("rect", "data-limit-index", "1").at(0).attributes.count("opacity"), 0u);
}

TEST_F(ChartSvg, AnEmptyResultSaysSo) {
  Document svg(chart_svg(chart_geometry(fixtures::result_with({}))));
  ASSERT_NE(svg.doc(), nullptr);
  EXPECT_TRUE(svg.with("g", "class", "limit").empty());
  bool said = false;
  // Equality needs an element whose entire text is this sentence; an ancestor with further text in
  // it would not count.
  for (const Element& e : svg.elements) said = said || e.text == "No objects to draw";
  EXPECT_TRUE(said);
}

}  // namespace
}  // namespace orbilane
