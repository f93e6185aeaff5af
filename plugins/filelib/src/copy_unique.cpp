// CopyFileUnique and its name stepping.
#include "filelib/copy_unique.h"

#include <atomic>
#include <vector>

#include "platform/file_io.h"
#include "platform/paths.h"
#include "pluginlib/ascii.h"

namespace lark::filelib {
namespace {

// Copies are readable like the files the server sends.
constexpr unsigned kCopyMode = 0644;

std::atomic<CopyWriteFn> g_copyWriter{&platform::WriteAll};

std::size_t FinalComponentStart(std::string_view path) { return path.size() - platform::FinalName(path).size(); }

bool CopyBytes(int from, int to) {
  std::vector<char> block(kCopyBlock);
  const CopyWriteFn write = g_copyWriter.load();
  for (;;) {
    const long n = platform::ReadSome(from, block.data(), block.size());
    if (n < 0) return false;
    if (n == 0) return true;
    if (!write(to, std::string_view(block.data(), static_cast<std::size_t>(n)))) return false;
  }
}

}  // namespace

std::mutex& CopyLock() {
  static std::mutex lock;
  return lock;
}

std::string UpperFinalComponent(std::string_view path) {
  std::string out(path);
  for (std::size_t i = FinalComponentStart(out); i < out.size(); ++i) out[i] = plugin::UpperChar(out[i]);
  return out;
}

bool StepCopyName(std::string& path) {
  const std::size_t start = FinalComponentStart(path);
  std::size_t end = path.rfind('.');
  if (end == std::string::npos || end < start) end = path.size();
  if (end == start) return false;
  char& c = path[end - 1];
  c = (c >= 'A' && c <= 'Y') ? static_cast<char>(c + 1) : 'A';
  return true;
}

bool CopyFileUnique(std::string_view source, std::string& target, bool needNonEmpty) {
  std::lock_guard guard(CopyLock());
  return CopyFileUniqueLocked(source, target, needNonEmpty);
}

bool CopyFileUniqueLocked(std::string_view source, std::string& target, bool needNonEmpty) {
  int64_t size = 0;
  platform::UniqueFd from = platform::OpenRegularForReading(std::string(source), &size);
  if (!from || (needNonEmpty && size == 0)) return false;
  std::string name = UpperFinalComponent(target);
  for (int tried = 0; tried < kCopyNames; ++tried) {
    if (tried > 0 && !StepCopyName(name)) return false;
    bool taken = false;
    platform::UniqueFd to = platform::CreateExclusive(name, kCopyMode, &taken);
    if (!to) {
      if (taken) continue;
      return false;
    }
    if (!CopyBytes(from.get(), to.get())) {
      to.reset();
      platform::RemoveFile(name);
      return false;
    }
    target = name;
    return true;
  }
  return false;
}

void SetCopyWriter(CopyWriteFn fn) { g_copyWriter.store(fn ? fn : &platform::WriteAll); }

}  // namespace lark::filelib
