// The rules of a message area: NAME.HDR's two hash indexes, the sequence
// of messages, thread order, member mail chains, the text chains of
// NAME.MSG and the member file's name tree.
#include <algorithm>
#include <map>
#include <set>
#include <vector>

#include "kzcheck/kzcheck.h"

namespace kzcheck {
namespace {

// NAME.HDR
constexpr uint16_t kHdrRecordSize = 256;
// 8332 is 4236 + 1024 × 4, so the second bucket array of 1024 four-byte record numbers ends where
// the message headers begin.
constexpr int32_t kHdrDataStart = 8332;
constexpr std::size_t kSubtype = 12;  // file offset of the area header
// The area header's fields are offsets from its start, which lies 12 bytes into the file after the
// record-file header.
constexpr std::size_t kCount = kSubtype + 83;
constexpr std::size_t kHighest = kSubtype + 87;
constexpr std::size_t kFirst = kSubtype + 91;
constexpr std::size_t kLast = kSubtype + 95;
constexpr std::size_t kLastRecord = kSubtype + 114;
// File offsets of the two bucket arrays: index 0 is keyed by message number and index 1 by id. 140
// + 4096 = 4236, so the arrays sit back to back.
constexpr std::size_t kIndex[2] = {140, 4236};
constexpr int32_t kBuckets = 1024;
// message header fields
constexpr std::size_t kNumber = 1, kId = 5, kText = 17, kReplies = 131;
// Offset of the next-in-bucket link for each index: 9 for index 0 and 13 for index 1.
constexpr std::size_t kHeaderNext[2] = {9, 13};
// 198 and 202 hold the previous and next message numbers, and 206 and 210 the previous and next
// thread member's ids. 214 holds the thread root's id and 222 the parent's id. 226 and 230 are
// mail numbers, and 236 and 240 are record hints for the next message and the next mail.
constexpr std::size_t kPrevNumber = 198, kNextNumber = 202, kPrevThread = 206, kNextThread = 210;
constexpr std::size_t kRoot = 214, kParent = 222, kPrevMail = 226, kNextMail = 230;
constexpr std::size_t kNextRecord = 236, kNextMailRecord = 240;
// NAME.MSG
constexpr uint16_t kTextRecordSize = 256;
constexpr int32_t kTextDataStart = 140;
// The last four bytes of each 256-byte text record link to the next text record. Byte 0 of a text
// record in use holds its reference count.
constexpr std::size_t kMsgTextNext = 252;
// member file
constexpr uint16_t kMemberRecordSize = 128;
constexpr int32_t kMemberDataStart = 141;
// Left and right links of the member name tree, and the name as a short string in a 26-byte field
// at 17.
constexpr std::size_t kMemberLeft = 1, kMemberRight = 5, kMemberName = 17, kMemberNameField = 26;
// Per member: the first and last mail numbers and the record hint for the last mail.
constexpr std::size_t kFirstMail = 53, kLastMail = 57, kLastMailRecord = 61;

// Takes the absolute value modulo 1024, widened to 64 bits so that the most negative int32 negates
// without overflow. For example, -1030 and 1030 both go to bucket 6.
int32_t BucketOf(int32_t key) {
  int64_t k = key;
  return static_cast<int32_t>((k < 0 ? -k : k) % kBuckets);
}

std::string N(int64_t v) { return std::to_string(v); }

// The checker holds files_, options_ and out_ as references, so all three must outlive it.
class AreaChecker {
 public:
  AreaChecker(const AreaFiles& files, const Options& options, Report& out)
      : files_(files), options_(options), out_(out) {}

