// The page-script engine's part of the database: the process's database
// engine started at attach (session limit 15) and the database exports
// (password check, access check, installation-path set-up, aliases).
#pragma once

namespace lark::weaver {

// At attach, before the engine: starts the database layer for the process.
void AttachDatabase();
// At detach, after the engine: ends it, unless a page thread still holds a
// database session (the module then stays loaded with it).
void DetachDatabase();

}  // namespace lark::weaver
