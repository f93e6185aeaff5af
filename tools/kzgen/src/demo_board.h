// The demo board (variant "demo"): the areas and directories that the demo
// site publishes, with the values their list records and their own headers
// share. The message board's and the file library's demos add messages and
// files to it.
#pragma once

#include <cstdint>

namespace kzgen {

struct DemoArea {
  const char* name;
  const char* title;
  uint16_t word;      // list record 108, area header 0
  int32_t value;      // list record 110, area header 2
  int32_t tag;        // list record 141, area header 108
  int32_t maximum;    // area header 73
};

inline constexpr DemoArea kDemoAreas[] = {
    {"GENERAL", "General discussion", 0x0000, 3001, 6000, 500},
    {"GENEALOG", "Family history", 0x0000, 3002, 6001, 500},
    {"LOCAL", "Local news", 0x0000, 3003, 6002, 200},
    {"SUGGEST", "Suggestions", 0x0000, 3004, 6003, 200},
    {"MAIL", "Private mail", 0x0000, 3005, 6004, 1000},
};

struct DemoDirectory {
  const char* name;
  const char* title;
  int32_t value;  // list record 110, directory header 13
};

inline constexpr DemoDirectory kDemoDirectories[] = {
    {"GAMES", "Games", 4001},       {"UTILS", "Utilities", 4002},        {"UPLOADS", "New uploads", 4003},
    {"DOCS", "Documents", 4004},    {"PRIVATE", "Private files", 4005},
};

inline constexpr const char* kDemoUsers[] = {"ALICE", "BOB", "CAROL"};

}  // namespace kzgen
