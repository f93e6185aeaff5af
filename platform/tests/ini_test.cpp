// Settings files: the format's rules, byte-exact round trips, refusals and
// writes seen at once by other readers and processes.
#include "platform/ini_file.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <thread>
#include <vector>

#include "temp_dir.h"

using namespace lark::platform;
using lark::test::ReadFile;
using lark::test::TempDir;
using lark::test::WriteFile;

// Only the changed value may differ afterwards: the CRLF endings, the comments, the unknown key's
// spacing and the blank line must come back unchanged.
TEST(IniFormat, RoundTripKeepsEveryOtherLineByteForByte) {
  TempDir d;
  const std::string original =
      "; operator's notes\r\n"
      "[Network]\r\n"
      "Address=127.0.0.1\r\n"
      "  Unknown = kept as is \r\n"
      "Port=80\r\n"
      "\r\n"
      "[Log]\r\n"
      "; trailing comment\r\n";
  WriteFile(d / "HTTPSERV.INI", original);
  IniFile ini(d / "HTTPSERV.INI");
  // Section and key are given in a different case from the file's Network and Port, and the
  // existing line is still the one updated.
  ASSERT_TRUE(ini.WriteInteger("network", "PORT", 8080));
  std::string expected = original;
  // The seven characters of Port=80 become Port=8080.
  expected.replace(expected.find("Port=80"), 7, "Port=8080");
  EXPECT_EQ(ReadFile(d / "HTTPSERV.INI"), expected);
  ASSERT_TRUE(ini.WriteBool("Log", "DoAccess", true));
  std::string withKey = expected;
  // [Log] has no key lines, so DoAccess=1 lands right after its header and before the trailing
  // comment, with the file's own CRLF ending.
  withKey.insert(withKey.find("; trailing"), "DoAccess=1\r\n");
  EXPECT_EQ(ReadFile(d / "HTTPSERV.INI"), withKey) << "a new key follows the section's last key line";
  ASSERT_TRUE(ini.WriteString("Aliases", "DOCS", "/srv/docs"));
  // A section that is not in the file is appended at the end, its lines ending in CRLF like the
  // rest.
  EXPECT_NE(ReadFile(d / "HTTPSERV.INI").find("\r\n[Aliases]\r\nDOCS=/srv/docs\r\n"), std::string::npos);
  // Reading trims the spaces around both the key and the value, and it matches the key without
  // regard to case.
  EXPECT_EQ(ini.ReadString("NETWORK", "unknown", ""), "kept as is");
}

TEST(IniFormat, ValuesReadAsTheirTypeOrTheDefault) {
  TempDir d;
  WriteFile(d / "a.ini",
            "[S]\nflagx=x\nflag2=2\nflag0=0\nbad=12abc\nempty=\nbig=2147483648\nblank= 7 \nneg=-5\n"
            "quoted=\"a b\"\nlong=" + std::string(300, 'v') + "\n");
  IniFile ini(d / "a.ini");
  // x is not a boolean, so the default comes back whichever it is.
  EXPECT_TRUE(ini.ReadBool("S", "flagx", true));
  EXPECT_FALSE(ini.ReadBool("S", "flagx", false));
  // Any nonzero integer reads as true, 2 as well as 1.
  EXPECT_TRUE(ini.ReadBool("S", "flag2", false));
  EXPECT_FALSE(ini.ReadBool("S", "flag0", true));
  EXPECT_TRUE(ini.ReadBool("S", "absent", true));
  struct {
    const char* key;
    int32_t want;
  } ints[] = {{"bad", 9}, {"empty", 9}, {"big", 9}, {"blank", 7}, {"neg", -5}, {"absent", 9}};
  // Trailing letters, an empty value and 2147483648 (one past the largest int32_t) all give the
  // default 9; the spaces around 7 are trimmed.
  for (auto& c : ints) EXPECT_EQ(ini.ReadInteger("S", c.key, 9), c.want) << c.key;
  // The surrounding double quotes are stripped, and the section is found without regard to case.
  EXPECT_EQ(ini.ReadString("s", "QUOTED", ""), "a b");
  // ReadString cuts a value to 255 characters; ReadWhole returns all 300.
  EXPECT_EQ(ini.ReadString("S", "long", "").size(), 255u);
  EXPECT_EQ(ini.ReadWhole("S", "long", "").size(), 300u);
  EXPECT_EQ(ini.ReadString("S", "absent", "dflt"), "dflt");
}

