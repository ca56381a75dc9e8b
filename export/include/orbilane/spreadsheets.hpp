// The OpenDocument spreadsheet's parts.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace orbilane {

// The content document of a one-table spreadsheet whose cells are all texts.
std::string _ods_content(std::string_view table_name,
                         const std::vector<std::vector<std::string>>& rows);
// The OpenDocument spreadsheet package around one content document.
std::string _ods_package(std::string_view content_xml);

}  // namespace orbilane
