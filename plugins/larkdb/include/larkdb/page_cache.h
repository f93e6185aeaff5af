// The page cache: finished pages kept in the table LDCACHE of "LARKDB" and
// served again by "!query" without opening the view or running the
// template.
//
// A row is found by KEY1 (the CRC of the request) and KEY2 (the template's
// time, plus the form's checksum for a POST), both stored as their signed
// 32-bit values. Since KEY1 can be forged, each row also keeps REQKEY, the
// whole canonical request; a row whose REQKEY differs is a miss that is
// neither counted nor written. Expiry is by seconds, minutes, hours or days
// (the date and time test on EXPDATE and EXPTIME) or by hits (TYPE 5).
// Pages go out to every client that the view admits; nothing is noticed
// when the view's tables change.
//
// Lookups, stores and the sweeper's steps hold one lock. Each call takes
// its own block buffer. Every failure only makes the page be made anew or
// not kept.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "larkdb/request.h"
#include "pluginlib/cursor.h"
#include "pluginlib/form_type.h"

namespace lark::larkdb {

inline constexpr std::string_view kCacheTable = "LDCACHE";
inline constexpr std::size_t kCacheBlock = 16384;
// A TYPE 5 row lives until this many days after its last hit.
inline constexpr std::int32_t kHitRowDays = 30;

// The canonical request of the key: the command code, the number of
// components and each component with its length, and for a form every
// field's name and value with their lengths in form order. Made from the
// request as parsed, before the view step changes it.
std::string RequestKey(const RequestType& request, const plugin::FormType* form);

// The most rows the cache holds ([LarkDB] CacheMaxRows, read at attach;
// tests set it). A store that would add a row beyond it keeps nothing.
void SetCacheMaxRows(std::int32_t rows) noexcept;
std::int32_t CacheMaxRows() noexcept;
// Reads [LarkDB] CacheMaxRows of HTTPSERV.INI (a value below 0 reads as
// the default).
void ReadCacheMaxRows();

// The date and time test: expired when expDate is before today, or today
// with expTime before the present second of the day.
bool DateExpired(std::int32_t expDate, std::int32_t expTime) noexcept;

// Copies the page of (key1, key2) whose REQKEY is requestKey to outPath
// (created anew) in blocks of kCacheBlock bytes; true when the whole page
// was written, and *noTemplate then holds the flag the page's run left.
// A TYPE 5 row counts the hit first.
bool CacheLookup(std::string_view requestKey, std::uint32_t key1, std::uint32_t key2, int* noTemplate,
                 const char* outPath);
// Keeps the page at outPath (read with plain reads) under (key1, key2),
// replacing a row of those keys; an empty page is not kept. True when
// stored.
bool CacheStore(std::string_view requestKey, std::uint32_t key1, std::uint32_t key2, int cacheType,
                int cacheAmount, int noTemplate, const char* outPath);

// One step of the sweeper on its cursor over LDCACHE, under the cache
// lock: reads the next row (at the end, the first) and deletes it when the
// date and time test says it expired. True when a row was deleted.
bool SweepOneRow(plugin::Cursor& cursor);

}  // namespace lark::larkdb
