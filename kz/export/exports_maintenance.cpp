// Exports of the maintenance interface: adding and deleting message areas
// and file directories, and repairing a handle's area or directory. Each
// answers a byte, 1 or 0; the delete-files flags count by their low byte.
// A repair runs under the engine lock from start to end, its progress
// callbacks included.
#include "export_call.h"
#include "kz/maintenance.h"

using namespace lark::kz;
using namespace lark::kz::api;

LARK_EXPORT uint8_t AddSubboard(HandleRec* hr, const uint8_t* name, const uint8_t* subtype, const uint8_t* dataPath) {
  return HandleCall<uint8_t>("AddSubboard", hr, 0, [&](Handle& h) -> uint8_t {
    if (!subtype) return 0;
    auto s = CopyIn<kSubtypeSize>(subtype);
    return lark::kz::AddSubboard(h, Str(name), s, Str(dataPath)) ? 1 : 0;
  });
}

LARK_EXPORT uint8_t DeleteSubboard(HandleRec* hr, const uint8_t* name, int32_t deleteFiles) {
  return HandleCall<uint8_t>("DeleteSubboard", hr, 0, [&](Handle& h) -> uint8_t {
    return lark::kz::DeleteSubboard(h, Str(name), (deleteFiles & 0xFF) != 0) ? 1 : 0;
  });
}

LARK_EXPORT uint8_t AddDirectory(HandleRec* hr, const uint8_t* name, const uint8_t* dirHeader, const uint8_t* dataPath) {
  return HandleCall<uint8_t>("AddDirectory", hr, 0, [&](Handle& h) -> uint8_t {
    if (!dirHeader) return 0;
    auto d = CopyIn<kDirHeaderBytes>(dirHeader);
    return lark::kz::AddDirectory(h, Str(name), d, Str(dataPath)) ? 1 : 0;
  });
}

LARK_EXPORT uint8_t DeleteDirectory(HandleRec* hr, const uint8_t* name, int32_t deleteFiles) {
  return HandleCall<uint8_t>("DeleteDirectory", hr, 0, [&](Handle& h) -> uint8_t {
    return lark::kz::DeleteDirectory(h, Str(name), (deleteFiles & 0xFF) != 0) ? 1 : 0;
  });
}

LARK_EXPORT uint8_t RepairSubboard(HandleRec* hr, ::ProgressProc progress) {
  return HandleCall<uint8_t>("RepairSubboard", hr, 0, [&](Handle& h) -> uint8_t {
    return lark::kz::RepairSubboard(h, progress) ? 1 : 0;
  });
}

LARK_EXPORT uint8_t RepairLibrary(HandleRec* hr, ::ProgressProc progress) {
  return HandleCall<uint8_t>("RepairLibrary", hr, 0, [&](Handle& h) -> uint8_t {
    return lark::kz::RepairLibrary(h, progress) ? 1 : 0;
  });
}