  // An unreadable header or text file stops the check with a format problem. A member file that is
  // unnamed or unreadable only turns the member rules off, and its load error is dropped.
  void Run() {
    std::string error;
    if (!hdr_.Load(files_.hdr, &error)) return Add(files_.hdr, 0, kRuleFormat, error);
    if (!msg_.Load(files_.msg, &error)) return Add(files_.msg, 0, kRuleFormat, error);
    bool members = !files_.mbr.empty() && mbr_.Load(files_.mbr, &error);
    // && stops at the first layout that differs, so at most one format problem is added here.
    bool formats = Expect(hdr_, files_.hdr, kHdrRecordSize, kHdrDataStart) &&
                   Expect(msg_, files_.msg, kTextRecordSize, kTextDataStart) &&
                   (!members || Expect(mbr_, files_.mbr, kMemberRecordSize, kMemberDataStart));
    // The free-chain checks run even on unexpected layouts. The area rules read fixed offsets, so
    // they run only when all layouts match.
    CheckRecordFile(hdr_, files_.hdr, out_);
    CheckRecordFile(msg_, files_.msg, out_);
    if (members) CheckRecordFile(mbr_, files_.mbr, out_);
    if (!formats) return;
    // CollectHeaders must come first: it fills inUse_, byNumber_ and byId_, which every later rule
    // reads.
    CollectHeaders();
    HashChains();
    Sequence();
    ThreadOrder();
    if (members) {
      MemberMail();
      MemberTree();
    }
    Texts();
  }

 private:
  void Add(const std::string& file, int32_t record, std::string_view rule, std::string text) {
    out_.push_back({file, record, std::string(rule), std::move(text)});
  }
  void Hdr(int32_t record, std::string_view rule, std::string text) {
    Add(files_.hdr, record, rule, std::move(text));
  }

  bool Expect(const RecordImage& f, const std::string& name, uint16_t size, int32_t start) {
    if (f.RecordSize() == size && f.DataStart() == start) return true;
    Add(name, 0, kRuleFormat,
           "record size " + N(f.RecordSize()) + " and data start " + N(f.DataStart()) + ", expected " +
               N(size) + " and " + N(start));
    return false;
  }

  int32_t Num(int32_t r) const { return hdr_.I32(r, kNumber); }
  int32_t Id(int32_t r) const { return hdr_.I32(r, kId); }
  int32_t Link(int32_t r, std::size_t off) const { return hdr_.I32(r, off); }
  // 0 stands for no record, since record numbers start at 1.
  int32_t ByNumber(int32_t number) const {
    auto it = byNumber_.find(number);
    return it == byNumber_.end() ? 0 : it->second;
  }
  // Id 0 means the header has no id, so it never maps to a record.
  int32_t ById(int32_t id) const {
    auto it = byId_.find(id);
    return id == 0 || it == byId_.end() ? 0 : it->second;
  }
  std::string Msg(int32_t r) const { return "message " + N(Num(r)); }

  // A record hint: 0 or `expected`; in the lenient mode 0 or within `f`.
  bool HintHolds(int32_t hint, int32_t expected, const RecordImage& f) const {
    // With expected 7, strict mode accepts only 0 or 7, while lenient mode accepts 0 or any record
    // from 1 to Count of f.
    if (hint == 0) return true;
    return options_.lenient ? f.InRange(hint) : hint == expected;
  }

  // Records are scanned in order, so inUse_ comes out ascending. On a duplicate number or id, the
  // first record keeps the map entry and the later one is reported, naming it.
  void CollectHeaders() {
    for (int32_t r = 1; r <= hdr_.Count(); ++r) {
      if (hdr_.IsFree(r)) continue;
      inUse_.push_back(r);
      if (!byNumber_.emplace(Num(r), r).second)
        Hdr(r, kRuleHashChain, "number " + N(Num(r)) + " is also held by record " + N(byNumber_[Num(r)]));
      if (Id(r) != 0 && !byId_.emplace(Id(r), r).second)
        Hdr(r, kRuleHashChain, "id " + N(Id(r)) + " is also held by record " + N(byId_[Id(r)]));
    }
  }

