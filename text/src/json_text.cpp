// The JSON text form: ordered members, plain number text, minimal escaping.
#include "orbilane/json_text.hpp"

#include "orbilane/byte_scan.hpp"
#include "orbilane/number_text.hpp"
#include "unicode_internal.hpp"

namespace orbilane {

namespace {

// Builds JSON text by appending to one buffer, which goes to the sink once it has grown to
// PIECE_SIZE, or stays whole for take() when there is no sink. A stack of item counts for the open
// lists and objects decides where commas and line breaks go and how deep to indent. Whole values
// are walked recursively through the same calls a streaming caller makes. Callers must pair begins
// with ends, name a member before writing its value, and finish with flush() when a sink is used,
// or the remainder is not delivered.
constexpr char HEX[] = "0123456789abcdef";

void append_u_escape(std::string& out, unsigned unit) {
  out += "\\u";
  for (int shift = 12; shift >= 0; shift -= 4) out.push_back(HEX[(unit >> shift) & 0xF]);
}

void append_escaped(std::string& out, std::string_view text, JsonEscaping escaping) {
  const bool ascii = escaping == JsonEscaping::ascii;
  std::size_t index = 0;
  while (index < text.size()) {
    // A run that needs no escape is copied whole.
    const std::size_t run = detail::find_json_special(text, index, ascii);
    out.append(text, index, run - index);
    index = run;
    if (index == text.size()) break;
    auto byte = static_cast<unsigned char>(text[index]);
    if (byte >= 0x80) {
      // Bytes pass through singly without decoding, so a sequence cut between two string pieces
      // still comes out intact.
      if (escaping == JsonEscaping::minimal) {
        out.push_back(static_cast<char>(byte));
        ++index;
        continue;
      }
      char32_t c = detail::decode_utf8(text, index);
      if (c > 0xFFFF) {
        c -= 0x10000;
        append_u_escape(out, 0xD800 + (c >> 10));
        append_u_escape(out, 0xDC00 + (c & 0x3FF));
      } else {
        append_u_escape(out, c);
      }
      continue;
    }
    ++index;
    switch (byte) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\f':
        out += "\\f";
        break;
      default:
        if (byte < 0x20 || (byte == 0x7F && escaping == JsonEscaping::ascii)) {
          append_u_escape(out, byte);
        } else {
          out.push_back(static_cast<char>(byte));
        }
    }
  }
}

void append_string(std::string& out, std::string_view text, JsonEscaping escaping) {
  out.push_back('"');
  append_escaped(out, text, escaping);
  out.push_back('"');
}

// How many bytes at the end of `text` begin a UTF-8 sequence that the next
// piece completes.
std::size_t incomplete_tail(std::string_view text) {
  // A cut sequence shows at most three of its four bytes. For a tail E2 82, the second step back
  // finds the lead E2, which needs three bytes, so 2 is returned.
  for (std::size_t back = 1; back <= 3 && back <= text.size(); ++back) {
    auto byte = static_cast<unsigned char>(text[text.size() - back]);
    if ((byte & 0xC0) == 0x80) continue;
    const std::size_t length = byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : byte >= 0xC0 ? 2 : 1;
    return length > back ? back : 0;
  }
  return 0;
}

// A whole value written through the stream writer.
void write_value(JsonStreamWriter& out, const JsonValue& value) {
  std::visit(
      [&](const auto& v) {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, JsonValue::Array>) {
          out.begin_array();
          for (const auto& item : v) write_value(out, item);
          out.end_array();
        } else if constexpr (std::is_same_v<T, JsonValue::Object>) {
          out.begin_object();
          for (const auto& [key, item] : v) {
            out.key(key);
            write_value(out, item);
          }
          out.end_object();
        } else {
          out.scalar(v);
        }
      },
      value.variant());
}

}  // namespace

JsonStreamWriter::JsonStreamWriter(Sink sink, JsonLayout layout, JsonEscaping escaping)
    : sink_(std::move(sink)), layout_(layout), escaping_(escaping) {}

