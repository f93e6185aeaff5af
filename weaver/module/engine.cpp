// The engine's state, its attach and its detach.
#include "engine.h"

#include <atomic>

#include "platform/library.h"
#include "platform/program_dir.h"
#include "pluginlib/log.h"
#include "support/global.h"
#include "support/settings.h"

namespace lark::weaver {
namespace {

// Both live until the process ends when threads outlived a detach.
std::atomic<Engine*> g_current{nullptr};
// The engine left by a detach whose threads still ran; AttachEngine takes it up instead of making
// a new one.
Engine* g_kept = nullptr;

plugin::WorkerPool::Options PoolOptions() {
  plugin::WorkerPool::Options o;
  o.workers = kEngineWorkers;
  o.cpuEntry = 1;
  o.wakeAfterEvents = true;
  return o;
}

}  // namespace

// One watch is shared by the root folders, the template cache and Folders, so the single Poll in
// Services drains it for all of them.
Engine::Engine()
    : pool_(PoolOptions()), watch_(std::make_shared<platform::PathWatch>()), roots_(watch_), templates_(watch_) {}

std::shared_ptr<const plugin::PageFolders> Engine::Folders(uint64_t* serial) {
  const platform::IniFile& ini = HttpServIni();
  {
    std::lock_guard lock(foldersLock_);
    // A watch is dropped only with a change of the generation.
    if (folders_ && foldersWatched_ && foldersGeneration_ == watch_->Generation()) {
      if (serial) *serial = foldersSerial_;
      return folders_;
    }
  }
  // The watch stands before the file is read, so a change made meanwhile
  // is seen at the next poll.
  const bool watched = watch_->Add(ini.path());
  // The generation is taken before the read, so a change made during the read moves it past the
  // stored value and forces another read.
  const uint64_t generation = watch_->Generation();
  // The key joins the home folder, the temp folder and each alias folder with LF; the folders and
  // their serial change only when this text changes, not at every change of the file.
  std::string key = settings::ReadText(ini, settings::kHomeDir);
  key += '\n';
  key += settings::ReadText(ini, settings::kTempDir);
  for (const auto& [alias, folder] : ini.ReadSection(settings::kAliasesSection)) {
    key += '\n';
    key += folder;
  }
  std::lock_guard lock(foldersLock_);
  if (!folders_ || key != foldersKey_) {
    auto folders = std::make_shared<plugin::PageFolders>();
    folders->AddFromSettings(ini, platform::ProgramDir());
    folders_ = std::move(folders);
    foldersKey_ = std::move(key);
    ++foldersSerial_;
  }
  foldersGeneration_ = generation;
  foldersWatched_ = watched;
  if (serial) *serial = foldersSerial_;
  return folders_;
}

RunServices Engine::Services(std::shared_ptr<const plugin::PageFolders>& folders) {
  // The poll runs before Folders compares generations, so changes made before this call are seen.
  watch_->Poll();
  RunServices s;
  folders = Folders(&s.foldersSerial);
  s.folders = folders.get();
  s.roots = &roots_;
  s.templates = &templates_;
  s.libraries = &libraries_;
  s.contexts = &contexts_;
  return s;
}

Engine* CurrentEngine() noexcept { return g_current.load(std::memory_order_acquire); }

bool AttachEngine() {
  Engine* engine = g_kept;
  if (!engine) engine = new (std::nothrow) Engine;
  if (!engine) return false;
  g_kept = nullptr;
  engine->Pool().Start();
  // The pool is started before the release store, so any thread that sees the engine through
  // CurrentEngine sees its workers running.
  g_current.store(engine, std::memory_order_release);
  return true;
}

void DetachEngine() {
  // The exchange makes CurrentEngine answer null from here on, and only one detach goes on with a
  // given engine.
  Engine* engine = g_current.exchange(nullptr);
  if (!engine) return;
  if (!engine->Pool().Stop()) {
    plugin::LogLine("Page threads still run after the stop: the engine stays loaded");
    platform::KeepLoaded(reinterpret_cast<const void*>(&DetachEngine));
    g_kept = engine;
    return;
  }
  // Contexts are freed and libraries released only after Stop reported that every worker had
  // ended.
  engine->Contexts().FreeAll();
  engine->Libraries().Release();
  delete engine;
}

}  // namespace lark::weaver
