// Column numbers of ldviews and ldlinks, kept for the library's life.
#include "larkdb/view_tables.h"

#include <mutex>
#include <string>

namespace lark::larkdb {
namespace {

struct Kept {
  std::mutex lock;
  bool views = false;
  bool links = false;
  ViewColumns viewColumns;
  LinkColumns linkColumns;
};

Kept& kept() {
  static Kept k;
  return k;
}

}  // namespace

const ViewColumns& ViewColumnNumbers(const plugin::Cursor& c) {
  Kept& k = kept();
  std::lock_guard guard(k.lock);
  if (!k.views) {
    ViewColumns& v = k.viewColumns;
    v.vname = c.FieldNumber("VNAME");
    v.vtype = c.FieldNumber("VTYPE");
    v.vallowowner = c.FieldNumber("VALLOWOWNER");
    v.vallowmacros = c.FieldNumber("VALLOWMACROS");
    v.vtmplpath = c.FieldNumber("VTMPLPATH");
    v.vmain = c.FieldNumber("VMAIN");
    k.views = true;
  }
  return k.viewColumns;
}

const LinkColumns& LinkColumnNumbers(const plugin::Cursor& c) {
  Kept& k = kept();
  std::lock_guard guard(k.lock);
  if (!k.links) {
    LinkColumns& l = k.linkColumns;
    l.vname = c.FieldNumber("VNAME");
    l.vtoken = c.FieldNumber("VTOKEN");
    l.vtable = c.FieldNumber("VTABLE");
    l.vdatabase = c.FieldNumber("VDATABASE");
    l.vindex = c.FieldNumber("VINDEX");
    l.vexpr = c.FieldNumber("VEXPR");
    l.masttable = c.FieldNumber("MASTTABLE");
    l.mastfield = c.FieldNumber("MASTFIELD");
    l.detlfield = c.FieldNumber("DETLFIELD");
    l.vreread = c.FieldNumber("VREREAD");
    k.links = true;
  }
  return k.linkColumns;
}

std::uint16_t KeptTemplatePathColumn() {
  Kept& k = kept();
  std::lock_guard guard(k.lock);
  return k.views ? k.viewColumns.vtmplpath : 0;
}

std::string ColumnText(plugin::Cursor& cursor, std::uint16_t column) {
  return column == 0 ? std::string() : cursor.GetFieldText(column);
}

bool ColumnFlag(plugin::Cursor& cursor, std::uint16_t column) {
  return column != 0 && !cursor.GetFieldText(column).empty();
}

}  // namespace lark::larkdb
