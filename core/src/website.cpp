// The self-contained page: the template filled with the style sheet, the
// result data, the download texts, the script and the logo.
#include <algorithm>
#include <array>
#include <cstddef>
#include <string>
#include <string_view>

#include "orbilane/crypto.hpp"
#include "orbilane/errors.hpp"
#include "orbilane/exports.hpp"
#include "orbilane/json_text.hpp"
#include "orbilane/paths.hpp"
#include "orbilane/text.hpp"
#include "platform.hpp"

namespace orbilane {

namespace {

// Whether the last path component ends in ".html", any case. A dot that is
// the component's first or last character starts no suffix.
bool names_html_page(const fs::path& path) {
  const std::string name = path_text(path.filename());
  const std::size_t dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0 || dot + 1 == name.size()) return false;
  std::string suffix = name.substr(dot);
  std::transform(suffix.begin(), suffix.end(), suffix.begin(), [](char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  });
  return suffix == ".html";
}

// "{" directly after "{" becomes "\{": inside the data's script strings it
// still reads as "{", but the template's "{{...}}" placeholders can no
// longer be formed from the data.
std::string break_brace_pairs(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '{' && i > 0 && text[i - 1] == '{') out += '\\';
    out += text[i];
  }
  return out;
}

}  // namespace

std::string _embedded_data(const AnalysisResult& result) {
  const JsonValue result_json = to_json(result);
  const JsonValue downloads = JsonValue::object({
      {"json", json_text(result_json) + "\n"},
      {"txt", text_table(result)},
      {"csv", "\xEF\xBB\xBF" + csv_text(result)},
  });
  std::string data =
      "window.ORBILANE = " + json_text(result_json, JsonLayout::compact) + ";\n" +
      "window.KNOWN_OBJECT_DOWNLOADS = " + json_text(downloads, JsonLayout::compact) + ";";
  // The data lives in script strings, where "\/", "\!" and "\{" read as
  // "/", "!" and "{": no closing tag, no comment opener that would change
  // how the script element is parsed, no placeholder.
  data = replace_all(data, "</", "<\\/");
  data = replace_all(data, "<!--", "<\\!--");
  return break_brace_pairs(data);
}

PageResources read_page_resources(const fs::path& resource_folder) {
  PageResources resources;
  resources.index = read_text_file(resource_folder / "web_template" / "index.html");
  resources.styles = read_text_file(resource_folder / "web_template" / "styles.css");
  resources.app = read_text_file(resource_folder / "web_template" / "app.js");
  resources.logo = read_file_bytes(resource_folder / "assets" / "logo.svg");
  const fs::path history_file = resource_folder / "assets" / "versionen.txt";
  std::error_code error;
  if (fs::is_regular_file(history_file, error)) resources.history = read_text_file(history_file);
  return resources;
}

PageResources read_page_resources() {
  const fs::path program_folder = executable_path().parent_path();
  if (const auto folder = _find_resource_folder(program_folder)) return read_page_resources(*folder);
  // Neither place holds the templates: the error names the file looked for
  // and both places, so a broken installation shows where to put them.
  try {
    return read_page_resources(program_folder);
  } catch (const NotFoundError& error) {
    throw NotFoundError(std::string(error.what()) + " (" + _resource_folder_note(program_folder) +
                        ")");
  }
}

void write_website_to(const AnalysisResult& result, const PageResources& resources,
                      OutputFile& file) {
  const std::array<std::pair<std::string_view, std::string>, 6> fillings = {{
      {"{{INLINE_STYLES}}", resources.styles},
      {"{{INLINE_DATA}}", _embedded_data(result)},
      {"{{INLINE_APP}}", resources.app},
      {"{{LOGO_DATA_URI}}", "data:image/svg+xml;base64," + base64(resources.logo)},
      {"{{VERSION_HISTORY}}", html_escape(resources.history)},
      {"{{APP_VERSION}}", std::string(APP_VERSION)},
  }};
  std::string document = resources.index;
  for (const auto& [placeholder, text] : fillings) {
    document = replace_all(document, placeholder, text);
  }
  file.write_text(document);
}

namespace {

// The page's path for a destination, its folder made.
fs::path page_path(const fs::path& destination) {
  const fs::path target = resolved_path(destination);
  const fs::path page = names_html_page(target) ? target : target / std::string(WEBSITE_FILE_NAME);
  create_folders(page.parent_path());
  return page;
}

fs::path write_page(const AnalysisResult& result, const fs::path& page,
                    const PageResources& resources) {
  OutputFile file(page);
  write_website_to(result, resources, file);
  file.commit();
  return page;
}

}  // namespace

fs::path write_website(const AnalysisResult& result, const fs::path& destination) {
  const fs::path page = page_path(destination);
  return write_page(result, page, read_page_resources());
}

fs::path write_website(const AnalysisResult& result, const fs::path& destination,
                       const fs::path& resource_folder) {
  const fs::path page = page_path(destination);
  return write_page(result, page, read_page_resources(resource_folder));
}

}  // namespace orbilane
