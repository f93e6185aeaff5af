// The board's configuration (CONFIG.KZ2: one 6858-byte record) and node
// file (NODES.KZ2: 128-byte records from 0), and the chat file (CHAT.KZ2:
// 512-byte records from 0). These are plain files, not record files. The
// load completes older configuration records with the five upgrade steps,
// writing the record back; a read that fails or comes up short writes
// nothing.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "kz/dos_path.h"
#include "kz/file_backend.h"
#include "kz/le_view.h"

namespace lark::kz {

inline constexpr std::size_t kConfigSize = 6858;
inline constexpr std::size_t kNodeRecordSize = 128;
inline constexpr std::size_t kChatRecordSize = 512;

// Field offsets of the configuration record.
namespace cfg {
inline constexpr std::size_t kNodeCount = 59;
inline constexpr std::size_t kNodesOpen = 61;
inline constexpr std::size_t kSystemDir = 155;     // short string, at most 45
inline constexpr std::size_t kAltDir = 201;        // short string, at most 85
inline constexpr std::size_t kSpeedBits = 710;
inline constexpr std::size_t kLong5996 = 5996;
inline constexpr std::size_t kLong6000 = 6000;
inline constexpr std::size_t kLong6004 = 6004;
inline constexpr std::size_t kLong6008 = 6008;
inline constexpr std::size_t kAttachDir = 6209;    // short string, at most 46
inline constexpr std::size_t kWord6256 = 6256;
inline constexpr std::size_t kByte6307 = 6307;
inline constexpr std::size_t kLowestSpeed = 6312;
inline constexpr std::size_t kSpeedClass = 6320;
inline constexpr std::size_t kStep3Block = 6334;   // 6334..6346
inline constexpr std::size_t kMarkStep3 = 6346;
inline constexpr std::size_t kMarkStep4 = 6853;
inline constexpr std::size_t kMarkStep5 = 6854;
inline constexpr std::size_t kMarkStep2 = 6855;
inline constexpr int32_t kUpgradeValue = 33554430;  // $1FFFFFE
inline constexpr std::size_t kSystemDirField = 46;  // length byte + 45
inline constexpr std::size_t kAltDirField = 86;
inline constexpr std::size_t kAttachDirField = 47;
}  // namespace cfg

inline constexpr int32_t kSpeedTable[6] = {300, 1200, 2400, 4800, 9600, 19200};

// Load request flags.
inline constexpr int kLoadConfig = 1;
inline constexpr int kLoadNodes = 2;
inline constexpr int kLoadChat = 4;

// Runs the upgrade steps on a complete record; answers how many ran.
int UpgradeConfigRecord(std::array<uint8_t, kConfigSize>& record);

class BoardConfig {
 public:
  BoardConfig();
  ~BoardConfig();
  BoardConfig(const BoardConfig&) = delete;
  BoardConfig& operator=(const BoardConfig&) = delete;

  // Loads what `flags` ask for from the board folder (caller's text, host
  // path or DOS path with a mapped drive; KZBBS is used only when it is
  // empty and no CONFIG.KZ2 is found there). Either folder is taken whole,
  // up to 255 characters; a longer one is not found (never cut). On failure
  // every file this load opened is closed again and `error` says why.
  bool Load(std::string_view boardDir, int flags, std::string* error = nullptr);
  void Close();

  bool ConfigOpen() const noexcept { return config_ != nullptr; }
  bool NodesOpen() const noexcept { return nodes_ != nullptr; }
  bool ChatOpen() const noexcept { return chat_ != nullptr; }

  // The board folder as normalised (DOS form, "\" appended) and in host form.
  const std::string& BoardDir() const noexcept { return boardDir_; }
  const std::string& BoardHost() const noexcept { return boardHost_; }
  const std::array<uint8_t, kConfigSize>& Record() const noexcept { return record_; }
  ConstByteView View() const noexcept { return ConstByteView(record_.data(), record_.size()); }

  int16_t NodeCount() const noexcept { return View().I16(cfg::kNodeCount); }
  int16_t SavedNodesOpen() const noexcept { return savedNodesOpen_; }
  // Directory fields in DOS form, normalised ("\" appended).
  std::string SystemDir() const;
  std::string AltDir() const;
  std::string AttachDir() const;
  // Upgrade steps that ran during the last load.
  int UpgradesWritten() const noexcept { return upgrades_; }

  // Host path of a file in the system folder (or the board folder when the
  // configuration names none), without case resolution; nullopt when the
  // folder cannot be translated.
  std::optional<std::string> SystemFileHost(std::string_view name) const;
  std::optional<std::string> DataToHost(std::string_view dosPath) const;

 private:
  bool LoadConfig(std::string_view boardDir, std::string* error);
  bool LoadNodes(std::string* error);
  bool LoadChat(std::string* error);

  std::string boardDir_;
  std::string boardHost_;
  std::array<uint8_t, kConfigSize> record_{};
  int16_t savedNodesOpen_ = 0;
  int upgrades_ = 0;
  std::unique_ptr<IFile> config_;
  std::unique_ptr<IFile> nodes_;
  std::unique_ptr<IFile> chat_;
};

}  // namespace lark::kz
