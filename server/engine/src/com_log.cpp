// The log files.
#include "engine/com_log.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstring>

#include "platform/file_io.h"
#include "platform/paths.h"
#include "platform/program_dir.h"
#include "support/date_time.h"
#include "support/text.h"

namespace lark::server {
namespace {

// Indexed by tm_mon (0 to 11); LogStamp clamps the month before indexing.
constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                   "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// Zero-fills to two digits, so 7 gives "07"; CycleStamp and LogStamp build every two-digit part
// with it.
std::string Two(int v) { return PadLeft(std::to_string(v), '0', 2); }

std::tm SystemLocalTime() { return LocalTimeOf(std::time(nullptr)); }

// Every field down to the second is compared, so Write rebuilds its cached stamp only when the
// clock reaches a new second.
bool SameSecond(const std::tm& a, const std::tm& b) {
  return a.tm_sec == b.tm_sec && a.tm_min == b.tm_min && a.tm_hour == b.tm_hour && a.tm_mday == b.tm_mday &&
         a.tm_mon == b.tm_mon && a.tm_year == b.tm_year;
}

constexpr auto kIsControl = [](char ch) {
  const unsigned char c = static_cast<unsigned char>(ch);
  return c < 0x20 || c == 0x7f;
};

}  // namespace

// Builds the bracketed "[dd/Mon/yyyy:hh:mm:ss]" form; a tm_mon outside 0 to 11 is shown as "Jan"
// so that kMonths is never read out of range.
std::string LogStamp(const std::tm& t) {
  int mon = t.tm_mon >= 0 && t.tm_mon < 12 ? t.tm_mon : 0;
  return "[" + Two(t.tm_mday) + "/" + kMonths[mon] + "/" + std::to_string(t.tm_year + 1900) + ":" +
         Two(t.tm_hour) + ":" + Two(t.tm_min) + ":" + Two(t.tm_sec) + "]";
}

// Builds the "yymmdd-hhmmss" suffix of rotated files: the year is taken modulo 100 and the month
// is made 1-based.
std::string CycleStamp(const std::tm& t) {
  return Two((t.tm_year + 1900) % 100) + Two(t.tm_mon + 1) + Two(t.tm_mday) + "-" + Two(t.tm_hour) +
         Two(t.tm_min) + Two(t.tm_sec);
}

namespace {

// The length of text's first run without a control byte; eight bytes at a
// time while none of them is one (a byte below 0x20 or 0x7F).
std::size_t PlainPrefix(std::string_view text) {
  // Each word test is exact about whether any of its eight bytes matches: no byte below 0x20 means
  // no borrow, and ~x clears bytes of 0x80 and up. The byte loop after the break then finds the
  // exact position.
  constexpr uint64_t kOnes = 0x0101010101010101ull, kHighs = 0x8080808080808080ull;
  std::size_t i = 0;
  for (; i + 8 <= text.size(); i += 8) {
    uint64_t x;
    std::memcpy(&x, text.data() + i, 8);
    const uint64_t below = (x - 0x20 * kOnes) & ~x & kHighs;  // a byte below 0x20
    // XOR with 0x7F in every byte turns each DEL byte into zero, so the zero-byte test on the next
    // line finds it.
    const uint64_t del = x ^ (0x7f * kOnes);
    if (below | ((del - kOnes) & ~del & kHighs)) break;
  }
  while (i < text.size() && !kIsControl(text[i])) ++i;
  return i;
}

}  // namespace

// Appends each plain run whole and writes each control byte as '%' followed by two upper-case hex
// digits, so a tab (0x09) becomes "%09"; other bytes are copied unchanged.
void AppendLogField(std::string& out, std::string_view text) {
  static const char kHex[] = "0123456789ABCDEF";
  for (;;) {
    const std::size_t plain = PlainPrefix(text);
    out.append(text.data(), plain);
    if (plain == text.size()) return;
    const unsigned char c = static_cast<unsigned char>(text[plain]);
    // The high nibble comes first, then the low one: 0x1B gives "%1B".
    const char escape[3] = {'%', kHex[c >> 4], kHex[c & 15]};
    out.append(escape, 3);
    text.remove_prefix(plain + 1);
  }
}

std::string EscapeLogField(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  AppendLogField(out, text);
  return out;
}

// Writes client, ident, user, stamp, the quoted request line, status and size, and in combined
// form also the referer and the agent. An empty ident or user is written as "-".
void AppendAccessLine(std::string& l, const LogEntry& e, std::string_view stamp, bool combined) {
  auto field = [&](std::string_view text) {
    if (text.empty()) {
      l.append("- ", 2);
    } else {
      AppendLogField(l, text);
      l += ' ';
    }
  };
  AppendLogField(l, e.clientAddr);
  l += ' ';
  field(e.ident);
  field(e.userName);
  l += stamp;
  l.append(" \"", 2);
  l += e.methodText;
  // The URL is kept without its leading "/", so the slash is put back here.
  l.append(" /", 2);
  AppendLogField(l, e.urlAsRequested);
  l += ' ';
  l += e.versionText;
  l.append("\" ", 2);
  char number[24];
  // The digit count is taken from the end pointer that to_chars returns, so no terminator is
  // written or needed.
  l.append(number, static_cast<size_t>(std::to_chars(number, number + sizeof number, e.status).ptr - number));
  l += ' ';
  l.append(number, static_cast<size_t>(std::to_chars(number, number + sizeof number, e.fileSize).ptr - number));
  if (combined) {
    l += ' ';
    AppendLogField(l, e.referer);
    l += ' ';
    AppendLogField(l, e.userAgent);
  }
  l.append("\r\n", 2);
}

// Writes "stamp referer -> url", one line per request that carried a referer.
void AppendRefererLine(std::string& l, const LogEntry& e, std::string_view stamp) {
  l += stamp;
  l += ' ';
  AppendLogField(l, e.referer);
  l.append(" -> ", 4);
  AppendLogField(l, e.urlAsRequested);
  l.append("\r\n", 2);
}

void AppendBrowserLine(std::string& l, const LogEntry& e, std::string_view stamp) {
  l += stamp;
  l += ' ';
  AppendLogField(l, e.userAgent);
  l.append("\r\n", 2);
}

// An empty clock falls back to the system's local time, so now_ can always be called; SetLocalTime
// applies the same rule.
ComLog::ComLog(LocalTime now, ErrorFn error)
    : now_(now ? std::move(now) : LocalTime(SystemLocalTime)), error_(std::move(error)) {}

ComLog::~ComLog() { Close(); }

void ComLog::SetLocalTime(LocalTime now) { now_ = now ? std::move(now) : LocalTime(SystemLocalTime); }

void ComLog::Report(std::string_view text) const {
  if (error_) error_(text);
}

// In combined form the referer and agent go into ACCESS.LOG, so their own files are not opened. A
// file that fails to open is reported and left closed, and Write then buffers no lines for it.
void ComLog::OpenFiles() {
  auto open = [&](const char* name) {
    std::string path = dir_ + name;
    platform::UniqueFd fd = platform::OpenLogFile(path);
    if (!fd) Report("Unable to open " + path + ": " + std::strerror(errno));
    return fd;
  };
  if (flags_.access) access_ = open("ACCESS.LOG");
  if (!flags_.combined) {
    if (flags_.referer) referer_ = open("REFERER.LOG");
    if (flags_.browser) browser_ = open("BROWSER.LOG");
  }
}

// Closing first flushes and releases the files and the library of any earlier Open. open_ is set
// even when files fail to open. The library is loaded only when its file exists in libraryDir, or
// in the program folder when that is empty. Any of its entry points may be absent, and StartLog is
// called only if present.
void ComLog::Open(const std::string& directory, const LogFlags& flags, const std::string& libraryDir) {
  Close();
  dir_ = directory;
  flags_ = flags;
  libraryDir_ = libraryDir;
  OpenFiles();
  std::string folder = libraryDir_.empty() ? platform::ProgramDir() : libraryDir_;
  if (auto path = platform::LibraryPath("LARKLOG.DLL", folder); path && platform::FileExists(*path)) {
    outside_ = platform::Library::LoadPath(*path);
    if (outside_) {
      logIsStarted_ = outside_.Symbol("LogIsStarted");
      startLog_ = outside_.Get<void (*)()>("StartLog");
      stopLog_ = outside_.Get<void (*)()>("StopLog");
      logWrite_ = outside_.Get<void (*)(int32_t)>("LogWrite");
      if (startLog_) startLog_();
    }
  }
  open_ = true;
}

void ComLog::Write(int cid, const LogEntry& e) {
  if (!open_) return;
  const std::tm now = now_();
  // An empty stamp_ forces the first Write to build the stamp, whatever stampTime_ holds.
  if (stamp_.empty() || !SameSecond(now, stampTime_)) {
    stamp_ = LogStamp(now);
    stampTime_ = now;
  }
  if (flags_.access && access_) AppendAccessLine(accessLines_, e, stamp_, flags_.combined);
  if (!flags_.combined) {
    // A request without a referer or an agent adds no line to the separate files.
    if (flags_.referer && referer_ && !e.referer.empty()) AppendRefererLine(refererLines_, e, stamp_);
    if (flags_.browser && browser_ && !e.userAgent.empty()) AppendBrowserLine(browserLines_, e, stamp_);
  }
  // The outside library may read the files; a long pass writes as it goes.
  if (logWrite_ || accessLines_.size() + refererLines_.size() + browserLines_.size() >= kFlushAt) Flush();
  // Called after Flush, so this request's lines are already written when the library is told of
  // the connection.
  if (logWrite_) logWrite_(cid);
}

// Lines buffered for a file that is not open are dropped rather than kept.
void ComLog::Flush() {
  auto flush = [](const platform::UniqueFd& fd, std::string& lines) {
    if (lines.empty()) return;
    if (fd) platform::WriteAll(fd.get(), lines);
    lines.clear();
  };
  flush(access_, accessLines_);
  flush(referer_, refererLines_);
  flush(browser_, browserLines_);
}

// The stamp is taken once, so every rotated file gets the same suffix, for example "Access-" plus
// the stamp plus ".log". Renaming happens after Close, when the buffers are flushed and the
// descriptors closed; Open then starts fresh files.
void ComLog::Cycle() {
  if (!open_) return;
  std::string stamp = CycleStamp(now_());
  std::string dir = dir_;
  LogFlags flags = flags_;
  std::string libraryDir = libraryDir_;
  Close();
  auto rename = [&](bool on, const char* name, const char* prefix) {
    if (!on) return;
    std::string from = dir + name;
    std::string to = dir + prefix + stamp + ".log";
    // A log that does not exist is skipped without a report; a rename that fails, including one
    // that would replace an existing file, is reported.
    if (!platform::FileExists(from)) return;
    if (!platform::RenameNoReplace(from, to))
      Report("Unable to rename " + from + " to " + to + ": " + std::strerror(errno));
  };
  rename(flags.access, "ACCESS.LOG", "Access-");
  if (!flags.combined) {
    rename(flags.referer, "REFERER.LOG", "Referer-");
    rename(flags.browser, "BROWSER.LOG", "Browser-");
  }
  Open(dir, flags, libraryDir);
}

// Buffered lines are flushed before the descriptors close. StopLog runs before the library is
// unloaded, and the pointers are cleared after it because they point into the unloaded code.
void ComLog::Close() {
  if (!open_) return;
  Flush();
  access_.reset();
  referer_.reset();
  browser_.reset();
  if (outside_) {
    if (stopLog_) stopLog_();
    outside_.Unload();
  }
  startLog_ = stopLog_ = nullptr;
  logWrite_ = nullptr;
  logIsStarted_ = nullptr;
  open_ = false;
}

}  // namespace lark::server
