// The database exports of the page-script engine: CHECKPASSWORD,
// SECURITYCHECK, DBINITIALIZE and ADDALIAS over the session pool and the
// access and password checks.
//
// The two checks run on the server's thread for every request, where they
// are called (the thread is never moved to another processor): their
// answers are kept while the user tables stay as they are (AccessCache);
// otherwise they take a session slot without waiting and set the session's
// busy time-out to 0, so a table held by another program answers at once
// (no login, no access) instead of stalling the server.
#include "database.h"

#include <string>
#include <string_view>
#include <vector>

#include "access_cache.h"
#include "lark/weaver32.h"
#include "pluginlib/cursor.h"
#include "pluginlib/log.h"
#include "pluginlib/security.h"
#include "platform/paths.h"
#include "pluginlib/session_no_wait.h"
#include "pluginlib/session_pool.h"
#include "support/text.h"
#include "userdb/schema.h"

namespace lark::weaver {
namespace {

constexpr int kSessionLimit = 15;
// The default installation folder that stored paths are moved from.
constexpr std::string_view kInstallPrefix = "C:\\LARK\\";
constexpr std::string_view kDataAlias = "LarkData";
constexpr std::string_view kDataFolder = "HTDOCS/DATABASE/";

bool g_attached = false;
AccessCache g_answers;

std::string_view View(const char* s) { return s ? std::string_view(s) : std::string_view(); }

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

// True when the text begins with the installation prefix (without case,
// either separator).
bool HasInstallPrefix(std::string_view text) {
  if (text.size() < kInstallPrefix.size()) return false;
  for (std::size_t i = 0; i < kInstallPrefix.size(); ++i) {
    const char want = kInstallPrefix[i], got = text[i];
    if (IsSeparator(want) ? !IsSeparator(got) : UpperAscii(std::string_view(&got, 1))[0] != want) return false;
  }
  return true;
}

// The home folder followed by the rest of the stored path, with "/"
// separators. An access-rule key becomes the folder key the server asks
// for when the folder exists (found without case; links resolved), and
// the upper-cased text otherwise.
std::string Relocated(std::string_view home, std::string_view stored, bool ruleKey) {
  std::string out(home);
  if (!out.empty() && !IsSeparator(out.back())) out += '/';
  out += stored.substr(kInstallPrefix.size());
  for (char& c : out) {
    if (c == '\\') c = '/';
  }
  if (!ruleKey) return out;
  // The stored rest was upper-cased: the folder is looked up without case.
  if (auto onDisk = platform::ResolveNoCase(out)) {
    if (auto key = platform::FolderKey(*onDisk)) return *key;
  }
  return UpperAscii(out);
}

struct InstallPath {
  std::string_view alias;
  std::string_view table;
  std::string_view field;
  bool ruleKey;
};
constexpr InstallPath kInstallPaths[] = {
    {"Larkspire", "Access", "Resource", true},
    {"LarkDB", "LDViews", "Vtmplpath", false},
    {"LarkDB", "LDLinks", "Vdatabase", false},
};

// Moves one table's stored paths. The records are found first and changed
// after, because a changed key moves its record within the index.
void RelocateTable(const InstallPath& path, std::string_view home) {
  plugin::Cursor c(path.table, false, path.alias);
  if (c.OpenStatus() != dbe::kOk) return;
  const std::uint16_t field = c.FieldNumber(path.field);
  if (field == 0) return;
  std::vector<std::string> marks;
  while (c.Next() == dbe::kOk) {
    if (!HasInstallPrefix(c.GetFieldText(field))) continue;
    marks.push_back(std::to_string(marks.size()));
    if (c.GetBookmark(marks.back()) != dbe::kOk) marks.pop_back();
  }
  for (const std::string& mark : marks) {
    if (c.SetToBookmark(mark, true) != dbe::kOk) continue;
    const std::string stored = c.GetFieldText(field);
    if (!HasInstallPrefix(stored)) {
      c.UnlockRecord();
      continue;
    }
    const std::string moved = Relocated(home, stored, path.ruleKey);
    if (c.PutField(field, moved, true, true) != dbe::kOk) {
      plugin::LogLine(std::string(path.table) + ": cannot move " + stored + " to " + moved);
    }
  }
}

// The folder as it is on disk: its longest existing leading part looked up
// without case, the rest as given; with its trailing "/".
std::string OnDisk(const std::string& folder) {
  std::string path = folder;
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  for (std::size_t cut = path.size(); cut != std::string::npos && cut > 0; cut = path.rfind('/', cut - 1)) {
    if (auto found = platform::ResolveNoCase(path.substr(0, cut))) {
      return platform::WithTrailingSlash(*found + path.substr(cut));
    }
  }
  return folder;
}

}  // namespace

void AttachDatabase() {
  if (g_attached) return;
  if (dbe::Status s = plugin::InitDatabaseLayer(1, kSessionLimit); s != dbe::kOk) {
    plugin::LogLine("The database engine did not start: " + std::string(dbe::StatusMessage(s)));
  }
  plugin::InitSecurity();
  g_attached = true;
}

void DetachDatabase() {
  if (!g_attached) return;
  g_answers.Reset();
  if (plugin::GetSessionStats().slotsInUse != 0) {
    plugin::LogLine("Page threads still hold database sessions: the database layer stays");
    return;
  }
  plugin::ExitSecurity();
  plugin::ExitDatabaseLayer();
  g_attached = false;
}

}  // namespace lark::weaver

using namespace lark;

int32_t CHECKPASSWORD(const char* login, const char* password) {
  if (!login || !*login || !password || !*password) return 0;
  return weaver::g_answers.Password(login, password, [&](bool* read) {
    plugin::ScopedSessionSlot slot(0);
    if (!slot) return 0;
    plugin::SessionNoWait noWait;
    return plugin::VerifyPassword(login, password, read);
  });
}

int32_t SECURITYCHECK(SERVERDATA* sd, const char* module, const char* resource, const char* action,
                      int32_t resultIfNoRule, int32_t resultIfNotEnforced) {
  if (!sd) return 0;
  const std::string_view m = weaver::View(module), r = weaver::View(resource), a = weaver::View(action);
  return weaver::g_answers.Access(*sd, m, r, a, resultIfNoRule, resultIfNotEnforced, [&](bool* read) {
    plugin::ScopedSessionSlot slot(0);
    if (!slot) return static_cast<int>(resultIfNoRule);
    plugin::SessionNoWait noWait;
    return plugin::CheckAccess(sd, m, r, a, resultIfNoRule, resultIfNotEnforced, read);
  });
}

int32_t DBINITIALIZE(const char* homeDir) {
  const std::string home = platform::WithTrailingSlash(platform::ToSlash(weaver::View(homeDir)));
  {
    plugin::ScopedSessionSlot slot(0);
    if (slot && !home.empty()) {
      for (const auto& path : weaver::kInstallPaths) weaver::RelocateTable(path, home);
    }
    if (!home.empty()) {
      const std::string params = "PATH:" + weaver::OnDisk(home + std::string(weaver::kDataFolder));
      dbe::AddAlias(weaver::kDataAlias, params, true);
    }
  }
  return 1;
}

int32_t ADDALIAS(const char* alias, const char* parameters) {
  plugin::ScopedSessionSlot slot(0);
  if (!slot || !alias || !parameters) return 0;
  const bool added = dbe::AddAlias(alias, parameters, true) == dbe::kOk;
  // The user tables may lie in another folder now.
  if (added && EqualNoCase(alias, userdb::kAlias)) weaver::g_answers.Reset();
  return added ? 1 : 0;
}
