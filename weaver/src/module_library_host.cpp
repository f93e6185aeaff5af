// Template-function libraries loaded by name.
#include "weaver/module_library_host.h"

#include "platform/library.h"
#include "pluginlib/log.h"
#include "support/text.h"
#include "weaver/limits.h"
#include "weaver/names.h"

namespace lark::weaver {

ModuleLibraryHost::ModuleLibraryHost(std::string folder) : folder_(std::move(folder)) {}

// The entries are swapped out under the lock. The libraries are then unloaded as `gone` is
// destroyed, after the lock is let go.
ModuleLibraryHost::~ModuleLibraryHost() {
  Entries gone;
  {
    Lock lock(lock_);
    gone.swap(entries_);
  }
}

// The scan is linear and ignores case. The caller must hold lock_.
ModuleLibraryHost::Entry* ModuleLibraryHost::Find(std::string_view name) {
  for (auto& e : entries_)
    if (EqualNoCase(e->name, name)) return e.get();
  return nullptr;
}

std::unique_ptr<ModuleLibraryHost::Entry> ModuleLibraryHost::Load(std::string_view name) const {
  // The name is checked for length and validity, and ".DLL" is appended before loading from
  // folder_. This runs without lock_ held.
  if (name.size() > static_cast<std::size_t>(kLibNameMax) || !platform::IsValidLibraryName(name)) return nullptr;
  std::string error;
  platform::Library library = platform::Library::Load(std::string(name) + ".DLL", &error, folder_);
  if (!library) {
    plugin::LogLine("Template library " + std::string(name) + " not loaded: " + error);
    return nullptr;
  }
  // A library without a GETTEMPLATE export that returns non-null is refused, and the library is
  // unloaded as `library` goes out of scope. PAGEDONE is optional.
  auto getTemplate = library.Get<GetTemplateFn>("GETTEMPLATE");
  const TemplateType* tpl = getTemplate ? getTemplate() : nullptr;
  if (!tpl) {
    plugin::LogLine("Template library " + std::string(name) + " has no GETTEMPLATE");
    return nullptr;
  }
  auto entry = std::make_unique<Entry>();
  entry->name = std::string(name);
  entry->pageDone = library.Get<PageDoneFn>("PAGEDONE");
  entry->library = std::move(library);
  entry->tpl = tpl;
  return entry;
}

ModuleLibraryHost::Entry* ModuleLibraryHost::Insert(std::unique_ptr<Entry> entry, Entries& gone) {
  // At kMaxLibraries, the first idle entry is evicted, leaving out the last one. The evicted entry
  // goes into `gone` so it is unloaded after the lock is released.
  if (entries_.size() >= static_cast<std::size_t>(kMaxLibraries)) {
    // The newest entry is never the one to go.
    std::size_t victim = entries_.size();
    for (std::size_t i = 0; i + 1 < entries_.size(); ++i)
      if (entries_[i]->busy.load() == 0) {
        victim = i;
        break;
      }
    // When no entry is idle, the new entry itself goes into `gone` and null is returned.
    if (victim == entries_.size()) {
      plugin::LogLine("Template library " + entry->name + " refused: every loaded library is in use");
      gone.push_back(std::move(entry));
      return nullptr;
    }
    gone.push_back(std::move(entries_[victim]));
    entries_.erase(entries_.begin() + static_cast<std::ptrdiff_t>(victim));
  }
  entries_.push_back(std::move(entry));
  return entries_.back().get();
}

// lock_ is held on entry and again on return. It is let go only while Load runs, so a slow load
// does not block other pages.
ModuleLibraryHost::Entry* ModuleLibraryHost::Acquire(std::string_view name, Lock& lock, Entries& gone) {
  if (Entry* e = Find(name)) return e;
  lock.unlock();
  std::unique_ptr<Entry> loaded = Load(name);
  lock.lock();
  // The name is looked up again after relocking. A duplicate that was loaded is moved into `gone`.
  if (Entry* e = Find(name)) {  // another page loaded it meanwhile
    if (loaded) gone.push_back(std::move(loaded));
    return e;
  }
  return loaded ? Insert(std::move(loaded), gone) : nullptr;
}

std::optional<LibraryFunction> ModuleLibraryHost::Resolve(std::string_view lib, std::string_view rest) {
  // `gone` is declared before `lock`, so it is destroyed after the lock is released.
  Entries gone;  // unloaded after the lock is let go
  Lock lock(lock_);
  Entry* e = Acquire(lib, lock, gone);
  if (!e) return std::nullopt;
  std::size_t blanks = rest.find_first_not_of(' ');
  if (blanks == std::string_view::npos) return std::nullopt;
  auto m = MatchToken(e->tpl->Tokens, e->tpl->TokenCount, rest.substr(blanks));
  if (!m) return std::nullopt;
  return LibraryFunction{m->code, blanks + m->length};
}

void ModuleLibraryHost::Call(std::string_view lib, int32_t code, SERVERDATA* sd, char* args, char* out) {
  out[0] = '\0';
  Entry* e;
  TokenCallback callback;
  {
    Entries gone;
    Lock lock(lock_);
    e = Acquire(lib, lock, gone);
    if (!e) return;
    callback = e->tpl->Callback;
    // Raising busy under the lock keeps Insert and Release from evicting this entry while the
    // callback runs unlocked.
    e->busy.fetch_add(1);
  }
  if (callback) callback(sd, code, args, nullptr, out);
  out[kValueMax] = '\0';
  // The lock is taken again to mark the cid and lower busy. A cid outside [0, kMarks) is not
  // marked, so PageDone never sees it.
  Lock lock(lock_);
  const int32_t cid = sd ? sd->Cid : 0;
  if (cid >= 0 && cid < kMarks) e->used[cid] = true;
  e->busy.fetch_sub(1);
}

void ModuleLibraryHost::PageDone(int32_t cid) {
  if (cid < 0 || cid >= kMarks) return;
  std::lock_guard lock(lock_);
  for (auto& e : entries_) {
    if (!e->used[cid]) continue;
    // pageDone is called while lock_ is held.
    if (e->pageDone) e->pageDone(cid);
    e->used[cid] = false;
  }
}

bool ModuleLibraryHost::Release() {
  Entries gone;  // unloaded after the lock is let go
  Lock lock(lock_);
  Entries kept;
  // Idle entries move to `gone`, and busy ones stay. The result is true only when none are left.
  for (auto& e : entries_) (e->busy.load() == 0 ? gone : kept).push_back(std::move(e));
  entries_.swap(kept);
  return entries_.empty();
}

std::vector<std::string> ModuleLibraryHost::Names() const {
  std::lock_guard lock(lock_);
  std::vector<std::string> names;
  for (const auto& e : entries_) names.push_back(e->name);
  return names;
}

}  // namespace lark::weaver
