// The aligned plain-text table shared by the full and the compact result.
#pragma once

#include <string>
#include <vector>

namespace orbilane::detail {

// The first row as headings, a rule line of "-" joined by "-+-", then the
// other rows. Columns are as wide as their widest cell in code points, cells
// are joined by " | ", and every line loses its trailing white space and
// ends with a line feed.
std::string aligned_table(const std::vector<std::vector<std::string>>& rows);

}  // namespace orbilane::detail