  // For each index, walks every bucket chain from its head, stopping at a link beyond the file, a
  // free record or a loop, and counts how often each record is met across all buckets. Along a
  // chain the keys must belong to the bucket and strictly fall, for example 2054, 1030, 6 in
  // bucket 6.
  void HashChains() {
    for (int i = 0; i < 2; ++i) {
      std::map<int32_t, int> seen;
      for (int32_t b = 0; b < kBuckets; ++b) {
        int32_t r = hdr_.FileI32(kIndex[i] + 4 * static_cast<std::size_t>(b));
        std::set<int32_t> visited;
        int32_t prevKey = 0;
        std::string where = "index " + N(i) + " bucket " + N(b);
        for (int steps = 0; r != 0; ++steps) {
          if (!hdr_.InRange(r)) {
            Hdr(0, kRuleHashChain, where + " reaches record " + N(r) + " beyond the file");
            break;
          }
          if (hdr_.IsFree(r)) {
            Hdr(r, kRuleHashChain, where + " reaches this free record");
            break;
          }
          if (!visited.insert(r).second) {
            Hdr(r, kRuleHashChain, where + " loops back to this record");
            break;
          }
          int32_t key = i == 0 ? Num(r) : Id(r);
          if (i == 1 && key == 0) Hdr(r, kRuleHashChain, where + " holds a header with id 0");
          if (BucketOf(key) != b) Hdr(r, kRuleHashChain, where + " holds key " + N(key) + " of another bucket");
          if (steps > 0 && key >= prevKey)
            Hdr(r, kRuleHashChain, where + " is not strictly descending at key " + N(key));
          prevKey = key;
          ++seen[r];
          r = Link(r, kHeaderNext[i]);
        }
      }
      // Every header in use must sit in exactly one chain of index 0. It must also sit in exactly
      // one chain of index 1, unless its id is 0.
      for (int32_t r : inUse_) {
        int n = seen.count(r) ? seen[r] : 0;
        bool belongs = i == 0 || Id(r) != 0;
        if (belongs && n != 1)
          Hdr(r, kRuleHashChain,
              Msg(r) + (n == 0 ? " is in no chain of index " : " is in several chains of index ") + N(i));
      }
    }
  }

  // Checks the area header's totals, then walks the numbers from first to last through 202. At
  // each step it checks 198 against the previous number, that numbers rise, and the 236 hint.
  void Sequence() {
    const int32_t count = hdr_.FileI32(kCount), highest = hdr_.FileI32(kHighest);
    const int32_t first = hdr_.FileI32(kFirst), last = hdr_.FileI32(kLast);
    const int32_t lastRecord = hdr_.FileI32(kLastRecord);
    const int32_t used = static_cast<int32_t>(inUse_.size());
    if (count != used) Hdr(0, kRuleSequence, "count is " + N(count) + " with " + N(used) + " headers in use");
    if (highest < last) Hdr(0, kRuleSequence, "highest number " + N(highest) + " is below the last " + N(last));
    if (!HintHolds(lastRecord, ByNumber(last), hdr_))
      Hdr(0, kRuleSequence, "last header record " + N(lastRecord) + " is not the last message's");
    // An empty area needs first and last both 0, and there is nothing to walk.
    if (used == 0) {
      if (first != 0 || last != 0)
        Hdr(0, kRuleSequence, "first " + N(first) + " and last " + N(last) + " in an area without messages");
      return;
    }
    std::set<int32_t> visited;
    int32_t r = ByNumber(first);
    // With no start record the walk is skipped. The sequence is then also reported as not reaching
    // last, and every header as outside it.
    if (r == 0) Hdr(0, kRuleSequence, "first number " + N(first) + " names no message");
    int32_t prevNumber = 0;
    bool reachedLast = false;
    while (r != 0) {
      if (!visited.insert(r).second) {
        Hdr(r, kRuleSequence, "the sequence loops back to " + Msg(r));
        break;
      }
      if (Link(r, kPrevNumber) != prevNumber)
        Hdr(r, kRuleSequence, "198 is " + N(Link(r, kPrevNumber)) + ", the previous message is " + N(prevNumber));
      if (prevNumber != 0 && Num(r) <= prevNumber)
        Hdr(r, kRuleSequence, "number " + N(Num(r)) + " follows " + N(prevNumber));
      int32_t next = Link(r, kNextNumber);
      int32_t nextRecord = next == 0 ? 0 : ByNumber(next);
      if (!HintHolds(Link(r, kNextRecord), nextRecord, hdr_))
        Hdr(r, kRuleSequence, "236 is " + N(Link(r, kNextRecord)) + ", the next message's record " + N(nextRecord));
      // Reaching last ends the walk, and a 202 link that goes past it is reported.
      if (Num(r) == last) {
        reachedLast = true;
        if (next != 0) Hdr(r, kRuleSequence, "the last message's 202 is " + N(next));
        break;
      }
      if (next == 0) break;
      if (nextRecord == 0) {
        Hdr(r, kRuleSequence, "202 names " + N(next) + ", which is no message");
        break;
      }
      prevNumber = Num(r);
      r = nextRecord;
    }
    if (!reachedLast) Hdr(0, kRuleSequence, "the sequence from " + N(first) + " does not reach the last " + N(last));
    // Every header not visited is reported, including those beyond an early stop.
    for (int32_t h : inUse_)
      if (!visited.count(h)) Hdr(h, kRuleSequence, Msg(h) + " is not in the sequence");
  }

