// $SQL and $SQLERROR.
#include "larkdb/tokens_sql.h"

#include <string>

#include "dbe/sql.h"
#include "larkdb/sql_slots.h"
#include "larkdb/status_text.h"
#include "larkdb/tokens_filter.h"
#include "pluginlib/ascii.h"
#include "pluginlib/session_pool.h"

namespace lark::larkdb {
namespace {

// The number of a "?NNN" parameter (a bare "?" by its index), 0 for other
// names.
int ArgumentOf(int index, std::string_view name) noexcept {
  // An empty name or a bare "?" takes the parameter's position, and any name that does not start
  // with '?' (":city", "@x") gives 0, which the binder treats as unbound.
  if (name.empty() || name == "?") return index;
  if (name.front() != '?') return 0;
  int n = 0;
  for (char c : name.substr(1)) {
    if (c < '0' || c > '9') return 0;
    // Each step is clamped at 1000, so a long digit run cannot overflow: "?12" gives 12, "?99999"
    // gives 1000, and "?1x" gives 0 at the first non-digit.
    n = std::min(n * 10 + (c - '0'), 1000);
  }
  return n;
}

dbe::SqlBinder PageBinder(PageType& page) {
  // The binder holds the page by reference, so it must not be used after the page is gone; ":name"
  // parameters come from the posted form, all others from the request's arguments.
  return [&page](int index, std::string_view name, dbe::Value* out) {
    if (!name.empty() && name.front() == ':') {
      // With no posted form, or with a field that is not there, a ":name" parameter binds as empty
      // text instead of failing.
      const char* value = page.form && page.postSlot >= 0 ? page.form->FieldValue(name.substr(1)) : "";
      *out = dbe::Value::Text(value ? value : "");
      return true;
    }
    const int n = ArgumentOf(index, name);
    // Returning false leaves the parameter unbound when its number is 0, out of range, or there is
    // no request.
    if (n < 1 || n > kMaxArguments || !page.request) return false;
    *out = dbe::Value::Text(page.request->Argument(n));
    return true;
  };
}

// Runs the statement on the cursor's database; a result with rows becomes
// a page cursor named `name`, standing on its first record.
dbe::Status RunStatement(PageType& page, plugin::Cursor& cursor, const std::string& name,
                         std::string_view statement) {
  const plugin::TableType* table = cursor.Table();
  if (!table || !table->database || !table->database->handle) return plugin::kLibFailure;
  const dbe::SqlBinder binder = PageBinder(page);
  dbe::Cursor* result = nullptr;
  dbe::Status s;
  {
    // Only ExecSql runs under the pool lock; wrapping and positioning the result happen after it
    // is released.
    std::lock_guard lock(plugin::PoolLock());
    s = dbe::ExecSql(table->database->handle, statement, &result, &binder);
  }
  // A successful statement that gives no result cursor ends here with kOk and adds no page cursor.
  if (s != dbe::kOk || !result) return s;
  auto wrapped = plugin::MakeCounted<plugin::Cursor>("ldbtSQL", table->database, result, false);
  if (!wrapped) {
    // Nothing else holds the raw result when wrapping fails, so it is closed here.
    dbe::CloseCursor(result);
    return plugin::kLibFailure;
  }
  s = wrapped->OpenStatus();
  if (s != dbe::kOk) return s;
  wrapped->SetToBegin();
  wrapped->Next();
  // Any cursor already under this name is removed first, so repeating $SQL with one name replaces
  // that cursor.
  if (plugin::Cursor* old = page.cursors.Find(name)) page.RemoveCursor(old);
  return page.cursors.Add(name, wrapped);
}

}  // namespace

void TokSql(TokenCall& call) {
  if (!call.Usable()) return;
  PageType& page = call.page;
  const std::string text = DecodeAngles(call.args);
  const std::size_t blank = text.find(' ');
  // With no blank, or a blank first, nothing is run and lastStatus is left as it was.
  if (blank == std::string::npos || blank == 0) return;
  std::string name = text.substr(0, blank);
  // The name is stored upper-case, so "rows" and "ROWS" name the same cursor.
  for (char& c : name) c = plugin::UpperChar(c);
  const std::string_view statement = std::string_view(text).substr(blank + 1);
  {
    SqlSlot slot;
    // If no SQL slot is held, the statement never runs and the status is kSqlSlotTimeout; the slot
    // is released when the block ends, before any error text is written.
    page.lastStatus = slot.Held() ? RunStatement(page, *call.cursor, name, statement) : kSqlSlotTimeout;
  }
  if (page.lastStatus == dbe::kOk) return;
  call.out.WriteRequestText("SQL Error: " + std::to_string(page.lastStatus) + " " +
                            std::string(DatabaseErrorText(page.lastStatus)));
  // Any failed statement keeps the page out of both caches, counts toward $SQLERROR and marks the
  // current session slot bad.
  page.noCache = 1;
  if (page.request) page.request->cacheType = 0;
  ++page.sqlErrors;
  plugin::MarkCurrentSessionSlotBad();
}

void TokSqlError(TokenCall& call) {
  // Nothing is written while the page has had no SQL error.
  if (call.page.sqlErrors > 0) call.out.Write(std::to_string(call.page.sqlErrors));
}

}  // namespace lark::larkdb
