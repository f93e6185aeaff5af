// The server as the server interface library sees it. The server hands a
// ServerView to LoadServer (as its `server` argument) and keeps it alive
// until UnLoadServer returns; the library reads and writes the server's
// connection slots only through it. Every member may be called from any
// thread and must not throw.
//
// Slot data is read under the slot's own lock (ReadSlot), so a library never
// sees a request while the server rewrites it: the server publishes a
// request when its head is complete and clears it at the next accept.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "lark/messages.h"

namespace lark::hostapi {

// One slot as published by the server. The views are valid only inside
// SlotReader::Read.
struct SlotRequest {
  bool connected = false;
  std::string_view peerAddress;      // the client's dotted address
  uint8_t method = 0;                // 1 GET, 2 HEAD, 3 POST, 0 other
  uint8_t version = 0;               // 1 HTTP/0.9, 2 HTTP/1.0 or 1.1, 0 other
  std::string_view url;              // without its leading "/"
  std::span<const std::string> headers;  // "Name=value", in arrival order
  std::string_view realm;            // "" until the head was read
};

class SlotReader {
 public:
  virtual void Read(const SlotRequest& slot) noexcept = 0;

 protected:
  ~SlotReader() = default;
};

// What the library gives the server besides its exports, handed over
// through ServerView::BindLibrary while attached.
struct LibraryServices {
  // Removes the realm entries idle for more than 15 minutes, measured on
  // the server's monotonic clock. Answers how many were removed.
  int32_t (*expireIdleUsers)();
};

class ServerView {
 public:
  virtual int MaxSockets() const noexcept = 0;
  // The posting handle of the server's loop (target of WM_PAGEDONE).
  virtual MsgHandle Window() const noexcept = 0;
  // The server's monotonic clock in milliseconds.
  virtual int64_t NowMs() const noexcept = 0;
  // The document root and the temp folder, each with its trailing "/";
  // unchanged while attached.
  virtual std::string_view HomeDir() const noexcept = 0;
  virtual std::string_view TempDir() const noexcept = 0;
  // Calls reader.Read with slot `cid` (1..MaxSockets) under its lock.
  virtual void ReadSlot(int cid, SlotReader& reader) const noexcept = 0;
  // Reply control of slot `cid` (1..MaxSockets).
  virtual void SetDeleteAfterSend(int cid) noexcept = 0;
  virtual void SetDirectReturn(int cid) noexcept = 0;
  // The status that replaces the reply's own when its head is written.
  virtual void SetReplyStatus(int cid, int32_t status) noexcept = 0;
  // The key of the reply's MIME look-up (at most 12 characters).
  virtual void SetReplyMimeExt(int cid, std::string_view key) noexcept = 0;
  // LoadServer passes the library's services; UnLoadServer passes null.
  virtual void BindLibrary(const LibraryServices* services) noexcept = 0;

 protected:
  ~ServerView() = default;
};

}  // namespace lark::hostapi
