// Column numbers of ldviews and ldlinks, kept for the library's life.
#include "larkdb/view_tables.h"

#include <mutex>
#include <string>

namespace lark::larkdb {
namespace {

// One store serves the whole process: views and links tell whether each column set has been
// filled, and the mutex guards all four members.
struct Kept {
  std::mutex lock;
  bool views = false;
  bool links = false;
  ViewColumns viewColumns;
  LinkColumns linkColumns;
};

Kept& kept() {
  // A function-local static is built on first use, and C++ makes that first construction
  // thread-safe.
  static Kept k;
  return k;
}

// A column's name and where its number is kept.
template <class Columns>
struct ColumnName {
  std::string_view name;
  // The pointer to member lets one name table fill either column struct.
  std::uint16_t Columns::*number;
};

constexpr ColumnName<ViewColumns> kViewColumnNames[] = {
    {"VNAME", &ViewColumns::vname},           {"VTYPE", &ViewColumns::vtype},
    {"VALLOWOWNER", &ViewColumns::vallowowner}, {"VALLOWMACROS", &ViewColumns::vallowmacros},
    {"VTMPLPATH", &ViewColumns::vtmplpath},   {"VMAIN", &ViewColumns::vmain},
};

constexpr ColumnName<LinkColumns> kLinkColumnNames[] = {
    {"VNAME", &LinkColumns::vname},         {"VTOKEN", &LinkColumns::vtoken},
    {"VTABLE", &LinkColumns::vtable},       {"VDATABASE", &LinkColumns::vdatabase},
    {"VINDEX", &LinkColumns::vindex},       {"VEXPR", &LinkColumns::vexpr},
    {"MASTTABLE", &LinkColumns::masttable}, {"MASTFIELD", &LinkColumns::mastfield},
    {"DETLFIELD", &LinkColumns::detlfield}, {"VREREAD", &LinkColumns::vreread},
};

// The numbers, looked up once: *done tells whether they were.
template <class Columns, std::size_t N>
const Columns& LookUp(const plugin::Cursor& c, bool* done, Columns* out, const ColumnName<Columns> (&names)[N]) {
  std::lock_guard guard(kept().lock);
  // The numbers come from the first cursor passed; every later call returns the stored numbers,
  // whatever cursor it passes.
  if (!*done) {
    for (const auto& column : names) out->*column.number = c.FieldNumber(column.name);
    *done = true;
  }
  // The reference is used after the lock is released, which holds because the struct is written
  // only once, before done is set.
  return *out;
}

}  // namespace

const ViewColumns& ViewColumnNumbers(const plugin::Cursor& c) {
  Kept& k = kept();
  return LookUp(c, &k.views, &k.viewColumns, kViewColumnNames);
}

const LinkColumns& LinkColumnNumbers(const plugin::Cursor& c) {
  Kept& k = kept();
  return LookUp(c, &k.links, &k.linkColumns, kLinkColumnNames);
}

std::uint16_t KeptTemplatePathColumn() {
  Kept& k = kept();
  std::lock_guard guard(k.lock);
  // This gives 0 until ViewColumnNumbers has run, and callers treat 0 as "not known".
  return k.views ? k.viewColumns.vtmplpath : 0;
}

std::string ColumnText(plugin::Cursor& cursor, std::uint16_t column) {
  // Column 0 gives empty text without reading the cursor.
  return column == 0 ? std::string() : cursor.GetFieldText(column);
}

bool ColumnFlag(plugin::Cursor& cursor, std::uint16_t column) {
  // Any non-empty text counts as set, so "N" or "0" reads as true too.
  return column != 0 && !cursor.GetFieldText(column).empty();
}

}  // namespace lark::larkdb
