/*
 * Checks the HTML page made from a result, first the script data embedded in it and then the whole
 * written file. as_json and read_page_data turn the embedded script back into JSON values, which
 * are compared with the result and its text, CSV and JSON renderings. The escaper is also run
 * alone, with its input cut at varying places. The WebsitePage fixture supplies small templates in
 * a scratch folder, and its tests cover filling, destination paths and failures.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "export/export_fixtures.hpp"
#include "orbilane/errors.hpp"
#include "orbilane/json_text.hpp"
#include "orbilane/page.hpp"
#include "orbilane/range_analysis.hpp"
#include "orbilane/renderings.hpp"
#include "orbilane/text.hpp"
#include "orbilane/version.hpp"

namespace orbilane {
namespace {

using fixtures::crossing_row;
using fixtures::one_row_result;
using fixtures::result_with;
using testing::read_file;
using testing::write_file;

// Reads script string literals the way a browser does: an escape that JSON
// also knows stays, any other backslash escape stands for its character.
std::string as_json(const std::string& script) {
  std::string out;
  bool in_string = false;
  for (std::size_t i = 0; i < script.size(); ++i) {
    const char c = script[i];
    // Takes the backslash and its character together, so an escaped quote cannot end the string
    // and the second half of a double backslash cannot start a new escape. For example {\{ becomes
    // {{, while \/ stays as it is for the JSON parser. A backslash at the very end has no partner
    // and is copied.
    if (in_string && c == '\\' && i + 1 < script.size()) {
      const char next = script[++i];
      if (std::string_view("\"\\/bfnrtu").find(next) != std::string_view::npos) out += '\\';
      out += next;
      continue;
    }
    if (c == '"') in_string = !in_string;
    out += c;
  }
  return out;
}

struct PageData {
  nlohmann::json result;
  nlohmann::json downloads;
};

// Cuts the script into its two assigned values and parses both. The checks are EXPECT because
// gtest's ASSERT macros need a function returning void.
PageData read_page_data(const std::string& data) {
  const std::string first = "window.ORBILANE = ";
  const std::string second = ";\nwindow.KNOWN_OBJECT_DOWNLOADS = ";
  const std::string decoded = as_json(data);
  EXPECT_EQ(decoded.rfind(first, 0), 0u);
  // JSON writes a line feed inside a string as an escape, so the raw one in `second` cannot match
  // within the data, and the first hit is the real boundary.
  const std::size_t boundary = decoded.find(second);
  EXPECT_NE(boundary, std::string::npos);
  // This closing semicolon is the 1 subtracted from the length below; left in, it would make the
  // second parse fail.
  EXPECT_EQ(decoded.back(), ';');
  return {nlohmann::json::parse(decoded.substr(first.size(), boundary - first.size())),
          nlohmann::json::parse(decoded.substr(boundary + second.size(),
                                               decoded.size() - 1 - boundary - second.size()))};
}

// Moves on by one character after a hit, so overlapping matches count too: "aa" occurs twice in
// "aaa".
std::size_t occurrences(const std::string& text, const std::string& piece) {
  std::size_t count = 0;
  for (auto at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1)) {
    ++count;
  }
  return count;
}

TEST(EmbeddedData, CarriesTheResultAndTheThreeDownloads) {
  const AnalysisResult result = one_row_result();
  const std::string data = _embedded_data(result);
  const PageData page = read_page_data(data);
  EXPECT_EQ(page.result, nlohmann::json::parse(json_text(to_json(result))));
  ASSERT_TRUE(page.downloads.is_object());
  std::vector<std::string> keys;
  for (const auto& [key, value] : page.downloads.items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"csv", "json", "txt"}));  // nlohmann sorts keys
  // The JSON download ends with a line feed that json_text does not supply, and the CSV download
  // starts with the three UTF-8 bytes of the byte-order mark, which csv_text leaves out.
  EXPECT_EQ(page.downloads["json"], json_text(to_json(result)) + "\n");
  EXPECT_EQ(page.downloads["txt"], text_table(result));
  EXPECT_EQ(page.downloads["csv"], "\xEF\xBB\xBF" + csv_text(result));
  // Key order in the text itself, the byte-order mark as a character and the
  // CSV record ends as escapes.
  EXPECT_LT(data.find("{\"json\": "), data.find(", \"txt\": "));
  EXPECT_LT(data.find(", \"txt\": "), data.find(", \"csv\": \"\xEF\xBB\xBF"
                                                "Magnitude_limit"));
  EXPECT_NE(data.find("Object_names\\r\\n"), std::string::npos);
}

// Data that would end the script element, open a comment, or form a
// placeholder is written so that none of this happens, and still reads back
// unchanged.
TEST(EmbeddedData, DesignationsCannotBreakOutOfTheScript) {
  RangeRow row = crossing_row();
  // The names cover a closing tag, a comment start, placeholders, an odd run of braces and a
  // backslash directly before braces, where the added escape must not merge with the one JSON
  // writes.
  const std::vector<std::string> names = {"</script><script>alert(1)</script>", "<!-- x",
                                          "{{INLINE_APP}} {{APP_VERSION}}", "{{{", "a\\{{b"};
  row.examples = DesignationList(names);
  const std::string data = _embedded_data(result_with({row}));
  EXPECT_EQ(data.find("</"), std::string::npos);
  EXPECT_EQ(data.find("<!--"), std::string::npos);
  EXPECT_EQ(data.find("{{"), std::string::npos);
  EXPECT_NE(data.find("<\\/script>"), std::string::npos);
  EXPECT_NE(data.find("<\\!-- x"), std::string::npos);
  // A backslash goes between each two neighbouring braces. With just one, {{{ would become {\{{
  // and still hold a pair.
  EXPECT_NE(data.find("\"{\\{\\{\""), std::string::npos);

  const PageData page = read_page_data(data);
  EXPECT_EQ(page.result["ranges"][0]["examples"], nlohmann::json(names));
  EXPECT_EQ(page.downloads["txt"], text_table(result_with({row})));
}

// The escapes come out the same wherever the text is cut between pieces.
TEST(PageDataEscaper, EscapesTheSameWhereverTheTextIsCut) {
  // Holds near misses as well: <!-e, <x and the single brace at the end must come out unchanged.
  // Whether <! opens a comment shows only two characters later, although the backslash belongs
  // right after the <, so the escaper has to remember text across feed() calls.
  const std::string text = "a</b<!--c{{{d<!-e<x{";
  const std::string escaped = "a<\\/b<\\!--c{\\{\\{d<!-e<x{";
  // The 20 characters give 231 pairs of cuts, among them empty pieces at the start, middle and
  // end.
  for (std::size_t first = 0; first <= text.size(); ++first) {
    for (std::size_t second = first; second <= text.size(); ++second) {
      std::string out;
      // A new escaper for each pair of cuts, because it carries state from one feed() to the next;
      // `out` is compared only after finish().
      PageDataEscaper escaper([&](std::string_view piece) { out += piece; });
      escaper.feed(std::string_view(text).substr(0, first));
      escaper.feed(std::string_view(text).substr(first, second - first));
      escaper.feed(std::string_view(text).substr(second));
      escaper.finish();
      EXPECT_EQ(out, escaped) << "cuts at " << first << " and " << second;
    }
  }
}

class WebsitePage : public fixtures::ScratchFolder {
 protected:
  void SetUp() override {
    ScratchFolder::SetUp();
    resources_ = folder() / "resources";
    // The templates mix CRLF, lone CR and LF on purpose. The placeholder in styles.css gets filled
    // and the one in app.js does not, which pins the filling order. Any change to these texts has
    // to be repeated in expected_page().
    write_file(resources_ / "web_template" / "index.html",
               "<!doctype html>\r\n<style>{{INLINE_STYLES}}</style>\n"
               "<script>{{INLINE_DATA}}</script>\n<script>{{INLINE_APP}}</script>\n"
               "<img src=\"{{LOGO_DATA_URI}}\">\n<pre>{{VERSION_HISTORY}}</pre>\n"
               "<p>{{APP_VERSION}} / {{APP_VERSION}}</p>\n");
    write_file(resources_ / "web_template" / "styles.css", "/* {{APP_VERSION}} */\r\nbody{}\r");
    write_file(resources_ / "web_template" / "app.js",
               "show(window.ORBILANE); // {{INLINE_STYLES}}");
    write_file(resources_ / "assets" / "logo.svg", "<svg></svg>");
    write_file(resources_ / "assets" / "versionen.txt", "1.4.1 <b> & \"q\" 'a'\r\n");
  }
  const fs::path& resources() const { return resources_; }

  // The page the templates above give for `result`.
  static std::string expected_page(const AnalysisResult& result, const std::string& history) {
    // Built with line feeds and converted once at the end, as the written page has the platform's
    // line ends. `history` must be passed already escaped. The version is written out as 1.4.1, so
    // a new program version needs a change here.
    return to_platform_line_ends(
        "<!doctype html>\n<style>/* 1.4.1 */\nbody{}\n</style>\n<script>" + _embedded_data(result) +
        "</script>\n<script>show(window.ORBILANE); // {{INLINE_STYLES}}</script>\n"
        "<img src=\"data:image/svg+xml;base64,PHN2Zz48L3N2Zz4=\">\n<pre>" +
        history + "</pre>\n<p>1.4.1 / 1.4.1</p>\n");
  }

 private:
  fs::path resources_;
};

