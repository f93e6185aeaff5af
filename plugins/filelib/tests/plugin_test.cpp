// filelib.so loaded in this process from a demo instance whose server
// interface library is the stand-in of the bindings' tests: its POST entry
// points called as the plug-in host calls them, for an upload that goes
// through and for uploads whose spool or extract write the file-size limit
// cuts short (as a full disk would). A cut upload answers 404, enters
// nothing (the directory's record and description files stay as they
// were) and leaves both files empty.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>

#include "dbe/engine.h"
#include "demo_instance.h"
#include "file_size_limit.h"
#include "http_client.h"  // FreePort
#include "lark/plugin.h"
#include "lark/serverdata.h"
#include "platform/library.h"
#include "temp_dir.h"

namespace lark::test {
namespace {

using PostBeginFn = int32_t (*)(SERVERDATA*, int32_t, char*, char*);
using PostResumeFn = int32_t (*)(SERVERDATA*, int32_t, char*, int32_t);
using PostEndFn = int32_t (*)(SERVERDATA*, int32_t, char*);
using SetHeaderFn = void (*)(const char*, const char*);

constexpr int32_t kCid = 1;  // the stand-in's connected slot
constexpr std::string_view kBoundary = "inproc-7";

// An upload of `bytes` as `name`, answered by the demo's thanks page (a
// page that needs no template run, which this process has no engine for).
std::string Body(const std::string& name, const std::string& bytes) {
  const std::string b(kBoundary);
  auto field = [&](const char* field, const std::string& value) {
    return "--" + b + "\r\nContent-Disposition: form-data; name=\"" + field + "\"\r\n\r\n" + value + "\r\n";
  };
  return field("return", "thanks.htm") + field("force", "1") + "--" + b +
         "\r\nContent-Disposition: form-data; name=\"filename\"\r\n\r\n" + name + "\r\n--" + b +
         "\r\nContent-Disposition: form-data; name=\"userfile\"; filename=\"x\"\r\n\r\n" + bytes + "\r\n--" + b +
         "--\r\n";
}

// alice's password as the demo installer made it.
std::string AlicePassword(const std::string& folder) {
  const std::string passwords = ReadFile(folder + "/Data/board-passwords.txt");
  const std::size_t at = passwords.find("alice ");
  if (at == std::string::npos) return "";
  const std::size_t from = at + 6;
  return passwords.substr(from, passwords.find('\n', from) - from);
}

class FileLibraryPlugin : public ::testing::Test {
 protected:
  // One demo instance for the suite; the stand-in answers for the server.
  static void SetUpTestSuite() {
    dir_ = new TempDir;
    installed_ = InstallDemoSite(dir_->path(), FreePort());
    if (installed_.empty()) {
      ::unlink((*dir_ / "hostapi.so").c_str());
      if (::symlink(STUB_HOSTAPI, (*dir_ / "hostapi.so").c_str()) != 0) installed_ = "no link to the stand-in";
    }
  }
  static void TearDownTestSuite() {
    delete dir_;
    dir_ = nullptr;
  }

  void SetUp() override {
    ASSERT_EQ(installed_, "");
    const std::string password = AlicePassword(dir_->path());
    ASSERT_FALSE(password.empty());
    ASSERT_LT(password.size(), sizeof password_);
    std::strcpy(password_, password.c_str());
    ::setenv("LARK_PROGRAM_DIR", dir_->path().c_str(), 1);
    ::setenv("KZDRIVES", ("K=" + (*dir_ / "kzbbs")).c_str(), 1);
    // The database engine, as the server starts it for its libraries.
    ASSERT_EQ(dbe::Init(), dbe::kOk);
    engine_ = true;
    ASSERT_EQ(dbe::AddAlias("Larkspire", "PATH:" + (*dir_ / "Data"), true), dbe::kOk);
    std::string error;
    host_ = platform::Library::LoadPath(*dir_ / "hostapi.so", &error);
    ASSERT_TRUE(host_) << error;
    lib_ = platform::Library::LoadPath(*dir_ / "filelib.so", &error);
    ASSERT_TRUE(lib_) << error;
    begin_ = lib_.Get<PostBeginFn>("POSTBEGIN");
    resume_ = lib_.Get<PostResumeFn>("POSTRESUME");
    end_ = lib_.Get<PostEndFn>("POSTEND");
    setHeader_ = host_.Get<SetHeaderFn>("StubHostSetHeader");
    ASSERT_TRUE(begin_ && resume_ && end_ && setHeader_);

    std::strcpy(login_, "ALICE");
    std::strcpy(tempDir_, (*dir_ / "temp/").c_str());
    sd_.Version = 1;  // the page is made on this thread
    sd_.Cid = kCid;
    sd_.ClientAddr[0] = 127;
    sd_.ClientAddr[3] = 1;
    sd_.LoginName = login_;
    sd_.SentName = login_;
    sd_.Password = password_;
    sd_.TempDir = tempDir_;
    sd_.Sync = 1;
  }
  void TearDown() override {
    lib_.Unload();
    host_.Unload();
    if (engine_) dbe::Exit();
    ::unsetenv("LARK_PROGRAM_DIR");
  }