// A value after a key needs no separator, because key() has already written it and counted the
// member. A top-level value gets none either.
void JsonStreamWriter::before_value() {
  if (after_key_) {
    after_key_ = false;
    return;
  }
  if (open_.empty()) return;
  // The count before this item is passed on, so 0 marks the first item, which takes no comma.
  separator(open_.back()++, static_cast<int>(open_.size()));
}

void JsonStreamWriter::begin_array() {
  before_value();
  out_.push_back('[');
  open_.push_back(0);
}

void JsonStreamWriter::begin_object() {
  before_value();
  out_.push_back('{');
  open_.push_back(0);
}

void JsonStreamWriter::end(char bracket) {
  std::size_t items = open_.back();
  // Popped before the line break so that the bracket lines up with the parent's level.
  open_.pop_back();
  // An empty list or object closes on its own line.
  if (items > 0 && layout_ == JsonLayout::indented) newline(static_cast<int>(open_.size()));
  out_.push_back(bracket);
  spill();
}

// Reads open_.back(), so an object must be open.
void JsonStreamWriter::key(std::string_view name) {
  separator(open_.back()++, static_cast<int>(open_.size()));
  append_string(out_, name, escaping_);
  out_ += ": ";
  after_key_ = true;
}

// These short scalars leave the size check to the next string or closing bracket, so a piece can
// exceed PIECE_SIZE.
void JsonStreamWriter::scalar(std::nullptr_t) { before_value(), out_ += "null"; }
void JsonStreamWriter::scalar(bool v) { before_value(), out_ += v ? "true" : "false"; }
void JsonStreamWriter::scalar(std::int64_t v) { before_value(), out_ += plain_number_text(v); }
void JsonStreamWriter::scalar(double v) { before_value(), out_ += plain_number_text(v); }
void JsonStreamWriter::scalar(std::string_view v) {
  before_value();
  append_string(out_, v, escaping_);
  spill();
}

void JsonStreamWriter::begin_string() {
  before_value();
  out_.push_back('"');
}

void JsonStreamWriter::string_piece(std::string_view piece) {
  if (escaping_ == JsonEscaping::minimal) {
    append_escaped(out_, piece, escaping_);
  } else {
    // A code point cut between two pieces is escaped once it is whole.
    partial_ += piece;
    const std::size_t whole = partial_.size() - incomplete_tail(partial_);
    append_escaped(out_, std::string_view(partial_).substr(0, whole), escaping_);
    partial_.erase(0, whole);
  }
  spill();
}

void JsonStreamWriter::end_string() {
  append_escaped(out_, partial_, escaping_);
  // Leftover bytes would otherwise be prefixed to the next string.
  partial_.clear();
  out_.push_back('"');
  spill();
}

void JsonStreamWriter::value(const JsonValue& value) { write_value(*this, value); }

void JsonStreamWriter::separator(std::size_t index, int depth) {
  if (layout_ == JsonLayout::compact) {
    if (index > 0) out_ += ", ";
    return;
  }
  if (index > 0) out_.push_back(',');
  newline(depth);
}

void JsonStreamWriter::newline(int depth) {
  // The line end and the indentation in one copy; a level deeper than the
  // prepared text is padded on.
  static constexpr std::string_view LINE =
      "\n                                                                ";
  const auto indent = static_cast<std::size_t>(depth) * 2;
  // Depth 3 copies seven characters, the line feed and six blanks.
  if (indent < LINE.size()) {
    out_.append(LINE.data(), indent + 1);
    return;
  }
  out_.push_back('\n');
  out_.append(indent, ' ');
}

void JsonStreamWriter::spill() {
  if (sink_ && out_.size() >= PIECE_SIZE) flush();
}

void JsonStreamWriter::flush() {
  if (!sink_ || out_.empty()) return;
  sink_(out_);
  // Cleared only after the sink returns, so the view it receives must not be kept beyond the call.
  out_.clear();
}

// With a sink, this yields only the text not yet handed over.
std::string JsonStreamWriter::take() { return std::move(out_); }

std::string json_text(const JsonValue& value, JsonLayout layout, JsonEscaping escaping) {
  // The empty sink keeps spill() from emptying the buffer, so take() returns the whole text.
  JsonStreamWriter writer({}, layout, escaping);
  writer.value(value);
  return writer.take();
}

}  // namespace orbilane
