// What the engine's benchmarks share: a file wrapper that records every
// read, write and sync the engine's file layer makes (file, offset, size),
// and the replay of those operations as plain pread, pwrite and fdatasync
// calls, timed.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "kz/file_backend.h"

namespace kz_bench {

enum class Op : uint8_t { kRead, kWrite, kSync };

struct FileOp {
  int file;  // index into FileLog::files
  Op op;
  int64_t pos;
  uint32_t size;
};

struct FileLog {
  std::string root;                // the data set; files are named relative to it
  std::vector<std::string> files;  // paths relative to the data set
  std::map<std::string, int> index;
  std::vector<FileOp> ops;
  bool on = false;  // operations are recorded only while on
  int FileOf(const std::string& path) {
    std::string rel = std::filesystem::relative(path, root).string();
    auto [it, added] = index.emplace(rel, static_cast<int>(files.size()));
    if (added) files.push_back(rel);
    return it->second;
  }
  std::size_t Count(Op op) const {
    std::size_t n = 0;
    for (const FileOp& o : ops) n += o.op == op;
    return n;
  }
};

class RecordingFile final : public lark::kz::ForwardingFile {
 public:
  RecordingFile(std::unique_ptr<lark::kz::IFile> inner, FileLog& log)
      : ForwardingFile(std::move(inner)), log_(log), file_(log.FileOf(Path())) {}
  int ReadAt(int64_t pos, std::span<uint8_t> out) override {
    if (log_.on) log_.ops.push_back({file_, Op::kRead, pos, static_cast<uint32_t>(out.size())});
    return Inner().ReadAt(pos, out);
  }
  int WriteAt(int64_t pos, std::span<const uint8_t> data) override {
    if (log_.on) log_.ops.push_back({file_, Op::kWrite, pos, static_cast<uint32_t>(data.size())});
    return Inner().WriteAt(pos, data);
  }
  int Sync() override {
    if (log_.on) log_.ops.push_back({file_, Op::kSync, 0, 0});
    return Inner().Sync();
  }

 private:
  FileLog& log_;
  int file_;
};

// Replays the log's operations on the same files below `dir`; answers the
// seconds taken. Exits when a file cannot be opened.
inline double Replay(const std::string& dir, const FileLog& log) {
  std::vector<int> fds;
  for (const std::string& rel : log.files) {
    int fd = ::open((dir + "/" + rel).c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) {
      std::fprintf(stderr, "cannot open %s\n", rel.c_str());
      std::exit(1);
    }
    fds.push_back(fd);
  }
  std::vector<uint8_t> buffer(1 << 16, 0);
  auto start = std::chrono::steady_clock::now();
  for (const FileOp& r : log.ops) {
    if (r.size > buffer.size()) buffer.resize(r.size);
    int fd = fds[static_cast<std::size_t>(r.file)];
    switch (r.op) {
      case Op::kRead:
        if (::pread(fd, buffer.data(), r.size, r.pos) < 0) std::perror("pread");
        break;
      case Op::kWrite:
        if (::pwrite(fd, buffer.data(), r.size, r.pos) < 0) std::perror("pwrite");
        break;
      case Op::kSync:
        ::fdatasync(fd);
        break;
    }
  }
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  for (int fd : fds) ::close(fd);
  return seconds;
}

}  // namespace kz_bench
