// The tables that describe the views, in the database "LARKDB": ldviews
// (one row per view) and ldlinks (one row per cursor of a view, visited in
// the order of its key VNAME, VTOKEN, VTABLE), and the numbers of the
// columns the plug-in reads, looked up by name once per library life.
#pragma once

#include <cstdint>
#include <string_view>

#include "pluginlib/cursor.h"

namespace lark::larkdb {

inline constexpr std::string_view kViewDatabase = "LARKDB";
inline constexpr std::string_view kViewsTable = "ldviews";
inline constexpr std::string_view kLinksTable = "ldlinks";

inline constexpr std::size_t kVTokenMax = 59;

struct ViewColumns {
  std::uint16_t vname = 0, vtype = 0, vallowowner = 0, vallowmacros = 0, vtmplpath = 0, vmain = 0;
};

struct LinkColumns {
  std::uint16_t vname = 0, vtoken = 0, vtable = 0, vdatabase = 0, vindex = 0, vexpr = 0, masttable = 0,
                mastfield = 0, detlfield = 0, vreread = 0;
};

// The column numbers, looked up on the given open cursor the first time
// (later calls answer the kept numbers). A column the table lacks is 0.
const ViewColumns& ViewColumnNumbers(const plugin::Cursor& views);
const LinkColumns& LinkColumnNumbers(const plugin::Cursor& links);
// The kept number of VTMPLPATH, or 0 when ldviews was never looked up.
std::uint16_t KeptTemplatePathColumn();

// Text of a column, "" for column 0; a logical column reads true.
std::string ColumnText(plugin::Cursor& cursor, std::uint16_t column);
bool ColumnFlag(plugin::Cursor& cursor, std::uint16_t column);

}  // namespace lark::larkdb