  // A thread root is a header whose 214 is its own id and whose 206 is 0. From each root the 210
  // ids are followed, and each member must name the root in 214 and the previous member's id in
  // 206.
  void ThreadOrder() {
    std::map<int32_t, int> chains;
    for (int32_t root : inUse_) {
      if (Link(root, kRoot) != Id(root) || Link(root, kPrevThread) != 0) continue;
      std::set<int32_t> visited;
      int32_t prevId = 0;
      for (int32_t r = root; r != 0;) {
        if (!visited.insert(r).second) {
          Hdr(r, kRuleThreadOrder, "the thread of " + Msg(root) + " loops back to " + Msg(r));
          break;
        }
        ++chains[r];
        if (Link(r, kRoot) != Id(root))
          Hdr(r, kRuleThreadOrder, "214 is " + N(Link(r, kRoot)) + " in the thread of root " + N(Id(root)));
        if (Link(r, kPrevThread) != prevId)
          Hdr(r, kRuleThreadOrder, "206 is " + N(Link(r, kPrevThread)) + ", the previous message's id " + N(prevId));
        int32_t next = Link(r, kNextThread);
        if (next == 0) break;
        int32_t nr = ById(next);
        if (nr == 0) {
          Hdr(r, kRuleThreadOrder, "210 names id " + N(next) + ", which is no message");
          break;
        }
        prevId = Id(r);
        r = nr;
      }
    }
    // Each header in use must lie on exactly one thread chain. Each header with an id must hold in
    // 131 the number of headers whose 222 names that id.
    std::map<int32_t, int32_t> replies;
    for (int32_t r : inUse_) {
      int n = chains.count(r) ? chains[r] : 0;
      if (n != 1)
        Hdr(r, kRuleThreadOrder, Msg(r) + (n == 0 ? " is in no thread-order chain" : " is in several thread-order chains"));
      if (Link(r, kParent) != 0) ++replies[Link(r, kParent)];
    }
    for (int32_t r : inUse_) {
      if (Id(r) == 0) continue;
      int32_t expected = replies.count(Id(r)) ? replies[Id(r)] : 0;
      if (hdr_.I32(r, kReplies) != expected)
        Hdr(r, kRuleThreadOrder,
            "reply count " + N(hdr_.I32(r, kReplies)) + ", while " + N(expected) + " messages name it as parent");
    }
  }

