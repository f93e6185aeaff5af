// Packing one line: dictionary, runs, folded spaces, flag.
#include "kzgen/packer.h"

#include <string>

namespace kzgen {
namespace {

// Codes 3 to 31; 13 and 26 are never produced.
const char* const kWords[32] = {nullptr, nullptr, nullptr, "th", "he",  "in",  "es",  "re",
                                "an",    "te",    "er",    "or", "to",  nullptr, "le", "CR",
                                "se",    "ou",    "at",    "is", "nd",  "il",  "en",  "co",
                                "ed",    "ti",    nullptr, "it", "the", "you", "and", "ing"};

}  // namespace

std::string PackLine(std::string_view line) {
  std::string text(line.size() > 255 ? line.substr(0, 255) : line);
  bool controls = false;
  bool above127 = false;
  for (char ch : text) {
    unsigned u = static_cast<unsigned char>(ch);
    if (u >= 3 && u <= 31 && u != 13 && u != 26) controls = true;
    if (u >= 128) above127 = true;
  }
  int flag = 0;

  if (!controls) {
    for (int code = 31; code >= 3; --code) {
      if (!kWords[code]) continue;
      std::string word = kWords[code];
      for (;;) {
        std::size_t at = text.find(word);
        if (at == std::string::npos) break;
        text = text.substr(0, at) + static_cast<char>(code) + text.substr(at + word.size());
        flag |= 4;
      }
    }
  }

  // Runs: positions 1..length-4 (1-based) on the current text.
  std::string out;
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t remaining = text.size() - pos;
    std::size_t runEnd = pos;
    while (runEnd < text.size() && text[runEnd] == text[pos]) ++runEnd;
    std::size_t run = runEnd - pos;
    // A run may start at 1-based position p only while p <= length - 4,
    // the length being that of the text as it stands (already shortened in
    // front): at least one character must follow the first four.
    std::size_t currentLength = out.size() + remaining;
    bool allowed = out.size() + 1 + 4 <= currentLength;
    if (run >= 4 && allowed) {
      out += '\x01';
      out += static_cast<char>(run == 13 ? 0 : run);
      out += text[pos];
      if (run >= 128) above127 = true;
      pos = runEnd;
    } else {
      out += text[pos];
      ++pos;
    }
  }
  text = out;

  if (!above127) {
    bool any = false;
    for (;;) {
      std::size_t sp = text.find(' ');
      if (sp == std::string::npos || sp + 1 >= text.size()) break;
      text[sp] = '\x02';
      text[sp + 1] = static_cast<char>(static_cast<unsigned char>(text[sp + 1]) + 128);
      any = true;
    }
    if (any) {
      std::string kept;
      for (char ch : text)
        if (ch != '\x02') kept += ch;
      text = kept;
      flag |= 2;
    }
  }
  if (flag) text.insert(text.begin(), static_cast<char>(flag));
  return text;
}

}  // namespace kzgen
