// The plate-solution check: does the folder's first image carry the WCS with
// order-3 SIP terms that Tycho needs?
#include <cmath>
#include <string>

#include "orbilane/errors.hpp"
#include "orbilane/number_text.hpp"
#include "orbilane/path_text.hpp"
#include "orbilane/paths.hpp"
#include "orbilane/tycho_mode18.hpp"

namespace orbilane {
namespace {

// Decides whether the first FITS file in a folder has the header values for a SIP solution of
// order 3. The inspecting function resolves the folder, reads the first file's primary header and
// gathers each unmet requirement into a list, and the image counts as solved exactly when that
// list is empty. The requiring function runs the same inspection but turns a non-empty list into
// an exception, so its callers get a report only for a solved image.
std::optional<std::string> header_value(const FitsHeader& header, std::string_view keyword) {
  const auto it = header.find(keyword);
  if (it == header.end()) return std::nullopt;
  return it->second;
}

// A keyword that is present with an empty value counts as missing here, whereas header_value
// returns that empty text.
bool has_value(const FitsHeader& header, std::string_view keyword) {
  const auto it = header.find(keyword);
  return it != header.end() && !it->second.empty();
}

// Upper-cases ASCII letters in a copy, so "ra---tan-sip" matches as well as "RA---TAN-SIP". An
// absent keyword becomes empty text and gives false.
bool contains_sip(const FitsHeader& header, std::string_view keyword) {
  std::string value = header_value(header, keyword).value_or("");
  for (char& c : value) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return value.find("SIP") != std::string::npos;
}

// The order is read as a decimal number and truncated; anything that is not
// a finite number is simply not 3.
bool is_order_three(const FitsHeader& header, std::string_view keyword) {
  const auto number = parse_decimal_number(header_value(header, keyword).value_or(""));
  if (!number || !std::isfinite(*number)) return false;
  // Truncation lets "3.7" pass as 3, while "2.9" becomes 2 and fails.
  return std::trunc(*number) == 3.0;
}

}  // namespace

PlateSolutionReport inspect_reference_plate_solution(const fs::path& folder_argument) {
  const fs::path folder = resolved_path(folder_argument);
  const std::vector<fs::path> fits_files = find_fits_files(folder);
  // Must come before front(), which is undefined on an empty vector.
  if (fits_files.empty()) {
    throw NotFoundError("No FITS files were found in: " + path_text(folder));
  }
  const fs::path& reference = fits_files.front();
  const FitsHeader header = read_primary_fits_header(reference);

  std::vector<std::string> missing;
  for (const char* keyword : {"CTYPE1", "CTYPE2", "CRPIX1", "CRPIX2", "CRVAL1", "CRVAL2"}) {
    if (!has_value(header, keyword)) missing.emplace_back(keyword);
  }
  // Checked apart from presence, so an absent CTYPE1 is listed twice: as "CTYPE1" and as "CTYPE1
  // with SIP".
  if (!contains_sip(header, "CTYPE1")) missing.emplace_back("CTYPE1 with SIP");
  if (!contains_sip(header, "CTYPE2")) missing.emplace_back("CTYPE2 with SIP");
  const bool cd_matrix = has_value(header, "CD1_1") && has_value(header, "CD1_2") &&
                         has_value(header, "CD2_1") && has_value(header, "CD2_2");
  const bool cdelt = has_value(header, "CDELT1") && has_value(header, "CDELT2");
  // Either form is enough, but it must be complete: three CD terms without both CDELT values still
  // fail.
  if (!cd_matrix && !cdelt) missing.emplace_back("CD matrix or CDELT1/CDELT2");
  if (!is_order_three(header, "A_ORDER")) missing.emplace_back("A_ORDER=3");
  if (!is_order_three(header, "B_ORDER")) missing.emplace_back("B_ORDER=3");

  PlateSolutionReport report;
  report.reference_image = path_text(reference);
  report.reference_image_name = path_text(reference.filename());
  report.fits_file_count = static_cast<std::int64_t>(fits_files.size());
  // Must be set before the next line moves the list away.
  report.plate_solved = missing.empty();
  report.missing_requirements = std::move(missing);
  report.ctype1 = header_value(header, "CTYPE1");
  report.ctype2 = header_value(header, "CTYPE2");
  report.a_order = header_value(header, "A_ORDER");
  report.b_order = header_value(header, "B_ORDER");
  return report;
}

PlateSolutionReport require_plate_solved(const fs::path& folder) {
  PlateSolutionReport report = inspect_reference_plate_solution(folder);
  if (!report.plate_solved) {
    std::string details;
    for (const std::string& requirement : report.missing_requirements) {
      if (!details.empty()) details += ", ";
      details += requirement;
    }
    throw PlateSolveError("The first image is not plate-solved (Tycho shows 'Solved: No'): " +
                          report.reference_image_name + ". Missing: " + details +
                          ". Tycho analysis was not started. Plate-solve and align the dataset "
                          "first.");
  }
  return report;
}

}  // namespace orbilane
