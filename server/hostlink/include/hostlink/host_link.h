// The server's side of the server interface library (hostapi.so, which the
// program links): attaching it at Start and detaching it at Stop, the realm
// store's record of each request, the header lines libraries added, and the
// 60-second expiry of idle realm entries. It is also the ServerView through
// which the library reads the engine's slots from any thread.
#pragma once

#include <atomic>
#include <string>

#include "engine/request_engine.h"
#include "engine/server_interface.h"
#include "hostapi/server_view.h"
#include "lark/hostapi.h"
#include "platform/clock.h"

namespace lark::server {

class HostLink final : public ServerInterface, private hostapi::ServerView {
 public:
  explicit HostLink(const platform::Clock& clock) : clock_(clock) {}
  ~HostLink() override;
  HostLink(const HostLink&) = delete;
  HostLink& operator=(const HostLink&) = delete;

  // ServerInterface
  void LoadServer(RequestEngine& engine) override;
  void UnLoadServer() override;
  int AddUpdateUserItem(std::string_view user, std::string_view address, std::string_view realm) override;
  std::vector<std::string> AddedLines(int cid) override;
  void ClearHeaderLines(int cid) override;
  // Counts each removal in resource counter 9.
  void ExpireRealms() override;
  // GetRealmCnt and GetRealmUserCntByNo.
  std::vector<int32_t> RealmUserCounts() override;
  int32_t MemoryUsed() override { return ::GetMemoryUsed(); }

 private:
  // hostapi::ServerView
  int MaxSockets() const noexcept override { return maxSockets_; }
  MsgHandle Window() const noexcept override { return window_; }
  int64_t NowMs() const noexcept override { return clock_.NowMs(); }
  std::string_view HomeDir() const noexcept override { return homeDir_; }
  std::string_view TempDir() const noexcept override { return tempDir_; }
  void ReadSlot(int cid, hostapi::SlotReader& reader) const noexcept override;
  void SetDeleteAfterSend(int cid) noexcept override;
  void SetDirectReturn(int cid) noexcept override;
  void SetReplyStatus(int cid, int32_t status) noexcept override;
  void SetReplyMimeExt(int cid, std::string_view key) noexcept override;
  void BindLibrary(const hostapi::LibraryServices* services) noexcept override;

  const platform::Clock& clock_;
  RequestEngine* engine_ = nullptr;
  int maxSockets_ = 0;
  MsgHandle window_ = nullptr;
  std::string homeDir_;
  std::string tempDir_;
  std::atomic<const hostapi::LibraryServices*> services_{nullptr};
};

}  // namespace lark::server
