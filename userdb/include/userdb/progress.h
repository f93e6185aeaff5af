// The progress window that the routines which take long drive: a caption
// and one gauge from 0 to a maximum. Each program supplies its own; the
// routines run without one when none is given.
#pragma once

#include <string_view>

namespace lark::userdb {

class Progress {
 public:
  virtual ~Progress() = default;
  virtual void Caption(std::string_view text) = 0;
  virtual void SetMax(int max) = 0;
  virtual void SetPos(int pos) = 0;
  virtual void Show() = 0;
  virtual void Hide() = 0;
};

}  // namespace lark::userdb
