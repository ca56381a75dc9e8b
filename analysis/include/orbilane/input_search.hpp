// Finding the Known Objects CSV of a folder.
#pragma once

#include <array>
#include <filesystem>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include "orbilane/csv_input.hpp"

namespace orbilane {

namespace fs = std::filesystem;

// Preferred input names, most preferred first.
inline constexpr std::array<std::string_view, 3> PREFERRED_INPUT_NAMES = {
    "known_objects_runtime.csv", "known_objects_tycho_gpu.csv", "known_objects.csv"};
// The Known Objects CSV of a folder, or the explicit input (relative to the
// folder). NotFoundError or InvalidInputError with the user-facing messages;
// a candidate that fails is_known_objects_csv() stops the search with its error.
fs::path find_input_csv(const fs::path& folder, std::optional<std::string> explicit_input = {});
// The CSV that find_input_csv() chooses, with the rows its header test read:
// the test reads each candidate whole, so the chosen file is read only once.
struct FoundInputCsv {
  fs::path path;
  KnownObjectRows rows;
};
FoundInputCsv find_input_csv_rows(const fs::path& folder,
                                  std::optional<std::string> explicit_input = {},
                                  std::stop_token stop = {}, ReadProgress* progress = nullptr);

}  // namespace orbilane
