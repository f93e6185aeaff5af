// The page cache's lookups, stores and sweeper step over LDCACHE.
#include "larkdb/page_cache.h"

#include <array>
#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>
#include <mutex>

#include "larkdb/tokens_cache.h"
#include "larkdb/view_tables.h"
#include "platform/file_io.h"
#include "pluginlib/day_number.h"
#include "pluginlib/local_clock.h"
#include "pluginlib/log.h"
#include "support/global.h"
#include "support/settings.h"

namespace lark::larkdb {
namespace {

constexpr std::int32_t kSecondsPerDay = 86400;
constexpr unsigned kPageFileMode = 0644;

// Serialises every LDCACHE access by CacheLookup, CacheStore and SweepOneRow, and the use of
// g_limitLogged.
std::mutex g_cacheLock;
std::atomic<std::int32_t> g_maxRows{10000};
// Set once the row limit refused a store; cleared by the next store.
bool g_limitLogged = false;

// Parses the server default; strtol yields 0 for text that is not a number.
std::int32_t DefaultMaxRows() noexcept {
  return static_cast<std::int32_t>(std::strtol(settings::kCacheMaxRows.serverDefault, nullptr, 10));
}

// Prefixing the length keeps parts apart: "ab","c" gives "2:ab1:c", but "a","bc" gives "1:a2:bc".
void AppendPart(std::string& key, std::string_view part) {
  key += std::to_string(part.size());
  key += ':';
  key.append(part);
}

// The columns of LDCACHE on an open cursor; 0 for one the table lacks.
struct CacheColumns {
  explicit CacheColumns(const plugin::Cursor& c)
      : key1(c.FieldNumber("KEY1")),
        key2(c.FieldNumber("KEY2")),
        type(c.FieldNumber("TYPE")),
        dhtml(c.FieldNumber("DHTML")),
        expDate(c.FieldNumber("EXPDATE")),
        expTime(c.FieldNumber("EXPTIME")),
        expHits(c.FieldNumber("EXPHITS")),
        hits(c.FieldNumber("HITS")),
        data(c.FieldNumber("DATA")),
        reqKey(c.FieldNumber("REQKEY")) {}
  // Every column must be found; a table lacking any one of them makes each cache call fail.
  bool Complete() const noexcept {
    return key1 && key2 && type && dhtml && expDate && expTime && expHits && hits && data && reqKey;
  }
  std::uint16_t key1, key2, type, dhtml, expDate, expTime, expHits, hits, data, reqKey;
};

// The 32-bit columns hold the values as signed numbers.
std::int32_t IntOf(plugin::Cursor& c, std::uint16_t field) {
  return static_cast<std::int32_t>(c.GetField(field).integer());
}

bool PutInt(plugin::Cursor& c, std::uint16_t field, std::int32_t value) {
  return c.PutField(field, std::to_string(value)) == dbe::kOk;
}

// Clears the record buffer first. The keys are stored as their signed 32-bit form, so 0xFFFFFFFF
// is written as -1.
bool PutKeys(plugin::Cursor& c, const CacheColumns& col, std::uint32_t key1, std::uint32_t key2) {
  return c.InitRecord() == dbe::kOk && PutInt(c, col.key1, static_cast<std::int32_t>(key1)) &&
         PutInt(c, col.key2, static_cast<std::int32_t>(key2));
}

// A byte-for-byte comparison of REQKEY with the request key.
bool SameRequest(plugin::Cursor& c, const CacheColumns& col, std::string_view requestKey) {
  const std::vector<std::uint8_t>& stored = c.GetField(col.reqKey).bytes();
  return stored.size() == requestKey.size() &&
         (requestKey.empty() || std::memcmp(stored.data(), requestKey.data(), requestKey.size()) == 0);
}

// Copies the DATA of the record buffer to outPath in blocks; true when
// every byte read was written, there was at least one, and the last read
// ended at the end of the BLOB.
bool CopyPage(plugin::Cursor& c, std::uint16_t data, const char* outPath) {
  if (c.OpenBlobField(data, false) != dbe::kOk) return false;
  std::uint64_t read = 0;
  std::uint64_t written = 0;
  dbe::Status last = dbe::kOk;
  {
    platform::UniqueFd out = platform::CreateEmptied(outPath, kPageFileMode);
    if (out) {
      std::array<char, kCacheBlock> block;
      std::uint32_t got = 0;
      do {
        last = c.ReadBlobRange(data, static_cast<std::uint32_t>(read), block, &got);
        read += got;
        if (got > 0 && platform::WriteAll(out.get(), std::string_view(block.data(), got))) written += got;
      } while (got > 0 && last == dbe::kOk);
    }
  }
  c.FreeBlobField(data);
  return read == written && written > 0 && last == dbe::kEndOfBlob;
}

// Writes the page file into DATA of the record buffer with plain reads;
// the number of bytes, or -1 on a failure.
std::int64_t FillPage(plugin::Cursor& c, std::uint16_t data, const char* outPath) {
  platform::UniqueFd in = platform::OpenRegularForReading(outPath);
  if (!in || c.OpenBlobField(data, true) != dbe::kOk) return -1;
  std::array<char, kCacheBlock> block;
  std::int64_t total = 0;
  for (;;) {
    const long got = platform::ReadSome(in.get(), block.data(), block.size());
    if (got == 0) break;
    if (got < 0 || total + got > UINT32_MAX ||
        c.WriteBlobRange(data, static_cast<std::uint32_t>(total),
                         std::string_view(block.data(), static_cast<std::size_t>(got))) != dbe::kOk) {
      total = -1;
      break;
    }
    total += got;
  }
  return total;
}

// Today's day number and the second of the day, read together.
struct ClockReading {
  std::int32_t today = 0;
  std::int32_t seconds = 0;
};

// One LocalNow feeds both values, so around midnight the day and the second cannot come from
// different days.
ClockReading ReadClock() noexcept {
  const plugin::LocalDateTime now = plugin::LocalNow();
  return {static_cast<std::int32_t>(plugin::DayNumber(now.year, now.month, now.day)),
          now.hour * 3600 + now.minute * 60 + now.second};
}

// The expiry of a page stored now.
struct Expiry {
  std::int32_t date = 0;
  std::int32_t time = 0;
};

// Hit rows get kHitRowDays and days rows get amount days. Minutes, hours, and any other type
// counted in seconds add to the time and carry into the date: 86000 s plus 10 minutes gives
// date+1, time 200. The date is capped at INT32_MAX.
Expiry ExpiryOf(int cacheType, int amount, std::int32_t today, std::int32_t seconds) {
  std::int64_t date = today;
  std::int64_t time = seconds;
  switch (cacheType) {
    case kCacheHits:
      date += kHitRowDays;
      break;
    case kCacheDays:
      date += amount;
      break;
    default: {
      const std::int64_t unit = cacheType == kCacheMinutes ? 60 : cacheType == kCacheHours ? 3600 : 1;
      time += unit * amount;
      date += time / kSecondsPerDay;
      time %= kSecondsPerDay;
    }
  }
  return {static_cast<std::int32_t>(std::min<std::int64_t>(date, INT32_MAX)), static_cast<std::int32_t>(time)};
}

}  // namespace

// Command 3 with components "a","bc" gives "3;2;1:a2:bc". A form adds "F", its field count, and
// each name and value, length-prefixed.
std::string RequestKey(const RequestType& request, const plugin::FormType* form) {
  std::string key = std::to_string(request.command) + ';' + std::to_string(request.componentCount) + ';';
  for (int i = 1; i <= request.componentCount; ++i) AppendPart(key, request.Component(i));
  if (form) {
    key += "F" + std::to_string(form->FieldCount()) + ';';
    for (std::int32_t i = 0; i < form->FieldCount(); ++i) {
      const plugin::FormField& f = form->Field(i);
      AppendPart(key, f.name);
      AppendPart(key, f.ValueBytes());
    }
  }
  return key;
}

void SetCacheMaxRows(std::int32_t rows) noexcept { g_maxRows.store(rows); }

std::int32_t CacheMaxRows() noexcept { return g_maxRows.load(); }

// A negative setting falls back to the server default.
void ReadCacheMaxRows() {
  const std::int32_t rows = settings::ReadInt(HttpServIni(), settings::kCacheMaxRows);
  SetCacheMaxRows(rows < 0 ? DefaultMaxRows() : rows);
}

// Expiry is strict: a row that expires at the current second is still live.
bool DateExpired(std::int32_t expDate, std::int32_t expTime) noexcept {
  const ClockReading now = ReadClock();
  return expDate < now.today || (expDate == now.today && expTime < now.seconds);
}

// Finds the row by both keys on index 0. A hit row stays live while EXPHITS exceeds HITS: EXPHITS
// 3 serves three times and the fourth is a miss. Each hit raises HITS and moves EXPDATE
// kHitRowDays ahead. Other rows live until their expiry. A live row whose page copies sets
// *noTemplate from DHTML.
bool CacheLookup(std::string_view requestKey, std::uint32_t key1, std::uint32_t key2, int* noTemplate,
                 const char* outPath) {
  std::lock_guard lock(g_cacheLock);
  plugin::Cursor c(kCacheTable, false, kViewDatabase);
  if (c.OpenStatus() != dbe::kOk) return false;
  const CacheColumns col(c);
  if (!col.Complete() || !PutKeys(c, col, key1, key2) || c.GetRecordForKey(0) != dbe::kOk) return false;
  // Another request of the same keys: a miss that leaves the row alone.
  if (!SameRequest(c, col, requestKey)) return false;
  bool live = false;
  if (IntOf(c, col.type) == kCacheHits) {
    const std::int32_t hits = IntOf(c, col.hits);
    if (IntOf(c, col.expHits) > hits) {
      live = PutInt(c, col.hits, hits + 1) && PutInt(c, col.expDate, plugin::TodayDayNumber() + kHitRowDays) &&
             c.ModifyRecord(false, true) == dbe::kOk;
    }
  } else {
    live = !DateExpired(IntOf(c, col.expDate), IntOf(c, col.expTime));
  }
  bool served = false;
  if (live && CopyPage(c, col.data, outPath)) {
    *noTemplate = IntOf(c, col.dhtml);
    served = true;
  }
  c.SaveChanges();
  return served;
}

// Replaces any row of the same keys. A new row is refused once the table holds CacheMaxRows rows,
// so a limit of 0 refuses every new row but still allows replacements. The row is inserted only
// when the page file gave at least one byte.
bool CacheStore(std::string_view requestKey, std::uint32_t key1, std::uint32_t key2, int cacheType,
                int cacheAmount, int noTemplate, const char* outPath) {
  std::lock_guard lock(g_cacheLock);
  plugin::Cursor c(kCacheTable, false, kViewDatabase);
  if (c.OpenStatus() != dbe::kOk) return false;
  const CacheColumns col(c);
  if (!col.Complete() || !PutKeys(c, col, key1, key2)) return false;
  if (c.GetRecordForKey(0) == dbe::kOk) {
    // PutKeys clears the buffer again after the delete, so the new row starts from the keys alone.
    if (c.DeleteRecord() != dbe::kOk || !PutKeys(c, col, key1, key2)) return false;
  } else if (const std::int32_t limit = CacheMaxRows(); c.RecordCount() >= static_cast<std::uint32_t>(limit)) {
    // The limit is logged once until a store succeeds.
    if (!std::exchange(g_limitLogged, true)) {
      plugin::LogLine("The database page cache holds " + std::to_string(limit) +
                      " rows ([LarkDB] CacheMaxRows): new pages are not kept");
    }
    return false;
  }
  const ClockReading now = ReadClock();
  const Expiry expiry = ExpiryOf(cacheType, cacheAmount, now.today, now.seconds);
  bool ok = PutInt(c, col.type, cacheType) && PutInt(c, col.dhtml, noTemplate) &&
            PutInt(c, col.expDate, expiry.date) && PutInt(c, col.expTime, expiry.time) &&
            c.PutField(col.reqKey, requestKey, false, false, false) == dbe::kOk;
  if (ok && cacheType == kCacheHits) ok = PutInt(c, col.expHits, cacheAmount) && PutInt(c, col.hits, 0);
  bool stored = false;
  if (ok) {
    const std::int64_t size = FillPage(c, col.data, outPath);
    stored = size > 0 && c.InsertRecord(true) == dbe::kOk;
    c.FreeBlobField(col.data);
  }
  c.SaveChanges();
  if (stored) g_limitLogged = false;
  return stored;
}

// One step per call: moves to the next row, wrapping to the first at the end, and deletes it if
// expired. Calls on the same cursor walk the table. True only when a row was deleted.
bool SweepOneRow(plugin::Cursor& cursor) {
  std::lock_guard lock(g_cacheLock);
  const CacheColumns col(cursor);
  if (!col.Complete()) return false;
  if (cursor.Next() != dbe::kOk && (cursor.SetToBegin() != dbe::kOk || cursor.Next() != dbe::kOk)) return false;
  if (!DateExpired(IntOf(cursor, col.expDate), IntOf(cursor, col.expTime))) return false;
  const bool deleted = cursor.DeleteRecord() == dbe::kOk;
  cursor.SaveChanges();
  return deleted;
}

}  // namespace lark::larkdb
