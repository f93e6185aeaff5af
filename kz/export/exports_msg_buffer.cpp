// The six exports on a caller's message buffer: they need no handle and
// only take the engine lock. A null buffer is left alone.
#include "export_call.h"
#include "kz/msg_buffer.h"

using namespace lark::kz;
using namespace lark::kz::api;

LARK_EXPORT void ClearMsg(MsgBuffer* msg) {
  LockedCall<int>("ClearMsg", 0, [&] {
    if (msg) lark::kz::ClearMsg(*msg);
    return 1;
  });
}

LARK_EXPORT void AddLine(MsgBuffer* msg, const uint8_t* line) {
  LockedCall<int>("AddLine", 0, [&] {
    if (msg) lark::kz::AddLine(*msg, Str(line));
    return 1;
  });
}

LARK_EXPORT void InsertLine(MsgBuffer* msg, const uint8_t* line, int32_t index) {
  LockedCall<int>("InsertLine", 0, [&] {
    if (msg) lark::kz::InsertLine(*msg, Str(line), index);
    return 1;
  });
}

LARK_EXPORT void DeleteLine(MsgBuffer* msg, int32_t index) {
  LockedCall<int>("DeleteLine", 0, [&] {
    if (msg) lark::kz::DeleteLine(*msg, index);
    return 1;
  });
}

LARK_EXPORT void DisposeMsg(MsgBuffer* msg) {
  LockedCall<int>("DisposeMsg", 0, [&] {
    if (msg) lark::kz::DisposeMsg(*msg);
    return 1;
  });
}

LARK_EXPORT void AddIAddr(MsgBuffer* msg, const uint8_t* address) {
  LockedCall<int>("AddIAddr", 0, [&] {
    if (msg) lark::kz::AddIAddr(*msg, Str(address));
    return 1;
  });
}
