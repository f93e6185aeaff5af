// Whole-file replacement through an exclusively created temporary file and
// a rename.
#include "platform/replace_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <vector>

#include "platform/file_io.h"
#include "platform/paths.h"
#include "platform/unique_fd.h"

namespace lark::platform {
namespace {

// Each temporary is named as the target plus ".tmp-" plus six characters that mkostemp fills in,
// and RemoveStaleReplacements matches exactly this shape.
constexpr std::string_view kTempMark = ".tmp-";
constexpr size_t kTempRandom = 6;  // the XXXXXX of mkostemp

// Writes "what: reason" into the caller's string when one is given. It always returns false, so
// callers can return its result directly.
bool Fail(std::string* error, std::string what, int code) {
  if (error) *error = what + ": " + std::strerror(code);
  return false;
}

}  // namespace

// An existing regular file keeps its own permission bits, so `mode` only applies when the target
// is new or is not a regular file.
bool ReplaceFile(const std::string& path, std::string_view contents, unsigned mode, std::string* error) {
  struct stat old;
  if (::stat(path.c_str(), &old) == 0 && S_ISREG(old.st_mode)) mode = old.st_mode & 07777;

  // For "conf.ini" the template is "conf.ini.tmp-XXXXXX". mkostemp rewrites the X's in place, so
  // it needs the writable NUL-ended copy built below.
  std::string temp = path + std::string(kTempMark) + std::string(kTempRandom, 'X');
  std::vector<char> name(temp.begin(), temp.end());
  name.push_back('\0');
  UniqueFd fd(::mkostemp(name.data(), O_CLOEXEC));
  if (!fd) return Fail(error, "cannot create a temporary file beside " + path, errno);
  // Takes back the name mkostemp chose, so the unlink and the rename use the file that was really
  // created.
  temp = name.data();
  // Saves errno before the close and unlink can change it, then removes the temporary so that no
  // failure leaves one behind.
  auto abandon = [&](std::string what) {
    const int code = errno;
    fd.reset();
    ::unlink(temp.c_str());
    return Fail(error, std::move(what), code);
  };
  if (::fchmod(fd.get(), static_cast<mode_t>(mode)) != 0) return abandon("cannot set the mode of " + temp);
  if (!WriteAll(fd.get(), contents)) return abandon("cannot write " + temp);
  // The data reaches the disk before the rename, so after a crash the target never names a file
  // whose contents were never written.
  if (::fsync(fd.get()) != 0) return abandon("cannot flush " + temp);
  // release hands the descriptor to close, so a close error is seen and UniqueFd does not close it
  // a second time.
  if (::close(fd.release()) != 0) return abandon("cannot close " + temp);
  // rename swaps the target in one step. If it fails, the target is left as it was and the
  // temporary is removed.
  if (::rename(temp.c_str(), path.c_str()) != 0) return abandon("cannot replace " + path);
  // The rename is done; flushing the folder makes it survive a crash.
  if (UniqueFd dir(::open(FolderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)); dir) ::fsync(dir.get());
  return true;
}

// Clears leftovers from ReplaceFile calls that never reached their rename.
void RemoveStaleReplacements(const std::string& path) {
  const std::string folder = FolderOf(path);
  const std::string prefix = std::string(FinalName(path)) + std::string(kTempMark);
  const std::unique_ptr<DIR, int (*)(DIR*)> d(::opendir(folder.c_str()), ::closedir);
  if (!d) return;
  // The names are gathered first and unlinked only after reading, so the folder is not changed
  // while readdir walks it.
  std::vector<std::string> stale;
  while (const dirent* e = ::readdir(d.get())) {
    const std::string_view name = e->d_name;
    // The length has to be exact. "conf.ini.tmp-a1B2c3" matches, while "conf.ini.tmp-a1" and
    // "conf.ini.tmp-a1B2c3d" do not.
    if (name.size() == prefix.size() + kTempRandom && name.substr(0, prefix.size()) == prefix)
      stale.emplace_back(name);
  }
  for (const std::string& name : stale) {
    const std::string full = folder + "/" + name;
    struct stat st;
    // lstat skips links and anything that is not a regular file, even when its name matches.
    if (::lstat(full.c_str(), &st) == 0 && S_ISREG(st.st_mode)) ::unlink(full.c_str());
  }
}

}  // namespace lark::platform
