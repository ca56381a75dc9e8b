// The platform-independent pieces of process supervision: text forms,
// Windows command-line quoting, the tasklist and crash-query texts.
#include <gtest/gtest.h>

#include "orbilane/errors.hpp"
#include "orbilane/tycho_process.hpp"

namespace orbilane {
namespace {

// The digits are not padded and the id is unsigned: 26 is 1*16 + 10, so "0x1a", and the largest
// 32-bit value gives eight f's with no minus sign.
TEST(ProcessIdText, IsLowerCaseHexWithPrefix) {
  const std::pair<std::uint32_t, std::string> cases[] = {
      {255, "0xff"}, {26, "0x1a"}, {0, "0x0"}, {4096, "0x1000"}, {4294967295u, "0xffffffff"}};
  for (const auto& [id, text] : cases) EXPECT_EQ(_process_id_text(id), text);
}

// The last two fields are microseconds and the UTC offset in minutes. A fraction is padded to six
// digits, so 7 becomes .000007, and zero leaves it out. The offset is split by size with the sign
// in front: -210 is 3 h 30 min west, so -03:30, and 345 is 5*60 + 45, so +05:45.
TEST(TimestampText, WritesMicrosecondsOnlyWhenPresentAndTheOffset) {
  const std::pair<ZonedTime, std::string> cases[] = {
      {{2026, 3, 7, 21, 4, 5, 0, 60}, "2026-03-07T21:04:05+01:00"},
      {{2026, 3, 7, 21, 4, 5, 250000, 60}, "2026-03-07T21:04:05.250000+01:00"},
      {{2026, 12, 31, 0, 0, 0, 7, 0}, "2026-12-31T00:00:00.000007+00:00"},
      {{1999, 1, 2, 3, 4, 5, 0, -210}, "1999-01-02T03:04:05-03:30"},
      {{2026, 6, 1, 12, 0, 59, 0, 345}, "2026-06-01T12:00:59+05:45"},
  };
  for (const auto& [time, text] : cases) EXPECT_EQ(timestamp_text(time), text);
}

// The comparison is case-sensitive, and anything but the exact word, the empty string included,
// falls back to 7.
TEST(ShowCommand, MaximizesOnlyForTheExactMaximizedMode) {
  EXPECT_EQ(_show_command("maximized"), 3);
  EXPECT_EQ(_show_command("minimized"), 7);
  EXPECT_EQ(_show_command("Maximized"), 7);
  EXPECT_EQ(_show_command(""), 7);
}

TEST(CrashQuery, CommandTextAndArguments) {
  // The same instant as in the timestamp test, so the query has to carry the text that
  // timestamp_text gives, while id 26 appears as 0x1a.
  const ZonedTime start{2026, 3, 7, 21, 4, 5, 250000, 60};
  const std::string expected =
      "$start=[DateTimeOffset]::Parse('2026-03-07T21:04:05.250000+01:00').LocalDateTime;"
      "$pidHex='0x1a';$events=@(Get-WinEvent -FilterHashtable "
      "@{LogName='Application';StartTime=$start} -ErrorAction SilentlyContinue | Where-Object "
      "{$_.Id -in 1000,1001 -and $_.Message -match 'Tycho\\.exe' -and $_.Message -match "
      "[regex]::Escape($pidHex)});Write-Output $events.Count";
  EXPECT_EQ(_crash_query_command(26, start), expected);
  // Checks the expected text itself: the doubled backslash in the literal must be a single one in
  // the command, where it makes the dot of "Tycho.exe" literal in the regular expression.
  EXPECT_EQ(std::count(expected.begin(), expected.end(), '\\'), 1);
  // The whole script is one argument after -Command, so its spaces, quotes and pipes do not split
  // it here.
  EXPECT_EQ(_crash_query_arguments(26, start),
            (std::vector<std::string>{"powershell.exe", "-NoProfile", "-NonInteractive", "-Command",
                                      expected}));
  EXPECT_EQ(_tasklist_arguments(),
            (std::vector<std::string>{"tasklist.exe", "/FI", "IMAGENAME eq Tycho.exe", "/FO", "CSV",
                                      "/NH"}));
}

// Names match in any letter case, and ids keep the order of the output, so 4120 stays before 96. A
// row is skipped when its name differs, its id is not a number ("n/a") or the id field is absent.
// Spaces around a field or inside its quotes do not matter, and neither do doubled quotes or a
// lone CR at the end.
TEST(ParseTasklistOutput, ListsTychoIdsInOutputOrder) {
  const std::pair<std::string, std::vector<std::int64_t>> cases[] = {
      {"INFO: No tasks are running which match the specified criteria.\r\n", {}},
      {"", {}},
      {"\"Tycho.exe\",\"4120\",\"Console\",\"1\",\"812,344 K\"\r\n"
       "\"TYCHO.EXE\",\"96\",\"Console\",\"1\",\"1,024 K\"\r\n",
       {4120, 96}},
      {"\"Tycho.exe\",\"n/a\",\"Console\"\r\n\"tycho.exe\",\" 77 \"\r\n", {77}},
      {"\"notepad.exe\",\"12\",\"Console\"\r\n\"Tycho.exe\"\r\n  \"tycho.exe\"  ,  \"5\"\n", {5}},
      {"\"\"Tycho.exe\"\",\"\"8\"\"\r", {8}},
  };
  for (const auto& [output, ids] : cases) EXPECT_EQ(_parse_tasklist_output(output), ids) << output;
}

TEST(CrashCountFrom, ReadsTheLastNonEmptyLineOrFails) {
  // Builds the outcome of a process that ended by itself; the timeout flag keeps its default.
  const auto finished = [](std::int64_t status, std::string output) {
    ProcessOutcome outcome;
    outcome.exit_status = status;
    outcome.output = std::move(output);
    return outcome;
  };
  // A successful query that prints nothing counts as zero crashes, not as an error.
  EXPECT_EQ(_crash_count_from(finished(0, "")), 0);
  EXPECT_EQ(_crash_count_from(finished(0, "2\r\n")), 2);
  EXPECT_EQ(_crash_count_from(finished(0, "warning\r\n 1 \r\n\r\n  \r\n")), 1);
  // The last non-empty line decides alone: "1" followed by "none" fails instead of falling back to
  // the 1. The number must be a plain integer, so "2.0" is refused. A non-zero exit status fails
  // even when the output reads "0", and a timeout, which has no exit status, gets its own message.
  const std::pair<ProcessOutcome, std::string> failures[] = {
      {finished(0, "1\r\nnone\r\n"),
       "Windows crash-event verification returned an invalid result."},
      {finished(0, "2.0\r\n"), "Windows crash-event verification returned an invalid result."},
      {finished(1, "0\r\n"), "Windows crash-event verification could not be completed."},
      {ProcessOutcome{true, std::nullopt, "", ""},
       "Windows crash-event verification timed out after 30 seconds."},
  };
  for (const auto& [outcome, message] : failures) {
    try {
      _crash_count_from(outcome);
      ADD_FAILURE() << "no error for " << message;
    } catch (const RunError& error) {
      EXPECT_EQ(error.what(), message);
    }
  }
}

TEST(DecodeUtf8Replacing, ReplacesEachMaximalIllFormedPart) {
  // One U+FFFD (EF BF BD) replaces each longest piece that could still have begun a valid
  // character. E2 82 is a good start cut short, so it gives one mark and the following A survives.
  // ED A0 80 would be a surrogate: ED may not be followed by A0, so each byte is replaced
  // separately, three in all. F4 90 lies above U+10FFFF and gives four. The literals are split
  // because a \x escape would swallow a following hex digit such as "b".
  const std::pair<std::string, std::string> cases[] = {
      {"plain", "plain"},
      {"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x94\xAD", "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x94\xAD"},
      {"a\xFF"
       "b",
       "a\xEF\xBF\xBD"
       "b"},
      {"\xE2\x82"
       "A",
       "\xEF\xBF\xBD"
       "A"},
      {"\xE2\x82", "\xEF\xBF\xBD"},
      {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"\xF0\x90\x80", "\xEF\xBF\xBD"},
      {"\xF4\x90\x80\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
  };
  for (const auto& [bytes, text] : cases) EXPECT_EQ(decode_utf8_replacing(bytes), text);
}

TEST(ErrorOutputText, TurnsCrLfAndLoneCrIntoLfAfterDecoding) {
  // CR LF counts as one line end, but LF CR as two: "a\r\r\nb\n\rc" has a lone CR, a pair, an LF
  // and another lone CR, which makes "a\n\nb\n\nc".
  const std::pair<std::string, std::string> cases[] = {
      {"one\r\ntwo\r\n", "one\ntwo\n"},
      {"one\rtwo\r", "one\ntwo\n"},
      {"a\r\r\nb\n\rc", "a\n\nb\n\nc"},
      // A bad byte before a line end must not swallow the CR.
      {"bad \xE2\x82\r\nend", "bad \xEF\xBF\xBD\nend"},
  };
  for (const auto& [bytes, text] : cases) EXPECT_EQ(error_output_text(bytes), text);
}

TEST(SplitTextLines, BreaksAtEveryUniversalLineBreak) {
  using Lines = std::vector<std::string>;
  // A break closes a line instead of opening one, so "a\n" is one line and "" is none, while "\n"
  // is one empty line. Of the control separators, 1C to 1E break a line and 1F does not. U+0085,
  // U+2028 and U+2029 count too, in their UTF-8 form.
  const std::pair<std::string, Lines> cases[] = {
      {"", {}},
      {"\n", {""}},
      {"a", {"a"}},
      {"a\n", {"a"}},
      {"a\n\nb", {"a", "", "b"}},
      {"a\r\nb\rc\r\n", {"a", "b", "c"}},
      {"a\r\r\nb", {"a", "", "b"}},
      {"a\vb\fc\x1c"
       "d\x1d"
       "e\x1e"
       "f\x1fg",
       {"a", "b", "c", "d", "e", "f\x1fg"}},
      {"a\xC2\x85"
       "b\xE2\x80\xA8"
       "c\xE2\x80\xA9"
       "d",
       {"a", "b", "c", "d"}},
  };
  for (const auto& [text, lines] : cases) EXPECT_EQ(split_text_lines(text), lines) << text;
}

TEST(TrimWhiteSpace, TrimsUnicodeWhiteSpaceAndSeparators) {
  EXPECT_EQ(trim_white_space(" \t\r\n a b \xC2\xA0\xE3\x80\x80"), "a b");
  // 1F is trimmed here although split_text_lines does not break at it.
  EXPECT_EQ(trim_white_space("\x1f"
                             "x"
                             "\x1c"),
            "x");
  EXPECT_EQ(trim_white_space(" \xE2\x80\x8B "), "\xE2\x80\x8B");  // zero width space stays
  EXPECT_EQ(trim_white_space("  "), "");
}

// The Microsoft C runtime's splitting of a command line (arguments after
// the program name), written from its documented rules.
std::vector<std::string> split_like_crt(const std::string& line) {
  std::vector<std::string> arguments;
  std::size_t i = 0;
  while (true) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    if (i >= line.size()) break;
    std::string argument;
    bool quoted = false;
    while (i < line.size() && (quoted || (line[i] != ' ' && line[i] != '\t'))) {
      if (line[i] == '\\') {
        std::size_t count = 0;
        while (i < line.size() && line[i] == '\\') ++count, ++i;
        // Backslashes are special just before a quote: each pair gives one, and an odd one left
        // over makes the quote literal. Three backslashes and a quote thus give one backslash and
        // a quote character. After an even count the quote is left for the next round, where it
        // opens or closes quoting.
        if (i < line.size() && line[i] == '"') {
          argument.append(count / 2, '\\');
          if (count % 2 == 1) {
            argument += '"';
            ++i;
          }
        } else {
          argument.append(count, '\\');
        }
      } else if (line[i] == '"') {
        // Inside quotes, a doubled quote stands for one quote character and quoting goes on.
        if (quoted && i + 1 < line.size() && line[i + 1] == '"') {
          argument += '"';
          i += 2;
        } else {
          quoted = !quoted;
          ++i;
        }
      } else {
        argument += line[i++];
      }
    }
    // Added even when empty, so that a bare pair of quotes comes back as an empty argument.
    arguments.push_back(argument);
  }
  return arguments;
}

TEST(WindowsCommandLine, RuntimeSplitsItBackIntoTheSameArguments) {
  // Each list starts with a plain "tycho", which needs no quoting, so splitting it like an
  // ordinary argument does no harm.
  const std::vector<std::vector<std::string>> cases = {
      {"tycho", "18", "C:\\Data\\staging", "C:\\Data\\out.csv"},
      {"tycho", "", "two words", "tab\there", "new\nline"},
      {"tycho", "say \"hi\"", "\"", "\\\"", "back\\\\\"slash"},
      {"tycho", "C:\\Program Files\\", "ends\\\\", "a\\b c\\", "\\\\server\\share dir\\"},
      {"tycho", "-Command", "$x='a';Write-Output \"$x\" | Out-Null", "caf\xC3\xA9 \xE2\x82\xAC"},
  };
  for (const auto& arguments : cases) {
    const std::string line = windows_command_line(arguments);
    EXPECT_EQ(split_like_crt(line), arguments) << line;
  }
  // The final backslash is doubled inside the quotes; single, it would turn the closing quote into
  // a literal one and the argument would run on.
  EXPECT_EQ(windows_command_line({"C:\\Program Files\\Tycho\\Tycho.exe", "18", "C:\\in dir\\"}),
            "\"C:\\Program Files\\Tycho\\Tycho.exe\" 18 \"C:\\in dir\\\\\"");
  // Backslashes alone do not call for quotes, but an empty argument does, or it would vanish from
  // the line.
  EXPECT_EQ(windows_command_line({"a", "plain\\path", ""}), "a plain\\path \"\"");
}

}  // namespace
}  // namespace orbilane
