// A server for the library's tests: three connection slots (1 connected
// with a request and headers, 2 free, 3 connected before its head was
// read), a driven clock, and a record of what the library set.
#pragma once

#include <array>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "hostapi/server_view.h"
#include "lark/hostapi.h"

namespace lark::test {

// Connection numbers index slots directly; slots has four entries, so cids 1 to 3 fit and slot 0
// is left at its defaults.
class FakeView final : public hostapi::ServerView {
 public:
  struct Slot {
    bool connected = false;
    std::string peer;
    uint8_t method = 0, version = 0;
    std::string url, realm;
    std::vector<std::string> headers;
    bool deleteAfterSend = false, directReturn = false;
    // -1 marks a status the library never set.
    int32_t status = -1;
    std::string mimeExt;
  };

  FakeView() {
    Slot& a = slots[1];
    a.connected = true;
    a.peer = "10.0.0.1";
    a.method = 1;
    a.version = 2;
    a.url = "a/b.htm";
    a.realm = "Larkspire";
    // The headers use the "Name=Value" form the accessors split at '='; "X-Empty=" has an empty
    // value.
    a.headers = {"User-Agent=Mozilla/4.0", "Accept=*/*", "X-Empty=", "Authorization=Basic dTpw"};
    // Slot 3 is connected with only a peer address: it has no method, version, URL or headers.
    slots[3].connected = true;
    slots[3].peer = "10.0.0.3";
  }

  int MaxSockets() const noexcept override { return 3; }
  MsgHandle Window() const noexcept override { return window; }
  int64_t NowMs() const noexcept override { return nowMs; }
  std::string_view HomeDir() const noexcept override { return "/srv/home/"; }
  std::string_view TempDir() const noexcept override { return "/srv/temp/"; }
  void ReadSlot(int cid, hostapi::SlotReader& reader) const noexcept override {
    // The lock is held while the slot is copied and while the reader's callback runs.
    std::lock_guard lock(mutex);
    const Slot& s = slots.at(static_cast<size_t>(cid));
    hostapi::SlotRequest r;
    r.connected = s.connected;
    r.peerAddress = s.peer;
    r.method = s.method;
    r.version = s.version;
    r.url = s.url;
    r.headers = s.headers;
    r.realm = s.realm;
    // The reader gets a SlotRequest built for this call, not the Slot itself.
    reader.Read(r);
  }
  void SetDeleteAfterSend(int cid) noexcept override { slots.at(static_cast<size_t>(cid)).deleteAfterSend = true; }
  void SetDirectReturn(int cid) noexcept override { slots.at(static_cast<size_t>(cid)).directReturn = true; }
  void SetReplyStatus(int cid, int32_t status) noexcept override { slots.at(static_cast<size_t>(cid)).status = status; }
  void SetReplyMimeExt(int cid, std::string_view key) noexcept override {
    slots.at(static_cast<size_t>(cid)).mimeExt = std::string(key);
  }
  // Keeps the services the library hands over at attachment; the tests call expireIdleUsers
  // through it.
  void BindLibrary(const hostapi::LibraryServices* s) noexcept override { services = s; }

  mutable std::mutex mutex;
  std::array<Slot, 4> slots;
  // Any non-null value works here; the tests compare it with the handle the library reports.
  MsgHandle window = reinterpret_cast<MsgHandle>(0x1234);
  // The driven clock starts well above zero; tests move it forward by adding milliseconds.
  int64_t nowMs = 5'000'000;
  const hostapi::LibraryServices* services = nullptr;
};

// Attaches a view for the length of a scope.
class Attached {
 public:
  // The constructor attaches and the destructor detaches, so the view must outlive this object;
  // copying is deleted so that detachment happens once.
  explicit Attached(FakeView& v) { LoadServer(static_cast<hostapi::ServerView*>(&v)); }
  ~Attached() { UnLoadServer(); }
  Attached(const Attached&) = delete;
  Attached& operator=(const Attached&) = delete;
};

// A short string from text.
inline std::string PStr(std::string_view text) {
  // The first byte holds the length, as in a short string: "abc" becomes the byte 3 followed by
  // "abc".
  std::string s(1, static_cast<char>(text.size()));
  s.append(text);
  return s;
}
// Hands the exports the string's raw bytes, length byte first; the string must outlive the
// pointer.
inline const unsigned char* P(const std::string& s) { return reinterpret_cast<const unsigned char*>(s.data()); }

}  // namespace lark::test
