// Output gathered into pieces of about 64 KiB before it is handed on: the
// writers append small parts, the sink sees few large writes, and a
// document never stands whole in memory.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <utility>

namespace orbilane::detail {

class PieceBuffer {
 public:
  using Sink = std::function<void(std::string_view)>;
  static constexpr std::size_t PIECE_SIZE = std::size_t{1} << 16;

  explicit PieceBuffer(Sink sink) : sink_(std::move(sink)) { text_.reserve(PIECE_SIZE * 2); }
  PieceBuffer(const PieceBuffer&) = delete;
  PieceBuffer& operator=(const PieceBuffer&) = delete;

  // The text being gathered: append to it, then call spill().
  std::string& text() { return text_; }
  void add(std::string_view part) {
    // A long part goes on in slices, so no later step holds it whole.
    while (part.size() > PIECE_SIZE) {
      text_ += part.substr(0, PIECE_SIZE);
      part.remove_prefix(PIECE_SIZE);
      flush();
    }
    text_ += part;
    spill();
  }
  void add(char c) {
    text_.push_back(c);
    spill();
  }
  void spill() {
    if (text_.size() >= PIECE_SIZE) flush();
  }
  // Hands on what is gathered; called once the document is complete.
  void flush() {
    if (text_.empty()) return;
    sink_(text_);
    text_.clear();
  }

 private:
  Sink sink_;
  std::string text_;
};

}  // namespace orbilane::detail
