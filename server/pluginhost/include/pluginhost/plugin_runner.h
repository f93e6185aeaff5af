// The plug-in host as the request engine sees it: makes the four calls of
// the plug-in interface for a connection, maps their results, streams a
// POST body, finishes a page when its worker's 1027 arrives, runs the page
// of a "$RUN" token from the template run's thread, and feeds the console's
// applications list. Everything but RunPluginToken runs on the server
// thread.
//
// A plug-in name that is not 1 to 8 letters, digits or "_" answers 404
// before the file system is touched; a missing library 404; one that cannot
// be loaded 404 with the notice "LoadLibrary Error: " and the loader's
// reason; a table whose 24 entries all have calls in progress 503. A call
// that must finish before it returns (Sync set) and answers 2 counts as
// failed (500): its usage and busy counts are taken back at once.
//
// The URL and the output path handed to a plug-in live in buffers of the
// slot that stay valid until the call (or its worker) has finished. The
// output file is removed before the call, so a plug-in that answers 1
// without writing it gets 404, never the page of an earlier connection.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/engine_events.h"
#include "engine/plugin_host.h"
#include "engine/request_engine.h"
#include "lark/serverdata.h"
#include "pluginhost/plugin_table.h"

namespace lark::server {

class PluginRunner final : public PluginHost {
 public:
  // folder: where plug-in libraries are found (the program folder).
  PluginRunner(RequestEngine& engine, EngineEvents& events, std::string folder);
  ~PluginRunner() override;

  int32_t CallPluginPage(int cid) override;
  int32_t BeginPluginPost(int cid) override;
  void ResumePluginPost(int cid, bool* end) override;
  int32_t EndPluginPost(int cid) override;
  void PageFinished(int cid) override;
  int32_t RunPluginToken(std::string_view argument, int cid, char* outPath) override;
  bool DLLInfo(int entry, PluginRow* row) override { return table_.Info(entry, row); }
  void UnloadDLL(int entry) override;

  PluginTable& Table() { return table_; }

 private:
  static constexpr std::size_t kUrlBuf = 257;  // a 255-character URL, its NUL and one spare

  struct SlotCall {
    PluginRef plugin;  // the library of the call, held until it ends
    char url[kUrlBuf] = {};
    char outPath[LARK_PATH_BUF] = {};
    int64_t postConsumed = 0;  // body bytes taken from the receive queue
  };

  // Finds or loads the library named by `path` for the slot. On failure
  // answers the status to send.
  int32_t AcquireFor(std::string_view path, bool notify, PluginRef* plugin);
  // Copies the slot's URL and reply file into its buffers.
  void FillBuffers(int cid);
  // A page or POST call begins on the server thread: the slot's buffers
  // filled, the library held by the slot, the console's rows shown, the
  // record asynchronous and the socket marked as in a call.
  Sock& BeginCall(int cid, const PluginRef& plugin);
  // The library has no entry point for the call: released, rows shown.
  int32_t RefuseCall(const PluginRef& plugin);
  // A call has ended on the server thread: the reply file is what the
  // plug-in left in the output buffer; the entry is released (and unloaded
  // when the plug-in asked); the console's rows follow.
  void EndCall(int cid);
  void ShowRows(const PluginRef& plugin);
  void Log(int cid, std::string_view text) { events_.LogLine(cid, text); }

  RequestEngine& engine_;
  EngineEvents& events_;
  PluginTable table_;
  std::vector<SlotCall> slots_;
  uint64_t shownLayout_ = 0;
};

}  // namespace lark::server
