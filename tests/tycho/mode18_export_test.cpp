// The supervised mode-18 run, driven through the fake Tycho program.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <future>
#include <nlohmann/json.hpp>
#include <optional>
#include <thread>

#include "orbilane/crypto.hpp"
#include "orbilane/errors.hpp"
#include "orbilane/folder_lock.hpp"
#include "orbilane/text.hpp"
#include "orbilane/tycho_mode18.hpp"
#ifdef __linux__
#include "support/file_system_faults.hpp"
#endif
#include "support/test_support.hpp"
#include "tycho/tycho_test_support.hpp"

namespace orbilane {
namespace {

using orbilane::testing::ScopedEnvironment;

using nlohmann::json;
using testing::read_bytes;
using testing::solved_header;
using testing::TempFolder;
using testing::write_bytes;

// Checks what a mode-18 export leaves on disk and reports after success, rejection, timeout,
// interruption and start failure. A fixture builds a fresh data folder, and its run() picks the
// fake's behaviour through environment variables, calls export_known_objects and gathers the
// returned report, the exception and the report file into one Outcome. Tests then compare that
// Outcome with the destination bytes and look for leftover temporaries. Callbacks in TychoSystem
// replace the process listing and crash query where a test must control their answers or timing.
// The environment must be set before the export starts, since the fake reads its behaviour from
// there.
const std::string HEADER = "Item,Speed,PA,Mag,Dist(AU),Number,Name,X,Y,RA,DE";
// Three rows with CRLF ends, so a CSV made of HEADER and ROWS has four lines. The third row has an
// empty Number, so an object without one must be accepted too.
const std::string ROWS =
    "1,0.52,123.4,18.2,2.10,433,Eros,100.5,200.5,10.1,20.2\r\n"
    "2,0.61,350.0,19.7,2.40,1036,Ganymed,300.0,120.0,10.2,20.3\r\n"
    "3,0.48,10.0,20.4,2.90,,2019 AB,50.0,60.0,10.3,20.4\r\n";
// Deliberately not a valid CSV, so a test can tell an untouched destination from one that was
// rewritten.
const std::string PREVIOUS = "previous destination bytes\r\n";

// Gives the digest as upper-case hexadecimal, the form csv_sha256 is compared with.
std::string sha256_hex(const std::string& bytes) {
  // The digest itself is checked against published values in core_tests.
  std::string text;
  // Two digits and the terminating zero that snprintf writes. The width of two keeps leading
  // zeros: byte 10 becomes "0A", not "A".
  char buffer[3];
  for (unsigned char byte : orbilane::sha256(bytes)) {
    std::snprintf(buffer, sizeof buffer, "%02X", byte);
    text += buffer;
  }
  return text;
}

// Text against a pattern where 'd' is a decimal digit, 'h' a lower-case
// hexadecimal digit, '4' the UUID version, 'v' its variant digit, '?' any
// character, and every other character itself.
bool matches(std::string_view text, std::string_view pattern) {
  // Equal lengths are required first, so the pattern matches the whole text and pattern[i] stays
  // in range for each i.
  if (text.size() != pattern.size()) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    const bool digit = c >= '0' && c <= '9';
    // The first pattern letter that fits decides. '4', '-', 'T' and ':' have no branch of their
    // own and reach the last one, where the text must hold that same character.
    const bool ok = pattern[i] == 'd'   ? digit
                    : pattern[i] == 'h' ? digit || (c >= 'a' && c <= 'f')
                    : pattern[i] == 'v' ? std::string_view("89ab").find(c) != std::string_view::npos
                    : pattern[i] == '?' ? true
                                        : c == pattern[i];
    if (!ok) return false;
  }
  return true;
}

// Accepts a time with whole seconds or with exactly six fraction digits, each followed by an
// offset. The '?' takes the offset's sign, so "2024-01-02T03:04:05+00:00" fits the first pattern.
// Only the shape is checked: month 99 would pass.
bool is_timestamp(std::string_view text) {
  return matches(text, "dddd-dd-ddTdd:dd:dd?dd:dd") ||
         matches(text, "dddd-dd-ddTdd:dd:dd.dddddd?dd:dd");
}

// The order of the enumerators must match the names array in operator<<, which is indexed by their
// value.
enum class Kind { none, tycho_export, run, invalid_input, file_system, not_found, plate_solve };

// Lets Google Test print a readable name when two kinds differ. A new Kind needs its name at the
// same position here, or the index runs past the array.
std::ostream& operator<<(std::ostream& out, Kind kind) {
  const char* names[] = {"no error",          "TychoExportError", "RunError",
                         "InvalidInputError", "FileSystemError",  "NotFoundError",
                         "PlateSolveError"};
  return out << names[static_cast<int>(kind)];
}

// Turns a captured exception into a value that tables can hold and EXPECT_EQ can compare. A null
// pointer means nothing was thrown.
Kind kind_of(const std::exception_ptr& failure) {
  if (!failure) return Kind::none;
  // Handlers are tried from top to bottom, so if one of these types derives from another, the
  // derived one has to stay above its base.
  try {
    std::rethrow_exception(failure);
  } catch (const TychoExportError&) {
    return Kind::tycho_export;
  } catch (const RunError&) {
    return Kind::run;
  } catch (const PlateSolveError&) {
    return Kind::plate_solve;
  } catch (const InvalidInputError&) {
    return Kind::invalid_input;
  } catch (const NotFoundError&) {
    return Kind::not_found;
  } catch (const FileSystemError&) {
    return Kind::file_system;
  } catch (...) {
  }
  return Kind::none;
}

// The pointer must hold an exception derived from std::exception. Check the failure before calling
// this on a run that may have succeeded.
std::string message_of(const std::exception_ptr& failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const std::exception& error) {
    return error.what();
  }
}

