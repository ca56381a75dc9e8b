// The self-contained page: the template filled with the style sheet, the
// result data, the download texts, the script and the logo.
#include <algorithm>
#include <array>
#include <cstddef>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "orbilane/byte_scan.hpp"
#include "orbilane/crypto.hpp"
#include "orbilane/errors.hpp"
#include "orbilane/json_text.hpp"
#include "orbilane/output_file.hpp"
#include "orbilane/page.hpp"
#include "orbilane/path_text.hpp"
#include "orbilane/paths.hpp"
#include "orbilane/range_analysis.hpp"
#include "orbilane/renderings.hpp"
#include "orbilane/resource_folder.hpp"
#include "orbilane/result_files.hpp"
#include "orbilane/text.hpp"
#include "orbilane/version.hpp"
#include "orbilane/whole_file.hpp"
#include "piece_buffer.hpp"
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

void stream_embedded_data(const AnalysisResult& result, const TextSink& sink) {
  PageDataEscaper filter(sink);
  auto feed = [&](std::string_view piece) { filter.feed(piece); };
  filter.feed("window.ORBILANE = ");
  {
    JsonStreamWriter json(feed, JsonLayout::compact);
    stream_result_json(result, json);
    json.flush();
  }
  filter.feed(";\nwindow.KNOWN_OBJECT_DOWNLOADS = ");
  {
    JsonStreamWriter downloads(feed, JsonLayout::compact);
    auto into_string = [&](std::string_view piece) { downloads.string_piece(piece); };
    downloads.begin_object();
    downloads.key("json");
    downloads.begin_string();
    {
      JsonStreamWriter file_json(into_string);
      stream_result_json(result, file_json);
      file_json.flush();
    }
    downloads.string_piece("\n");
    downloads.end_string();
    downloads.key("txt");
    downloads.begin_string();
    stream_text_table(result, into_string);
    downloads.end_string();
    downloads.key("csv");
    downloads.begin_string();
    downloads.string_piece("\xEF\xBB\xBF");
    stream_csv_text(result, into_string);
    downloads.end_string();
    downloads.end_object();
    downloads.flush();
  }
  filter.feed(";");
  filter.finish();
}

}  // namespace

void PageDataEscaper::feed(std::string_view piece) {
  pending_ += piece;
  pass(false);
}

void PageDataEscaper::finish() {
  pass(true);
  if (!out_.empty()) sink_(out_);
  out_.clear();
}

void PageDataEscaper::pass(bool last) {
  // The last bytes wait for those that tell whether a "<" opens "</" or "<!--".
  constexpr std::size_t LOOK_AHEAD = 3;
  const std::size_t end = last                           ? pending_.size()
                          : pending_.size() > LOOK_AHEAD ? pending_.size() - LOOK_AHEAD
                                                         : 0;
  std::size_t index = 0;
  while (index < end) {
    const std::size_t stop =
        detail::find_page_data_special(std::string_view(pending_).substr(0, end), index);
    if (stop > index) {
      out_.append(pending_, index, stop - index);
      previous_ = pending_[stop - 1];
      index = stop;
      continue;
    }
    const char c = pending_[index];
    if (c == '<') {
      const std::string_view rest = std::string_view(pending_).substr(index + 1);
      out_ += '<';
      if (rest.starts_with('/') || rest.starts_with("!--")) out_ += '\\';
    } else {
      if (previous_ == '{') out_ += '\\';
      out_ += '{';
    }
    previous_ = c;
    ++index;
  }
  pending_.erase(0, end);
  if (out_.size() >= detail::PieceBuffer::PIECE_SIZE) {
    sink_(out_);
    out_.clear();
  }
}

std::string _embedded_data(const AnalysisResult& result) {
  std::string data;
  stream_embedded_data(result, [&](std::string_view piece) { data += piece; });
  return data;
}

PageResources::PageResources(std::string_view index, std::string_view styles, std::string_view app,
                             std::string_view logo, std::string_view history) {
  constexpr std::string_view DATA_PLACEHOLDER = "{{INLINE_DATA}}";
  const std::array<std::pair<std::string_view, std::string>, 4> later_fillings = {{
      {"{{INLINE_APP}}", std::string(app)},
      {"{{LOGO_DATA_URI}}", "data:image/svg+xml;base64," + base64(logo)},
      {"{{VERSION_HISTORY}}", html_escape(history)},
      {"{{APP_VERSION}}", std::string(APP_VERSION)},
  }};
  // The placeholders are filled in this order: the styles, the data, then
  // the others. The data holds no "{{", so the later fillings never reach
  // into it, and the parts of the template around it are filled on their
  // own; the data streams between them.
  const std::string document = replace_all(index, "{{INLINE_STYLES}}", styles);
  std::size_t start = 0;
  while (true) {
    const std::size_t found = document.find(DATA_PLACEHOLDER, start);
    std::string part =
        document.substr(start, found == std::string::npos ? std::string::npos : found - start);
    for (const auto& [placeholder, text] : later_fillings) {
      part = replace_all(part, placeholder, text);
    }
    frame_.push_back(std::move(part));
    if (found == std::string::npos) break;
    start = found + DATA_PLACEHOLDER.size();
  }
}

PageResources read_page_resources(const fs::path& resource_folder) {
  const std::string index = read_text_file(resource_folder / "web_template" / "index.html");
  const std::string styles = read_text_file(resource_folder / "web_template" / "styles.css");
  const std::string app = read_text_file(resource_folder / "web_template" / "app.js");
  const std::string logo = read_file_bytes(resource_folder / "assets" / "logo.svg");
  const fs::path history_file = resource_folder / "assets" / "versionen.txt";
  std::error_code error;
  const std::string history =
      fs::is_regular_file(history_file, error) ? read_text_file(history_file) : std::string();
  return PageResources(index, styles, app, logo, history);
}

namespace {

PageResources read_installed_page_resources() {
  const fs::path program_folder = executable_path().parent_path();
  if (const auto folder = _find_resource_folder(program_folder))
    return read_page_resources(*folder);
  // Neither place holds the templates: the error names the file looked for
  // and both places, so a broken installation shows where to put them.
  try {
    return read_page_resources(program_folder);
  } catch (const NotFoundError& error) {
    throw NotFoundError(std::string(error.what()) + " (" + _resource_folder_note(program_folder) +
                        ")");
  }
}

}  // namespace

const PageResources& read_page_resources() {
  // Read, checked and filled in once per process: a night's fields, and
  // every result the window writes, share them. A failed read is not kept.
  static std::mutex mutex;
  static std::optional<PageResources> installed;
  const std::lock_guard lock(mutex);
  if (!installed) installed = read_installed_page_resources();
  return *installed;
}

void write_website_to(const AnalysisResult& result, const PageResources& resources,
                      OutputFile& file) {
  const std::vector<std::string>& frame = resources.frame();
  for (std::size_t i = 0; i < frame.size(); ++i) {
    if (i > 0)
      stream_embedded_data(result, [&](std::string_view piece) { file.write_text(piece); });
    file.write_text(frame[i]);
  }
}

namespace {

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