// Stray lines are numbered from 1: a key before any section, a header missing its bracket, a line
// with no equals sign and one with an empty key. Comments, blank lines and the spaced Port line
// are not stray.
TEST(IniFormat, StrayLinesAreTheOnesReadingPassesOver) {
  TempDir d;
  WriteFile(d / "s.ini",
            "early=1\r\n"
            "; comment\r\n"
            "\r\n"
            "[Network\r\n"
            "[Network]\r\n"
            "Address 127.0.0.1\r\n"
            "  Port = 80 \r\n"
            "=nokey\r\n"
            "  ;indented comment\r\n");
  IniFile ini(d / "s.ini");
  const auto stray = ini.StrayLines();
  std::vector<std::pair<size_t, std::string>> got;
  for (const auto& s : stray) got.emplace_back(s.number, s.text);
  EXPECT_EQ(got, (std::vector<std::pair<size_t, std::string>>{
                     {1, "early=1"}, {4, "[Network"}, {6, "Address 127.0.0.1"}, {8, "=nokey"}}));
}

// Keys compare without regard to case, so PORT repeats Port and only the first is read. A second
// [network] section is not read at all, not even for Address, which appears nowhere else. Values
// come trimmed and unquoted, and stray and comment lines are left out.
TEST(IniFormat, SettingLinesNumberEachKeyAndMarkTheOnesReadingUses) {
  TempDir d;
  WriteFile(d / "s.ini",
            "early=1\r\n"
            "[Network]\r\n"
            "  Port = \"80\" \r\n"
            "; Port=81\r\n"
            "PORT=82\r\n"
            "Prot=83\r\n"
            "[Log]\r\n"
            "Local=0\r\n"
            "[network]\r\n"
            "Port=84\r\n"
            "Address=10.0.0.1\r\n");
  IniFile ini(d / "s.ini");
  struct Seen {
    size_t number;
    std::string section, key, value;
    bool read;
    bool operator==(const Seen&) const = default;
  };
  std::vector<Seen> got;
  for (const auto& l : ini.SettingLines()) {
    got.push_back({l.number, l.section, l.key, l.value, l.read});
    if (l.read) {
      // Every line marked read must be the one that Get answers from.
      EXPECT_EQ(ini.Get(l.section, l.key), l.value) << l.number;
    }
  }
  EXPECT_EQ(got, (std::vector<Seen>{{3, "Network", "Port", "80", true},
                                    {5, "Network", "PORT", "82", false},
                                    {6, "Network", "Prot", "83", true},
                                    {8, "Log", "Local", "0", true},
                                    {10, "network", "Port", "84", false},
                                    {11, "network", "Address", "10.0.0.1", false}}));
  EXPECT_FALSE(ini.Get("Network", "Address")) << "a second section of the name is not read";
}

TEST(IniFormat, SectionValuesAndErase) {
  TempDir d;
  WriteFile(d / "m.ini", "[MimeTypes]\nhtm=text/html\n; c\ngif=image/gif\n[Other]\nk=v\n");
  IniFile ini(d / "m.ini");
  // The section name matches without regard to case; lines come back as key=value in file order,
  // with the comment skipped.
  EXPECT_EQ(ini.ReadSectionValues("mimetypes"), (std::vector<std::string>{"htm=text/html", "gif=image/gif"}));
  ASSERT_TRUE(ini.EraseSection("MIMETYPES"));
  // The header, its keys and the comment between them all go, up to the next header.
  EXPECT_EQ(ReadFile(d / "m.ini"), "[Other]\nk=v\n");
  EXPECT_TRUE(ini.ReadSectionValues("MimeTypes").empty());
  EXPECT_FALSE(ini.SectionExists("MimeTypes"));
}

