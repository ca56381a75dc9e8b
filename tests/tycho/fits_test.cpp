// FITS folder scan and primary-header reader.
#include <gtest/gtest.h>

#include "orbilane/errors.hpp"
#include "orbilane/tycho_mode18.hpp"
#include "tycho/tycho_test_support.hpp"

namespace orbilane {
namespace {

using testing::blocks;
using testing::card;
using testing::TempFolder;
using testing::value_card;
using testing::write_bytes;

// Drops the folder but keeps the order, so comparing the result checks the sorting as well as the
// selection.
std::vector<std::string> names(const std::vector<fs::path>& paths) {
  std::vector<std::string> result;
  for (const auto& path : paths) result.push_back(path.filename().string());
  return result;
}

// A name counts by its last extension in any case: c.fits.gz ends in .gz, and .fits is all stem
// with no extension. The order is that of text, not of numbers, so img10.fit comes before
// img2.fit.
TEST(FindFitsFiles, KeepsDirectRegularFilesWithFitsExtensionsSortedByLowerCasedName) {
  TempFolder folder;
  for (const char* name : {"image.FITS", "b.fts", "a.fit", "c.fits.gz", "notes.txt", ".fits",
                           "trailing.", "img2.fit", "img10.fit", "x.trk"}) {
    write_bytes(folder / name, "data");
  }
  // A folder with a matching name must neither be listed nor entered.
  fs::create_directory(folder / "d.fits");
  write_bytes(folder / "d.fits" / "nested.fits", "data");
  std::vector<std::string> expected = {"a.fit", "b.fts", "image.FITS", "img10.fit", "img2.fit"};
#ifndef _WIN32  // MinGW's C++ library makes no symbolic links
  // Of the three links only the one that leads to a regular file counts; a dangling link and a
  // link to a folder drop out.
  fs::create_symlink(folder / "a.fit", folder / "link.fit");
  fs::create_symlink(folder / "missing.fit", folder / "broken.fit");
  fs::create_symlink(folder / "d.fits", folder / "folderlink.fits");
  // Sorts behind img2.fit, so appending keeps the expected list in order.
  expected.push_back("link.fit");
#endif

  const auto files = find_fits_files(folder.path());
  EXPECT_EQ(names(files), expected);
  // Entries are the folder joined with their names; links are not followed.
  EXPECT_EQ(files.back(), folder / expected.back());
  EXPECT_EQ(names(find_tracking_files(folder.path())), std::vector<std::string>{"x.trk"});
}

TEST(FindFitsFiles, ResolvesTheFolderButNotTheEntries) {
#ifdef _WIN32
  GTEST_SKIP() << "MinGW's C++ library makes no symbolic links";
#endif
  TempFolder folder;
  write_bytes(folder / "data" / "one.fit", "data");
  fs::create_directory(folder / "other");
  fs::create_directory_symlink(folder / "data", folder / "alias");
  // Both the ".." and the alias must be gone from the result. The comparison is between whole
  // paths, so it also needs the temporary folder's own path to be free of links.
  EXPECT_EQ(find_fits_files(folder / "other" / ".." / "alias"),
            std::vector<fs::path>{folder / "data" / "one.fit"});
}

TEST(FindFitsFiles, MissingFolderOrFileGivesNothing) {
  TempFolder folder;
  write_bytes(folder / "plain.fits", "data");
  EXPECT_TRUE(find_fits_files(folder / "absent").empty());
  // The file's own name would match, but it is given as the folder to scan and must not list
  // itself.
  EXPECT_TRUE(find_fits_files(folder / "plain.fits").empty());
  EXPECT_TRUE(find_tracking_files(folder / "absent").empty());
}

TEST(FitsValue, ValueFieldsBecomeTheirValueText) {
  // Inside quotes a doubled quote stands for one and a slash is plain text; outside them the first
  // slash starts the comment. In 'a''' the first two quotes after the a make a pair and the third
  // closes the value. Without a closing quote the text stays whole, slash included.
  const struct {
    std::string field;
    std::string value;
  } cases[] = {
      {"'RA---TAN-SIP' / TAN projection + SIP", "RA---TAN-SIP"},
      {"                   3 / polynomial order", "3"},
      {"'O''Hara / field' / name", "O'Hara / field"},
      {"''", ""},
      {"'  padded  '", "padded"},
      {"'unterminated / no comment cut", "'unterminated / no comment cut"},
      {"T", "T"},
      {"", ""},
      {"/ only a comment", ""},
      {"'a''' / quote at the end", "a'"},
      {"1.5E+03/no space before the comment", "1.5E+03"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(_fits_value(value_card("KEY", c.field)), c.value) << c.field;
  }
}

// An empty error means the read must succeed and give exactly the expected header; otherwise
// expected is not looked at.
struct HeaderCase {
  std::string name;
  std::string bytes;
  FitsHeader expected;
  std::string error;  // message start when the read must fail
};

TEST(ReadPrimaryFitsHeader, ReadsBlocksUpToTheEndCard) {
  const std::string end = card("END");
  const std::string full_block_without_end = blocks({value_card("SIMPLE", "T")});
  // The reader goes by whole blocks of 2880 bytes. Running out at a block's edge, or at once,
  // gives "no complete"; a leftover piece gives "truncated", even when END lies in it, as in the
  // three cards of 240 bytes. A value needs "= " in columns 9 and 10, which "NAXIS   =1" lacks.
  const HeaderCase cases[] = {
      {"empty file", "", {}, "The reference image has no complete FITS header: "},
      {"one block without END",
       full_block_without_end,
       {},
       "The reference image has no complete FITS header: "},
      {"block and a piece without END",
       full_block_without_end + std::string(120, ' '),
       {},
       "The reference image has a truncated FITS header: "},
      {"short file with END as third card",
       value_card("SIMPLE", "T") + value_card("NAXIS", "0") + end,
       {},
       "The reference image has a truncated FITS header: "},
      {"END in the second block",
       blocks({value_card("SIMPLE", "T"), value_card("CTYPE1", "'RA---TAN'")}) +
           blocks({value_card("CTYPE2", "'DEC--TAN'"), end}),
       {{"SIMPLE", "T"}, {"CTYPE1", "RA---TAN"}, {"CTYPE2", "DEC--TAN"}},
       ""},
      {"later value wins",
       blocks({value_card("A_ORDER", "2"), value_card("A_ORDER", "3"), end}),
       {{"A_ORDER", "3"}},
       ""},
      {"lower-case end with spaces ends the header",
       blocks({value_card("SIMPLE", "T"), card(" end"), value_card("AFTER", "1")}),
       {{"SIMPLE", "T"}},
       ""},
      {"keywords are trimmed and upper-cased",
       blocks({card(" crpix1 = 5"), card("crval1  = 7"), end}),
       {{"CRPIX1", "5"}, {"CRVAL1", "7"}},
       ""},
      {"cards without the value indicator are skipped",
       blocks({card("COMMENT   = 'not a value'"), card("HISTORY x"), card("NAXIS   =1"), card(""),
               card("        = 'no keyword'"), value_card("BITPIX", "8"), end}),
       {{"BITPIX", "8"}},
       ""},
      {"bytes above 0x7F become U+FFFD",
       blocks({card("OBS\xE9    = 'caf\xE9'"), end}),
       {{"OBS\xEF\xBF\xBD", "caf\xEF\xBF\xBD"}},
       ""},
      {"nothing behind the END card is read",
       blocks({value_card("SIMPLE", "T"), end}) + std::string(100, '\x01'),
       {{"SIMPLE", "T"}},
       ""},
  };
  for (const HeaderCase& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder folder;
    const fs::path file = folder / "image.fits";
    write_bytes(file, c.bytes);
    if (c.error.empty()) {
      EXPECT_EQ(read_primary_fits_header(file), c.expected);
    } else {
      // Caught by hand because the message is compared too: the given start, then the path and
      // nothing more.
      try {
        read_primary_fits_header(file);
        ADD_FAILURE() << "no error";
      } catch (const PlateSolveError& error) {
        EXPECT_EQ(error.what(), c.error + file.string());
      }
    }
  }
}

TEST(ReadPrimaryFitsHeader, MissingFileIsNotFound) {
  TempFolder folder;
  EXPECT_THROW(read_primary_fits_header(folder / "absent.fits"), NotFoundError);
  try {
    // The first matching handler wins, so a PlateSolveError fails the test even if the types are
    // related. The empty last handler is the pass.
    read_primary_fits_header(folder.path());
    ADD_FAILURE() << "a folder was read as a file";
  } catch (const PlateSolveError&) {
    ADD_FAILURE() << "a folder is no image";
  } catch (const FileSystemError&) {
  }
}

}  // namespace
}  // namespace orbilane