// Like the three helpers below, changes one field of a default TychoRun. The input folder and
// output path are still unset and are filled in by of_data or by the test itself.
TychoRun with_timeout(std::int64_t seconds) {
  TychoRun run;
  run.settings.timeout_seconds = seconds;
  return run;
}

TychoRun with_mode(std::string mode) {
  TychoRun run;
  run.settings.window_mode = std::move(mode);
  return run;
}

TychoRun with_tycho(fs::path path) {
  TychoRun run;
  run.settings.tycho_path = std::move(path);
  return run;
}

TychoRun with_status(fs::path path) {
  TychoRun run;
  run.status_path = std::move(path);
  return run;
}

// A data folder with two solved images and a tracking file, and an output
// folder that may already hold a destination.
class ExportRun : public ::testing::Test {
 protected:
  // Creates the inputs but not the output folder, which lets a test check that an early failure
  // creates nothing there. The image names differ in case and extension, and Frame01.fit is the
  // one expected as the reference image.
  void SetUp() override {
    data = temp / "data";
    output = temp / "out";
    destination = output / "known_objects_runtime.csv";
    write_bytes(data / "frame02.fits", solved_header());
    write_bytes(data / "Frame01.fit", solved_header());
    write_bytes(data / "frame01.trk", "track");
#ifdef _WIN32
    ::_putenv_s("TYCHO_EXE", "");
#else
    ::unsetenv("TYCHO_EXE");
#endif
  }

  // Exactly one of report and failure is set, since the export either returns or throws.
  // report_file is independent of both: a failed run usually leaves one, but a run that fails
  // early enough does not.
  struct Outcome {
    std::optional<TychoStatusReport> report;
    std::exception_ptr failure;
    std::optional<json> report_file;
  };

  // The run of the fixture's folder into its destination, with `tycho`'s
  // report path and settings.
  TychoRun of_data(TychoRun tycho) const {
    // Works on its own copy, so the caller's object keeps its unset folder and output path.
    tycho.folder = data;
    tycho.output_csv = destination;
    return tycho;
  }

  // Never lets an export failure escape: it is stored in the Outcome so that the test can go on to
  // inspect the report and the folder. An empty system argument means the default TychoSystem.
  Outcome run(const std::string& behaviour, TychoRun tycho = {}, const TychoSystem& system = {}) {
    // Both variables must stay set for the whole export, because the fake is started inside it and
    // learns from them how to act and where to record its arguments.
    ScopedEnvironment mode("FAKE_TYCHO_BEHAVIOUR", behaviour);
    ScopedEnvironment record("FAKE_TYCHO_RECORD", (temp / "arguments.txt").string());
    // Only an empty path is replaced, so with_tycho can still name a missing or unusable program.
    // Testing the TYCHO_EXE lookup therefore means calling the export directly.
    if (tycho.settings.tycho_path.empty()) tycho.settings.tycho_path = FAKE_TYCHO;
    Outcome outcome;
    try {
      outcome.report = export_known_objects(of_data(tycho), system);
    } catch (...) {
      outcome.failure = std::current_exception();
    }
    // Without a status path of its own, the report is expected beside the CSV in the output
    // folder.
    const fs::path report_path =
        tycho.status_path.empty() ? output / "tycho_mode18_status.json" : tycho.status_path;
    // Parsed outside the try block, so a malformed report raises its own error in the test instead
    // of being taken for a failure of the export.
    if (fs::exists(report_path)) outcome.report_file = json::parse(read_bytes(report_path));
    return outcome;
  }

  // Only the destination (when expected) and the report are left behind.
  void expect_no_leftovers() {
    // A run that failed early may not have created the folder, and iterating over a missing one
    // would throw.
    if (!fs::exists(output)) return;
    for (const auto& entry : fs::directory_iterator(output)) {
      const std::string name = entry.path().filename().string();
      EXPECT_TRUE(name == "known_objects_runtime.csv" || name == "tycho_mode18_status.json")
          << "left behind: " << name;
    }
  }

