// The answers of the two checks the server asks on every request (the
// access check of a static file's folder and the password check of Basic
// credentials), kept while the user tables stay as they are. A connection
// of its own asks the tables' data version before a use, so a change that
// any session or process has committed is seen by the next check; when the
// version cannot be read nothing kept is used. An answer that did not come
// from reading the tables (they could not be read) is never kept.
//
// On a thread that reads requests from an event loop the version is asked
// at most once for all requests read before the ask: a check with no socket
// read on its thread since the last look (the other requests of the same
// pass of the loop) uses that answer, since every change committed before
// those requests came in was committed before the look. And it is asked
// only when the tables may have changed: a watch over the files a commit
// writes (dbe::GetDataFiles) is drained at that look, and the version is
// asked when it saw a write, in every pass for a second after one (a
// commit writes its file before it shows), and at least once a second
// whatever it saw. Where the watch cannot cover the files the version is
// asked at each look. Any other thread asks it at every check.
//
// Passwords are kept only as their hash; at most a fixed number of answers
// of each kind are kept, the oldest dropped first. Thread-safe; the checks
// themselves run under the cache's lock.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <vector>

#include "dbe/dbe.h"
#include "lark/serverdata.h"
#include "platform/path_watch.h"

namespace lark::weaver {

class AccessCache {
 public:
  static constexpr std::size_t kMaxAnswers = 4096;
  // After a write the watch saw, the version is asked in every pass for
  // this long; and at least once in this long whatever the watch saw.
  static constexpr int64_t kSettleMs = 1000;
  static constexpr int64_t kAskEveryMs = 1000;

  // Reset() must have run before the database engine ended.
  AccessCache() = default;
  ~AccessCache() = default;
  AccessCache(const AccessCache&) = delete;
  AccessCache& operator=(const AccessCache&) = delete;

  // The kept answer, else `check`'s: the check behind a kept answer
  // (callable as int(bool* read)) answers it and sets *read as CheckAccess
  // and VerifyPassword do.
  template <class Check>
  int Access(const SERVERDATA& sd, std::string_view module, std::string_view resource, std::string_view action,
             int resultIfNoRule, int resultIfNotEnforced, Check&& check) {
    std::lock_guard lock(mu_);
    AccessKey(key_, sd, module, resource, action, resultIfNoRule, resultIfNotEnforced);
    return Answer(access_, check);
  }
  // `login` and `password` not empty (the caller answers those itself).
  template <class Check>
  int Password(std::string_view login, std::string_view password, Check&& check) {
    std::lock_guard lock(mu_);
    PasswordKey(key_, login, password);
    return Answer(passwords_, check);
  }
  // Forgets every answer and the connection (the tables' alias may name
  // another folder now). Before the database engine ends.
  void Reset();

 private:
  // A bounded map of answers, dropping the oldest.
  class Answers {
   public:
    const int* Find(const std::string& key) const;
    void Keep(const std::string& key, int answer);
    void Clear();

   private:
    std::unordered_map<std::string, int> map_;
    std::deque<std::string> order_;
  };

  // True when the kept answers hold for the tables as they are now (they
  // are forgotten first when the tables changed).
  bool Current();
  // The answer kept under key_, or the check's. Under mu_.
  template <class Check>
  int Answer(Answers& answers, Check& check) {
    const bool current = Current();
    if (current) {
      if (const int* kept = answers.Find(key_)) return *kept;
    }
    bool read = false;
    const int answer = check(&read);
    if (current && read) answers.Keep(key_, answer);
    return answer;
  }
  // The keys of the answers (the password only as its hash).
  static void AccessKey(std::string& key, const SERVERDATA& sd, std::string_view module, std::string_view resource,
                        std::string_view action, int resultIfNoRule, int resultIfNotEnforced);
  static void PasswordKey(std::string& key, std::string_view login, std::string_view password);
  // Drains the watch over the tables' files (adding the files when it does
  // not cover them): true when it covers them and saw no write since the
  // last look, none within kSettleMs, and the version was asked within
  // kAskEveryMs.
  bool Unchanged(int64_t nowMs);
  void Close();

  std::mutex mu_;
  std::string key_;  // the key of the answer asked for, its room kept
  dbe::Session* session_ = nullptr;
  dbe::Database* db_ = nullptr;
  std::chrono::steady_clock::time_point nextOpen_{};
  bool haveVersion_ = false;
  std::uint64_t version_ = 0;
  // Where and after how many socket reads the version was last asked (or
  // found unchanged), and when it was last asked.
  std::thread::id askedOn_{};
  std::uint64_t askedAfterReads_ = 0;
  int64_t askedAtMs_ = 0;
  // The watch over the tables' files, and what it had seen at the last look.
  std::unique_ptr<platform::PathWatch> watch_;
  std::vector<std::string> files_;
  bool watched_ = false;
  int64_t nextWatchMs_ = 0;
  std::uint64_t generation_ = 0;
  int64_t settleUntilMs_ = 0;
  Answers access_;
  Answers passwords_;
};

}  // namespace lark::weaver
