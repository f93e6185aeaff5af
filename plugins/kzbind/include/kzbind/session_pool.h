// The plug-in's pool of engine sessions: 97 slots shared by its threads.
// A thread acquires a slot, uses the slot's session alone, and releases
// it; up to 12 sessions stay open idle between requests, so the library's
// load and the engine's start happen once per session, not per request.
//
// An acquired session has forgotten its open area and directory: each
// request opens (and so reads the header of) its area or directory once,
// since the handle's copies never follow the board's changes by themselves.
#pragma once

#include <chrono>
#include <string>

#include "kzbind/engine_session.h"

namespace lark::kzbind {

inline constexpr int kEngineSlots = 97;
// A release with more slots than this in use (itself included) closes its
// session.
inline constexpr int kIdleSessions = 12;
inline constexpr std::chrono::milliseconds kEngineRetryPause{1000};

// At plug-in load: an empty pool, then one acquire and its release, so the
// library is loaded and the board read while the plug-in loads and one
// session waits idle.
void InitEngineSessionPool();
// The lowest free slot whose session is open, else the lowest free slot
// with a session opened now; or -1: no free slot, or the opening failed (the slot stays
// empty and the next acquire opens anew).
int AcquireEngineSession();
// tries 0: one acquire. Otherwise up to `tries` acquires, pausing
// kEngineRetryPause after each failed one (the last included).
int WaitForEngineSession(int tries);
// Gives a slot back; a slot outside 0..96, or not in use, is ignored.
void ReleaseEngineSession(int slot);
// The slot's session; null outside 0..96 or for an empty slot.
EngineSession* GetEngineSession(int slot);
// At plug-in unload: every session closed.
void FreeEngineSessionPool();

// The board folder for a new session: [KZBBS] CONFIG.KZ2 of HTTPSERV.INI
// ("\" read as "/"), taken from the program folder when relative.
std::string EngineDataDir();

// The pause between tries; tests replace it (null restores sleeping).
using EngineSleepFn = void (*)(std::chrono::milliseconds);
void SetEngineSleep(EngineSleepFn fn);

}  // namespace lark::kzbind
