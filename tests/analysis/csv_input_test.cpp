#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <utility>
#include <vector>

#include "orbilane/compact_analysis.hpp"
#include "orbilane/csv_input.hpp"
#include "orbilane/errors.hpp"
#include "orbilane/input_search.hpp"
#include "orbilane/path_text.hpp"
#include "orbilane/paths.hpp"
#include "orbilane/range_analysis.hpp"
#include "support/test_support.hpp"

namespace orbilane {
namespace {

using testing::TempDir;
using testing::write_file;

TEST(CsvReader, FollowsTheRecordRules) {
  struct Case {
    const char* name;
    std::string bytes;
    std::vector<std::string> header;
    std::vector<std::vector<std::string>> records;
  };
  const Case cases[] = {
      {"plain with CR LF", "a,b\r\n1,2\r\n", {"a", "b"}, {{"1", "2"}}},
      {"byte-order mark dropped",
       "\xEF\xBB\xBF"
       "a,b\n1,2",
       {"a", "b"},
       {{"1", "2"}}},
      {"lone CR ends records", "a,b\r1,2\r3,4", {"a", "b"}, {{"1", "2"}, {"3", "4"}}},
      {"quoted comma, doubled quote, kept CR LF",
       "a,b\r\n\"x,\"\"y\r\nz\",2\r\n",
       {"a", "b"},
       {{"x,\"y\r\nz", "2"}}},
      {"text after the closing quote is appended",
       "a,b\n\"q\"tail\"x,2\n",
       {"a", "b"},
       {{"qtail\"x", "2"}}},
      {"blank before a quote makes it ordinary", "a,b\n \"q\",2\n", {"a", "b"}, {{" \"q\"", "2"}}},
      {"blank lines are skipped",
       "a,b\n\n1,2\r\n\r\n\n3,4\n",
       {"a", "b"},
       {{"1", "2"}, {"3", "4"}}},
      {"a line of one blank is a record", "a,b\n \n", {"a", "b"}, {{" "}}},
      {"trailing comma gives an empty field", "a,b,c\n1,2,\n", {"a", "b", "c"}, {{"1", "2", ""}}},
      {"short records stay short, long ones are cut",
       "a,b\n1\n1,2,3\n",
       {"a", "b"},
       {{"1"}, {"1", "2"}}},
      {"unterminated quote runs to the end", "a\n\"open\nrest", {"a"}, {{"open\nrest"}}},
      {"NUL is ordinary",
       std::string("a,b\n1\0x,2\n", 10),
       {"a", "b"},
       {{std::string("1\0x", 3), "2"}}},
      {"header names are kept untrimmed", " Speed ,PA\n", {" Speed ", "PA"}, {}},
  };
  for (const auto& c : cases) {
    TempDir dir;
    write_file(dir / "x.csv", c.bytes);
    CsvTable table = _read_csv_rows(dir / "x.csv");
    EXPECT_EQ(table.header, c.header) << c.name;
    EXPECT_EQ(table.records, c.records) << c.name;
  }
}

TEST(CsvReader, RepeatedHeaderNamesUseTheLastColumn) {
  TempDir dir;
  write_file(dir / "x.csv", "Mag,x,Mag\n1,2,3\n4,5\n");
  CsvTable table = _read_csv_rows(dir / "x.csv");
  EXPECT_EQ(table.cell(0, "Mag"), "3");
  EXPECT_EQ(table.cell(1, "Mag"), "");  // too short to reach the later column
  EXPECT_EQ(table.cell(1, "x"), "5");
}

TEST(CsvReader, RejectsBadFiles) {
  TempDir dir;
  write_file(dir / "empty.csv", "");
  write_file(dir / "blank_first.csv", "\nSpeed,PA,Mag\n1,2,3\n");
  write_file(dir / "latin1.csv", "Speed,PA,Mag\n1,2,3\nM\xFCller,1,2\n");
  std::string long_field(MAX_CSV_FIELD_CODE_POINTS + 1, 'x');
  write_file(dir / "long.csv", "a\n" + long_field + "\n");
  // Exactly at the limit in code points, though longer in bytes, is fine.
  std::string wide_field;
  for (std::size_t i = 0; i < MAX_CSV_FIELD_CODE_POINTS; ++i) wide_field += "\xC3\xA9";
  write_file(dir / "wide.csv", "a\n\"" + wide_field + "\"\n");

  EXPECT_THROW(_read_csv_rows(dir / "empty.csv"), InvalidInputError);
  try {
    _read_csv_rows(dir / "blank_first.csv");
    FAIL();
  } catch (const InvalidInputError& error) {
    EXPECT_EQ(std::string(error.what()),
              "CSV has no header: " + path_text(dir / "blank_first.csv"));
  }
  EXPECT_THROW(_read_csv_rows(dir / "latin1.csv"), InvalidInputError);
  EXPECT_THROW(_read_csv_rows(dir / "long.csv"), CsvFormatError);
  EXPECT_EQ(_read_csv_rows(dir / "wide.csv").records.at(0).at(0), wide_field);
  EXPECT_THROW(_read_csv_rows(dir / "missing.csv"), NotFoundError);
  EXPECT_THROW(_read_csv_rows(dir.path()), FileSystemError);
}

// The reader takes the file in pieces of 1 MiB: a quoted field, a
// character of several bytes or a CR LF pair cut by the end of a piece reads
// as if the file were taken whole.
TEST(CsvReader, ReadsAcrossPieces) {
  constexpr std::size_t piece = std::size_t{1} << 20;
  const std::string cut = "\"x\r\ny\xC3\xA9\",\xE2\x82\xAC\r\n3,4\n";
  for (std::size_t before_end = 0; before_end <= cut.size(); ++before_end) {
    std::string bytes =
        "\xEF\xBB\xBF"
        "a,b\n";
    const std::string filler = "1," + std::string(100, 'z') + "\n";
    std::size_t fillers = 0;
    while (bytes.size() + 2 * filler.size() < piece - before_end) {
      bytes += filler;
      ++fillers;
    }
    const std::string padding(piece - before_end - bytes.size() - 3, 'p');
    bytes += "2," + padding + "\n" + cut;
    TempDir dir;
    write_file(dir / "x.csv", bytes);
    CsvTable table = _read_csv_rows(dir / "x.csv");
    SCOPED_TRACE(before_end);
    EXPECT_EQ(table.header, (std::vector<std::string>{"a", "b"}));
    ASSERT_EQ(table.records.size(), fillers + 3);
    EXPECT_EQ(table.records[fillers], (std::vector<std::string>{"2", padding}));
    EXPECT_EQ(table.records[fillers + 1],
              (std::vector<std::string>{"x\r\ny\xC3\xA9", "\xE2\x82\xAC"}));
    EXPECT_EQ(table.records[fillers + 2], (std::vector<std::string>{"3", "4"}));
  }
}

// A record longer than what the reader holds makes it read more and take
// the record again from its start, several times for a record of megabytes.
TEST(CsvReader, ReadsARecordOfSeveralMegabytes) {
  std::string field;
  while (field.size() < 100000) field += "ab\"c\xE2\x82\xAC,\n";
  std::string quoted;
  for (char c : field) {
    quoted += c;
    if (c == '"') quoted += '"';
  }
  TempDir dir;
  write_file(dir / "x.csv", "a,b,c\n1,\"" + quoted + "\"" + std::string(5 << 20, ',') + "\"" +
                                quoted + "\"\n2,3\n");
  CsvTable table = _read_csv_rows(dir / "x.csv");
  ASSERT_EQ(table.records.size(), 2u);
  EXPECT_EQ(table.records[0], (std::vector<std::string>{"1", field, ""}));
  EXPECT_EQ(table.records[1], (std::vector<std::string>{"2", "3"}));
}

// A record is held whole while it is read, so its length in the file is
// limited as a field's is: separators, quotation marks and line ends inside
// quotes count, its own line end does not.
TEST(CsvReader, RejectsARecordOverItsLengthLimit) {
  // "1,2,3," and then fields of x up to `size` bytes in all.
  const auto record_of = [](std::size_t size) {
    std::string record = "1,2,3";
    const std::string field = "," + std::string(100000, 'x');
    while (record.size() + field.size() <= size) record += field;
    if (record.size() < size) record += "," + std::string(size - record.size() - 1, 'x');
    return record;
  };
  std::string quoted_lines;  // fields of "a""\nb", each one line in the file
  while (quoted_lines.size() <= MAX_CSV_RECORD_BYTES) quoted_lines += ",\"a\"\"\nb\"";
  const struct {
    const char* name;
    std::string record;
    bool accepted;
  } cases[] = {
      {"at the limit", record_of(MAX_CSV_RECORD_BYTES), true},
      {"a byte over", record_of(MAX_CSV_RECORD_BYTES + 1), false},
      {"over in quoted fields over many lines", "1,2,3" + quoted_lines, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    write_file(dir / "x.csv", "Speed,PA,Mag\r\n" + c.record + "\r\n4,5,6\r\n");
    if (c.accepted) {
      EXPECT_EQ(read_known_object_rows(dir / "x.csv").rows.size(), 2u);
      continue;
    }
    try {
      (void)read_known_object_rows(dir / "x.csv");
      ADD_FAILURE() << "read";
    } catch (const CsvFormatError& error) {
      EXPECT_EQ(std::string(error.what()),
                "CSV record longer than 67108864 bytes: " + path_text(dir / "x.csv"));
    }
  }
}

// A stop asked for ends the read and the analyses with their own error; the
// folder search does not take it for a file that fails the header test.
TEST(CsvReader, EndsAtARequestedStop) {
  TempDir dir;
  write_file(dir / "known_objects.csv", "Speed,PA,Mag\n1,2,3\n");
  const KnownObjectRows rows = read_known_object_rows(dir / "known_objects.csv");
  std::stop_source source;
  source.request_stop();
  const std::stop_token stop = source.get_token();
  const struct {
    const char* name;
    std::function<void()> call;
  } cases[] = {
      {"read", [&] { (void)read_known_object_rows(dir / "known_objects.csv", stop); }},
      {"header test", [&] { (void)read_rows_if_known_objects(dir / "known_objects.csv", stop); }},
      {"folder search", [&] { (void)find_input_csv_rows(dir.path(), std::nullopt, stop); }},
      {"explicit input", [&] { (void)find_input_csv_rows(dir.path(), "known_objects.csv", stop); }},
      {"cumulative analysis", [&] { (void)analyze_csv(rows, stop); }},
      {"compact analysis", [&] { (void)analyze_limiting_magnitude(rows, 22.5, stop); }},
  };
  for (const auto& c : cases) {
    try {
      c.call();
      ADD_FAILURE() << c.name;
    } catch (const InterruptedError& error) {
      EXPECT_EQ(std::string(error.what()),
                "Reading the CSV was interrupted; no result file was changed.")
          << c.name;
    }
  }
}

// A read followed from another thread ends with the whole file and every
// data record counted, the unusable ones too, the header and blank lines not;
// the folder search reports the read of the file it chooses.
TEST(CsvReader, ReportsItsProgress) {
  TempDir dir;
  std::string bytes = "Speed,PA,Mag,Name\r\n";
  std::size_t records = 0;
  while (bytes.size() < (std::size_t{5} << 20) / 2) {  // pieces of 1 MiB and a half
    bytes += std::to_string(records % 7) + ",12.5,18.25,object " + std::to_string(records) + "\r\n";
    ++records;
  }
  bytes += "x,1,2,unusable\r\n\r\n";
  ++records;
  write_file(dir / "known_objects.csv", bytes);
  const struct {
    const char* name;
    std::function<std::size_t(ReadProgress&)> read;
  } cases[] = {
      {"read",
       [&](ReadProgress& progress) {
         const KnownObjectRows rows =
             read_known_object_rows(dir / "known_objects.csv", {}, &progress);
         return rows.rows.size() + static_cast<std::size_t>(rows.skipped);
       }},
      {"folder search",
       [&](ReadProgress& progress) {
         const FoundInputCsv found = find_input_csv_rows(dir.path(), std::nullopt, {}, &progress);
         return found.rows.rows.size() + static_cast<std::size_t>(found.rows.skipped);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ReadProgress progress;
    progress.rows = 99;  // left from an earlier read
    EXPECT_EQ(c.read(progress), records);
    EXPECT_EQ(progress.rows.load(), records);
    EXPECT_EQ(progress.size.load(), bytes.size());
    EXPECT_EQ(progress.bytes.load(), bytes.size());
  }
}

// Bytes that are not UTF-8 are the fault named, wherever they stand and
// whatever else is wrong before them; the offset counts from the file's
// first byte, byte-order mark included.
TEST(CsvReader, NamesBytesThatAreNotUtf8BeforeAnyOtherFault) {
  const std::string long_field = std::string(3 << 20, 'z') + "\n";
  std::string records;
  while (records.size() < (3 << 20)) records += "1,2,3\n";
  struct Case {
    const char* name;
    std::string before;  // the bad byte follows
  };
  const Case cases[] = {
      {"past the first piece", "Speed,PA,Mag\n" + records},
      {"after a mark",
       "\xEF\xBB\xBF"
       "Speed,PA,Mag\n1,2,3\n"},
      {"after an over-long field", "Speed,PA,Mag\n" + long_field + "1,2,3\n"},
      {"after a header without the columns", "a,b\n" + records},
      {"cut after a lead byte at the end of a piece",
       "a\n" + std::string((1 << 20) - 3, 'q') + "\xC3"},
  };
  for (const auto& c : cases) {
    TempDir dir;
    write_file(dir / "x.csv", c.before + "\xFF" + "\n4,5,6\n");
    const std::string expected =
        "CSV is not valid UTF-8 (byte " +
        std::to_string(c.before.size() - (c.before.ends_with("\xC3") ? 1 : 0)) +
        "): " + path_text(dir / "x.csv");
    for (auto read : {+[](const fs::path& path) { (void)_read_csv_rows(path); },
                      +[](const fs::path& path) { (void)read_known_object_rows(path); }}) {
      try {
        read(dir / "x.csv");
        ADD_FAILURE() << c.name;
      } catch (const InvalidInputError& error) {
        EXPECT_EQ(std::string(error.what()), expected) << c.name;
      }
    }
  }
}

TEST(NormalizeHeader, KeepsLowerCaseLettersAndDigits) {
  EXPECT_EQ(_normalize_header("Speed"), "speed");
  EXPECT_EQ(_normalize_header("Dist(AU)"), "distau");
  EXPECT_EQ(_normalize_header(" PA "), "pa");
  EXPECT_EQ(_normalize_header("p_a"), "pa");
  EXPECT_EQ(_normalize_header("MAG(v)"), "magv");
  EXPECT_EQ(_normalize_header("\xC3\x84nd"), "nd");
}

// The plain header test says no to every file that does not read whole.
// The search's test says no only to a file whose header lacks a required
// key (or cannot be read at all); a file whose header has them but which
// does not read whole fails it with the read's own error.
TEST(KnownObjectsHeader, NeedsSpeedPaAndMagAndAReadableFile) {
  const std::string over_long(MAX_CSV_FIELD_CODE_POINTS + 1, '1');
  struct Case {
    const char* name;
    std::string bytes;
    bool header_test;
    std::string search_test;  // "yes", "no", or the start of the error's message
  };
  const Case cases[] = {
      {"tycho layout", std::string(testing::TYCHO_HEADER), true, "yes"},
      {"any case and blanks", " speed ,pA,MAG \n", true, "yes"},
      {"mag missing", "SPEED ,p_a,MAG(v)\n", false, "no"},
      {"blank first line", "\nSpeed,PA,Mag\n", false, "no"},
      {"bad byte further down", "Speed,PA,Mag\n1,2,3\n\xFF\n", false,
       "CSV is not valid UTF-8 (byte 19): "},
      {"bad byte right after the header", "Speed,PA,Mag\n\xFF\n", false,
       "CSV is not valid UTF-8 (byte 13): "},
      {"bad byte in the header", "Speed,PA,Mag,N\xE4me\n1,2,3,x\n", false,
       "CSV is not valid UTF-8 (byte 14): "},
      {"bad bytes, header without Mag", "Speed,PA,N\xE4me\n1,2,\xFF\n", false, "no"},
      {"over-long field", "Speed,PA,Mag\n" + over_long + "\n", false,
       "CSV field longer than 131072 characters: "},
      {"over-long field, header without Mag", "Speed,PA\n" + over_long + "\n", false, "no"},
      {"over-long header name, bad byte", "Speed,PA,Mag," + over_long + "\n\xFF\n", false, "no"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const fs::path file = dir / "x.csv";
    write_file(file, c.bytes);
    EXPECT_EQ(has_known_objects_header(file), c.header_test);
    // The read that also gives the rows makes the same decision as the test.
    const auto rows = [&] { return read_rows_if_known_objects(file).has_value(); };
    const auto test = [&] { return is_known_objects_csv(file); };
    for (const auto& decide : std::vector<std::function<bool()>>{test, rows}) {
      std::string verdict;
      try {
        verdict = decide() ? "yes" : "no";
      } catch (const Error& error) {
        verdict = error.what();
      }
      if (c.search_test.size() <= 3) {
        EXPECT_EQ(verdict, c.search_test);
      } else {
        EXPECT_EQ(verdict, c.search_test + path_text(resolved_path(file)));
      }
    }
  }
  TempDir dir;
  for (const fs::path& unreadable : {dir / "missing.csv", dir.path()}) {
    EXPECT_FALSE(has_known_objects_header(unreadable));
    EXPECT_FALSE(is_known_objects_csv(unreadable));
    EXPECT_FALSE(read_rows_if_known_objects(unreadable));
  }
}

class FindInputCsv : public ::testing::Test {
 protected:
  void add(std::string_view name, std::string_view bytes = testing::TYCHO_HEADER) {
    write_file(dir / name, bytes);
  }
  std::string message_of(std::optional<std::string> input = {}) {
    try {
      find_input_csv(dir.path(), input);
    } catch (const Error& error) {
      return error.what();
    }
    return "no error";
  }
  TempDir dir;
  std::string folder = path_text(resolved_path(dir.path()));
  // A name in the folder as the messages spell it, with the platform's separator.
  std::string in_folder(const char* name) const {
    return path_text(resolved_path(dir.path()) / name);
  }
};

TEST_F(FindInputCsv, PrefersTheKnownNames) {
  add("known_objects.csv");
  add("other.csv");
  EXPECT_EQ(find_input_csv(dir.path()), resolved_path(dir / "known_objects.csv"));
  add("known_objects_runtime.csv");
  EXPECT_EQ(find_input_csv(dir.path()), resolved_path(dir / "known_objects_runtime.csv"));
}

TEST_F(FindInputCsv, PassesOverAPreferredFileWithoutTheColumns) {
  add("known_objects.csv", "Speed,PA\n");
  EXPECT_EQ(message_of(), "No Known Objects CSV with Speed, PA, and Mag was found in: " + folder);
  add("other.CSV");
  EXPECT_EQ(find_input_csv(dir.path()).filename(), "other.CSV");
}

TEST_F(FindInputCsv, NamesSeveralCandidatesInCaseFreeOrder) {
  add("B.csv");
  add("a.csv");
  add("c.txt");
  EXPECT_EQ(
      message_of(),
      "Multiple Known Objects CSV files were found (a.csv, B.csv). Use --input to select one.");
}

TEST_F(FindInputCsv, NeverTakesItsOwnResultFile) {
  add("Orbilane_MinMax.CSV");
  add("orbilane_minmax.csv", "Speed,PA,Mag\n\xFF\n");  // damaged, but never looked at
  fs::create_directory(dir / "folder.csv");
  add("broken.csv", "Speed,PA\n\xFF\n");
  EXPECT_EQ(message_of(), "No Known Objects CSV with Speed, PA, and Mag was found in: " + folder);
}

// A candidate whose header has Speed, PA and Mag but which does not read
// whole stops the search with the error its analysis would meet, in place
// of a file further down the order or a message about a missing file.
TEST_F(FindInputCsv, ADamagedCandidateStopsTheSearch) {
  const std::string header(testing::TYCHO_HEADER);
  const std::string good = header + "1,1,10,15,1,,A,1,1,1,1\r\n";
  const std::string latin1 = header + "1,1,10,15,1,,M\xFCller,1,1,1,1\r\n";
  const std::string over_long =
      header + "1,1,10,15,1,," + std::string(MAX_CSV_FIELD_CODE_POINTS + 1, 'x') + ",1,1,1,1\r\n";
  const std::string bad_byte =
      "CSV is not valid UTF-8 (byte " + std::to_string(header.size() + 14) + "): ";
  const std::string too_long = "CSV field longer than 131072 characters: ";
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> files;
    std::optional<std::string> input;
    std::string damaged;  // the file named in the error
    std::string message;
    bool csv_format_error;
  };
  const Case cases[] = {
      {"preferred, an older file beside it",
       {{"known_objects_runtime.csv", latin1}, {"known_objects.csv", good}},
       {},
       "known_objects_runtime.csv",
       bad_byte,
       false},
      {"preferred, over-long field",
       {{"known_objects_tycho_gpu.csv", over_long}, {"known_objects.csv", good}},
       {},
       "known_objects_tycho_gpu.csv",
       too_long,
       true},
      {"listed, alone", {{"field.csv", latin1}}, {}, "field.csv", bad_byte, false},
      {"listed, before a good one",
       {{"a.csv", over_long}, {"b.csv", good}},
       {},
       "a.csv",
       too_long,
       true},
      {"listed, after a good one",
       {{"a.csv", good}, {"b.csv", latin1}},
       {},
       "b.csv",
       bad_byte,
       false},
      {"named", {{"list.txt", latin1}, {"a.csv", good}}, "list.txt", "list.txt", bad_byte, false},
      {"named, over-long field", {{"a.csv", over_long}}, "a.csv", "a.csv", too_long, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir field;
    for (const auto& [name, bytes] : c.files) write_file(field / name, bytes);
    const std::string expected = c.message + path_text(resolved_path(field.path()) / c.damaged);
    for (bool with_rows : {false, true}) {
      try {
        if (with_rows) {
          (void)find_input_csv_rows(field.path(), c.input);
        } else {
          (void)find_input_csv(field.path(), c.input);
        }
        ADD_FAILURE() << "no error";
      } catch (const CsvFormatError& error) {
        EXPECT_TRUE(c.csv_format_error);
        EXPECT_EQ(error.what(), expected);
      } catch (const InvalidInputError& error) {
        EXPECT_FALSE(c.csv_format_error);
        EXPECT_EQ(error.what(), expected);
      }
    }
    // The same error as the analysis of that file meets.
    try {
      (void)read_known_object_rows(field / c.damaged);
      ADD_FAILURE() << "the analysis read it";
    } catch (const Error& error) {
      EXPECT_EQ(error.what(), expected);
    }
  }
}

TEST_F(FindInputCsv, TakesAnExplicitInputRelativeToTheFolder) {
  add("sub/list.txt");
  add("a.csv");
  EXPECT_EQ(find_input_csv(dir.path(), "sub/list.txt"), resolved_path(dir / "sub/list.txt"));
  EXPECT_EQ(find_input_csv(dir.path(), ""), resolved_path(dir / "a.csv")) << "empty means absent";
}

TEST_F(FindInputCsv, ExplainsABadExplicitInputOrFolder) {
  add("a.csv");
  add("nomag.csv", "Speed,PA\n");
  fs::create_directory(dir / "sub");
  EXPECT_EQ(message_of("sub"), "Input CSV does not exist: " + in_folder("sub"));
  EXPECT_EQ(message_of("none.csv"), "Input CSV does not exist: " + in_folder("none.csv"));
  EXPECT_EQ(message_of("nomag.csv"),
            "Input CSV lacks Speed, PA, or Mag: " + in_folder("nomag.csv"));
  EXPECT_THROW(find_input_csv(dir / "missing"), NotFoundError);
  EXPECT_THROW(find_input_csv(dir / "a.csv"), NotFoundError);
}

// The search that hands back the rows of the chosen file chooses as the
// plain search does, fails with the same message, and its rows are those
// of the file chosen.
TEST_F(FindInputCsv, SearchWithRowsChoosesTheSameFileAndGivesItsRows) {
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> files;
    std::optional<std::string> input;
  };
  const std::string plain = "Speed,PA,Mag,Name\n";
  const std::vector<Case> cases = {
      {"preferred name",
       {{"known_objects.csv", plain + "1,2,3,k\n"}, {"a.csv", plain + "4,5,6,a\n"}},
       {}},
      {"preferred without Mag passed over",
       {{"known_objects.csv", "Speed,PA\n1,2\n"}, {"b.csv", plain + "7,8,9,b\n1,1,x,skip\n"}},
       {}},
      {"own result and a broken file without Mag left out",
       {{"a.csv", "Speed,PA,Name\n1,2,\xFF\n"},
        {"orbilane_minmax.csv", plain + "1,2,3,o\n"},
        {"c.csv", plain + "3,2,1,c\n"}},
       {}},
      {"damaged", {{"a.csv", plain + "1,2,3,\xFF\n"}, {"c.csv", plain + "3,2,1,c\n"}}, {}},
      {"explicit input",
       {{"list.txt", plain + "5,5,5,l\n"}, {"a.csv", plain + "1,1,1,a\n"}},
       "list.txt"},
      {"several", {{"a.csv", plain + "1,1,1,a\n"}, {"B.csv", plain + "2,2,2,b\n"}}, {}},
      {"none", {{"a.csv", "Speed\n"}}, {}},
      {"explicit without Mag", {{"a.csv", "Speed,PA\n"}}, "a.csv"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir field;
    for (const auto& [name, bytes] : c.files) write_file(field / name, bytes);
    std::string expected_error = "no error";
    fs::path expected;
    try {
      expected = find_input_csv(field.path(), c.input);
    } catch (const Error& error) {
      expected_error = error.what();
    }
    try {
      FoundInputCsv found = find_input_csv_rows(field.path(), c.input);
      ASSERT_EQ(expected_error, "no error");
      EXPECT_EQ(found.path, expected);
      const KnownObjectRows again = read_known_object_rows(expected);
      EXPECT_EQ(found.rows.path, again.path);
      ASSERT_EQ(found.rows.rows.size(), again.rows.size());
      for (std::size_t i = 0; i < again.rows.size(); ++i) {
        EXPECT_EQ(found.rows.rows[i].mag, again.rows[i].mag);
        EXPECT_EQ(found.rows.designation(i), again.designation(i));
      }
      EXPECT_EQ(found.rows.skipped, again.skipped);
    } catch (const Error& error) {
      EXPECT_EQ(error.what(), expected_error);
    }
  }
}

TEST(ParseCellValue, GivesNoValueForUnusableCells) {
  EXPECT_EQ(parse_cell_value(" 12.5 "), 12.5);
  EXPECT_FALSE(parse_cell_value("12,5").has_value());
  EXPECT_FALSE(parse_cell_value("").has_value());
}

}  // namespace
}  // namespace orbilane
