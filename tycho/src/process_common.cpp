// The platform-independent pieces of process supervision: text forms, the
// Windows command-line quoting, the tasklist and crash-query texts and their
// readers, and the window keeper's loop. Kept free of the text helpers' Unicode
// library so the Windows cross build needs nothing but the C++ library and
// the base helpers.
#include <charconv>
#include <cstdio>
#include <thread>

#include "orbilane/errors.hpp"
#include "orbilane/tycho_process.hpp"
#include "orbilane/utf8.hpp"

namespace orbilane {
namespace {

// A whole decimal integer: optional sign, digits with single underscores
// between them, surrounding white space allowed.
std::optional<std::int64_t> read_integer(std::string_view text) {
  // Gives nullopt for anything but one whole integer, so callers can tell bad text from zero.
  // "1_000" reads as 1000, while "_1", "1_" and "1__0" are refused.
  text = trim_white_space(text);
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  std::string digits;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c >= '0' && c <= '9') {
      digits += c;
    } else if (c == '_' && i > 0 && i + 1 < text.size() && text[i - 1] != '_' &&
               text[i + 1] >= '0' && text[i + 1] <= '9') {
      continue;
    } else {
      return std::nullopt;
    }
  }
  // Catches empty text and a lone sign.
  if (digits.empty()) return std::nullopt;
  // The sign is parsed together with the digits so that the lowest 64-bit value, whose magnitude
  // does not fit as a positive number, still reads. A plus sign was dropped above because
  // from_chars does not accept one.
  if (negative) digits.insert(digits.begin(), '-');
  std::int64_t value = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  // A number too large for 64 bits ends here as nullopt instead of wrapping.
  if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return value;
}

}  // namespace

// Splits at Unicode line breaks as well as CR and LF, leaving the break characters out. A final
// break adds no empty line, but blank lines between breaks are kept: "a\n\nb\n" gives "a", "" and
// "b".
std::vector<std::string> split_text_lines(std::string_view text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  std::size_t position = 0;
  while (position < text.size()) {
    // Remembers where the character starts, since decoding moves position past it and a break may
    // take several bytes.
    const std::size_t here = position;
    const char32_t c = decode_utf8(text, position);
    const bool is_break = c == '\n' || c == '\r' || c == '\v' || c == '\f' || c == 0x1C ||
                          c == 0x1D || c == 0x1E || c == 0x85 || c == 0x2028 || c == 0x2029;
    if (!is_break) continue;
    lines.emplace_back(text.substr(start, here - start));
    // Takes CR LF as one break; otherwise each pair would yield an extra empty line.
    if (c == '\r' && position < text.size() && text[position] == '\n') ++position;
    start = position;
  }
  if (start < text.size()) lines.emplace_back(text.substr(start));
  return lines;
}

// Builds ISO 8601 text with a numeric offset, which the crash query parses back. The fraction
// appears only when microseconds are not zero.
std::string timestamp_text(const ZonedTime& time) {
  char buffer[64];
  int length = std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02dT%02d:%02d:%02d", time.year,
                             time.month, time.day, time.hour, time.minute, time.second);
  std::string text(buffer, static_cast<std::size_t>(length));
  if (time.microsecond != 0) {
    length = std::snprintf(buffer, sizeof buffer, ".%06d", time.microsecond);
    text.append(buffer, static_cast<std::size_t>(length));
  }
  // Made positive before dividing, because the remainder of a negative number would carry its own
  // minus sign. An offset of -210 minutes becomes "-03:30".
  const int offset =
      time.utc_offset_minutes < 0 ? -time.utc_offset_minutes : time.utc_offset_minutes;
  length = std::snprintf(buffer, sizeof buffer, "%c%02d:%02d",
                         time.utc_offset_minutes < 0 ? '-' : '+', offset / 60, offset % 60);
  text.append(buffer, static_cast<std::size_t>(length));
  return text;
}

// Lower-case hexadecimal without padding: 4660 gives "0x1234". The crash query searches event
// messages for this text.
std::string _process_id_text(std::uint32_t process_id) {
  char buffer[16];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, process_id, 16);
  return "0x" + std::string(buffer, result.ptr);
}

int _show_command(std::string_view window_mode) {
  constexpr int SW_MAXIMIZE_COMMAND = 3;
  constexpr int SW_SHOWMINNOACTIVE_COMMAND = 7;
  // Any text other than exactly "maximized" selects the second command.
  return window_mode == "maximized" ? SW_MAXIMIZE_COMMAND : SW_SHOWMINNOACTIVE_COMMAND;
}

std::string error_output_text(std::string_view bytes) {
  const std::string decoded = decode_utf8_replacing(bytes);
  std::string text;
  text.reserve(decoded.size());
  for (std::size_t i = 0; i < decoded.size(); ++i) {
    // Turns CR LF into LF by dropping the CR, and a lone CR into LF.
    if (decoded[i] != '\r') {
      text += decoded[i];
    } else if (i + 1 >= decoded.size() || decoded[i + 1] != '\n') {
      text += '\n';
    }
  }
  return text;
}

