// The request engine's calls into the plug-in host: the page of a GET or
// HEAD to a "$" path, the three steps of a streamed POST, and the table
// side of a completion message 1027. The host reads and writes the slot's
// records through RequestEngine's accessors (URL, reply file, SERVERDATA,
// busy count, receive queue).
//
// NoPlugins stands in until the host exists: every "$" page and every POST
// answers 404.
#pragma once

#include <cstdint>

namespace lark::server {

class PluginHost {
 public:
  virtual ~PluginHost() = default;
  // The reply file is already TempDir + "DLL" + cid + ".HTM". Answers the
  // status (0 and 1 already read as 404 and 200) or 2: a worker finishes
  // and posts 1027. For 2 the host leaves the slot busy (busy count + 1,
  // in a call); the engine takes the count back when the 1027 arrives.
  virtual int32_t CallPluginPage(int cid) = 0;
  // True when the plug-in takes the body.
  virtual bool BeginPluginPost(int cid) = 0;
  // Passes what the receive queue holds; sets *end when the body is over.
  virtual void ResumePluginPost(int cid, bool* end) = 0;
  // The status, or 2 as for a page.
  virtual int32_t EndPluginPost(int cid) = 0;
  // A 1027 arrived for a slot waiting on its plug-in: count the thread,
  // release the table entry, unload when asked, refresh the console row.
  virtual void PageFinished(int cid) = 0;
};

class NoPlugins final : public PluginHost {
 public:
  int32_t CallPluginPage(int) override { return 404; }
  bool BeginPluginPost(int) override { return false; }
  void ResumePluginPost(int, bool* end) override { *end = true; }
  int32_t EndPluginPost(int) override { return 404; }
  void PageFinished(int) override {}
};

}  // namespace lark::server
