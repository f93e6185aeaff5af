// The memo and form text tokens.
#include "larkdb/tokens_memo.h"

#include <cstring>

#include "larkdb/memo_text.h"
#include "pluginlib/ascii.h"

namespace lark::larkdb {
namespace {

// Drops the reader and the text view together and rewinds the read position, so an earlier text
// never leaks into a new one.
void FreeText(PageType& page) {
  page.textReader = {};
  page.openText = {};
  page.readPosition = 0;
  page.textIsRequestData = false;
}

// Case-insensitive search for NOTAG anywhere in the arguments; for example, "NOTES notag" matches.
bool HasNoTag(std::string_view args) noexcept {
  constexpr std::string_view kNoTag = "NOTAG";
  for (std::size_t i = 0; i + kNoTag.size() <= args.size(); ++i) {
    bool same = true;
    for (std::size_t k = 0; k < kNoTag.size() && same; ++k) same = plugin::UpperChar(args[i + k]) == kNoTag[k];
    if (same) return true;
  }
  return false;
}

}  // namespace

// Opens the blob of the field named by the first word of the arguments into a fresh reader, closes
// the blob at once, and keeps the reader. tagMode is 0 with NOTAG and 1 otherwise. On any failure
// textReader stays empty, so $MOREMEMO and $MEMOLINE print nothing.
void TokBegMemoText(TokenCall& call) {
  if (!call.Usable()) return;
  PageType& page = call.page;
  FreeText(page);
  page.tagMode = HasNoTag(call.args) ? 0 : 1;
  const std::string_view name = call.args.substr(0, std::min(call.args.find(' '), call.args.size()));
  if (name.size() > kMemoFieldNameMax) return;
  plugin::Cursor& c = *call.cursor;
  auto reader = plugin::MakeCounted<plugin::BlobText>("BEGMEMOTEXT");
  if (!reader) return;
  const dbe::Status s = c.OpenBlob(c.FieldNumber(name), *reader, false);
  c.CloseBlob(*reader, false);
  if (s != dbe::kOk) return;
  page.textReader = std::move(reader);
  // The text ends at its first NUL, as the line breaker reads it, so
  // $MOREMEMO ends where the lines do.
  const std::string_view text = page.textReader->Text();
  page.openText = text.substr(0, text.find('\0'));
  // The text counts as request data only when the cursor owns its table.
  page.textIsRequestData = c.OwnsTable();
}

// Reads the posted form field named by the whole argument instead of a blob; the reader only marks
// text as open. With no form or no post slot, the text is empty. Tags are always off, and the text
// always counts as request data.
void TokBegFormText(TokenCall& call) {
  PageType& page = call.page;
  FreeText(page);
  page.tagMode = 0;
  page.textReader = plugin::MakeCounted<plugin::BlobText>("BEGMEMOTEXT");
  if (!page.textReader) return;
  const char* value = page.form && page.postSlot >= 0 ? page.form->FieldValue(call.args) : "";
  page.openText = value ? std::string_view(value, std::strlen(value)) : std::string_view();
  page.textIsRequestData = true;
}

// Prints "Y" while the read position is short of the text's end.
void TokMoreMemo(TokenCall& call) {
  const PageType& page = call.page;
  if (page.textReader && page.readPosition < page.openText.size()) call.out.Write("Y");
}

void TokMemoLine(TokenCall& call) {
  PageType& page = call.page;
  if (!page.textReader) return;
  RenderTextLine(page.table, page.openText, page.readPosition, call.args, page.tagMode, call.out);
  // Marks the call's output as request data when the open text came from the request.
  if (page.textIsRequestData) call.requestData = true;
}

void TokEndMemoText(TokenCall& call) {
  if (call.Usable()) FreeText(call.page);
}

}  // namespace lark::larkdb
