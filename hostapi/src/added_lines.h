// The header lines libraries add to a connection's next reply: one list per
// connection index 1..MaxSockets, created when a server attaches and freed
// when it detaches. A line is kept without CR LF and ends at its first CR or
// LF, so no library can start a header or the body of its own.
#pragma once

#include <cstdint>
#include <mutex>
#include <string_view>

#include "counted.h"

namespace lark::hostapi {

class AddedLines {
 public:
  // Called under the exclusive attachment lock.
  void Create(int maxSockets);
  void Free() noexcept;

  // cid is already checked to lie within 1..MaxSockets. Throw only
  // std::bad_alloc.
  void Add(int cid, std::string_view line);
  void Clear(int cid) noexcept;
  int32_t Count(int cid) const noexcept;
  // False for a line number outside the list.
  bool Get(int cid, int32_t line, CString& out) const;

 private:
  mutable std::mutex lock_;
  CVector<CVector<CString>> lists_;
};

AddedLines& TheAddedLines();

}  // namespace lark::hostapi
