// Any bytes as the first FITS image of a folder: the header reader and the
// plate-solution check give a table and a report, or one of the program's
// own errors; never a crash or a hang.
#include <cstdint>
#include <string>

#include "fuzz_support.hpp"
#include "orbilane/errors.hpp"
#include "orbilane/tycho_mode18.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace orbilane;
  using namespace orbilane::fuzzing;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  static const fs::path folder = [] {
    fs::path path = scratch_folder() / "images";
    fs::create_directories(path);
    return path;
  }();
  const fs::path image = folder / "image.fits";
  put_file(image, bytes);

  // The value of any card text, decoded or not.
  (void)_fits_value(bytes.substr(0, 80));

  bool header_read = false;
  try {
    const FitsHeader header = read_primary_fits_header(image);
    header_read = true;
    for (const auto& [keyword, value] : header) {
      check(!keyword.empty() && keyword.size() <= 8 * 3, "keyword length");
      check(keyword.find_first_of("abcdefghijklmnopqrstuvwxyz") == std::string::npos,
            "keyword not upper-cased: " + keyword);
      check(keyword.front() != ' ' && keyword.back() != ' ', "keyword not trimmed: " + keyword);
      check(keyword != "END", "END stored as a keyword");
      check(value.empty() || (value.front() != ' ' && value.back() != ' '),
            "value not trimmed: " + value);
    }
  } catch (const PlateSolveError&) {
  } catch (const FileSystemError&) {
  }

  try {
    const PlateSolutionReport report = inspect_reference_plate_solution(folder);
    check(header_read, "inspection read a header the reader refused");
    check(report.plate_solved == report.missing_requirements.empty(), "plate_solved");
    check(report.reference_image_name == "image.fits", "reference image");
    check(report.fits_file_count == 1, "FITS file count");
    try {
      require_plate_solved(folder);
      check(report.plate_solved, "an unsolved image passed the requirement");
    } catch (const PlateSolveError& error) {
      check(!report.plate_solved, std::string("a solved image failed: ") + error.what());
    }
  } catch (const PlateSolveError&) {
    check(!header_read, "inspection refused a header the reader read");
  } catch (const FileSystemError&) {
  }
  return 0;
}
