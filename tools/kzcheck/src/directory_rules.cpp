// The rules of a file directory: the name tree and the date list of
// NAME.KZ2, and the description chains in NAME.EDF.
#include <algorithm>
#include <filesystem>
#include <map>
#include <set>
#include <tuple>
#include <vector>

#include "kzcheck/kzcheck.h"

namespace kzcheck {
namespace {

constexpr uint16_t kDirRecordSize = 256;
constexpr int32_t kDirDataStart = 268;
constexpr uint16_t kDescRecordSize = 256;
constexpr int32_t kDescDataStart = 140;
// File records.
constexpr std::size_t kLeft = 1, kRight = 5, kPrev = 9, kNext = 13;
constexpr std::size_t kName = 17, kNameField = 13;
constexpr std::size_t kDate = 204, kDesc = 215;
// The tree header at file offset 12.
constexpr std::size_t kTreeRoot = 12, kListHead = 16, kTreeCount = 20;
// Description records.
constexpr std::size_t kRefs = 0, kTextNext = 252;

// Names compare byte by byte; a proper prefix is less.
bool Less(const std::string& a, const std::string& b) {
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    return static_cast<unsigned char>(x) < static_cast<unsigned char>(y);
  });
}

class DirectoryChecker {
 public:
  DirectoryChecker(const DirectoryFiles& files, const Options& options, Report& out)
      : files_(files), options_(options), out_(out) {}

  // Both files are loaded and given the generic record checks before the format test. A wrong size
  // or start stops here, since the field offsets below would be meaningless. The .EDF is optional;
  // without it, any description link is reported.
  void Run() {
    std::string error;
    if (!kz2_.Load(files_.kz2, &error)) return Add(files_.kz2, 0, kRuleFormat, error);
    std::error_code ec;
    const bool descriptions = std::filesystem::exists(files_.edf, ec);
    if (descriptions && !edf_.Load(files_.edf, &error)) return Add(files_.edf, 0, kRuleFormat, error);
    CheckRecordFile(kz2_, files_.kz2, out_);
    if (descriptions) CheckRecordFile(edf_, files_.edf, out_);
    if (kz2_.RecordSize() != kDirRecordSize || kz2_.DataStart() != kDirDataStart)
      return Add(files_.kz2, 0, kRuleFormat, "a directory's format is 256/268");
    if (descriptions && (edf_.RecordSize() != kDescRecordSize || edf_.DataStart() != kDescDataStart))
      return Add(files_.edf, 0, kRuleFormat, "a description file's format is 256/140");
    NameTree();
    DateList();
    Descriptions(descriptions);
  }

 private:
  void Add(const std::string& file, int32_t record, std::string_view rule, std::string text) {
    out_.push_back({file, record, std::string(rule), std::move(text)});
  }
  void Tree(int32_t record, std::string text) { Add(files_.kz2, record, kRuleNameTree, std::move(text)); }
  void List(int32_t record, std::string text) { Add(files_.kz2, record, kRuleDateList, std::move(text)); }

  // Whether a link from `from` may be followed.
  bool Enter(int32_t n, int32_t from) {
    if (n == 0) return false;
    if (!kz2_.InRange(n) || kz2_.IsFree(n)) {
      Tree(from, "a tree link names record " + std::to_string(n) +
                     (kz2_.InRange(n) ? ", which is free" : ", outside the file"));
      return false;
    }
    if (!inTree_.insert(n).second) {
      Tree(from, "a tree link leads back to record " + std::to_string(n));
      return false;
    }
    return true;
  }

  // This is an in-order walk with an explicit stack, so a long one-sided tree needs no recursion.
  // Each neighbour in `order_` must be strictly greater, which also flags duplicates: the order A,
  // C, B reports "B follows C".
  void NameTree() {
    std::vector<int32_t> stack;
    int32_t cur = kz2_.FileI32(kTreeRoot);
    if (!Enter(cur, 0)) cur = 0;
    while (cur != 0 || !stack.empty()) {
      while (cur != 0) {
        stack.push_back(cur);
        int32_t left = kz2_.I32(cur, kLeft);
        cur = Enter(left, cur) ? left : 0;
      }
      int32_t n = stack.back();
      stack.pop_back();
      order_.push_back(n);
      int32_t right = kz2_.I32(n, kRight);
      cur = Enter(right, n) ? right : 0;
    }
    for (std::size_t i = 1; i < order_.size(); ++i) {
      std::string a = kz2_.Str(order_[i - 1], kName, kNameField), b = kz2_.Str(order_[i], kName, kNameField);
      if (!Less(a, b)) Tree(order_[i], "\"" + b + "\" follows \"" + a + "\" in the tree");
    }
    // Every record that is not free counts, whether or not the tree reached it.
    int32_t inUse = 0;
    for (int32_t n = 1; n <= kz2_.Count(); ++n) inUse += kz2_.IsFree(n) ? 0 : 1;
    if (kz2_.FileI32(kTreeCount) != inUse)
      Tree(0, "the file count is " + std::to_string(kz2_.FileI32(kTreeCount)) + ", records in use " +
                  std::to_string(inUse));
    for (int32_t n = 1; n <= kz2_.Count(); ++n)
      if (!kz2_.IsFree(n) && !inTree_.count(n)) Tree(n, "a record in use is not in the tree");
  }

