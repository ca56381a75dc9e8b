// Running a program for a test on POSIX systems: posix_spawn with pipes.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <stdexcept>
#include <thread>

#include "support/test_support.hpp"

// Runs a program with its input empty and both output streams on pipes, and returns what it wrote
// with its exit status. Both pipes are read to their end before the child is waited for, so a
// child with much to say cannot block on a full pipe. For root, a command can first be rewritten
// to run under setpriv without the capabilities that override file modes.
extern char** environ;

namespace orbilane::testing {

namespace {

// Returns at the end of input, which comes only when no process holds the write end any more.
// Closes `fd` itself; a read error ends the text early.
std::string drain(int fd) {
  std::string text;
  char buffer[65536];
  ssize_t count;
  while ((count = ::read(fd, buffer, sizeof buffer)) > 0)
    text.append(buffer, static_cast<std::size_t>(count));
  ::close(fd);
  return text;
}

}  // namespace

ProcessResult run_program(const fs::path& program, const std::vector<std::string>& arguments,
                          const std::vector<std::string>& environment) {
  int out_pipe[2], err_pipe[2];
  if (::pipe(out_pipe) != 0 || ::pipe(err_pipe) != 0) throw std::runtime_error("pipe failed");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out_pipe[1], 1);
  posix_spawn_file_actions_adddup2(&actions, err_pipe[1], 2);
  posix_spawn_file_actions_addclose(&actions, out_pipe[0]);
  posix_spawn_file_actions_addclose(&actions, err_pipe[0]);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);

  const ExecArguments argv(program, arguments);
  // The given variables replace inherited ones of the same name.
  auto name_of = [](std::string_view entry) { return entry.substr(0, entry.find('=') + 1); };
  std::vector<std::string> env_text(environment.begin(), environment.end());
  for (char** entry = environ; *entry != nullptr; ++entry) {
    // The name is compared with its "=", so a given "A=1" replaces "A=2" but not "AB=2".
    bool replaced =
        std::any_of(environment.begin(), environment.end(),
                    [&](const std::string& given) { return name_of(given) == name_of(*entry); });
    if (!replaced) env_text.emplace_back(*entry);
  }
  std::vector<char*> envp;
  // These pointers lead into the strings of `env_text`, which must not change from here until the
  // spawn.
  for (auto& text : env_text) envp.push_back(text.data());
  envp.push_back(nullptr);

  pid_t pid = 0;
  int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.argv(), envp.data());
  // The parent's write ends must go as well, or drain would wait forever after the child had
  // ended.
  posix_spawn_file_actions_destroy(&actions);
  ::close(out_pipe[1]);
  ::close(err_pipe[1]);
  if (spawned != 0) {
    ::close(out_pipe[0]);
    ::close(err_pipe[0]);
    throw std::runtime_error("cannot start " + program.string());
  }
  ProcessResult result;
  // Read one after the other, the second pipe could fill up and stall the child while the first
  // waits for its end.
  std::thread err_reader([&] { result.err = drain(err_pipe[0]); });
  result.out = drain(out_pipe[0]);
  err_reader.join();
  int status = 0;
  ::waitpid(pid, &status, 0);
  // Death by a signal is reported as a shell does: signal 9 gives 137.
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return result;
}

std::optional<std::pair<fs::path, std::vector<std::string>>> bound_by_file_modes(
    const fs::path& program, std::vector<std::string> arguments) {
  if (::geteuid() != 0) return std::pair(program, arguments);
  const fs::path setpriv = "/usr/bin/setpriv";
  const std::string drop = "--bounding-set=-dac_override,-dac_read_search";
  std::error_code error;
  // A trial run shows whether this process may drop the capabilities at all.
  if (!fs::is_regular_file(setpriv, error) ||
      run_program(setpriv, {drop, "--", "/bin/true"}).status != 0) {
    return std::nullopt;
  }
  arguments.insert(arguments.begin(), {drop, "--", program.string()});
  return std::pair(setpriv, arguments);
}

}  // namespace orbilane::testing