  // The fake's record holds one argument per line. In a mode-18 run they are the mode, the staging
  // folder and the CSV path, in that order.
  std::vector<std::string> recorded_arguments() {
    std::vector<std::string> lines;
    std::istringstream text(read_bytes(temp / "arguments.txt"));
    for (std::string line; std::getline(text, line);) lines.push_back(line);
    return lines;
  }

  TempFolder temp;
  fs::path data;
  fs::path output;
  fs::path destination;
};

// One row of the rejection table: how the fake acts and what the export must throw and report. The
// exit code is json so that it compares directly with the report's field.
struct FailureCase {
  std::string behaviour;
  Kind kind;
  std::string message;  // empty: only the kind is checked
  json exit_code;
};

TEST_F(ExportRun, RejectedProcessOrOutputLeavesTheDestinationAndAReport) {
  // Most rows exit with 0 and are rejected for their output. In the exit3 message, EF BF BD is the
  // UTF-8 form of U+FFFD, the replacement character. The exit1_blank row has no "Details:" part,
  // and not_utf8 checks only the kind.
  const FailureCase cases[] = {
      {"wrong_header", Kind::tycho_export, "Unexpected Known Objects CSV header: Item,Speed,PA,Mag",
       0},
      {"header_space", Kind::tycho_export, "Unexpected Known Objects CSV header: " + HEADER + " ",
       0},
      {"header_only", Kind::tycho_export, "Tycho Known Objects CSV contains no object rows.", 0},
      {"empty", Kind::tycho_export, "Unexpected Known Objects CSV header: (missing)", 0},
      {"line_break", Kind::tycho_export, "Unexpected Known Objects CSV header: ", 0},
      {"nothing", Kind::tycho_export, "Tycho mode 18 did not create a Known Objects CSV.", 0},
      {"exit3", Kind::tycho_export,
       "Tycho mode 18 exited with code 3. Details: Tycho could not solve the image\nsecond line "
       "\xEF\xBF\xBD",
       3},
      {"exit1_blank", Kind::tycho_export, "Tycho mode 18 exited with code 1.", 1},
      {"not_utf8", Kind::invalid_input, "", 0},
  };
  for (const FailureCase& c : cases) {
    SCOPED_TRACE(c.behaviour);
    // Written anew on each pass, so one behaviour that damaged the destination could not affect
    // the check of the next.
    write_bytes(destination, PREVIOUS);
    const Outcome outcome = run(c.behaviour);
    EXPECT_EQ(kind_of(outcome.failure), c.kind);
    if (!c.message.empty()) {
      EXPECT_EQ(message_of(outcome.failure), c.message);
    }
    EXPECT_EQ(read_bytes(destination), PREVIOUS);
    expect_no_leftovers();
    ASSERT_TRUE(outcome.report_file);
    const json& report = *outcome.report_file;
    EXPECT_EQ(report["success"], false);
    EXPECT_EQ(report["error"], message_of(outcome.failure));
    // The process ended by itself in each row, so its code is kept even when the run is rejected
    // for its CSV.
    EXPECT_EQ(report["exit_code"], c.exit_code);
    EXPECT_EQ(report["crash_event_count"], 0);
    // A rejected CSV is not described in the report: the count stays 0 and the digest null,
    // although some rows did produce a file.
    EXPECT_EQ(report["csv_line_count"], 0);
    EXPECT_EQ(report["csv_sha256"], nullptr);
    EXPECT_EQ(report["plate_solved"], true);
    EXPECT_EQ(report["loaded_fits_file_count"], 1);
    // The id differs from run to run, so only its type can be checked.
    EXPECT_TRUE(report["export_process_id"].is_number_integer());
    EXPECT_TRUE(report["finished_at"].is_string());
  }
}

// The accepted file must arrive byte for byte, including a byte order mark, and the report must
// describe those same bytes.
TEST_F(ExportRun, AcceptedCsvReplacesTheDestinationUnchanged) {
  const struct {
    std::string behaviour;
    std::string bytes;
  } cases[] = {
      {"csv", HEADER + "\r\n" + ROWS},
      {"csv_bom", "\xEF\xBB\xBF" + HEADER + "\r\n" + ROWS},
      {"flood", HEADER + "\r\n" + ROWS},  // more error output than a pipe holds
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.behaviour);
    write_bytes(destination, PREVIOUS);
    // The default mode is "minimized", so asking for the other one shows that the setting really
    // reaches the report.
    const Outcome outcome = run(c.behaviour, with_mode("maximized"));
    // The message is built only if the assertion fails, which is just when there is an exception
    // to read it from.
    ASSERT_FALSE(outcome.failure) << message_of(outcome.failure);
    EXPECT_EQ(read_bytes(destination), c.bytes);
    expect_no_leftovers();
    const TychoStatusReport& report = *outcome.report;
    EXPECT_TRUE(report.success);
    EXPECT_EQ(report.error, std::nullopt);
    // One header line and three rows. The byte order mark adds no line, but it does count in the
    // digest below.
    EXPECT_EQ(report.csv_line_count, 4);
    EXPECT_EQ(report.csv_sha256, sha256_hex(c.bytes));
    EXPECT_EQ(report.exit_code, 0);
    EXPECT_EQ(report.window_mode, "maximized");
    ASSERT_TRUE(outcome.report_file);
    // The returned report goes through the same text form and back, so both sides are parsed json
    // and the file must agree with it in each field.
    EXPECT_EQ(*outcome.report_file, json::parse(json_text(status_report_json(report))));
  }
}

