// Process supervision on POSIX systems: fork and execve in a process group
// of the program's own (on Linux behind a guard), piped standard error,
// poll-driven reading under a time limit, and the neutral results of the
// Windows-only services.
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#ifdef __linux__
#include <sys/prctl.h>
#endif
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>

#include "orbilane/errors.hpp"
#include "orbilane/file_descriptor.hpp"
#include "orbilane/tycho_process.hpp"

extern char** environ;

namespace orbilane {
namespace {

std::error_code last_error() { return {errno, std::generic_category()}; }

struct Pipe {
  FileDescriptor read;
  FileDescriptor write;
};

Pipe make_pipe() {
  int fds[2];
  // Close-on-exec, so no other child inherits the ends; the spawn's dup2
  // gives the child its own copy without the flag.
  if (::pipe2(fds, O_CLOEXEC) != 0) throw_system_error(last_error(), "pipe");
  return {FileDescriptor(fds[0]), FileDescriptor(fds[1])};
}

std::int64_t status_value(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return -static_cast<std::int64_t>(WTERMSIG(status));
  return status;
}

}  // namespace

struct ChildProcess::Impl {
  pid_t pid = -1;         // our child: the group's leader, waited for
  pid_t program_id = -1;  // the program itself (on Linux a child of `pid`)
  std::atomic<bool> reaped = false;
  std::int64_t exit_status = 0;
  FileDescriptor output;  // read ends; closed at end of file
  FileDescriptor error;

  ~Impl() {
    if (!reaped && pid > 0) {
      // Never leave a zombie or an orphaned process of the tree behind.
      end_group();
      reap(true);
    }
  }

  // Ends every process of the child's group. Only before the child is
  // reaped: until then its id, and so the group's, cannot be reused.
  void end_group() {
    if (!reaped) ::kill(-pid, SIGKILL);
  }

