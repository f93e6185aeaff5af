// ldbEdit: the commands "add" and "edit".
#include "larkdb/record_edit.h"

#include <functional>
#include <vector>

#include "larkdb/key_text.h"
#include "larkdb/page.h"
#include "larkdb/page_run.h"
#include "larkdb/reply_status.h"
#include "larkdb/status_text.h"
#include "larkdb/template_path.h"
#include "larkdb/views.h"
#include "pluginlib/counted.h"
#include "pluginlib/log.h"
#include "pluginlib/small_text.h"
#include "support/text.h"

namespace lark::larkdb {
namespace {

constexpr std::string_view kNoForm = "A form is required for this command.";
constexpr std::string_view kNoKey = "No target record specified (LARKDB_KEY).";
constexpr std::string_view kNoTarget = "Target record for update not found.";
constexpr std::string_view kNotOwner = "Your account does not have ownership of that record.";
constexpr std::string_view kLocked = "Record locked by another process.";
constexpr std::string_view kNotWritten = "Unable to create or modify record.";
constexpr std::string_view kFormTooLarge = "form too large";
constexpr const char* kChainTag = "ldbEdit(1)";

constexpr std::string_view kReservedPrefix = "LARKDB_";

// A field name that is never copied into a column: at least 8 characters
// beginning with "LARKDB_" ("LARKDB_" alone is an ordinary name).
bool IsReservedName(std::string_view name) {
  return name.size() > kReservedPrefix.size() && EqualNoCase(name.substr(0, kReservedPrefix.size()), kReservedPrefix);
}

// The BLOB columns one command writes: each record holds its status and
// text and stays open on the cursor until the record has been written.
struct BlobRecord {
  dbe::Status status = dbe::kOk;
  plugin::BlobText text;
};

class BlobChain {
 public:
  explicit BlobChain(plugin::Cursor& cursor) : cursor_(cursor) {}
  ~BlobChain() { Close(); }
  BlobChain(const BlobChain&) = delete;
  BlobChain& operator=(const BlobChain&) = delete;

  // Empties BLOB field n of the record buffer and gives it `value`. A field
  // that does not open is skipped (kOk); else the status of the write.
  dbe::Status Put(std::uint16_t n, std::string_view value) {
    plugin::CountedPtr<BlobRecord> record = plugin::MakeCounted<BlobRecord>(kChainTag);
    if (!record) return plugin::kLibFailure;
    record->status = cursor_.OpenBlob(n, record->text, false, true);
    if (record->status != dbe::kOk) {
      cursor_.CloseBlob(record->text, true);
      return dbe::kOk;
    }
    record->text.Truncate(0);
    record->text.Append(value);
    record->status = cursor_.PutBlob(record->text);
    const dbe::Status s = record->status;
    records_.push_back(std::move(record));
    return s;
  }

  // Closes every BLOB of the chain, freeing its text.
  void Close() noexcept {
    for (plugin::CountedPtr<BlobRecord>& record : records_) cursor_.CloseBlob(record->text, true);
    records_.clear();
  }

 private:
  plugin::Cursor& cursor_;
  std::vector<plugin::CountedPtr<BlobRecord>> records_;
};

// Releases the record lock of an edit on every way out (nothing when the
// write released it already).
class LockRelease {
 public:
  explicit LockRelease(plugin::Cursor& cursor) : cursor_(cursor) {}
  ~LockRelease() { cursor_.UnlockRecord(); }
  LockRelease(const LockRelease&) = delete;
  LockRelease& operator=(const LockRelease&) = delete;

 private:
  plugin::Cursor& cursor_;
};

// The write of one posted form into the page's main cursor.
class RecordWrite {
 public:
  RecordWrite(const SERVERDATA* sd, PageType& page, plugin::Cursor& cursor, bool add)
      : sd_(sd), page_(page), form_(*page.form), cursor_(cursor), add_(add) {
    plugin::ClientAddressText(sd, address_);
  }

  // Finds and locks the record of an edit, copies the fields, puts the
  // stamps and writes; false, with the page's error texts, when nothing
  // was written.
  bool Run(int viewResult) {
    if (!add_ && !FindTarget(viewResult)) return false;
    LockRelease release(cursor_);
    if (add_) cursor_.InitRecord();
    BlobChain chain(cursor_);
    if (!CopyFields(chain) || !PutStamps()) return false;
    const dbe::Status s = add_ ? cursor_.InsertRecord(true) : cursor_.ModifyRecord(true, true);
    chain.Close();
    if (s != dbe::kOk) return Refuse(s, DatabaseErrorText(s));
    return true;
  }

  // The database's files refused the write (a full disk, a failed or
  // read-only file): nothing was stored, and the page says nothing of it.
  bool StorageFailed() const noexcept { return storageFailed_; }

 private:
  bool Fail(std::string_view text) {
    page_.AppendError(text);
    return false;
  }
  bool Refuse(dbe::Status s, std::string_view detail) {
    storageFailed_ = storageFailed_ || s == dbe::kIoError;
    page_.AppendDetail(detail);
    return Fail(kNotWritten);
  }
  bool RefuseField(std::string_view name, dbe::Status s) {
    return Refuse(s, std::string(name) + ": " + std::string(DatabaseErrorText(s)));
  }

  std::string_view Posted(std::string_view name) const {
    const std::int32_t i = form_.FindField(name);
    return i < 0 ? std::string_view() : std::string_view(form_.Field(i).Value());
  }

