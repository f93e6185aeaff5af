// The file library's 22 page tokens and their callback, FILEDISPATCH.
//
// A value is at most 4095 characters; with "translate" in the tag's
// arguments it is turned from DOS to ANSI characters; then every "<"
// becomes "&lt;", every ">" "&gt;" and every '"' "&quot;" (an "&" stays),
// and the text ends before an entity that would not fit 4096 characters.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "filelib/page_context.h"
#include "lark/template.h"

namespace lark::filelib {

enum FileToken : int32_t {
  kTokName = 1,
  kTokText = 2,
  kTokLine = 3,
  kTokShort = 4,
  kTokLong = 5,
  kTokDay = 6,
  kTokDate = 7,
  kTokTotal = 9,
  kTokTitle = 10,
  kTokDir = 11,
  kTokKey = 12,
  kTokForm = 13,
  kTokList = 14,
  kTokSize = 15,
  kTokPath = 16,
  kTokRange = 18,
  kTokMore = 19,
  kTokNext = 20,
  kTokDownloads = 22,
  kTokIsAdmin = 23,
  kTokAccessMode = 24,
  kTokLibraries = 25,
};

inline constexpr int32_t kFileTokenCount = 22;
inline constexpr std::size_t kMaxTokenText = 4095;
inline constexpr std::size_t kMaxTokenValue = 4096;

// The table handed to the page-script engine ($NAME ... $LIBRARIES).
TokenEntry* FileTokenTable();

// A token's text before the finishing (advances the context for $LIST,
// $LINE and $ACCESSMODE).
std::string RawTokenValue(FilePageContext& c, SERVERDATA* sd, int32_t code, std::string_view args);

// The finishing every value gets: cut, translated when asked, escaped.
std::string FinishTokenValue(std::string text, std::string_view args);

// The callback: the value of `code` for the FilePageContext in `context`
// into `out` (a buffer of the engine's value size); answers 1.
int32_t FileDispatch(SERVERDATA* sd, int32_t code, char* args, void* context, char* out);

}  // namespace lark::filelib
