// Filters of cursors: a checked filter buffer becomes a condition that
// moves, counts and sequence numbers honour while it is active.
#include <algorithm>

#include "errors.h"
#include "filter_sql.h"
#include "internal.h"

namespace dbe {

using namespace detail;

Status AddFilter(Cursor* cursor, const std::uint8_t* buf, std::size_t len, std::uint16_t priority,
                 Filter** out) noexcept {
  return Guarded([&]() -> Status {
    if (Status s = Check(cursor); s != kOk) return s;
    if (!out || (!buf && len > 0)) return SetError(kInvalidHandle);
    std::vector<FilterField> fields;
    for (std::size_t i = 0; i < cursor->table->fields.size(); ++i) {
      fields.push_back({cursor->table->fields[i].type, cursor->table->quoted[i]});
    }
    Predicate where;
    std::string why;
    Status s = TranslateFilter(std::span<const std::uint8_t>(buf, len), fields, &where, &why);
    if (s != kOk) return SetError(s, cursor->table->name, {}, why);
    auto f = std::make_unique<Filter>();
    f->owner = cursor;
    f->priority = priority;
    f->where = std::move(where);
    *out = f.get();
    cursor->filters.push_back(std::move(f));
    return kOk;
  });
}

namespace {

// A filter of the cursor: looked up in its list, so that a dropped one is
// refused without being touched.
Status FindFilter(Cursor* cursor, Filter* filter) {
  if (Status s = Check(cursor); s != kOk) return s;
  for (const auto& f : cursor->filters) {
    if (f.get() == filter) return kOk;
  }
  return SetError(kInvalidHandle, cursor->table->name, {}, "not a filter of this cursor");
}

}  // namespace

Status ActivateFilter(Cursor* cursor, Filter* filter) noexcept {
  return Guarded([&]() -> Status {
    if (Status s = FindFilter(cursor, filter); s != kOk) return s;
    filter->active = true;
    RebuildFixedWhere(cursor);
    cursor->pos = Position{};
    ForgetCurrent(cursor);
    return kOk;
  });
}

Status DropFilter(Cursor* cursor, Filter* filter) noexcept {
  return Guarded([&]() -> Status {
    if (Status s = FindFilter(cursor, filter); s != kOk) return s;
    auto& list = cursor->filters;
    list.erase(std::remove_if(list.begin(), list.end(),
                              [filter](const std::unique_ptr<Filter>& f) { return f.get() == filter; }),
               list.end());
    RebuildFixedWhere(cursor);
    cursor->pos = Position{};
    ForgetCurrent(cursor);
    return kOk;
  });
}

}  // namespace dbe
