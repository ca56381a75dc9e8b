// The console command: one folder in, result files and a short summary out.
#include "orbilane/command.hpp"

#include <algorithm>
#include <optional>
#include <ostream>

#include "interruption.hpp"
#include "orbilane/analyze_folder.hpp"
#include "orbilane/orbilane.hpp"

namespace orbilane {

namespace {

// Turns command-line arguments into one folder analysis, its result files and an exit status.
// command_main answers help, version and usage errors itself and otherwise hands the options to
// run, which analyses the folder first and writes the bundle afterwards. Failures travel as
// exceptions back to command_main, which prints the message and lets exit_status_of choose the
// status. The interruption number is passed by reference, so it reaches command_main even when run
// throws.
struct CommandOptions {
  fs::path folder;
  std::optional<std::string> input;
  std::optional<fs::path> output_dir;
  std::vector<std::string> formats = DEFAULT_FORMATS;
  double limit_magnitude = DEFAULT_LIMIT_MAGNITUDE;
  bool no_website = false;
  bool analyze_with_tycho = false;
  bool tycho_maximized = false;
  std::optional<fs::path> tycho_path;
  std::int64_t tycho_timeout = DEFAULT_TYCHO_TIMEOUT_SECONDS;
  bool quiet = false;
};

// Copies parsed texts into typed options; an option that was not given keeps the default from
// CommandOptions. The names here must match those in build_parser without their leading dashes.
CommandOptions options_from(const ArgParser::Parsed& parsed) {
  CommandOptions options;
  options.folder = path_from_text(*parsed.positional("folder"));
  options.input = parsed.value("input");
  if (auto dir = parsed.value("output-dir")) options.output_dir = path_from_text(*dir);
  if (parsed.has("formats")) options.formats = parsed.values("formats");
  // The result is dereferenced unchecked because build_parser gives this option a check that calls
  // the same function; the timeout below relies on the same pairing.
  if (auto limit = parsed.value("limit-magnitude")) options.limit_magnitude = *parse_decimal_number(*limit);
  options.no_website = parsed.has("no-website");
  options.analyze_with_tycho = parsed.has("analyze-with-tycho");
  options.tycho_maximized = parsed.has("tycho-maximized");
  if (auto exe = parsed.value("tycho-path")) options.tycho_path = path_from_text(*exe);
  if (auto timeout = parsed.value("tycho-timeout")) options.tycho_timeout = *parse_whole_number(*timeout);
  options.quiet = parsed.has("quiet");
  return options;
}

// One analysed folder: what the summary reports.
struct RunSummary {
  FolderAnalysis analysis;
  WrittenFiles written;
};

RunSummary run(const CommandOptions& options, int& interruption) {
  FolderRequest request;
  request.folder = options.folder;
  request.input = options.input;
  // The request takes a plain path, so an empty one stands for "no output folder given".
  request.output_dir = options.output_dir.value_or(fs::path());
  request.limit_magnitude = options.limit_magnitude;
  request.tycho.tycho_path = options.tycho_path.value_or(fs::path());
  request.tycho.timeout_seconds = options.tycho_timeout;
  // The position in WINDOW_MODES carries the meaning: entry 1 is used with --tycho-maximized,
  // entry 0 without it. Reordering that table would swap the two.
  request.tycho.window_mode = std::string(WINDOW_MODES[options.tycho_maximized ? 1 : 0]);
  // The command asks nothing: the switch decides.
  const auto may_run_tycho = [&](const fs::path&, std::size_t fits_count) {
    // Refusal is an exception and not a return of false, so the user is told which switch to add.
    if (options.analyze_with_tycho) return true;
    throw InvalidInputError("No Known Objects CSV was found, but " + std::to_string(fits_count) +
                            " FITS files are present. Use --analyze-with-tycho to run the "
                            "separate Tycho mode-18 analysis.");
  };
  RunSummary summary;
  {
    // An interruption stops a Tycho run, which cleans up and reports; the
    // command says why and then ends as the interruption would have.
    std::optional<InterruptionWatch> watch;
    // Without Tycho no watch exists, and an interruption keeps its usual effect on the process.
    if (options.analyze_with_tycho) {
      watch.emplace();
      request.tycho.stop = watch->token();
    }
    try {
      summary.analysis = analyze_folder(request, may_run_tycho);
    } catch (...) {
      // This must be read here: unwinding destroys the watch, and command_main needs the number to
      // tell an interruption from an ordinary failure.
      if (watch) interruption = watch->interruption();
      throw;
    }
    if (watch) interruption = watch->interruption();
  }
  // Placed before the write, so an interruption recorded during the analysis ends the process with
  // no result file written.
  if (interruption != 0) end_as_interrupted(interruption);
  const fs::path output_dir =
      options.output_dir ? resolved_path(*options.output_dir) : resolved_path(options.folder);
  // One bundle: every file of the run takes its place, or none does.
  summary.written = write_bundle(summary.analysis.analysis.result, output_dir, options.formats,
                                 !options.no_website, summary.analysis.analysis.compact);
  return summary;
}

void print_summary(const RunSummary& summary, std::ostream& out) {
  const FolderAnalysis& analysis = summary.analysis;
  out << "Source: " << path_text(analysis.source) << "\n";
  if (analysis.tycho) {
    // One line is taken off for the CSV header: 101 lines are reported as 100 rows.
    out << "Tycho mode 18: first image loaded from " << analysis.tycho->fits_file_count
        << " FITS files; " << analysis.tycho->csv_line_count - 1 << " Known Objects rows\n";
  }
  out << "Objects: " << analysis.analysis.result.total_objects
      << "; cumulative limits: " << analysis.analysis.result.range_count << "\n";
  // The compact result is dereferenced without a test, so the summary depends on the analysis
  // having made one.
  out << "Compact limiting magnitude: "
      << general_number_text(analysis.analysis.compact->magnitude_limit) << "\n";
  for (const auto& [key, path] : summary.written) {
    std::string upper = key;  // keys are ASCII format names
    for (char& c : upper) {
      // Changing only a to z by hand keeps the result independent of the locale: "json" becomes
      // "JSON".
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    out << upper << ": " << path_text(path) << "\n";
  }
}

// The exit status of an expected failure; the first kind that fits decides.
int exit_status_of(const std::exception& error) {
  // The order of the tests matters wherever one error type derives from another: the derived type
  // has to be tested first, or it would get the status of its base.
  if (dynamic_cast<const PlateSolveError*>(&error)) return EXIT_PLATE_SOLVE_REQUIRED;
  if (dynamic_cast<const TychoExportError*>(&error)) return EXIT_TYCHO_FAILURE;
  if (dynamic_cast<const FileSystemError*>(&error) || dynamic_cast<const InvalidInputError*>(&error) ||
      dynamic_cast<const CsvFormatError*>(&error)) {
    return EXIT_INPUT_ERROR;
  }
  if (dynamic_cast<const RunError*>(&error)) return EXIT_TYCHO_FAILURE;
  // Any other exception gets 1, which is apart from the named statuses 2, 3 and 4.
  return 1;
}

}  // namespace

ArgParser build_parser() {
  ArgParser parser(std::string(CLI_PROGRAM_NAME),
                   "Analyze a folder containing a Tycho Known Objects CSV and write cumulative "
                   "whole-magnitude Motion/PA ranges.");
  parser.add_positional("folder",
                        "Folder containing known_objects_runtime.csv or another CSV with Speed, PA, "
                        "and Mag columns.");
  parser.add_help();
  parser.add_value({"--input"}, "CSV",
                   "Select a specific CSV inside the folder (or provide an absolute CSV path).");
  parser.add_value({"--output-dir"}, "DIR", "Output directory. Default: the input data FOLDER itself.");
  // The accepted names come from FORMAT_NAMES, but the default in the help text is typed by hand
  // and has to be changed together with DEFAULT_FORMATS.
  parser.add_list({"--formats"}, std::vector<std::string>(FORMAT_NAMES.begin(), FORMAT_NAMES.end()),
                  "Output formats. Default: json txt csv");
  // The check turns away text that parse_decimal_number cannot read, which options_from relies on.
  // The 22.5 in the help text is a literal, separate from DEFAULT_LIMIT_MAGNITUDE.
  parser.add_value(
      {"--limit-magnitude"}, "MAG",
      "Exact limiting magnitude for the additional compact exports. Objects with Mag <= MAG are "
      "included. Decimal values are accepted. Default: 22.5",
      [](std::string_view value) { return parse_decimal_number(value).has_value(); }, "float");
  parser.add_switch({"--no-website"}, "Do not create the self-contained known_objects.html file.");
  parser.add_switch({"--analyze-with-tycho"},
                    "If no Known Objects CSV exists, run a separate minimized Tycho mode-18 process "
                    "using only the first FITS image.");
  parser.add_switch({"--tycho-maximized"},
                    "Run the separate Tycho process maximized. Without this switch, Tycho starts "
                    "minimized.");
  parser.add_value({"--tycho-path"}, "EXE",
                   "Tycho executable used with --analyze-with-tycho. Default: " +
                       std::string(DEFAULT_TYCHO_PATH));
  // Here the default in the help text is built from the constant, so the two cannot drift apart.
  parser.add_value(
      {"--tycho-timeout"}, "SECONDS", 
      "Maximum Tycho mode-18 runtime. Default: " + std::to_string(DEFAULT_TYCHO_TIMEOUT_SECONDS) +
          " seconds.",
      [](std::string_view value) { return parse_whole_number(value).has_value(); }, "int");
  parser.add_switch({"--quiet"}, "Suppress the success summary; errors are still written to stderr.");
  parser.add_version({"--version"}, std::string(APP_NAME) + " " + std::string(APP_VERSION));
  return parser;
}

int command_main(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err) {
  ArgParser parser = build_parser();
  ArgParser::Outcome outcome = parser.parse(arguments);
  switch (outcome.action) {
    case ArgParser::Outcome::Action::help:
    case ArgParser::Outcome::Action::version:
      // Requested help and version texts go to `out` with status 0, while a usage error goes to
      // `err` with EXIT_INPUT_ERROR.
      out << outcome.text << std::flush;
      return 0;
    case ArgParser::Outcome::Action::usage_error:
      err << parser.error_text(outcome.text) << std::flush;
      return EXIT_INPUT_ERROR;
    case ArgParser::Outcome::Action::run:
      break;
  }
  CommandOptions options = options_from(outcome.parsed);
  int interruption = 0;
  try {
    RunSummary summary = run(options, interruption);
    if (!options.quiet) print_summary(summary, out);
    out << std::flush;
    return 0;
  } catch (const std::exception& error) {
    // Printed before the interruption is acted on, because end_as_interrupted does not come back.
    err << "error: " << error.what() << "\n" << std::flush;
    if (interruption != 0) {
      // A process ended by a signal runs no destructors, so buffered output has to be flushed by
      // hand.
      out << std::flush;
      end_as_interrupted(interruption);
    }
    return exit_status_of(error);
  }
}

}  // namespace orbilane
