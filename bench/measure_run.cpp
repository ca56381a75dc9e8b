// Runs one command and prints what it cost: user and system processor time
// and wall time in microseconds, and its peak resident memory in KiB.
//
//     measure_run PROGRAM [ARGUMENT...]   ->   "USER_US SYSTEM_US WALL_US PEAK_KIB"
//
// A small process of its own starts the command, so that the peak is the
// command's and not that of a large parent (a forked copy of a script
// interpreter counts the interpreter's memory until the program is loaded),
// and the times come from wait4 to the microsecond.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: measure_run PROGRAM [ARGUMENT...]\n");
    return 2;
  }
  const auto started = std::chrono::steady_clock::now();
  const pid_t child = fork();
  if (child < 0) return 2;
  if (child == 0) {
    const int null = open("/dev/null", O_WRONLY);
    if (null >= 0) dup2(null, STDOUT_FILENO);
    execvp(argv[1], argv + 1);
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  if (wait4(child, &status, 0, &usage) != child) return 2;
  const auto wall = std::chrono::steady_clock::now() - started;
  const auto micros = [](const timeval& time) { return time.tv_sec * 1000000L + time.tv_usec; };
  std::printf(
      "%ld %ld %ld %ld\n", micros(usage.ru_utime), micros(usage.ru_stime),
      static_cast<long>(std::chrono::duration_cast<std::chrono::microseconds>(wall).count()),
      usage.ru_maxrss);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}
