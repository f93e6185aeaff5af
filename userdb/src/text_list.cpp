// The text-list codec of the user tables' BLOB fields.
#include "userdb/text_list.h"

#include <algorithm>

#include "support/text.h"

namespace lark::userdb {

// Every entry is cut to kListEntryMax and ends with a CR: {"ann","bob"} gives "ann\rbob\r". Only
// the kept part is checked for a CR or NUL.
std::optional<std::string> ListToBlob(std::span<const std::string> entries) {
  std::string out;
  for (const std::string& e : entries) {
    const std::string_view kept = std::string_view(e).substr(0, kListEntryMax);
    if (std::any_of(kept.begin(), kept.end(), [](char c) { return c == '\r' || c == '\0'; }))
      return std::nullopt;
    out.append(kept);
    out.push_back('\r');
  }
  return out;
}

// Text after the last CR or NUL is not an entry: "A\rB" gives {"A"}, with "B" in dropped.
std::vector<std::string> BlobToList(std::string_view blob, std::string* dropped) {
  std::vector<std::string> out;
  std::string entry;
  for (char c : blob) {
    if (c == '\r' || c == '\0') {
      out.push_back(std::move(entry));
      entry.clear();
    } else if (entry.size() < kListEntryMax) {
      entry.push_back(c);
    }
  }
  if (dropped) *dropped = std::move(entry);
  return out;
}

// Drops every entry equal to name without regard to case, together with its separator. A CR, LF,
// NUL or CRLF ends an entry, and kept entries stay as written: "ANN\r\nBOB\r" less "bob" gives
// "ANN\r\n". Nullopt when nothing was removed or name is empty.
std::optional<std::string> RemoveFromList(std::string_view blob, std::string_view name) {
  if (name.empty()) return std::nullopt;
  std::string out;
  bool removed = false;
  std::size_t pos = 0;
  while (pos < blob.size()) {
    const std::size_t end = std::min(blob.find_first_of(std::string_view("\r\n\0", 3), pos), blob.size());
    std::size_t next = end;
    if (end < blob.size()) next = blob.compare(end, 2, "\r\n") == 0 ? end + 2 : end + 1;
    if (EqualNoCase(blob.substr(pos, end - pos), name)) {
      removed = true;
    } else {
      out.append(blob.substr(pos, next - pos));
    }
    pos = next;
  }
  if (!removed) return std::nullopt;
  return out;
}

}  // namespace lark::userdb
