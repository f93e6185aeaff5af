// The settings catalogue and its typed reads.
#include "support/settings.h"

#include <gtest/gtest.h>

#include <set>

#include "support/global.h"
#include "support/text.h"
#include "temp_dir.h"

using namespace lark;
using namespace lark::settings;

// The fresh temporary folder holds no HTTPSERV.INI, so every read falls back to the key's
// serverDefault.
TEST(Settings, AnAbsentKeyReadsAsTheServersDefault) {
  lark::test::TempDir d;
  platform::IniFile ini(d / "HTTPSERV.INI");
  EXPECT_EQ(ReadInt(ini, kBacklog), 5);
  EXPECT_EQ(ReadInt(ini, kPort), 80);
  EXPECT_EQ(ReadInt(ini, kMaxSockets), 16);
  EXPECT_TRUE(ReadFlag(ini, kDBInit));
  EXPECT_TRUE(ReadFlag(ini, kLocal));
  EXPECT_FALSE(ReadFlag(ini, kDoAccess));
  EXPECT_EQ(ReadText(ini, kHomeDir), "");
  EXPECT_EQ(ReadInt(ini, kWindowWidth), 435);
  // 67108864 bytes is 64 MiB.
  EXPECT_EQ(ReadInt(ini, kUploadLimit), 67108864);
  EXPECT_EQ(ReadText(ini, kDefaultUploadDir), "UPLOADS");
}

TEST(Settings, LogsDirFallsBackToTheDocumentRoot) {
  lark::test::TempDir d;
  platform::IniFile ini(d / "HTTPSERV.INI");
  // With only HomeDir written, the logs folder reads as the document root; once LogsDir is
  // written, its value is used instead.
  ASSERT_TRUE(WriteText(ini, kHomeDir, "/srv/docs/"));
  EXPECT_EQ(ReadLogsDir(ini), "/srv/docs/");
  ASSERT_TRUE(WriteText(ini, kLogsDir, "/var/log/lark/"));
  EXPECT_EQ(ReadLogsDir(ini), "/var/log/lark/");
}

TEST(Settings, CatalogueNamesEachKeyOncePerReader) {
  std::set<std::string> seen;
  // Each entry is identified by file/section/key, uppercased, so two keys that differ only in case
  // count as a duplicate.
  for (const Key* k : Catalogue()) {
    // kSecurityHomeDir shares HomeDir's file, section and key, so it is skipped rather than
    // reported as a duplicate.
    if (k == &kSecurityHomeDir) continue;  // HomeDir as another reader defaults it
    std::string id = std::string(k->file) + "/" + k->section + "/" + k->key;
    EXPECT_TRUE(seen.insert(UpperAscii(id)).second) << id;
    if (k->kind != Kind::Text) {
      // Every key that is not text must have a default that parses as a 32-bit integer.
      EXPECT_TRUE(platform::ParseInt32(k->serverDefault)) << id;
    }
  }
}

TEST(Settings, ProgramFilesLiveInTheProgramFolder) {
  lark::test::TempDir d;
  ::setenv("LARK_PROGRAM_DIR", d.path().c_str(), 1);
  // The program folder is LARK_PROGRAM_DIR with a trailing "/", and both INI files sit directly in
  // it.
  EXPECT_EQ(ProgramFolder(), d.path() + "/");
  EXPECT_EQ(HttpServIni().path(), d.path() + "/HTTPSERV.INI");
  EXPECT_EQ(MimeIni().path(), d.path() + "/MIME.INI");
  ::unsetenv("LARK_PROGRAM_DIR");
}
