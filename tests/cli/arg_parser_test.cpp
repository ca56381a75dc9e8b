/*
 * Pins down the command line's grammar and its exact messages. The tests build the real parser
 * with build_parser, pass argument lists to parse and look at the outcome: its action says whether
 * to run, show help or the version, or report a usage error. For a run the parsed values matter,
 * for the other actions the text. Nothing is executed or printed here.
 */
#include "orbilane/arg_parser.hpp"

#include <gtest/gtest.h>

#include "orbilane/command.hpp"

namespace orbilane {
namespace {

using Action = ArgParser::Outcome::Action;

// Options may be shortened to an unambiguous prefix, and a value may follow as its own argument or
// after an equals sign. The folder may stand before or after the options.
TEST(CommandParser, AcceptsTheUsualSpellings) {
  struct Case {
    std::vector<std::string> arguments;
    std::string option;
    std::vector<std::string> values;
  };
  // A dash followed by a number, as in -5 or -.5, is a value and not an option, and the equals
  // sign lets even --odd through as one. A list option takes arguments until the next option or
  // "--". When an option is repeated the last use replaces the earlier one, so xml followed by
  // json leaves only json. Values stay as text, and "nan" is accepted at this stage.
  const Case cases[] = {
      {{"f", "--input", "a.csv"}, "input", {"a.csv"}},
      {{"--in=a.csv", "f"}, "input", {"a.csv"}},
      {{"f", "--out", "o"}, "output-dir", {"o"}},
      {{"f", "--output-dir=--odd"}, "output-dir", {"--odd"}},
      {{"f", "--limit-magnitude", "-5"}, "limit-magnitude", {"-5"}},
      {{"f", "--limit-magnitude", "-.5"}, "limit-magnitude", {"-.5"}},
      {{"f", "--limit-magnitude", "nan"}, "limit-magnitude", {"nan"}},
      {{"f", "--limit-magnitude", "1_000"}, "limit-magnitude", {"1_000"}},
      {{"f", "--tycho-timeout", "-3"}, "tycho-timeout", {"-3"}},
      {{"--formats", "csv", "json", "csv", "--", "f"}, "formats", {"csv", "json", "csv"}},
      {{"--formats", "xml", "--quiet", "f", "--formats", "json"}, "formats", {"json"}},
      {{"f", "--formats=ods"}, "formats", {"ods"}},
      {{"f", "--input", "a", "--input", "b"}, "input", {"b"}},
      {{"f", "--no-w"}, "no-website", {}},
  };
  ArgParser parser = build_parser();
  // One parser serves all the cases, so nothing from one parse may carry over into the next.
  for (const auto& c : cases) {
    auto outcome = parser.parse(c.arguments);
    ASSERT_EQ(outcome.action, Action::run) << c.arguments.front() << ": " << outcome.text;
    EXPECT_EQ(outcome.parsed.values(c.option), c.values) << c.option;
    EXPECT_TRUE(outcome.parsed.positional("folder").has_value());
  }
}

// After "--" a leading dash has no special meaning. Without it, an argument such as -x is reported
// as unrecognized.
TEST(CommandParser, KeepsAFolderAfterDoubleDash) {
  auto outcome = build_parser().parse({"--quiet", "--", "-strange"});
  ASSERT_EQ(outcome.action, Action::run);
  EXPECT_EQ(outcome.parsed.positional("folder"), "-strange");
  EXPECT_TRUE(outcome.parsed.has("quiet"));
}

TEST(CommandParser, RejectsUsageErrorsWithAReason) {
  struct Case {
    std::vector<std::string> arguments;
    std::string reason;
  };
  // In the fourth case --formats takes the folder name as a further format, so the complaint is
  // about the choice 'f' and not about a missing folder. A prefix that fits several options is
  // refused with the candidates listed.
  const Case cases[] = {
      {{}, "the following arguments are required: folder"},
      {{"--quiet"}, "the following arguments are required: folder"},
      {{"f", "--formats", "pdf"},
       "argument --formats: invalid choice: 'pdf' (choose from 'json', 'txt', 'csv', 'xml', 'ods', "
       "'xls')"},
      {{"--formats", "json", "f"},
       "argument --formats: invalid choice: 'f' (choose from 'json', 'txt', 'csv', 'xml', 'ods', "
       "'xls')"},
      {{"f", "--formats"}, "argument --formats: expected at least one argument"},
      {{"f", "--input"}, "argument --input: expected one argument"},
      {{"f", "--limit-magnitude", "-x"}, "argument --limit-magnitude: expected one argument"},
      {{"f", "--limit-magnitude", "12,5"},
       "argument --limit-magnitude: invalid float value: '12,5'"},
      {{"f", "--tycho-timeout", "1.5"}, "argument --tycho-timeout: invalid int value: '1.5'"},
      {{"f", "--t", "1"},
       "ambiguous option: --t could match --tycho-maximized, --tycho-path, --tycho-timeout"},
      {{"f", "--quiet=yes"}, "argument --quiet: ignored explicit argument 'yes'"},
      {{"f", "--bogus"}, "unrecognized arguments: --bogus"},
      {{"f", "g"}, "unrecognized arguments: g"},
      {{"f", "-x"}, "unrecognized arguments: -x"},
  };
  ArgParser parser = build_parser();
  for (const auto& c : cases) {
    auto outcome = parser.parse(c.arguments);
    EXPECT_EQ(outcome.action, Action::usage_error) << c.reason;
    EXPECT_EQ(outcome.text, c.reason);
  }
}

// Arguments are read from left to right, and help or version ends the reading at once. A missing
// folder or an unknown option later on then no longer matters.
TEST(CommandParser, HelpAndVersionWinWhereTheyStand) {
  ArgParser parser = build_parser();
  auto help = parser.parse({"-h"});
  EXPECT_EQ(help.action, Action::help);
  EXPECT_TRUE(
      help.text.starts_with("usage: " + std::string(CLI_PROGRAM_NAME) + " [-h] [--input CSV]"));
  // Options come in table order, after the folder.
  auto folder = help.text.find("\n  folder ");
  auto input = help.text.find("\n  --input CSV");
  auto formats = help.text.find("\n  --formats {json,txt,csv,xml,ods,xls}");
  auto version = help.text.find("\n  --version");
  EXPECT_LT(folder, input);
  EXPECT_LT(input, formats);
  EXPECT_LT(formats, version);
  EXPECT_NE(help.text.find("Default: C:\\Program Files\\Tycho\\Tycho.exe"), std::string::npos);

  // The shortened --vers is enough, and --bogus after it is never reported.
  auto shown = parser.parse({"--vers", "--bogus"});
  EXPECT_EQ(shown.action, Action::version);
  EXPECT_EQ(shown.text, "Orbilane 1.4.1\n");
  EXPECT_EQ(parser.parse({"--bogus=1", "--help"}).action, Action::help)
      << "unknown options are reported at the end, after help had its turn";
}

// Both ends are checked against the parser's own usage text and the program name, so rewording the
// usage does not break this test.
TEST(CommandParser, ErrorTextIsUsageThenOneLine) {
  ArgParser parser = build_parser();
  std::string text = parser.error_text("unrecognized arguments: x");
  EXPECT_TRUE(text.starts_with(parser.usage()));
  EXPECT_TRUE(text.ends_with("\n" + std::string(CLI_PROGRAM_NAME) +
                             ": error: unrecognized arguments: x\n"));
}

}  // namespace
}  // namespace orbilane
