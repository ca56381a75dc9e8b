// The spreadsheet files: an HTML table that spreadsheet programs open as XLS,
// and a minimal OpenDocument spreadsheet package.
#include <minizip/zip.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "aligned_table.hpp"
#include "orbilane/errors.hpp"
#include "orbilane/output_file.hpp"
#include "orbilane/range_analysis.hpp"
#include "orbilane/renderings.hpp"
#include "orbilane/result_files.hpp"
#include "orbilane/spreadsheets.hpp"
#include "orbilane/text.hpp"
#include "piece_buffer.hpp"
#include "platform.hpp"

namespace orbilane {

namespace {

constexpr std::string_view ODS_MIMETYPE = "application/vnd.oasis.opendocument.spreadsheet";

constexpr std::string_view ODS_MANIFEST =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?><manifest:manifest "
    "xmlns:manifest=\"urn:oasis:names:tc:opendocument:xmlns:manifest:1.0\" "
    "manifest:version=\"1.3\"><manifest:file-entry manifest:full-path=\"/\" "
    "manifest:media-type=\"application/vnd.oasis.opendocument.spreadsheet\"/>"
    "<manifest:file-entry manifest:full-path=\"content.xml\" "
    "manifest:media-type=\"text/xml\"/></manifest:manifest>";

// A seekable in-memory file for minizip. Being seekable lets minizip go back
// and put CRC and sizes into each local header, so no data descriptors are
// written; building in memory lets the file be written whole or not at all.
struct MemoryFile {
  std::string bytes;
  std::uint64_t position = 0;
};

voidpf ZCALLBACK memory_open(voidpf opaque, const void* /*name*/, int /*mode*/) { return opaque; }

uLong ZCALLBACK memory_read(voidpf /*opaque*/, voidpf stream, void* buffer, uLong size) {
  auto* file = static_cast<MemoryFile*>(stream);
  if (file->position >= file->bytes.size()) return 0;
  uLong count =
      static_cast<uLong>(std::min<std::uint64_t>(size, file->bytes.size() - file->position));
  std::memcpy(buffer, file->bytes.data() + file->position, count);
  file->position += count;
  return count;
}

uLong ZCALLBACK memory_write(voidpf /*opaque*/, voidpf stream, const void* buffer, uLong size) {
  auto* file = static_cast<MemoryFile*>(stream);
  if (file->position + size > file->bytes.size()) file->bytes.resize(file->position + size);
  std::memcpy(file->bytes.data() + file->position, buffer, size);
  file->position += size;
  return size;
}

ZPOS64_T ZCALLBACK memory_tell(voidpf /*opaque*/, voidpf stream) {
  return static_cast<MemoryFile*>(stream)->position;
}

long ZCALLBACK memory_seek(voidpf /*opaque*/, voidpf stream, ZPOS64_T offset, int origin) {
  auto* file = static_cast<MemoryFile*>(stream);
  std::uint64_t base = 0;
  switch (origin) {
    case ZLIB_FILEFUNC_SEEK_SET:
      base = 0;
      break;
    case ZLIB_FILEFUNC_SEEK_CUR:
      base = file->position;
      break;
    case ZLIB_FILEFUNC_SEEK_END:
      base = file->bytes.size();
      break;
    default:
      return -1;
  }
  file->position = base + offset;
  return 0;
}

int ZCALLBACK memory_close(voidpf /*opaque*/, voidpf /*stream*/) { return 0; }
int ZCALLBACK memory_error(voidpf /*opaque*/, voidpf /*stream*/) { return 0; }

class ZipWriter {
 public:
  explicit ZipWriter(MemoryFile& file) {
    zlib_filefunc64_def functions{};
    functions.zopen64_file = memory_open;
    functions.zread_file = memory_read;
    functions.zwrite_file = memory_write;
    functions.ztell64_file = memory_tell;
    functions.zseek64_file = memory_seek;
    functions.zclose_file = memory_close;
    functions.zerror_file = memory_error;
    functions.opaque = &file;
    handle_ = zipOpen2_64("package", APPEND_STATUS_CREATE, nullptr, &functions);
    if (handle_ == nullptr) fail("cannot start the package");
  }
  ZipWriter(const ZipWriter&) = delete;
  ZipWriter& operator=(const ZipWriter&) = delete;
  ~ZipWriter() {
    if (handle_ != nullptr) zipClose(handle_, nullptr);
  }

