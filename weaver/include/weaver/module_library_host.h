// The engine's template-function library host: `<$LIB.func args>` loads
// LIB.DLL (a plain name, through the platform loader, from the program
// folder) the first time a page names it, takes its token table from its
// GETTEMPLATE and keeps it loaded. PAGEDONE, when the library has it, is
// called with the connection index at the end of every page of that
// connection that called the library.
//
// At most 48 libraries are loaded. For a 49th, the oldest one without a
// call in progress (among the first 47) is unloaded; when every one of
// them is busy, the new library is refused and its tag stays text. A
// library that cannot be loaded, or has no GETTEMPLATE, is tried again at
// the next tag that names it.
//
// Entries are objects of their own: a call holds its entry for its whole
// length (the busy count keeps it from being unloaded), whatever happens to
// the table meanwhile. The table lock is not held while a library function
// runs, so a library serves many pages at once; it is held while PAGEDONE
// runs. Nor is it held while the platform loader loads or unloads a
// library: the loader runs a library's exit under its own lock, and the page
// engine's exit comes back here (Release), so the loader's lock always comes
// first.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/library.h"
#include "weaver/library_host.h"

namespace lark::weaver {

class ModuleLibraryHost final : public LibraryHost {
 public:
  static constexpr int kMaxLibraries = 48;
  static constexpr int kMarks = 257;  // connection indexes 0..256

  // folder: where libraries are loaded from (empty: the program folder).
  explicit ModuleLibraryHost(std::string folder = {});
  // Release() first: the destructor unloads whatever is left.
  ~ModuleLibraryHost() override;
  ModuleLibraryHost(const ModuleLibraryHost&) = delete;
  ModuleLibraryHost& operator=(const ModuleLibraryHost&) = delete;

  std::optional<LibraryFunction> Resolve(std::string_view lib, std::string_view rest) override;
  void Call(std::string_view lib, int32_t code, SERVERDATA* sd, char* args, char* out) override;
  void PageDone(int32_t cid) override;

  // Unloads every library without a call in progress. Answers true when the
  // table is empty afterwards (a busy library stays loaded).
  bool Release();

  // The loaded libraries' names, oldest first (tests and diagnostics).
  std::vector<std::string> Names() const;

 private:
  using GetTemplateFn = TemplateType* (*)();
  using PageDoneFn = void (*)(int32_t cid);

  struct Entry {
    std::string name;  // as first written, without ".DLL"
    platform::Library library;
    const TemplateType* tpl = nullptr;
    PageDoneFn pageDone = nullptr;
    std::atomic<int32_t> busy{0};
    bool used[kMarks] = {};
  };

  using Entries = std::vector<std::unique_ptr<Entry>>;
  using Lock = std::unique_lock<std::recursive_mutex>;

  // With `lock` held: the entry of `name` (without case), loading it when
  // missing (the lock is let go while the loader works); null when it
  // cannot be had. Entries it drops go to `gone`, for the caller to unload
  // once the lock is let go.
  Entry* Acquire(std::string_view name, Lock& lock, Entries& gone);
  Entry* Find(std::string_view name);
  // Without the lock: `name` loaded with its token table, or null.
  std::unique_ptr<Entry> Load(std::string_view name) const;
  // With the lock held: adds `entry`, making room among the first 47.
  Entry* Insert(std::unique_ptr<Entry> entry, Entries& gone);

  std::string folder_;
  mutable std::recursive_mutex lock_;
  Entries entries_;  // in load order
};

}  // namespace lark::weaver
