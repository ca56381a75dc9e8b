// Finding the Known Objects CSV of a folder.
#include "orbilane/input_search.hpp"

#include <algorithm>

#include "analysis_internal.hpp"
#include "orbilane/csv_input.hpp"
#include "orbilane/errors.hpp"
#include "orbilane/leftovers.hpp"
#include "orbilane/path_text.hpp"
#include "orbilane/paths.hpp"
#include "orbilane/text.hpp"

namespace orbilane {

namespace {

bool is_existing_file(const fs::path& path) {
  std::error_code error;
  return fs::is_regular_file(path, error);
}

// The full-result CSV that the program itself writes, often into the data folder.
constexpr std::string_view EXCLUDED_INPUT_NAME = "orbilane_minmax.csv";

// Entries directly in the folder whose names end in ".csv" in any case,
// sorted stably by their lower-cased names. A folder that cannot be listed
// has none.
std::vector<fs::path> csv_entries(const fs::path& folder) {
  struct Entry {
    std::string key;
    fs::path path;
  };
  std::vector<Entry> entries;
  std::error_code error;
  for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
    std::string name = path_text(it->path().filename());
    // A temporary of a run (Tycho's unchecked export, a writer's half-written
    // file) is never input, whether its run is alive or not.
    if (temporary_id(name)) continue;
    std::string key = to_lower_case(name);
    if (key.size() >= 4 && key.ends_with(".csv")) entries.push_back({key, it->path()});
  }
  std::stable_sort(entries.begin(), entries.end(),
                   [](const Entry& a, const Entry& b) { return a.key < b.key; });
  std::vector<fs::path> paths;
  for (auto& entry : entries) paths.push_back(folder / entry.path.filename());
  return paths;
}

}  // namespace

namespace {

// The search, with `passes` as the header test of each candidate.
template <typename HeaderTest>
fs::path search_input_csv(const fs::path& folder_argument,
                          const std::optional<std::string>& explicit_input, HeaderTest&& passes) {
  fs::path folder = resolved_path(folder_argument);
  std::error_code error;
  if (!fs::is_directory(folder, error)) {
    throw NotFoundError("Input folder does not exist: " + path_text(folder));
  }

  if (explicit_input && !explicit_input->empty()) {
    fs::path given = expand_user(path_from_text(*explicit_input));
    if (given.is_relative()) given = folder / given;
    fs::path input = resolved_path(given);
    if (!is_existing_file(input)) {
      throw NotFoundError("Input CSV does not exist: " + path_text(input));
    }
    if (!passes(input)) {
      throw InvalidInputError("Input CSV lacks Speed, PA, or Mag: " + path_text(input));
    }
    return input;
  }

  for (std::string_view name : PREFERRED_INPUT_NAMES) {
    fs::path candidate = folder / name;
    if (is_existing_file(candidate) && passes(candidate)) return candidate;
  }

  std::vector<fs::path> candidates;
  for (fs::path& entry : csv_entries(folder)) {
    // The program's own result CSV is never input.
    if (to_lower_case(path_text(entry.filename())) == EXCLUDED_INPUT_NAME) continue;
    if (passes(entry)) candidates.push_back(std::move(entry));
  }
  if (candidates.empty()) {
    throw NotFoundError("No Known Objects CSV with Speed, PA, and Mag was found in: " +
                        path_text(folder));
  }
  if (candidates.size() > 1) {
    std::string names;
    for (const auto& candidate : candidates) {
      if (!names.empty()) names += ", ";
      names += path_text(candidate.filename());
    }
    throw InvalidInputError("Multiple Known Objects CSV files were found (" + names +
                            "). Use --input to select one.");
  }
  return candidates.front();
}

}  // namespace

fs::path find_input_csv(const fs::path& folder_argument,
                        std::optional<std::string> explicit_input) {
  return search_input_csv(folder_argument, explicit_input, is_known_objects_csv);
}

FoundInputCsv find_input_csv_rows(const fs::path& folder_argument,
                                  std::optional<std::string> explicit_input, std::stop_token stop,
                                  ReadProgress* progress) {
  std::optional<KnownObjectRows> first;
  fs::path path = search_input_csv(folder_argument, explicit_input, [&](const fs::path& candidate) {
    // Only the first file that passes can be the one chosen; any other only
    // tells that there are several.
    if (first) return detail::known_objects_csv(candidate, stop);
    first = read_rows_if_known_objects(candidate, stop, progress);
    return first.has_value();
  });
  return {std::move(path), std::move(*first)};
}

}  // namespace orbilane
