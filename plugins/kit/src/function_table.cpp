// The function table: names and routines, codes 1 to 39 in this order.
#include "functions.h"

namespace lark::kit {

// The position in this array fixes each code, as index = code - 1. "exist" and "exists" both run
// Exist, and "param" and "word" both run Word, so two codes can share one routine. Every entry
// except random leaves with "<$" escaped.
const std::array<FunctionEntry, kFunctionCount> kFunctions = {{
    {"time", &Time, Escape::kTagOpen},           //  1
    {"date", &Date, Escape::kTagOpen},           //  2
    {"memory", &Memory, Escape::kTagOpen},       //  3
    {"morning", &Morning, Escape::kTagOpen},     //  4
    {"afternoon", &Afternoon, Escape::kTagOpen}, //  5
    {"evening", &Evening, Escape::kTagOpen},     //  6
    {"night", &Night, Escape::kTagOpen},         //  7
    {"ingroup", &InGroup, Escape::kTagOpen},     //  8
    {"name", &Name, Escape::kTagOpen},           //  9
    {"field", &Field, Escape::kTagOpen},         // 10
    {"setfield", &SetField, Escape::kTagOpen},   // 11
    {"incfield", &IncField, Escape::kTagOpen},   // 12
    {"decfield", &DecField, Escape::kTagOpen},   // 13
    {"isuser", &IsUser, Escape::kTagOpen},       // 14
    {"fdate", &FDate, Escape::kTagOpen},         // 15
    {"ftime", &FTime, Escape::kTagOpen},         // 16
    {"instring", &InString, Escape::kTagOpen},   // 17
    {"random", &Random, Escape::kNone},          // 18: a random line runs as page script
    {"intoft", &InToFt, Escape::kTagOpen},       // 19
    {"intomt", &InToMt, Escape::kTagOpen},       // 20
    {"lbtokg", &LbToKg, Escape::kTagOpen},       // 21
    {"ip", &Ip, Escape::kTagOpen},               // 22
    {"exist", &Exist, Escape::kTagOpen},         // 23
    {"exists", &Exist, Escape::kTagOpen},        // 24
    {"param", &Word, Escape::kTagOpen},          // 25
    {"word", &Word, Escape::kTagOpen},           // 26
    {"length", &Length, Escape::kTagOpen},       // 27
    {"jdate", &JDate, Escape::kTagOpen},         // 28
    {"xstring", &XString, Escape::kTagOpen},     // 29
    {"log", &Log, Escape::kTagOpen},             // 30
    {"mkdir", &MkDir, Escape::kTagOpen},         // 31
    {"homedir", &HomeDir, Escape::kTagOpen},     // 32
    {"rndfile", &RndFile, Escape::kTagOpen},     // 33: a stored name may hold "<$"
    {"filesize", &FileSize, Escape::kTagOpen},   // 34
    {"int", &Int, Escape::kTagOpen},             // 35
    {"rename", &Rename, Escape::kTagOpen},       // 36
    {"delete", &Delete, Escape::kTagOpen},       // 37
    {"cid", &Cid, Escape::kTagOpen},             // 38
    {"bdeinfo", &BdeInfo, Escape::kTagOpen},     // 39
}};

// Looks up a code by direct index, with no search: 1 gives "time", 39 gives "bdeinfo", and 0, -5
// or 40 give null.
const FunctionEntry* FindFunction(int32_t code) noexcept {
  // The range is checked on the signed code before subtracting, so a code of 0 or below never
  // wraps into a huge unsigned index.
  if (code < 1 || code > static_cast<int32_t>(kFunctions.size())) return nullptr;
  // Code 1 maps to index 0, and code 39 maps to index 38, the last.
  return &kFunctions[static_cast<std::size_t>(code - 1)];
}

}  // namespace lark::kit
