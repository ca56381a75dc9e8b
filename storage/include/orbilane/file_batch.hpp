// The files of one run, taking their names together.
#pragma once

#include <filesystem>
#include <memory>
#include <stop_token>
#include <utility>
#include <vector>

#include "orbilane/leftovers.hpp"
#include "orbilane/output_file.hpp"

namespace orbilane {

namespace fs = std::filesystem;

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

}  // namespace orbilane
