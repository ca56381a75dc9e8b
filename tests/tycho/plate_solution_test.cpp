// The plate-solution check of a folder's first image.
#include <gtest/gtest.h>

#include "orbilane/errors.hpp"
#include "orbilane/tycho_mode18.hpp"
#include "tycho/tycho_test_support.hpp"

namespace orbilane {
namespace {

using testing::solved_header;
using testing::TempFolder;
using testing::write_bytes;

using Changes = std::vector<std::pair<std::string, std::string>>;
using Missing = std::vector<std::string>;

// Each case alters a complete header and expects the exact list, order included: the six plain
// keywords first, then SIP for both CTYPEs, then the scale (CD or CDELT), and the two orders last.
// An absent CTYPE1 is listed twice, since it fails both the presence check and the SIP check.
// Three of the four CD elements do not make a matrix, so removing CD1_1 is enough in the long
// case.
TEST(InspectReferencePlateSolution, ListsMissingRequirementsInCheckOrder) {
  const struct {
    std::string name;
    Changes changes;
    Missing missing;
  } cases[] = {
      {"complete solution", {}, {}},
      {"no SIP projection",
       {{"CTYPE1", "'RA---TAN'"}, {"CTYPE2", "'DEC--TAN'"}},
       {"CTYPE1 with SIP", "CTYPE2 with SIP"}},
      {"sip in lower case", {{"CTYPE1", "'ra---tan-sip'"}}, {}},
      {"no CTYPE1", {{"CTYPE1", ""}}, {"CTYPE1", "CTYPE1 with SIP"}},
      {"every WCS keyword missing",
       {{"CTYPE1", ""},
        {"CTYPE2", ""},
        {"CRPIX1", ""},
        {"CRPIX2", ""},
        {"CRVAL1", ""},
        {"CRVAL2", ""},
        {"CD1_1", ""},
        {"A_ORDER", ""},
        {"B_ORDER", ""}},
       {"CTYPE1", "CTYPE2", "CRPIX1", "CRPIX2", "CRVAL1", "CRVAL2", "CTYPE1 with SIP",
        "CTYPE2 with SIP", "CD matrix or CDELT1/CDELT2", "A_ORDER=3", "B_ORDER=3"}},
      {"empty string counts as no value", {{"CRPIX2", "''"}}, {"CRPIX2"}},
      {"three CD elements and CDELT1 alone",
       {{"CD2_2", ""}, {"CDELT1", "0.0003"}},
       {"CD matrix or CDELT1/CDELT2"}},
      {"CDELT pair without CD matrix",
       {{"CD1_1", ""},
        {"CD1_2", ""},
        {"CD2_1", ""},
        {"CD2_2", ""},
        {"CDELT1", "0.1"},
        {"CDELT2", "0.1"}},
       {}},
      {"zero CD elements still count", {{"CD1_1", "0"}}, {}},
      {"A_ORDER 2", {{"A_ORDER", "2"}}, {"A_ORDER=3"}},
      {"B_ORDER absent", {{"B_ORDER", ""}}, {"B_ORDER=3"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh folder per case holds one image, so the altered frame is certain to be the first.
    TempFolder folder;
    write_bytes(folder / "frame.fits", solved_header(c.changes));
    const PlateSolutionReport report = inspect_reference_plate_solution(folder.path());
    EXPECT_EQ(report.missing_requirements, c.missing);
    // The flag must agree with the list: true exactly when nothing is missing.
    EXPECT_EQ(report.plate_solved, c.missing.empty());
  }
}

// A value passes when it reads as a number whose whole part is 3: 3.9 is cut to 3, 2.99 to 2, and
// .3e1 is 3.0. A single underscore between digits is accepted, so 3_0e-1 reads as 30e-1, which is
// 3, while a doubled one is refused. A quoted number counts, even with spaces around it. 1e400 is
// beyond the range of a double and fails.
TEST(InspectReferencePlateSolution, ReadsOrderValuesAsTruncatedNumbers) {
  const struct {
    std::string value;
    bool passes;
  } cases[] = {
      {"3", true},    {"3.0", true},      {"3.", true},     {"+3", true},     {"3.9", true},
      {"3e0", true},  {".3e1", true},     {"3_0e-1", true}, {"'  3 '", true}, {"2.99", false},
      {"-3", false},  {"4", false},       {"''", false},    {"T", false},     {"'three'", false},
      {"inf", false}, {"nan", false},     {"1e400", false}, {"3.0D0", false}, {"0x3", false},
      {"3 3", false}, {"3__0e-1", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    TempFolder folder;
    write_bytes(folder / "frame.fits", solved_header({{"A_ORDER", c.value}}));
    const PlateSolutionReport report = inspect_reference_plate_solution(folder.path());
    // A refused value adds just this entry, because the rest of the header stays complete.
    EXPECT_EQ(report.missing_requirements, c.passes ? Missing{} : Missing{"A_ORDER=3"});
  }
}

TEST(InspectReferencePlateSolution, InspectsOnlyTheFirstImageAndCountsAll) {
  TempFolder folder;
  // Written first and with a shortfall of its own: if creation order decided, or if this file were
  // inspected as well, B_ORDER=3 would turn up in the list below.
  write_bytes(folder / "b.fit", solved_header({{"B_ORDER", "2"}}));
  write_bytes(folder / "A.fits", solved_header({{"A_ORDER", "2"}, {"CTYPE2", "'DEC--TAN'"}}));
  write_bytes(folder / "c.fts", std::string());  // unreadable, but never read
  const PlateSolutionReport report = inspect_reference_plate_solution(folder.path());
  EXPECT_EQ(report.reference_image, (folder / "A.fits").string());
  EXPECT_EQ(report.reference_image_name, "A.fits");
  // The count goes by the files found, so the empty c.fts is included.
  EXPECT_EQ(report.fits_file_count, 3);
  EXPECT_FALSE(report.plate_solved);
  // The list follows the order of the checks, not that of the changes, so the SIP entry comes
  // before A_ORDER=3.
  EXPECT_EQ(report.missing_requirements, (Missing{"CTYPE2 with SIP", "A_ORDER=3"}));
  EXPECT_EQ(report.ctype1, "RA---TAN-SIP");
  EXPECT_EQ(report.ctype2, "DEC--TAN");
  EXPECT_EQ(report.a_order, "2");
  EXPECT_EQ(report.b_order, "3");
}

TEST(InspectReferencePlateSolution, AbsentKeywordsAreAbsentInTheReport) {
  TempFolder folder;
  // solved_header drops the card for "" but writes one for "''", which gives the two states told
  // apart below.
  write_bytes(folder / "a.fits",
              solved_header({{"CTYPE1", ""}, {"B_ORDER", ""}, {"A_ORDER", "''"}}));
  const PlateSolutionReport report = inspect_reference_plate_solution(folder.path());
  EXPECT_EQ(report.ctype1, std::nullopt);
  EXPECT_EQ(report.b_order, std::nullopt);
  EXPECT_EQ(report.a_order, "");  // a value card with an empty string is still a card
}

TEST(InspectReferencePlateSolution, FailsWithoutImagesOrWithABrokenHeader) {
  TempFolder folder;
  try {
    // A folder that does not exist gets the same "no files" error as one without images.
    inspect_reference_plate_solution(folder / "absent");
    // Reached when the call returns normally; without it a missing exception would go unnoticed.
    ADD_FAILURE() << "no error";
  } catch (const NotFoundError& error) {
    EXPECT_EQ(std::string(error.what()),
              "No FITS files were found in: " + (folder / "absent").string());
  }
  // One hundred spaces are less than one 2880-byte block and hold no END card, so the image is
  // found but its header cannot be read. That is why the error type differs from the one above.
  write_bytes(folder / "a.fits", std::string(100, ' '));
  EXPECT_THROW(inspect_reference_plate_solution(folder.path()), PlateSolveError);
}

TEST(RequirePlateSolved, ReturnsTheReportOrFailsWithTheMissingRequirements) {
  const struct {
    Changes changes;
    std::string details;
  } cases[] = {
      {{{"A_ORDER", ""}}, "A_ORDER=3"},
      {{{"CTYPE1", "'RA---TAN'"}, {"B_ORDER", "5"}}, "CTYPE1 with SIP, B_ORDER=3"},
  };
  for (const auto& c : cases) {
    TempFolder folder;
    write_bytes(folder / "m31.fit", solved_header(c.changes));
    try {
      require_plate_solved(folder.path());
      ADD_FAILURE() << "no error for " << c.details;
    } catch (const PlateSolveError& error) {
      // The whole message is compared, which fixes the bare file name instead of the full path,
      // and the ", " between requirements.
      EXPECT_EQ(
          std::string(error.what()),
          "The first image is not plate-solved (Tycho shows 'Solved: No'): m31.fit. Missing: " +
              c.details +
              ". Tycho analysis was not started. Plate-solve and align the dataset first.");
    }
  }
  // With nothing missing the call returns the same kind of report as the inspection instead of
  // throwing.
  TempFolder solved;
  write_bytes(solved / "m31.fit", solved_header());
  EXPECT_EQ(require_plate_solved(solved.path()).reference_image_name, "m31.fit");
}

}  // namespace
}  // namespace orbilane