  // zlib's quickest level: every reader takes any level, and the default
  // one spent more than twice the processor time on a 1,000,000-row
  // spreadsheet for a file only a sixth smaller (9.6 MB against 11.5 MB; at
  // 2,000 rows 11.3 kB against 13.6 kB).
  static constexpr int DEFLATE_LEVEL = 1;

  // One entry without extra fields or comment; zip64 off so that no zip64
  // extra field is added to the local header. Its data follows through
  // write(), then end_entry().
  void begin_entry(const char* name, bool compressed, const std::tm& written) {
    zip_fileinfo info{};
    info.tmz_date.tm_sec = static_cast<uInt>(written.tm_sec);
    info.tmz_date.tm_min = static_cast<uInt>(written.tm_min);
    info.tmz_date.tm_hour = static_cast<uInt>(written.tm_hour);
    info.tmz_date.tm_mday = static_cast<uInt>(written.tm_mday);
    info.tmz_date.tm_mon = static_cast<uInt>(written.tm_mon);
    info.tmz_date.tm_year = static_cast<uInt>(written.tm_year + 1900);
    int method = compressed ? Z_DEFLATED : 0;
    int level = compressed ? DEFLATE_LEVEL : 0;
    if (zipOpenNewFileInZip4_64(handle_, name, &info, nullptr, 0, nullptr, 0, nullptr, method,
                                level, 0, -MAX_WBITS, DEF_MEM_LEVEL, Z_DEFAULT_STRATEGY, nullptr, 0,
                                0, 0, 0) != ZIP_OK) {
      fail("cannot add an entry");
    }
  }

  void write(std::string_view data) {
    // minizip takes at most 4 GiB minus one per call.
    constexpr std::size_t chunk = std::size_t{1} << 30;
    for (std::size_t offset = 0; offset < data.size(); offset += chunk) {
      const std::size_t length = std::min(chunk, data.size() - offset);
      if (zipWriteInFileInZip(handle_, data.data() + offset, static_cast<unsigned>(length)) !=
          ZIP_OK) {
        fail("cannot write an entry");
      }
    }
  }

  void end_entry() {
    if (zipCloseFileInZip(handle_) != ZIP_OK) fail("cannot finish an entry");
  }

  void add(const char* name, std::string_view data, bool compressed, const std::tm& written) {
    begin_entry(name, compressed, written);
    write(data);
    end_entry();
  }

  void close() {
    int status = zipClose(handle_, nullptr);
    handle_ = nullptr;
    if (status != ZIP_OK) fail("cannot finish the package");
  }

 private:
  [[noreturn]] static void fail(std::string_view what) {
    throw FileSystemError("ZIP package: " + std::string(what));
  }

