// Pages opened in headless Chromium for the page tests.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "support/test_support.hpp"

namespace orbilane::browser {

namespace fs = std::filesystem;
using testing::run_program;

// Loads a local page in headless Chromium and hands back its serialised DOM. rendered_dom looks up
// the browser on PATH, passes it the page as a percent-encoded file URL and runs it under timeout,
// so a hanging page ends in an exception instead of blocking the tests.
inline fs::path find_on_path(std::string_view name) {
  const char* path = std::getenv("PATH");
  std::string_view rest = path ? path : "";
  while (!rest.empty()) {
    const std::size_t colon = rest.find(':');
    const fs::path candidate = fs::path(std::string(rest.substr(0, colon))) / std::string(name);
    // With an error_code, a PATH folder that cannot be read counts as no match instead of
    // throwing.
    std::error_code error;
    if (fs::is_regular_file(candidate, error)) return candidate;
    rest = colon == std::string_view::npos ? std::string_view() : rest.substr(colon + 1);
  }
  return {};
}

inline std::string file_url(const fs::path& path) {
  static constexpr char hex[] = "0123456789ABCDEF";
  std::string url = "file://";
  // Unsigned, so that the byte 0xC3 gives the indexes 12 and 3, hence %C3; a negative char would
  // index outside hex.
  for (unsigned char c : path.string()) {
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                       c == '/' || c == '-' || c == '_' || c == '.' || c == '~';
    if (plain) {
      url += static_cast<char>(c);
    } else {
      url += '%';
      url += hex[c >> 4];
      url += hex[c & 15];
    }
  }
  return url;
}

// The DOM of a local page after its scripts ran, as headless Chromium
// serialises it. A missing browser is a failure, not a skip: the page is only
// tested here.
inline std::string rendered_dom(const fs::path& page, const fs::path& profile,
                                const std::vector<std::string>& extra_flags = {}) {
  const fs::path chromium = find_on_path("chromium");
  if (chromium.empty()) {
    throw std::runtime_error(
        "chromium is not installed; the page test needs the Debian package chromium");
  }
  // timeout takes its limit in seconds first, then the command, so the browser's path must come
  // second and its flags after it.
  std::vector<std::string> arguments = {
      "120",
      chromium.string(),
      "--headless",
      "--no-sandbox",
      "--disable-gpu",
      "--disable-background-networking",
      "--no-first-run",
      "--disable-quic",
      "--disable-component-update",
      "--disable-sync",
      "--user-data-dir=" + profile.string(),
  };
  arguments.insert(arguments.end(), extra_flags.begin(), extra_flags.end());
  arguments.push_back("--dump-dom");
  arguments.push_back(file_url(page));
  const auto run = run_program(find_on_path("timeout"), arguments);
  // timeout exits nonzero when the limit expires; the closing tag also catches a zero status with
  // no complete page.
  if (run.status != 0 || run.out.find("</html>") == std::string::npos) {
    throw std::runtime_error("chromium failed (" + std::to_string(run.status) + "): " + run.err);
  }
  return run.out;
}

}  // namespace orbilane::browser