TEST(IniFormat, NothingInjectsLinesOrSections) {
  TempDir d;
  IniFile ini(d / "x.ini");
  // A key holding =, starting with [ or ;, or spanning lines, and a section name holding ], would
  // change the file's structure, so each of these writes is refused.
  EXPECT_FALSE(ini.WriteString("S", "a=b", "v"));
  EXPECT_FALSE(ini.WriteString("S", "[T]", "v"));
  EXPECT_FALSE(ini.WriteString("S", ";c", "v"));
  EXPECT_FALSE(ini.WriteString("S", "k\nj", "v"));
  EXPECT_FALSE(ini.WriteString("S]x", "k", "v"));
  EXPECT_FALSE(ini.LastError().empty());
  ASSERT_TRUE(ini.WriteString("S", "k", "one\r\n[Evil]\nk2=\0x"));
  // Line breaks are dropped from the value, which leaves [Evil] as plain text inside it, and
  // nothing after the NUL is written.
  EXPECT_EQ(ReadFile(d / "x.ini"), "[S]\nk=one[Evil]k2=\n");
  EXPECT_EQ(ini.ReadSections(), std::vector<std::string>{"S"});
}

TEST(IniFile, MissingFileReadsDefaultsAndTheFirstWriteCreatesIt) {
  TempDir d;
  IniFile ini(d / "new.ini");
  EXPECT_EQ(ini.ReadInteger("Network", "Port", 80), 80);
  // Reading alone does not create the file.
  EXPECT_FALSE(lark::test::FileExists(d / "new.ini"));
  ASSERT_TRUE(ini.WriteInteger("Network", "Port", 81));
  // A new file gets LF endings, since there is no existing file to take CRLF from.
  EXPECT_EQ(ReadFile(d / "new.ini"), "[Network]\nPort=81\n");
}

TEST(IniFile, NameIsFoundWithoutRegardToCase) {
  TempDir d;
  WriteFile(d / "httpserv.ini", "[Directories]\nHomeDir=/srv\n");
  IniFile ini(d / "HTTPSERV.INI");
  EXPECT_EQ(ini.ReadString("Directories", "HomeDir", ""), "/srv");
  ASSERT_TRUE(ini.WriteString("Directories", "TempDir", "/tmp/x"));
  // The existing lower-case file is found and written; no second file is made under the spelling
  // given.
  EXPECT_FALSE(lark::test::FileExists(d / "HTTPSERV.INI")) << "the existing file is updated";
  EXPECT_NE(ReadFile(d / "httpserv.ini").find("TempDir=/tmp/x"), std::string::npos);
}

TEST(IniFile, AWriteByAnotherProcessIsReadAtOnce) {
  TempDir d;
  IniFile reader(d / "s.ini");
  // One reader object is kept across three child processes that write 8001, 8002 and 8003, and
  // each value must show on the reader's next call with no poll in between.
  EXPECT_EQ(reader.ReadInteger("Network", "Port", 80), 80);
  for (int round = 1; round <= 3; ++round) {
    pid_t pid = ::fork();
    if (pid == 0) {
      IniFile writer(d / "s.ini");
      ::_exit(writer.WriteInteger("Network", "Port", 8000 + round) ? 0 : 1);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    // Exit status 0 means that the child's WriteInteger returned true.
    ASSERT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(reader.ReadInteger("Network", "Port", 80), 8000 + round);
  }
}

TEST(IniFile, ConcurrentWritersLoseNoKey) {
  TempDir d;
  constexpr int kThreads = 4, kKeys = 25;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      IniFile own(d / "c.ini");  // its own file objects, as another library would have
      for (int k = 0; k < kKeys; ++k) own.WriteInteger("S", "k" + std::to_string(t) + "_" + std::to_string(k), k);
    });
  for (auto& th : threads) th.join();
  IniFile ini(d / "c.ini");
  // 4 threads times 25 distinct keys gives 100; any fewer means one writer's rewrite lost keys
  // that another had just added.
  EXPECT_EQ(ini.ReadSection("S").size(), size_t(kThreads * kKeys));
}
