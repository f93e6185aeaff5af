// The state of the loaded page-script engine: the template-function
// libraries, the context cache, the 32 workers and the folders pages may
// read. One Engine per process, made at the first attach; it outlives a
// detach whose threads are still running (the module then stays loaded,
// and the next attach takes it up again).
#pragma once

#include <memory>
#include <mutex>
#include <string>

#include "platform/path_watch.h"
#include "platform/root_folders.h"
#include "pluginlib/worker_pool.h"
#include "weaver/context_cache.h"
#include "weaver/exec.h"
#include "weaver/module_library_host.h"
#include "weaver/template_cache.h"
#include "pluginlib/page_folders.h"

namespace lark::weaver {

inline constexpr int kEngineWorkers = 32;

class Engine {
 public:
  Engine();

  // What a run uses; `folders` holds the folders for the run's length. The
  // watch over the settings file and the folders is drained first, so the
  // run sees every change made before this call.
  RunServices Services(std::shared_ptr<const plugin::PageFolders>& folders);
  // The folders of HTTPSERV.INI in the program folder, made again when the
  // settings they come from change (read again only when the watch saw a
  // change, or does not cover the file).
  std::shared_ptr<const plugin::PageFolders> Folders(uint64_t* serial = nullptr);

  plugin::WorkerPool& Pool() { return pool_; }
  ModuleLibraryHost& Libraries() { return libraries_; }
  ContextCache& Contexts() { return contexts_; }

 private:
  ModuleLibraryHost libraries_;
  ContextCache contexts_;
  plugin::WorkerPool pool_;
  std::shared_ptr<platform::PathWatch> watch_;
  platform::RootFolders roots_;  // the folders pages read, kept open
  TemplateCache templates_;      // the template files pages read, kept
  std::mutex foldersLock_;
  std::string foldersKey_;
  uint64_t foldersGeneration_ = 0;  // of the watch, when the key was read
  bool foldersWatched_ = false;      // the watch covered the settings file then
  std::shared_ptr<const plugin::PageFolders> folders_;
  uint64_t foldersSerial_ = 0;  // counts the sets of folders made
};

// The engine of the process; null while detached.
Engine* CurrentEngine() noexcept;

// Attach: makes the engine (or takes up the one an unfinished detach left)
// and starts its workers. Detach: stops the workers; when every engine
// thread has ended, frees the contexts, unloads the libraries and drops
// the engine; otherwise keeps all of it, and the module, loaded.
bool AttachEngine();
void DetachEngine();

}  // namespace lark::weaver