// Placeholders inside inserted text are filled when they come later in the
// order, a placeholder present twice is filled twice, text resources have
// their line ends made line feeds, and the history is escaped.
TEST_F(WebsitePage, FillsTheTemplate) {
  const fs::path page = write_website(one_row_result(), folder() / "site", resources());
  EXPECT_EQ(page, folder() / "site" / "known_objects.html");
  EXPECT_EQ(read_file(page),
            expected_page(one_row_result(), "1.4.1 &lt;b&gt; &amp; &quot;q&quot; &#x27;a&#x27;\n"));
}

TEST_F(WebsitePage, WithoutHistoryTheHistoryIsEmpty) {
  // Of the five resource files only the history may be absent; the other four raise NotFoundError,
  // as a test below shows. The file has to go first, because a folder cannot be created over it.
  fs::remove(resources() / "assets" / "versionen.txt");
  fs::create_directories(resources() / "assets" / "versionen.txt");  // not a regular file
  const fs::path page = write_website(one_row_result(), folder(), resources());
  EXPECT_EQ(read_file(page), expected_page(one_row_result(), ""));
}

TEST_F(WebsitePage, PlaceholdersInTheDataStayUnfilled) {
  RangeRow row = crossing_row();
  row.examples = DesignationList(std::vector<std::string>{"{{INLINE_APP}}", "</script>"});
  const AnalysisResult result = result_with({row});
  const std::string page = read_file(write_website(result, folder(), resources()));
  EXPECT_EQ(page, expected_page(result, "1.4.1 &lt;b&gt; &amp; &quot;q&quot; &#x27;a&#x27;\n"));
  // expected_page() calls _embedded_data() itself, so the comparison above would miss an escape
  // lost there. These counts would not: the app text must appear once, and the two closing tags
  // are the template's own.
  EXPECT_EQ(occurrences(page, "show(window.ORBILANE)"), 1u);
  EXPECT_EQ(occurrences(page, "</script>"), 2u);
}

