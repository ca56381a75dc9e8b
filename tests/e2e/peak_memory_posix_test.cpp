// Peak memory of the program on inputs that are one long record: the
// reader holds the record once, and makes the content of a quoted field
// over its own bytes instead of keeping a string for each such field.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include "support/test_support.hpp"

namespace orbilane {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

struct Measured {
  int status = -1;
  std::size_t peak_bytes = 0;
};

// Runs the program, its output dropped, and takes its peak resident memory.
// A forked child starts from this process's present memory, not its peak
// (as a child sharing its memory until exec would), and this process holds
// little while it waits.
Measured run_measured(const std::vector<std::string>& arguments) {
  const testing::ExecArguments argv(ORBILANE_EXECUTABLE, arguments);
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, STDOUT_FILENO);
    ::dup2(null, STDERR_FILENO);
    ::execv(argv.program(), argv.argv());
    ::_exit(127);
  }
  Measured measured;
  int status = 0;
  rusage usage{};
  if (pid < 0 || ::wait4(pid, &status, 0, &usage) != pid) return measured;
  measured.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  measured.peak_bytes = static_cast<std::size_t>(usage.ru_maxrss) * 1024;  // KiB on Linux
  return measured;
}

TEST(PeakMemory, ALongRecordCostsLessThanTwiceItsLength) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "a sanitizer's own memory swamps the figure";
#endif
  constexpr std::size_t line_size = 30 << 20;
  const struct {
    const char* name;
    std::string field;  // repeated after the usable cells up to the line's size
  } cases[] = {
      {"doubled quotation marks", ",\"a\"\"b\""},
      {"text after the closing quote", ",\"a\"b"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    fs::create_directories(dir / "field");
    {
      // Written a piece at a time, so that this process never holds the line.
      std::ofstream csv(dir / "field" / "known_objects.csv", std::ios::binary);
      csv << "Item,Speed,PA,Mag,Number,Name\n1,0.5,90,20,7,x";
      std::string piece;
      while (piece.size() < (1 << 16)) piece += c.field;
      for (std::size_t size = 0; size < line_size; size += piece.size()) csv << piece;
      csv << "\n2,0.6,91,20.5,8,y\n";
    }
    const Measured run = run_measured({(dir / "field").string(), "--output-dir",
                                       (dir / "out").string(), "--no-website", "--quiet"});
    EXPECT_EQ(run.status, 0);
    EXPECT_GT(run.peak_bytes, line_size) << "the measure sees the record held whole";
    EXPECT_LT(run.peak_bytes, 2 * line_size) << run.peak_bytes / (1 << 20) << " MiB";
  }
}

}  // namespace
}  // namespace orbilane
