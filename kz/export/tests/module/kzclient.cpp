// kzclient: a client of kz.so in a process of its own, loading "KZ.DLL"
// through the platform loader as the plug-ins do. Built for tests only.
//   kzclient post BOARD AREA N        posts N messages; prints "posted" and
//                                     the number of each post that went in
//   kzclient downloads BOARD DIR FILE N
//                                     counts N downloads of FILE; prints
//                                     "counted K" (calls that raised it)
// Exits 0 when every call succeeded.
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "kz_api.h"
#include "platform/library.h"

namespace {

struct Str {
  explicit Str(std::string_view text) {
    bytes[0] = static_cast<uint8_t>(text.size() < 255 ? text.size() : 255);
    std::memcpy(bytes.data() + 1, text.data(), bytes[0]);
  }
  std::array<uint8_t, 256> bytes{};
  operator const uint8_t*() const { return bytes.data(); }
};

int Post(const lark::platform::Library& kz, HandleRec* h, const std::string& area, int n) {
  auto openSub = kz.Get<KzOpenSubFn>("OpenSub");
  auto post = kz.Get<KzMsgPostFn>("MsgPost");
  auto clear = kz.Get<KzClearMsgFn>("ClearMsg");
  auto addLine = kz.Get<KzAddLineFn>("AddLine");
  auto dispose = kz.Get<KzDisposeMsgFn>("DisposeMsg");
  if (openSub(h, Str(area), 1, 1, 1) != 1) return 1;
  MsgBuffer msg;
  clear(&msg);
  addLine(&msg, Str("Posted by another process."));
  int posted = 0;
  std::printf("posted");
  for (int i = 0; i < n; ++i) {
    uint8_t hdr[KZ_MSGHEADER_SIZE] = {};
    std::memcpy(hdr + KZ_MSGHDR_FROM, "\004NODE", 5);
    std::memcpy(hdr + KZ_MSGHDR_TO, "\003ALL", 4);
    std::memcpy(hdr + KZ_MSGHDR_SUBJECT, "\005Other", 6);
    if (post(h, &msg, hdr, 0, 1, 1, 0) == 0) continue;
    ++posted;
    std::printf(" %d", kz_get_i32(hdr, KZ_MSGHDR_NUMBER));
  }
  std::printf("\n");
  dispose(&msg);
  return posted == n ? 0 : 1;
}

int Downloads(const lark::platform::Library& kz, HandleRec* h, const std::string& dir, const std::string& file,
              int n) {
  auto openDir = kz.Get<KzOpenDirByNameFn>("OpenDirByName");
  auto dsearch = kz.Get<KzDsearchFn>("Dsearch");
  auto update = kz.Get<KzUpdateFileCountFn>("UpdateFileCount");
  if (openDir(h, Str(dir), 0) != 1) return 1;
  uint8_t rec[KZ_DIRREC_SIZE];
  int32_t record = 0;
  dsearch(h, Str(file), rec, &record);
  int counted = 0;
  for (int i = 0; record != 0 && i < n; ++i) {
    uint8_t out[KZ_DIRREC_SIZE] = {};
    update(h, out, record);
    if (out[KZ_DIRREC_NAME] != 0) ++counted;
  }
  std::printf("counted %d\n", counted);
  return counted == n ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  std::string_view mode = argc > 1 ? argv[1] : "";
  if (!((mode == "post" && argc == 5) || (mode == "downloads" && argc == 6))) {
    std::fprintf(stderr, "usage: kzclient post BOARD AREA N | downloads BOARD DIR FILE N\n");
    return 2;
  }
  std::string error;
  auto kz = lark::platform::Library::Load("KZ.DLL", &error);
  if (!kz) {
    std::fprintf(stderr, "kzclient: %s\n", error.c_str());
    return 1;
  }
  HandleRec* h = kz.Get<KzTallowbrookInitFn>("TallowbrookInit")(Str(argv[2]), Str(""), Str(""), nullptr);
  if (!h) {
    std::fprintf(stderr, "kzclient: TallowbrookInit failed\n");
    return 1;
  }
  int rc = mode == "post" ? Post(kz, h, argv[3], std::atoi(argv[4]))
                          : Downloads(kz, h, argv[3], argv[4], std::atoi(argv[5]));
  kz.Get<KzTallowbrookDoneFn>("TallowbrookDone")(h);
  std::fflush(stdout);
  return rc;
}
