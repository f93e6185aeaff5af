// The engine library's load and unload steps. Load (from the loading
// contract's init, or at the first export called when a client loaded the
// library without the platform loader): the counting allocator is named
// "KZ.DLL", locking is on, the drive map is read from KZDRIVES and the
// shared state is empty. Unload (from the
// exit function; the shared state's own destructor covers a process that
// ends without it): handles still live are closed and freed, both lists are
// closed with their .SQX stamps, and the user, alias, configuration, node
// and chat files are closed. Each step runs once per load.
#pragma once

namespace lark::kz::api {

// Runs the load step unless it has run since the last unload.
void EnsureLoaded();
void RunLoadStep();
void RunUnloadStep();

// Tests only: runs the unload step (list stamps, file closes, live handles
// freed) and returns the engine to its state after load. Not exported.
void ShutdownForTests();

}  // namespace lark::kz::api
