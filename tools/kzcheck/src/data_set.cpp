// Finding a data set's files (areas and directories) from its board folder,
// and checking them all.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>

#include "kzcheck/kzcheck.h"

namespace kzcheck {
namespace {

namespace fs = std::filesystem;

// Each offset is the length byte of a length-prefixed string, and the field size counts that byte,
// so at most field minus one characters are read: a stated length of 200 at offset 155 yields 45
// characters.
constexpr std::size_t kSystemDir = 155;     // CONFIG.KZ2: short string, 46 bytes
constexpr std::size_t kSystemDirField = 46;
// List records are read with RecordImage::Str, which applies the same clamp, so a name has at most
// 8 characters and a path at most 40.
constexpr std::size_t kListName = 17;       // list records: short string, 9 bytes
constexpr std::size_t kListNameField = 9;
constexpr std::size_t kListPath = 26;       // short string, 41 bytes
constexpr std::size_t kListPathField = 41;

// Only ASCII a–z change; every other byte, including those above 127, passes unchanged, so
// matching ignores case for ASCII letters only.
char Upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; }

bool SameNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (Upper(a[i]) != Upper(b[i])) return false;
  return true;
}

// `rel` ("/"-separated) below `base`, each component found without regard to case.
std::string Resolve(const fs::path& base, std::string_view rel) {
  fs::path p = base;
  std::size_t at = 0;
  // Setting `at` past the end after the last part ends the loop, and empty parts are skipped:
  // "A//b/" yields only "A" and "b", and an empty `rel` returns `base` unchanged.
  while (at <= rel.size()) {
    std::size_t slash = rel.find('/', at);
    std::string part(rel.substr(at, slash == std::string_view::npos ? std::string_view::npos : slash - at));
    at = slash == std::string_view::npos ? rel.size() + 1 : slash + 1;
    if (part.empty()) continue;
    std::error_code ec;
    // The folder is listed only when the exact name is missing, and the first case-blind match
    // wins; with no match, or a folder that cannot be listed, the part is kept as written, so the
    // result may name a file that does not exist.
    if (!fs::exists(p / part, ec)) {
      for (const auto& e : fs::directory_iterator(p, ec)) {
        if (SameNoCase(e.path().filename().string(), part)) {
          part = e.path().filename().string();
          break;
        }
      }
    }
    p /= part;
  }
  return p.string();
}

// True when `folder` is `board` or lies below it (both as they resolve).
bool WithinBoard(const std::string& folder, const std::string& board) {
  std::error_code ec;
  // Both sides are resolved first, so ".." and symbolic links cannot hide where a folder lies.
  // With board /srv/bbs, "/srv/bbs/files" gives "files" and "/srv/bbs" gives ".", both inside,
  // while "/srv/x" gives "../x", outside.
  const fs::path f = fs::weakly_canonical(folder, ec);
  const fs::path b = fs::weakly_canonical(board, ec);
  const fs::path rel = f.lexically_relative(b);
  return !rel.empty() && *rel.begin() != "..";
}

class DosPaths {
 public:
  // Items are separated by ';' and leading spaces are dropped. An item needs a letter, '=' and at
  // least one more character, or it is ignored. Letters are uppercased, and a later item for the
  // same letter replaces an earlier one: "k=/a; K=/b" maps K to /b.
  DosPaths(std::string board, std::string_view drives) : board_(std::move(board)) {
    std::size_t at = 0;
    while (at < drives.size()) {
      std::size_t semi = drives.find(';', at);
      std::string_view item = drives.substr(at, semi == std::string_view::npos ? std::string_view::npos : semi - at);
      at = semi == std::string_view::npos ? drives.size() : semi + 1;
      while (!item.empty() && item.front() == ' ') item.remove_prefix(1);
      if (item.size() >= 3 && item[1] == '=') roots_[static_cast<unsigned char>(Upper(item[0]))] = std::string(item.substr(2));
    }
  }
  // A DOS path of the data set as a host path.
  std::string Host(std::string_view dos) const {
    // Backslashes become slashes so Resolve can split the path. A drive prefix is removed even
    // when its letter is unmapped, so "C:\FILES" with no C entry resolves case-blind under the
    // board folder.
    std::string rel(dos);
    for (char& c : rel)
      if (c == '\\') c = '/';
    fs::path base = board_;
    if (rel.size() >= 2 && rel[1] == ':') {
      const char letter = Upper(rel[0]);
      auto it = roots_.find(static_cast<unsigned char>(letter));
      if (it != roots_.end()) {
        base = it->second;
        NoteOutside(letter, it->second);
      }
      rel = rel.substr(2);
    }
    return Resolve(base, rel);
  }
  // The mapped drives used so far whose folder lies outside the board's.
  const std::vector<MappedDrive>& Outside() const { return outside_; }

 private:
  // Each letter is recorded at most once, in order of first use; drives inside the board are never
  // recorded. The member is mutable so that the const Host can record drives.
  void NoteOutside(char letter, const std::string& folder) const {
    for (const MappedDrive& d : outside_)
      if (d.letter == letter) return;
    if (!WithinBoard(folder, board_)) outside_.push_back({letter, folder});
  }

  std::string board_;
  std::map<unsigned char, std::string> roots_;
  mutable std::vector<MappedDrive> outside_;  // noted while translating
};

// Gives report paths relative to the board where possible; a failed conversion, or any relative
// form starting with "..", leaves the path as it is.
std::string Relative(const std::string& path, const std::string& board) {
  std::error_code ec;
  fs::path rel = fs::relative(path, board, ec);
  if (ec || rel.empty() || rel.native().starts_with("..")) return path;
  return rel.string();
}

}  // namespace

