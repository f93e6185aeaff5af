// When a handle's Subtype and DirHeader copies are refreshed (never by
// another handle's changes alone), and the DOS path translator of
// lark/kz_dos_path.h turning FilePath's answer into the host file.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

#include "lark/kz_dos_path.h"
#include "support/export_fixture.h"

using namespace kz_test;
namespace fs = std::filesystem;

namespace {

// Read the handle's own copies through the public accessors: the message count in the Subtype copy
// and the file count in the DirHeader copy.
class CopiesTest : public ExportTest {
 protected:
  static int32_t Count(HandleRec* h) { return kz_get_i32(GetSubtypePtr(h), KZ_SUBTYPE_COUNT); }
  static int32_t Files(HandleRec* h) { return kz_get_i32(GetDirHeaderPtr(h), KZ_DIRHDR_FILE_COUNT); }
};

}  // namespace

// Three handles share one area and one directory; only writer changes them, so reader's and
// logger's copies show the change only after a call that rereads a header.
TEST_F(CopiesTest, CopiesFollowOtherHandlesOnlyAtTheirRefreshPoints) {
  DataSet ds;
  HandleRec* reader = Init(ds);
  HandleRec* logger = Init(ds);
  HandleRec* writer = Init(ds);
  for (HandleRec* h : {reader, logger, writer}) {
    ASSERT_EQ(OpenSub(h, PStr("GENERAL"), 1, 1, 1), 1);
    ASSERT_EQ(OpenDirByName(h, PStr("UPLOADS"), 1), 1);
  }
  // The baseline is read from reader before any change; writer is expected to start from the same
  // values.
  const int32_t count = Count(reader), files = Files(reader);

  MsgBuffer msg;
  ClearMsg(&msg);
  AddLine(&msg, PStr("News"));
  uint8_t hdr[KZ_MSGHEADER_SIZE] = {};
  // Strings in these records are length-prefixed: "\003BOB" is a length byte of 3 followed by the
  // three characters, and "\007NEW.ZIP" likewise holds 7.
  std::memcpy(hdr + KZ_MSGHDR_FROM, "\003BOB", 4);
  std::memcpy(hdr + KZ_MSGHDR_TO, "\003ALL", 4);
  ASSERT_NE(MsgPost(writer, &msg, hdr, 0, 1, 1, 0), 0);
  DisposeMsg(&msg);
  uint8_t rec[KZ_DIRREC_SIZE];
  int32_t record = 0;
  // The found record of an existing file serves as the template for the new one; a record number
  // of 0 would mean it was not found.
  Dsearch(writer, PStr("ALPHA.ZIP"), rec, &record);
  ASSERT_NE(record, 0);
  std::memcpy(rec + KZ_DIRREC_NAME, "\007NEW.ZIP", 8);
  NewFile(writer, rec, nullptr);
  // Writer's own post and NewFile update writer's copies at once.
  EXPECT_EQ(Count(writer), count + 1);
  EXPECT_EQ(Files(writer), files + 1);

  // Other calls leave the copies as they were read.
  uint8_t found[KZ_MSGHEADER_SIZE];
  // Reader's search finds the new file, yet its two counts stay at the baseline.
  EXPECT_NE(FindHeader(reader, found, KZ_BY_NUMBER, 1, 0), 0);
  Dsearch(reader, PStr("NEW.ZIP"), rec, &record);
  EXPECT_NE(record, 0) << "the file is there to be found";
  EXPECT_EQ(Count(reader), count);
  EXPECT_EQ(Files(reader), files);

  ASSERT_EQ(OpenSub(reader, PStr("GENERAL"), 1, 1, 1), 1);
  EXPECT_EQ(Count(reader), count + 1) << "OpenSub rereads the area header";
  SetLogged(logger, 1, KZ_BY_NUMBER);
  EXPECT_EQ(Count(logger), count + 1) << "SetLogged's hold rereads it";
  ASSERT_EQ(OpenDirByName(reader, PStr("UPLOADS"), 1), 1);
  EXPECT_EQ(Files(reader), files + 1) << "OpenDirByName rereads the directory header";
  // Logger never reopened the directory, so its DirHeader copy still shows the old count.
  EXPECT_EQ(Files(logger), files);
  for (HandleRec* h : {reader, logger, writer}) TallowbrookDone(h);
}

TEST_F(CopiesTest, FilePathAndANameBecomeTheHostFileThroughTheSharedTranslator) {
  DataSet ds;
  HandleRec* h = Init(ds);
  ASSERT_EQ(OpenDirByName(h, PStr("UPLOADS"), 0), 1);
  struct Case {
    const char* name;
    const char* dosFolder;
    const char* hostFile;
  };
  // One file whose folder lies outside the directory's own path and one inside it; FilePath
  // answers the DOS folder with a trailing backslash, and the name is appended before translating.
  for (Case c : {Case{"FULL.DAT", "K:\\ALT\\FULL\\", "ALT/FULL/FULL.DAT"},
                 Case{"ALPHA.ZIP", "K:\\FILES\\UPLOADS\\", "FILES/UPLOADS/ALPHA.ZIP"}}) {
    uint8_t rec[KZ_DIRREC_SIZE];
    int32_t record = 0;
    Dsearch(h, PStr(c.name), rec, &record);
    ASSERT_NE(record, 0) << c.name;
    uint8_t folder[KZ_STRING_SIZE];
    FilePath(h, rec, folder);
    EXPECT_EQ(StrOf(folder), c.dosFolder) << c.name;
    auto host = lark::kz::DosPathToHost(StrOf(folder) + c.name, ds.dir());
    ASSERT_TRUE(host) << c.name;
    // Both file identity and contents must match the file under the data set.
    EXPECT_TRUE(fs::equivalent(*host, ds / c.hostFile)) << *host;
    EXPECT_EQ(ReadBytes(*host), ReadBytes(ds / c.hostFile));
  }
  // Names are found without case; the folder from the header works alike.
  std::string filesPath(reinterpret_cast<const char*>(GetDirHeaderPtr(h) + KZ_DIRHDR_FILES_PATH + 1),
                        GetDirHeaderPtr(h)[KZ_DIRHDR_FILES_PATH]);
  EXPECT_TRUE(lark::kz::DosPathToHost(filesPath + "alpha.zip", ds.dir()));
  EXPECT_TRUE(lark::kz::DosPathToHost("FILES\\UPLOADS\\BETA.TXT", ds.dir())) << "no drive: the board folder";
  // Refused: ".." climbing out of the mapped folders, a drive letter with no mapping, and a file
  // that does not exist.
  for (const char* refused : {"K:\\FILES\\..\\SYS\\USER.KZ2", "K:\\FILES\\UPLOADS\\..\\..\\CONFIG.KZ2",
                              "..\\CONFIG.KZ2", "Q:\\FILES\\UPLOADS\\ALPHA.ZIP", "K:\\FILES\\UPLOADS\\NONE.ZIP"})
    EXPECT_FALSE(lark::kz::DosPathToHost(refused, ds.dir())) << refused;
  // The create variant accepts a missing file in an existing folder and matches the folder without
  // case, answering the folder's stored spelling; a missing folder is refused.
  auto create = lark::kz::DosPathToHostForCreate("k:\\files\\uploads\\NEW.ZIP", ds.dir());
  ASSERT_TRUE(create);
  EXPECT_EQ(*create, ds / "FILES/UPLOADS/NEW.ZIP");
  EXPECT_FALSE(lark::kz::DosPathToHostForCreate("K:\\NO\\SUCH\\NEW.ZIP", ds.dir()));
  TallowbrookDone(h);
}
