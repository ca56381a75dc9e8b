// FITS folder scan and primary-header reader.
#include <algorithm>
#include <array>
#include <cerrno>
#include <fstream>
#include <string>
#include <system_error>
#include <utility>

#include "orbilane/errors.hpp"
#include "orbilane/path_text.hpp"
#include "orbilane/paths.hpp"
#include "orbilane/text.hpp"
#include "orbilane/tycho_mode18.hpp"

namespace orbilane {
namespace {

constexpr std::size_t BLOCK_SIZE = 2880;
constexpr std::size_t CARD_SIZE = 80;

// The white space that the header trims: space, \t\n\v\f\r and 0x1C..0x1F.
// Cards hold nothing else that counts as white space (bytes above 0x7F are
// replaced before trimming).
bool is_card_space(char c) {
  return c == ' ' || (c >= '\t' && c <= '\r') || (c >= '\x1c' && c <= '\x1f');
}

std::string_view trim_card_text(std::string_view text) {
  while (!text.empty() && is_card_space(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_card_space(text.back())) text.remove_suffix(1);
  return text;
}

// The extension by the folder-scan rule: from the last dot to the end, only
// when that dot is neither the first nor the last character.
std::string_view extension_of(std::string_view name) {
  const auto dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0 || dot + 1 == name.size()) return {};
  return name.substr(dot);
}

template <typename Keep>
std::vector<fs::path> list_files(const fs::path& folder_argument, Keep keep_extension) {
  const fs::path folder = resolved_path(folder_argument);
  std::error_code code;
  if (!fs::is_directory(folder, code)) return {};

  std::vector<std::pair<std::string, fs::path>> kept;
  fs::directory_iterator it(folder, code);
  if (code) throw_file_system_error(code, folder);
  for (; it != fs::directory_iterator(); it.increment(code)) {
    if (code) break;
    std::error_code entry_code;
    // Follows links: a link to a regular file counts, a broken one does not.
    if (!it->is_regular_file(entry_code) || entry_code) continue;
    const fs::path name = it->path().filename();
    const std::string lower = to_lower_case(path_text(name));
    if (!keep_extension(extension_of(lower))) continue;
    kept.emplace_back(lower, folder / name);
  }
  if (code) throw_file_system_error(code, folder);

  // UTF-8 byte order is code-point order; equal names keep the listing order.
  std::stable_sort(kept.begin(), kept.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<fs::path> files;
  files.reserve(kept.size());
  for (auto& entry : kept) files.push_back(std::move(entry.second));
  return files;
}

// Bytes above 0x7F become U+FFFD, so every card stays 80 characters long.
std::string decode_card(std::string_view bytes) {
  std::string text;
  text.reserve(bytes.size());
  for (const char c : bytes) {
    if (static_cast<unsigned char>(c) > 0x7F) {
      text += "\xEF\xBF\xBD";
    } else {
      text += c;
    }
  }
  return text;
}

std::string ascii_upper(std::string_view text) {
  std::string upper(text);
  for (char& c : upper) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return upper;
}

}  // namespace

std::vector<fs::path> find_fits_files(const fs::path& folder) {
  return list_files(folder, [](std::string_view extension) {
    return std::find(FITS_EXTENSIONS.begin(), FITS_EXTENSIONS.end(), extension) !=
           FITS_EXTENSIONS.end();
  });
}

std::vector<fs::path> find_tracking_files(const fs::path& folder) {
  return list_files(folder,
                    [](std::string_view extension) { return extension == TRACKING_EXTENSION; });
}

std::string _fits_value(std::string_view card) {
  // Characters 11 to 80; a decoded card may hold multi-byte U+FFFD, so count
  // the ten leading characters, not bytes.
  std::string_view field;
  {
    std::size_t position = 0;
    for (int characters = 0; characters < 10 && position < card.size(); ++characters) {
      position += card.compare(position, 3, "\xEF\xBF\xBD") == 0 ? 3 : 1;
    }
    field = card.substr(std::min(position, card.size()));
  }

  bool in_string = false;
  for (std::size_t i = 0; i < field.size(); ++i) {
    if (field[i] == '\'') {
      if (in_string && i + 1 < field.size() && field[i + 1] == '\'') {
        ++i;
      } else {
        in_string = !in_string;
      }
    } else if (field[i] == '/' && !in_string) {
      field = field.substr(0, i);
      break;
    }
  }

  const std::string_view text = trim_card_text(field);
  if (text.size() >= 2 && text.front() == '\'' && text.back() == '\'') {
    const std::string inner = replace_all(text.substr(1, text.size() - 2), "''", "'");
    return std::string(trim_card_text(inner));
  }
  return std::string(text);
}

FitsHeader read_primary_fits_header(const fs::path& path) {
  const fs::path source = resolved_path(path);
  std::error_code code;
  if (fs::is_directory(source, code)) {
    throw_file_system_error(std::make_error_code(std::errc::is_a_directory), source);
  }
  std::ifstream file(source, std::ios::binary);
  if (!file) {
    const int error = errno != 0 ? errno : ENOENT;
    throw_file_system_error(std::error_code(error, std::generic_category()), source);
  }

  FitsHeader header;
  std::array<char, BLOCK_SIZE> block{};
  while (true) {
    file.read(block.data(), block.size());
    const auto count = static_cast<std::size_t>(file.gcount());
    if (file.bad()) {
      throw_file_system_error(std::error_code(errno, std::generic_category()), source);
    }
    if (count == 0) {
      throw PlateSolveError("The reference image has no complete FITS header: " +
                            path_text(source));
    }
    if (count < BLOCK_SIZE) {
      throw PlateSolveError("The reference image has a truncated FITS header: " +
                            path_text(source));
    }
    for (std::size_t offset = 0; offset < BLOCK_SIZE; offset += CARD_SIZE) {
      const std::string_view raw(block.data() + offset, CARD_SIZE);
      const std::string keyword = ascii_upper(trim_card_text(decode_card(raw.substr(0, 8))));
      if (keyword == "END") return header;
      if (!keyword.empty() && raw[8] == '=' && raw[9] == ' ') {
        header.insert_or_assign(keyword, _fits_value(decode_card(raw)));
      }
    }
  }
}

}  // namespace orbilane
