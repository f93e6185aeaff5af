// A BLOB field read into memory: its bytes, and with line splitting up to
// 128 lines cut at CR, LF or NUL (CR LF gives an empty line between two).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace lark::plugin {

class BlobText {
 public:
  static constexpr std::size_t kMaxLines = 128;

  // Appends bytes (nothing for an empty text). Lines are not split again.
  void Append(std::string_view data);
  // Shortens a longer text to size bytes.
  void Truncate(std::size_t size);
  // Drops the text and its lines.
  void Free();

  const std::string& Text() const noexcept { return text_; }
  std::size_t Size() const noexcept { return text_.size(); }
  std::size_t LineCount() const noexcept { return lines_.size(); }
  // Line i, from 1; empty for a number outside 1..LineCount().
  std::string_view Line(std::size_t i) const noexcept;
  bool IsOpen() const noexcept { return open_; }
  std::uint16_t Field() const noexcept { return field_; }

 private:
  friend class Cursor;
  void Clear(std::uint16_t field);
  void SplitLines();

  bool open_ = false;
  std::uint16_t field_ = 0;
  std::string text_;
  std::vector<std::pair<std::size_t, std::size_t>> lines_;  // offset, length
};

}  // namespace lark::plugin
