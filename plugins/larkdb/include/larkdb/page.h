// PageType: what one database page keeps while its command runs: the
// view's cursors and texts, the request, the posted form, and the state
// the tokens leave for one another. Constructed by the command that runs
// the page and handed to the page-script engine as the token callback's
// context; destroying it closes the page's cursors.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "dbe/status.h"
#include "larkdb/memo_text.h"
#include "larkdb/request.h"
#include "pluginlib/blob_text.h"
#include "pluginlib/counted.h"
#include "pluginlib/cursor_list.h"
#include "pluginlib/form_type.h"

namespace lark::larkdb {

inline constexpr std::size_t kErrorTextMax = 199;
inline constexpr std::size_t kErrorDetailMax = 127;
inline constexpr std::size_t kViewNameMax = 32;
inline constexpr std::size_t kTemplateFolderMax = 255;
inline constexpr std::size_t kKeyTextMax = 299;
// The status of a page whose view was not looked up yet.
inline constexpr dbe::Status kPageNotLooked = 9990;

struct PageType {
  // Takes the calling thread's session slot and, for a POST (postSlot >= 0),
  // the connection's posted form.
  PageType(RequestType* request, int postSlot) noexcept;
  // With the posted form held by the caller (null for none).
  PageType(RequestType* request, int postSlot, std::shared_ptr<plugin::FormType> form) noexcept;
  ~PageType();
  PageType(const PageType&) = delete;
  PageType& operator=(const PageType&) = delete;

  int sessionSlot = 0;
  dbe::Status status = kPageNotLooked;
  dbe::Status lastStatus = dbe::kOk;
  std::string errorDetail;  // the engine's messages of failed steps
  std::string errorText;
  plugin::CursorList cursors;  // the current cursor is the view's main cursor
  std::string viewName;        // upper case
  std::string templateFolder;  // VTMPLPATH of the view
  int postSlot = -1;
  int pageSize = 0;
  int formIndex = 0;
  int sqlErrors = 0;
  bool allowMacros = false;
  std::shared_ptr<plugin::FormType> form;
  std::string firstKey, lastKey, prevPgKey, nextPgKey, firstPgKey, lastPgKey;
  // The open memo or form text: the reader owns a memo's bytes; a form
  // text is the posted value, which `form` keeps. openText is the text
  // read, readPosition the next byte of it.
  plugin::CountedPtr<plugin::BlobText> textReader;
  std::string_view openText;
  std::size_t readPosition = 0;
  bool textIsRequestData = false;  // form text, or a memo of an SQL result
  int tagMode = 1;
  int uniqueCount = 0;
  RequestType* request = nullptr;
  plugin::BlobText memo;
  // The cursor the memo was opened on: the memo is written only through it
  // and closed before it goes.
  plugin::Cursor* memoCursor = nullptr;
  int noCache = 0;
  int fieldIndex = 0;
  MemoTableState table;

  // Appends to the error text and detail; what passes their limits is cut
  // at the end.
  void AppendError(std::string_view text);
  void AppendDetail(std::string_view text);

  // After a failed view step no cursor of the page may be read or moved;
  // a cursor can also be made unusable alone.
  void MarkAllUnusable() noexcept { viewFailed_ = true; }
  void MarkUnusable(const plugin::Cursor* cursor);
  bool ViewFailed() const noexcept { return viewFailed_; }
  // Closes the memo (releasing its BLOB on its cursor) and drops its text.
  void CloseMemo() noexcept;
  // Removes a cursor from the page (CursorList::Remove), closing the memo
  // first when it was opened on that cursor, and forgets that it was made
  // unusable; kLibFailure when the page has no such cursor.
  dbe::Status RemoveCursor(const plugin::Cursor* cursor);
  // Present, opened with status 0 and not made unusable.
  bool Usable(const plugin::Cursor* cursor) const noexcept;

 private:
  bool viewFailed_ = false;
  std::vector<const plugin::Cursor*> unusable_;
};

}  // namespace lark::larkdb
