// The text-list codec of the user tables' BLOB fields.
#include "userdb/text_list.h"

namespace lark::userdb {

std::string ListToBlob(std::span<const std::string> entries) {
  std::string out;
  for (const std::string& e : entries) {
    out.append(e, 0, kListEntryMax);
    out.push_back('\r');
  }
  return out;
}

std::vector<std::string> BlobToList(std::string_view blob) {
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
  return out;
}

}  // namespace lark::userdb