std::string windows_command_line(const std::vector<std::string>& arguments) {
  std::string line;
  for (const std::string& argument : arguments) {
    if (!line.empty()) line += ' ';
    // An empty argument must be quoted too, or it would vanish from the line and shift those after
    // it.
    if (!argument.empty() && argument.find_first_of(" \t\n\v\"") == std::string::npos) {
      line += argument;
      continue;
    }
    // Backslashes are literal unless they precede a quote: double those, and
    // double the trailing ones that will precede the closing quote.
    line += '"';
    std::size_t backslashes = 0;
    for (const char c : argument) {
      if (c == '\\') {
        ++backslashes;
      } else if (c == '"') {
        // Doubles the pending backslashes and adds one to escape the quote: one backslash before a
        // quote becomes three.
        line.append(backslashes * 2 + 1, '\\');
        line += '"';
        backslashes = 0;
      } else {
        line.append(backslashes, '\\');
        line += c;
        backslashes = 0;
      }
    }
    line.append(backslashes * 2, '\\');
    line += '"';
  }
  return line;
}

std::vector<std::string> _tasklist_arguments() {
  return {"tasklist.exe", "/FI", "IMAGENAME eq Tycho.exe", "/FO", "CSV", "/NH"};
}

std::vector<std::int64_t> _parse_tasklist_output(std::string_view output) {
  std::vector<std::int64_t> ids;
  for (const std::string& line : split_text_lines(output)) {
    std::vector<std::string> pieces;
    std::size_t start = 0;
    while (true) {
      // Commas inside quotes split as well. That is harmless for the fields used, the first two,
      // and only breaks up later ones such as a memory size of "12,345 K".
      const std::size_t comma = line.find(',', start);
      std::string_view piece = trim_white_space(std::string_view(line).substr(
          start, comma == std::string::npos ? std::string::npos : comma - start));
      while (!piece.empty() && piece.front() == '"') piece.remove_prefix(1);
      while (!piece.empty() && piece.back() == '"') piece.remove_suffix(1);
      pieces.emplace_back(piece);
      if (comma == std::string::npos) break;
      start = comma + 1;
    }
    // Skips lines without a comma, such as a notice that no task matched.
    if (pieces.size() < 2) continue;
    std::string image = pieces[0];
    for (char& c : image) {
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    if (image != "tycho.exe") continue;
    if (const auto id = read_integer(pieces[1])) ids.push_back(*id);
  }
  return ids;
}

// The @(...) wrapper makes the result an array, so Count is valid for no event or a single one.
// The start time is converted to local time for the filter, and the id is escaped because -match
// takes a regular expression.
std::string _crash_query_command(std::uint32_t process_id, const ZonedTime& started_at) {
  return "$start=[DateTimeOffset]::Parse('" + timestamp_text(started_at) +
         "').LocalDateTime;$pidHex='" + _process_id_text(process_id) +
         "';$events=@(Get-WinEvent -FilterHashtable @{LogName='Application';StartTime=$start} "
         "-ErrorAction SilentlyContinue | Where-Object {$_.Id -in 1000,1001 -and $_.Message "
         "-match 'Tycho\\.exe' -and $_.Message -match [regex]::Escape($pidHex)});Write-Output "
         "$events.Count";
}

std::vector<std::string> _crash_query_arguments(std::uint32_t process_id,
                                                const ZonedTime& started_at) {
  return {"powershell.exe", "-NoProfile", "-NonInteractive", "-Command",
          _crash_query_command(process_id, started_at)};
}

// Returns nullopt for an interrupted query, meaning the count is unknown rather than zero. The
// interruption and time-limit checks come first because such an outcome has no meaningful exit
// status.
std::optional<std::int64_t> _crash_count_from(const ProcessOutcome& outcome) {
  if (outcome.interrupted) return std::nullopt;
  if (outcome.timed_out) {
    throw RunError("Windows crash-event verification timed out after " +
                   std::to_string(CRASH_QUERY_LIMIT.count()) + " seconds.");
  }
  if (outcome.exit_status != 0) {
    throw RunError("Windows crash-event verification could not be completed.");
  }
  // Only the last line that is not blank is read as the count, so earlier output does not disturb
  // it. No such line at all counts as zero.
  std::optional<std::string> last;
  for (const std::string& line : split_text_lines(decode_utf8_replacing(outcome.output))) {
    const std::string_view trimmed = trim_white_space(line);
    if (!trimmed.empty()) last = std::string(trimmed);
  }
  if (!last) return 0;
  const auto count = read_integer(*last);
  if (!count) throw RunError("Windows crash-event verification returned an invalid result.");
  return *count;
}

void _keep_process_window_mode(const ChildProcess& process, std::string_view window_mode,
                               std::stop_token stop) {
  // Applies the mode again about every 10 ms until a stop is requested or the process ends. Both
  // are checked between passes, so a stop takes effect after the current sleep.
  while (!stop.stop_requested() && !process.has_ended()) {
    _set_visible_process_windows(process.id(), window_mode);
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

}  // namespace orbilane
