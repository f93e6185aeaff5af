// Cursor: BLOB fields read whole into a BlobText and written back, or
// by ranges; the BlobText itself.
#include "pluginlib/cursor.h"

namespace lark::plugin {

// ---- BlobText --------------------------------------------------------------

void BlobText::Append(std::string_view data) {
  // Appending an empty text does nothing.
  if (!data.empty()) text_.append(data);
}

void BlobText::Truncate(std::size_t size) {
  // Only shrinks; a larger size is ignored.
  if (size < text_.size()) text_.resize(size);
}

void BlobText::Free() {
  text_.clear();
  // Releases the text's memory and the line table. open_ and field_ are left as they are.
  text_.shrink_to_fit();
  lines_.clear();
}

std::string_view BlobText::Line(std::size_t i) const noexcept {
  // Line numbers start at 1. A number out of range gives an empty view. Views point into text_,
  // with offsets from the last SplitLines, so they go stale once the text changes.
  if (i == 0 || i > lines_.size()) return {};
  const auto& [offset, length] = lines_[i - 1];
  return std::string_view(text_).substr(offset, length);
}

void BlobText::Clear(std::uint16_t field) {
  Free();
  open_ = false;
  field_ = field;
}

// Each CR, LF or NUL ends a line and is skipped. Traced: "a\r\nb" gives "a", "" and "b", while
// "a\n" gives only "a", since a trailing separator adds no empty line. Splitting stops after
// kMaxLines lines; the rest of the text stays unindexed.
void BlobText::SplitLines() {
  lines_.clear();
  std::size_t start = 0;
  const std::size_t size = text_.size();
  if (size == 0) return;
  for (;;) {
    std::size_t end = start;
    while (end < size && text_[end] != '\r' && text_[end] != '\n' && text_[end] != '\0') ++end;
    lines_.emplace_back(start, end - start);
    start = end + 1;
    if (start >= size || lines_.size() >= kMaxLines) break;
  }
}

// ---- Cursor ----------------------------------------------------------------

dbe::Status Cursor::OpenBlob(std::uint16_t n, BlobText& blob, bool splitLines, bool readWrite) noexcept {
  // The blob is reset and tied to field n first, so even after a failure its field_ is n.
  blob.Clear(n);
  if (n == 0 || !Desc(n)) return Done(kLibFailure);
  dbe::Status s = dbe::OpenBlob(handle_, record_, n, readWrite);
  if (s != dbe::kOk) return Done(s);
  // open_ is set as soon as the engine opens the blob. CloseBlob then frees it even if the read
  // below fails.
  blob.open_ = true;
  std::uint32_t size = 0;
  s = dbe::GetBlobSize(handle_, record_, n, &size);
  if (s == dbe::kOk && size > 0) {
    blob.text_.resize(size);
    std::uint32_t got = 0;
    s = dbe::GetBlob(handle_, record_, n, 0, size, reinterpret_cast<std::uint8_t*>(blob.text_.data()), &got);
    // Shrinks to the bytes actually read, in case fewer than size came back.
    blob.text_.resize(got);
  }
  if (s != dbe::kOk) {
    // On a read failure the text is emptied, but the blob stays open.
    blob.text_.clear();
    return Done(s);
  }
  if (splitLines) blob.SplitLines();
  return Done(dbe::kOk);
}

// The whole text is written at offset 0. A stored blob that is longer is truncated first, so no
// old tail remains: stored 10 bytes with text 4 truncates to 4, then writes 4. Empty text only
// truncates.
dbe::Status Cursor::PutBlob(BlobText& blob) noexcept {
  changed_ = true;
  const std::uint16_t n = blob.field_;
  if (!Desc(n)) return Done(kLibFailure);
  if (!blob.open_) {
    if (dbe::Status s = dbe::OpenBlob(handle_, record_, n, true); s != dbe::kOk) return Done(s);
    blob.open_ = true;
  }
  std::uint32_t stored = 0;
  dbe::Status s = dbe::GetBlobSize(handle_, record_, n, &stored);
  if (s == dbe::kOk && stored > blob.text_.size()) {
    s = dbe::TruncateBlob(handle_, record_, n, static_cast<std::uint32_t>(blob.text_.size()));
  }
  if (s == dbe::kOk && !blob.text_.empty()) {
    s = dbe::PutBlob(handle_, record_, n, 0, reinterpret_cast<const std::uint8_t*>(blob.text_.data()),
                     static_cast<std::uint32_t>(blob.text_.size()));
  }
  return Done(s);
}

dbe::Status Cursor::CloseBlob(BlobText& blob, bool free) noexcept {
  dbe::Status s = dbe::kOk;
  // The engine blob is freed only when open. free also drops the text and lines.
  if (blob.open_) {
    s = dbe::FreeBlob(handle_, record_, blob.field_);
    blob.open_ = false;
  }
  if (free) blob.Free();
  return Done(s);
}

dbe::Status Cursor::OpenBlobField(std::uint16_t n, bool readWrite) noexcept {
  if (!Desc(n)) return Done(kLibFailure);
  return Done(dbe::OpenBlob(handle_, record_, n, readWrite));
}

dbe::Status Cursor::ReadBlobRange(std::uint16_t n, std::uint32_t offset, std::span<char> out,
                                  std::uint32_t* got) noexcept {
  *got = 0;
  if (!Desc(n)) return Done(kLibFailure);
  return Done(dbe::GetBlob(handle_, record_, n, offset, static_cast<std::uint32_t>(out.size()),
                           reinterpret_cast<std::uint8_t*>(out.data()), got));
}

dbe::Status Cursor::WriteBlobRange(std::uint16_t n, std::uint32_t offset, std::string_view data) noexcept {
  if (!Desc(n)) return Done(kLibFailure);
  changed_ = true;
  return Done(dbe::PutBlob(handle_, record_, n, offset, reinterpret_cast<const std::uint8_t*>(data.data()),
                           static_cast<std::uint32_t>(data.size())));
}

dbe::Status Cursor::FreeBlobField(std::uint16_t n) noexcept {
  if (!Desc(n)) return Done(kLibFailure);
  return Done(dbe::FreeBlob(handle_, record_, n));
}

}  // namespace lark::plugin
