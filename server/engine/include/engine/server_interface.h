// The request engine's calls into the server interface library: attaching
// it at Start and detaching it at Stop, the realm store that records each
// request's client with its login, the header lines libraries add to a
// reply, and the expiry of idle realm entries on the 60-second tick.
//
// NoServerInterface stands in until the library exists: nothing is
// recorded, no lines are added.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace lark::server {

class RequestEngine;

class ServerInterface {
 public:
  virtual ~ServerInterface() = default;
  virtual void LoadServer(RequestEngine& engine) = 0;
  virtual void UnLoadServer() = 0;
  // 1: a new entry, 2: a known entry updated, 3: the entry holds a login
  // and none came (the request is answered 401); 0: nothing recorded.
  virtual int AddUpdateUserItem(std::string_view user, std::string_view address, std::string_view realm) = 0;
  // The lines added for the connection, in order.
  virtual std::vector<std::string> AddedLines(int cid) = 0;
  virtual void ClearHeaderLines(int cid) = 0;
  // Removes realm entries idle for more than 15 minutes.
  virtual void ExpireRealms() = 0;
  // The number of entries of each realm of the realm store, in realm order
  // (the statistics' user samples).
  virtual std::vector<int32_t> RealmUserCounts() = 0;
  // Bytes the library holds (GetMemoryUsed); 0 without it. Any thread.
  virtual int32_t MemoryUsed() { return 0; }
};

class NoServerInterface final : public ServerInterface {
 public:
  void LoadServer(RequestEngine&) override {}
  void UnLoadServer() override {}
  int AddUpdateUserItem(std::string_view, std::string_view, std::string_view) override { return 0; }
  std::vector<std::string> AddedLines(int) override { return {}; }
  void ClearHeaderLines(int) override {}
  void ExpireRealms() override {}
  std::vector<int32_t> RealmUserCounts() override { return {}; }
};

}  // namespace lark::server