TEST_F(ExportRun, SuccessfulReportHoldsEveryField) {
  const Outcome outcome = run("csv");
  ASSERT_FALSE(outcome.failure) << message_of(outcome.failure);
  const json& report = *outcome.report_file;
  std::vector<std::string> keys;
  for (const auto& [key, value] : report.items()) keys.push_back(key);
  // nlohmann sorts keys, so the order is checked on the file text instead.
  const std::string text = read_bytes(output / "tycho_mode18_status.json");
  const char* order[] = {"started_at",
                         "finished_at",
                         "success",
                         "error",
                         "tycho_path",
                         "input_folder",
                         "output_csv",
                         "window_mode",
                         "existing_tycho_pids",
                         "export_process_id",
                         "exit_code",
                         "crash_event_count",
                         "fits_file_count",
                         "tracking_file_count",
                         "reference_image",
                         "plate_solved",
                         "plate_solve_missing_requirements",
                         "loaded_fits_file_count",
                         "csv_line_count",
                         "csv_sha256"};
  std::size_t position = 0;
  for (const char* key : order) {
    // The line break, the two-space indent and the quotes make this match a top-level key and not
    // the same word inside a value. The first key follows "{" and is found at 1, which is above
    // the starting position of 0.
    const std::size_t found = text.find("\n  \"" + std::string(key) + "\": ");
    ASSERT_NE(found, std::string::npos) << key;
    EXPECT_GT(found, position) << key;
    position = found;
  }
  // The loop proves that the listed keys are present and in order; the equal count of 20 proves
  // that there are no others.
  EXPECT_EQ(keys.size(), std::size(order));
  EXPECT_EQ(text.back(), '\n');

  EXPECT_TRUE(is_timestamp(report["started_at"].get<std::string>()));
  EXPECT_TRUE(is_timestamp(report["finished_at"].get<std::string>()));
  // A program that was found is reported by its resolved path, unlike one that was never looked
  // up.
  EXPECT_EQ(report["tycho_path"], fs::canonical(FAKE_TYCHO).string());
  EXPECT_EQ(report["input_folder"], data.string());
  EXPECT_EQ(report["output_csv"], destination.string());
  EXPECT_EQ(report["window_mode"], "minimized");
  EXPECT_EQ(report["existing_tycho_pids"], json::array());
  EXPECT_EQ(report["crash_event_count"], 0);
  // Both images in the folder are counted here, while loaded_fits_file_count is 1, for the
  // reference image alone.
  EXPECT_EQ(report["fits_file_count"], 2);
  EXPECT_EQ(report["tracking_file_count"], 1);
  EXPECT_EQ(report["reference_image"], (data / "Frame01.fit").string());
  EXPECT_EQ(report["plate_solve_missing_requirements"], json::array());
  EXPECT_EQ(report["loaded_fits_file_count"], 1);

  // Tycho got mode 18, a fresh staging folder and a fresh CSV path beside
  // the destination, each named after its own version-4 UUID.
  const auto arguments = recorded_arguments();
  ASSERT_EQ(arguments.size(), 3u);
  EXPECT_EQ(arguments[0], "18");
  // A UUID without its dashes: 12 digits, the version, 3 digits, the variant and 15 more digits,
  // 32 characters in all.
  const std::string uuid = "hhhhhhhhhhhh4hhhvhhhhhhhhhhhhhhh";
  const std::string staging = (output / ".tycho_mode18_input_").string();
  const std::string csv = (output / ".known_objects_mode18_").string();
  // Asserted before the substr calls below, which would throw if a path were shorter than its
  // expected prefix.
  ASSERT_TRUE(arguments[1].starts_with(staging)) << arguments[1];
  ASSERT_TRUE(arguments[2].starts_with(csv)) << arguments[2];
  EXPECT_TRUE(matches(arguments[1].substr(staging.size()), uuid)) << arguments[1];
  // The 36 is 32 UUID digits plus the four characters of ".csv", not the length of a UUID with
  // dashes.
  EXPECT_EQ(arguments[2].size(), csv.size() + 36) << arguments[2];
  EXPECT_TRUE(arguments[2].ends_with(".csv")) << arguments[2];
  EXPECT_TRUE(matches(arguments[2].substr(csv.size(), 32), uuid)) << arguments[2];
  // Compares the two UUIDs alone: the last 32 characters of the folder, and the 32 that stand
  // before ".csv" in the file name.
  EXPECT_NE(arguments[1].substr(arguments[1].size() - 32),
            arguments[2].substr(arguments[2].size() - 36, 32));
}

