// The table of loaded plug-ins: 24 entries under one lock. A plug-in is
// found by its upper-cased library name ("LARKDB.DLL") or loaded from
// <folder>/<name in lower case>.so into the first free entry; when all 24
// are in use, the lowest-numbered idle entry is unloaded, the later entries
// move up one place and the new one takes entry 24. An entry with a call in
// progress (usage above 0) is never unloaded: an unload asked for meanwhile
// (by the plug-in's Unload flag or the console) waits for its last call.
//
// Callers hold a plug-in through a shared reference, never by entry
// number, so moving entries never sends a waiting call to another library.
// Unloading runs the library's exit function (which joins its threads)
// outside the table lock.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "engine/plugin_host.h"
#include "lark/plugin.h"
#include "platform/library.h"

namespace lark::server {

struct Plugin {
  std::string name;  // upper-cased, "NAME.DLL"
  platform::Library library;
  MakePageFn makePage = nullptr;
  PostBeginFn postBegin = nullptr;
  PostResumeFn postResume = nullptr;
  PostEndFn postEnd = nullptr;
  // Guarded by the table lock.
  int32_t usage = 0;
  int32_t hits = 0;
  int32_t threads = 0;
  bool unloadWhenIdle = false;
};

using PluginRef = std::shared_ptr<Plugin>;

// The library name of a request path or "$RUN" argument: the text after its
// first character up to the first ".", upper-cased, with ".DLL" appended.
// Empty when that name is not 1 to 8 letters, digits or "_".
std::string PluginNameOf(std::string_view path);

class PluginTable {
 public:
  // folder: where the libraries are (the program folder).
  explicit PluginTable(std::string folder);
  // Unloads every entry except those with a call still in progress, which
  // stay mapped until the process ends.
  ~PluginTable();
  PluginTable(const PluginTable&) = delete;
  PluginTable& operator=(const PluginTable&) = delete;

  enum class Outcome { kFound, kMissing, kLoadFailed, kFull };
  struct Acquired {
    PluginRef plugin;  // set for kFound
    Outcome outcome = Outcome::kMissing;
    std::string error;  // why the load failed
  };
  // Finds or loads the library `name` (as PluginNameOf gives it) and counts
  // a call: usage + 1, hits + 1. Callable from any thread.
  Acquired Acquire(std::string_view name);
  // Ends a call: usage - 1. With `unload`, or when an unload waits, the
  // entry is unloaded once its usage is 0.
  void Release(const PluginRef& plugin, bool unload);
  // A call of the plug-in finished on a worker thread.
  void CountThread(const PluginRef& plugin);

  // Entry 1..24 for the console; false when free.
  bool Info(int entry, PluginRow* row) const;
  // The entry number of a plug-in, 0 when it is not in the table.
  int EntryOf(const PluginRef& plugin) const;
  // The console's unload of an entry.
  void UnloadEntry(int entry);
  // Changes whenever entries are added, moved or freed.
  uint64_t Layout() const;

 private:
  PluginRef Load(const std::string& name, const std::string& path, std::string* error);
  // Removes entry index (0-based) under the lock; the library goes to
  // `doomed`, to be unloaded after the lock is left.
  void Remove(std::size_t index, bool shift, std::vector<PluginRef>& doomed);

  std::string folder_;
  mutable std::mutex lock_;
  std::array<PluginRef, kPluginEntries> entries_;
  uint64_t layout_ = 0;
};

}  // namespace lark::server
