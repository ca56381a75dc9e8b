// Helpers shared by the tests.
#include "support/test_support.hpp"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>

namespace orbilane::testing {

TempDir::TempDir() {
  std::random_device random;
  // create_directories accepts a folder that already exists, so only the two random numbers keep
  // test programs that run at once out of each other's folder.
  path_ = fs::temp_directory_path() /
          ("orbilane-test-" + std::to_string(random()) + "-" + std::to_string(random()));
  fs::create_directories(path_);
}

// The error_code overloads report a failure without throwing, because an exception leaving a
// destructor would end the program.
TempDir::~TempDir() {
  std::error_code error;
  // Make read-only leftovers removable first.
  for (auto it = fs::recursive_directory_iterator(path_, error);
       !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
    // A folder gains its permissions before increment opens it, so the walk can enter one that was
    // unreadable.
    fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, error);
  }
  fs::remove_all(path_, error);
}

void write_file(const fs::path& path, std::string_view bytes) {
  if (path.has_parent_path()) fs::create_directories(path.parent_path());
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!file) throw std::runtime_error("cannot write " + path.string());
}

std::string read_file(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) throw std::runtime_error("cannot read " + path.string());
  std::ostringstream text;
  // An empty file sets the fail bit of text here, yet str() still returns the empty string.
  text << file.rdbuf();
  return text.str();
}

std::string tycho_csv(const std::vector<ObjectRow>& rows) {
  std::string text(TYCHO_HEADER);
  int item = 1;
  for (const auto& row : rows) {
    // Values go in unquoted, so a comma in a name would shift the later columns.
    text += std::to_string(item++) + "," + row.speed + "," + row.pa + "," + row.mag + ",1.5," +
            row.number + "," + row.name + ",10,20,1.0,2.0\r\n";
  }
  return text;
}

}  // namespace orbilane::testing
