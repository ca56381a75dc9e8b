// The aligned plain-text table shared by the full and the compact result.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "orbilane/range_analysis.hpp"
#include "piece_buffer.hpp"

namespace orbilane::detail {

// The first row as headings, a rule line of "-" joined by "-+-", then the
// other rows. Columns are as wide as their widest cell in code points, cells
// are joined by " | ", and every line loses its trailing white space and
// ends with a line feed.
std::string aligned_table(const std::vector<std::vector<std::string>>& rows);

// Puts the cells of row `index` (0: the headings) into the empty `cells`.
using TableRows = std::function<void(std::size_t index, std::vector<std::string>& cells)>;

// The same table, its rows asked for twice (once for the column widths, once
// to be written) and its lines handed on as they are made.
void stream_aligned_table(std::size_t row_count, const TableRows& rows, PieceBuffer& out);

// The rows of the result's text table and spreadsheets: the DISPLAY_COLUMNS
// headings, then the labels of each range. The result must outlive them.
TableRows display_table_rows(const AnalysisResult& result);

}  // namespace orbilane::detail
