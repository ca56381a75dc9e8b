// The console command: one folder in, result files and a short summary out.
#include "orbilane/command.hpp"

#include <algorithm>
#include <cstdio>
#include <iostream>
#include <optional>
#include <ostream>
#include <thread>

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

#include "interruption.hpp"
#include "orbilane/analyze_folder.hpp"
#include "orbilane/compact_analysis.hpp"
#include "orbilane/errors.hpp"
#include "orbilane/json_text.hpp"
#include "orbilane/night.hpp"
#include "orbilane/number_text.hpp"
#include "orbilane/path_text.hpp"
#include "orbilane/result_files.hpp"
#include "orbilane/text.hpp"
#include "orbilane/version.hpp"

namespace orbilane {

namespace {

// Runs the console command in one of two modes. After parsing, command_main sends --recursive to
// run_recursive, which works through a whole tree of fields, shows progress and writes a night
// summary; otherwise run analyses and writes a single folder. Both modes hold an InterruptionWatch
// while they work, hand its token to the work, and read its number before the watch is destroyed.
// Errors arrive as exceptions, are printed to `err`, and get their exit status from
// exit_status_of.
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
  bool recursive = false;
  std::size_t jobs = 1;
};

// hardware_concurrency may return 0 when the count is not known; the maximum keeps at least one
// job.
std::size_t processor_count() { return std::max(1u, std::thread::hardware_concurrency()); }

CommandOptions options_from(const ArgParser::Parsed& parsed) {
  CommandOptions options;
  options.folder = path_from_text(*parsed.positional("folder"));
  options.input = parsed.value("input");
  if (auto dir = parsed.value("output-dir")) options.output_dir = path_from_text(*dir);
  if (parsed.has("formats")) options.formats = parsed.values("formats");
  // The three dereferenced parse results in this function rely on build_parser, whose checks call
  // the same functions and turn away text they cannot read.
  if (auto limit = parsed.value("limit-magnitude"))
    options.limit_magnitude = *parse_decimal_number(*limit);
  options.no_website = parsed.has("no-website");
  options.analyze_with_tycho = parsed.has("analyze-with-tycho");
  options.tycho_maximized = parsed.has("tycho-maximized");
  if (auto exe = parsed.value("tycho-path")) options.tycho_path = path_from_text(*exe);
  if (auto timeout = parsed.value("tycho-timeout"))
    options.tycho_timeout = *parse_whole_number(*timeout);
  options.quiet = parsed.has("quiet");
  options.recursive = parsed.has("recursive");
  // The processor count replaces the 1 from CommandOptions in each run, and an explicit --jobs
  // then replaces that.
  options.jobs = processor_count();
  // The cast to an unsigned type needs a positive number; the check on --jobs in build_parser
  // refuses zero and negative values, which would otherwise wrap to huge counts.
  if (auto jobs = parsed.value("jobs"))
    options.jobs = static_cast<std::size_t>(*parse_whole_number(*jobs));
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
  // Handed on as an optional, so "not given" stays distinct; run_recursive turns the same option
  // into an empty path instead.
  request.output_dir = options.output_dir;
  request.limit_magnitude = options.limit_magnitude;
  request.tycho.tycho_path = options.tycho_path.value_or(fs::path());
  request.tycho.timeout_seconds = options.tycho_timeout;
  // The index is the meaning: entry 1 of WINDOW_MODES goes with --tycho-maximized, entry 0 with
  // its absence, so the table's order must not change.
  request.tycho.window_mode = std::string(WINDOW_MODES[options.tycho_maximized ? 1 : 0]);
  // The command asks nothing: the switch decides.
  const auto may_run_tycho = [&](const fs::path&, std::size_t fits_count) {
    // Without the switch the answer is an exception, which ends the run with a message naming the
    // switch to add.
    if (options.analyze_with_tycho) return true;
    throw InvalidInputError("No Known Objects CSV was found, but " + std::to_string(fits_count) +
                            " FITS files are present. Use --analyze-with-tycho to run the "
                            "separate Tycho mode-18 analysis.");
  };
  // An interruption anywhere in the run stops it: a Tycho run ends its
  // processes and reports, a read or an analysis ends, a write removes its
  // temporaries and replaces no file. The caller says why and ends as the
  // interruption would have.
  RunSummary summary;
  // Declared outside the try block, so that it covers the analysis and the writing and can still
  // be asked in the handler.
  InterruptionWatch watch;
  request.tycho.stop = watch.token();
  request.stop = watch.token();
  try {
    summary.analysis = analyze_folder(request, may_run_tycho);
    summary.written =
        write_folder_outputs(summary.analysis, options.formats, !options.no_website, watch.token())
            .files;
  } catch (...) {
    // Saved before the exception leaves this function, since unwinding destroys the watch.
    // command_main uses it to tell a stopped run from one that failed by itself.
    interruption = watch.interruption();
    throw;
  }
  // The work can finish although a signal came in late; the number is passed on here too, so that
  // command_main still ends as interrupted.
  interruption = watch.interruption();
  return summary;
}

// Shared by both modes: one line for each written file, with the key in capitals, such as "JSON: "
// and the path.
void print_written(const WrittenFiles& written, std::ostream& out) {
  for (const auto& [key, path] : written) {
    std::string upper = key;  // keys are ASCII format names
    for (char& c : upper) {
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    out << upper << ": " << path_text(path) << "\n";
  }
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
  // The compact result is dereferenced without a test, so a single-folder summary needs an
  // analysis that made one.
  out << "Compact limiting magnitude: "
      << general_number_text(analysis.analysis.compact->magnitude_limit) << "\n";
  print_written(summary.written, out);
}

// The exit status of an expected failure; the first kind that fits decides.
int exit_status_of(const std::exception& error) {
  // Where one error type derives from another, the derived one must be tested first, or it would
  // receive the status of its base.
  if (dynamic_cast<const PlateSolveError*>(&error)) return EXIT_PLATE_SOLVE_REQUIRED;
  if (dynamic_cast<const TychoExportError*>(&error)) return EXIT_TYCHO_FAILURE;
  if (dynamic_cast<const FileSystemError*>(&error) ||
      dynamic_cast<const InvalidInputError*>(&error) ||
      dynamic_cast<const CsvFormatError*>(&error)) {
    return EXIT_INPUT_ERROR;
  }
  if (dynamic_cast<const RunError*>(&error)) return EXIT_TYCHO_FAILURE;
  return 1;
}

// Looks at the process's own standard error, whatever stream command_main was given; for that
// reason run_recursive also compares the stream's address.
bool standard_error_is_terminal() {
#ifdef _WIN32
  return _isatty(_fileno(stderr)) != 0;
#else
  return isatty(STDERR_FILENO) != 0;
#endif
}

// Gives minutes and two-digit seconds, with fractions cut off. Minutes do not roll over into
// hours: 3,725 seconds give "62:05".
std::string duration_text(std::chrono::steady_clock::duration duration) {
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(duration).count();
  char text[32];
  std::snprintf(text, sizeof text, "%lld:%02lld", static_cast<long long>(seconds / 60),
                static_cast<long long>(seconds % 60));
  return text;
}

// The one progress line, redrawn in place: done of total, failures, elapsed
// time and what is left at the pace so far.
std::string progress_line(const NightProgress& progress) {
  std::string line = "Fields " + std::to_string(progress.done) + "/" +
                     std::to_string(progress.total) + "; failed " +
                     std::to_string(progress.failed) + "; elapsed " +
                     duration_text(progress.elapsed);
  // Before the first field is done there is no pace to go by and the division would be by zero;
  // after the last there is nothing left to estimate.
  if (progress.done > 0 && progress.done < progress.total) {
    // Average time per finished field times the fields still open: 4 of 10 done after 2 minutes is
    // 30 seconds each, so 6 more give "3:00".
    const auto left = progress.elapsed / static_cast<long long>(progress.done) *
                      static_cast<long long>(progress.total - progress.done);
    line += "; about " + duration_text(left) + " left";
  }
  return line;
}

// Returns the exit status itself and catches standard exceptions inside, so command_main can call
// it outside its own try block.
int run_recursive(const CommandOptions& options, std::ostream& out, std::ostream& err) {
  NightRequest request;
  request.root = options.folder;
  request.output_dir = options.output_dir.value_or(fs::path());
  request.formats = options.formats;
  request.limit_magnitude = options.limit_magnitude;
  request.include_website = !options.no_website;
  request.run_tycho = options.analyze_with_tycho;
  request.tycho.tycho_path = options.tycho_path.value_or(fs::path());
  request.tycho.timeout_seconds = options.tycho_timeout;
  request.tycho.window_mode = std::string(WINDOW_MODES[options.tycho_maximized ? 1 : 0]);
  request.jobs = options.jobs;
  NightProgressSink progress;
  bool drew_progress = false;
  // Progress is drawn only when `err` really is the terminal's stream. Redirected output, or a
  // caller's own stream, gets no escape sequences, and the sink stays empty.
  if (!options.quiet && &err == &std::cerr && standard_error_is_terminal()) {
    progress = [&](const NightProgress& state) {
      // The carriage return goes back to the start of the line and the escape sequence clears it,
      // so a shorter text leaves no remains of a longer one.
      err << "\r\x1b[K" << progress_line(state) << std::flush;
      // Remembers that the cursor stands at the end of an unfinished line, which needs a newline
      // before other text is printed.
      drew_progress = true;
    };
  }
  try {
    // An interruption stops the night: no new field starts, a field being
    // written drops its temporaries, and no summary is written.
    std::optional<NightResult> ran;
    int interruption = 0;
    {
      // The inner block ends the watch before the results are reported. On POSIX its destructor
      // puts the signal mask back if no signal was taken, so a later signal acts in its usual way.
      InterruptionWatch watch;
      request.tycho.stop = watch.token();
      try {
        ran = run_night(request, progress, watch.token());
      } catch (...) {
        // An exception that comes with an interruption is taken as its consequence and dropped;
        // the message below replaces it. Any other is passed to the outer handler.
        if (watch.interruption() == 0) throw;
      }
      // Read after normal completion as well, so a signal that arrived during the last field still
      // counts.
      interruption = watch.interruption();
    }
    if (drew_progress) err << "\n" << std::flush;
    // Cleared so that the handler below does not print a second newline if writing the summary
    // throws.
    drew_progress = false;
    if (interruption != 0) {
      err << "error: The night was interrupted; the fields it had not finished were left as "
             "they were.\n"
          << std::flush;
      // The signal ends the process without running destructors, so buffered output is flushed
      // first.
      out << std::flush;
      end_as_interrupted(interruption);
    }
    // `ran` is empty only if run_night threw. That case has either been rethrown or ended the
    // process above, so the dereference here has a value.
    const NightResult& night = *ran;
    // Written even when fields failed; a failed field is data in the night's result, not an
    // exception.
    const WrittenFiles written = write_night_summary(night, request.include_website);
    if (!options.quiet) {
      for (const auto& field : night.fields) {
        // Analysed fields appear only in the totals; the list is kept for fields that need
        // attention.
        if (field.status == FieldStatus::analysed) continue;
        out << (field.status == FieldStatus::failed ? "Failed: " : "Needs Tycho: ")
            << field.relative << ": " << field.error.value_or("") << "\n";
      }
      out << "Fields: " << night.fields.size()
          << "; analysed: " << night.count(FieldStatus::analysed)
          << "; failed: " << night.count(FieldStatus::failed)
          << "; need Tycho: " << night.count(FieldStatus::needs_tycho) << "\n";
      print_written(written, out);
    } else {
      // Quiet mode drops the summary but still names failed fields on `err`. Fields that need
      // Tycho are not mentioned here.
      for (const auto& field : night.fields) {
        if (field.status == FieldStatus::failed) {
          err << "error: " << field.relative << ": " << field.error.value_or("") << "\n";
        }
      }
    }
    out << std::flush;
    err << std::flush;
    // One failed field is enough for EXIT_INPUT_ERROR, even if the others succeeded. Fields that
    // only need Tycho leave the status at 0.
    return night.count(FieldStatus::failed) == 0 ? 0 : EXIT_INPUT_ERROR;
  } catch (const std::exception& error) {
    // Needed when the night failed with a progress line still open; otherwise the error would be
    // appended to it.
    if (drew_progress) err << "\n";
    err << "error: " << error.what() << "\n" << std::flush;
    return exit_status_of(error);
  }
}

}  // namespace

// Defines the accepted options with their help and checks. options_from looks them up by the same
// names without dashes, so a renamed option must be changed in both places.
ArgParser build_parser() {
  ArgParser parser(std::string(CLI_PROGRAM_NAME),
                   "Analyze a folder containing a Tycho Known Objects CSV and write cumulative "
                   "whole-magnitude Motion/PA ranges.");
  parser.add_positional(
      "folder",
      "Folder containing known_objects_runtime.csv or another CSV with Speed, PA, "
      "and Mag columns; with --recursive, the folder whose fields are analysed.");
  parser.add_help();
  parser.add_value({"--input"}, "CSV",
                   "Select a specific CSV inside the folder (or provide an absolute CSV path).");
  parser.add_value({"--output-dir"}, "DIR",
                   "Output directory. Default: the input data FOLDER itself. With --recursive, "
                   "each field's files go to DIR/<its path below FOLDER> and the night summary "
                   "to DIR.");
  // The conflict with --input is not expressed here; command_main tests for it after parsing.
  parser.add_switch({"--recursive"},
                    "Analyze FOLDER and every folder below it that holds a Known Objects CSV or "
                    "FITS images, each as its own field, and write the night summary "
                    "orbilane_night.json, .csv and .html. Not with --input.");
  parser.add_value(
      {"--jobs"}, "N",
      "Fields analyzed at the same time with --recursive. Default: the number of processors.",
      [](std::string_view value) {
        // Zero parses as a whole number but would mean no workers, so it is refused together with
        // negative values.
        const auto jobs = parse_whole_number(value);
        return jobs.has_value() && *jobs > 0;
      },
      "positive int");
  // The default named in the help text is typed by hand; change it together with DEFAULT_FORMATS.
  parser.add_list({"--formats"}, std::vector<std::string>(FORMAT_NAMES.begin(), FORMAT_NAMES.end()),
                  "Output formats. Default: json txt csv");
  // The 22.5 in the help text is a literal, so a change to DEFAULT_LIMIT_MAGNITUDE has to be
  // repeated here.
  parser.add_value(
      {"--limit-magnitude"}, "MAG",
      "Exact limiting magnitude for the additional compact exports. Objects with Mag <= MAG are "
      "included. Decimal values are accepted. Default: 22.5",
      [](std::string_view value) { return parse_decimal_number(value).has_value(); }, "float");
  parser.add_switch({"--no-website"},
                    "Do not create the self-contained known_objects.html file (nor "
                    "orbilane_night.html with --recursive).");
  parser.add_switch(
      {"--analyze-with-tycho"},
      "If no Known Objects CSV exists, run a separate minimized Tycho mode-18 process "
      "using only the first FITS image.");
  parser.add_switch({"--tycho-maximized"},
                    "Run the separate Tycho process maximized. Without this switch, Tycho starts "
                    "minimized.");
  parser.add_value({"--tycho-path"}, "EXE",
                   "Tycho executable used with --analyze-with-tycho. Default: " +
                       std::string(DEFAULT_TYCHO_PATH));
  // The shown default is built from the constant used by CommandOptions, so the help follows when
  // it changes.
  parser.add_value(
      {"--tycho-timeout"}, "SECONDS",
      "Maximum Tycho mode-18 runtime. Default: " + std::to_string(DEFAULT_TYCHO_TIMEOUT_SECONDS) +
          " seconds.",
      [](std::string_view value) { return parse_whole_number(value).has_value(); }, "int");
  parser.add_switch({"--quiet"},
                    "Suppress the success summary; errors are still written to stderr.");
  parser.add_version({"--version"}, std::string(APP_NAME) + " " + std::string(APP_VERSION));
  return parser;
}

int command_main(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err) {
  ArgParser parser = build_parser();
  ArgParser::Outcome outcome = parser.parse(arguments);
  switch (outcome.action) {
    case ArgParser::Outcome::Action::help:
    case ArgParser::Outcome::Action::version:
      out << outcome.text << std::flush;
      return 0;
    case ArgParser::Outcome::Action::usage_error:
      err << parser.error_text(outcome.text) << std::flush;
      return EXIT_INPUT_ERROR;
    case ArgParser::Outcome::Action::run:
      break;
  }
  // Tested before any work starts and worded through the parser's error_text, so it is reported in
  // the same way as other usage errors.
  if (outcome.parsed.has("recursive") && outcome.parsed.has("input")) {
    err << parser.error_text("argument --input: not allowed with argument --recursive")
        << std::flush;
    return EXIT_INPUT_ERROR;
  }
  CommandOptions options = options_from(outcome.parsed);
  if (options.recursive) return run_recursive(options, out, err);
  int interruption = 0;
  try {
    RunSummary summary = run(options, interruption);
    // Reached when run finished its work although a signal had arrived: the files may be in place,
    // but the process ends as interrupted and prints no summary.
    if (interruption != 0) end_as_interrupted(interruption);
    if (!options.quiet) print_summary(summary, out);
    out << std::flush;
    return 0;
  } catch (const std::exception& error) {
    // The reason is printed first because end_as_interrupted ends the process, so nothing after it
    // would be shown.
    err << "error: " << error.what() << "\n" << std::flush;
    if (interruption != 0) {
      out << std::flush;
      end_as_interrupted(interruption);
    }
    return exit_status_of(error);
  }
}

}  // namespace orbilane
