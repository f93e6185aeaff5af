// Loading libraries by name. "NAME.DLL" is <program folder>/<name>.so, NAME
// being 1 to 8 letters, digits or "_"; anything else is refused before the
// file system is touched. Libraries are loaded by absolute path with
// RTLD_NOW | RTLD_LOCAL, so one that is already in the process (linked, or
// loaded before) is the same instance. The init and exit functions of
// lark/module.h run on the first load and before the last unload.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace lark::platform {

// True when `name` is 1 to 8 letters, digits or "_".
bool IsValidLibraryName(std::string_view name);

// The module name of "NAME", "NAME.DLL" or "name.dll": NAME without the
// ".DLL" suffix (matched without case). Answers nullopt when what remains
// fails IsValidLibraryName.
std::optional<std::string> LibraryModuleName(std::string_view dllName);

// <folder>/<module name in lower case>.so; the folder defaults to the
// program folder. nullopt when the name is refused.
std::optional<std::string> LibraryPath(std::string_view dllName, std::string_view folder = {});

// True when a regular file (or a link to one) lies at `path`. Reported to
// the loader spy like a load, so a caller that checks before it loads shows
// the same trail.
bool LibraryFileExists(const std::string& path);

// A loaded library. Move-only; the destructor unloads it.
class Library {
 public:
  Library() = default;
  Library(Library&& o) noexcept;
  Library& operator=(Library&& o) noexcept;
  Library(const Library&) = delete;
  Library& operator=(const Library&) = delete;
  ~Library();

  // Loads "NAME.DLL" from `folder` (default: the program folder). On
  // failure answers an empty Library and puts the reason in *error.
  static Library Load(std::string_view dllName, std::string* error = nullptr,
                      std::string_view folder = {});
  // Loads by absolute path (the name rule is the caller's business).
  static Library LoadPath(const std::string& path, std::string* error = nullptr);

  explicit operator bool() const noexcept { return handle_ != nullptr; }
  const std::string& path() const noexcept { return path_; }
  void* Symbol(const char* name) const noexcept;
  template <class Fn>
  Fn Get(const char* name) const noexcept {
    return reinterpret_cast<Fn>(Symbol(name));
  }
  // Unloads now (exit function on the last unload of the instance).
  void Unload() noexcept;
  // Gives up the reference without unloading (kept until the process ends).
  void Leak() noexcept;

 private:
  void* handle_ = nullptr;
  std::string path_;
};

// Keeps the library that holds `address` (code or data of it) mapped until
// the process ends, whatever unloads follow: for a library whose threads
// may outlive its exit function. A later load of it finds the same instance
// (and runs its init function again). Answers false when `address` lies in
// no loaded library.
bool KeepLoaded(const void* address);

// Number of live references the loader holds on the library at `path`
// (0 when not loaded through the loader). For tests and the console.
int LoadCount(const std::string& path);

// Observes every file-system touch the loader makes (for tests that prove a
// refused name never reaches the file system). Pass null to remove.
using LoaderSpy = void (*)(const char* path);
void SetLoaderSpy(LoaderSpy spy);

}  // namespace lark::platform
