// Helpers shared by the tests: scratch folders, files and running programs.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace orbilane::testing {

namespace fs = std::filesystem;

// A fresh folder that is removed with everything in it at the end of scope.
class TempDir {
 public:
  TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  ~TempDir();
  const fs::path& path() const { return path_; }
  fs::path operator/(std::string_view name) const {
    return path_ / fs::path(std::u8string(name.begin(), name.end()));
  }

 private:
  fs::path path_;
};

// Writes bytes exactly as given, creating folders on the way.
void write_file(const fs::path& path, std::string_view bytes);
std::string read_file(const fs::path& path);

// The line end a program writes to its console and its text files.
#ifdef _WIN32
inline constexpr std::string_view LINE_END = "\r\n";
#else
inline constexpr std::string_view LINE_END = "\n";
#endif

// The header Tycho writes, with CR LF.
inline constexpr std::string_view TYCHO_HEADER =
    "Item,Speed,PA,Mag,Dist(AU),Number,Name,X,Y,RA,DE\r\n";

// A Known Objects CSV in Tycho's layout from (speed, pa, mag, number, name) rows.
struct ObjectRow {
  std::string speed, pa, mag, number, name;
};
std::string tycho_csv(const std::vector<ObjectRow>& rows);

// Sets an environment variable for one scope and restores it afterwards.
class ScopedEnvironment {
 public:
  ScopedEnvironment(std::string name, const std::string& value) : name_(std::move(name)) {
    if (const char* old = std::getenv(name_.c_str())) old_ = old;
    set(name_, value.c_str());
  }
  ScopedEnvironment(const ScopedEnvironment&) = delete;
  ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;
  ~ScopedEnvironment() { set(name_, old_ ? old_->c_str() : nullptr); }

 private:
  // Sets the variable, or removes it for nullptr.
  static void set(const std::string& name, const char* value) {
#ifdef _WIN32
    ::_putenv_s(name.c_str(), value ? value : "");
#else
    if (value) {
      ::setenv(name.c_str(), value, 1);
    } else {
      ::unsetenv(name.c_str());
    }
#endif
  }

  std::string name_;
  std::optional<std::string> old_;
};

struct ProcessResult {
  int status = -1;
  std::string out;
  std::string err;
};

// Runs a program with arguments (no shell) and collects its output.
// `environment` holds NAME=VALUE entries that replace or add to the inherited ones.
ProcessResult run_program(const fs::path& program, const std::vector<std::string>& arguments,
                          const std::vector<std::string>& environment = {});

#ifndef _WIN32
// The argument vector that execv and posix_spawn take: the program, its
// arguments and a closing null, pointing into strings it owns.
class ExecArguments {
 public:
  ExecArguments(const fs::path& program, const std::vector<std::string>& arguments)
      : text_{program.string()} {
    text_.insert(text_.end(), arguments.begin(), arguments.end());
    for (std::string& word : text_) pointers_.push_back(word.data());
    pointers_.push_back(nullptr);
  }
  ExecArguments(const ExecArguments&) = delete;
  ExecArguments& operator=(const ExecArguments&) = delete;

  const char* program() const { return pointers_.front(); }
  char* const* argv() const { return pointers_.data(); }

 private:
  std::vector<std::string> text_;
  std::vector<char*> pointers_;
};

// A command of `program` with file modes binding it: as root, through
// setpriv with the two capabilities that override them dropped (the user
// stays root). Empty when this process cannot drop them.
std::optional<std::pair<fs::path, std::vector<std::string>>> bound_by_file_modes(
    const fs::path& program, std::vector<std::string> arguments);
#endif

}  // namespace orbilane::testing
