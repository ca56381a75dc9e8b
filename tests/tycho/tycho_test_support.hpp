// Helpers for the Tycho bridge tests: a temporary folder, FITS headers built
// from cards, and whole-file reading and writing.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace orbilane::testing {

namespace fs = std::filesystem;

// The runtime CSV of an earlier run, which an interrupted run must leave as
// it was.
inline const std::string PREVIOUS_CSV =
    "Item,Speed,PA,Mag,Dist(AU),Number,Name,X,Y,RA,DE\r\n"
    "1,0.40,90.0,17.5,2.00,99,Earlier,1,1,1,1\r\n";

class TempFolder {
 public:
  TempFolder() {
    std::random_device random;
    path_ = fs::temp_directory_path() /
            ("orbilane_tycho_test_" + std::to_string(random()) + std::to_string(random()));
    fs::create_directories(path_);
    path_ = fs::canonical(path_);
  }
  ~TempFolder() {
    std::error_code ignored;
    // Read-only copies would resist removal on some systems.
    for (auto it = fs::recursive_directory_iterator(path_, ignored);
         it != fs::recursive_directory_iterator(); it.increment(ignored)) {
      fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ignored);
    }
    fs::remove_all(path_, ignored);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  const fs::path& path() const { return path_; }
  fs::path operator/(const fs::path& name) const { return path_ / name; }

 private:
  fs::path path_;
};

inline void write_bytes(const fs::path& path, const std::string& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream file(path, std::ios::binary);
  file << bytes;
}

inline std::string read_bytes(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// One 80-byte card, padded with spaces (or cut).
inline std::string card(const std::string& text) {
  std::string padded = text.substr(0, 80);
  padded.resize(80, ' ');
  return padded;
}

// A value card: keyword in columns 1-8, "= " in 9-10, the value field after.
inline std::string value_card(const std::string& keyword, const std::string& value) {
  std::string keyword_field = keyword;
  keyword_field.resize(8, ' ');
  return card(keyword_field + "= " + value);
}

// Cards padded with blank cards to whole 2880-byte blocks.
inline std::string blocks(std::vector<std::string> cards) {
  std::string bytes;
  for (const std::string& c : cards) bytes += c;
  const std::size_t rest = bytes.size() % 2880;
  if (rest != 0) bytes.append(2880 - rest, ' ');
  return bytes;
}

// A primary header with a complete plate solution; `changes` replace or add
// keywords ("" as value removes the card).
inline std::string solved_header(
    const std::vector<std::pair<std::string, std::string>>& changes = {}) {
  std::vector<std::pair<std::string, std::string>> keywords = {
      {"SIMPLE", "T"},
      {"BITPIX", "16"},
      {"NAXIS", "2"},
      {"CTYPE1", "'RA---TAN-SIP'"},
      {"CTYPE2", "'DEC--TAN-SIP'"},
      {"CRPIX1", "512.0"},
      {"CRPIX2", "512.0"},
      {"CRVAL1", "150.1"},
      {"CRVAL2", "2.2"},
      {"CD1_1", "-0.0003"},
      {"CD1_2", "0.0"},
      {"CD2_1", "0.0"},
      {"CD2_2", "0.0003"},
      {"A_ORDER", "3"},
      {"B_ORDER", "3"},
  };
  for (const auto& [keyword, value] : changes) {
    auto it = std::find_if(keywords.begin(), keywords.end(),
                           [&](const auto& entry) { return entry.first == keyword; });
    if (it != keywords.end()) {
      if (value.empty()) {
        keywords.erase(it);
      } else {
        it->second = value;
      }
    } else if (!value.empty()) {
      keywords.emplace_back(keyword, value);
    }
  }
  std::vector<std::string> cards;
  for (const auto& [keyword, value] : keywords) cards.push_back(value_card(keyword, value));
  cards.push_back(card("END"));
  // Image data behind the header, which the reader must never need.
  return blocks(cards) + std::string(2880, '\0');
}

}  // namespace orbilane::testing