TEST_F(WebsitePage, DestinationNamesThePageOnlyWithAnHtmlSuffix) {
  fs::create_directories(folder() / "existing");
  struct Case {
    const char* destination;
    const char* page;
  };
  // The suffix is matched without regard to case, and only the last one counts, as in a.b.html. A
  // bare .html is a name without a suffix, so it becomes a folder, as do page.htm and "name.".
  // Missing parent folders are created.
  const Case cases[] = {
      {"existing", "existing/known_objects.html"},
      {"fresh/deeper", "fresh/deeper/known_objects.html"},
      {"Report.HTML", "Report.HTML"},
      {"out/a.b.html", "out/a.b.html"},
      {"page.htm", "page.htm/known_objects.html"},
      {".html", ".html/known_objects.html"},
      {"name.", "name./known_objects.html"},
  };
  for (const auto& c : cases) {
    const fs::path page = write_website(one_row_result(), folder() / c.destination, resources());
    EXPECT_EQ(page, folder() / c.page) << c.destination;
    EXPECT_TRUE(fs::is_regular_file(folder() / c.page)) << c.destination;
  }
}

TEST_F(WebsitePage, MissingTemplateLeavesTheFolderButNoPage) {
  // Each round takes away one resource and puts it back at the end, so exactly one is missing at a
  // time. The target is named after the file, such as site/index, and is therefore new in each
  // round.
  for (const char* name : {"web_template/index.html", "web_template/styles.css",
                           "web_template/app.js", "assets/logo.svg"}) {
    const std::string kept = read_file(resources() / name);
    fs::remove(resources() / name);
    const fs::path target = folder() / "site" / fs::path(name).stem();
    EXPECT_THROW(write_website(one_row_result(), target, resources()), NotFoundError) << name;
    EXPECT_TRUE(fs::is_directory(target)) << name;
    EXPECT_FALSE(fs::exists(target / "known_objects.html")) << name;
    write_file(resources() / name, kept);
  }
}

TEST_F(WebsitePage, TemplateThatIsNotUtf8) {
  // The byte 0xFF occurs nowhere in valid UTF-8. That no page exists afterwards shows the
  // templates are checked before the page is written.
  write_file(resources() / "web_template" / "app.js", "show(\xff);");
  EXPECT_THROW(write_website(one_row_result(), folder(), resources()), InvalidInputError);
  EXPECT_FALSE(fs::exists(folder() / "known_objects.html"));
}

TEST_F(WebsitePage, BlockedFolderAndUnwritablePage) {
  // Two separate obstacles: first a regular file where a parent folder is needed, then a folder
  // where the page itself should go. The second must survive the failed write.
  write_file(folder() / "taken", "file");
  EXPECT_THROW(write_website(one_row_result(), folder() / "taken" / "site", resources()),
               FileSystemError);
  fs::create_directories(folder() / "known_objects.html");
  EXPECT_THROW(write_website(one_row_result(), folder(), resources()), FileSystemError);
  EXPECT_TRUE(fs::is_directory(folder() / "known_objects.html"));
}

}  // namespace
}  // namespace orbilane
