// $SETPAGE and the page's six key texts.
#include "larkdb/tokens_paging.h"

#include <string>

#include "larkdb/key_text.h"
#include "larkdb/tokens_groups.h"
#include "pluginlib/leading_int.h"

namespace lark::larkdb {
namespace {

constexpr std::string_view kPageBookmark = "__SETPAGE__";

// A read that ran off the records leaves the cursor off a record; any
// other failure is a failure of the step.
bool OffRecords(dbe::Status s) noexcept {
  return s == dbe::kEof || s == dbe::kBof || s == dbe::kNoCurrentRecord || s == dbe::kRecordNotFound;
}

// The steps of a page; each answers false when an operation failed (the
// reads only decide whether the cursor stands on a record).
class PageBuilder {
 public:
  PageBuilder(PageType& page, plugin::Cursor& cursor, int size) : page_(page), c_(cursor), size_(size) {}

  bool Build() {
    if (c_.GetBookmark(kPageBookmark) != dbe::kOk) return false;
    page_.firstKey = Key();
    if (c_.ExtractKey() != dbe::kOk) return false;
    const dbe::Key low = c_.KeyBuffer();

    // The last record of the page, and the first of the next.
    if (!MoveOr(size_ - 1, [&] { return Last(); })) return false;
    page_.lastKey = Key();
    if (c_.ExtractKey() != dbe::kOk) return false;
    const dbe::Key high = c_.KeyBuffer();
    if (!Read(c_.Next(), onRecord_)) return false;
    page_.nextPgKey = onRecord_ ? Key() : std::string();

    // The first record of the page before.
    if (c_.SetToBookmark(kPageBookmark) != dbe::kOk) return false;
    if (!Read(c_.Prior(), onRecord_)) return false;
    if (onRecord_) {
      if (!MoveOr(1 - size_, [&] { return First(); })) return false;
      page_.prevPgKey = Key();
    } else {
      page_.prevPgKey.clear();
    }

    if (!First()) return false;
    page_.firstPgKey = Key();
    if (c_.SetToEnd() != dbe::kOk) return false;
    if (!MoveOr(-size_, [&] { return First(); })) return false;
    page_.lastPgKey = Key();

    if (c_.ResetRange() != dbe::kOk) return false;
    const dbe::RangeEnd from{low, 0, true};
    const dbe::RangeEnd to{high, 0, true};
    if (c_.SetRange(&from, &to) != dbe::kOk) return false;
    if (c_.SetToBegin() != dbe::kOk) return false;
    return Read(c_.Next(), onRecord_);
  }

 private:
  static bool Read(dbe::Status s, bool& onRecord) noexcept {
    onRecord = s == dbe::kOk;
    return onRecord || OffRecords(s);
  }
  std::string Key() { return onRecord_ ? CreateKey(c_, kKeyTextLimit) : std::string(); }

  // Moves n records (0 reads the current one); when that leaves the cursor
  // off the records, `fallback` places it.
  template <class Fallback>
  bool MoveOr(int n, Fallback fallback) {
    if (!Read(c_.Relative(n), onRecord_)) return false;
    return onRecord_ || fallback();
  }
  bool First() { return c_.SetToBegin() == dbe::kOk && Read(c_.Next(), onRecord_); }
  bool Last() { return c_.SetToEnd() == dbe::kOk && Read(c_.Prior(), onRecord_); }

  PageType& page_;
  plugin::Cursor& c_;
  int size_;
  bool onRecord_ = true;
};

void Reset(PageType& page, plugin::Cursor& cursor) {
  page.pageSize = 0;
  cursor.ResetRange();
  for (std::string* text :
       {&page.firstKey, &page.lastKey, &page.nextPgKey, &page.prevPgKey, &page.firstPgKey, &page.lastPgKey}) {
    text->clear();
  }
}

}  // namespace

void TokSetPage(TokenCall& call) {
  if (!call.Usable()) return;
  PageType& page = call.page;
  plugin::Cursor& c = *call.cursor;
  page.pageSize = plugin::LeadingInt32(call.args);
  if (page.pageSize <= 0 || !ReadCurrent(c) || !PageBuilder(page, c, page.pageSize).Build()) Reset(page, c);
}

void TokPageSize(TokenCall& call) { call.out.Write(std::to_string(call.page.pageSize)); }
void TokFirstKey(TokenCall& call) { call.out.WriteRequestText(call.page.firstKey); }
void TokLastKey(TokenCall& call) { call.out.WriteRequestText(call.page.lastKey); }
void TokNextPgKey(TokenCall& call) { call.out.WriteRequestText(call.page.nextPgKey); }
void TokPrevPgKey(TokenCall& call) { call.out.WriteRequestText(call.page.prevPgKey); }
void TokFirstPgKey(TokenCall& call) { call.out.WriteRequestText(call.page.firstPgKey); }
void TokLastPgKey(TokenCall& call) { call.out.WriteRequestText(call.page.lastPgKey); }

}  // namespace lark::larkdb
