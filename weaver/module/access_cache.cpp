// The kept answers of the access and password checks.
#include "access_cache.h"

#include <cstring>

#include "platform/clock.h"
#include "platform/event_loop.h"
#include "pluginlib/security.h"
#include "userdb/password_hash.h"
#include "userdb/schema.h"

namespace lark::weaver {
namespace {

// How long a connection that could not be opened is left before the next
// try (the answers are not kept meanwhile).
constexpr std::chrono::seconds kReopenPause{1};

// Appends the four bytes of v as they lie in memory; keys built this way are only compared with
// other keys built the same way in the same process.
void AppendInt(std::string& key, std::int32_t v) { key.append(reinterpret_cast<const char*>(&v), sizeof v); }

// Each text goes in after its length, so neighbouring fields cannot run into each other: ("ab",
// "c") and ("a", "bc") give different keys.
void AppendText(std::string& key, std::string_view text) {
  AppendInt(key, static_cast<std::int32_t>(text.size()));
  key.append(text);
}

}  // namespace

const int* AccessCache::Answers::Find(const std::string& key) const {
  auto it = map_.find(key);
  return it == map_.end() ? nullptr : &it->second;
}

// When 4096 answers are kept, the oldest key in order_ is dropped first. A key already kept keeps
// its first answer and its place, because emplace fails and nothing is pushed.
void AccessCache::Answers::Keep(const std::string& key, int answer) {
  if (map_.size() >= kMaxAnswers) {
    map_.erase(order_.front());
    order_.pop_front();
  }
  if (map_.emplace(key, answer).second) order_.push_back(key);
}

void AccessCache::Answers::Clear() {
  map_.clear();
  order_.clear();
}

// Forgets the session, the version and the watch, so the next Current() opens anew and reads the
// version again; the answers go too, since nothing vouches for them now.
void AccessCache::Close() {
  if (session_) dbe::CloseSession(session_);
  session_ = nullptr;
  db_ = nullptr;
  haveVersion_ = false;
  watch_.reset();
  files_.clear();
  watched_ = false;
  access_.Clear();
  passwords_.Clear();
}

// Clearing nextOpen_ lets the very next check reopen at once instead of waiting out kReopenPause.
void AccessCache::Reset() {
  std::lock_guard lock(mu_);
  Close();
  nextOpen_ = {};
}

bool AccessCache::Current() {
  if (!db_) {
    const auto now = std::chrono::steady_clock::now();
    if (now < nextOpen_) return false;
    // The pause is set before the try, so a failed open makes the checks of the next second go to
    // the tables without a retry.
    nextOpen_ = now + kReopenPause;
    // A session of its own; the calling thread keeps its current one.
    dbe::Session* previous = nullptr;
    dbe::GetCurrentSession(&previous);
    if (dbe::StartSession(&session_) != dbe::kOk) {
      session_ = nullptr;
      return false;
    }
    dbe::SetBusyTimeout(session_, std::chrono::milliseconds(0));
    const dbe::Status opened = dbe::OpenDatabase(userdb::kAlias, &db_);
    // The calling thread's session is put back after the open, so the caller's own session stays
    // current.
    if (previous) dbe::SetCurrentSession(previous);
    if (opened != dbe::kOk) {
      Close();
      return false;
    }
  }
  const std::uint64_t reads = platform::SocketReadsOnThisThread();
  const std::thread::id self = std::this_thread::get_id();
  // A look is reused only on the same thread with the same nonzero read count; a thread that never
  // reads sockets (count 0) asks the version at every check.
  const bool looked = reads != 0 && reads == askedAfterReads_ && self == askedOn_;
  if (haveVersion_ && looked) return true;
  const int64_t now = platform::SteadyClock::Instance().NowMs();
  // For example, asked at 5000 ms, no write seen since, now 5800 ms: Unchanged holds, and the
  // version is not read.
  if (haveVersion_ && reads != 0 && Unchanged(now)) {
    askedOn_ = self;
    askedAfterReads_ = reads;
    return true;
  }
  std::uint64_t version = 0;
  if (dbe::GetDataVersion(db_, &version) != dbe::kOk) {
    Close();
    return false;
  }
  // A new version, or the first one read, empties both maps, because answers from other table
  // contents must not be served.
  if (!haveVersion_ || version != version_) {
    access_.Clear();
    passwords_.Clear();
    version_ = version;
    haveVersion_ = true;
  }
  askedOn_ = self;
  askedAfterReads_ = reads;
  askedAtMs_ = now;
  return true;
}

bool AccessCache::Unchanged(int64_t now) {
  if (!watched_ && now >= nextWatchMs_) {
    // The watch stands before the next ask, so a write after that ask is
    // seen at the following look.
    nextWatchMs_ = now + kAskEveryMs;
    if (!watch_) watch_ = std::make_unique<platform::PathWatch>();
    if (files_.empty() && dbe::GetDataFiles(db_, &files_) != dbe::kOk) files_.clear();
    watched_ = !files_.empty();
    // Add comes first in the expression, so every file is added even after one has failed;
    // watched_ ends true only when all of them were added.
    for (const std::string& f : files_) watched_ = watch_->Add(f) && watched_;
    generation_ = watch_->Generation();
    return false;
  }
  if (!watched_) return false;
  watch_->Poll();
  if (const std::uint64_t g = watch_->Generation(); g != generation_) {
    generation_ = g;
    settleUntilMs_ = now + kSettleMs;
    // A write starts a settle period of kSettleMs and checks the coverage again; false makes the
    // version be asked now.
    for (const std::string& f : files_) watched_ = watched_ && watch_->Covers(f);
    return false;
  }
  // For example, asked at 5000 ms and settled since 3000 ms: at 5800 ms this gives true, and at
  // 6000 ms it gives false (6000 − 5000 is not below 1000).
  return now >= settleUntilMs_ && now - askedAtMs_ < kAskEveryMs;
}

void AccessCache::AccessKey(std::string& key, const SERVERDATA& sd, std::string_view module,
                            std::string_view resource, std::string_view action, int resultIfNoRule,
                            int resultIfNotEnforced) {
  key.clear();
  AppendText(key, module);
  AppendText(key, resource);
  AppendText(key, action);
  AppendText(key, sd.LoginName ? std::string_view(sd.LoginName) : std::string_view());
  // The client address goes in as its raw bytes, so the same user from another address gets an
  // answer of its own.
  key.append(reinterpret_cast<const char*>(sd.ClientAddr), sizeof sd.ClientAddr);
  AppendInt(key, resultIfNoRule);
  AppendInt(key, resultIfNotEnforced);
}

void AccessCache::PasswordKey(std::string& key, std::string_view login, std::string_view password) {
  key.clear();
  AppendText(key, login);
  // Only the hash of the password, taken with kPasswordStart, enters the key, so the password text
  // is not kept in the map.
  AppendInt(key, static_cast<std::int32_t>(plugin::PasswordHash(password, userdb::kPasswordStart)));
}

}  // namespace lark::weaver
