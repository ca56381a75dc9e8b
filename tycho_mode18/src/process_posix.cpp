// Process supervision on POSIX systems: posix_spawn with piped standard
// error, poll-driven reading under a time limit, and the neutral results of
// the Windows-only services.
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <system_error>
#include <thread>
#include <utility>

#include "orbilane/errors.hpp"
#include "orbilane/file_descriptor.hpp"
#include "orbilane/tycho_process.hpp"

// Starts a child with piped standard error and, on request, piped standard output, then collects
// its output and exit status or kills it when a time limit runs out. start() hands the process id
// and the read ends to Impl, and wait() reads the pipes to their end before it reaps the child.
// The reaped flag ties the calls together: it tells has_ended(), terminate() and the destructor
// whether the process id still belongs to our child. The remaining functions cover local time, the
// environment, thread names and file copies, with fixed answers for the Windows-only queries.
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

// Folds both ways of ending into one number: exit code 3 gives 3, while death by SIGKILL (signal
// 9) gives -9, so a negative value means a signal.
std::int64_t status_value(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return -static_cast<std::int64_t>(WTERMSIG(status));
  return status;
}

}  // namespace

struct ChildProcess::Impl {
  pid_t pid = -1;
  // Atomic because has_ended() and terminate() may run on another thread while wait() reaps.
  std::atomic<bool> reaped = false;
  // Holds a real result only after reap() has returned true.
  std::int64_t exit_status = 0;
  FileDescriptor output;  // read ends; closed at end of file
  FileDescriptor error;

  ~Impl() {
    if (!reaped && pid > 0) {
      // Never leave a zombie or an orphaned child behind.
      ::kill(pid, SIGKILL);
      int status = 0;
      // The wait collects the killed child; a signal that interrupts it must not end it early.
      while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
      }
    }
  }

  // Can be called again after success: the flag answers then, since a second waitpid on a
  // collected id would fail. Without blocking, waitpid returns 0 while the child runs, so the
  // result is false.
  bool reap(bool block) {
    if (reaped) return true;
    int status = 0;
    pid_t result;
    do {
      result = ::waitpid(pid, &status, block ? 0 : WNOHANG);
    } while (result < 0 && errno == EINTR);
    if (result == pid) {
      reaped = true;
      exit_status = status_value(status);
    }
    return reaped;
  }
};

ChildProcess::ChildProcess(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
ChildProcess::~ChildProcess() = default;

std::shared_ptr<ChildProcess> ChildProcess::start(const std::vector<std::string>& arguments,
                                                  const ProcessOptions& options) {
  if (arguments.empty()) throw FileSystemError("No program to start.");
  Pipe error_pipe = make_pipe();
  Pipe output_pipe;
  if (options.capture_output) output_pipe = make_pipe();

  // Standard input gets no action, so the child shares the caller's.
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (options.capture_output) {
    posix_spawn_file_actions_adddup2(&actions, output_pipe.write.get(), STDOUT_FILENO);
  } else {
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  }
  posix_spawn_file_actions_adddup2(&actions, error_pipe.write.get(), STDERR_FILENO);

  std::vector<char*> argv;
  // The pointers borrow the strings in arguments, which must stay unchanged until the spawn
  // returns.
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);

  pid_t pid = -1;
  // A name without a slash is searched for in PATH. The error comes back as the result, not
  // through errno.
  const int result = ::posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (result != 0)
    throw_system_error(std::error_code(result, std::generic_category()), arguments[0]);

  auto impl = std::make_unique<Impl>();
  impl->pid = pid;
  // Only the read ends move on. The write ends close with the local pipes on return; if one stayed
  // open here, drain() would never see end of file.
  impl->error = std::move(error_pipe.read);
  impl->output = std::move(output_pipe.read);
  return std::shared_ptr<ChildProcess>(new ChildProcess(std::move(impl)));
}

std::uint32_t ChildProcess::id() const { return static_cast<std::uint32_t>(impl_->pid); }

bool ChildProcess::has_ended() const {
  if (impl_->reaped) return true;
  // WNOWAIT leaves the child for the waiting thread to reap. Once it is
  // reaped the id is no child of ours any more (ECHILD): ended as well.
  siginfo_t info{};
  const int result =
      ::waitid(P_PID, static_cast<id_t>(impl_->pid), &info, WEXITED | WNOHANG | WNOWAIT);
  // An interrupted call says nothing about the child, so it counts as still running.
  if (result != 0) return errno != EINTR;
  // With WNOHANG, waitid also succeeds when the child has not ended; si_pid then stays zero.
  return info.si_pid != 0;
}

void ChildProcess::terminate() {
  // Checked first because the system may give the id to another process once the child is reaped.
  if (!impl_->reaped && !has_ended()) ::kill(impl_->pid, SIGKILL);
}

