// The block contexts of a page run: slot 0 is the page level, slots 1 to 20
// hold the open blocks. A run takes its array from a ContextSource (the
// engine keeps one array per connection slot and reuses its contexts) or
// makes a private one.
#pragma once

#include <array>
#include <cstdint>

#include "weaver/limits.h"

namespace lark::weaver {

// Kind of a block: the code of the command that opened it, 0 for the page
// level, kCallBlock for a procedure call.
inline constexpr int32_t kCallBlock = 100;

struct Context {
  int32_t kind = 0;
  bool active = false;
  bool matched = false;    // $switch: a case has matched
  bool lineEmpty = false;  // the copied line was the LF alone
  int32_t counter = 0;     // $repeat: runs left; $for: word position; call: argument count
  int32_t level = 0;       // include level of the opening tag
  int32_t procLevel = 0;   // call: the level its body is read at
  int32_t procFile = 0;    // call: 1 when the call opened the body's file
  int32_t tagPos = 0;      // opening tag's position; call: one past its ">"
  int32_t growth = 0;      // the line's growth by inserted values at the opening tag
  int32_t lineLen = 0;
  int64_t lineOffset = 0;  // file offset of the line holding the opening tag
  int64_t nextOffset = 0;  // file offset of the line after it
  char loopVar[kVarNameMax + 1] = {};
  char value[kContextValueMax + 2] = {};  // switch value, $for word list, procedure name
  char line[kLineBuf] = {};               // copy of the line at the opening tag
};

using ContextArray = std::array<Context*, kContextSlots>;

// A context in a counted block ("Contexttype(1)" and the like); null when
// no memory could be had.
Context* AllocContext(const char* tag) noexcept;
void FreeContext(Context* context) noexcept;

class ContextSource {
 public:
  virtual ~ContextSource() = default;
  // The cached array of connection `cid` when its slot is free (it is busy
  // until Give); null when the run must use a private array.
  virtual ContextArray* Take(int32_t cid) = 0;
  // Gives the slot back. The counters of contexts 0 to `deepest` are 0.
  virtual void Give(int32_t cid, ContextArray* contexts, int deepest) = 0;
};

}  // namespace lark::weaver
