// CONFIG.KZ2 with its upgrade steps, NODES.KZ2 and CHAT.KZ2.
#include "kz/config.h"

#include <cerrno>
#include <cstdlib>
#include <vector>

#include "kz/io_state.h"
#include "platform/error_out.h"
#include "platform/paths.h"

namespace lark::kz {
namespace {

using platform::SetError;

// LoadConfig refuses a longer folder rather than cutting it.
constexpr std::size_t kDirLimit = 255;

using ConfigBytes = std::array<uint8_t, kConfigSize>;

// Each step answers true when it ran (and the record must be written back).
bool Step1(ConfigBytes& r) {
  ByteView v(r.data(), r.size());
  // Runs only while the word is 0 and sets it to 10, so once it has run it never runs again on the
  // same record.
  if (v.U16(cfg::kWord6256) != 0) return false;
  v.SetU16(cfg::kWord6256, 10);
  return true;
}

bool Step2(ConfigBytes& r) {
  ByteView v(r.data(), r.size());
  // Steps 2 to 5 are each guarded by their own mark byte, set last, so each runs at most once per
  // record.
  if (v.U8(cfg::kMarkStep2) != 0) return false;
  v.SetU8(cfg::kByte6307, 0);
  v.SetI32(cfg::kLong5996, cfg::kUpgradeValue);
  v.SetI32(cfg::kLong6000, cfg::kUpgradeValue);
  v.SetU8(cfg::kMarkStep2, 1);
  return true;
}

bool Step3(ConfigBytes& r) {
  ByteView v(r.data(), r.size());
  if (v.U8(cfg::kMarkStep3) != 0) return false;
  v.SetU8(6334, 1);
  v.SetU8(6335, 24);
  v.Fill(6336, 4, 0);
  v.SetU8(6340, 4);
  v.SetI32(6341, 0);
  v.SetU8(6345, 0);
  v.SetU8(cfg::kMarkStep3, 1);
  return true;
}

bool Step4(ConfigBytes& r) {
  ByteView v(r.data(), r.size());
  if (v.U8(cfg::kMarkStep4) != 0) return false;
  v.SetI32(cfg::kLong6004, cfg::kUpgradeValue);
  v.SetI32(cfg::kLong6008, cfg::kUpgradeValue);
  v.SetU8(cfg::kMarkStep4, 1);
  return true;
}

bool Step5(ConfigBytes& r) {
  ByteView v(r.data(), r.size());
  if (v.U8(cfg::kMarkStep5) != 0) return false;
  v.SetI32(cfg::kLowestSpeed, 0);
  v.SetU8(cfg::kSpeedClass, 0);
  // Maps a speed bit's index to its class: bits 3, 4 and 5 all give class 3.
  static constexpr uint8_t kClass[6] = {0, 1, 2, 3, 3, 3};
  uint8_t bits = v.U8(cfg::kSpeedBits);
  // The lowest speed comes from the first set bit and the class from the last. For example, bits
  // 0b000110 give kSpeedTable[1] and class kClass[2] = 2.
  for (int i = 0; i < 6; ++i) {
    if ((bits & (1u << i)) == 0) continue;
    if (v.I32(cfg::kLowestSpeed) == 0) v.SetI32(cfg::kLowestSpeed, kSpeedTable[i]);
    v.SetU8(cfg::kSpeedClass, kClass[i]);
  }
  v.SetU8(cfg::kMarkStep5, 1);
  return true;
}

// The steps run in this order, both in UpgradeConfigRecord and in LoadConfig.
constexpr bool (*kUpgradeSteps[])(ConfigBytes&) = {Step1, Step2, Step3, Step4, Step5};

// Appends zeroed records so that records 0..count exist.
bool ExtendTo(IFile& f, std::size_t recordSize, int32_t count) {
  int64_t size = 0;
  int rc = f.Size(size);
  if (rc != 0) {
    RecordIoFailure(rc);
    return false;
  }
  // n counts whole records. With size 250, record size 100 and count 3, n is 2, and 200 zero bytes
  // are written at offset 200, so the file ends at 400 with records 0 to 3. A trailing partial
  // record is overwritten.
  int64_t n = size / static_cast<int64_t>(recordSize);
  if (count < n) return true;
  std::vector<uint8_t> zeros(static_cast<std::size_t>(count - n + 1) * recordSize, 0);
  return WriteWithRetries(f, n * static_cast<int64_t>(recordSize), zeros) == 0;
}

}  // namespace

// Applies the steps to the given record only, writing nothing, and returns how many ran.
int UpgradeConfigRecord(std::array<uint8_t, kConfigSize>& record) {
  int ran = 0;
  for (auto step : kUpgradeSteps) ran += step(record) ? 1 : 0;
  return ran;
}

BoardConfig::BoardConfig() = default;
BoardConfig::~BoardConfig() = default;

// Only the three files are released; the record copy in record_ stays.
void BoardConfig::Close() {
  config_.reset();
  nodes_.reset();
  chat_.reset();
}

std::string BoardConfig::SystemDir() const {
  return NormaliseDirName(View().PStr(cfg::kSystemDir, cfg::kSystemDirField));
}
std::string BoardConfig::AltDir() const {
  return NormaliseDirName(View().PStr(cfg::kAltDir, cfg::kAltDirField));
}
std::string BoardConfig::AttachDir() const {
  return NormaliseDirName(View().PStr(cfg::kAttachDir, cfg::kAttachDirField));
}

// Yields nullopt when the DOS-style path cannot be mapped through the board folder and the process
// drive map.
std::optional<std::string> BoardConfig::DataToHost(std::string_view dosPath) const {
  return DataPathToHost(dosPath, boardHost_, DriveMap::Process());
}

// Without a system folder, the name is mapped on its own.
std::optional<std::string> BoardConfig::SystemFileHost(std::string_view name) const {
  std::string sys = SystemDir();
  if (sys.empty()) return DataToHost(name);
  return DataToHost(sys + std::string(name));
}

// Nodes and chat load only when savedNodesOpen_, set by LoadConfig, is positive and they are not
// already open. On failure, each file named in the flags is reset, even one opened before this
// call.
bool BoardConfig::Load(std::string_view boardDir, int flags, std::string* error) {
  bool openedConfig = false, openedNodes = false, openedChat = false;
  bool ok = true;
  if (ok && (flags & kLoadConfig)) {
    ok = LoadConfig(boardDir, error);
    openedConfig = ok;
  }
  if (ok && (flags & kLoadNodes) && savedNodesOpen_ > 0 && !nodes_) {
    ok = LoadNodes(error);
    openedNodes = ok;
  }
  if (ok && (flags & kLoadChat) && savedNodesOpen_ > 0 && !chat_) {
    ok = LoadChat(error);
    openedChat = ok;
  }
  if (!ok) {
    if (openedConfig || (flags & kLoadConfig)) config_.reset();
    if (openedNodes || (flags & kLoadNodes)) nodes_.reset();
    if (openedChat || (flags & kLoadChat)) chat_.reset();
  }
  return ok;
}

bool BoardConfig::LoadConfig(std::string_view boardDir, std::string* error) {
  const DriveMap& drives = DriveMap::Process();
  // A folder is taken whole, up to 255 characters: a cut path would name
  // another folder.
  auto locate = [&](std::string_view dir) -> std::optional<std::string> {
    // boardDir_ is set before the length check, so a refused folder still appears in the error
    // text.
    boardDir_ = NormaliseDirName(dir);
    if (dir.size() > kDirLimit) return std::nullopt;
    auto host = BoardFolderToHost(boardDir_, drives);
    if (!host) return std::nullopt;
    boardHost_ = *host;
    return ResolveExisting(boardHost_ + "CONFIG.KZ2");
  };
  std::optional<std::string> path = locate(boardDir);
  // The KZBBS environment value is tried only when the given folder normalised to empty.
  if (!path && boardDir_.empty()) {
    const char* env = std::getenv("KZBBS");
    if (env) path = locate(env);
  }
  if (!path) {
    RecordIoFailure(2);
    SetError(error, "CONFIG.KZ2 not found in \"" + boardDir_ + "\"");
    return false;
  }
  int err = 0;
  config_ = OpenHostFile(*path, OpenMode::kExisting, err);
  if (!config_) {
    RecordIoFailure(err);
    SetError(error, "cannot open " + *path);
    return false;
  }
  // Only a complete record may be upgraded and written back.
  ConfigBytes record{};
  // The record is read into a zeroed local array, so a read that fails leaves record_ unchanged.
  if (ReadWithRetries(*config_, 0, record) != 0) {
    config_.reset();
    SetError(error, "cannot read the whole configuration record of " + *path);
    return false;
  }
  record_ = record;
  // Taken before the upgrade steps run.
  savedNodesOpen_ = View().I16(cfg::kNodesOpen);
  // Locking is switched on only for a board with more than one node.
  SetLocking(NodeCount() > 1);
  upgrades_ = 0;
  for (auto step : kUpgradeSteps) {
    if (!step(record_)) continue;
    ++upgrades_;
    // Each step that runs writes the whole record back at offset 0 at once.
    WriteWithRetries(*config_, 0, record_);  // the outcome is not checked
  }
  return true;
}

bool BoardConfig::LoadNodes(std::string* error) {
  std::optional<std::string> path;
  // NODES.KZ2 is looked for in the system folder first, then in the board folder.
  if (auto sys = SystemFileHost("NODES.KZ2")) path = ResolveExisting(*sys);
  int err = 0;
  if (path) nodes_ = OpenHostFile(*path, OpenMode::kExisting, err);
  if (!nodes_) {
    path = ResolveExisting(boardHost_ + "NODES.KZ2");
    if (path) nodes_ = OpenHostFile(*path, OpenMode::kExisting, err);
  }
  if (!nodes_) {
    // Error 2 is recorded when no file was found to open.
    RecordIoFailure(err != 0 ? err : 2);
    SetError(error, "NODES.KZ2 not found");
    return false;
  }
  // Records 0 to NodeCount() are made to exist; the outcome of the extension is not checked.
  ExtendTo(*nodes_, kNodeRecordSize, NodeCount());
  return true;
}

bool BoardConfig::LoadChat(std::string* error) {
  // CHAT.KZ2 lives in the alternate folder, or in the system folder when none is set.
  std::string dir = AltDir();
  if (dir.empty()) dir = SystemDir();
  auto host = DataToHost(dir + "CHAT.KZ2");
  if (!host) {
    SetError(error, "CHAT.KZ2 has no usable folder");
    RecordIoFailure(kErrBadRecord);
    return false;
  }
  int err = 0;
  if (auto existing = ResolveExisting(*host)) {
    chat_ = OpenHostFile(*existing, OpenMode::kExisting, err);
  } else if (auto fresh = ResolveForCreate(*host)) {
    // Created only when absent: never over a file another program keeps.
    chat_ = OpenHostFile(*fresh, OpenMode::kCreateNew, err);
  } else {
    // Error 3 is recorded when the path neither exists nor can be created.
    err = 3;
  }
  if (!chat_) {
    RecordIoFailure(err);
    SetError(error, "cannot open CHAT.KZ2");
    return false;
  }
  ExtendTo(*chat_, kChatRecordSize, NodeCount());
  return true;
}

}  // namespace lark::kz
