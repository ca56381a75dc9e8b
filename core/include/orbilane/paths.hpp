// Paths and whole-file reading and writing.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "orbilane/leftovers.hpp"
#include "orbilane/path_text.hpp"

namespace orbilane {

namespace fs = std::filesystem;

// A leading "~" expanded to the user's home folder.
fs::path expand_user(const fs::path& path);

// Absolute, with a leading "~" expanded and symbolic links resolved as far as
// the path exists; a missing tail is kept as written, not an error.
fs::path resolved_path(const fs::path& path);

// Creates the folder with all missing parents; an existing folder is fine.
void create_folders(const fs::path& folder);

// The whole file as bytes. NotFoundError or FileSystemError on failure
// (a folder cannot be read as a file).
std::string read_file_bytes(const fs::path& path);

// The whole file as UTF-8 text with CR LF and lone CR turned into LF; a
// byte-order mark is kept. InvalidInputError for bytes that are not UTF-8.
std::string read_text_file(const fs::path& path);

// Writes the bytes as given, creating the folder of the file first. The file
// is written completely or not at all: a temporary file beside it is renamed
// over the destination. A destination that exists but may not be written is
// refused, as writing to it in place would be.
void write_bytes_file(const fs::path& path, std::string_view bytes);

// Writes UTF-8 text with every line feed as the platform's line separator.
void write_text_file(const fs::path& path, std::string_view text);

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

// The files of one run, taking their names together: each is written to its
// temporary, all are put on disk with one barrier, then renamed into place.
// Dropped before commit(), every temporary is removed and no destination has
// changed. A stop requested before the first rename ends the batch with
// InterruptedError, changing nothing; once the renames have begun they all
// happen, so the files stay one bundle.
class FileBatch {
 public:
  explicit FileBatch(std::stop_token stop = {}) : stop_(std::move(stop)) {}
  // A new file of the batch; its folder is created first.
  OutputFile& add(const fs::path& path);
  // New files of the batch, begun together, each destination checked before
  // the first is begun; their folders are created first.
  std::vector<OutputFile*> add(const std::vector<fs::path>& paths);
  void commit();

  // commit() in its steps, for a committer that puts many batches on disk
  // with one barrier: close_files(), the barrier over folders(), place().
  void close_files();
  void place();
  // The folders that the batch writes to, each once.
  std::vector<fs::path> folders() const;
  bool empty() const { return files_.empty(); }

 private:
  std::stop_token stop_;
  // One lock for all of the batch's temporaries in a folder. Declared before
  // the files, so that it ends after them.
  std::vector<std::pair<fs::path, std::shared_ptr<const TemporaryLock>>> locks_;
  std::vector<std::unique_ptr<OutputFile>> files_;
};

// Puts every closed file of the folders' file systems on disk, each file
// system once: one barrier for a bundle of files instead of one per file.
void sync_file_systems(const std::vector<fs::path>& folders);

}  // namespace orbilane
