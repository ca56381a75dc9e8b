// The self-contained page of a result.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "orbilane/output_file.hpp"
#include "orbilane/range_analysis.hpp"
#include "orbilane/renderings.hpp"

namespace orbilane {

namespace fs = std::filesystem;

inline constexpr std::string_view WEBSITE_FILE_NAME = "known_objects.html";

// Writes the self-contained page and returns its resolved path. A destination
// whose name does not end in ".html" (any case) is a folder that receives
// known_objects.html.
fs::path write_website(const AnalysisResult& result, const fs::path& destination);
// The same, with the templates taken from `resource_folder`.
fs::path write_website(const AnalysisResult& result, const fs::path& destination,
                       const fs::path& resource_folder);

// What the page is made of besides the result, read and checked before any
// file of a bundle is written: the template with the style sheet, script,
// logo, version history and version filled in once, cut where the result
// data goes.
class PageResources {
 public:
  PageResources(std::string_view index, std::string_view styles, std::string_view app,
                std::string_view logo, std::string_view history);
  // The page is frame()[0], the data, frame()[1], the data, ... frame().back().
  const std::vector<std::string>& frame() const { return frame_; }

 private:
  std::vector<std::string> frame_;
};
PageResources read_page_resources(const fs::path& resource_folder);
// From the resource folder found beside the program, read once per process;
// NotFoundError naming both searched places when neither holds them.
const PageResources& read_page_resources();
void write_website_to(const AnalysisResult& result, const PageResources& resources,
                      OutputFile& file);

// The page's script data: the result and the three download texts, made safe
// to stand inside a script element and inside the template.
std::string _embedded_data(const AnalysisResult& result);

// Makes script-string text safe to stand in the page as it streams through:
// "</" becomes "<\/" and "<!--" becomes "<\!--", so no closing tag or comment
// opener changes how the script element is parsed, and "{" directly after
// "{" becomes "\{", so no "{{...}}" placeholder of the template can be
// formed. In script strings "\/", "\!" and "\{" read as "/", "!" and "{".
// The text may be cut anywhere between feed() calls.
class PageDataEscaper {
 public:
  explicit PageDataEscaper(TextSink sink) : sink_(std::move(sink)) {}
  void feed(std::string_view piece);
  // Hands on the rest; the text is complete.
  void finish();

 private:
  void pass(bool last);

  TextSink sink_;
  std::string pending_;
  std::string out_;
  char previous_ = '\0';
};

}  // namespace orbilane