  bool FindTarget(int viewResult) {
    const std::string_view key = Posted(kKeyField);
    if (key.empty()) return Fail(kNoKey);
    const std::vector<std::string> values = SplitKeyValues(key, KeySeparator::kComma);
    if (FindByKeyValues(cursor_, values, plugin::kKeyEqual) != dbe::kOk) return Fail(kNoTarget);
    if (viewResult == kViewOwnerOnly && !OwnsRecord(cursor_, sd_)) return Fail(kNotOwner);
    if (cursor_.LockRecord() != dbe::kOk) return Fail(kLocked);
    return true;
  }

  bool CopyFields(BlobChain& chain) {
    for (std::int32_t i = 0; i < form_.FieldCount(); ++i) {
      const plugin::FormField& field = form_.Field(i);
      const std::string_view name = field.name;
      if (IsReservedName(name)) continue;
      const std::uint16_t n = cursor_.FieldNumber(name);
      if (n == 0) continue;
      dbe::Status s = dbe::kOk;
      if (static_cast<dbe::FieldType>(cursor_.FieldType(n)) == dbe::FieldType::Blob) {
        s = chain.Put(n, field.ValueBytes());
      } else if (const std::string_view value = field.Value(); !value.empty()) {
        s = cursor_.PutField(n, value);
      }
      if (s != dbe::kOk) return RefuseField(name, s);
    }
    return true;
  }

  // Puts a stamp into the column of that name when the table has one.
  bool Stamp(std::string_view column, const std::function<dbe::Status(std::uint16_t)>& put) {
    const std::uint16_t n = cursor_.FieldNumber(column);
    if (n == 0) return true;
    const dbe::Status s = put(n);
    return s == dbe::kOk || RefuseField(column, s);
  }

  bool PutStamps() {
    const plugin::LocalDateTime now = plugin::LocalNow();
    const auto text = [this](std::string_view value) {
      return [this, value](std::uint16_t n) { return cursor_.PutField(n, value); };
    };
    const auto date = [this, &now](std::uint16_t n) { return PutTodayDate(cursor_, n, now); };
    const auto time = [this, &now](std::uint16_t n) { return PutTimeOfDay(cursor_, n, now); };
    bool ok = true;
    if (add_) {
      const std::string owner = OwnerNameToStore(sd_, Posted(kOwnerNameColumn));
      ok = Stamp(kOwnerNameColumn, text(owner)) && Stamp(kOwnerIpColumn, text(address_)) &&
           Stamp(kDateCreatedColumn, date) && Stamp(kTimeCreatedColumn, time);
    } else if (cursor_.FieldNumber(kOwnerNameColumn) != 0 && cursor_.GetFieldTextByName(kOwnerNameColumn).empty() &&
               cursor_.GetFieldTextByName(kOwnerIpColumn) == address_) {
      const std::string owner = OwnerNameToStore(sd_, Posted(kOwnerNameColumn));
      if (!owner.empty()) ok = Stamp(kOwnerNameColumn, text(owner));
    }
    return ok && Stamp(kDateUpdatedColumn, date) && Stamp(kTimeUpdatedColumn, time);
  }

  const SERVERDATA* sd_;
  PageType& page_;
  plugin::FormType& form_;
  plugin::Cursor& cursor_;
  bool add_;
  char address_[plugin::kAddressTextSize] = {};
  bool storageFailed_ = false;
};

// One log line for a write the database's files refused.
void LogRefusedWrite(const RequestType& request, bool add) {
  dbe::ErrorInfo info;
  dbe::GetLastError(&info);
  plugin::LogLine(std::string(add ? "A new record" : "A change") + " of view " + std::string(request.ViewName()) +
                  " was not stored: " + std::string(DatabaseErrorText(info.code)) +
                  (info.native.empty() ? std::string() : " (" + info.native + ")"));
}

// After a failed filter, link or no-master step OpenView still answers 0 or
// 7: the write needs an empty error text and a usable main cursor.
bool ViewUsable(const PageType& page) { return page.errorText.empty() && page.Usable(page.cursors.Current()); }

}  // namespace

std::int32_t ldbEdit(SERVERDATA* sd, int postSlot, std::shared_ptr<plugin::FormType> form, int addMode,
                     RequestType& request, std::string_view templateName, const char* outPath, bool showErrors) {
  std::int32_t result = kNotFound;
  bool good = true;
  PageType page(&request, postSlot, std::move(form));
  int r = 1;
  if (!page.form) {
    page.AppendError(kNoForm);
    good = false;
  } else {
    r = OpenView(sd, page, request);
  }
  if (good && (r == kViewOpened || r == kViewOwnerOnly)) {
    if (!ViewUsable(page)) {
      good = false;
    } else if (page.form->Overflowed()) {
      page.AppendError(kNotWritten);
      page.AppendDetail(kFormTooLarge);
      good = false;
    } else {
      RecordWrite write(sd, page, *page.cursors.Current(), addMode == kAddRecord);
      good = write.Run(r);
      // Never a page (200) for a write the files refused.
      if (!good && write.StorageFailed()) {
        LogRefusedWrite(request, addMode == kAddRecord);
        return kNotStored;
      }
    }
    if (good) {
      const TemplateLocation where = LocateTemplate(page.templateFolder, templateName);
      if (where.onDisk.empty() || (result = RunPageTemplate(sd, page, where.onDisk, outPath)) < 0) {
        result = kNotFound;
        TemplateMissing(page, where);
        good = false;
        r = 1;
      }
    }
  }
  if (r == kViewRefused) return kUnauthorized;
  if (!good && showErrors) result = RunErrorPage(sd, page, outPath);
  return result;
}

}  // namespace lark::larkdb
