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
#include <future>
#include <system_error>
#include <thread>
#include <utility>

#include "orbilane/errors.hpp"
#include "orbilane/utf16.hpp"
#include "orbilane/win32_handle.hpp"
#include "orbilane/tycho_process.hpp"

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
    while (done_.valid() && done_.wait_for(std::chrono::milliseconds(10)) != std::future_status::ready) {
      if (thread_handle_) ::CancelSynchronousIo(thread_handle_.get());
    }
    thread_.join();
  }
  bool wait_until(std::chrono::steady_clock::time_point deadline) {
    return done_.wait_until(deadline) == std::future_status::ready;
  }
  // The whole output; waits for the end of the pipe.
  std::string take() {
    done_.wait();
    return std::move(state_->data);
  }

 private:
  struct State {
    Handle pipe;
    std::string data;
    std::atomic<bool> stopping{false};
    std::promise<void> finished;
  };
  std::shared_ptr<State> state_;
  std::future<void> done_;
  std::thread thread_;
  Handle thread_handle_;
};

}  // namespace

struct ChildProcess::Impl {
  Handle process;
  DWORD id = 0;
  std::unique_ptr<PipeReader> output;
  std::unique_ptr<PipeReader> error;

  ~Impl() {
    // Never leave a child running behind a destroyed handle.
    if (process && ::WaitForSingleObject(process.get(), 0) != WAIT_OBJECT_0) {
      ::TerminateProcess(process.get(), 1);
      ::WaitForSingleObject(process.get(), INFINITE);
    }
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

  std::wstring command_line = wide_text(windows_command_line(arguments));
  PROCESS_INFORMATION information{};
  if (!::CreateProcessW(nullptr, command_line.data(), nullptr, nullptr, TRUE,
                        options.creation_flags | EXTENDED_STARTUPINFO_PRESENT, nullptr, nullptr,
                        &startup.StartupInfo, &information)) {
    throw_system_error(last_error(), arguments[0]);
  }
  ::CloseHandle(information.hThread);

  auto impl = std::make_unique<Impl>();
  impl->process = Handle(information.hProcess);
  impl->id = information.dwProcessId;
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

void ChildProcess::terminate() {
  if (!has_ended()) ::TerminateProcess(impl_->process.get(), 1);
}

ProcessOutcome ChildProcess::wait(std::optional<std::chrono::milliseconds> limit) {
  using Clock = std::chrono::steady_clock;
  const auto deadline = limit ? Clock::now() + *limit : Clock::time_point::max();
  ProcessOutcome outcome;

  bool ended = false;
  if (limit) {
    // One wait takes at most an hour, so any limit fits into a DWORD.
    while (!ended) {
      // Rounded up: a wait cut to whole milliseconds must not end early.
      const auto left =
          std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
      const DWORD wait_ms = left <= 0 ? 0 : static_cast<DWORD>(std::min<long long>(left, 3600000));
      ended = ::WaitForSingleObject(impl_->process.get(), wait_ms) == WAIT_OBJECT_0;
      if (left <= 0) break;
    }
  } else {
    ended = ::WaitForSingleObject(impl_->process.get(), INFINITE) == WAIT_OBJECT_0;
  }
  // The limit covers the reading of the pipes as well.
  if (ended && limit) {
    ended = impl_->error->wait_until(deadline) &&
            (!impl_->output || impl_->output->wait_until(deadline));
  }

  if (!ended) {
    // The output is discarded, so the pipes are not waited for: a process
    // that the child started could hold them open long after it has gone.
    terminate();
    ::WaitForSingleObject(impl_->process.get(), INFINITE);
    outcome.timed_out = true;
    return outcome;
  }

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

std::vector<std::int64_t> _existing_tycho_pids() {
  ProcessOptions options;
  options.creation_flags = _creation_flags();
  options.capture_output = true;
  const auto process = ChildProcess::start(_tasklist_arguments(), options);
  const ProcessOutcome outcome = process->wait(std::nullopt);
  return _parse_tasklist_output(decode_utf8_replacing(outcome.output));
}

std::int64_t _count_tycho_crashes(std::uint32_t process_id, const ZonedTime& started_at) {
  ProcessOptions options;
  options.creation_flags = _creation_flags();
  options.capture_output = true;
  const auto process = ChildProcess::start(_crash_query_arguments(process_id, started_at), options);
  return _crash_count_from(process->wait(CRASH_QUERY_LIMIT));
}

}  // namespace orbilane
