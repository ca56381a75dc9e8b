// The JSON text form of results and reports: ordered objects, plain number
// text, UTF-8 strings with minimal escaping, indented or compact layout.
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

namespace orbilane {

class JsonValue {
 public:
  using Array = std::vector<JsonValue>;
  using Member = std::pair<std::string, JsonValue>;
  using Object = std::vector<Member>;  // members keep their insertion order

  JsonValue() = default;  // null
  JsonValue(std::nullptr_t) {}
  JsonValue(bool value) : value_(value) {}
  template <typename Integer>
  requires(std::is_integral_v<Integer> && !std::is_same_v<Integer, bool>) JsonValue(Integer value)
      : value_(static_cast<std::int64_t>(value)) {}
  JsonValue(double value) : value_(value) {}
  JsonValue(std::string value) : value_(std::move(value)) {}
  JsonValue(std::string_view value) : value_(std::string(value)) {}
  JsonValue(const char* value) : value_(std::string(value)) {}
  JsonValue(Array value) : value_(std::move(value)) {}
  JsonValue(Object value) : value_(std::move(value)) {}

  static JsonValue object(std::initializer_list<Member> members) { return Object(members); }

  using Variant =
      std::variant<std::nullptr_t, bool, std::int64_t, double, std::string, Array, Object>;
  const Variant& variant() const { return value_; }

 private:
  Variant value_ = nullptr;
};

enum class JsonLayout {
  indented,  // one member or element a line, two blanks a level
  compact,   // one line, ", " between items
};

enum class JsonEscaping {
  minimal,  // only '"', '\\' and control characters below 0x20
  ascii,    // additionally every character outside space..tilde as \uXXXX
};

// Writes JSON as it is produced, in the layout of json_text(), handing the
// text to `sink` in pieces of about PIECE_SIZE bytes, so that a document of
// any size never stands whole in memory. Without a sink the text collects
// until take().
class JsonStreamWriter {
 public:
  using Sink = std::function<void(std::string_view)>;
  static constexpr std::size_t PIECE_SIZE = 1 << 16;

  JsonStreamWriter(Sink sink, JsonLayout layout = JsonLayout::indented,
                   JsonEscaping escaping = JsonEscaping::minimal);

  void begin_array();
  void end_array() { end(']'); }
  void begin_object();
  void end_object() { end('}'); }
  // The name of the next member of the open object; its value follows.
  void key(std::string_view name);
  void scalar(std::nullptr_t);
  void scalar(bool v);
  void scalar(std::int64_t v);
  void scalar(double v);
  void scalar(std::string_view v);
  void scalar(const char* v) { scalar(std::string_view(v)); }
  void value(const JsonValue& value);
  // A string value given in pieces: the escaped text of the pieces in order,
  // the same as scalar() of their concatenation.
  void begin_string();
  void string_piece(std::string_view piece);
  void end_string();
  // Hands what is left to the sink.
  void flush();
  std::string take();

 private:
  void before_value();
  void end(char bracket);
  void separator(std::size_t index, int depth);
  void newline(int depth);
  void spill();

  Sink sink_;
  JsonLayout layout_;
  JsonEscaping escaping_;
  std::string out_;
  std::string partial_;            // the cut code point at the end of a string piece
  std::vector<std::size_t> open_;  // items so far in each open list or object
  bool after_key_ = false;
};

std::string json_text(const JsonValue& value, JsonLayout layout = JsonLayout::indented,
                      JsonEscaping escaping = JsonEscaping::minimal);

}  // namespace orbilane
