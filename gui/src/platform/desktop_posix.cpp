// Desktop services on Linux and other Unix systems: opening an address with
// xdg-open (an argument vector, never a shell), thread names, program name.
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "../desktop.hpp"
#include "../worker.hpp"
#include "orbilane/errors.hpp"
#include "orbilane/path_text.hpp"

extern char** environ;

namespace orbilane::gui {

namespace {

// The opener found on PATH, or empty.
std::string find_opener() {
  const char* path = std::getenv("PATH");
  std::string folders = path ? path : "/usr/local/bin:/usr/bin:/bin";
  std::size_t start = 0;
  while (start <= folders.size()) {
    std::size_t end = folders.find(':', start);
    if (end == std::string::npos) end = folders.size();
    std::string folder = folders.substr(start, end - start);
    if (folder.empty()) folder = ".";
    std::string candidate = folder + "/xdg-open";
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
    start = end + 1;
  }
  return {};
}

}  // namespace

void open_with_default_handler(const std::string& address) {
  std::string opener = find_opener();
  if (opener.empty()) {
    throw FileSystemError("No program to open addresses was found (xdg-open): " + address);
  }
  std::vector<char*> argv = {opener.data(), const_cast<char*>(address.c_str()), nullptr};
  // A middle process that exits at once, so the opener never becomes a zombie
  // of ours and the window never waits for the browser.
  pid_t middle = fork();
  if (middle < 0) {
    throw FileSystemError(std::system_category().message(errno) + ": " + opener);
  }
  if (middle == 0) {
    pid_t opener_pid = 0;
    int status = posix_spawn(&opener_pid, argv[0], nullptr, nullptr, argv.data(), environ);
    _exit(status == 0 ? 0 : 127);
  }
  int status = 0;
  while (waitpid(middle, &status, 0) < 0 && errno == EINTR) {
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    throw FileSystemError("The default handler could not be started (" + opener + "): " + address);
  }
}

void open_file_with_default_handler(const std::filesystem::path& file) {
  open_with_default_handler(file_uri(path_bytes(file)));
}

std::optional<std::string> locate_tcl_libraries() { return std::nullopt; }

std::string running_program_name() {
  std::error_code error;
  std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error || program.empty()) return "orbilane";
  return path_text(program.filename());
}

}  // namespace orbilane::gui
