// Supervision of child processes for the Tycho bridge: starting a program
// from an argument vector, its window state, a keeper that holds Tycho's
// windows in that state, the running Tycho processes and the crash events
// that Windows logged. Windows does the real work; elsewhere the Windows-only
// services give neutral results.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "orbilane/utf8.hpp"

namespace orbilane {

// A date and time in local time together with its offset from UTC.
struct ZonedTime {
  int year = 1970;
  int month = 1;
  int day = 1;
  int hour = 0;
  int minute = 0;
  int second = 0;
  int microsecond = 0;
  int utc_offset_minutes = 0;
};

// The current local time with its offset.
ZonedTime current_local_time();

// "YYYY-MM-DDTHH:MM:SS", ".ffffff" only when the microseconds are not zero,
// then "+HH:MM" or "-HH:MM".
std::string timestamp_text(const ZonedTime& time);

// "0x" and the id in lower-case hexadecimal ("0xff").
std::string _process_id_text(std::uint32_t process_id);

// The show command of a window mode: 3 (maximise) for "maximized", 7
// (minimise without activation) for anything else.
int _show_command(std::string_view window_mode);

inline constexpr std::uint32_t STARTF_USESHOWWINDOW_FLAG = 0x00000001;

// The fields of a Windows STARTUPINFO that a child's start sets.
struct StartupInfo {
  std::uint32_t flags = 0;        // dwFlags
  std::uint16_t show_window = 0;  // wShowWindow
};

// CREATE_NO_WINDOW on Windows, 0 elsewhere.
std::uint32_t _creation_flags();

// STARTF_USESHOWWINDOW with the mode's show command on Windows; absent elsewhere.
std::optional<StartupInfo> _startup_info(std::string_view window_mode);

// A child's error output as text: decoded as above, with CR LF and lone CR
// turned into LF.
std::string error_output_text(std::string_view bytes);

// The lines of valid UTF-8 text, split at every line break that the
// universal line splitting knows (LF, CR, CR LF, VT, FF, U+001C..U+001E,
// U+0085, U+2028, U+2029). A break at the very end starts no further line.
std::vector<std::string> split_text_lines(std::string_view utf8);

// The command line that the Microsoft C runtime splits back into exactly
// these arguments (each argument UTF-8).
std::string windows_command_line(const std::vector<std::string>& arguments);

struct ProcessOptions {
  std::uint32_t creation_flags = 0;
  std::optional<StartupInfo> startup_info;
  bool capture_output = false;  // standard output piped; discarded otherwise
};

struct ProcessOutcome {
  bool timed_out = false;                   // the limit passed and the process was ended
  std::optional<std::int64_t> exit_status;  // absent after a time-out
  std::string output;                       // standard output bytes, when captured
  std::string error_output;                 // standard error bytes
  bool interrupted = false;                 // a stop was requested and the process was ended
};

// One child process with everything it starts: its own process group on
// POSIX systems (on Linux also ended when we are killed), a job object that
// ends with us on Windows. Standard input is the caller's; standard error is
// always piped. Shared between the waiting thread and the window keeper.
class ChildProcess {
 public:
  // Starts arguments[0] with the others as its arguments, never through a
  // shell. NotFoundError or FileSystemError when it cannot be started.
  static std::shared_ptr<ChildProcess> start(const std::vector<std::string>& arguments,
                                             const ProcessOptions& options);
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  std::uint32_t id() const;

  // Without waiting: has the process ended? Safe while another thread waits.
  bool has_ended() const;

  // Waits for the end of the process, reading its pipes meanwhile so the
  // child never stalls on a full pipe; a pipe that a process started by the
  // child still holds is not waited for. Every process that the child
  // started ends with it. When `limit` passes or `stop` is requested first,
  // ends them all forcibly and reports a time-out or an interruption, with
  // no exit status and no output. Call once, from one thread.
  ProcessOutcome wait(std::optional<std::chrono::milliseconds> limit, std::stop_token stop = {});

  // Ends the process and every process it started, forcibly; nothing
  // happens to a process that has ended already.
  void terminate();

  struct Impl;

 private:
  explicit ChildProcess(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

// One pass over the desktop's top-level windows: every visible window of the
// process gets the mode's show command. Does nothing outside Windows.
void _set_visible_process_windows(std::uint32_t process_id, std::string_view window_mode);

// Re-applies the window mode every 10 ms until the process has ended or a
// stop is asked.
void _keep_process_window_mode(const ChildProcess& process, std::string_view window_mode,
                               std::stop_token stop = {});

// Copies a file that does not exist yet at `to`, with its modification and
// access times and its permissions (on Windows, its attributes).
void copy_file_with_times(const std::filesystem::path& from, const std::filesystem::path& to);

// Removes a folder with everything in it, read-only files included, also
// beyond 260 characters on Windows. The first failure's code; empty when the
// folder is gone.
std::error_code remove_folder_tree(const std::filesystem::path& folder);

// The value of an environment variable as UTF-8, absent when it is not set.
std::optional<std::string> environment_value(const std::string& name);

// Names the calling thread as far as the platform allows.
void name_current_thread(const std::string& name);

// The ids of the running Tycho processes, from tasklist.exe in the system
// folder; empty elsewhere.
std::vector<std::int64_t> _existing_tycho_pids();

// The same, from the given tasklist program.
std::vector<std::int64_t> _existing_tycho_pids_with(const std::filesystem::path& tasklist);

// A program of the system folder by its full path (a program is never looked
// up in the current folder or PATH). Unchanged elsewhere.
std::filesystem::path system_program_path(std::string_view name);

// The path as the file functions take it beyond 260 characters: on Windows
// an absolute path gets the "\\?\" prefix; unchanged elsewhere.
std::filesystem::path extended_length_path(const std::filesystem::path& path);

// The ids in tasklist's "/FO CSV /NH" output whose image is tycho.exe.
std::vector<std::int64_t> _parse_tasklist_output(std::string_view output);

// The number of crash events in the Application log since `started_at` that
// name Tycho.exe and the process id; 0 elsewhere. Absent when `stop` is
// requested before the answer: the query's processes are ended at once.
// RunError when the query fails, returns something else than a number, or
// runs out of its 30 seconds.
std::optional<std::int64_t> _count_tycho_crashes(std::uint32_t process_id,
                                                 const ZonedTime& started_at,
                                                 std::stop_token stop = {});

// The same query run by the given PowerShell program.
std::optional<std::int64_t> _count_tycho_crashes_with(const std::filesystem::path& powershell,
                                                      std::uint32_t process_id,
                                                      const ZonedTime& started_at,
                                                      std::stop_token stop = {});

inline constexpr std::chrono::seconds CRASH_QUERY_LIMIT{30};

// The PowerShell command text of the crash query.
std::string _crash_query_command(std::uint32_t process_id, const ZonedTime& started_at);

// The argument vector of the crash query.
std::vector<std::string> _crash_query_arguments(std::uint32_t process_id,
                                                const ZonedTime& started_at);

// The crash count read from a finished PowerShell run (or the RunError);
// absent when the run was interrupted.
std::optional<std::int64_t> _crash_count_from(const ProcessOutcome& outcome);

// The argument vector of the process listing.
std::vector<std::string> _tasklist_arguments();

}  // namespace orbilane
