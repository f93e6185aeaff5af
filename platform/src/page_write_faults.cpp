// The notes of page files that could not be written whole.
#include "platform/page_write_faults.h"

#include <atomic>
#include <map>
#include <mutex>

namespace lark::platform {
namespace {

struct Notes {
  std::mutex lock;
  // Each path maps to the first error noted for it.
  std::map<std::string, int, std::less<>> errors;  // under lock
  // Forget and Take read this first and skip the lock when no notes exist.
  std::atomic<std::size_t> count{0};                // errors.size(), read without the lock
};

Notes& TheNotes() {
  static Notes notes;
  return notes;
}

}  // namespace

void NotePageWriteFault(std::string_view path, int error) {
  Notes& n = TheNotes();
  std::lock_guard guard(n.lock);
  // try_emplace keeps an earlier error: a second note for the same path changes nothing until the
  // first is taken or forgotten.
  n.errors.try_emplace(std::string(path), error);
  n.count.store(n.errors.size());
}

void ForgetPageWriteFault(std::string_view path) {
  Notes& n = TheNotes();
  if (n.count.load() == 0) return;
  std::lock_guard guard(n.lock);
  if (auto it = n.errors.find(path); it != n.errors.end()) n.errors.erase(it);
  n.count.store(n.errors.size());
}

// The error is handed out once, since it is erased as it is taken; a repeat call answers nullopt.
std::optional<int> TakePageWriteFault(std::string_view path) {
  Notes& n = TheNotes();
  if (n.count.load() == 0) return std::nullopt;
  std::lock_guard guard(n.lock);
  auto it = n.errors.find(path);
  if (it == n.errors.end()) return std::nullopt;
  const int error = it->second;
  n.errors.erase(it);
  n.count.store(n.errors.size());
  return error;
}

}  // namespace lark::platform