  // For each member in use with mail, walks the chain from the first mail number (53) to the last
  // (57) through 230. It checks 226 against the previous mail and the 240 and 61 hints. Problems
  // of the member itself go to the member file; problems of a header's links go to NAME.HDR.
  void MemberMail() {
    std::map<int32_t, int> chains;
    for (int32_t m = 1; m <= mbr_.Count(); ++m) {
      if (mbr_.IsFree(m)) continue;
      auto mem = [&](std::string text) { Add(files_.mbr, m, kRuleMemberMail, std::move(text)); };
      const int32_t first = mbr_.I32(m, kFirstMail), last = mbr_.I32(m, kLastMail);
      const int32_t lastRecord = mbr_.I32(m, kLastMailRecord);
      // A member without mail needs both ends 0, so one 0 alongside a set value is reported.
      if (first == 0 || last == 0) {
        if (first != last) mem("first mail " + N(first) + " and last mail " + N(last));
        continue;
      }
      if (!HintHolds(lastRecord, ByNumber(last), hdr_))
        mem("last mail record " + N(lastRecord) + " is not message " + N(last) + "'s");
      std::set<int32_t> visited;
      int32_t prevNumber = 0;
      bool reachedLast = false;
      int32_t r = ByNumber(first);
      if (r == 0) mem("first mail " + N(first) + " is no message");
      while (r != 0) {
        if (!visited.insert(r).second) {
          mem("the mail chain loops back to " + Msg(r));
          break;
        }
        ++chains[r];
        if (Link(r, kPrevMail) != prevNumber)
          Hdr(r, kRuleMemberMail, "226 is " + N(Link(r, kPrevMail)) + ", the previous mail is " + N(prevNumber));
        int32_t next = Link(r, kNextMail);
        int32_t nextRecord = next == 0 ? 0 : ByNumber(next);
        if (!HintHolds(Link(r, kNextMailRecord), nextRecord, hdr_))
          Hdr(r, kRuleMemberMail, "240 is " + N(Link(r, kNextMailRecord)) + ", the next mail's record " + N(nextRecord));
        if (Num(r) == last) {
          reachedLast = true;
          if (next != 0) Hdr(r, kRuleMemberMail, "the member's last mail has 230 = " + N(next));
          break;
        }
        if (next == 0) break;
        if (nextRecord == 0) {
          Hdr(r, kRuleMemberMail, "230 names " + N(next) + ", which is no message");
          break;
        }
        prevNumber = Num(r);
        r = nextRecord;
      }
      if (!reachedLast) mem("the mail chain from " + N(first) + " does not reach the last mail " + N(last));
    }
    // A header may be on no member's chain only when both of its mail links are 0.
    for (int32_t r : inUse_) {
      int n = chains.count(r) ? chains[r] : 0;
      if (n > 1) Hdr(r, kRuleMemberMail, Msg(r) + " is in several mail chains");
      if (n == 0 && (Link(r, kPrevMail) != 0 || Link(r, kNextMail) != 0))
        Hdr(r, kRuleMemberMail, Msg(r) + " has mail links but is in no member's chain");
    }
  }

  // refs counts, per text record, the header chains through it. Its size, Count + 1, lets record
  // numbers index it directly.
  void Texts() {
    std::vector<int32_t> refs(static_cast<std::size_t>(msg_.Count()) + 1, 0);
    for (int32_t h : inUse_) {
      // Loops are detected per chain: two headers may share text records, and each pass is
      // counted.
      std::set<int32_t> visited;
      for (int32_t t = hdr_.I32(h, kText); t != 0; t = msg_.I32(t, kMsgTextNext)) {
        if (!msg_.InRange(t)) {
          Hdr(h, kRuleText, "the text chain of " + Msg(h) + " leaves NAME.MSG at link " + N(t));
          break;
        }
        if (msg_.IsFree(t)) {
          Hdr(h, kRuleText, "the text chain of " + Msg(h) + " runs into free record " + N(t));
          break;
        }
        if (!visited.insert(t).second) {
          Hdr(h, kRuleText, "the text chain of " + Msg(h) + " loops back to record " + N(t));
          break;
        }
        // t lies in 1..Count here, so the index is within refs.
        ++refs[static_cast<std::size_t>(t)];
      }
    }
    // Byte 0 of each text record in use must equal the number of chains through it. A record on no
    // chain is reported instead.
    for (int32_t t = 1; t <= msg_.Count(); ++t) {
      if (msg_.IsFree(t)) continue;
      int32_t n = refs[static_cast<std::size_t>(t)];
      if (n == 0)
        Add(files_.msg, t, kRuleText, "a text record in use outside every chain");
      else if (msg_.U8(t, 0) != n)
        Add(files_.msg, t, kRuleText,
               "reference count " + N(msg_.U8(t, 0)) + ", while " + N(n) + " chains pass through it");
    }
  }

