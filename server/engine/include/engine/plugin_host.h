// The request engine's calls into the plug-in host: the page of a GET or
// HEAD to a "$" path, the three steps of a streamed POST, the table side of
// a completion message 1027, the page of a "$RUN" token of the server's
// template pass, and the console's applications list. The host reads and
// writes the slot's records through RequestEngine's accessors (URL, reply
// file, SERVERDATA, busy count, receive queue).
//
// NoPlugins stands in until the host exists: every "$" page and every POST
// answers 404 and the applications list is empty.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace lark::server {

// One row of the applications list: a table entry in use.
struct PluginRow {
  std::string name;     // the upper-cased library name ("LARKDB.DLL")
  int32_t usage = 0;    // calls in progress
  int32_t hits = 0;     // calls since it was loaded
  int32_t threads = 0;  // calls finished on a worker thread
};

inline constexpr int kPluginEntries = 24;

class PluginHost {
 public:
  virtual ~PluginHost() = default;
  // The reply file is already TempDir + "DLL" + cid + ".HTM". Answers the
  // status (0 and 1 already read as 404 and 200) or 2: a worker finishes
  // and posts 1027. For 2 the host leaves the slot busy (busy count + 1,
  // in a call); the engine takes the count back when the 1027 arrives.
  virtual int32_t CallPluginPage(int cid) = 0;
  // 0 when the plug-in takes the body; else the status of the refusal.
  virtual int32_t BeginPluginPost(int cid) = 0;
  // Passes what the receive queue holds; sets *end when the body is over.
  virtual void ResumePluginPost(int cid, bool* end) = 0;
  // The status, or 2 as for a page.
  virtual int32_t EndPluginPost(int cid) = 0;
  // A 1027 arrived for a slot waiting on its plug-in: count the thread,
  // release the table entry, unload when asked, refresh the console row.
  virtual void PageFinished(int cid) = 0;
  // The page of a "$RUN" token: argument "$NAME.rest" goes to the plug-in's
  // MAKEPAGE with Sync set, writing to outPath (a LARK_PATH_BUF buffer the
  // plug-in may rewrite). Called on the thread of the template run; answers
  // the status (404 when there is no such plug-in).
  virtual int32_t RunPluginToken(std::string_view argument, int cid, char* outPath) = 0;
  // Entry 1..kPluginEntries of the table; false when it is free.
  virtual bool DLLInfo(int entry, PluginRow* row) = 0;
  // The console's "Unload" of an entry (when it is busy, it is unloaded as
  // soon as its last call ends).
  virtual void UnloadDLL(int entry) = 0;
};

class NoPlugins final : public PluginHost {
 public:
  int32_t CallPluginPage(int) override { return 404; }
  int32_t BeginPluginPost(int) override { return 404; }
  void ResumePluginPost(int, bool* end) override { *end = true; }
  int32_t EndPluginPost(int) override { return 404; }
  void PageFinished(int) override {}
  int32_t RunPluginToken(std::string_view, int, char*) override { return 404; }
  bool DLLInfo(int, PluginRow*) override { return false; }
  void UnloadDLL(int) override {}
};

}  // namespace lark::server
