// The rule of every record file: the free chain holds every free record
// once, nothing in use, stays in the file and ends.
#include <set>
#include <vector>

#include "kzcheck/kzcheck.h"

namespace kzcheck {

std::string Format(const Problem& p) {
  std::string s = p.file;
  if (p.record != 0) s += " record " + std::to_string(p.record);
  return s + ": " + p.rule + ": " + p.text;
}

void CheckRecordFile(const RecordImage& f, const std::string& name, Report& out) {
  auto report = [&](int32_t record, std::string text) {
    out.push_back({name, record, std::string(kRuleFreeChain), std::move(text)});
  };
  std::vector<bool> onChain(static_cast<std::size_t>(f.Count()) + 1, false);
  int32_t prev = 0;
  for (int32_t r = f.FreeHead(); r != 0;) {
    if (!f.InRange(r)) {
      report(prev, "the free chain leaves the file at link " + std::to_string(r));
      break;
    }
    if (onChain[static_cast<std::size_t>(r)]) {
      report(r, "the free chain loops back to this record");
      break;
    }
    if (!f.IsFree(r)) {
      report(r, "the free chain holds this record, which is in use");
      break;
    }
    onChain[static_cast<std::size_t>(r)] = true;
    prev = r;
    r = f.I32(r, 2);
  }
  for (int32_t r = 1; r <= f.Count(); ++r)
    if (f.IsFree(r) && !onChain[static_cast<std::size_t>(r)]) report(r, "a free record not on the free chain");
}

}  // namespace kzcheck
