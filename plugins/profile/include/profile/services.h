// What the profile commands use outside themselves: the page-script
// engine, the session pool, the realm store of the server interface
// library, the insert of a new user and the FIELDS sync. The plug-in fills
// them with the real ones; tests put stand-ins in their place.
#pragma once

#include <cstdint>
#include <functional>

#include "dbe/status.h"
#include "lark/hostapi.h"
#include "lark/serverdata.h"
#include "lark/template.h"

namespace lark::plugin {
class Cursor;
}

namespace lark::profile {

struct ProfileServices {
  // MAKEFILE of the page-script engine: 1 when it wrote the page.
  std::function<std::int32_t(SERVERDATA* sd, const TemplateType* tpl, void* context, const char* outPath)> makeFile;
  // A database session slot (wait: up to 10 more tries a second apart);
  // 0 when none.
  std::function<int(int wait)> acquireSlot;
  std::function<void(int slot)> releaseSlot;
  // The entries of the connection's realm: their count, and one of them
  // (false, with both texts empty, when it is gone).
  std::function<std::int32_t(std::int32_t cid)> userCount;
  std::function<bool(std::int32_t cid, std::int32_t index, USERINFO* info)> userInfo;
  // Inserts the record buffer of the cursor on USERS as a new user.
  std::function<dbe::Status(plugin::Cursor& users)> insertUser;
  // Called on each request that holds a session slot (FieldsSync::Run).
  std::function<void()> syncFields;
  // Tells the page-script engine that a request thread ends
  // (DELDLLBYTHREAD).
  std::function<void()> threadDone;
};

// The real ones: EngineMakeFile, the library's session pool, HostGetUserCnt
// and HostGetUserInfo, Cursor::InsertRecord and EngineThreadDone;
// syncFields does nothing until the plug-in sets it.
ProfileServices DefaultServices();

}  // namespace lark::profile
