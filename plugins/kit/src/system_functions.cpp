// The connection, the library and the database engine: memory, ip, cid,
// homedir and bdeinfo.
#include <string>

#include "dbe/engine.h"
#include "functions.h"
#include "pluginlib/counted.h"
#include "pluginlib/session_pool.h"
#include "pluginlib/small_text.h"
#include "support/global.h"
#include "support/settings.h"
#include "support/text.h"

namespace lark::kit {
namespace {

// bdeinfo's lines: each label with its leading blanks, then the figure.
struct SysInfoLine {
  std::string_view label;
  // A pointer to a member of dbe::SysInfo, so one loop in BdeInfo can read all seven figures by
  // table.
  uint32_t dbe::SysInfo::*figure;
};
// The output follows this order: only the first label lacks "\n", so the text starts "BufferSpace:
// " and each label is padded to line up its colon.
constexpr SysInfoLine kSysInfoLines[] = {
    {"BufferSpace: ", &dbe::SysInfo::bufferSpace}, {"\n  HeapSpace: ", &dbe::SysInfo::heapSpace},
    {"\n    Drivers: ", &dbe::SysInfo::drivers},   {"\n    Clients: ", &dbe::SysInfo::clients},
    {"\n   Sessions: ", &dbe::SysInfo::sessions},  {"\n  Databases: ", &dbe::SysInfo::databases},
    {"\n    Cursors: ", &dbe::SysInfo::cursors},
};

}  // namespace

void Memory(Call& c) { c.value.PutInt(plugin::GetHeapBytes()); }

void Ip(Call& c) {
  // Without a connection, the value stays empty.
  if (!c.sd) return;
  char address[plugin::kAddressTextSize];
  c.value.Put(plugin::ClientAddressText(c.sd, address));
}

void Cid(Call& c) {
  if (c.sd) c.value.PutInt(c.sd->Cid);
}

// The setting as written, upper-cased but not resolved to a folder.
void HomeDir(Call& c) { c.value.Put(UpperAscii(settings::ReadText(HttpServIni(), settings::kHomeDir))); }

void BdeInfo(Call& c) {
  // While the slot is held, the engine is queried; if no slot can be had, the value is only the
  // failure text.
  plugin::ScopedSessionSlot slot(1);
  if (!slot) {
    c.value.Put("BeginSession FAILED");
    return;
  }
  dbe::SysInfo info;
  if (dbe::GetSysInfo(&info) != dbe::kOk) {
    c.value.Put("DbiGetSysInfo FAILED");
    return;
  }
  // The output has each label followed directly by its number, for example "BufferSpace: 123".
  for (const SysInfoLine& line : kSysInfoLines) {
    c.value.Put(line.label);
    c.value.PutInt(info.*line.figure);
  }
}

}  // namespace lark::kit