  bool reap(bool block) {
    if (reaped) return true;
    int status = 0;
    pid_t result;
    do {
      result = ::waitpid(pid, &status, block ? 0 : WNOHANG);
    } while (result < 0 && errno == EINTR);
    if (result == pid) {
      exit_status = status_value(status);
      reaped = true;
    }
    return reaped;
  }
};

ChildProcess::ChildProcess(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
ChildProcess::~ChildProcess() = default;

namespace {

// The program as execve takes it: a name without a slash is looked up in
// PATH here, before the fork, where looking up may allocate.
std::string program_path(const std::string& program) {
  if (program.find('/') != std::string::npos) return program;
  const char* search = std::getenv("PATH");
  std::string_view folders = search != nullptr ? search : "/usr/bin:/bin";
  while (true) {
    const std::size_t colon = folders.find(':');
    std::string folder(folders.substr(0, colon));
    if (folder.empty()) folder = ".";
    const std::string candidate = folder + "/" + program;
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    if (colon == std::string_view::npos) return program;
    folders.remove_prefix(colon + 1);
  }
}

// What the parent learns through the report pipe before the program runs:
// the program's id, or why it could not be started. One write each, well
// below PIPE_BUF, so messages never interleave.
struct StartMessage {
  int kind;
  int value;
};
constexpr int PROGRAM_ID = 0;
constexpr int START_ERROR = 1;

void send(int report_fd, int kind, int value) {
  const StartMessage message{kind, value};
  (void)!::write(report_fd, &message, sizeof message);
}

// Runs in a forked child: only async-signal-safe calls until execve.
[[noreturn]] void become_program(int output_fd, int error_fd, int report_fd, char* const* argv) {
  struct sigaction default_action {};
  default_action.sa_handler = SIG_DFL;
  for (const int signal_number : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE, SIGCHLD}) {
    ::sigaction(signal_number, &default_action, nullptr);
  }
  if (::dup2(output_fd, STDOUT_FILENO) < 0 || ::dup2(error_fd, STDERR_FILENO) < 0) {
    send(report_fd, START_ERROR, errno);
    ::_exit(127);
  }
  // The command blocks its interruption signals for its signal thread;
  // the program gets them as any program would.
  sigset_t none;
  ::sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  ::execve(argv[0], argv, environ);
  send(report_fd, START_ERROR, errno);
  ::_exit(127);
}

#ifdef __linux__
// Runs in the forked child, the leader of the program's own group, and
// stays between us and the program. Killed outright, we cannot end the
// group ourselves: the system then sends this guard its parent-death
// signal and the guard ends the whole group, so nothing the program started
// outlives us. Otherwise it waits for the program and ends as it ended.
// Only async-signal-safe calls; every signal is blocked on entry.
[[noreturn]] void guard_program(pid_t parent, int output_fd, int error_fd, int report_fd,
                                char* const* argv) {
  constexpr int PARENT_GONE = SIGUSR1;
  ::prctl(PR_SET_PDEATHSIG, PARENT_GONE);
  // We may have died before the request took effect.
  if (::getppid() != parent) ::_exit(127);
  struct sigaction default_action {};
  default_action.sa_handler = SIG_DFL;
  ::sigaction(SIGCHLD, &default_action, nullptr);  // so the program's end can be waited for
  const pid_t guard = ::getpid();
  const pid_t program = ::fork();
  if (program == 0) {
    // Should the guard itself be killed, the program goes too.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::getppid() != guard) ::_exit(127);
    become_program(output_fd, error_fd, report_fd, argv);
  }
  if (program < 0) {
    send(report_fd, START_ERROR, errno);
    ::_exit(127);
  }
  send(report_fd, PROGRAM_ID, program);
  // The pipes close when the program is done with them, not when we are.
  ::close(report_fd);
  ::close(output_fd);
  ::close(error_fd);
  sigset_t wanted;
  ::sigemptyset(&wanted);
  ::sigaddset(&wanted, SIGCHLD);
  ::sigaddset(&wanted, PARENT_GONE);
  while (true) {
    if (::sigwaitinfo(&wanted, nullptr) == PARENT_GONE) ::kill(0, SIGKILL);
    int status = 0;
    if (::waitpid(program, &status, WNOHANG) != program) continue;
    if (WIFEXITED(status)) ::_exit(WEXITSTATUS(status));
    // Ended by a signal: end by the same one, so the status reads the same.
    const int ended_by = WTERMSIG(status);
    ::sigaction(ended_by, &default_action, nullptr);
    sigset_t only;
    ::sigemptyset(&only);
    ::sigaddset(&only, ended_by);
    ::sigprocmask(SIG_UNBLOCK, &only, nullptr);
    ::kill(guard, ended_by);
    ::_exit(128 + ended_by);
  }
}
#endif

// Runs in the forked child: a process group of its own, so ending the run
// ends everything it started; then the program, on Linux behind its guard.
[[noreturn]] void start_in_own_group(pid_t parent, int output_fd, int error_fd, int report_fd,
                                     char* const* argv) {
  ::setpgid(0, 0);
#ifdef __linux__
  guard_program(parent, output_fd, error_fd, report_fd, argv);
#else
  (void)parent;
  become_program(output_fd, error_fd, report_fd, argv);
#endif
}

}  // namespace

std::shared_ptr<ChildProcess> ChildProcess::start(const std::vector<std::string>& arguments,
                                                  const ProcessOptions& options) {
  if (arguments.empty()) throw FileSystemError("No program to start.");
  Pipe error_pipe = make_pipe();
  Pipe output_pipe;
  FileDescriptor null_output;
  if (options.capture_output) {
    output_pipe = make_pipe();
  } else {
    null_output = FileDescriptor(::open("/dev/null", O_WRONLY | O_CLOEXEC));
    if (null_output.get() < 0) throw_system_error(last_error(), "/dev/null");
  }
  // execve's failure comes back through this pipe; its end closes on success.
  Pipe report_pipe = make_pipe();

  const std::string program = program_path(arguments[0]);
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (std::size_t i = 1; i < arguments.size(); ++i) {
    argv.push_back(const_cast<char*>(arguments[i].c_str()));
  }
  argv.push_back(nullptr);
  const int output_fd = options.capture_output ? output_pipe.write.get() : null_output.get();

  // No signal handler may run in the child before execve.
  sigset_t all;
  sigset_t previous;
  ::sigfillset(&all);
  ::pthread_sigmask(SIG_SETMASK, &all, &previous);
  const pid_t parent = ::getpid();
  const pid_t pid = ::fork();
  if (pid == 0) {
    start_in_own_group(parent, output_fd, error_pipe.write.get(), report_pipe.write.get(),
                       argv.data());
  }
  const int fork_error = errno;
  ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  if (pid < 0) throw_system_error({fork_error, std::generic_category()}, arguments[0]);
  // Also here, so the group exists before anyone signals it.
  ::setpgid(pid, pid);

  report_pipe.write.reset();
  // Messages until the pipe closes: when the program has started (its copy
  // closes on execve) or has failed to.
  pid_t program_id = pid;
  std::optional<int> start_error;
  StartMessage message{};
  while (true) {
    const ssize_t got = ::read(report_pipe.read.get(), &message, sizeof message);
    if (got < 0 && errno == EINTR) continue;
    if (got != static_cast<ssize_t>(sizeof message)) break;
    if (message.kind == PROGRAM_ID) program_id = message.value;
    if (message.kind == START_ERROR) start_error = message.value;
  }
  if (start_error) {
    ::kill(-pid, SIGKILL);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    throw_system_error({*start_error, std::generic_category()}, arguments[0]);
  }

  auto impl = std::make_unique<Impl>();
  impl->pid = pid;
  impl->program_id = program_id;
  impl->error = std::move(error_pipe.read);
  impl->output = std::move(output_pipe.read);
  return std::shared_ptr<ChildProcess>(new ChildProcess(std::move(impl)));
}

std::uint32_t ChildProcess::id() const { return static_cast<std::uint32_t>(impl_->program_id); }

bool ChildProcess::has_ended() const {
  if (impl_->reaped) return true;
  // WNOWAIT leaves the child for the waiting thread to reap. Once it is
  // reaped the id is no child of ours any more (ECHILD): ended as well.
  siginfo_t info{};
  const int result =
      ::waitid(P_PID, static_cast<id_t>(impl_->pid), &info, WEXITED | WNOHANG | WNOWAIT);
  if (result != 0) return errno != EINTR;
  return info.si_pid != 0;
}

void ChildProcess::terminate() { impl_->end_group(); }

namespace {

// One read from each pipe that poll finds ready within `wait_ms`; a pipe at
// its end is closed. False when nothing was ready.
bool read_ready(std::initializer_list<std::pair<FileDescriptor*, std::string*>> pipes,
                int wait_ms) {
  pollfd fds[2];
  std::pair<FileDescriptor*, std::string*> open[2];
  nfds_t count = 0;
  for (const auto& pipe : pipes) {
    if (pipe.first->get() < 0) continue;
    fds[count] = {pipe.first->get(), POLLIN, 0};
    open[count++] = pipe;
  }
  const int ready = ::poll(fds, count, wait_ms);
  if (ready < 0 && errno != EINTR) throw_system_error(last_error(), "poll");
  if (ready <= 0) return false;
  for (nfds_t i = 0; i < count; ++i) {
    if (fds[i].revents == 0) continue;
    char buffer[65536];
    const ssize_t got = ::read(fds[i].fd, buffer, sizeof buffer);
    if (got > 0) {
      open[i].second->append(buffer, static_cast<std::size_t>(got));
    } else if (got == 0 || errno != EINTR) {
      open[i].first->reset();
    }
  }
  return true;
}

}  // namespace

ProcessOutcome ChildProcess::wait(std::optional<std::chrono::milliseconds> limit,
                                  std::stop_token stop) {
  using Clock = std::chrono::steady_clock;
  constexpr auto slice = std::chrono::milliseconds(50);
  const auto deadline = limit ? std::optional(Clock::now() + *limit) : std::nullopt;
  ProcessOutcome outcome;
  const auto pipes = {std::pair{&impl_->error, &outcome.error_output},
                      std::pair{&impl_->output, &outcome.output}};

  // The pipes are read while waiting, so the child never stalls on a full
  // one; but the end of the process decides, not the end of the pipes,
  // which a process that the child started may hold open.
  while (!has_ended()) {
    if (stop.stop_requested()) {
      outcome.interrupted = true;
      break;
    }
    auto wait = slice;
    if (deadline) {
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - Clock::now());
      if (left.count() <= 0) {
        outcome.timed_out = true;
        break;
      }
      wait = std::min(wait, left);
    }
    read_ready(pipes, static_cast<int>(wait.count()));
  }

