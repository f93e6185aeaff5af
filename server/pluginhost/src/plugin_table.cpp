// The table of loaded plug-ins.
#include "pluginhost/plugin_table.h"

#include <algorithm>

#include "support/text.h"

namespace lark::server {

std::string PluginNameOf(std::string_view path) {
  // For example, "$TESTPAGE.x" becomes "TESTPAGE" and then "TESTPAGE.DLL". "$a.b.c" gives "A.DLL",
  // and a path with no "." uses everything after its first character.
  if (path.empty()) return {};
  std::string_view name = path.substr(1);
  name = name.substr(0, name.find('.'));
  if (!platform::IsValidLibraryName(name)) return {};
  return UpperAscii(name) + ".DLL";
}

PluginTable::PluginTable(std::string folder) : folder_(std::move(folder)) {}

PluginTable::~PluginTable() {
  std::lock_guard lock(lock_);
  for (PluginRef& e : entries_) {
    // The reference is still dropped, but the library stays mapped.
    if (e && e->usage > 0) e->library.Leak();  // a call may still run in it
    e.reset();
  }
}

uint64_t PluginTable::Layout() const {
  std::lock_guard lock(lock_);
  return layout_;
}

PluginRef PluginTable::Load(const std::string& name, const std::string& path, std::string* error) {
  auto p = std::make_shared<Plugin>();
  p->library = platform::Library::LoadPath(path, error);
  if (!p->library) return nullptr;
  // The name is cut to 60 characters. An entry point the library lacks stays null, and callers
  // check for it before calling.
  p->name = name.substr(0, 60);
  p->makePage = p->library.Get<MakePageFn>(LARK_EXPORT_MAKEPAGE);
  p->postBegin = p->library.Get<PostBeginFn>(LARK_EXPORT_POSTBEGIN);
  p->postResume = p->library.Get<PostResumeFn>(LARK_EXPORT_POSTRESUME);
  p->postEnd = p->library.Get<PostEndFn>(LARK_EXPORT_POSTEND);
  return p;
}

void PluginTable::Remove(std::size_t index, bool shift, std::vector<PluginRef>& doomed) {
  doomed.push_back(std::move(entries_[index]));
  // Without shift the entry is left free, and the next load's search for the first free entry
  // fills that hole.
  if (shift) {
    std::move(entries_.begin() + static_cast<std::ptrdiff_t>(index) + 1, entries_.end(),
              entries_.begin() + static_cast<std::ptrdiff_t>(index));
    entries_.back().reset();
  }
  ++layout_;
}

PluginTable::Acquired PluginTable::Acquire(std::string_view name) {
  Acquired result;
  // doomed is declared before the lock_guard, so it is destroyed after the lock has been released.
  // The last reference to a removed library therefore unloads it outside the table lock.
  std::vector<PluginRef> doomed;  // unloaded after the lock is left
  std::lock_guard lock(lock_);
  for (const PluginRef& e : entries_) {
    if (e && e->name == name) {
      ++e->usage;
      ++e->hits;
      result.plugin = e;
      result.outcome = Outcome::kFound;
      return result;
    }
  }
  auto path = platform::LibraryPath(name, folder_);
  // The result starts as kMissing, so a path that cannot be formed, or a file that does not exist,
  // answers kMissing.
  if (!path || !platform::LibraryFileExists(*path)) return result;  // kMissing
  auto isFree = [](const PluginRef& e) { return !e; };
  auto isIdle = [](const PluginRef& e) { return e && e->usage == 0; };
  auto slot = std::find_if(entries_.begin(), entries_.end(), isFree);
  auto idle = std::find_if(entries_.begin(), entries_.end(), isIdle);
  // The table is full only when no entry is free and none is idle.
  if (slot == entries_.end() && idle == entries_.end()) {
    result.outcome = Outcome::kFull;
    return result;
  }
  // The library is loaded before anything is evicted, so a failed load leaves every entry in
  // place.
  PluginRef p = Load(std::string(name), *path, &result.error);
  if (!p) {
    result.outcome = Outcome::kLoadFailed;
    return result;
  }
  if (slot == entries_.end()) {
    // The first idle entry is removed, the later entries move up one place, and the new plug-in
    // takes the last entry.
    Remove(static_cast<std::size_t>(idle - entries_.begin()), true, doomed);
    slot = entries_.end() - 1;
  }
  *slot = p;
  ++layout_;
  p->usage = 1;
  p->hits = 1;
  result.plugin = std::move(p);
  result.outcome = Outcome::kFound;
  return result;
}

void PluginTable::Release(const PluginRef& plugin, bool unload) {
  if (!plugin) return;
  std::vector<PluginRef> doomed;
  std::lock_guard lock(lock_);
  // usage never drops below 0, even on an extra release.
  if (plugin->usage > 0) --plugin->usage;
  if (unload) plugin->unloadWhenIdle = true;
  if (!plugin->unloadWhenIdle || plugin->usage > 0) return;
  // The entry may already be gone (for example, unloaded from the console while idle), in which
  // case nothing is removed.
  auto it = std::find(entries_.begin(), entries_.end(), plugin);
  if (it != entries_.end()) Remove(static_cast<std::size_t>(it - entries_.begin()), false, doomed);
}

void PluginTable::CountThread(const PluginRef& plugin) {
  if (!plugin) return;
  std::lock_guard lock(lock_);
  ++plugin->threads;
}

bool PluginTable::Info(int entry, PluginRow* row) const {
  if (entry < 1 || entry > kPluginEntries) return false;
  std::lock_guard lock(lock_);
  const PluginRef& e = entries_[static_cast<std::size_t>(entry - 1)];
  if (!e) return false;
  if (row) *row = PluginRow{e->name, e->usage, e->hits, e->threads};
  return true;
}

int PluginTable::EntryOf(const PluginRef& plugin) const {
  std::lock_guard lock(lock_);
  auto it = std::find(entries_.begin(), entries_.end(), plugin);
  // A null plugin answers 0 even though a free entry would also compare equal.
  return plugin && it != entries_.end() ? static_cast<int>(it - entries_.begin()) + 1 : 0;
}

void PluginTable::UnloadEntry(int entry) {
  if (entry < 1 || entry > kPluginEntries) return;
  std::vector<PluginRef> doomed;
  std::lock_guard lock(lock_);
  const std::size_t index = static_cast<std::size_t>(entry - 1);
  PluginRef& e = entries_[index];
  if (!e) return;
  // A busy entry only gets marked; Release unloads it when its last call ends.
  if (e->usage > 0) {
    e->unloadWhenIdle = true;
    return;
  }
  Remove(index, false, doomed);
}

}  // namespace lark::server
