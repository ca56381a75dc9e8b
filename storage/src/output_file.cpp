// The platform-independent part of OutputFile; the rest is in
// output_file_posix.cpp and output_file_win32.cpp.
#include "orbilane/output_file.hpp"

#include "orbilane/errors.hpp"

namespace orbilane {

// Turns a stop request into an InterruptedError, names the temporary of an output file, and gives
// the file a lock of its own when the caller brings none.
void throw_if_writing_stopped(const std::stop_token& stop) {
  if (stop.stop_requested()) {
    throw InterruptedError("Writing the result files was interrupted; no result file was changed.");
  }
}

namespace {

fs::path folder_of(const fs::path& path) {
  return path.has_parent_path() ? path.parent_path() : fs::path(".");
}

}  // namespace

// "out/result.csv" gives "out/.result.csv.tmp-" plus the id: the same folder, so a rename onto
// path stays within one file system, and a form that temporary_id recognises.
fs::path OutputFile::temporary_path(const fs::path& path, std::string_view id) {
  fs::path name(".");
  name += path.filename();
  name += ".tmp-";
  name += std::string(id);
  fs::path temporary = path;
  temporary.replace_filename(name);
  return temporary;
}

// Passing path as the lock's subject makes lock errors name the output file.
OutputFile::OutputFile(const fs::path& path, std::stop_token stop)
    : OutputFile(path,
                 std::make_shared<const TemporaryLock>(folder_of(path), random_uuid_hex(), path),
                 std::move(stop)) {}

void OutputFile::check_stop() const { throw_if_writing_stopped(stop_); }

}  // namespace orbilane
