// The server's side of the server interface library.
#include "hostlink/host_link.h"

#include "engine/resources.h"
#include "lark/hostapi.h"
#include "support/text.h"

namespace lark::server {
namespace {

// A short string (length byte and up to 255 characters) of `text`.
struct PStr {
  // ToPStr writes the length byte and at most 255 characters of `text` into buf, so a longer text
  // reaches the library cut short.
  explicit PStr(std::string_view text) { ToPStr(buf, text); }
  const unsigned char* get() const { return buf; }
  unsigned char buf[HOSTAPI_TEXT_BUF];
};

}  // namespace

// The library was handed this object as its view at LoadServer, so it is detached before the
// object goes; with no engine bound there is nothing to detach.
HostLink::~HostLink() {
  if (engine_) UnLoadServer();
}

// A second load detaches the first one. The engine's values are copied into the fields before
// ::LoadServer, so the view's getters already answer during the attach and never reach into the
// engine afterwards.
void HostLink::LoadServer(RequestEngine& engine) {
  if (engine_) UnLoadServer();
  engine_ = &engine;
  maxSockets_ = engine.Sockets().MaxSockets();
  window_ = engine.Window();
  homeDir_ = engine.Config().homeDir;
  tempDir_ = engine.Config().tempDir;
  ::LoadServer(static_cast<hostapi::ServerView*>(this));
}

// engine_ is cleared only after the library has detached, so until then a library call can still
// read slots through it.
void HostLink::UnLoadServer() {
  ::UnLoadServer();
  engine_ = nullptr;
}

int HostLink::AddUpdateUserItem(std::string_view user, std::string_view address, std::string_view realm) {
  // Each PStr temporary lives until the end of this full expression, so all three pointers stay
  // valid for the whole call.
  return ::AddUpdateUserItem(PStr(user).get(), PStr(address).get(), PStr(realm).get());
}

std::vector<std::string> HostLink::AddedLines(int cid) {
  std::vector<std::string> lines;
  int32_t count = 0;
  // A failed count gives an empty list rather than an error.
  if (::GetAddedLinesCnt(&count, cid) != HOSTAPI_DONE) return lines;
  char buf[HOSTAPI_TEXT_BUF];
  for (int32_t i = 0; i < count; ++i)
    if (::GetAddedLine(buf, i, cid) == HOSTAPI_DONE) lines.emplace_back(buf);
  return lines;
}

void HostLink::ClearHeaderLines(int cid) { ::ClearHeaderLines(cid); }

void HostLink::ExpireRealms() {
  const hostapi::LibraryServices* services = services_.load();
  // Nothing is counted until the library has bound its services and offers expireIdleUsers.
  if (!services || !services->expireIdleUsers) return;
  // The counter is bumped once per entry removed: a call that removes 3 entries adds 3.
  for (int32_t n = services->expireIdleUsers(); n > 0; --n) CountResource(kExpiries);
}

std::vector<int32_t> HostLink::RealmUserCounts() {
  std::vector<int32_t> counts;
  const int32_t realms = ::GetRealmCnt();
  // The vector's index is the realm number, 0 to GetRealmCnt() - 1.
  for (int32_t r = 0; r < realms; ++r) counts.push_back(::GetRealmUserCntByNo(r));
  return counts;
}

// --- the view the library reads -------------------------------------------------

void HostLink::ReadSlot(int cid, hostapi::SlotReader& reader) const noexcept {
  // Every field is copied under the slot lock, so the reader sees one request and never a
  // half-updated one. Read itself runs while the lock is still held.
  const SharedSlot& shared = engine_->Shared(cid);
  std::lock_guard lock(shared.lock);
  hostapi::SlotRequest slot;
  slot.connected = shared.connected;
  slot.peerAddress = shared.peerAddress;
  slot.method = shared.method;
  slot.version = shared.version;
  slot.url = shared.url;
  slot.headers = shared.Headers();
  slot.realm = shared.realm;
  reader.Read(slot);
}

// The flag is atomic, so it is set without the slot lock.
void HostLink::SetDeleteAfterSend(int cid) noexcept { engine_->Sockets().Slot(cid).deleteAfterSend.store(true); }

void HostLink::SetDirectReturn(int cid) noexcept {
  // Reply fields are written under the same slot lock that ReadSlot takes.
  std::lock_guard lock(engine_->Shared(cid).lock);
  engine_->Reply(cid).directReturn = true;
}

void HostLink::SetReplyStatus(int cid, int32_t status) noexcept {
  std::lock_guard lock(engine_->Shared(cid).lock);
  engine_->Reply(cid).statusOverride = status;
}

void HostLink::SetReplyMimeExt(int cid, std::string_view key) noexcept {
  // The method is noexcept, so an allocation failure in assign is caught here rather than ending
  // the program. In that case the extension is left as it was. The key is cut to 12 characters.
  try {
    std::lock_guard lock(engine_->Shared(cid).lock);
    engine_->Reply(cid).mimeExt.assign(key.substr(0, 12));
  } catch (...) {
  }
}

// The pointer is atomic because ExpireRealms may run on another thread, which then sees either
// null or the whole table.
void HostLink::BindLibrary(const hostapi::LibraryServices* services) noexcept { services_.store(services); }

}  // namespace lark::server
