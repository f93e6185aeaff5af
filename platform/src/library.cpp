// The library loader: name rule, name-to-file mapping, dlopen by absolute
// path, and the counted init and exit functions of the loading contract.
#include "platform/library.h"

#include <dlfcn.h>
#include <sys/stat.h>

#include <atomic>
#include <map>
#include <mutex>
#include <utility>

#include "lark/module.h"
#include "platform/error_out.h"
#include "platform/program_dir.h"

namespace lark::platform {
namespace {

// The path recorded when a handle was first loaded, and how many live Library objects hold that
// handle; the init function runs as count leaves 0, the exit function as it returns to 0.
struct Entry {
  std::string path;
  int count = 0;
};

// Every library loaded through the loader, by dlopen handle (one handle per
// instance, whatever path reached it). The lock is held while a library's
// init or exit function runs, so they never overlap with another load; it
// is recursive because those functions may load and unload libraries of
// their own.
struct Table {
  std::recursive_mutex mutex;
  std::map<void*, Entry> entries;
};

// Because the table is never destroyed, Library destructors that run during static teardown can
// still lock it.
Table& table() {
  static Table* t = new Table;  // lives until the process ends
  return *t;
}

// Optional callback that sees each path just before it is stat'd or dlopened; being atomic, it can
// be swapped while loads run.
std::atomic<LoaderSpy> g_spy{nullptr};

bool IsNameChar(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
}

}  // namespace

bool IsValidLibraryName(std::string_view name) {
  // One to eight ASCII letters, digits or underscores: "gfx_2" passes, while "" and "toolongname"
  // fail.
  if (name.empty() || name.size() > 8) return false;
  for (char c : name)
    if (!IsNameChar(c)) return false;
  return true;
}

// Strips a ".dll" suffix in any letter case, so "Gfx.DLL" gives "Gfx"; "a.b" fails, because '.' is
// not a name character.
std::optional<std::string> LibraryModuleName(std::string_view dllName) {
  std::string_view n = dllName;
  if (n.size() >= 4) {
    std::string_view ext = n.substr(n.size() - 4);
    // OR-ing with 32 lowercases an ASCII capital, so 'D' and 'd' both match; the dot is compared
    // exactly.
    if (ext[0] == '.' && (ext[1] | 32) == 'd' && (ext[2] | 32) == 'l' && (ext[3] | 32) == 'l')
      n.remove_suffix(4);
  }
  if (!IsValidLibraryName(n)) return std::nullopt;
  return std::string(n);
}

// For example, ("Gfx.dll", "/opt/x") gives "/opt/x/gfx.so"; an empty folder means the program's
// folder, and only the file name is lowercased.
std::optional<std::string> LibraryPath(std::string_view dllName, std::string_view folder) {
  auto name = LibraryModuleName(dllName);
  if (!name) return std::nullopt;
  std::string dir = folder.empty() ? ProgramDir() : std::string(folder);
  // An empty dir leaves a bare "gfx.so", which LoadPath then refuses as not absolute.
  if (!dir.empty() && dir.back() != '/') dir += '/';
  for (char& c : *name)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  return dir + *name + ".so";
}

bool LibraryFileExists(const std::string& path) {
  if (path.empty()) return false;
  if (LoaderSpy spy = g_spy.load()) spy(path.c_str());
  struct stat st;
  // stat follows links; directories and missing files answer false.
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// The moved-from object keeps a null handle, so its destructor unloads nothing.
Library::Library(Library&& o) noexcept : handle_(std::exchange(o.handle_, nullptr)), path_(std::move(o.path_)) {}

Library& Library::operator=(Library&& o) noexcept {
  if (this != &o) {
    // Gives up this object's own reference before taking over the other's.
    Unload();
    handle_ = std::exchange(o.handle_, nullptr);
    path_ = std::move(o.path_);
  }
  return *this;
}

Library::~Library() { Unload(); }

Library Library::Load(std::string_view dllName, std::string* error, std::string_view folder) {
  auto path = LibraryPath(dllName, folder);
  if (!path) {
    SetError(error, "invalid library name \"" + std::string(dllName) + "\"");
    return {};
  }
  return LoadPath(*path, error);
}

Library Library::LoadPath(const std::string& path, std::string* error) {
  Library lib;
  if (path.empty() || path.front() != '/') {
    SetError(error, "library path is not absolute: " + path);
    return lib;
  }
  if (LoaderSpy spy = g_spy.load()) spy(path.c_str());
  Table& t = table();
  // The lock spans dlopen, the count check and init, so two threads loading one library cannot
  // both see count 0 and run init twice.
  std::lock_guard lock(t.mutex);
  void* h = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!h) {
    const char* e = ::dlerror();
    SetError(error, e ? e : ("cannot load " + path));
    return lib;
  }
  // operator[] creates an Entry with count 0 on the first load of this handle.
  Entry& entry = t.entries[h];
  if (entry.count == 0) {
    entry.path = path;
    // A library without an init function is accepted as it is.
    if (auto init = reinterpret_cast<LarkModuleInitFn>(::dlsym(h, LARK_MODULE_INIT))) {
      if (init() == 0) {
        t.entries.erase(h);
        ::dlclose(h);
        SetError(error, path + ": the library refused to initialise");
        return lib;
      }
    }
  }
  // The count rises only once init has succeeded.
  ++entry.count;
  lib.handle_ = h;
  lib.path_ = path;
  return lib;
}

void* Library::Symbol(const char* name) const noexcept {
  return handle_ ? ::dlsym(handle_, name) : nullptr;
}

void Library::Unload() noexcept {
  if (!handle_) return;
  Table& t = table();
  std::lock_guard lock(t.mutex);
  auto it = t.entries.find(handle_);
  // The exit function runs while the library is still mapped, before the final dlclose.
  if (it != t.entries.end() && --it->second.count == 0) {
    if (auto exit = reinterpret_cast<LarkModuleExitFn>(::dlsym(handle_, LARK_MODULE_EXIT))) exit();
    t.entries.erase(it);
  }
  ::dlclose(handle_);
  handle_ = nullptr;
  path_.clear();
}

// Drops the reference without dlclose or a count change, so the library stays loaded and its exit
// function never runs.
void Library::Leak() noexcept {
  handle_ = nullptr;
  path_.clear();
}

bool KeepLoaded(const void* address) {
  Dl_info info{};
  // Null, or an address outside every loaded object, answers false; RTLD_NOLOAD only finds an
  // object already loaded.
  if (!address || ::dladdr(address, &info) == 0 || !info.dli_fname) return false;
  // The reference this takes is never given back.
  return ::dlopen(info.dli_fname, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE) != nullptr;
}

// Matches the exact path string recorded at first load; 0 when nothing matches.
int LoadCount(const std::string& path) {
  Table& t = table();
  std::lock_guard lock(t.mutex);
  for (auto& [h, e] : t.entries)
    if (e.path == path) return e.count;
  return 0;
}

void SetLoaderSpy(LoaderSpy spy) { g_spy.store(spy); }

}  // namespace lark::platform
