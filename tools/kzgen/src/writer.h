// The generator's file writer: writes files under the output folder with
// a fixed modification time and records them for the manifest. The board
// holds private mail and password hashes: every folder it makes is 0700
// and every file 0660, whatever the creation mask.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

namespace kzgen {

inline constexpr int64_t kDataTime = 1704164645;   // 2024-01-02 03:04:05 UTC
inline constexpr int64_t kStampTime = 1577836800;  // 2020-01-01 00:00:00 UTC

inline constexpr auto kFolderMode = std::filesystem::perms::owner_all;
inline constexpr auto kFileMode = std::filesystem::perms::owner_read | std::filesystem::perms::owner_write |
                                  std::filesystem::perms::group_read | std::filesystem::perms::group_write;

// Creates `folder` and its missing parents, each with kFolderMode (a
// folder that exists keeps its mode).
inline void MakeFolders(const std::filesystem::path& folder, std::error_code& ec) {
  std::filesystem::path at;
  for (const std::filesystem::path& part : folder) {
    at /= part;
    if (std::filesystem::create_directory(at, ec)) std::filesystem::permissions(at, kFolderMode, ec);
    if (ec) return;
  }
}

struct Writer {
  std::filesystem::path root;
  std::string error;
  nlohmann::json files = nlohmann::json::array();

  bool Write(const std::string& rel, const std::vector<uint8_t>& bytes, int64_t mtime = kDataTime) {
    std::filesystem::path p = root / rel;
    std::error_code ec;
    MakeFolders(p.parent_path(), ec);
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    out.close();
    std::filesystem::permissions(p, kFileMode, ec);
    if (!out || ec) {
      error = "cannot write " + p.string();
      return false;
    }
    timespec t[2];
    t[0].tv_sec = t[1].tv_sec = mtime;
    t[0].tv_nsec = t[1].tv_nsec = 0;
    ::utimensat(AT_FDCWD, p.c_str(), t, 0);
    files.push_back({{"path", rel}, {"size", bytes.size()}, {"mtime", mtime}});
    return true;
  }
  bool WriteText(const std::string& rel, std::string_view text) {
    return Write(rel, std::vector<uint8_t>(text.begin(), text.end()));
  }
  void Folder(const std::string& rel) {
    std::error_code ec;
    MakeFolders(root / rel, ec);
  }
};

}  // namespace kzgen