  // The run's processes end with it, whatever started them.
  impl_->end_group();
  if (outcome.timed_out || outcome.interrupted) {
    // The output is discarded, so the pipes are not waited for.
    impl_->reap(true);
    impl_->error.reset();
    impl_->output.reset();
    outcome.output.clear();
    outcome.error_output.clear();
    return outcome;
  }
  // What the child wrote before it ended is in the pipes; what is left of
  // the group is ending. A pipe that an escaped process holds gets a moment.
  const auto drain_until = Clock::now() + std::chrono::milliseconds(500);
  while ((impl_->error.get() >= 0 || impl_->output.get() >= 0) && Clock::now() < drain_until) {
    read_ready(pipes, 20);
  }
  impl_->error.reset();
  impl_->output.reset();
  impl_->reap(true);
  outcome.exit_status = impl_->exit_status;
  return outcome;
}

ZonedTime current_local_time() {
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  tm local{};
  ::localtime_r(&now.tv_sec, &local);
  ZonedTime time;
  time.year = local.tm_year + 1900;
  time.month = local.tm_mon + 1;
  time.day = local.tm_mday;
  time.hour = local.tm_hour;
  time.minute = local.tm_min;
  time.second = local.tm_sec;
  time.microsecond = static_cast<int>(now.tv_nsec / 1000);
  time.utc_offset_minutes = static_cast<int>(local.tm_gmtoff / 60);
  return time;
}

