// PageType construction, its texts and the usable test of its cursors.
#include "larkdb/page.h"

#include <algorithm>

#include "pluginlib/post_slots.h"
#include "pluginlib/session_pool.h"

namespace lark::larkdb {
namespace {

// Appends only what fits under max; once to is full, further text is dropped.
void AppendCut(std::string& to, std::string_view text, std::size_t max) {
  if (to.size() >= max) return;
  to.append(text.substr(0, max - to.size()));
}

}  // namespace

// Records the session slot current at construction, which ExecToken later restores. A negative
// slot becomes -1, and a form is fetched only for slot 0 and up.
PageType::PageType(RequestType* req, int slot) noexcept
    : sessionSlot(plugin::CurrentSessionSlot()), postSlot(slot < 0 ? -1 : slot), request(req) {
  if (postSlot >= 0) form = plugin::GetPostForm(postSlot);
}

PageType::PageType(RequestType* req, int slot, std::shared_ptr<plugin::FormType> posted) noexcept
    : sessionSlot(plugin::CurrentSessionSlot()), postSlot(slot < 0 ? -1 : slot), form(std::move(posted)),
      request(req) {}

PageType::~PageType() { CloseMemo(); }

// Can be called repeatedly: once memoCursor is null, only the free of memo runs.
void PageType::CloseMemo() noexcept {
  if (memoCursor) memoCursor->CloseBlob(memo, true);
  memo.Free();
  memoCursor = nullptr;
}

void PageType::AppendError(std::string_view text) { AppendCut(errorText, text, kErrorTextMax); }

void PageType::AppendDetail(std::string_view text) { AppendCut(errorDetail, text, kErrorDetailMax); }

void PageType::MarkUnusable(const plugin::Cursor* cursor) {
  if (cursor && std::find(unusable_.begin(), unusable_.end(), cursor) == unusable_.end()) unusable_.push_back(cursor);
}

// The memo is closed first when it belongs to this cursor, so memoCursor never names a removed
// cursor.
dbe::Status PageType::RemoveCursor(const plugin::Cursor* cursor) {
  if (cursor && cursor == memoCursor) CloseMemo();
  std::erase(unusable_, cursor);
  return cursors.Remove(cursor);
}

// False for a null cursor, after the view failed, for a cursor that is not open, or for one marked
// unusable.
bool PageType::Usable(const plugin::Cursor* cursor) const noexcept {
  if (!cursor || viewFailed_ || cursor->OpenStatus() != dbe::kOk) return false;
  return std::find(unusable_.begin(), unusable_.end(), cursor) == unusable_.end();
}

}  // namespace lark::larkdb
