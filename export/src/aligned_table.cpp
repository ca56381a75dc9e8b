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
  std::size_t start = end - 1;
  while (start > 0 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
  auto lead = static_cast<unsigned char>(text[start]);
  char32_t code = lead < 0x80   ? lead
                  : lead < 0xE0 ? lead & 0x1F
                  : lead < 0xF0 ? lead & 0x0F
                                : lead & 0x07;
  for (std::size_t i = start + 1; i < end; ++i) {
    code = (code << 6) | (static_cast<unsigned char>(text[i]) & 0x3F);
  }
  return {code, start};
}

// The text without its trailing white space (the same white space a cell
// trim removes).
std::string_view without_trailing_white_space(std::string_view text) {
  while (!text.empty()) {
    auto [code, start] = last_code_point(text, text.size());
    if (!is_cell_white_space(code)) break;
    text = text.substr(0, start);
  }
  return text;
}

// One line, without trailing white space: only the last cell can end in
// some, the others being followed by " | ".
void write_aligned_line(PieceBuffer& out, const std::vector<std::string>& cells,
                        const std::vector<std::size_t>& widths) {
  for (std::size_t i = 0; i + 1 < cells.size(); ++i) {
    if (i > 0) out.add(" | ");
    out.add(cells[i]);
    out.text().append(widths[i] - code_point_count(cells[i]), ' ');
  }
  if (!cells.empty()) {
    const std::string_view last = without_trailing_white_space(cells.back());
    // An empty last cell leaves the line ending in "|".
    if (cells.size() > 1) out.add(last.empty() ? " |" : " | ");
    out.add(last);
  }
  out.add('\n');
}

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
    write_aligned_line(out, cells, widths);
    if (r == 0) {
      append_rule_line(line, widths);
      out.add(line);
    }
  }
}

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