ProcessOutcome ChildProcess::wait(std::optional<std::chrono::milliseconds> limit) {
  using Clock = std::chrono::steady_clock;
  const auto deadline = limit ? std::optional(Clock::now() + *limit) : std::nullopt;
  ProcessOutcome outcome;
  bool timed_out = false;

  // Follows poll's convention: -1 waits without limit. Zero means the time is up, so 0.4 ms left
  // is rounded up to 1 rather than taken as expired.
  const auto remaining_ms = [&]() -> int {
    if (!deadline) return -1;
    const auto left =
        std::chrono::ceil<std::chrono::milliseconds>(*deadline - Clock::now()).count();
    return left <= 0 ? 0 : static_cast<int>(std::min<long long>(left, 1000 * 60 * 60));
  };

  // Reads both pipes in one loop, so the child cannot stall on one full pipe while we wait on the
  // other. Returns true once both are closed, false when time runs out.
  const auto drain = [&]() {
    while (impl_->error.get() >= 0 || impl_->output.get() >= 0) {
      pollfd fds[2];
      nfds_t count = 0;
      std::string* targets[2];
      FileDescriptor* owners[2];
      for (auto [fd, target] : {std::pair{&impl_->error, &outcome.error_output},
                                std::pair{&impl_->output, &outcome.output}}) {
        // Closed pipes are skipped and the arrays filled in step: once the error pipe has ended,
        // output sits at index 0 in all three.
        if (fd->get() < 0) continue;
        fds[count] = {fd->get(), POLLIN, 0};
        targets[count] = target;
        owners[count] = fd;
        ++count;
      }
      const int wait_ms = remaining_ms();
      if (wait_ms == 0) return false;
      const int ready = ::poll(fds, count, wait_ms);
      if (ready < 0) {
        if (errno == EINTR) continue;
        throw_system_error(last_error(), "poll");
      }
      if (ready == 0) return false;
      for (nfds_t i = 0; i < count; ++i) {
        // A hang-up also sets revents, and the read below then returns 0.
        if (fds[i].revents == 0) continue;
        char buffer[65536];
        const ssize_t got = ::read(fds[i].fd, buffer, sizeof buffer);
        if (got > 0) {
          targets[i]->append(buffer, static_cast<std::size_t>(got));
        } else if (got == 0 || errno != EINTR) {
          // End of file or a real read error closes this end, which lets the outer loop finish;
          // after EINTR it stays open for the next round.
          owners[i]->reset();
        }
      }
    }
    return true;
  };

  if (!drain()) {
    timed_out = true;
  } else {
    // The pipes are closed; the process may still be finishing.
    while (!impl_->reap(false)) {
      if (deadline && Clock::now() >= *deadline) {
        timed_out = true;
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  }

  if (timed_out) {
    // The output is discarded, so the pipes are not waited for: a process
    // that Tycho started could hold them open long after Tycho has gone.
    terminate();
    // Blocks until the killed child is collected, so no zombie remains.
    impl_->reap(true);
    impl_->error.reset();
    impl_->output.reset();
    outcome.timed_out = true;
    outcome.output.clear();
    outcome.error_output.clear();
    return outcome;
  }
  outcome.exit_status = impl_->exit_status;
  return outcome;
}

ZonedTime current_local_time() {
  // One clock reading supplies both the seconds and the microseconds, so they cannot disagree.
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
  // tm_gmtoff counts seconds east of UTC: 19800 becomes 330 minutes.
  time.utc_offset_minutes = static_cast<int>(local.tm_gmtoff / 60);
  return time;
}

// start() here does not read the creation flags or the startup info.
std::uint32_t _creation_flags() { return 0; }

std::optional<StartupInfo> _startup_info(std::string_view) { return std::nullopt; }

void _set_visible_process_windows(std::uint32_t, std::string_view) {}

std::optional<std::string> environment_value(const std::string& name) {
  const char* value = std::getenv(name.c_str());
  if (value == nullptr) return std::nullopt;
  // Copied, because a later change to the environment may invalidate getenv's pointer. A variable
  // set to nothing gives an empty string, not nullopt.
  return std::string(value);
}

void name_current_thread(const std::string& name) {
  // Linux keeps at most 15 characters of a thread name.
  ::pthread_setname_np(::pthread_self(), name.substr(0, 15).c_str());
}

void copy_file_with_times(const std::filesystem::path& from, const std::filesystem::path& to) {
  // Taken before the copy, since reading the source may move its access time.
  struct stat source {};
  if (::stat(from.c_str(), &source) != 0) throw_file_system_error(last_error(), from);
  std::error_code code;
  // Without an overwrite option, an existing target is reported as an error.
  std::filesystem::copy_file(from, to, std::filesystem::copy_options::none, code);
  if (code) throw_file_system_error(code, to);
  if (::chmod(to.c_str(), source.st_mode & 07777) != 0)
    throw_file_system_error(last_error(), to);
  // Set last, because writing the copy gives it a new modification time.
  const timespec times[2] = {source.st_atim, source.st_mtim};
  if (::utimensat(AT_FDCWD, to.c_str(), times, 0) != 0)
    throw_file_system_error(last_error(), to);
}

std::vector<std::int64_t> _existing_tycho_pids() { return {}; }

// Nothing is queried, so zero does not show that no crash took place.
std::int64_t _count_tycho_crashes(std::uint32_t, const ZonedTime&) { return 0; }

}  // namespace orbilane