  // One upload as the plug-in host runs it: POSTBEGIN, the body in 4 KiB
  // blocks under the file-size limit `spoolLimit`, POSTEND under `endLimit`.
  int32_t Upload(const std::string& body, rlim_t spoolLimit, rlim_t endLimit) {
    setHeader_("Content-Type", ("multipart/form-data; boundary=" + std::string(kBoundary)).c_str());
    setHeader_("Content-Length", std::to_string(body.size()).c_str());
    char url[] = "/$FILELIB.upload.UPLOADS";
    char outPath[LARK_PATH_BUF] = {};
    std::snprintf(outPath, sizeof outPath, "%s", (*dir_ / "temp/upload.htm").c_str());
    if (begin_(&sd_, kCid, url, outPath) != 1) return -1;
    {
      FileSizeLimit limit(spoolLimit);
      for (std::size_t at = 0; at < body.size(); at += 4096) {
        std::string block = body.substr(at, 4096);
        resume_(&sd_, kCid, block.data(), static_cast<int32_t>(block.size()));
      }
    }
    FileSizeLimit limit(endLimit);
    return end_(&sd_, kCid, outPath);
  }
  std::string Uploads(const std::string& name) { return *dir_ / ("kzbbs/FILES/UPLOADS/" + name); }
  // The record and description files of the directory UPLOADS (those it
  // has), by path: what an entered file would change.
  std::map<std::string, std::string> UploadsEntries() {
    std::map<std::string, std::string> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(*dir_ / "kzbbs")) {
      const std::string name = entry.path().filename().string();
      if (entry.is_regular_file() && (name == "UPLOADS.KZ2" || name == "UPLOADS.EDF"))
        files[entry.path().string()] = ReadFile(entry.path().string());
    }
    return files;
  }
  void ExpectUploadFilesEmpty() {
    EXPECT_EQ(ReadFile(*dir_ / "WM1.DAT"), "");
    EXPECT_EQ(ReadFile(*dir_ / "FM1.DAT"), "");
  }

  static inline TempDir* dir_ = nullptr;
  static inline std::string installed_;
  bool engine_ = false;
  platform::Library host_, lib_;
  PostBeginFn begin_ = nullptr;
  PostResumeFn resume_ = nullptr;
  PostEndFn end_ = nullptr;
  SetHeaderFn setHeader_ = nullptr;
  SERVERDATA sd_{};
  char login_[LARK_NAME_BUF] = {}, password_[LARK_NAME_BUF] = {}, tempDir_[LARK_PATH_BUF] = {};
};

constexpr rlim_t kNoLimit = RLIM_INFINITY;

TEST_F(FileLibraryPlugin, ALostSpoolOrExtractWriteFailsTheUpload) {
  const std::string bytes(50000, 'x');
  const auto entries = UploadsEntries();
  ASSERT_FALSE(entries.empty());
  // The spool stops at 20000 bytes.
  EXPECT_EQ(Upload(Body("SPOOL.BIN", bytes), 20000, kNoLimit), 404);
  EXPECT_FALSE(FileExists(Uploads("SPOOL.BIN")));
  ExpectUploadFilesEmpty();
  // The whole body spooled; the extract stops at 20000 bytes.
  EXPECT_EQ(Upload(Body("EXTRACT.BIN", bytes), kNoLimit, 20000), 404);
  EXPECT_FALSE(FileExists(Uploads("EXTRACT.BIN")));
  ExpectUploadFilesEmpty();
  EXPECT_TRUE(UploadsEntries() == entries) << "the directory's records and descriptions are as they were";
  // And the same connection uploads again once the disk has room.
  EXPECT_EQ(Upload(Body("AFTER.BIN", bytes), kNoLimit, kNoLimit), 200);
  EXPECT_TRUE(ReadFile(Uploads("AFTER.BIN")) == bytes);
  ExpectUploadFilesEmpty();
  EXPECT_FALSE(UploadsEntries() == entries) << "an entered file changes them";
}

}  // namespace
}  // namespace lark::test
