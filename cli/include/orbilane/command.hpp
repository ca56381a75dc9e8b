// The console command: analyse one folder and write the result files.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

#include "orbilane/arg_parser.hpp"

namespace orbilane {

inline constexpr int EXIT_INPUT_ERROR = 2;
inline constexpr int EXIT_PLATE_SOLVE_REQUIRED = 3;
inline constexpr int EXIT_TYCHO_FAILURE = 4;

// The program as its usage and help texts name it: "orbilane" on Linux,
// "OrbilaneCLI.exe" on Windows (set by the build).
inline constexpr std::string_view CLI_PROGRAM_NAME = ORBILANE_CLI_PROGRAM_NAME;

ArgParser build_parser();

// Runs the command with the arguments after the program name and returns the
// process exit status. The summary goes to `out`, errors to `err`.
int command_main(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err);

}  // namespace orbilane
