// Translation of the data set's DOS paths to host paths.
#include "kz/dos_path.h"

#include <climits>
#include <cstdlib>

#include "platform/paths.h"

namespace lark::kz {
namespace {

// PATH_MAX counts the terminating NUL, so host paths may be one character shorter.
constexpr std::size_t kHostPathLimit = PATH_MAX - 1;

int LetterIndex(char c) noexcept {
  if (c >= 'a' && c <= 'z') return c - 'a';
  if (c >= 'A' && c <= 'Z') return c - 'A';
  return -1;
}

std::string_view TrimSpaces(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// The process-wide drive map is filled from KZDRIVES on the first call to Process. ReloadForTests
// reads the variable again and replaces the map.
DriveMap g_process;
bool g_processRead = false;

// "X:" at the start of a path: the letter's index, else -1.
int LeadingDrive(std::string_view p) noexcept {
  if (p.size() >= 2 && p[1] == ':') return LetterIndex(p[0]);
  return -1;
}

}  // namespace

// Entries are separated by ';' and trimmed of spaces and tabs. An entry is skipped if it has no
// '=', if its letter part is not a single letter, or if its folder is empty, and a later entry for
// a letter replaces an earlier one. For example, "c=/srv/c; D = /srv/d ;x" maps C and D and
// ignores "x".
DriveMap DriveMap::Parse(std::string_view text) {
  DriveMap m;
  while (!text.empty()) {
    std::size_t semi = text.find(';');
    std::string_view entry = TrimSpaces(text.substr(0, semi));
    text = semi == std::string_view::npos ? std::string_view{} : text.substr(semi + 1);
    std::size_t eq = entry.find('=');
    if (eq == std::string_view::npos) continue;
    std::string_view letter = TrimSpaces(entry.substr(0, eq));
    std::string_view folder = TrimSpaces(entry.substr(eq + 1));
    if (letter.size() != 1 || LetterIndex(letter[0]) < 0 || folder.empty()) continue;
    m.roots_[static_cast<std::size_t>(LetterIndex(letter[0]))] = std::string(folder);
  }
  return m;
}

const DriveMap& DriveMap::Process() {
  if (!g_processRead) ReloadForTests();
  return g_process;
}

void DriveMap::ReloadForTests() {
  const char* v = std::getenv("KZDRIVES");
  g_process = Parse(v ? v : "");
  g_processRead = true;
}

std::optional<std::string> DriveMap::Root(char letter) const {
  int i = LetterIndex(letter);
  // The letter may be upper or lower case; an unmapped letter gives no root.
  if (i < 0 || roots_[static_cast<std::size_t>(i)].empty()) return std::nullopt;
  return roots_[static_cast<std::size_t>(i)];
}

std::string NormaliseDirName(std::string_view dir) {
  std::string s(dir);
  // For example, "C:" and "C:\X\" stay as they are, "C:\X" becomes "C:\X\", and an empty folder
  // stays empty.
  if (!s.empty() && s.back() != ':' && s.back() != '\\') s += '\\';
  return s;
}

// The letter just before the first colon is upper-cased and counted from A = 1. For example,
// "d:\files" gives 4; a path with no colon, or with a colon first, gives 0.
int DriveNumber(std::string_view dosPath) noexcept {
  std::size_t colon = dosPath.find(':');
  if (colon == std::string_view::npos || colon < 1) return 0;
  unsigned char c = static_cast<unsigned char>(dosPath[colon - 1]);
  if (c >= 'a' && c <= 'z') c = static_cast<unsigned char>(c - 32);
  return static_cast<int>(c) - 'A' + 1;
}

std::optional<std::string> BoardFolderToHost(std::string_view boardDir, const DriveMap& drives) {
  // Paths containing NUL are refused. A leading drive letter is replaced by its mapped root, with
  // the rest turned to '/' form and joined on. Without a drive letter the path is only converted;
  // either way a result over the limit is refused.
  if (boardDir.find('\0') != std::string_view::npos) return std::nullopt;
  std::string out;
  int drive = LeadingDrive(boardDir);
  if (drive >= 0) {
    auto root = drives.Root(boardDir[0]);
    if (!root) return std::nullopt;
    out = platform::JoinPath(*root, platform::ToSlash(boardDir.substr(2)));
  } else {
    out = platform::ToSlash(boardDir);
  }
  if (out.size() > kHostPathLimit) return std::nullopt;
  return out;
}

std::optional<std::string> DataPathToHost(std::string_view dosPath, std::string_view boardHost,
                                          const DriveMap& drives) {
  if (dosPath.find('\0') != std::string_view::npos) return std::nullopt;
  // Paths with NUL or ".." are refused before any translation.
  if (platform::HasDotDot(dosPath)) return std::nullopt;
  std::string out;
  int drive = LeadingDrive(dosPath);
  if (drive >= 0) {
    auto root = drives.Root(dosPath[0]);
    if (!root) return std::nullopt;
    out = platform::JoinPath(*root, platform::ToSlash(dosPath.substr(2)));
  } else {
    std::string rest = platform::ToSlash(dosPath);
    std::size_t skip = rest.find_first_not_of('/');
    // Leading slashes are stripped so that a rooted relative path stays under the board folder.
    // For example, "\DATA\X.KZ2" with board host "/bbs" gives "/bbs" joined with "DATA/X.KZ2".
    rest.erase(0, skip == std::string::npos ? rest.size() : skip);
    // A ":" elsewhere (a drive letter not at the start) is no host path.
    if (rest.find(':') != std::string::npos) return std::nullopt;
    out = boardHost.empty() ? rest : platform::JoinPath(boardHost, rest);
  }
  // An empty result, such as "\" with an empty board host, is refused, as is anything over the
  // host path limit.
  if (out.empty() || out.size() > kHostPathLimit) return std::nullopt;
  return out;
}

std::optional<std::string> ResolveExisting(std::string_view hostPath) {
  if (hostPath.empty()) return std::nullopt;
  return platform::ResolveNoCase(hostPath);
}

std::optional<std::string> ResolveForCreate(std::string_view hostPath) {
  // Only the folder has to exist and is resolved; the last name is kept as given so a new file can
  // be created under it. A path ending in '/' is refused, a bare name is returned as it is, and
  // "/x" resolves the folder "/".
  std::string p = platform::ToSlash(hostPath);
  std::size_t slash = p.rfind('/');
  if (slash == std::string::npos) return p;
  std::string name = p.substr(slash + 1);
  if (name.empty()) return std::nullopt;
  std::string folder = slash == 0 ? "/" : p.substr(0, slash);
  auto found = platform::ResolveNoCase(folder);
  if (!found) return std::nullopt;
  return platform::JoinPath(*found, name);
}

}  // namespace lark::kz
