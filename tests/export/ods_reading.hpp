// Reads an ODS package back two ways: its raw ZIP headers, and its entries
// inflated through minizip's unzip API (which also checks each CRC).
#pragma once

#include <minizip/unzip.h>

#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

namespace orbilane::fixtures {

// Builds the value from the last byte down to the first, so the host's byte order plays no part:
// bytes 50 4B 03 04 with size 4 give 0x04034b50. The cast to unsigned char matters, since a
// negative char would set the higher bits of the result. The size must not exceed 4, the width of
// the value.
inline std::uint32_t little_endian(const std::string& bytes, std::size_t offset, int size) {
  if (offset + static_cast<std::size_t>(size) > bytes.size()) {
    throw std::out_of_range("ZIP header runs past the end");
  }
  std::uint32_t value = 0;
  for (int i = size - 1; i >= 0; --i) {
    value = (value << 8) | static_cast<unsigned char>(bytes[offset + static_cast<std::size_t>(i)]);
  }
  return value;
}

// Serves both header kinds, so an entry's local header can be compared field by field with its
// central one.
struct ZipHeader {
  std::uint32_t flags = 0;
  std::uint32_t method = 0;
  std::uint32_t dos_time = 0;
  std::uint32_t dos_date = 0;
  std::uint32_t crc = 0;
  std::uint32_t compressed_size = 0;
  std::uint32_t size = 0;
  std::uint32_t extra_length = 0;
  std::uint32_t comment_length = 0;  // central directory only
  std::string name;
};

struct ZipLayout {
  std::vector<ZipHeader> local;
  std::vector<ZipHeader> central;
  std::uint32_t archive_comment_length = 0;
  bool central_directory_follows_entries = false;
};

// Walks the local headers from byte 0 (which only works when every entry's
// sizes stand in its local header) and then the central directory.
inline ZipLayout zip_layout(const std::string& bytes) {
  ZipLayout layout;
  std::size_t offset = 0;
  // The first four bytes that are not a local header signature end the walk; running out of bytes
  // throws in little_endian.
  while (little_endian(bytes, offset, 4) == 0x04034b50) {
    ZipHeader h;
    h.flags = little_endian(bytes, offset + 6, 2);
    h.method = little_endian(bytes, offset + 8, 2);
    h.dos_time = little_endian(bytes, offset + 10, 2);
    h.dos_date = little_endian(bytes, offset + 12, 2);
    h.crc = little_endian(bytes, offset + 14, 4);
    h.compressed_size = little_endian(bytes, offset + 18, 4);
    h.size = little_endian(bytes, offset + 22, 4);
    const std::uint32_t name_length = little_endian(bytes, offset + 26, 2);
    h.extra_length = little_endian(bytes, offset + 28, 2);
    h.name = bytes.substr(offset + 30, name_length);
    // The next header starts after 30 fixed bytes, the name, the extra field and the packed data:
    // a name of 8, no extra field and 100 packed bytes move the offset by 138.
    offset += 30 + name_length + h.extra_length + h.compressed_size;
    layout.local.push_back(h);
  }
  // A layout with false here is returned only when the end record stands at this offset, as in an
  // archive without entries; anything else throws below.
  layout.central_directory_follows_entries = little_endian(bytes, offset, 4) == 0x02014b50;
  while (little_endian(bytes, offset, 4) == 0x02014b50) {
    ZipHeader h;
    h.flags = little_endian(bytes, offset + 8, 2);
    h.method = little_endian(bytes, offset + 10, 2);
    h.dos_time = little_endian(bytes, offset + 12, 2);
    h.dos_date = little_endian(bytes, offset + 14, 2);
    h.crc = little_endian(bytes, offset + 16, 4);
    h.compressed_size = little_endian(bytes, offset + 20, 4);
    h.size = little_endian(bytes, offset + 24, 4);
    const std::uint32_t name_length = little_endian(bytes, offset + 28, 2);
    h.extra_length = little_endian(bytes, offset + 30, 2);
    h.comment_length = little_endian(bytes, offset + 32, 2);
    h.name = bytes.substr(offset + 46, name_length);
    // A directory record has 46 fixed bytes and no file data, but its comment has to be skipped as
    // well.
    offset += 46 + name_length + h.extra_length + h.comment_length;
    layout.central.push_back(h);
  }
  if (little_endian(bytes, offset, 4) != 0x06054b50) {
    throw std::runtime_error("no end of central directory after the directory");
  }
  layout.archive_comment_length = little_endian(bytes, offset + 20, 2);
  // The end record is 22 bytes plus the archive comment, and must reach exactly to the last byte.
  if (offset + 22 + layout.archive_comment_length != bytes.size()) {
    throw std::runtime_error("bytes after the end of central directory");
  }
  return layout;
}

struct UnzippedEntry {
  std::string name;
  unsigned long method = 0;
  std::string content;
};

// Every entry in archive order, inflated; throws when minizip refuses the
// archive or an entry's CRC does not match.
inline std::vector<UnzippedEntry> unzip_all(const std::filesystem::path& path) {
  unzFile zip = unzOpen64(path.string().c_str());
  if (zip == nullptr) throw std::runtime_error("unzip cannot open the archive");
  std::vector<UnzippedEntry> entries;
  int status = unzGoToFirstFile(zip);
  while (status == UNZ_OK) {
    unz_file_info64 info{};
    char name[512] = {};
    unzGetCurrentFileInfo64(zip, &info, name, sizeof name, nullptr, 0, nullptr, 0);
    UnzippedEntry entry{name, info.compression_method, {}};
    // Leaves status at UNZ_OK, so the check after the loop throws once the archive is closed.
    if (unzOpenCurrentFile(zip) != UNZ_OK) break;
    char buffer[4096];
    int count = 0;
    while ((count = unzReadCurrentFile(zip, buffer, sizeof buffer)) > 0) {
      entry.content.append(buffer, static_cast<std::size_t>(count));
    }
    // minizip reports a wrong CRC when the entry is closed, and only after all its bytes were
    // read; hence the read loop runs until it gets 0.
    if (count < 0 || unzCloseCurrentFile(zip) != UNZ_OK) {
      unzClose(zip);
      throw std::runtime_error("entry cannot be read back: " + entry.name);
    }
    entries.push_back(std::move(entry));
    status = unzGoToNextFile(zip);
  }
  unzClose(zip);
  // Reaching the end of the list is the one good way out of the loop. The archive is closed first,
  // so this throw leaks no handle.
  if (status != UNZ_END_OF_LIST_OF_FILE) throw std::runtime_error("archive listing failed");
  return entries;
}

}  // namespace orbilane::fixtures
