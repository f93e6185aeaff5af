// The upload files in a program folder of the test's own: the spool's
// life, the body limit, lost writes of the spool and the extract, and the
// files an earlier run left.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <string>

#include "filelib/multipart.h"
#include "filelib/upload.h"
#include "filelib/upload_spool.h"
#include "platform/file_io.h"
#include "temp_dir.h"

namespace lark::filelib {
namespace {

using namespace std::string_literals;
using test::FileExists;
using test::ReadFile;
using test::TempDir;
using test::WriteFile;

bool FailingWrite(int, std::string_view) { return false; }
// Writes half of the block, then fails as a full disk does.
bool ShortWrite(int fd, std::string_view bytes) {
  platform::WriteAll(fd, bytes.substr(0, bytes.size() / 2));
  return false;
}

unsigned ModeOf(const std::string& path) {
  struct stat st{};
  return ::stat(path.c_str(), &st) == 0 ? st.st_mode & 0777 : 0;
}

class UploadSpool : public ::testing::Test {
 protected:
  void SetUp() override { ::setenv("LARK_PROGRAM_DIR", dir_.path().c_str(), 1); }
  void TearDown() override {
    SetUploadWriter(nullptr);
    for (int32_t cid = 1; cid <= 3; ++cid) EndRawPost(cid);
    ::unsetenv("LARK_PROGRAM_DIR");
  }
  // A body whose file part holds `bytes`, spooled raw for cid.
  void Spool(int32_t cid, const std::string& bytes) {
    ASSERT_TRUE(BeginRawSpool(cid, 1 << 20));
    AppendToSpool(cid, "--b\r\nContent-Disposition: form-data; name=\"userfile\"\r\n\r\n" + bytes + "\r\n--b--\r\n");
    ASSERT_FALSE(RawPostFailed(cid));
  }

  TempDir dir_;
};

TEST_F(UploadSpool, TheSpoolLivesFromBeginToEndAndKeepsItsLimit) {
  ASSERT_TRUE(BeginRawSpool(1, 10));
  EXPECT_EQ(SpoolPath(1), dir_ / "WM1.DAT");
  EXPECT_TRUE(IsRawPost(1));
  EXPECT_FALSE(IsRawPost(2));
  EXPECT_EQ(ModeOf(SpoolPath(1)), 0600u);
  AppendToSpool(1, "abc");
  AppendToSpool(1, "defg");
  EXPECT_EQ(ReadFile(SpoolPath(1)), "abcdefg");
  EXPECT_FALSE(RawPostFailed(1));
  AppendToSpool(1, "over");  // 11 bytes: past the limit, dropped
  AppendToSpool(1, "x");     // and so is everything after it
  EXPECT_TRUE(RawPostFailed(1));
  EXPECT_EQ(ReadFile(SpoolPath(1)), "abcdefg");
  EndRawPost(1);
  EXPECT_FALSE(IsRawPost(1));
  EXPECT_TRUE(FileExists(SpoolPath(1)));
  EXPECT_EQ(ReadFile(SpoolPath(1)), "") << "emptied, not deleted";

  // A connection that is not raw has no files touched.
  EndRawPost(2);
  EXPECT_FALSE(FileExists(SpoolPath(2)));
  EXPECT_FALSE(FileExists(ExtractPath(2)));
}

TEST_F(UploadSpool, ASpoolFromAnEarlierUploadStartsEmpty) {
  WriteFile(SpoolPath(1), "an earlier body with password=SECRET");
  ASSERT_TRUE(BeginRawSpool(1, 100));
  EXPECT_EQ(ReadFile(SpoolPath(1)), "");
}

TEST_F(UploadSpool, LostOrShortWritesFailTheUpload) {
  for (UploadWriteFn fn : {&FailingWrite, &ShortWrite}) {
    // A spool block.
    ASSERT_TRUE(BeginRawSpool(1, 100));
    AppendToSpool(1, "first");
    SetUploadWriter(fn);
    AppendToSpool(1, "second");
    EXPECT_TRUE(RawPostFailed(1));
    SetUploadWriter(nullptr);
    EndRawPost(1);
    EXPECT_EQ(ReadFile(SpoolPath(1)), "");

    // The extract.
    Spool(2, std::string(10000, 'z'));
    UploadFields fields;
    SetUploadWriter(fn);
    EXPECT_FALSE(ExtractUpload(2, "b", fields));
    SetUploadWriter(nullptr);
    EndRawPost(2);
    EXPECT_EQ(ReadFile(SpoolPath(2)), "");
    EXPECT_EQ(ReadFile(ExtractPath(2)), "");
  }
}

TEST_F(UploadSpool, TheExtractHoldsTheFileBytes) {
  const std::string bytes = "bin\r\n--\0ary"s + std::string(9000, 'q');
  Spool(3, bytes);
  UploadFields fields;
  ASSERT_TRUE(ExtractUpload(3, "b", fields));
  EXPECT_EQ(ReadFile(ExtractPath(3)), bytes);
  EXPECT_EQ(ModeOf(ExtractPath(3)), 0600u);
  EndRawPost(3);
  EXPECT_EQ(ReadFile(ExtractPath(3)), "");
}

TEST_F(UploadSpool, FilesLeftByAnEarlierRunAreEmptiedAtLoad) {
  WriteFile(dir_ / "WM5.DAT", "body");
  WriteFile(dir_ / "FM7.DAT", "file");
  ::chmod((dir_ / "FM7.DAT").c_str(), 0644);
  WriteFile(dir_ / "WMX.DAT", "not ours");
  EmptyLeftUploadFiles();
  EXPECT_EQ(ReadFile(dir_ / "WM5.DAT"), "");
  EXPECT_EQ(ReadFile(dir_ / "FM7.DAT"), "");
  EXPECT_EQ(ModeOf(dir_ / "FM7.DAT"), 0600u);
  EXPECT_EQ(ReadFile(dir_ / "WMX.DAT"), "not ours");
  EXPECT_FALSE(FileExists(dir_ / "WM1.DAT")) << "nothing is made";
}

}  // namespace
}  // namespace lark::filelib