  zipFile handle_ = nullptr;
};

void append_table_row(std::string& xml, const std::vector<std::string>& cells) {
  xml += "<table:table-row>";
  for (const auto& cell : cells) {
    xml += "<table:table-cell office:value-type=\"string\"><text:p>";
    xml += xml_escape(cell);
    xml += "</text:p></table:table-cell>";
  }
  xml += "</table:table-row>";
}

// The content document of a one-table spreadsheet whose cells are all texts.
void stream_ods_content(std::string_view table_name, std::size_t row_count,
                        const detail::TableRows& rows, detail::PieceBuffer& out) {
  std::string& xml = out.text();
  xml +=
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
      "<office:document-content "
      "xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
      "xmlns:table=\"urn:oasis:names:tc:opendocument:xmlns:table:1.0\" "
      "xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\" office:version=\"1.3\">"
      "<office:body><office:spreadsheet><table:table table:name=\"";
  xml += xml_escape(table_name);
  xml += "\">";
  std::vector<std::string> cells;
  for (std::size_t r = 0; r < row_count; ++r) {
    cells.clear();
    rows(r, cells);
    append_table_row(xml, cells);
    out.spill();
  }
  xml += "</table:table></office:spreadsheet></office:body></office:document-content>";
}

// The package, its content document written into it as it is made. The
// package is built whole before any of it is written, so `between_pieces`
// is called after each piece is compressed: a stop need not wait for all.
std::string ods_package(std::string_view table_name, std::size_t row_count,
                        const detail::TableRows& rows,
                        const std::function<void()>& between_pieces = {}) {
  const std::tm now = local_time_now();
  MemoryFile file;
  {
    ZipWriter zip(file);
    zip.add("mimetype", ODS_MIMETYPE, false, now);
    zip.begin_entry("content.xml", true, now);
    detail::PieceBuffer content([&](std::string_view piece) {
      // A cell may hand on megabytes at once; compressing them takes a while.
      constexpr std::size_t slice = detail::PieceBuffer::PIECE_SIZE;
      for (std::size_t offset = 0; offset < piece.size(); offset += slice) {
        zip.write(piece.substr(offset, slice));
        if (between_pieces) between_pieces();
      }
    });
    stream_ods_content(table_name, row_count, rows, content);
    content.flush();
    zip.end_entry();
    zip.add("META-INF/manifest.xml", ODS_MANIFEST, true, now);
    zip.close();
  }
  return std::move(file.bytes);
}

detail::TableRows matrix_rows(const std::vector<std::vector<std::string>>& matrix) {
  return [&matrix](std::size_t index, std::vector<std::string>& cells) { cells = matrix[index]; };
}

}  // namespace

std::string _ods_package(std::string_view content_xml) {
  const std::tm now = local_time_now();
  MemoryFile file;
  {
    ZipWriter zip(file);
    zip.add("mimetype", ODS_MIMETYPE, false, now);
    zip.add("content.xml", content_xml, true, now);
    zip.add("META-INF/manifest.xml", ODS_MANIFEST, true, now);
    zip.close();
  }
  return std::move(file.bytes);
}

std::string _ods_content(std::string_view table_name,
                         const std::vector<std::vector<std::string>>& rows) {
  std::string xml;
  detail::PieceBuffer out([&](std::string_view piece) { xml += piece; });
  stream_ods_content(table_name, rows.size(), matrix_rows(rows), out);
  out.flush();
  return xml;
}

void write_xls_to(const AnalysisResult& result, OutputFile& file) {
  detail::PieceBuffer out([&](std::string_view piece) { file.write_text(piece); });
  std::string& html = out.text();
  html +=
      "\xEF\xBB\xBF<!doctype html><html><head><meta charset=\"utf-8\"><title>Orbilane</title>"
      "</head><body><table border=\"1\"><thead><tr>";
  for (const auto& column : DISPLAY_COLUMNS) html += "<th>" + html_escape(column.heading) + "</th>";
  html += "</tr></thead><tbody>";
  for (const auto& row : result.ranges) {
    const DisplayRow labels = display_row(row);
    html += "<tr>";
    for (const auto& column : DISPLAY_COLUMNS) {
      html += "<td>";
      html += xml_escape(labels.*column.field);
      html += "</td>";
      out.spill();
    }
    html += "</tr>";
  }
  html += "</tbody></table></body></html>";
  out.flush();
}

void write_ods_to(const AnalysisResult& result, OutputFile& file) {
  file.write(ods_package("Orbilane", result.ranges.size() + 1, detail::display_table_rows(result),
                         [&file] { file.check_stop(); }));
}

}  // namespace orbilane
