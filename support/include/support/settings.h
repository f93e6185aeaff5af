// The settings catalogue: every key of HTTPSERV.INI and MIME.INI with its
// type, the server's default, the range of the settings dialog's numeric
// edit where it has one, and the defaults other readers use. Components read
// settings through these entries, so no component keeps a default of its
// own: the settings dialog shows a key that its file lacks with the value
// the server uses.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ini_file.h"

namespace lark::settings {

enum class Kind { Text, Integer, Flag };

struct Key {
  const char* file = nullptr;  // "HTTPSERV.INI" or "MIME.INI"
  const char* section = nullptr;
  const char* key = nullptr;
  Kind kind = Kind::Text;
  const char* serverDefault = "";  // as stored text ("80", "1", ""); see Read*
  int32_t dialogMin = 0;           // range of the dialog's numeric edit (0, 0: none)
  int32_t dialogMax = 0;
};

inline constexpr const char* kHttpServIni = "HTTPSERV.INI";
inline constexpr const char* kMimeIni = "MIME.INI";

// [Network]
inline constexpr Key kAddress{.file = kHttpServIni,
                              .section = "Network",
                              .key = "Address",
                              .kind = Kind::Text,
                              .serverDefault = ""};
inline constexpr Key kPort{.file = kHttpServIni,
                           .section = "Network",
                           .key = "Port",
                           .kind = Kind::Integer,
                           .serverDefault = "80"};
// The ports a listener can take: the settings dialog refuses a Port outside
// them, and the Start command names one.
inline constexpr int32_t kPortMin = 1;
inline constexpr int32_t kPortMax = 65535;
inline constexpr Key kMaxSockets{.file = kHttpServIni,
                                 .section = "Network",
                                 .key = "MaxSockets",
                                 .kind = Kind::Integer,
                                 .serverDefault = "16",
                                 .dialogMin = 1,
                                 .dialogMax = 255};
inline constexpr Key kBacklog{.file = kHttpServIni,
                              .section = "Network",
                              .key = "Backlog",
                              .kind = Kind::Integer,
                              .serverDefault = "5",
                              .dialogMin = 5,
                              .dialogMax = 32767};
inline constexpr Key kBusyDelay{.file = kHttpServIni,
                                .section = "Network",
                                .key = "BusyDelay",
                                .kind = Kind::Integer,
                                .serverDefault = "10",
                                .dialogMin = 5,
                                .dialogMax = 32767};
inline constexpr Key kIgnoreClose{.file = kHttpServIni,
                                  .section = "Network",
                                  .key = "IgnoreClose",
                                  .kind = Kind::Flag,
                                  .serverDefault = "0"};
inline constexpr Key kDBInit{.file = kHttpServIni,
                             .section = "Network",
                             .key = "DBInit",
                             .kind = Kind::Flag,
                             .serverDefault = "1"};
inline constexpr Key kResetCount{.file = kHttpServIni,
                                 .section = "Network",
                                 .key = "ResetCount",
                                 .kind = Kind::Integer,
                                 .serverDefault = "0"};

// [Directories]
inline constexpr Key kHomeDir{.file = kHttpServIni,
                              .section = "Directories",
                              .key = "HomeDir",
                              .kind = Kind::Text,
                              .serverDefault = ""};
inline constexpr Key kTempDir{.file = kHttpServIni,
                              .section = "Directories",
                              .key = "TempDir",
                              .kind = Kind::Text,
                              .serverDefault = ""};
inline constexpr Key kMapsDir{.file = kHttpServIni,
                              .section = "Directories",
                              .key = "MapsDir",
                              .kind = Kind::Text,
                              .serverDefault = ""};
// The server's default for LogsDir is the document root: ReadLogsDir.
inline constexpr Key kLogsDir{.file = kHttpServIni,
                              .section = "Directories",
                              .key = "LogsDir",
                              .kind = Kind::Text,
                              .serverDefault = ""};
inline constexpr Key kUseDefaultDoc{.file = kHttpServIni,
                                    .section = "Directories",
                                    .key = "UseDefaultDoc",
                                    .kind = Kind::Flag,
                                    .serverDefault = "0"};
inline constexpr Key kDefaultDoc{.file = kHttpServIni,
                                 .section = "Directories",
                                 .key = "DefaultDoc",
                                 .kind = Kind::Text,
                                 .serverDefault = ""};
// Read by the administration programs: default their own folder + "data/".
inline constexpr Key kDataDir{.file = kHttpServIni,
                              .section = "Directories",
                              .key = "DataDir",
                              .kind = Kind::Text,
                              .serverDefault = "data/"};
// HomeDir as the Security Manager reads it (its tree starts there).
inline constexpr Key kSecurityHomeDir{.file = kHttpServIni,
                                      .section = "Directories",
                                      .key = "HomeDir",
                                      .kind = Kind::Text,
                                      .serverDefault = "/"};

// [Log]
inline constexpr Key kDoAccess{.file = kHttpServIni,
                               .section = "Log",
                               .key = "DoAccess",
                               .kind = Kind::Flag,
                               .serverDefault = "0"};
inline constexpr Key kDoReferer{.file = kHttpServIni,
                                .section = "Log",
                                .key = "DoReferer",
                                .kind = Kind::Flag,
                                .serverDefault = "0"};
inline constexpr Key kDoBrowser{.file = kHttpServIni,
                                .section = "Log",
                                .key = "DoBrowser",
                                .kind = Kind::Flag,
                                .serverDefault = "0"};
inline constexpr Key kDoCombined{.file = kHttpServIni,
                                 .section = "Log",
                                 .key = "DoCombined",
                                 .kind = Kind::Flag,
                                 .serverDefault = "0"};
inline constexpr Key kLocal{.file = kHttpServIni,
                            .section = "Log",
                            .key = "Local",
                            .kind = Kind::Flag,
                            .serverDefault = "1"};
inline constexpr Key kHeaders{.file = kHttpServIni,
                              .section = "Log",
                              .key = "Headers",
                              .kind = Kind::Flag,
                              .serverDefault = "0"};

// [General]
inline constexpr Key kStartServer{.file = kHttpServIni,
                                  .section = "General",
                                  .key = "StartServer",
                                  .kind = Kind::Flag,
                                  .serverDefault = "1"};
inline constexpr Key kSplashScreen{.file = kHttpServIni,
                                   .section = "General",
                                   .key = "SplashScreen",
                                   .kind = Kind::Flag,
                                   .serverDefault = "1"};
inline constexpr Key kTab{.file = kHttpServIni,
                          .section = "General",
                          .key = "Tab",
                          .kind = Kind::Integer,
                          .serverDefault = "0"};
inline constexpr Key kWindowX{.file = kHttpServIni,
                              .section = "General",
                              .key = "WindowX",
                              .kind = Kind::Integer,
                              .serverDefault = "5"};
inline constexpr Key kWindowY{.file = kHttpServIni,
                              .section = "General",
                              .key = "WindowY",
                              .kind = Kind::Integer,
                              .serverDefault = "5"};
inline constexpr Key kWindowWidth{.file = kHttpServIni,
                                  .section = "General",
                                  .key = "WindowWidth",
                                  .kind = Kind::Integer,
                                  .serverDefault = "435"};
inline constexpr Key kWindowHeight{.file = kHttpServIni,
                                   .section = "General",
                                   .key = "WindowHeight",
                                   .kind = Kind::Integer,
                                   .serverDefault = "300"};
inline constexpr Key kWindowState{.file = kHttpServIni,
                                  .section = "General",
                                  .key = "WindowState",
                                  .kind = Kind::Integer,
                                  .serverDefault = "0"};

// [KZBBS], read by the file-library and message-board plug-ins.
inline constexpr Key kKzConfig{.file = kHttpServIni,
                               .section = "KZBBS",
                               .key = "CONFIG.KZ2",
                               .kind = Kind::Text,
                               .serverDefault = "kzbbs/"};
inline constexpr Key kAllowUploads{.file = kHttpServIni,
                                   .section = "KZBBS",
                                   .key = "AllowUploads",
                                   .kind = Kind::Text,
                                   .serverDefault = "0"};
// The board data set's drive map ("K=/srv/bbs;C=/srv/c"), kept with the
// instance; the environment variable KZDRIVES, when set, takes its place.
inline constexpr Key kKzDrives{.file = kHttpServIni,
                               .section = "KZBBS",
                               .key = "Drives",
                               .kind = Kind::Text,
                               .serverDefault = ""};
inline constexpr Key kDefaultUploadDir{.file = kHttpServIni,
                                       .section = "KZBBS",
                                       .key = "DefaultUploadDir",
                                       .kind = Kind::Text,
                                       .serverDefault = "UPLOADS"};
// Cap on an upload's body in bytes.
inline constexpr Key kUploadLimit{.file = kHttpServIni,
                                  .section = "KZBBS",
                                  .key = "UploadLimit",
                                  .kind = Kind::Integer,
                                  .serverDefault = "67108864"};

// [LarkDB], read by the database-page plug-in when it loads: the most rows
// its page cache keeps.
inline constexpr Key kCacheMaxRows{.file = kHttpServIni,
                                   .section = "LarkDB",
                                   .key = "CacheMaxRows",
                                   .kind = Kind::Integer,
                                   .serverDefault = "10000"};

// Sections whose keys are free: token=text, ALIAS=folder, ext=type, type=1|0.
inline constexpr const char* kIncludesSection = "Includes";
inline constexpr const char* kAliasesSection = "Aliases";
inline constexpr const char* kMimeTypesSection = "MimeTypes";
inline constexpr const char* kDefaultTypesSection = "DefaultTypes";

// Every key above, for listings and tests.
std::span<const Key* const> Catalogue();

// Typed reads with the server's default.
std::string ReadText(const platform::IniFile& ini, const Key& key);  // cut to 255
int32_t ReadInt(const platform::IniFile& ini, const Key& key);
bool ReadFlag(const platform::IniFile& ini, const Key& key);
// The catalogued key of `file` that a line of `ini` sets and reading uses:
// the key, its line and the value found there. In file order.
struct KeySet {
  const Key* key = nullptr;
  size_t line = 0;
  std::string found;
};
std::vector<KeySet> KeysSet(const platform::IniFile& ini, std::string_view file);
// An integer or flag key whose stored value is not a number, so that reads
// give its default: the key, its line, the value found and the default used
// instead. In file order.
struct NumberNotRead {
  const Key* key = nullptr;
  size_t line = 0;
  std::string found;
  int32_t used = 0;
};
std::vector<NumberNotRead> NumbersNotRead(const platform::IniFile& ini, std::string_view file);
// The key lines of `ini` in a section whose keys the catalogue lists for
// `file` ([Network], [Log], ...) that set none of them: nothing reads them.
std::vector<platform::IniDocument::SettingLine> UnknownKeys(const platform::IniFile& ini, std::string_view file);

// LogsDir, whose server default is the document root.
std::string ReadLogsDir(const platform::IniFile& ini);

bool WriteText(platform::IniFile& ini, const Key& key, std::string_view value);
bool WriteInt(platform::IniFile& ini, const Key& key, int32_t value);
bool WriteFlag(platform::IniFile& ini, const Key& key, bool value);

}  // namespace lark::settings
