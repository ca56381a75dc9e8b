// The files of the compact result.
#pragma once

#include <array>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "orbilane/compact_analysis.hpp"
#include "orbilane/output_file.hpp"
#include "orbilane/result_files.hpp"

namespace orbilane {

namespace fs = std::filesystem;

inline constexpr std::string_view SHORT_OUTPUT_STEM = "orbilane_minmax_short";

// The labels, then the values in plain number text.
std::vector<std::vector<std::string>> _short_matrix(const CompactResult& result);
std::string short_csv_text(const CompactResult& result);
std::string short_text(const CompactResult& result);

fs::path write_short_format(const CompactResult& result, const fs::path& path,
                            std::string_view format_name);
// The same into a file being written; the name is in lower case.
void write_short_format_to(const CompactResult& result, std::string_view lower_name,
                           OutputFile& file);

WrittenFiles write_short_bundle(const CompactResult& result, const fs::path& output_dir,
                                const std::vector<std::string>& formats = DEFAULT_FORMATS);

}  // namespace orbilane
