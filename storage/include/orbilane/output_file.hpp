// A file written in pieces that takes its name only when complete.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <stop_token>
#include <string_view>

#include "orbilane/leftovers.hpp"

namespace orbilane {

namespace fs = std::filesystem;

// Throws InterruptedError ("Writing the result files was interrupted; ...")
// once `stop` has been requested.
void throw_if_writing_stopped(const std::stop_token& stop);

// A file written in pieces. The bytes go to a temporary beside the
// destination (".NAME.tmp-" and a random suffix), which takes the
// destination's name on commit(): a reader sees the old file or the whole new
// one, and a symbolic link at the name is replaced, not written through.
// Dropped before commit(), the temporary is removed. FileSystemError naming
// the destination on any failure; InterruptedError from a write once `stop`
// has been requested.
class OutputFile {
 public:
  // Refuses a destination that is a folder or may not be written.
  explicit OutputFile(const fs::path& path, std::stop_token stop = {});
  // The same, with a temporary that carries the id of `lock`, a lock already
  // held in the destination's folder; the file keeps it at least as long as
  // the temporary exists.
  OutputFile(const fs::path& path, std::shared_ptr<const TemporaryLock> lock,
             std::stop_token stop = {});
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;
  ~OutputFile();

  void write(std::string_view bytes);
  // UTF-8 text with every line feed as the platform's line separator.
  void write_text(std::string_view text);
  // Closes the temporary; `durable` puts its bytes on disk first. A bundle
  // closes its files without that and makes them durable together.
  void close(bool durable);
  // Closes durably if still open, then renames the temporary into place.
  void commit();

  const fs::path& path() const { return path_; }
  const fs::path& temporary() const { return temporary_; }

  // Throws InterruptedError once a stop has been requested; every write
  // does, and a writer that works long between writes calls it meanwhile.
  void check_stop() const;

  // FileSystemError naming `path` unless it may become a new file's
  // destination: missing, or a file that may be written.
  static void check_destination(const fs::path& path);
  // The temporary beside `path` that carries the lock id `id`.
  static fs::path temporary_path(const fs::path& path, std::string_view id);

 private:
  void fail(std::error_code code);

  // The temporary carries the id of a lock held while it exists, so a later
  // run can tell a leftover of a killed run from a write still going on.
  // Declared first: the lock ends after the temporary is gone.
  std::shared_ptr<const TemporaryLock> lock_;
  fs::path path_;
  fs::path temporary_;
  std::intptr_t handle_ = -1;
  bool placed_ = false;
  std::stop_token stop_;
};

}  // namespace orbilane