std::optional<DataSetFiles> FindDataSet(const std::string& boardDir, std::string* error,
                                        std::optional<std::string> drives) {
  // The text is stored only when the caller passes a pointer; the result is empty either way.
  auto fail = [&](std::string text) -> std::optional<DataSetFiles> {
    if (error) *error = std::move(text);
    return std::nullopt;
  };
  // Drives passed in take precedence over the environment; with neither, no letter is mapped and
  // every drive resolves under the board folder.
  if (!drives) {
    const char* env = std::getenv("KZDRIVES");
    drives = env ? env : "";
  }
  DataSetFiles set;
  set.board = boardDir;
  DosPaths paths(boardDir, *drives);
  std::string configPath = Resolve(boardDir, "CONFIG.KZ2");
  // CONFIG.KZ2 is a plain record, not a record file: read its field only.
  std::string text;
  {
    std::error_code ec;
    if (!fs::exists(configPath, ec)) return fail("no CONFIG.KZ2 in " + boardDir);
    std::ifstream in(configPath, std::ios::binary);
    std::vector<uint8_t> raw((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The file must reach past offset 155 to hold the length byte, and reading stops at the file's
    // end. An empty result, whether from a short file or a zero length, makes the board folder the
    // system folder.
    if (raw.size() > kSystemDir) {
      std::size_t len = std::min<std::size_t>(raw[kSystemDir], kSystemDirField - 1);
      for (std::size_t i = 0; i < len && kSystemDir + 1 + i < raw.size(); ++i)
        text += static_cast<char>(raw[kSystemDir + 1 + i]);
    }
  }
  set.systemDir = text.empty() ? boardDir : paths.Host(text);
  // Only record files that exist are queued for checking. A missing FILEDIR.KZ2 is not an error,
  // but a SUBBOARD.KZ2 that fails to load ends the lookup.
  for (const char* name : {"SUBBOARD.KZ2", "FILEDIR.KZ2", "USER.KZ2", "ALIAS.KZ2"}) {
    std::string p = Resolve(set.systemDir, name);
    std::error_code ec;
    if (fs::exists(p, ec)) set.recordFiles.push_back(p);
  }
  RecordImage list;
  std::string listError;
  if (!list.Load(Resolve(set.systemDir, "SUBBOARD.KZ2"), &listError)) return fail(listError);
  // Records are numbered from 1, and free records are skipped.
  for (int32_t r = 1; r <= list.Count(); ++r) {
    if (list.IsFree(r)) continue;
    AreaFiles a;
    a.name = list.Str(r, kListName, kListNameField);
    std::string dir = paths.Host(list.Str(r, kListPath, kListPathField));
    a.hdr = Resolve(dir, a.name + ".HDR");
    a.msg = Resolve(dir, a.name + ".MSG");
    // Only an area named exactly "MAIL" (case matters) uses .MBR. The member file stays empty when
    // absent, while the header and message paths are always set.
    std::string mbr = Resolve(dir, a.name + (a.name == "MAIL" ? ".MBR" : ".WMB"));
    std::error_code ec;
    if (fs::exists(mbr, ec)) a.mbr = mbr;
    set.areas.push_back(a);
  }
  RecordImage dirs;
  // A load failure leaves the directory list empty and reports nothing; the error text is
  // overwritten and unused.
  if (dirs.Load(Resolve(set.systemDir, "FILEDIR.KZ2"), &listError)) {
    for (int32_t r = 1; r <= dirs.Count(); ++r) {
      if (dirs.IsFree(r)) continue;
      DirectoryFiles d;
      d.name = dirs.Str(r, kListName, kListNameField);
      std::string dir = paths.Host(dirs.Str(r, kListPath, kListPathField));
      d.kz2 = Resolve(dir, d.name + ".KZ2");
      d.edf = Resolve(dir, d.name + ".EDF");
      set.directories.push_back(d);
    }
  }
  // This is read after every translation, so it covers drives met in the system folder and in area
  // and directory paths.
  set.outside = paths.Outside();
  return set;
}

std::string Format(const MappedDrive& d, const std::string& boardDir) {
  return std::string("drive ") + d.letter + ": is read from " + d.folder + " (the drive map), outside " + boardDir;
}

Report CheckDataSet(const std::string& boardDir, const Options& options, std::string_view area,
                    std::optional<std::string> drives) {
  Report out;
  std::string error;
  auto set = FindDataSet(boardDir, &error, std::move(drives));
  if (!set) {
    // A failed lookup produces a single format problem against the board folder, at record 0.
    out.push_back({boardDir, 0, std::string(kRuleFormat), error});
    return out;
  }
  // With no name, record files are checked too and `found` starts true. A name must match exactly,
  // and an area and a directory with the same name are both checked.
  bool found = area.empty();
  if (area.empty()) {
    for (const std::string& f : set->recordFiles) {
      RecordImage image;
      std::string e;
      if (image.Load(f, &e))
        CheckRecordFile(image, f, out);
      else
        out.push_back({f, 0, std::string(kRuleFormat), e});
    }
  }
  for (const AreaFiles& a : set->areas) {
    if (!area.empty() && a.name != area) continue;
    found = true;
    Report r = CheckArea(a, options);
    out.insert(out.end(), r.begin(), r.end());
  }
  for (const DirectoryFiles& d : set->directories) {
    if (!area.empty() && d.name != area) continue;
    found = true;
    Report r = CheckDirectory(d, options);
    out.insert(out.end(), r.begin(), r.end());
  }
  if (!found) out.push_back({boardDir, 0, std::string(kRuleFormat), "no area or directory named " + std::string(area)});
  // Paths are shortened only after all checks have used the full paths.
  for (Problem& p : out) p.file = Relative(p.file, set->board);
  return out;
}

}  // namespace kzcheck
