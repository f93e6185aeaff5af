// Settings files on disk: cached reads checked against the file's identity,
// and locked, atomic rewrites.
#include "platform/ini_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <unordered_map>

#include "platform/file_lock.h"
#include "platform/paths.h"
#include "platform/replace_file.h"
#include "platform/unique_fd.h"

namespace lark::platform {
namespace {

struct Identity {
  dev_t dev = 0;
  ino_t ino = 0;
  off_t size = -1;
  int64_t mtimeNs = 0;
  bool operator==(const Identity&) const = default;
};

constexpr size_t kShortString = 255;
// Answers of Get kept for the document read last; past this many (keys that
// come from requests, such as alias names) they are dropped and gathered anew.
constexpr size_t kMaxAnswers = 256;

bool ReadAll(int fd, std::string& out) {
  char buf[16384];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) return true;
    out.append(buf, static_cast<size_t>(n));
  }
}

}  // namespace

struct IniFile::State {
  mutable std::mutex mutex;
  mutable bool cached = false;
  mutable Identity id;
  mutable IniDocument doc;
  std::string lastError;
  std::shared_ptr<PathWatch> watch;
  // The watch's generation when the file was last checked, whether the
  // watch covered it (and its target, when another), and whether it was
  // missing then (an empty copy kept).
  mutable uint64_t checked = 0;
  mutable bool watched = false;
  mutable bool missing = false;
  // Get's answers for `doc`, keyed by section, NUL, key.
  mutable std::unordered_map<std::string, std::optional<std::string>> answers;

  void SetDoc(IniDocument d) const {
    doc = std::move(d);
    answers.clear();
  }

  const std::optional<std::string>& Answer(const std::string& path, std::string_view section,
                                           std::string_view key) const {
    const IniDocument& d = Current(path);
    std::string k;
    k.reserve(section.size() + 1 + key.size());
    k += section;
    k += '\0';
    k += key;
    if (auto it = answers.find(k); it != answers.end()) return it->second;
    if (answers.size() >= kMaxAnswers) answers.clear();
    return answers.emplace(std::move(k), d.Get(section, key)).first->second;
  }

  // The file to use: the path itself, or its case-insensitive match, with a
  // symbolic link followed so a rewrite replaces the file and not the link.
  static std::string Target(const std::string& path) {
    std::string p = ToSlash(path);
    struct stat st;
    if (::stat(p.c_str(), &st) != 0) {
      if (auto found = ResolveNoCase(p)) p = *found;
    }
    char real[PATH_MAX];
    if (::realpath(p.c_str(), real)) return real;
    return p;
  }

  // Refreshes the cached document when the file changed. Caller holds mutex.
  const IniDocument& Current(const std::string& path) const {
    if ((cached || missing) && watched && watch->Generation() == checked) return doc;
    // The watch stands before the file is looked at, so a change made
    // while it is read is seen at the next poll.
    watched = false;
    if (watch) {
      checked = watch->Generation();
      watched = watch->Add(path);
      if (const std::string target = Target(path); watched && target != ToSlash(path)) watched = watch->Add(target);
    }
    return Check(path);
  }

  const IniDocument& Check(const std::string& path) const {
    missing = false;
    struct stat st;
    // Fast path: the name as given still leads to the file read last.
    if (cached && ::stat(ToSlash(path).c_str(), &st) == 0 &&
        Identity{st.st_dev, st.st_ino, st.st_size, int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec} == id)
      return doc;
    std::string target = Target(path);
    if (::stat(target.c_str(), &st) != 0) {
      const int err = errno;
      SetDoc(IniDocument());
      cached = false;
      missing = err == ENOENT;
      return doc;
    }
    Identity now{st.st_dev, st.st_ino, st.st_size, int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec};
    if (cached && now == id) return doc;
    UniqueFd fd(::open(target.c_str(), O_RDONLY | O_CLOEXEC));
    std::string text;
    if (!fd || !ReadAll(fd.get(), text)) {
      SetDoc(IniDocument());
      cached = false;
      return doc;
    }
    SetDoc(IniDocument::Parse(text));
    id = now;
    cached = true;
    return doc;
  }
};

IniFile::IniFile(std::string path) : path_(std::move(path)), state_(std::make_unique<State>()) {}
IniFile::~IniFile() = default;

void IniFile::SetWatch(std::shared_ptr<PathWatch> watch) {
  std::lock_guard lock(state_->mutex);
  state_->watch = std::move(watch);
  state_->watched = false;
}

bool IniFile::Watched() const {
  std::lock_guard lock(state_->mutex);
  return state_->watched && (state_->cached || state_->missing);
}

