// Process supervision on Windows: CreateProcessW without a console window and
// with the chosen initial window state, reader threads for the pipes, the
// window keeper's pass over the desktop, tasklist.exe and the crash query.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <ctime>
#include <cwctype>
#include <future>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

#include "orbilane/errors.hpp"
#include "orbilane/path_text.hpp"
#include "orbilane/tycho_process.hpp"
#include "orbilane/utf16.hpp"
#include "orbilane/win32_handle.hpp"

namespace orbilane {
namespace {

std::error_code last_error() {
  return {static_cast<int>(::GetLastError()), std::system_category()};
}

using Handle = Win32Handle;

// A pipe whose read end stays with us and whose write end the child inherits.
struct Pipe {
  Handle read;
  Handle write;
};

Pipe make_pipe() {
  SECURITY_ATTRIBUTES attributes{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  HANDLE read = nullptr;
  HANDLE write = nullptr;
  if (!::CreatePipe(&read, &write, &attributes, 0)) throw_system_error(last_error(), "pipe");
  Pipe pipe{Handle(read), Handle(write)};
  ::SetHandleInformation(pipe.read.get(), HANDLE_FLAG_INHERIT, 0);
  return pipe;
}

// Reads one pipe to its end on a thread of its own, so the child never
// stalls on a full pipe while we wait for the process. After a forced end a
// process started by the child may still hold the pipe open, so the reader's
// end does not wait for the pipe: it cancels the blocked read and joins.
class PipeReader {
 public:
  explicit PipeReader(Handle pipe) : state_(std::make_shared<State>()) {
    state_->pipe = std::move(pipe);
    done_ = state_->finished.get_future();
    std::promise<HANDLE> started;
    std::future<HANDLE> thread_handle = started.get_future();
    thread_ = std::thread([state = state_, &started] {
      HANDLE self = nullptr;
      ::DuplicateHandle(::GetCurrentProcess(), ::GetCurrentThread(), ::GetCurrentProcess(), &self,
                        0, FALSE, DUPLICATE_SAME_ACCESS);
      started.set_value(self);
      char buffer[65536];
      DWORD got = 0;
      while (!state->stopping.load() &&
             ::ReadFile(state->pipe.get(), buffer, sizeof buffer, &got, nullptr) && got > 0) {
        const std::lock_guard<std::mutex> lock(state->mutex);
        state->data.append(buffer, got);
      }
      state->pipe.reset();
      state->finished.set_value();
    });
    thread_handle_ = Handle(thread_handle.get());
  }
  PipeReader(const PipeReader&) = delete;
  PipeReader& operator=(const PipeReader&) = delete;
  ~PipeReader() {
    state_->stopping.store(true);
    // A read that began before the flag was seen is cancelled; one that was
    // about to begin is caught by the next round.
    while (done_.valid() &&
           done_.wait_for(std::chrono::milliseconds(10)) != std::future_status::ready) {
      if (thread_handle_) ::CancelSynchronousIo(thread_handle_.get());
    }
    thread_.join();
  }
  bool wait_until(std::chrono::steady_clock::time_point deadline) {
    return done_.wait_until(deadline) == std::future_status::ready;
  }
  // What has been read so far: the whole output once the pipe has ended.
  std::string take() {
    const std::lock_guard<std::mutex> lock(state_->mutex);
    return std::move(state_->data);
  }

 private:
  struct State {
    Handle pipe;
    std::mutex mutex;
    std::string data;
    std::atomic<bool> stopping{false};
    std::promise<void> finished;
  };
  std::shared_ptr<State> state_;
  std::future<void> done_;
  std::thread thread_;
  Handle thread_handle_;
};

// A job object that ends every process in it when its last handle closes:
// the run's whole tree ends with the run, and with us however we end.
Handle make_kill_on_close_job() {
  Handle job(::CreateJobObjectW(nullptr, nullptr));
  if (!job) throw_system_error(last_error(), "job object");
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
  limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
  if (!::SetInformationJobObject(job.get(), JobObjectExtendedLimitInformation, &limits,
                                 sizeof limits)) {
    throw_system_error(last_error(), "job object");
  }
  return job;
}

bool is_batch_file(const std::filesystem::path& program) {
  std::wstring extension = program.extension().wstring();
  for (wchar_t& c : extension) c = static_cast<wchar_t>(::towlower(c));
  return extension == L".bat" || extension == L".cmd";
}

}  // namespace

struct ChildProcess::Impl {
  Handle job;
  Handle process;
  DWORD id = 0;
  std::unique_ptr<PipeReader> output;
  std::unique_ptr<PipeReader> error;

