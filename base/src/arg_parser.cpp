// A small command-line option parser with the conventions people know from
// common tools: long options, unique prefixes, "--name=value", "--".
#include "orbilane/arg_parser.hpp"

#include <algorithm>

namespace orbilane {

namespace {

// Holds a declared list of arguments and uses it both to write the usage and help texts and to
// read a command line. The add methods append to arguments_, so they come before parse, usage or
// help; their order sets the order in the texts and which positional takes which word. parse walks
// the words once from left to right, finding long options through match_long, and stores values
// under each argument's name. It reports a problem as an Outcome with a reason, which error_text
// then places under the usage.
constexpr std::size_t LINE_WIDTH = 80;
// Characters before the help text on a line of the options list; wrapped lines are indented by as
// much.
constexpr std::size_t HELP_COLUMN = 24;

bool is_negative_number(std::string_view text) {
  // "-5", "-0.5", "-.5"
  if (text.size() < 2 || text[0] != '-') return false;
  std::string_view rest = text.substr(1);
  auto point = rest.find('.');
  // An empty part counts as digits, which lets "-.5" through with nothing before the point. After
  // the point at least one digit is required, so "-5." and "-." are not numbers.
  auto digits = [](std::string_view s) {
    return std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
  };
  if (point == std::string_view::npos) return digits(rest);
  return digits(rest.substr(0, point)) && point + 1 < rest.size() && digits(rest.substr(point + 1));
}

// An argument that stands for an option rather than a value.
bool looks_like_option(std::string_view text) {
  // A lone "-" and an empty text are values, and so is "-5"; "-x" and "--" are not.
  return text.size() > 1 && text[0] == '-' && !is_negative_number(text);
}

std::string quoted(std::string_view text) { return "'" + std::string(text) + "'"; }

std::string joined(const std::vector<std::string>& items, std::string_view separator,
                   bool quote = false) {
  std::string text;
  for (const auto& item : items) {
    if (!text.empty()) text += separator;
    text += quote ? quoted(item) : item;
  }
  return text;
}

// Words of `text` wrapped into lines of at most `width` characters, each line
// after the first indented by `indent` blanks.
std::string wrap(std::string_view text, std::size_t first_column, std::size_t indent) {
  // Runs of blanks collapse to one. `first_column` is what the caller has already written on the
  // first line, so that it breaks in time.
  std::string out;
  std::size_t column = first_column;
  std::size_t position = 0;
  bool line_start = true;
  while (position < text.size()) {
    auto end = text.find(' ', position);
    if (end == std::string_view::npos) end = text.size();
    std::string_view word = text.substr(position, end - position);
    position = end + 1;
    if (word.empty()) continue;
    // The 1 is the blank before the word. A word longer than a whole line is never split: at a
    // line start it is written as it is, which also avoids an empty line.
    if (!line_start && column + 1 + word.size() > LINE_WIDTH) {
      out += '\n';
      out.append(indent, ' ');
      column = indent;
      line_start = true;
    }
    if (!line_start) {
      out += ' ';
      ++column;
    }
    out += word;
    column += word.size();
    line_start = false;
  }
  return out;
}

}  // namespace

ArgParser::ArgParser(std::string program, std::string description)
    : program_(std::move(program)), description_(std::move(description)) {}

void ArgParser::add_positional(std::string name, std::string help) {
  // The name serves as the key in Parsed and as the metavar.
  arguments_.push_back({Kind::positional, {}, name, name, std::move(help), {}, {}, {}});
}

void ArgParser::add_switch(std::vector<std::string> flags, std::string help) {
  // The key is the last flag without its dashes: {"-q", "--quiet"} gives "quiet". It must be taken
  // before `flags` is moved into the entry, and `flags` must not be empty.
  std::string name = flags.back().substr(flags.back().find_first_not_of('-'));
  arguments_.push_back({Kind::flag, std::move(flags), name, {}, std::move(help), {}, {}, {}});
}

void ArgParser::add_value(std::vector<std::string> flags, std::string metavar, std::string help,
                          Validator validate, std::string type_name) {
  std::string name = flags.back().substr(flags.back().find_first_not_of('-'));
  arguments_.push_back({Kind::value,
                        std::move(flags),
                        name,
                        std::move(metavar),
                        std::move(help),
                        {},
                        std::move(validate),
                        std::move(type_name)});
}

void ArgParser::add_list(std::vector<std::string> flags, std::vector<std::string> choices,
                         std::string help) {
  std::string name = flags.back().substr(flags.back().find_first_not_of('-'));
  arguments_.push_back(
      {Kind::list, std::move(flags), name, {}, std::move(help), std::move(choices), {}, {}});
}

void ArgParser::add_help(std::vector<std::string> flags) {
  arguments_.push_back(
      {Kind::help, std::move(flags), "help", {}, "show this help message and exit", {}, {}, {}});
}

void ArgParser::add_version(std::vector<std::string> flags, std::string version_text) {
  // The parser holds one version text, so a further call replaces it for every version flag.
  version_text_ = std::move(version_text);
  arguments_.push_back({Kind::version,
                        std::move(flags),
                        "version",
                        {},
                        "show program's version number and exit",
                        {},
                        {},
                        {}});
}

std::optional<std::string> ArgParser::Parsed::value(std::string_view name) const {
  auto it = options.find(name);
  // A switch that was given has an empty list and yields nothing here, just like an absent option;
  // has() tells the two apart.
  if (it == options.end() || it->second.empty()) return std::nullopt;
  return it->second.back();
}

std::vector<std::string> ArgParser::Parsed::values(std::string_view name) const {
  auto it = options.find(name);
  return it == options.end() ? std::vector<std::string>{} : it->second;
}

std::optional<std::string> ArgParser::Parsed::positional(std::string_view name) const {
  auto it = positionals.find(name);
  if (it == positionals.end()) return std::nullopt;
  return it->second;
}

const ArgParser::Argument* ArgParser::match_long(std::string_view text, std::string& error) const {
  std::vector<const Argument*> matches;
  std::vector<std::string> names;
  for (const auto& argument : arguments_) {
    for (const auto& flag : argument.flags) {
      // An exact flag wins at once, even over prefix matches already collected, so "--out" stays
      // usable beside "--out-dir".
      if (flag == text) return &argument;
      if (flag.starts_with("--") && flag.starts_with(text)) {
        matches.push_back(&argument);
        names.push_back(flag);
      }
    }
  }
  if (matches.size() == 1) return matches.front();
  // Matches are counted by flag, not by argument. With no match at all `error` stays empty, which
  // is how parse tells an unknown option from an ambiguous one.
  if (matches.size() > 1) {
    error = "ambiguous option: " + std::string(text) + " could match " + joined(names, ", ");
  }
  return nullptr;
}

std::string ArgParser::value_form(const Argument& argument) const {
  if (argument.kind == Kind::list) {
    // Choices a and b give "{a,b} [{a,b} ...]": one value is required, more may follow.
    std::string choices = "{" + joined(argument.choices, ",") + "}";
    return choices + " [" + choices + " ...]";
  }
  return argument.metavar;
}

std::string ArgParser::format_usage_part(const Argument& argument) const {
  if (argument.kind == Kind::positional) return argument.name;
  std::string part = "[" + argument.flags.front();
  if (argument.kind == Kind::value || argument.kind == Kind::list) {
    part += " " + value_form(argument);
  }
  return part + "]";
}

std::string ArgParser::usage() const {
  std::string prefix = "usage: " + program_ + " ";
  std::string out = prefix;
  std::size_t column = prefix.size();
  bool first = true;
  auto add = [&](const std::string& part) {
    // The first part stays beside the program name however long it is. Later lines are indented to
    // align with it: "usage: prog " is 12 characters, so 12 blanks.
    if (!first && column + 1 + part.size() > LINE_WIDTH) {
      out += "\n" + std::string(prefix.size(), ' ');
      column = prefix.size();
    } else if (!first) {
      out += ' ';
      ++column;
    }
    out += part;
    column += part.size();
    first = false;
  };
  // Two passes put the options before the positionals, whatever the order in which they were
  // added.
  for (const auto& argument : arguments_) {
    if (argument.kind != Kind::positional) add(format_usage_part(argument));
  }
  for (const auto& argument : arguments_) {
    if (argument.kind == Kind::positional) add(format_usage_part(argument));
  }
  return out + "\n";
}

std::string ArgParser::help() const {
  std::string out = usage();
  if (!description_.empty()) out += "\n" + wrap(description_, 0, 0) + "\n";
  auto entry = [&](const std::string& invocation, const std::string& help) {
    std::string line = "  " + invocation;
    // At least two blanks must separate the flags from their help. "-h, --help" makes a line of 12
    // and is padded to 24; flags longer than 20 characters push the help to the next line.
    if (line.size() + 2 > HELP_COLUMN) {
      line += "\n" + std::string(HELP_COLUMN, ' ');
    } else {
      line.append(HELP_COLUMN - line.size(), ' ');
    }
    return line + wrap(help, HELP_COLUMN, HELP_COLUMN) + "\n";
  };
  bool any_positional = std::any_of(arguments_.begin(), arguments_.end(),
                                    [](const Argument& a) { return a.kind == Kind::positional; });
  if (any_positional) {
    out += "\npositional arguments:\n";
    for (const auto& argument : arguments_) {
      if (argument.kind == Kind::positional) out += entry(argument.name, argument.help);
    }
  }
  out += "\noptions:\n";
  for (const auto& argument : arguments_) {
    if (argument.kind == Kind::positional) continue;
    std::string invocation;
    for (const auto& flag : argument.flags) {
      if (!invocation.empty()) invocation += ", ";
      invocation += flag;
      if (argument.kind == Kind::value || argument.kind == Kind::list) {
        invocation += " " + value_form(argument);
      }
    }
    out += entry(invocation, argument.help);
  }
  return out;
}

std::string ArgParser::error_text(std::string_view reason) const {
  return usage() + program_ + ": error: " + std::string(reason) + "\n";
}

ArgParser::Outcome ArgParser::parse(const std::vector<std::string>& arguments) const {
  Outcome outcome;
  // Returns a copy of the outcome; what was parsed before the error stays in it.
  auto fail = [&](std::string reason) {
    outcome.action = Outcome::Action::usage_error;
    outcome.text = std::move(reason);
    return outcome;
  };
  std::vector<const Argument*> positionals;
  for (const auto& argument : arguments_) {
    if (argument.kind == Kind::positional) positionals.push_back(&argument);
  }
  std::size_t next_positional = 0;
  std::vector<std::string> unrecognized;
  bool options_ended = false;

  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string& text = arguments[i];
    // Only the first "--" is dropped; a second one is an ordinary positional word.
    if (!options_ended && text == "--") {
      options_ended = true;
      continue;
    }
    if (options_ended || !looks_like_option(text)) {
      if (next_positional < positionals.size()) {
        outcome.parsed.positionals[positionals[next_positional++]->name] = text;
      } else {
        // Surplus words are kept for the end instead of failing here, so a later help or version
        // flag is still honoured.
        unrecognized.push_back(text);
      }
      continue;
    }

    // An option, possibly with "=value" joined to it.
    std::string flag = text;
    std::optional<std::string> joined_value;
    if (text.starts_with("--")) {
      // Splits at the first "=", so "--name=a=b" has the value "a=b", and "--name=" has an empty
      // value rather than none. Options with a single dash are not split.
      if (auto equals = text.find('='); equals != std::string::npos) {
        flag = text.substr(0, equals);
        joined_value = text.substr(equals + 1);
      }
    }
    std::string error;
    const Argument* argument = nullptr;
    if (flag.starts_with("--")) {
      argument = match_long(flag, error);
    } else {
      // Short flags must match in full: there are no abbreviations and no bundles of letters.
      for (const auto& candidate : arguments_) {
        if (std::find(candidate.flags.begin(), candidate.flags.end(), flag) !=
            candidate.flags.end()) {
          argument = &candidate;
        }
      }
    }
    if (!error.empty()) return fail(error);
    if (argument == nullptr) {
      unrecognized.push_back(text);
      continue;
    }
    // Errors name the full last flag, even when a short form or an abbreviation was typed.
    const std::string& shown = argument->flags.back();

    switch (argument->kind) {
      case Kind::help:
      case Kind::version:
      case Kind::flag:
        if (joined_value) {
          return fail("argument " + shown + ": ignored explicit argument " + quoted(*joined_value));
        }
        // Returns before the check for missing positionals, so help works without them. An error
        // found earlier in the words still comes first.
        if (argument->kind == Kind::help) {
          outcome.action = Outcome::Action::help;
          outcome.text = help();
          return outcome;
        }
        if (argument->kind == Kind::version) {
          outcome.action = Outcome::Action::version;
          outcome.text = version_text_ + "\n";
          return outcome;
        }
        // The mere presence of the key marks the switch as given.
        outcome.parsed.options[argument->name] = {};
        break;
      case Kind::value: {
        std::string value;
        if (joined_value) {
          value = *joined_value;
        } else if (i + 1 < arguments.size() && arguments[i + 1] != "--" &&
                   !looks_like_option(arguments[i + 1])) {
          // Advancing `i` consumes the word, so the loop does not read it again as a positional. A
          // value that looks like an option has to be joined, as in "--name=-x".
          value = arguments[++i];
        } else {
          return fail("argument " + shown + ": expected one argument");
        }
        // An empty validator accepts every value; calling one would throw, hence the test first.
        if (argument->validate && !argument->validate(value)) {
          return fail("argument " + shown + ": invalid " + argument->type_name +
                      " value: " + quoted(value));
        }
        // Replaces an earlier value, but each occurrence has been validated, so a bad one fails
        // even if a good one follows.
        outcome.parsed.options[argument->name] = {value};
        break;
      }
      case Kind::list: {
        std::vector<std::string> values;
        // A joined value is the whole list: after "--name=a b", b is read as a positional.
        // Otherwise the list takes every word up to the next option or "--", so a positional right
        // after it needs "--" in between.
        if (joined_value) {
          values.push_back(*joined_value);
        } else {
          while (i + 1 < arguments.size() && arguments[i + 1] != "--" &&
                 !looks_like_option(arguments[i + 1])) {
            values.push_back(arguments[++i]);
          }
        }
        if (values.empty()) return fail("argument " + shown + ": expected at least one argument");
        for (const auto& value : values) {
          if (std::find(argument->choices.begin(), argument->choices.end(), value) ==
              argument->choices.end()) {
            return fail("argument " + shown + ": invalid choice: " + quoted(value) +
                        " (choose from " + joined(argument->choices, ", ", true) + ")");
          }
        }
        // A repeated list replaces the earlier one; the two are not merged.
        outcome.parsed.options[argument->name] = std::move(values);
        break;
      }
      // Cannot be reached, since a positional has no flags to match; it completes the switch.
      case Kind::positional:
        break;
    }
  }

  // Positionals fill in order, so those from `next_positional` on are the missing ones. They are
  // reported ahead of unrecognized words.
  if (next_positional < positionals.size()) {
    std::vector<std::string> missing;
    for (std::size_t k = next_positional; k < positionals.size(); ++k) {
      missing.push_back(positionals[k]->name);
    }
    return fail("the following arguments are required: " + joined(missing, ", "));
  }
  if (!unrecognized.empty()) return fail("unrecognized arguments: " + joined(unrecognized, " "));
  return outcome;
}

}  // namespace orbilane
