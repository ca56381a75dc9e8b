// The aligned plain-text table shared by the full and the compact result.
#include "aligned_table.hpp"

#include <algorithm>
#include <string_view>
#include <utility>

#include "orbilane/text.hpp"

namespace orbilane::detail {

namespace {

// The code point that ends at `end` in valid UTF-8 text, and where it starts.
std::pair<char32_t, std::size_t> last_code_point(std::string_view text, std::size_t end) {
  // `end` must be at least 1, as zero would wrap; the trimming loop checks for an empty line
  // first.
  std::size_t start = end - 1;
  while (start > 0 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
  auto lead = static_cast<unsigned char>(text[start]);
  char32_t code = lead < 0x80   ? lead
                  : lead < 0xE0 ? lead & 0x1F
                  : lead < 0xF0 ? lead & 0x0F
                                : lead & 0x07;
  // Each continuation byte adds six bits: for C2 A0 the lead byte gives 2, and 2 * 64 + 32 = 160,
  // which is U+00A0.
  for (std::size_t i = start + 1; i < end; ++i) {
    code = (code << 6) | (static_cast<unsigned char>(text[i]) & 0x3F);
  }
  return {code, start};
}

// Cuts trailing white space (the same white space a cell trim removes).
void trim_trailing_white_space(std::string& line) {
  while (!line.empty()) {
    auto [code, start] = last_code_point(line, line.size());
    if (!is_cell_white_space(code)) break;
    // Erasing from the lead byte removes the whole code point, so the line stays valid UTF-8.
    line.erase(start);
  }
}

void append_aligned_line(std::string& line, const std::vector<std::string>& cells,
                         const std::vector<std::size_t>& widths) {
  line.clear();
  for (std::size_t i = 0; i < cells.size(); ++i) {
    if (i > 0) line += " | ";
    line += cells[i];
    // The last cell's padding would only be trimmed again.
    if (i + 1 < cells.size()) line.append(widths[i] - code_point_count(cells[i]), ' ');
  }
  // An empty last cell leaves the separator's space to cut: "a" and "" with widths 3 and 5 end as
  // "a   |".
  trim_trailing_white_space(line);
  line.push_back('\n');
}

// Widths 3 and 5 give "----+------", whose plus sign falls under the bar of the cell lines.
void append_rule_line(std::string& line, const std::vector<std::size_t>& widths) {
  line.clear();
  for (std::size_t i = 0; i < widths.size(); ++i) {
    if (i > 0) line += "-+-";
    line.append(widths[i], '-');
  }
  line.push_back('\n');
}

}  // namespace

void stream_aligned_table(std::size_t row_count, const TableRows& rows, PieceBuffer& out) {
  if (row_count == 0) return;
  std::vector<std::string> cells;
  std::vector<std::size_t> widths;
  // The first pass only measures, so rows are produced twice instead of being held in memory.
  // `rows` must give the same cells both times: a longer cell in the second pass could make the
  // padding subtraction wrap around.
  for (std::size_t r = 0; r < row_count; ++r) {
    cells.clear();
    rows(r, cells);
    if (widths.size() < cells.size()) widths.resize(cells.size(), 0);
    for (std::size_t i = 0; i < cells.size(); ++i) {
      widths[i] = std::max(widths[i], code_point_count(cells[i]));
    }
  }
  std::string line;
  for (std::size_t r = 0; r < row_count; ++r) {
    cells.clear();
    rows(r, cells);
    append_aligned_line(line, cells, widths);
    out.add(line);
    if (r == 0) {
      append_rule_line(line, widths);
      out.add(line);
    }
  }
}

// Without rows the text stays empty, with no rule line either.
std::string aligned_table(const std::vector<std::vector<std::string>>& rows) {
  std::string text;
  PieceBuffer out([&](std::string_view piece) { text += piece; });
  stream_aligned_table(
      rows.size(), [&](std::size_t index, std::vector<std::string>& cells) { cells = rows[index]; },
      out);
  out.flush();
  return text;
}

}  // namespace orbilane::detail