  ~Impl() {
    // Never leave a process of the tree running behind a destroyed handle.
    end_tree();
    if (process) ::WaitForSingleObject(process.get(), INFINITE);
  }

  void end_tree() {
    if (job) ::TerminateJobObject(job.get(), 1);
  }
};

ChildProcess::ChildProcess(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
ChildProcess::~ChildProcess() = default;

std::shared_ptr<ChildProcess> ChildProcess::start(const std::vector<std::string>& arguments,
                                                  const ProcessOptions& options) {
  if (arguments.empty()) throw FileSystemError("No program to start.");
  Pipe error_pipe = make_pipe();
  Pipe output_pipe;
  Handle null_output;
  if (options.capture_output) {
    output_pipe = make_pipe();
  } else {
    SECURITY_ATTRIBUTES attributes{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    null_output = Handle(::CreateFileW(L"NUL", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                       &attributes, OPEN_EXISTING, 0, nullptr));
    if (!null_output) throw_system_error(last_error(), "NUL");
  }
  // Standard input stays the caller's: an inheritable duplicate of it.
  Handle input;
  HANDLE own_input = ::GetStdHandle(STD_INPUT_HANDLE);
  if (own_input != nullptr && own_input != INVALID_HANDLE_VALUE) {
    HANDLE duplicate = nullptr;
    if (::DuplicateHandle(::GetCurrentProcess(), own_input, ::GetCurrentProcess(), &duplicate, 0,
                          TRUE, DUPLICATE_SAME_ACCESS)) {
      input = Handle(duplicate);
    }
  }
  const HANDLE child_output = options.capture_output ? output_pipe.write.get() : null_output.get();

  // Only these handles are inherited, so a child started meanwhile on
  // another thread cannot hold our pipes open.
  std::vector<HANDLE> inherited{child_output, error_pipe.write.get()};
  if (input) inherited.push_back(input.get());
  SIZE_T list_size = 0;
  ::InitializeProcThreadAttributeList(nullptr, 1, 0, &list_size);
  std::vector<char> list_memory(list_size);
  auto* attribute_list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(list_memory.data());
  if (!::InitializeProcThreadAttributeList(attribute_list, 1, 0, &list_size)) {
    throw_system_error(last_error(), arguments[0]);
  }
  struct ListGuard {
    LPPROC_THREAD_ATTRIBUTE_LIST list;
    ~ListGuard() { ::DeleteProcThreadAttributeList(list); }
  } guard{attribute_list};
  if (!::UpdateProcThreadAttribute(attribute_list, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST,
                                   inherited.data(), inherited.size() * sizeof(HANDLE), nullptr,
                                   nullptr)) {
    throw_system_error(last_error(), arguments[0]);
  }

  STARTUPINFOEXW startup{};
  startup.StartupInfo.cb = sizeof(startup);
  startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
  if (options.startup_info) {
    startup.StartupInfo.dwFlags |= options.startup_info->flags;
    startup.StartupInfo.wShowWindow = options.startup_info->show_window;
  }
  startup.StartupInfo.hStdInput = input.get();
  startup.StartupInfo.hStdOutput = child_output;
  startup.StartupInfo.hStdError = error_pipe.write.get();
  startup.lpAttributeList = attribute_list;

  // The program is used as named: no search of the current folder or PATH,
  // no ".exe" added, and no batch file handed to the command interpreter.
  const std::filesystem::path program = path_from_text(arguments[0]);
  if (is_batch_file(program)) {
    throw_system_error({ERROR_BAD_EXE_FORMAT, std::system_category()}, arguments[0]);
  }
  const std::wstring application = extended_length_path(program).wstring();
  Handle job = make_kill_on_close_job();
  std::wstring command_line = wide_text(windows_command_line(arguments));
  PROCESS_INFORMATION information{};
  // Suspended until it is in the job, so nothing it starts escapes the job.
  // Wine now and then reports a new process that died while it was being
  // set up, under load, as an internal error; that start is tried again.
  constexpr int attempts = 3;
  for (int attempt = 1;; ++attempt) {
    if (::CreateProcessW(application.c_str(), command_line.data(), nullptr, nullptr, TRUE,
                         options.creation_flags | EXTENDED_STARTUPINFO_PRESENT | CREATE_SUSPENDED,
                         nullptr, nullptr, &startup.StartupInfo, &information)) {
      break;
    }
    const std::error_code error = last_error();
    if (error.value() != ERROR_INTERNAL_ERROR || attempt == attempts) {
      throw_system_error(error, arguments[0]);
    }
    ::Sleep(100 * attempt);
  }
  Handle thread(information.hThread);
  auto impl = std::make_unique<Impl>();
  impl->process = Handle(information.hProcess);
  impl->id = information.dwProcessId;
  if (!::AssignProcessToJobObject(job.get(), impl->process.get())) {
    const std::error_code code = last_error();
    ::TerminateProcess(impl->process.get(), 1);
    throw_system_error(code, arguments[0]);
  }
  impl->job = std::move(job);
  if (::ResumeThread(thread.get()) == static_cast<DWORD>(-1)) {
    throw_system_error(last_error(), arguments[0]);
  }
  // Our copies of the child's ends must close, or the readers never see the end.
  error_pipe.write.reset();
  output_pipe.write.reset();
  impl->error = std::make_unique<PipeReader>(std::move(error_pipe.read));
  if (options.capture_output)
    impl->output = std::make_unique<PipeReader>(std::move(output_pipe.read));
  return std::shared_ptr<ChildProcess>(new ChildProcess(std::move(impl)));
}

std::uint32_t ChildProcess::id() const { return impl_->id; }

bool ChildProcess::has_ended() const {
  return ::WaitForSingleObject(impl_->process.get(), 0) == WAIT_OBJECT_0;
}

void ChildProcess::terminate() { impl_->end_tree(); }

ProcessOutcome ChildProcess::wait(std::optional<std::chrono::milliseconds> limit,
                                  std::stop_token stop) {
  using Clock = std::chrono::steady_clock;
  constexpr auto slice = std::chrono::milliseconds(50);
  const auto deadline = limit ? Clock::now() + *limit : Clock::time_point::max();
  ProcessOutcome outcome;

  bool ended = false;
  while (!ended) {
    if (stop.stop_requested()) {
      outcome.interrupted = true;
      break;
    }
    auto wait = slice;
    if (limit) {
      // Rounded up: a wait cut to whole milliseconds must not end early.
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
      if (left.count() <= 0) {
        outcome.timed_out = true;
        break;
      }
      wait = std::min(wait, left);
    }
    ended = ::WaitForSingleObject(impl_->process.get(), static_cast<DWORD>(wait.count())) ==
            WAIT_OBJECT_0;
  }

  // The run's processes end with it, whatever started them; then nothing
  // in the job holds the pipes any more.
  impl_->end_tree();
  ::WaitForSingleObject(impl_->process.get(), INFINITE);
  if (!ended) return outcome;  // the output is discarded: no pipe is waited for

  // A pipe that a process outside the job holds gets a moment, no more.
  const auto drain_until = Clock::now() + std::chrono::milliseconds(500);
  impl_->error->wait_until(drain_until);
  if (impl_->output) impl_->output->wait_until(drain_until);
  outcome.error_output = impl_->error->take();
  if (impl_->output) outcome.output = impl_->output->take();
  DWORD status = 0;
  ::GetExitCodeProcess(impl_->process.get(), &status);
  outcome.exit_status = static_cast<std::int64_t>(status);
  return outcome;
}

ZonedTime current_local_time() {
  const auto now = std::chrono::system_clock::now();
  const auto microseconds =
      std::chrono::duration_cast<std::chrono::microseconds>(now.time_since_epoch()).count();
  __time64_t seconds = static_cast<__time64_t>(microseconds / 1000000);
  tm local{};
  _localtime64_s(&local, &seconds);
  tm copy = local;
  // The offset is how far the local wall clock reads from UTC.
  const __time64_t as_utc = _mkgmtime64(&copy);
  ZonedTime time;
  time.year = local.tm_year + 1900;
  time.month = local.tm_mon + 1;
  time.day = local.tm_mday;
  time.hour = local.tm_hour;
  time.minute = local.tm_min;
  time.second = local.tm_sec;
  time.microsecond = static_cast<int>(microseconds % 1000000);
  time.utc_offset_minutes = static_cast<int>((as_utc - seconds) / 60);
  return time;
}

std::uint32_t _creation_flags() { return CREATE_NO_WINDOW; }

std::filesystem::path extended_length_path(const std::filesystem::path& path) {
  std::filesystem::path preferred = path;
  const std::wstring text = preferred.make_preferred().wstring();
  if (text.starts_with(LR"(\\?\)") || text.starts_with(LR"(\\.\)")) return text;
  if (text.starts_with(LR"(\\)")) return LR"(\\?\UNC\)" + text.substr(2);
  if (!path.is_absolute()) return path;
  // The prefix turns off the system's own clean-up of "." and "..".
  return LR"(\\?\)" + path.lexically_normal().make_preferred().wstring();
}

std::filesystem::path system_program_path(std::string_view name) {
  wchar_t folder[MAX_PATH + 1];
  const UINT length = ::GetSystemDirectoryW(folder, MAX_PATH + 1);
  if (length == 0 || length > MAX_PATH) throw_system_error(last_error(), "system folder");
  return std::filesystem::path(std::wstring(folder, length)) / path_from_text(name);
}

std::optional<StartupInfo> _startup_info(std::string_view window_mode) {
  return StartupInfo{STARTF_USESHOWWINDOW, static_cast<std::uint16_t>(_show_command(window_mode))};
}

namespace {

struct WindowPass {
  DWORD process_id;
  int show_command;
};

BOOL CALLBACK apply_window_mode(HWND window, LPARAM value) {
  const auto* pass = reinterpret_cast<const WindowPass*>(value);
  DWORD owner = 0;
  ::GetWindowThreadProcessId(window, &owner);
  if (owner == pass->process_id && ::IsWindowVisible(window)) {
    ::ShowWindowAsync(window, pass->show_command);
  }
  return TRUE;  // visit every top-level window
}

}  // namespace

void _set_visible_process_windows(std::uint32_t process_id, std::string_view window_mode) {
  const WindowPass pass{process_id, _show_command(window_mode)};
  ::EnumWindows(apply_window_mode, reinterpret_cast<LPARAM>(&pass));
}

std::optional<std::string> environment_value(const std::string& name) {
  // The process environment itself, not the C runtime's copy of it taken at
  // start-up, so a value set since then is seen as children see it.
  const std::wstring wide_name = wide_text(name);
  std::wstring value(256, L'\0');
  while (true) {
    ::SetLastError(ERROR_SUCCESS);
    const DWORD length = ::GetEnvironmentVariableW(wide_name.c_str(), value.data(),
                                                   static_cast<DWORD>(value.size()));
    if (length == 0) {
      if (::GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
      return std::string();
    }
    if (length < value.size()) {
      value.resize(length);
      break;
    }
    value.resize(length);  // the size needed, terminator included
  }
  return utf8_text(value);
}

void name_current_thread(const std::string& name) {
  // SetThreadDescription exists from Windows 10 1607 on; older systems keep
  // their threads unnamed.
  using SetDescription = HRESULT(WINAPI*)(HANDLE, PCWSTR);
  const HMODULE kernel = ::GetModuleHandleW(L"kernel32.dll");
  if (kernel == nullptr) return;
  const auto address = reinterpret_cast<void*>(::GetProcAddress(kernel, "SetThreadDescription"));
  if (address == nullptr) return;
  const auto set_description = reinterpret_cast<SetDescription>(address);
  set_description(::GetCurrentThread(), wide_text(name).c_str());
}

void copy_file_with_times(const std::filesystem::path& from, const std::filesystem::path& to) {
  // The times are read before the copy: reading the file for the copy may
  // itself move its access time. CopyFileExW takes the attributes (read-only
  // included) and the modification time; the access time is set by hand.
  FILETIME accessed{};
  FILETIME written{};
  {
    Handle source(::CreateFileW(from.c_str(), FILE_READ_ATTRIBUTES,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!source || !::GetFileTime(source.get(), nullptr, &accessed, &written)) {
      throw_file_system_error(last_error(), from);
    }
  }
  if (!::CopyFileExW(from.c_str(), to.c_str(), nullptr, nullptr, nullptr,
                     COPY_FILE_FAIL_IF_EXISTS)) {
    throw_file_system_error(last_error(), to);
  }
  Handle copy(::CreateFileW(to.c_str(), FILE_WRITE_ATTRIBUTES,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!copy || !::SetFileTime(copy.get(), nullptr, &accessed, &written)) {
    throw_file_system_error(last_error(), to);
  }
}

// With the Win32 calls themselves: the library's removal does not cope with
// the "\\?\" form that long paths need.
std::error_code remove_folder_tree(const std::filesystem::path& folder) {
  const std::wstring root = extended_length_path(folder).wstring();
  WIN32_FIND_DATAW found{};
  const HANDLE search = ::FindFirstFileW((root + L"\\*").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) {
    const DWORD error = ::GetLastError();
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return {};
    return {static_cast<int>(error), std::system_category()};
  }
  std::error_code first;
  do {
    const std::wstring name = found.cFileName;
    if (name == L"." || name == L"..") continue;
    const std::wstring entry = root + L"\\" + name;
    std::error_code code;
    const bool folder_entry = (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) &&
                              !(found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT);
    if (folder_entry) {
      code = remove_folder_tree(entry);
    } else {
      if (found.dwFileAttributes & FILE_ATTRIBUTE_READONLY) {
        ::SetFileAttributesW(entry.c_str(), found.dwFileAttributes & ~FILE_ATTRIBUTE_READONLY);
      }
      const bool removed = (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
                               ? ::RemoveDirectoryW(entry.c_str())
                               : ::DeleteFileW(entry.c_str());
      if (!removed) code = last_error();
    }
    if (code && !first) first = code;
  } while (::FindNextFileW(search, &found));
  ::FindClose(search);
  if (!::RemoveDirectoryW(root.c_str()) && !first) first = last_error();
  return first;
}

std::vector<std::int64_t> _existing_tycho_pids() {
  return _existing_tycho_pids_with(system_program_path("tasklist.exe"));
}

std::vector<std::int64_t> _existing_tycho_pids_with(const std::filesystem::path& tasklist) {
  ProcessOptions options;
  options.creation_flags = _creation_flags();
  options.capture_output = true;
  std::vector<std::string> arguments = _tasklist_arguments();
  arguments[0] = path_text(tasklist);
  const ProcessOutcome outcome = ChildProcess::start(arguments, options)->wait(std::nullopt);
  return _parse_tasklist_output(decode_utf8_replacing(outcome.output));
}

std::optional<std::int64_t> _count_tycho_crashes(std::uint32_t process_id,
                                                 const ZonedTime& started_at,
                                                 std::stop_token stop) {
  return _count_tycho_crashes_with(system_program_path("WindowsPowerShell\\v1.0\\powershell.exe"),
                                   process_id, started_at, std::move(stop));
}

std::optional<std::int64_t> _count_tycho_crashes_with(const std::filesystem::path& powershell,
                                                      std::uint32_t process_id,
                                                      const ZonedTime& started_at,
                                                      std::stop_token stop) {
  ProcessOptions options;
  options.creation_flags = _creation_flags();
  options.capture_output = true;
  std::vector<std::string> arguments = _crash_query_arguments(process_id, started_at);
  arguments[0] = path_text(powershell);
  return _crash_count_from(
      ChildProcess::start(arguments, options)->wait(CRASH_QUERY_LIMIT, std::move(stop)));
}

}  // namespace orbilane