  // Walks the member name tree in order from the root at file offset 12, using an explicit stack,
  // and compares the records reached with the count at file offset 20.
  void MemberTree() {
    auto tree = [&](int32_t record, std::string text) {
      Add(files_.mbr, record, kRuleMemberTree, std::move(text));
    };
    const int32_t root = mbr_.FileI32(12), count = mbr_.FileI32(20);
    std::set<int32_t> reached;
    std::vector<std::pair<int32_t, bool>> stack;  // record, children pushed
    std::string prevKey;
    bool havePrev = false;
    bool damaged = false;
    // A record first enters unexpanded. When popped, it pushes its right child, then itself as
    // expanded, then its left child, so the left subtree is visited before the record and the
    // right subtree after it.
    if (root != 0) stack.push_back({root, false});
    while (!stack.empty() && !damaged) {
      auto [r, expanded] = stack.back();
      stack.pop_back();
      // An expanded record is visited now. Its name must be strictly greater than the previous
      // one, compared by bytes, so equal names are reported too.
      if (expanded) {
        std::string key = mbr_.Str(r, kMemberName, kMemberNameField);
        if (havePrev && !(prevKey < key))
          tree(r, "key \"" + key + "\" does not follow \"" + prevKey + "\" in order");
        prevKey = key;
        havePrev = true;
        continue;
      }
      // A link beyond the file, or a record reached twice, ends the walk. The second case also
      // keeps a cycle from looping forever.
      if (!mbr_.InRange(r)) {
        tree(0, "a link names record " + N(r) + " beyond the file");
        damaged = true;
        break;
      }
      // A free record is reported, but its links are still followed.
      if (mbr_.IsFree(r)) tree(r, "the tree reaches this free record");
      if (!reached.insert(r).second) {
        tree(r, "the tree reaches this record twice");
        damaged = true;
        break;
      }
      // In order: left subtree, the record, right subtree.
      if (int32_t right = mbr_.I32(r, kMemberRight)) stack.push_back({right, false});
      stack.push_back({r, true});
      if (int32_t left = mbr_.I32(r, kMemberLeft)) stack.push_back({left, false});
    }
    // The count is compared only after a full walk, since a stopped walk reaches too few records.
    if (!damaged && static_cast<int32_t>(reached.size()) != count)
      tree(0, "tree count " + N(count) + " with " + N(reached.size()) + " records reachable");
    // Members in use that the walk missed are reported, even after a stop.
    for (int32_t m = 1; m <= mbr_.Count(); ++m)
      if (!mbr_.IsFree(m) && !reached.count(m)) tree(m, "a member in use that the tree does not reach");
  }

  const AreaFiles& files_;
  const Options& options_;
  Report& out_;
  RecordImage hdr_, msg_, mbr_;
  // Header records in use, in ascending order. byNumber_ and byId_ map message numbers and nonzero
  // ids to their records.
  std::vector<int32_t> inUse_;
  std::map<int32_t, int32_t> byNumber_;
  std::map<int32_t, int32_t> byId_;
};

}  // namespace

// Runs every check of one area and returns the problems in the order they were found.
Report CheckArea(const AreaFiles& files, const Options& options) {
  Report out;
  AreaChecker(files, options, out).Run();
  return out;
}

}  // namespace kzcheck
