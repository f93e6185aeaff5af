// What the request engine tells the console: log lines, notices that stood
// in message boxes, the rows of the connection and applications lists, and
// the two hooks every engine handler ends with (the bounded pump, and the
// deferred exit after a socket event). Implemented by the console; tests
// use a recording fake.
#pragma once

#include <cstdint>
#include <string_view>

namespace lark::server {

class EngineEvents {
 public:
  virtual ~EngineEvents() = default;
  // The engine's log line of a slot (0: the server itself).
  virtual void LogLine(int cid, std::string_view text) = 0;
  // False while LogLine shows nothing: a caller may then leave its lines
  // unformed.
  virtual bool LogsLines() const { return true; }
  // An error that a message box showed; never blocks.
  virtual void ErrorNotice(std::string_view text) = 0;
  // A connection was accepted into the slot (its row shows the address).
  virtual void ConnectionAccepted(int cid) = 0;
  // The request head is complete: from (user name or address), method, URL.
  virtual void ShowConnectionRow(int cid, std::string_view from, int method, std::string_view url) = 0;
  virtual void ClearConnectionRow(int cid) = 0;
  // The share of the reply file sent so far changed (maybe).
  virtual void ShowSentPercent(int cid) = 0;
  // Row 1..24 of the applications list.
  virtual void ShowDLLRow(int entry) = 0;
  // A realm-store answer for statistics: 1 new entry, 2 updated.
  virtual void CountHit(int result, bool withUser) = 0;
  // The bounded pump that ends every engine handler.
  virtual void PumpMessages() = 0;
  // The end of a socket event: a deferred exit runs here.
  virtual void AfterSocketEvent() = 0;
  // The end of a pass of the server's loop, after its log lines were
  // written: what is shown once per pass (the connection count).
  virtual void PassEnded() {}
};

}  // namespace lark::server
