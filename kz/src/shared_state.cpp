// The process-wide shared state and its load and unload.
#include "kz/shared_state.h"

#include "kz/area_marker.h"
#include "kz/io_state.h"

namespace lark::kz {
namespace {

// Holds the engine mutex and the shared state together in one object, so the first call to G()
// builds both and exit destroys them together.
struct Global {
  std::recursive_mutex mutex;
  SharedState state;
  // The exit procedure: the shared state unloads with the library.
  ~Global() { state.Unload(); }
};

// A function-local static is built on first use, and the language makes that initialisation
// thread-safe; it is destroyed at program exit, which runs ~Global.
Global& G() {
  static Global g;
  return g;
}

}  // namespace

std::recursive_mutex& EngineMutex() { return G().mutex; }
SharedState& Shared() { return G().state; }

// Does nothing more once loaded. Each step runs only if the one before it succeeded, in this
// order: the config (with nodes), the user files, the area list, then the directory list. On any
// failure all three are closed again and loaded_ stays false.
bool SharedState::Load(std::string_view boardDir, const std::string& areaOrder,
                       const std::string& dirOrder, std::string* error) {
  if (loaded_) return true;
  bool ok = config_.Load(boardDir, kLoadConfig | kLoadNodes, error);
  if (ok) ok = users_.Open(config_, error);
  if (ok) {
    auto host = config_.SystemFileHost("SUBBOARD.KZ2");
    auto stamp = config_.SystemFileHost("SUBBOARD.SQX");
    auto path = host ? ResolveExisting(*host) : std::nullopt;
    // Fails when the host name is missing or no existing file resolves from it. A missing SQX host
    // gives an empty stamp rather than a failure.
    ok = path && lists_.List(ListKind::kAreas).Load(*path, stamp.value_or(""), areaOrder);
    if (!ok && error) *error = "cannot load SUBBOARD.KZ2";
  }
  if (ok) {
    auto host = config_.SystemFileHost("FILEDIR.KZ2");
    auto stamp = config_.SystemFileHost("FILEDIR.SQX");
    auto path = host ? ResolveExisting(*host) : std::nullopt;
    ok = path && lists_.List(ListKind::kDirectories).Load(*path, stamp.value_or(""), dirOrder);
    if (!ok && error) *error = "cannot load FILEDIR.KZ2";
  }
  if (!ok) {
    lists_.CloseAll();
    users_.Close();
    config_.Close();
    return false;
  }
  loaded_ = true;
  return true;
}

// Area markers are released before anything is closed, then the parts close in the reverse of
// their load order.
void SharedState::Unload() {
  if (!loaded_) return;
  ReleaseAreaMarkers();
  lists_.CloseAll();
  users_.Close();
  config_.Close();
  loaded_ = false;
}

// Takes the recursive engine mutex so that no engine call runs while the shared state, the I/O
// state and the drive map are reset.
void ShutdownForTests() {
  std::lock_guard<std::recursive_mutex> lock(EngineMutex());
  Shared().ResetForTests();
  ResetIoStateForTests();
  DriveMap::ReloadForTests();
}

}  // namespace lark::kz
