// kzcheck holds on the standard set and sees each damage it is meant to
// see, naming the file, the record and the rule.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

#include "kzcheck/kzcheck.h"
#include "support/dataset.h"

using kz_test::DataSet;

namespace {

// Runs kzcheck's library entry points and its command-line tool over the standard generated data
// set and over damaged or hand-patched copies of it. Each problem in a Report is matched by file,
// record and rule, and Lines prints the whole report when an expectation fails. RunKzcheck checks
// the tool's exit status: 0 when the set holds, 1 when problems are found, 2 when no board is
// given. Patches are written in place into a fresh DataSet per case, so the cases are independent.
// The last test sets KZDRIVES and does not restore it afterwards.
std::string Lines(const kzcheck::Report& r) {
  std::string s;
  for (const auto& p : r) s += kzcheck::Format(p) + "\n";
  return s;
}

// Needs an exact match on all three fields; a problem with the right rule but another record does
// not count.
bool Has(const kzcheck::Report& r, const std::string& file, int32_t record, std::string_view rule) {
  for (const auto& p : r)
    if (p.file == file && p.record == record && p.rule == rule) return true;
  return false;
}

int RunKzcheck(const std::string& args) {
  // Standard output is discarded, so only the exit status is compared. Callers wrap paths in
  // single quotes for the shell.
  std::string cmd = std::string(LARK_BIN_DIR) + "/kzcheck " + args + " >/dev/null";
  int status = std::system(cmd.c_str());
  // Returns -1 when the tool did not exit normally, for example when killed by a signal, so a
  // crash never equals an expected status.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

TEST(Kzcheck, TheStandardSetHolds) {
  DataSet ds;
  kzcheck::Report r = kzcheck::CheckDataSet(ds.dir(), {});
  EXPECT_TRUE(r.empty()) << Lines(r);
  for (const char* area : {"GENERAL", "GENEALOG", "LOCAL", "MAIL"}) {
    r = kzcheck::CheckDataSet(ds.dir(), {}, area);
    EXPECT_TRUE(r.empty()) << area << "\n" << Lines(r);
  }
  // Checks the same set through the tool, once for the whole board and once for a single area.
  EXPECT_EQ(RunKzcheck("'" + ds.dir() + "'"), 0);
  EXPECT_EQ(RunKzcheck("'" + ds.dir() + "' --area MAIL"), 0);
}

TEST(Kzcheck, SeesEachDamageOfAnArea) {
  struct Case {
    const char* damage;
    const char* area;
    const char* file;
    // The record named: a field of the damage entry, or fixed.
    const char* recordField;
    int32_t record;
    std::string_view rule;
  };
  const Case cases[] = {
      {"text-loop", "GENERAL", "MSGS/GENERAL.HDR", nullptr, 2, kzcheck::kRuleText},
      {"text-link-range", "GENERAL", "MSGS/GENERAL.HDR", nullptr, 4, kzcheck::kRuleText},
      {"text-link-free", "GENERAL", "MSGS/GENERAL.HDR", nullptr, 5, kzcheck::kRuleText},
      {"text-head-range", "GENERAL", "MSGS/GENERAL.HDR", "record", 0, kzcheck::kRuleText},
      {"bucket-range", "GENERAL", "MSGS/GENERAL.HDR", nullptr, 0, kzcheck::kRuleHashChain},
      {"hash-link-range", "GENERAL", "MSGS/GENERAL.HDR", nullptr, 0, kzcheck::kRuleHashChain},
      {"hash-cycle", "GENERAL", "MSGS/GENERAL.HDR", "link", 0, kzcheck::kRuleHashChain},
      {"hdr-datastart-140", "GENERAL", "MSGS/GENERAL.HDR", nullptr, 0, kzcheck::kRuleFormat},
      {"area-first-stale", "GENERAL", "MSGS/GENERAL.HDR", nullptr, 0, kzcheck::kRuleSequence},
      {"area-highest-far", "GENERAL", "MSGS/GENERAL.HDR", nullptr, 0, kzcheck::kRuleSequence},
      {"area-highest-near", "GENEALOG", "MSGS/GENEALOG.HDR", nullptr, 0, kzcheck::kRuleSequence},
      {"list-free-inuse", nullptr, "SYS/SUBBOARD.KZ2", nullptr, 1, kzcheck::kRuleFreeChain},
  };
  for (const Case& c : cases) {
    DataSet ds({}, {c.damage});
    const auto& areas = ds.manifest()["areas"];
    int32_t record = c.record;
    // Looks the record up under the case's area; only cases with a field set reach this, and all
    // of them name an area.
    if (c.recordField) record = areas[c.area]["damage"][c.damage][c.recordField].get<int32_t>();
    // The damage to the area list names no area, so an empty area name is passed.
    kzcheck::Report r = kzcheck::CheckDataSet(ds.dir(), {}, c.area ? c.area : "");
    EXPECT_TRUE(Has(r, c.file, record, c.rule))
        << c.damage << ": expected " << c.file << " record " << record << " " << c.rule << "\n" << Lines(r);
    // Any damage makes the whole-board run exit with status 1.
    EXPECT_EQ(RunKzcheck("'" + ds.dir() + "'"), 1) << c.damage;
    // The other areas still hold.
    for (const char* other : {"LOCAL", "MAIL"}) {
      kzcheck::Report o = kzcheck::CheckDataSet(ds.dir(), {}, other);
      EXPECT_TRUE(o.empty()) << c.damage << " " << other << "\n" << Lines(o);
    }
  }
}

TEST(Kzcheck, LenientModeAcceptsStaleHintsWithinTheFile) {
  DataSet ds;
  std::string hdr = ds / "MSGS/GENERAL.HDR";
  auto bytes = kz_test::ReadBytes(hdr);
  // Message 1's next-record hint (236) names record 1 itself: in range, but
  // not the next message's record.
  const std::size_t at = 8332 + 236;
  bytes[at] = 1;
  bytes[at + 1] = bytes[at + 2] = bytes[at + 3] = 0;
  kz_test::WriteBytes(hdr, bytes);
  kzcheck::Report strict = kzcheck::CheckDataSet(ds.dir(), {}, "GENERAL");
  EXPECT_TRUE(Has(strict, "MSGS/GENERAL.HDR", 1, kzcheck::kRuleSequence)) << Lines(strict);
  kzcheck::Options lenient;
  lenient.lenient = true;
  kzcheck::Report r = kzcheck::CheckDataSet(ds.dir(), lenient, "GENERAL");
  EXPECT_TRUE(r.empty()) << Lines(r);
  // Beyond the file is wrong in either mode.
  bytes[at] = 200;
  kz_test::WriteBytes(hdr, bytes);
  r = kzcheck::CheckDataSet(ds.dir(), lenient, "GENERAL");
  EXPECT_TRUE(Has(r, "MSGS/GENERAL.HDR", 1, kzcheck::kRuleSequence)) << Lines(r);
}

TEST(Kzcheck, UnknownAreaAndUsage) {
  DataSet ds;
  kzcheck::Report r = kzcheck::CheckDataSet(ds.dir(), {}, "NOSUCH");
  // An unknown area is one problem, not an empty report.
  ASSERT_EQ(r.size(), 1u);
  // No arguments at all is the usage error, status 2.
  EXPECT_EQ(RunKzcheck(""), 2);
  EXPECT_EQ(RunKzcheck("'" + ds.dir() + "' --area NOSUCH"), 1);
}

TEST(Kzcheck, SeesBrokenLinksOfEveryKind) {
  struct Patch {
    const char* file;
    int32_t dataStart, recordSize;
    // With record 0, offset is a position in the whole file; otherwise it is a position within
    // that 1-based record.
    int32_t record;  // 0: a file offset instead of a record field
    std::size_t offset;
    int32_t value;
    const char* reportedFile;  // the file the problem names
    int32_t reported;          // and its record
    std::string_view rule;
  };
  // GENERAL: messages 1, 2, 4, 5, 1024, 2048 at records 1, 2, 4, 5, 6, 7
  // (2 and 5 reply to 1 and 2, 4 to 1); MAIL: 1..5 at 1..5, ALICE's mail
  // 1, 3 and BOB's 2, 4 (4 through his alias).
  const Patch patches[] = {
      {"MSGS/GENERAL.HDR", 8332, 256, 2, 214, 999, "MSGS/GENERAL.HDR", 2, kzcheck::kRuleThreadOrder},
      {"MSGS/GENERAL.HDR", 8332, 256, 1, 131, 5, "MSGS/GENERAL.HDR", 1, kzcheck::kRuleThreadOrder},
      {"MSGS/GENERAL.HDR", 8332, 256, 2, 206, 0, "MSGS/GENERAL.HDR", 2, kzcheck::kRuleThreadOrder},
      {"MSGS/GENERAL.HDR", 8332, 256, 4, 198, 1, "MSGS/GENERAL.HDR", 4, kzcheck::kRuleSequence},
      {"MSGS/GENERAL.HDR", 8332, 256, 0, 12 + 83, 9, "MSGS/GENERAL.HDR", 0, kzcheck::kRuleSequence},
      {"MSGS/GENERAL.HDR", 8332, 256, 0, 12 + 114, 3, "MSGS/GENERAL.HDR", 0, kzcheck::kRuleSequence},
      {"MSGS/MAIL.HDR", 8332, 256, 1, 230, 0, "MSGS/MAIL.MBR", 1, kzcheck::kRuleMemberMail},
      {"MSGS/MAIL.HDR", 8332, 256, 5, 226, 2, "MSGS/MAIL.HDR", 5, kzcheck::kRuleMemberMail},
      {"MSGS/MAIL.HDR", 8332, 256, 2, 240, 3, "MSGS/MAIL.HDR", 2, kzcheck::kRuleMemberMail},
      {"MSGS/MAIL.MBR", 141, 128, 1, 57, 0, "MSGS/MAIL.MBR", 1, kzcheck::kRuleMemberMail},
      {"MSGS/MAIL.MBR", 141, 128, 0, 20, 3, "MSGS/MAIL.MBR", 0, kzcheck::kRuleMemberTree},
      {"MSGS/GENERAL.MSG", 140, 256, 1, 0, 2, "MSGS/GENERAL.MSG", 1, kzcheck::kRuleText},
  };
  for (const Patch& p : patches) {
    DataSet ds;
    std::string path = ds / p.file;
    auto bytes = kz_test::ReadBytes(path);
    // For example, GENERAL record 2 at offset 214 gives 8332 + 256 + 214 = 8802.
    std::size_t at = p.record == 0 ? p.offset
                                   : static_cast<std::size_t>(p.dataStart) +
                                         static_cast<std::size_t>(p.record - 1) * p.recordSize + p.offset;
    // Checks room for four bytes even for the one-byte text patch.
    ASSERT_LE(at + 4, bytes.size());
    if (p.file == std::string("MSGS/GENERAL.MSG")) {
      bytes[at] = static_cast<uint8_t>(p.value);
    } else {
      // The value is written as four little-endian bytes; 999 becomes E7 03 00 00.
      for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<uint8_t>(static_cast<uint32_t>(p.value) >> (8 * i));
    }
    kz_test::WriteBytes(path, bytes);
    // Takes the area name from between the five characters of "MSGS/" and the first dot:
    // "MSGS/MAIL.MBR" gives "MAIL".
    std::string area = std::string(p.file).substr(5, std::string(p.file).find('.') - 5);
    kzcheck::Report r = kzcheck::CheckDataSet(ds.dir(), {}, area);
    // The reported file can differ from the patched one: a patch to MAIL.HDR record 1 is reported
    // against MAIL.MBR record 1.
    EXPECT_TRUE(Has(r, p.reportedFile, p.reported, p.rule))
        << p.file << " " << p.record << "@" << p.offset << ": expected record " << p.reported << " " << p.rule
        << "\n" << Lines(r);
  }
}

TEST(Kzcheck, SeesEachDamageOfADirectory) {
  struct Case {
    const char* damage;
    std::string_view rule;
    const char* file;
    const char* recordField;  // a field of the damage entry naming the record, or nullptr
    int32_t record;           // otherwise this record
  };
  const Case cases[] = {
      {"dir-tree-cycle", kzcheck::kRuleNameTree, "DIRS/UPLOADS.KZ2", "record", 0},
      {"dir-list-skip", kzcheck::kRuleDateList, "DIRS/UPLOADS.KZ2", "record", 0},
      {"dir-list-loop", kzcheck::kRuleDateList, "DIRS/UPLOADS.KZ2", "record", 0},
      {"dir-dup-name", kzcheck::kRuleNameTree, "DIRS/UPLOADS.KZ2", "record", 0},
      {"dir-dup-name", kzcheck::kRuleDateList, "DIRS/UPLOADS.KZ2", "record", 0},
      {"dir-desc-loop", kzcheck::kRuleDescription, "DIRS/UPLOADS.KZ2", nullptr, 1},
      {"dir-desc-range", kzcheck::kRuleDescription, "DIRS/UPLOADS.KZ2", nullptr, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.damage);
    DataSet ds({}, {c.damage});
    const auto& info = ds.manifest()["directories"]["UPLOADS"]["damage"][c.damage];
    int32_t record = c.recordField ? info[c.recordField].get<int32_t>() : c.record;
    kzcheck::Report r = kzcheck::CheckDataSet(ds.dir(), {}, "UPLOADS");
    EXPECT_TRUE(Has(r, c.file, record, c.rule)) << Lines(r);
    // Every problem must name one of the directory's own files, so the damage stays inside
    // UPLOADS.
    for (const auto& p : r) EXPECT_EQ(p.file.rfind("DIRS/UPLOADS.", 0), 0u) << kzcheck::Format(p);
    EXPECT_TRUE(kzcheck::CheckDataSet(ds.dir(), {}, "UTILS").empty());
    // The command-line form takes --dir for a directory where areas use --area.
    EXPECT_EQ(RunKzcheck("'" + ds.dir() + "' --dir UPLOADS"), 1);
  }
  // An undamaged set, including the EMPTY directory, must report nothing for every directory.
  DataSet clean;
  for (const char* dir : {"UPLOADS", "UTILS", "EMPTY"}) {
    kzcheck::Report r = kzcheck::CheckDataSet(clean.dir(), {}, dir);
    EXPECT_TRUE(r.empty()) << dir << "\n" << Lines(r);
  }
}

TEST(Kzcheck, LenientModeLeavesDescriptionCountsAndLooseDescriptionsAlone) {
  DataSet ds;
  const auto& u = ds.manifest()["directories"]["UPLOADS"];
  // GAMMA.ARC's record drops its description (as the repair drops records):
  // the shared chain's count is now one too high. ALPHA.ZIP's description
  // is left with no owner.
  auto kz2 = kz_test::ReadBytes(ds / "DIRS/UPLOADS.KZ2");
  for (const auto& f : u["files"]) {
    if (f["name"] != "GAMMA.ARC" && f["name"] != "ALPHA.ZIP") continue;
    // Zeroes the four bytes at offset 215 of the file's record in a 268-byte header plus 256-byte
    // record layout; for example, record 3 gives 268 + 512 + 215 = 995.
    std::size_t at = 268 + static_cast<std::size_t>(f["record"].get<int>() - 1) * 256 + 215;
    for (int i = 0; i < 4; ++i) kz2[at + static_cast<std::size_t>(i)] = 0;
  }
  kz_test::WriteBytes(ds / "DIRS/UPLOADS.KZ2", kz2);
  kzcheck::Report strict = kzcheck::CheckDataSet(ds.dir(), {}, "UPLOADS");
  // Index 1 is the chain shared by two files, index 0 is ALPHA.ZIP's; both are reported against
  // the .EDF file.
  const int32_t shared = u["description_heads"][1].get<int32_t>();
  const int32_t alpha = u["description_heads"][0].get<int32_t>();
  EXPECT_TRUE(Has(strict, "DIRS/UPLOADS.EDF", shared, kzcheck::kRuleDescription)) << Lines(strict);
  EXPECT_TRUE(Has(strict, "DIRS/UPLOADS.EDF", alpha, kzcheck::kRuleDescription)) << Lines(strict);
  kzcheck::Options lenient;
  lenient.lenient = true;
  kzcheck::Report r = kzcheck::CheckDataSet(ds.dir(), lenient, "UPLOADS");
  EXPECT_TRUE(r.empty()) << Lines(r);
}

// The drive map of the environment sends the areas of one board to another
// one: kzcheck still reads where the map says, and says so on standard
// error, naming the drive and the folder; a map that keeps to the board
// folder says nothing.
TEST(Kzcheck, SaysWhenTheDriveMapReadsAnotherFolder) {
  // The damaged board is the one named; the drive map points K at the sound board, so reads
  // through K land outside it.
  DataSet damaged({}, {"bucket-garbage"});
  DataSet sound;
  auto stderrOf = [](const std::string& board) {
    // Redirect order matters: 2>&1 first sends standard error into the pipe, then >/dev/null
    // discards standard output, so only the notice is captured.
    const std::string cmd = std::string(LARK_BIN_DIR) + "/kzcheck '" + board + "' 2>&1 >/dev/null";
    std::string out;
    if (FILE* p = ::popen(cmd.c_str(), "r")) {
      char buf[512];
      while (std::fgets(buf, sizeof buf, p)) out += buf;
      ::pclose(p);
    }
    return out;
  };
  ::setenv("KZDRIVES", ("K=" + sound.dir()).c_str(), 1);
  auto set = kzcheck::FindDataSet(damaged.dir(), nullptr);
  ASSERT_TRUE(set);
  ASSERT_EQ(set->outside.size(), 1u);
  EXPECT_EQ(set->outside[0].letter, 'K');
  EXPECT_EQ(set->outside[0].folder, sound.dir());
  EXPECT_EQ(stderrOf(damaged.dir()),
            "kzcheck: drive K: is read from " + sound.dir() + " (the drive map), outside " + damaged.dir() + "\n");

  // A trailing slash and a detour through MSGS/.. must still count as the board folder, so no
  // notice is printed.
  for (const std::string& inside : {damaged.dir(), damaged.dir() + "/", damaged.dir() + "/MSGS/.."}) {
    ::setenv("KZDRIVES", ("K=" + inside).c_str(), 1);
    set = kzcheck::FindDataSet(damaged.dir(), nullptr);
    ASSERT_TRUE(set);
    EXPECT_TRUE(set->outside.empty()) << inside;
    EXPECT_EQ(stderrOf(damaged.dir()), "") << inside;
  }
  // KZDRIVES still maps K to the board itself here, and the damage on it gives status 1.
  EXPECT_EQ(RunKzcheck("'" + damaged.dir() + "'"), 1) << "the board named is checked";
}
