// Visibility of the engine's calls: exported from libdbe.so, everything
// else in the library stays hidden.
#pragma once

#if defined(DBE_BUILDING_LIBRARY)
#define DBE_API __attribute__((visibility("default")))
#else
#define DBE_API
#endif