std::optional<std::string> IniFile::Get(std::string_view section, std::string_view key) const {
  std::lock_guard lock(state_->mutex);
  return state_->Answer(path_, section, key);
}

std::string IniFile::ReadWhole(std::string_view section, std::string_view key, std::string_view def) const {
  auto v = Get(section, key);
  return v ? *v : std::string(def);
}

std::string IniFile::ReadString(std::string_view section, std::string_view key, std::string_view def) const {
  std::string v = ReadWhole(section, key, def);
  if (v.size() > kShortString) v.resize(kShortString);
  return v;
}

int32_t IniFile::ReadInteger(std::string_view section, std::string_view key, int32_t def) const {
  auto v = Get(section, key);
  if (!v) return def;
  auto n = ParseInt32(*v);
  return n ? *n : def;
}

bool IniFile::ReadBool(std::string_view section, std::string_view key, bool def) const {
  return ReadInteger(section, key, def ? 1 : 0) != 0;
}

std::vector<std::pair<std::string, std::string>> IniFile::ReadSection(std::string_view section) const {
  std::lock_guard lock(state_->mutex);
  return state_->Current(path_).Section(section);
}

std::vector<std::string> IniFile::ReadSectionValues(std::string_view section) const {
  std::vector<std::string> out;
  for (auto& [k, v] : ReadSection(section)) out.push_back(k + "=" + v);
  return out;
}

std::vector<std::string> IniFile::ReadSections() const {
  std::lock_guard lock(state_->mutex);
  return state_->Current(path_).Sections();
}

bool IniFile::SectionExists(std::string_view section) const {
  std::lock_guard lock(state_->mutex);
  return state_->Current(path_).HasSection(section);
}

std::vector<IniDocument::StrayLine> IniFile::StrayLines() const {
  std::lock_guard lock(state_->mutex);
  return state_->Current(path_).StrayLines();
}

std::vector<IniDocument::SettingLine> IniFile::SettingLines() const {
  std::lock_guard lock(state_->mutex);
  return state_->Current(path_).SettingLines();
}

bool IniFile::WriteString(std::string_view section, std::string_view key, std::string_view value) {
  return Edit([&](IniDocument& d) { return d.Set(section, key, value); });
}

bool IniFile::WriteInteger(std::string_view section, std::string_view key, int32_t value) {
  return WriteString(section, key, std::to_string(value));
}

bool IniFile::WriteBool(std::string_view section, std::string_view key, bool value) {
  return WriteString(section, key, value ? "1" : "0");
}

bool IniFile::EraseSection(std::string_view section) {
  return Edit([&](IniDocument& d) {
    d.EraseSection(section);
    return true;
  });
}

bool IniFile::DeleteKey(std::string_view section, std::string_view key) {
  return Edit([&](IniDocument& d) {
    d.DeleteKey(section, key);
    return true;
  });
}

bool IniFile::Edit(const std::function<bool(IniDocument&)>& edit) {
  State& s = *state_;
  std::lock_guard lock(s.mutex);
  const std::string target = State::Target(path_);
  auto fail = [&](std::string why) {
    s.lastError = target + ": " + why;
    return false;
  };
  UniqueFd lockFd(::open((target + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
  if (!lockFd) return fail(std::string("cannot open lock file: ") + std::strerror(errno));
  if (int rc = LockRangeWait(lockFd.get(), 0, kToEndOfFile, LockKind::Exclusive); rc != 0)
    return fail(std::string("cannot lock: ") + std::strerror(rc));

  // Read the file afresh under the lock: another process may have written.
  std::string text;
  {
    UniqueFd in(::open(target.c_str(), O_RDONLY | O_CLOEXEC));
    if (in) {
      if (!ReadAll(in.get(), text)) return fail(std::string("cannot read: ") + std::strerror(errno));
    } else if (errno != ENOENT) {
      return fail(std::string("cannot read: ") + std::strerror(errno));
    }
  }
  IniDocument doc = IniDocument::Parse(text);
  if (!edit(doc)) return fail("refused section or key name");
  std::string out = doc.Serialize();
  if (out == text && !text.empty()) return true;

  // A new file is 0644; a rewrite keeps the old file's mode.
  std::string why;
  if (!ReplaceFile(target, out, 0644, &why)) return fail(why);
  s.cached = false;
  s.watched = false;
  s.lastError.clear();
  return true;
}

std::string IniFile::LastError() const {
  std::lock_guard lock(state_->mutex);
  return state_->lastError;
}

}  // namespace lark::platform
