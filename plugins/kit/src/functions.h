// The functions of the library, one routine each, grouped by concern in
// the source files named below, and the table that gives them their codes.
#pragma once

#include <array>
#include <cstdint>

#include "value.h"

namespace lark::kit {

using Function = void (*)(Call& call);

// How the value leaves the library: with every "<$" written as "&lt;$", or
// as it stands (the one function whose text is meant to run).
enum class Escape : uint8_t { kTagOpen, kNone };

struct FunctionEntry {
  const char* name;
  Function fn;
  Escape escape;
};

// Codes 1 to 39 in table order; the codes are fixed, so the table is
// complete even where a function still gives only its failure value.
inline constexpr std::size_t kFunctionCount = 39;
extern const std::array<FunctionEntry, kFunctionCount> kFunctions;

// The entry of a code, or null.
const FunctionEntry* FindFunction(int32_t code) noexcept;

// time_functions.cpp: the local clock, day numbers and patterns.
void Time(Call& c);
void Date(Call& c);
void Morning(Call& c);
void Afternoon(Call& c);
void Evening(Call& c);
void Night(Call& c);
void FDate(Call& c);
void FTime(Call& c);

// text_functions.cpp: words, parameters and conversions of the argument text.
void InString(Call& c);
void Word(Call& c);
void Length(Call& c);
void JDate(Call& c);
void XString(Call& c);
void Int(Call& c);

// unit_functions.cpp
void InToFt(Call& c);
void InToMt(Call& c);
void LbToKg(Call& c);

// random_functions.cpp: a number when the text starts with 1 to 9, else a
// line of a file (RandomLine).
void Random(Call& c);

// user_functions.cpp: the logged-in user's record, and isuser.
void InGroup(Call& c);
void Name(Call& c);
void Field(Call& c);
void SetField(Call& c);
void IncField(Call& c);
void DecField(Call& c);
void IsUser(Call& c);

// system_functions.cpp: the connection, the library and the engine.
void Memory(Call& c);
void Ip(Call& c);
void Cid(Call& c);
void HomeDir(Call& c);
void BdeInfo(Call& c);

// file_functions.cpp: files and folders, confined (file_paths.h).
void Exist(Call& c);
void FileSize(Call& c);
void RndFile(Call& c);
void Log(Call& c);
void MkDir(Call& c);
void Rename(Call& c);
void Delete(Call& c);

// random_lines.cpp: a random line of a file, through the random-file cache.
void RandomLine(Call& c);

}  // namespace lark::kit
