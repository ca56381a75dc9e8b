// The JSON text form: ordered members, plain number text, minimal escaping.
#include "orbilane/json_text.hpp"

#include "orbilane/number_text.hpp"
#include "unicode_internal.hpp"

namespace orbilane {

namespace {

constexpr char HEX[] = "0123456789abcdef";

void append_u_escape(std::string& out, unsigned unit) {
  out += "\\u";
  for (int shift = 12; shift >= 0; shift -= 4) out.push_back(HEX[(unit >> shift) & 0xF]);
}

void append_string(std::string& out, std::string_view text, JsonEscaping escaping) {
  out.push_back('"');
  std::size_t index = 0;
  while (index < text.size()) {
    auto byte = static_cast<unsigned char>(text[index]);
    if (byte >= 0x80) {
      if (escaping == JsonEscaping::minimal) {
        out.push_back(static_cast<char>(byte));
        ++index;
        continue;
      }
      // The decoder has to move index past the whole sequence, as nothing else on this path
      // advances it.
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
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      default:
        // Control characters below 0x20 are escaped in both modes, DEL only in ascii mode.
        if (byte < 0x20 || (byte == 0x7F && escaping == JsonEscaping::ascii)) {
          append_u_escape(out, byte);
        } else {
          out.push_back(static_cast<char>(byte));
        }
    }
  }
  out.push_back('"');
}

class Writer {
 public:
  Writer(JsonLayout layout, JsonEscaping escaping) : layout_(layout), escaping_(escaping) {}

  void write(const JsonValue& value, int depth) {
    std::visit([&](const auto& v) { write_alternative(v, depth); }, value.variant());
  }

  // Moves the text out, so it is called once, after writing.
  std::string take() { return std::move(out_); }

 private:
  void write_alternative(std::nullptr_t, int) { out_ += "null"; }
  void write_alternative(bool v, int) { out_ += v ? "true" : "false"; }
  void write_alternative(std::int64_t v, int) { out_ += plain_number_text(v); }
  void write_alternative(double v, int) { out_ += plain_number_text(v); }
  void write_alternative(const std::string& v, int) { append_string(out_, v, escaping_); }

  void write_alternative(const JsonValue::Array& items, int depth) {
    if (items.empty()) {
      out_ += "[]";
      return;
    }
    out_.push_back('[');
    for (std::size_t i = 0; i < items.size(); ++i) {
      // Items stand one level deeper than their bracket: a list at depth 1 puts its items after
      // four spaces and its closing bracket after two.
      separator(i, depth + 1);
      write(items[i], depth + 1);
    }
    close(']', depth);
  }

  void write_alternative(const JsonValue::Object& members, int depth) {
    // Empty objects stay on one line even in the indented layout.
    if (members.empty()) {
      out_ += "{}";
      return;
    }
    out_.push_back('{');
    for (std::size_t i = 0; i < members.size(); ++i) {
      separator(i, depth + 1);
      append_string(out_, members[i].first, escaping_);
      out_ += ": ";
      write(members[i].second, depth + 1);
    }
    close('}', depth);
  }

  // What stands before item `index` of a list or object at `depth`.
  void separator(std::size_t index, int depth) {
    if (layout_ == JsonLayout::compact) {
      // The compact layout keeps a space after each comma, just as member names keep one after the
      // colon.
      if (index > 0) out_ += ", ";
      return;
    }
    if (index > 0) out_.push_back(',');
    newline(depth);
  }

  void close(char bracket, int depth) {
    if (layout_ == JsonLayout::indented) newline(depth);
    out_.push_back(bracket);
  }

  void newline(int depth) {
    out_.push_back('\n');
    out_.append(static_cast<std::size_t>(depth) * 2, ' ');
  }

  JsonLayout layout_;
  JsonEscaping escaping_;
  std::string out_;
};

}  // namespace

std::string json_text(const JsonValue& value, JsonLayout layout, JsonEscaping escaping) {
  Writer writer(layout, escaping);
  writer.write(value, 0);
  return writer.take();
}

}  // namespace orbilane
