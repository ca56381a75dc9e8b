// Recognising our temporaries by name and removing those of dead runs; the
// lock itself is the platform's (leftovers_posix.cpp, leftovers_win32.cpp).
#include "orbilane/leftovers.hpp"

#include <map>
#include <vector>

#include "orbilane/crypto.hpp"
#include "orbilane/errors.hpp"
#include "orbilane/path_text.hpp"

namespace orbilane {

namespace {

// Makes ids and lock file names, recognises the names of temporaries, and clears a folder of those
// whose run has ended. The id in a name ties an entry to its run's lock file: the sweep groups
// entries by id, claims each id through DeadRunClaim, and deletes only when the claim reports the
// run dead. Code that names temporaries must keep to these prefixes and marks, or temporary_id
// will not find them.
constexpr std::string_view LOCK_PREFIX = ".orbilane_lock_";
constexpr std::string_view TYCHO_CSV_PREFIX = ".known_objects_mode18_";
constexpr std::string_view TYCHO_CSV_SUFFIX = ".csv";
constexpr std::string_view STAGING_PREFIX = ".tycho_mode18_input_";
constexpr std::string_view WRITER_MARK = ".tmp-";

// Accepts 16 to 32 lower-case hex digits, which covers the 32 made by random_uuid_hex. A looser
// test could get a user's file with a similar name deleted.
bool is_id(std::string_view text) {
  if (text.size() < 16 || text.size() > 32) return false;
  for (const char c : text) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

std::optional<std::string> id_if_valid(std::string_view text) {
  if (!is_id(text)) return std::nullopt;
  return std::string(text);
}

// Removes a file or a whole folder; a read-only copy inside a staging folder
// must not keep it there.
void remove_entry(const fs::path& path) {
  std::error_code code;
  // symlink_status does not follow links, so a link to a folder is removed as a link and the
  // folder behind it stays.
  if (fs::is_directory(fs::symlink_status(path, code))) {
    for (fs::recursive_directory_iterator it(path, code), end; !code && it != end;
         it.increment(code)) {
      std::error_code ignored;
      // Changing permissions through a link would alter its target, which may lie outside this
      // folder.
      if (!it->is_symlink(ignored)) {
        fs::permissions(it->path(), fs::perms::owner_write, fs::perm_options::add, ignored);
      }
    }
  }
  fs::remove_all(path, code);
}

}  // namespace

std::string random_uuid_hex() {
  unsigned char bytes[16];
  try {
    random_bytes(bytes, sizeof bytes);
  } catch (const FileSystemError&) {
    throw FileSystemError("The system could not provide random bytes for a file name.");
  }
  // Sets the version 4 and variant bits of a random UUID: 0xAB in byte 6 becomes 0x4B, and 0xFF in
  // byte 8 becomes 0xBF.
  bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0F) | 0x40);
  bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3F) | 0x80);
  constexpr char digits[] = "0123456789abcdef";
  std::string text;
  for (const unsigned char byte : bytes) {
    text += digits[byte >> 4];
    text += digits[byte & 0x0F];
  }
  return text;
}

std::string lock_file_name(std::string_view id) {
  return std::string(LOCK_PREFIX) + std::string(id);
}

std::optional<std::string> temporary_id(std::string_view name) {
  if (name.starts_with(LOCK_PREFIX)) return id_if_valid(name.substr(LOCK_PREFIX.size()));
  if (name.starts_with(STAGING_PREFIX)) return id_if_valid(name.substr(STAGING_PREFIX.size()));
  if (name.starts_with(TYCHO_CSV_PREFIX) && name.ends_with(TYCHO_CSV_SUFFIX)) {
    name.remove_prefix(TYCHO_CSV_PREFIX.size());
    name.remove_suffix(TYCHO_CSV_SUFFIX.size());
    return id_if_valid(name);
  }
  if (name.starts_with('.')) {
    const std::size_t mark = name.rfind(WRITER_MARK);
    // The last mark counts, so a file name that contains the mark itself still works. In
    // ".result.csv.tmp-" plus an id the mark is at 11; at 1 there would be no file name between
    // the dot and the mark, and the entry is not taken as ours.
    if (mark != std::string_view::npos && mark > 1) {
      return id_if_valid(name.substr(mark + WRITER_MARK.size()));
    }
  }
  return std::nullopt;
}

void remove_dead_leftovers(const fs::path& folder) {
  // Gathered first: removing while listing would disturb the listing.
  std::map<std::string, std::vector<fs::path>> by_id;
  std::error_code code;
  for (fs::directory_iterator it(folder, code), end; !code && it != end; it.increment(code)) {
    const std::string name = path_text(it->path().filename());
    if (auto id = temporary_id(name)) by_id[*id].push_back(it->path());
  }
  for (const auto& [id, entries] : by_id) {
    try {
      // The claim lives until this pass ends, so a lock it holds covers the removals below.
      detail::DeadRunClaim claim(folder, id);
      if (!claim.dead()) continue;
      const std::string lock_name = lock_file_name(id);
      for (const fs::path& entry : entries) {
        // The lock file is left to the claim's destructor, so it goes after the other entries.
        if (path_text(entry.filename()) != lock_name) remove_entry(entry);
      }
    } catch (const std::exception&) {
      // What cannot be examined stays for a later run.
    }
  }
}

}  // namespace orbilane