  // Tuples compare the first byte, then the second, then the third.
  std::tuple<int, int, int> DateOf(int32_t n) const {
    return {kz2_.U8(n, kDate), kz2_.U8(n, kDate + 1), kz2_.U8(n, kDate + 2)};
  }

  // This must run after NameTree, since it uses `inTree_` and `order_`. The walk follows next
  // links from the head. Each previous link must equal the record before it, which is 0 at the
  // head, and dates must never increase. It stops at the first out-of-range, free or repeated
  // record, reported against the record before it.
  void DateList() {
    std::set<int32_t> onList;
    int32_t prev = 0;
    for (int32_t n = kz2_.FileI32(kListHead); n != 0;) {
      if (!kz2_.InRange(n) || kz2_.IsFree(n)) {
        List(prev, "the date list reaches record " + std::to_string(n) +
                       (kz2_.InRange(n) ? ", which is free" : ", outside the file"));
        break;
      }
      if (!onList.insert(n).second) {
        List(prev, "the date list leads back to record " + std::to_string(n));
        break;
      }
      if (kz2_.I32(n, kPrev) != prev)
        List(n, "its previous link is " + std::to_string(kz2_.I32(n, kPrev)) + ", the record before it " +
                    std::to_string(prev));
      if (prev != 0 && DateOf(prev) < DateOf(n)) List(n, "a newer date follows an older one");
      if (!inTree_.count(n)) List(n, "the date list holds a record the name tree lacks");
      prev = n;
      n = kz2_.I32(n, kNext);
    }
    for (int32_t n : order_)
      if (!onList.count(n)) List(n, "a record of the name tree is not on the date list");
  }

  // `owners` counts how many file chains pass through each .EDF record; a record met twice in one
  // chain counts once before the break. Example: two files whose chains both reach record 7
  // require its reference byte to be 2.
  void Descriptions(bool descriptions) {
    std::map<int32_t, int> owners;
    for (int32_t n = 1; n <= kz2_.Count(); ++n) {
      if (kz2_.IsFree(n)) continue;
      std::set<int32_t> chain;
      for (int32_t r = kz2_.I32(n, kDesc); r != 0; r = edf_.I32(r, kTextNext)) {
        if (!descriptions || !edf_.InRange(r) || edf_.IsFree(r)) {
          Add(files_.kz2, n, kRuleDescription,
              "the description chain reaches record " + std::to_string(r) + " of NAME.EDF, " +
                  (!descriptions ? "which does not exist" : edf_.InRange(r) ? "which is free" : "outside the file"));
          break;
        }
        if (!chain.insert(r).second) {
          Add(files_.kz2, n, kRuleDescription, "the description chain meets record " + std::to_string(r) + " twice");
          break;
        }
        ++owners[r];
      }
    }
    if (!descriptions || options_.lenient) return;
    for (int32_t r = 1; r <= edf_.Count(); ++r) {
      if (edf_.IsFree(r)) continue;
      auto it = owners.find(r);
      const int n = it == owners.end() ? 0 : it->second;
      if (n == 0)
        Add(files_.edf, r, kRuleDescription, "a description record in use lies in no chain");
      else if (edf_.U8(r, kRefs) != n)
        Add(files_.edf, r, kRuleDescription,
            "reference count " + std::to_string(edf_.U8(r, kRefs)) + ", chains through it " + std::to_string(n));
    }
  }

  // These are references, so the checker must not outlive its arguments; CheckDirectory builds and
  // runs it within one call.
  const DirectoryFiles& files_;
  const Options& options_;
  Report& out_;
  RecordImage kz2_, edf_;
  std::set<int32_t> inTree_;
  std::vector<int32_t> order_;
};

}  // namespace

Report CheckDirectory(const DirectoryFiles& files, const Options& options) {
  Report out;
  DirectoryChecker(files, options, out).Run();
  return out;
}

}  // namespace kzcheck
