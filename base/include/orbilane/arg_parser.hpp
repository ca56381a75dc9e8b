// A small command-line option parser shared by the console command and the
// window's start-up options: long options with unique-prefix abbreviations,
// "--name=value", "--" ending the options, value lists, plain negative
// numbers as values, the last of a repeated option winning, and usage, help
// and version texts.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orbilane {

class ArgParser {
 public:
  // Checks one value; returns false when the value has the wrong form.
  using Validator = std::function<bool(std::string_view)>;

  ArgParser(std::string program, std::string description = {});

  void add_positional(std::string name, std::string help);
  void add_switch(std::vector<std::string> flags, std::string help);
  // An option with exactly one value. `type_name` names the expected form in
  // the error for a value that `validate` rejects ("invalid int value: 'x'").
  void add_value(std::vector<std::string> flags, std::string metavar, std::string help,
                 Validator validate = {}, std::string type_name = {});
  // An option with one or more values, each one of `choices`.
  void add_list(std::vector<std::string> flags, std::vector<std::string> choices, std::string help);
  void add_help(std::vector<std::string> flags = {"-h", "--help"});
  void add_version(std::vector<std::string> flags, std::string version_text);

  struct Parsed {
    // The values of each option that was given, by its first long flag
    // without dashes ("output-dir"); a switch has an empty list.
    std::map<std::string, std::vector<std::string>, std::less<>> options;
    // The positional values, by name.
    std::map<std::string, std::string, std::less<>> positionals;

    bool has(std::string_view name) const { return options.contains(name); }
    std::optional<std::string> value(std::string_view name) const;
    std::vector<std::string> values(std::string_view name) const;
    std::optional<std::string> positional(std::string_view name) const;
  };

  struct Outcome {
    enum class Action { run, help, version, usage_error };
    Action action = Action::run;
    Parsed parsed;
    std::string text;  // help or version text, or the error's reason
  };

  Outcome parse(const std::vector<std::string>& arguments) const;

  std::string usage() const;  // "usage: PROG [-h] ... folder\n"
  std::string help() const;
  // The two lines written to standard error for a usage error.
  std::string error_text(std::string_view reason) const;

 private:
  enum class Kind { positional, flag, value, list, help, version };
  struct Argument {
    Kind kind;
    std::vector<std::string> flags;  // empty for a positional
    std::string name;                // the key in Parsed
    std::string metavar;
    std::string help;
    std::vector<std::string> choices;
    Validator validate;
    std::string type_name;
  };

  const Argument* match_long(std::string_view text, std::string& error) const;
  std::string format_usage_part(const Argument& argument) const;
  std::string value_form(const Argument& argument) const;

  std::string program_;
  std::string description_;
  std::string version_text_;
  std::vector<Argument> arguments_;
};

}  // namespace orbilane
