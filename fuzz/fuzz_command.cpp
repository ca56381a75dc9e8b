// Any argument list (arguments separated by NUL bytes) through the whole
// command, run in a scratch folder that holds a few typical data folders:
// a known exit status with one error line (a night may instead name its
// failed fields in its summary), and no temporary file left.
// Arguments that could reach outside the scratch folder (absolute paths,
// "..", "~") are not run.
#include <unistd.h>

#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "fuzz_support.hpp"
#include "orbilane/command.hpp"
#include "orbilane/folder_lock.hpp"

namespace orbilane::fuzzing {
namespace {

const std::string HEADER = "Item,Speed,PA,Mag,Dist(AU),Number,Name,X,Y,RA,DE\r\n";

std::string fits_card(std::string text) {
  text.resize(80, ' ');
  return text;
}

// An image without plate solution: the Tycho fallback stops before any run.
std::string unsolved_image() {
  std::string header = fits_card("SIMPLE  =                    T") +
                       fits_card("CTYPE1  = 'RA---TAN'") + fits_card("END");
  header.resize(2880, ' ');
  return header;
}

void lay_out(const fs::path& root) {
  fs::remove_all(root);
  fs::create_directories(root / "empty");
  fs::create_directories(root / "data");
  fs::create_directories(root / "two");
  fs::create_directories(root / "fits");
  put_file(root / "data" / "known_objects.csv", HEADER +
                                                    "1,0.512,350.5,17.3,1.5,433,Eros,1,1,1,1\r\n"
                                                    "2,1.234,5.2,17.9,1.5,,2001 AB,1,1,1,1\r\n"
                                                    "3,0.8,20.0,23.4,1.5,,,1,1,1,1\r\n");
  put_file(root / "two" / "a.csv", HEADER + "1,1,1,15,1,,a,1,1,1,1\r\n");
  put_file(root / "two" / "b.csv", HEADER + "1,1,1,15,1,,b,1,1,1,1\r\n");
  put_file(root / "fits" / "image.fits", unsolved_image());
  // A preferred CSV written in a Windows code page beside an older good one:
  // the damaged file must stop the search, not be passed over.
  fs::create_directories(root / "damaged");
  put_file(root / "damaged" / "known_objects_runtime.csv",
           HEADER + "1,0.5,10.0,17.0,1.5,,Ce\xe9s,1,1,1,1\r\n");
  put_file(root / "damaged" / "known_objects.csv", HEADER + "1,1,1,15,1,,old,1,1,1,1\r\n");
  // A folder whose name is not UTF-8: every text written must still be.
  const fs::path odd_name = root / fs::path(std::string("field\xff"));
  fs::create_directories(odd_name);
  put_file(odd_name / "known_objects.csv", HEADER + "1,2.5,180.0,19.0,1.5,,odd,1,1,1,1\r\n");
}

// The writer's temporary files are named ".{name}.tmp-" and 16 hex digits.
bool is_writer_temporary(const std::string& name) {
  const auto mark = name.rfind(".tmp-");
  return name.starts_with(".") && mark != std::string::npos && name.size() == mark + 5 + 16 &&
         name.find_first_not_of("0123456789abcdef", mark + 5) == std::string::npos;
}

// The Tycho run's temporary CSV and staging folder: a prefix, 32 hex digits
// and the suffix.
bool is_run_temporary(const std::string& name, std::string_view prefix, std::string_view suffix) {
  return name.starts_with(prefix) && name.ends_with(suffix) &&
         name.size() == prefix.size() + 32 + suffix.size() &&
         name.substr(prefix.size(), 32).find_first_not_of("0123456789abcdef") == std::string::npos;
}

void check_no_leftovers(const fs::path& root) {
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    const std::string name = entry.path().filename().string();
    check(!is_writer_temporary(name) && !is_run_temporary(name, ".known_objects_mode18_", ".csv") &&
              !is_run_temporary(name, ".tycho_mode18_input_", "") && name != FOLDER_LOCK_NAME,
          "temporary file left behind: " + entry.path().string());
  }
}

}  // namespace
}  // namespace orbilane::fuzzing

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace orbilane;
  using namespace orbilane::fuzzing;
  std::vector<std::string> arguments = split_arguments(data, size);
  for (const auto& argument : arguments) {
    if (argument.find_first_of("/\\~") != std::string::npos ||
        argument.find("..") != std::string::npos) {
      return -1;  // not added to the corpus
    }
  }

  static const fs::path root = scratch_folder() / "run";
  lay_out(root);
  fs::current_path(root);
  std::ostringstream out;
  std::ostringstream err;
  const int status = command_main(arguments, out, err);
  const std::string error = err.str();
  check(status == 0 || status == EXIT_INPUT_ERROR || status == EXIT_PLATE_SOLVE_REQUIRED ||
            status == EXIT_TYCHO_FAILURE,
        "exit status " + std::to_string(status) + ": " + error);
  if (status == 0) {
    check(error.empty(), "success with an error text: " + error);
  } else if (error.empty()) {
    // Only a night may fail quietly on standard error: it names its failed
    // fields on standard output, above its summary.
    const std::string output = out.str();
    const bool names_a_failed_field =
        output.starts_with("Failed: ") || output.find("\nFailed: ") != std::string::npos;
    check(status == EXIT_INPUT_ERROR && names_a_failed_field &&
              output.find("\nFields: ") != std::string::npos &&
              output.find("; failed: 0;") == std::string::npos,
          "a failure without an error text: " + output);
  } else if (!error.starts_with("usage: ")) {
    // One line, unless a path in the message holds a line break itself.
    check(error.starts_with("error: ") && error.ends_with("\n"), "not an error line: " + error);
  }
  check_no_leftovers(root);
  return 0;
}