// The image was staged and Tycho was started, so the report has a process id and a loaded count.
// As the run ended the process itself, it gives neither an exit code nor a crash count.
TEST_F(ExportRun, TimeOutEndsTychoAndLeavesNoExitCode) {
  write_bytes(destination, PREVIOUS);
  const Outcome outcome = run("sleep", with_timeout(1));
  EXPECT_EQ(kind_of(outcome.failure), Kind::tycho_export);
  EXPECT_EQ(message_of(outcome.failure), "Tycho mode 18 timed out after 1 seconds.");
  EXPECT_EQ(read_bytes(destination), PREVIOUS);
  expect_no_leftovers();
  const json& report = *outcome.report_file;
  EXPECT_TRUE(report["export_process_id"].is_number_integer());
  EXPECT_EQ(report["loaded_fits_file_count"], 1);
  EXPECT_EQ(report["exit_code"], nullptr);
  EXPECT_EQ(report["crash_event_count"], nullptr);
}

// Fixes which problem wins when several occur: a failed crash query comes before a bad exit code,
// a bad exit code before a recorded crash, and a recorded crash before accepting the CSV. The
// report keeps the exit code in all four cases.
TEST_F(ExportRun, CrashEventsAndTheCrashQueryAreJudgedInOrder) {
  std::vector<std::int64_t> asked_for;
  std::vector<ZonedTime> asked_since;
  // The answer is captured by value because the parameter is gone once this lambda returns, while
  // the callback runs later. The two logs are captured by reference so that the test can read
  // them.
  const auto system_with = [&](std::function<std::int64_t()> answer) {
    TychoSystem system;
    system.existing_tycho_pids = [] { return std::vector<std::int64_t>{11, 22}; };
    system.count_tycho_crashes = [&, answer](std::uint32_t pid, const ZonedTime& since,
                                             std::stop_token) -> std::optional<std::int64_t> {
      asked_for.push_back(pid);
      asked_since.push_back(since);
      return answer();
    };
    return system;
  };
  const auto one_crash = [] { return std::int64_t{1}; };
  // The return type has to be written out: a body that only throws would be deduced as void and
  // would not fit a std::function returning a number.
  const auto query_fails = []() -> std::int64_t {
    throw RunError("Windows crash-event verification could not be completed.");
  };
  const struct {
    std::string behaviour;
    std::function<std::int64_t()> answer;
    Kind kind;
    std::string message;  // "{pid}" stands for the export process id
    json exit_code;
    json crash_event_count;
  } cases[] = {
      {"csv", one_crash, Kind::tycho_export,
       "Windows recorded a Tycho crash for export process {pid}.", 0, 1},
      {"exit3", one_crash, Kind::tycho_export,
       "Tycho mode 18 exited with code 3. Details: Tycho could not solve the image\nsecond line "
       "\xEF\xBF\xBD",
       3, 1},
      {"exit3", query_fails, Kind::run, "Windows crash-event verification could not be completed.",
       3, nullptr},
      {"csv", query_fails, Kind::run, "Windows crash-event verification could not be completed.", 0,
       nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    write_bytes(destination, PREVIOUS);
    asked_for.clear();
    asked_since.clear();
    const Outcome outcome = run(c.behaviour, {}, system_with(c.answer));
    const json& report = *outcome.report_file;
    // The process id is known only after the run, so it is read from the report and then put into
    // the expected message.
    const std::string pid = std::to_string(report["export_process_id"].get<std::int64_t>());
    EXPECT_EQ(kind_of(outcome.failure), c.kind);
    EXPECT_EQ(message_of(outcome.failure), replace_all(c.message, "{pid}", pid));
    EXPECT_EQ(report["exit_code"], c.exit_code);
    EXPECT_EQ(report["crash_event_count"], c.crash_event_count);
    EXPECT_EQ(report["existing_tycho_pids"], json::array({11, 22}));
    // The query must run once per export. Asserting the size first also keeps the two index
    // accesses below in range.
    ASSERT_EQ(asked_for.size(), 1u);
    EXPECT_EQ(asked_for[0], report["export_process_id"]);
    // The query starts from the run's own start time, the same instant that the report shows.
    EXPECT_EQ(timestamp_text(asked_since[0]), report["started_at"]);
    EXPECT_EQ(read_bytes(destination), PREVIOUS);
    expect_no_leftovers();
  }
}

// A stop while the crash query runs (it may take its 30 seconds) ends the
// run as interrupted: the Windows query answers nothing once stopped, the
// neutral answer elsewhere comes back at once and the stop is seen after it.
TEST_F(ExportRun, StopDuringTheCrashQueryInterruptsTheRun) {
  const struct {
    const char* name;
    std::optional<std::int64_t> answer_after_stop;
  } cases[] = {{"query ended by the stop", std::nullopt}, {"neutral answer", 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    write_bytes(destination, PREVIOUS);
    // A new source for each pass, because a requested stop cannot be withdrawn.
    std::stop_source source;
    bool asked_with_the_runs_token = false;
    TychoSystem system;
    system.existing_tycho_pids = [] { return std::vector<std::int64_t>{}; };
    system.count_tycho_crashes = [&](std::uint32_t, const ZonedTime&, std::stop_token stop) {
      // Two stop tokens are equal when they share one stop state, so this shows that the query
      // received the token given in the settings.
      asked_with_the_runs_token = stop == source.get_token();
      // Requested from inside the callback, so the stop falls during the query on each run without
      // relying on timing.
      source.request_stop();
      return c.answer_after_stop;
    };
    TychoRun tycho;
    tycho.settings.stop = source.get_token();
    const Outcome outcome = run("csv", tycho, system);
    EXPECT_TRUE(asked_with_the_runs_token);
    EXPECT_EQ(kind_of(outcome.failure), Kind::tycho_export);
    EXPECT_EQ(message_of(outcome.failure), "Tycho mode 18 was interrupted.");
    ASSERT_TRUE(outcome.report_file);
    EXPECT_EQ((*outcome.report_file)["success"], false);
    EXPECT_EQ((*outcome.report_file)["error"], "Tycho mode 18 was interrupted.");
    // Null in both cases: the neutral answer of 0 is dropped once the stop has been seen.
    EXPECT_EQ((*outcome.report_file)["crash_event_count"], nullptr);
    EXPECT_EQ(read_bytes(destination), PREVIOUS);
    expect_no_leftovers();
  }
}

// The CSV takes its name under the output folder's lock: while another run
// renames its files there the CSV waits, and a stop during that wait
// interrupts the run with the earlier CSV kept.
TEST_F(ExportRun, TheCsvTakesItsNameUnderTheFolderLock) {
  using namespace std::chrono_literals;
  for (const bool stopped : {false, true}) {
    SCOPED_TRACE(stopped ? "stopped while waiting" : "lock released");
    write_bytes(destination, PREVIOUS);
    // Held in an optional so that reset() can release the lock in the middle of the pass.
    std::optional<FolderLocks> other(std::in_place, std::vector<fs::path>{output});
    // Atomic because the export sets it on another thread while this one polls it.
    std::atomic<bool> checked{false};
    TychoSystem system;
    system.existing_tycho_pids = [] { return std::vector<std::int64_t>{}; };
    // Being asked for crashes shows that Tycho has ended, so the run is close to the point where
    // it needs the lock.
    system.count_tycho_crashes = [&](std::uint32_t, const ZonedTime&, std::stop_token) {
      checked = true;
      return std::optional<std::int64_t>(0);
    };
    std::stop_source source;
    TychoRun tycho;
    tycho.settings.stop = source.get_token();
    // The export needs a thread of its own, as it will block on the lock held here. run() also
    // changes environment variables on that thread, so this one should leave the environment alone
    // until get() returns.
    auto running = std::async(std::launch::async, [&] { return run("csv", tycho, system); });
    // Polls every 10 ms and gives up after about 60 seconds, so a run that never reaches the query
    // cannot loop here forever.
    for (int waited = 0; !checked && waited < 60000; waited += 10) {
      std::this_thread::sleep_for(10ms);
    }
    // Still running 200 ms later, with the destination unchanged below: the finished CSV is
    // waiting and has not taken its name.
    EXPECT_EQ(running.wait_for(200ms), std::future_status::timeout);
    EXPECT_EQ(read_bytes(destination), PREVIOUS);
    if (stopped) {
      source.request_stop();
    } else {
      other.reset();
    }
    // In the stopped pass the lock is still held at this point, so get() returning shows that the
    // stop alone ended the wait. The reset after it has an effect only in that pass.
    const Outcome outcome = running.get();
    other.reset();
    if (stopped) {
      EXPECT_EQ(message_of(outcome.failure), "Tycho mode 18 was interrupted.");
      EXPECT_EQ(read_bytes(destination), PREVIOUS);
    } else {
      EXPECT_FALSE(outcome.failure) << message_of(outcome.failure);
      EXPECT_EQ(read_bytes(destination), HEADER + "\r\n" + ROWS);
    }
    expect_no_leftovers();
  }
}

// Each row breaks one argument, and the export must refuse it before it creates the output folder,
// so there is no report file either. An input path that names a file gives the same message as an
// absent one.
TEST_F(ExportRun, ArgumentFailuresComeBeforeAnythingIsCreated) {
  write_bytes(temp / "empty" / "notes.txt", "no images");
  const struct {
    fs::path input;
    TychoRun tycho;
    Kind kind;
    std::string message;
  } cases[] = {
      {temp / "absent",
       {},
       Kind::not_found,
       "Input folder does not exist: " + (temp / "absent").string()},
      {temp / "empty" / "notes.txt",
       {},
       Kind::not_found,
       "Input folder does not exist: " + (temp / "empty" / "notes.txt").string()},
      {data, with_timeout(0), Kind::invalid_input, "Tycho timeout must be greater than zero."},
      {data, with_timeout(-3), Kind::invalid_input, "Tycho timeout must be greater than zero."},
      {data, with_mode("normal"), Kind::invalid_input, "Unsupported Tycho window mode: normal"},
      {data, with_mode("Minimized"), Kind::invalid_input,
       "Unsupported Tycho window mode: Minimized"},
      {temp / "empty",
       {},
       Kind::not_found,
       "No FITS files were found in: " + (temp / "empty").string()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    std::exception_ptr failure;
    try {
      TychoRun tycho = c.tycho;
      tycho.folder = c.input;
      tycho.output_csv = destination;
      // Called directly because run() would put the fixture's data folder in place of the row's
      // input.
      export_known_objects(tycho);
    } catch (...) {
      failure = std::current_exception();
    }
    EXPECT_EQ(kind_of(failure), c.kind);
    EXPECT_EQ(message_of(failure), c.message);
    EXPECT_FALSE(fs::exists(output));  // not even the destination's folder
  }
}

// Other Tycho processes are listed before the run is ready to report, so a failure there reaches
// the caller without a report file.
TEST_F(ExportRun, FailedProcessListingLeavesNoReport) {
  TychoSystem system;
  system.existing_tycho_pids = []() -> std::vector<std::int64_t> {
    throw NotFoundError("The system cannot find the file specified: tasklist.exe");
  };
  const Outcome outcome = run("csv", {}, system);
  EXPECT_EQ(kind_of(outcome.failure), Kind::not_found);
  EXPECT_FALSE(outcome.report_file);
  expect_no_leftovers();
}

TEST_F(ExportRun, UnsolvedFirstImageStartsNothing) {
  // Replaces the reference image only. frame02.fits is still solved, but that does not help,
  // because the first image is the one judged.
  write_bytes(data / "Frame01.fit", solved_header({{"A_ORDER", "2"}, {"CTYPE2", "'DEC--TAN'"}}));
  // This program does not exist either. The plate-solve error shows that the image is judged
  // before the executable is looked for.
  const Outcome outcome = run("csv", with_tycho("~/no-such-tycho.exe"));
  EXPECT_EQ(kind_of(outcome.failure), Kind::plate_solve);
  const json& report = *outcome.report_file;
  EXPECT_EQ(report["error"], message_of(outcome.failure));
  EXPECT_EQ(report["plate_solved"], false);
  EXPECT_EQ(report["plate_solve_missing_requirements"],
            json::array({"CTYPE2 with SIP", "A_ORDER=3"}));
  EXPECT_EQ(report["export_process_id"], nullptr);
  EXPECT_EQ(report["loaded_fits_file_count"], 0);
  EXPECT_EQ(report["exit_code"], nullptr);
  // The candidate, with its "~" expanded, but not resolved or tested.
#ifdef _WIN32
  const char* home = std::getenv("USERPROFILE");
#else
  const char* home = std::getenv("HOME");
#endif
  ASSERT_NE(home, nullptr);
  EXPECT_EQ(report["tycho_path"], (fs::path(home) / "no-such-tycho.exe").string());
  EXPECT_FALSE(fs::exists(temp / "arguments.txt"));
  expect_no_leftovers();
}

TEST_F(ExportRun, TruncatedHeaderGivesAnEmptyRequirementList) {
  // FITS headers come in blocks of 2880 bytes and close with an END card. These 3000 spaces fill
  // one block and 120 bytes of the next without an END, so the header cannot be read to its end.
  write_bytes(data / "Frame01.fit", std::string(3000, ' '));
  const Outcome outcome = run("csv");
  EXPECT_EQ(kind_of(outcome.failure), Kind::plate_solve);
  EXPECT_EQ(message_of(outcome.failure),
            "The reference image has a truncated FITS header: " + (data / "Frame01.fit").string());
  EXPECT_EQ((*outcome.report_file)["plate_solved"], false);
  // Nothing could be judged, so no requirement is named as missing, yet plate_solved is still
  // false.
  EXPECT_EQ((*outcome.report_file)["plate_solve_missing_requirements"], json::array());
}

TEST_F(ExportRun, ExecutableAndStartFailuresAreReported) {
  write_bytes(temp / "tycho.txt", "not a program");
  // The two rows fail at different stages. A missing program is noticed before an image is staged,
  // so loaded is 0; a text file exists and fails only when it is started, after staging, so loaded
  // is 1. Its message is left unchecked and only the kind is compared.
  const struct {
    fs::path tycho_path;
    Kind kind;
    std::string message;
    json reported_path;
    json loaded;
  } cases[] = {
      {temp / "missing" / "Tycho.exe", Kind::not_found,
       "Tycho executable was not found: " + (temp / "missing" / "Tycho.exe").string(),
       (temp / "missing" / "Tycho.exe").string(), 0},
      {temp / "tycho.txt", Kind::file_system, "", (temp / "tycho.txt").string(), 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.tycho_path);
    write_bytes(destination, PREVIOUS);
    const Outcome outcome = run("csv", with_tycho(c.tycho_path));
    EXPECT_EQ(kind_of(outcome.failure), c.kind);
    if (!c.message.empty()) {
      EXPECT_EQ(message_of(outcome.failure), c.message);
    }
    const json& report = *outcome.report_file;
    EXPECT_EQ(report["plate_solved"], true);
    EXPECT_EQ(report["tycho_path"], c.reported_path);
    EXPECT_EQ(report["loaded_fits_file_count"], c.loaded);
    EXPECT_EQ(report["export_process_id"], nullptr);
    EXPECT_EQ(read_bytes(destination), PREVIOUS);
    expect_no_leftovers();
  }
}

TEST_F(ExportRun, TychoComesFromTheEnvironmentWhenNoPathIsGiven) {
  ScopedEnvironment tycho("TYCHO_EXE", FAKE_TYCHO);
  ScopedEnvironment mode("FAKE_TYCHO_BEHAVIOUR", "csv");
  // Bypasses run(), which would fill in the fake's path and so hide the lookup through TYCHO_EXE.
  const TychoStatusReport report = export_known_objects(of_data({}));
  EXPECT_EQ(report.tycho_path, fs::canonical(FAKE_TYCHO).string());
  EXPECT_TRUE(report.success);
}

TEST_F(ExportRun, RenameOntoAFolderFailsAndKeepsIt) {
  // A file cannot be renamed onto a folder, so the export fails at its very last step, with a CSV
  // that was otherwise acceptable.
  fs::create_directories(destination / "inside");
  const Outcome outcome = run("csv");
  EXPECT_EQ(kind_of(outcome.failure), Kind::file_system);
  EXPECT_TRUE(fs::is_directory(destination / "inside"));
  EXPECT_EQ((*outcome.report_file)["success"], false);
  // The count stays 0 because the CSV never took its final name.
  EXPECT_EQ((*outcome.report_file)["csv_line_count"], 0);
  expect_no_leftovers();
}

TEST_F(ExportRun, ReadOnlyImageCopyIsRemovedWithTheStagingFolder) {
  // The staged copy may inherit the read-only state, and Windows refuses to delete such a file
  // until that is cleared. Cleaning up has to cope with it.
  fs::permissions(data / "Frame01.fit", fs::perms::owner_read | fs::perms::group_read);
  const Outcome outcome = run("csv");
  ASSERT_FALSE(outcome.failure) << message_of(outcome.failure);
  expect_no_leftovers();
}

// Pinning a file needs the immutable attribute, which only Linux has.
#ifdef __linux__
TEST_F(ExportRun, StagingFolderThatCannotBeRemovedStillLetsTheReportBeWritten) {
  const Outcome outcome = run("pin_staging");
  // The fake exits with 77 when it could not pin its file. That says nothing about the export, so
  // the test is skipped, not failed.
  if (outcome.failure && message_of(outcome.failure).find("code 77") != std::string::npos) {
    GTEST_SKIP() << "this process may not make a file immutable here";
  }
  // Unpinned at the end, whatever happened.
  std::vector<testing::Immutable> pins;
  // Done before the assertions below, because a failed ASSERT returns at once and would leave the
  // pinned file behind.
  for (const auto& entry : fs::directory_iterator(output)) {
    if (entry.path().filename().string().starts_with(".tycho_mode18_input_")) {
      if (auto pin = testing::Immutable::set(entry.path() / "pinned"))
        pins.push_back(std::move(*pin));
    }
  }
  ASSERT_FALSE(outcome.failure) << message_of(outcome.failure);
  ASSERT_TRUE(outcome.report_file);
  EXPECT_EQ((*outcome.report_file)["success"], true);
  EXPECT_EQ(pins.size(), 1u) << "the stuck staging folder is left for a later run";
}
#endif

// Uses a failing run, so the missing parent folders must be created for a failure report as well.
// The default place beside the CSV must then stay empty.
TEST_F(ExportRun, StatusPathFolderIsCreated) {
  const fs::path status = temp / "reports" / "deep" / "status.json";
  const Outcome outcome = run("exit1_blank", with_status(status));
  EXPECT_EQ(kind_of(outcome.failure), Kind::tycho_export);
  ASSERT_TRUE(outcome.report_file);
  EXPECT_EQ((*outcome.report_file)["exit_code"], 1);
  EXPECT_FALSE(fs::exists(output / "tycho_mode18_status.json"));
}

}  // namespace
}  // namespace orbilane
