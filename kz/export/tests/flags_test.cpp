// The flags of the exports, each over the values 0, 1, 2, 256 and -1:
// "= 1" flags count only when the whole value is 1, MsgPost's and
// KillFile's when the whole value is not 0, and the open-descriptions and
// delete-files flags when their low byte is not 0.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>

#include "support/export_fixture.h"

using namespace kz_test;

namespace {

// 2 separates "exactly 1" from "not 0", and 256 separates "not 0" from "low byte": 256 is nonzero
// but 256 & 0xFF is 0. -1 sets every bit.
constexpr int32_t kValues[] = {0, 1, 2, 256, -1};

enum class Rule { kExactlyOne, kNotZero, kLowByte };

// The expected effect of a flag value: 256 gives false, true, false under the three rules, and -1
// gives false, true, true.
bool Counts(Rule r, int32_t v) {
  switch (r) {
    case Rule::kExactlyOne:
      return v == 1;
    case Rule::kNotZero:
      return v != 0;
    case Rule::kLowByte:
      // The cast makes -1 mask to 0xFF rather than relying on signed bit operations.
      return (static_cast<uint32_t>(v) & 0xFFu) != 0;
  }
  // Reached only for a value outside the three enumerators.
  return false;
}

// True when any open path ends with the suffix, so folders in the path do not matter.
bool Has(const std::vector<std::string>& paths, const std::string& suffix) {
  return std::any_of(paths.begin(), paths.end(), [&](const std::string& p) {
    return p.size() >= suffix.size() && p.compare(p.size() - suffix.size(), suffix.size(), suffix) == 0;
  });
}

// One flag of one export and the rule its values are expected to follow.
struct FlagCase {
  const char* flag;
  Rule rule;
  // Runs the call with the flag at `v` on a fresh data set; answers whether
  // the flag took effect.
  std::function<bool(HandleRec*, const DataSet&, int32_t)> run;
};

// A new message to ALICE with the given flags; answers the header as stored.
std::array<uint8_t, KZ_MSGHEADER_SIZE> Post(HandleRec* h, int32_t makeId, int32_t linkMail) {
  MsgBuffer msg;
  ClearMsg(&msg);
  AddLine(&msg, PStr("Flags"));
  std::array<uint8_t, KZ_MSGHEADER_SIZE> hdr{};
  std::memcpy(hdr.data() + KZ_MSGHDR_FROM, "\003BOB", 4);
  std::memcpy(hdr.data() + KZ_MSGHDR_TO, "\005ALICE", 6);
  hdr[KZ_MSGHDR_DATE] = 124;
  hdr[KZ_MSGHDR_DATE + 1] = 6;
  hdr[KZ_MSGHDR_DATE + 2] = 7;
  EXPECT_NE(MsgPost(h, &msg, hdr.data(), 0, makeId, linkMail, 0), 0);
  DisposeMsg(&msg);
  return hdr;
}

// Built once on first use; every run gets its own fresh data set and handle.
const std::vector<FlagCase>& FlagCases() {
  static const std::vector<FlagCase> cases = {
      {"OpenSub headers", Rule::kExactlyOne,
       [](HandleRec* h, const DataSet&, int32_t v) {
         // The answer of OpenSub is not checked, only whether the header file ended up open.
         OpenSub(h, PStr("GENERAL"), v, 1, 1);
         return Has(OpenFilesOf(h), "GENERAL.HDR");
       }},
      {"OpenSub texts", Rule::kExactlyOne,
       [](HandleRec* h, const DataSet&, int32_t v) {
         EXPECT_EQ(OpenSub(h, PStr("GENERAL"), 1, v, 0), 1);
         return Has(OpenFilesOf(h), "GENERAL.MSG");
       }},
      {"OpenSub members", Rule::kExactlyOne,
       [](HandleRec* h, const DataSet&, int32_t v) {
         EXPECT_EQ(OpenSub(h, PStr("GENERAL"), 1, 0, v), 1);
         return Has(OpenFilesOf(h), "GENERAL.WMB");
       }},
      {"UnpackMsg skip first line", Rule::kExactlyOne,
       [](HandleRec* h, const DataSet&, int32_t v) {
         EXPECT_EQ(OpenSub(h, PStr("GENERAL"), 1, 1, 0), 1);
         uint8_t hdr[KZ_MSGHEADER_SIZE];
         EXPECT_NE(FindHeader(h, hdr, KZ_BY_NUMBER, 1, 0), 0);
         MsgBuffer msg;
         ClearMsg(&msg);
         UnpackMsg(h, kz_get_i32(hdr, KZ_MSGHDR_TEXT), &msg, v);
         // Message 1 holds two lines; with the skip only the second remains, otherwise both must
         // be there.
         bool skipped = msg.count == 1 && StrOf(msg.lines[0]) == "Be kind to each other.";
         EXPECT_TRUE(skipped || msg.count == 2);
         DisposeMsg(&msg);
         return skipped;
       }},
      {"MsgPost make message id", Rule::kNotZero,
       [](HandleRec* h, const DataSet&, int32_t v) {
         EXPECT_EQ(OpenSub(h, PStr("GENERAL"), 1, 1, 1), 1);
         return kz_get_i32(Post(h, v, 0).data(), KZ_MSGHDR_ID) != 0;
       }},
      {"MsgPost link member mail", Rule::kNotZero,
       [](HandleRec* h, const DataSet&, int32_t v) {
         EXPECT_EQ(OpenSub(h, PStr("GENERAL"), 1, 1, 1), 1);
         int32_t number = kz_get_i32(Post(h, 1, v).data(), KZ_MSGHDR_NUMBER);
         uint8_t member[KZ_MEMBERREC_SIZE];
         EXPECT_NE(MSearch(h, PStr("ALICE"), member), 0);
         // The member record of ALICE names the new message as its last mail only when linking
         // took effect.
         return kz_get_i32(member, KZ_MEMBER_LAST_MAIL) == number;
       }},
      {"KillFile delete the file", Rule::kNotZero,
       [](HandleRec* h, const DataSet& ds, int32_t v) {
         EXPECT_EQ(OpenDirByName(h, PStr("UPLOADS"), 1), 1);
         KillFile(h, PStr("BETA.TXT"), v);
         int32_t record = -1;
         uint8_t rec[KZ_DIRREC_SIZE];
         Dsearch(h, PStr("BETA.TXT"), rec, &record);
         // The directory record is removed for every value; the flag decides only whether the host
         // file goes.
         EXPECT_EQ(record, 0) << "the record goes either way";
         return !std::filesystem::exists(ds / "FILES/UPLOADS/BETA.TXT");
       }},
      {"OpenDirByName open descriptions", Rule::kLowByte,
       [](HandleRec* h, const DataSet&, int32_t v) {
         EXPECT_EQ(OpenDirByName(h, PStr("UPLOADS"), v), 1);
         return DescRecs(h) > 0;
       }},
      {"OpenDir open descriptions", Rule::kLowByte,
       [](HandleRec* h, const DataSet&, int32_t v) {
         uint8_t list[KZ_LISTREC_SIZE];
         // GetRamIndex takes directories as list 2 and GetListIndexNo as list 1, so both calls
         // address the directory list.
         GetListIndexNo(h, GetRamIndex(h, PStr("UPLOADS"), 2), 1, list);
         EXPECT_EQ(OpenDir(h, list, v), 1);
         return DescRecs(h) > 0;
       }},
      {"DeleteSubboard delete files", Rule::kLowByte,
       [](HandleRec* h, const DataSet& ds, int32_t v) {
         // The area's entry is removed for every value; only the flag decides whether its header
         // file is deleted.
         EXPECT_EQ(DeleteSubboard(h, PStr("LOCAL"), v), 1) << "the entry goes either way";
         return !std::filesystem::exists(ds / "MSGS/LOCAL.HDR");
       }},
      {"DeleteDirectory delete files", Rule::kLowByte,
       [](HandleRec* h, const DataSet& ds, int32_t v) {
         EXPECT_EQ(DeleteDirectory(h, PStr("UTILS"), v), 1) << "the entry goes either way";
         return !std::filesystem::exists(ds / "DIRS/UTILS.KZ2");
       }},
  };
  return cases;
}

class FlagsTest : public ExportTest {};

}  // namespace

// Each flag and value runs on a fresh data set, and Restart keeps state from carrying into the
// next run.
TEST_F(FlagsTest, EachFlagFollowsItsRule) {
  for (const FlagCase& c : FlagCases()) {
    for (int32_t v : kValues) {
      DataSet ds;
      HandleRec* h = Init(ds);
      ASSERT_NE(h, nullptr);
      EXPECT_EQ(c.run(h, ds, v), Counts(c.rule, v)) << c.flag << " = " << v;
      TallowbrookDone(h);
      Restart();
    }
  }
}
