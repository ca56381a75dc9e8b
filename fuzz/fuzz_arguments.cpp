// Any argument list (arguments separated by NUL bytes) through the command's
// option parser: an outcome, never an exception, and every value the command
// takes from a successful parse has the form it relies on.
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_support.hpp"
#include "orbilane/command.hpp"
#include "orbilane/number_text.hpp"

// Parses each input with one shared parser and checks what the resulting action promises: fixed
// wording for help, version and usage errors, and usable option values for a run. An exception
// that escapes the parser is not caught here, so the fuzzer reports it.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace orbilane;
  using namespace orbilane::fuzzing;
  std::vector<std::string> arguments = split_arguments(data, size);
  // Empty input stands for a call with no arguments at all, which differs from a call with one
  // empty argument.
  if (size == 0) arguments.clear();

  static const ArgParser parser = build_parser();
  const ArgParser::Outcome outcome = parser.parse(arguments);
  using Action = ArgParser::Outcome::Action;
  switch (outcome.action) {
    case Action::help:
      check(outcome.text.starts_with(parser.usage()), "help starts with the usage");
      break;
    case Action::version:
      // Compared whole, newline included; the version is a literal here and has to change together
      // with the printed one.
      check(outcome.text == "Orbilane 1.4.1\n", "version text: " + outcome.text);
      break;
    case Action::usage_error: {
      const std::string text = parser.error_text(outcome.text);
      const std::string program(CLI_PROGRAM_NAME);
      check(text.starts_with("usage: " + program + " "), "usage error text");
      // The leading newline demands that the error starts a line of its own, after the usage.
      check(text.find("\n" + program + ": error: ") != std::string::npos, "usage error line");
      break;
    }
    case Action::run: {
      const ArgParser::Parsed& parsed = outcome.parsed;
      check(parsed.positional("folder").has_value(), "a run without folder");
      // The option may be absent, but a value the parser let through must also be readable by the
      // number function.
      if (auto limit = parsed.value("limit-magnitude")) {
        check(parse_decimal_number(*limit).has_value(), "limit passed the parser: " + *limit);
      }
      if (auto timeout = parsed.value("tycho-timeout")) {
        check(parse_whole_number(*timeout).has_value(), "timeout passed the parser: " + *timeout);
      }
      if (parsed.has("formats")) {
        const auto formats = parsed.values("formats");
        check(!formats.empty(), "--formats without a value");
        for (const auto& format : formats) {
          // The comparison is case-sensitive, so "JSON" reaching this point would fail the check.
          check(format == "json" || format == "txt" || format == "csv" || format == "xml" ||
                    format == "ods" || format == "xls",
                "format outside the choices: " + format);
        }
      }
      for (const char* name : {"input", "output-dir", "tycho-path"}) {
        // Even when such an option is repeated, exactly one value must remain.
        if (parsed.has(name)) check(parsed.values(name).size() == 1, "one value expected");
      }
      break;
    }
  }
  return 0;
}