std::uint32_t _creation_flags() { return 0; }

std::optional<StartupInfo> _startup_info(std::string_view) { return std::nullopt; }

void _set_visible_process_windows(std::uint32_t, std::string_view) {}

std::optional<std::string> environment_value(const std::string& name) {
  const char* value = std::getenv(name.c_str());
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

void name_current_thread(const std::string& name) {
  // Linux keeps at most 15 characters of a thread name.
  ::pthread_setname_np(::pthread_self(), name.substr(0, 15).c_str());
}

void copy_file_with_times(const std::filesystem::path& from, const std::filesystem::path& to) {
  struct stat source {};
  if (::stat(from.c_str(), &source) != 0) throw_file_system_error(last_error(), from);
  std::error_code code;
  std::filesystem::copy_file(from, to, std::filesystem::copy_options::none, code);
  if (code) throw_file_system_error(code, to);
  if (::chmod(to.c_str(), source.st_mode & 07777) != 0) throw_file_system_error(last_error(), to);
  const timespec times[2] = {source.st_atim, source.st_mtim};
  if (::utimensat(AT_FDCWD, to.c_str(), times, 0) != 0) throw_file_system_error(last_error(), to);
}

std::error_code remove_folder_tree(const std::filesystem::path& folder) {
  std::error_code code;
  for (std::filesystem::recursive_directory_iterator it(folder, code), end; !code && it != end;
       it.increment(code)) {
    std::error_code ignored;
    if (!it->is_symlink(ignored)) {
      std::filesystem::permissions(it->path(), std::filesystem::perms::owner_write,
                                   std::filesystem::perm_options::add, ignored);
    }
  }
  code.clear();
  std::filesystem::remove_all(folder, code);
  return code;
}

std::vector<std::int64_t> _existing_tycho_pids() { return {}; }

std::vector<std::int64_t> _existing_tycho_pids_with(const std::filesystem::path&) { return {}; }

std::optional<std::int64_t> _count_tycho_crashes(std::uint32_t, const ZonedTime&, std::stop_token) {
  return 0;
}

std::optional<std::int64_t> _count_tycho_crashes_with(const std::filesystem::path&, std::uint32_t,
                                                      const ZonedTime&, std::stop_token) {
  return 0;
}

std::filesystem::path extended_length_path(const std::filesystem::path& path) { return path; }

std::filesystem::path system_program_path(std::string_view name) { return name; }

}  // namespace orbilane
