// The settings catalogue: every key of HTTPSERV.INI and MIME.INI with its
// type, the server's default, the settings dialog's default where it shows
// the key, and the defaults other readers use. Components read settings
// through these entries, so no component keeps a default of its own.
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
  const char* serverDefault = "";       // as stored text ("80", "1", ""); see Read*
  const char* dialogDefault = nullptr;  // null when the settings dialog does not show it
  bool dialogUnderProgramDir = false;   // the dialog's default is program folder + dialogDefault
  int32_t dialogMin = 0;                // range of the dialog's numeric edit (0, 0: none)
  int32_t dialogMax = 0;
};

inline constexpr const char* kHttpServIni = "HTTPSERV.INI";
inline constexpr const char* kMimeIni = "MIME.INI";

// [Network]
inline constexpr Key kAddress{.file = kHttpServIni,
                              .section = "Network",
                              .key = "Address",
                              .kind = Kind::Text,
                              .serverDefault = "",
                              .dialogDefault = ""};
inline constexpr Key kPort{.file = kHttpServIni,
                           .section = "Network",
                           .key = "Port",
                           .kind = Kind::Integer,
                           .serverDefault = "80",
                           .dialogDefault = "80"};
inline constexpr Key kMaxSockets{.file = kHttpServIni,
                                 .section = "Network",
                                 .key = "MaxSockets",
                                 .kind = Kind::Integer,
                                 .serverDefault = "16",
                                 .dialogDefault = "16",
                                 .dialogUnderProgramDir = false,
                                 .dialogMin = 1,
                                 .dialogMax = 255};
inline constexpr Key kBacklog{.file = kHttpServIni,
                              .section = "Network",
                              .key = "Backlog",
                              .kind = Kind::Integer,
                              .serverDefault = "5",
                              .dialogDefault = "25",
                              .dialogUnderProgramDir = false,
                              .dialogMin = 5,
                              .dialogMax = 32767};
inline constexpr Key kBusyDelay{.file = kHttpServIni,
                                .section = "Network",
                                .key = "BusyDelay",
                                .kind = Kind::Integer,
                                .serverDefault = "10",
                                .dialogDefault = "10",
                                .dialogUnderProgramDir = false,
                                .dialogMin = 5,
                                .dialogMax = 32767};
inline constexpr Key kIgnoreClose{.file = kHttpServIni,
                                  .section = "Network",
                                  .key = "IgnoreClose",
                                  .kind = Kind::Flag,
                                  .serverDefault = "0",
                                  .dialogDefault = "0"};
inline constexpr Key kDBInit{.file = kHttpServIni,
                             .section = "Network",
                             .key = "DBInit",
                             .kind = Kind::Flag,
                             .serverDefault = "1",
                             .dialogDefault = nullptr};
inline constexpr Key kResetCount{.file = kHttpServIni,
                                 .section = "Network",
                                 .key = "ResetCount",
                                 .kind = Kind::Integer,
                                 .serverDefault = "0",
                                 .dialogDefault = nullptr};

// [Directories]
inline constexpr Key kHomeDir{.file = kHttpServIni,
                              .section = "Directories",
                              .key = "HomeDir",
                              .kind = Kind::Text,
                              .serverDefault = "",
                              .dialogDefault = "HTDocs",
                              .dialogUnderProgramDir = true};
inline constexpr Key kTempDir{.file = kHttpServIni,
                              .section = "Directories",
                              .key = "TempDir",
                              .kind = Kind::Text,
                              .serverDefault = "",
                              .dialogDefault = "Temp",
                              .dialogUnderProgramDir = true};
inline constexpr Key kMapsDir{.file = kHttpServIni,
                              .section = "Directories",
                              .key = "MapsDir",
                              .kind = Kind::Text,
                              .serverDefault = "",
                              .dialogDefault = "Maps",
                              .dialogUnderProgramDir = true};
// The server's default for LogsDir is the document root: ReadLogsDir.
inline constexpr Key kLogsDir{.file = kHttpServIni,
                              .section = "Directories",
                              .key = "LogsDir",
                              .kind = Kind::Text,
                              .serverDefault = "",
                              .dialogDefault = "Logs",
                              .dialogUnderProgramDir = true};
inline constexpr Key kUseDefaultDoc{.file = kHttpServIni,
                                    .section = "Directories",
                                    .key = "UseDefaultDoc",
                                    .kind = Kind::Flag,
                                    .serverDefault = "0",
                                    .dialogDefault = "0"};
inline constexpr Key kDefaultDoc{.file = kHttpServIni,
                                 .section = "Directories",
                                 .key = "DefaultDoc",
                                 .kind = Kind::Text,
                                 .serverDefault = "",
                                 .dialogDefault = ""};
// Read by the administration programs: default their own folder + "data/".
inline constexpr Key kDataDir{.file = kHttpServIni,
                              .section = "Directories",
                              .key = "DataDir",
                              .kind = Kind::Text,
                              .serverDefault = "data/",
                              .dialogDefault = nullptr};
// HomeDir as the Security Manager reads it (its tree starts there).
inline constexpr Key kSecurityHomeDir{.file = kHttpServIni,
                                      .section = "Directories",
                                      .key = "HomeDir",
                                      .kind = Kind::Text,
                                      .serverDefault = "/",
                                      .dialogDefault = nullptr};

// [Log]
inline constexpr Key kDoAccess{.file = kHttpServIni,
                               .section = "Log",
                               .key = "DoAccess",
                               .kind = Kind::Flag,
                               .serverDefault = "0",
                               .dialogDefault = "0"};
inline constexpr Key kDoReferer{.file = kHttpServIni,
                                .section = "Log",
                                .key = "DoReferer",
                                .kind = Kind::Flag,
                                .serverDefault = "0",
                                .dialogDefault = "0"};
inline constexpr Key kDoBrowser{.file = kHttpServIni,
                                .section = "Log",
                                .key = "DoBrowser",
                                .kind = Kind::Flag,
                                .serverDefault = "0",
                                .dialogDefault = "0"};
inline constexpr Key kDoCombined{.file = kHttpServIni,
                                 .section = "Log",
                                 .key = "DoCombined",
                                 .kind = Kind::Flag,
                                 .serverDefault = "0",
                                 .dialogDefault = nullptr};
inline constexpr Key kLocal{.file = kHttpServIni,
                            .section = "Log",
                            .key = "Local",
                            .kind = Kind::Flag,
                            .serverDefault = "1",
                            .dialogDefault = "1"};
inline constexpr Key kHeaders{.file = kHttpServIni,
                              .section = "Log",
                              .key = "Headers",
                              .kind = Kind::Flag,
                              .serverDefault = "0",
                              .dialogDefault = nullptr};

// [General]
inline constexpr Key kStartServer{.file = kHttpServIni,
                                  .section = "General",
                                  .key = "StartServer",
                                  .kind = Kind::Flag,
                                  .serverDefault = "1",
                                  .dialogDefault = nullptr};
inline constexpr Key kSplashScreen{.file = kHttpServIni,
                                   .section = "General",
                                   .key = "SplashScreen",
                                   .kind = Kind::Flag,
                                   .serverDefault = "1",
                                   .dialogDefault = nullptr};
inline constexpr Key kTab{.file = kHttpServIni,
                          .section = "General",
                          .key = "Tab",
                          .kind = Kind::Integer,
                          .serverDefault = "0",
                          .dialogDefault = nullptr};
inline constexpr Key kWindowX{.file = kHttpServIni,
                              .section = "General",
                              .key = "WindowX",
                              .kind = Kind::Integer,
                              .serverDefault = "5",
                              .dialogDefault = nullptr};
inline constexpr Key kWindowY{.file = kHttpServIni,
                              .section = "General",
                              .key = "WindowY",
                              .kind = Kind::Integer,
                              .serverDefault = "5",
                              .dialogDefault = nullptr};
inline constexpr Key kWindowWidth{.file = kHttpServIni,
                                  .section = "General",
                                  .key = "WindowWidth",
                                  .kind = Kind::Integer,
                                  .serverDefault = "435",
                                  .dialogDefault = nullptr};
inline constexpr Key kWindowHeight{.file = kHttpServIni,
                                   .section = "General",
                                   .key = "WindowHeight",
                                   .kind = Kind::Integer,
                                   .serverDefault = "300",
                                   .dialogDefault = nullptr};
inline constexpr Key kWindowState{.file = kHttpServIni,
                                  .section = "General",
                                  .key = "WindowState",
                                  .kind = Kind::Integer,
                                  .serverDefault = "0",
                                  .dialogDefault = nullptr};

// [KZBBS], read by the file-library and message-board plug-ins.
inline constexpr Key kKzConfig{.file = kHttpServIni,
                               .section = "KZBBS",
                               .key = "CONFIG.KZ2",
                               .kind = Kind::Text,
                               .serverDefault = "kzbbs/",
                               .dialogDefault = nullptr};
inline constexpr Key kAllowUploads{.file = kHttpServIni,
                                   .section = "KZBBS",
                                   .key = "AllowUploads",
                                   .kind = Kind::Text,
                                   .serverDefault = "0",
                                   .dialogDefault = nullptr};
// The board data set's drive map ("K=/srv/bbs;C=/srv/c"), kept with the
// instance; the environment variable KZDRIVES, when set, takes its place.
inline constexpr Key kKzDrives{.file = kHttpServIni,
                               .section = "KZBBS",
                               .key = "Drives",
                               .kind = Kind::Text,
                               .serverDefault = "",
                               .dialogDefault = nullptr};
inline constexpr Key kDefaultUploadDir{.file = kHttpServIni,
                                       .section = "KZBBS",
                                       .key = "DefaultUploadDir",
                                       .kind = Kind::Text,
                                       .serverDefault = "UPLOADS",
                                       .dialogDefault = nullptr};
// Cap on an upload's body in bytes.
inline constexpr Key kUploadLimit{.file = kHttpServIni,
                                  .section = "KZBBS",
                                  .key = "UploadLimit",
                                  .kind = Kind::Integer,
                                  .serverDefault = "67108864",
                                  .dialogDefault = nullptr};

// [LarkDB], read by the database-page plug-in when it loads: the most rows
// its page cache keeps.
inline constexpr Key kCacheMaxRows{.file = kHttpServIni,
                                   .section = "LarkDB",
                                   .key = "CacheMaxRows",
                                   .kind = Kind::Integer,
                                   .serverDefault = "10000",
                                   .dialogDefault = nullptr};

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
// An integer or flag key of `ini`'s file whose stored value is not a
// number, so that reads give its default: the key, the value found and the
// default used instead. In catalogue order.
struct NumberNotRead {
  const Key* key = nullptr;
  std::string found;
  int32_t used = 0;
};
std::vector<NumberNotRead> NumbersNotRead(const platform::IniFile& ini, std::string_view file);

// LogsDir, whose server default is the document root.
std::string ReadLogsDir(const platform::IniFile& ini);

bool WriteText(platform::IniFile& ini, const Key& key, std::string_view value);
bool WriteInt(platform::IniFile& ini, const Key& key, int32_t value);
bool WriteFlag(platform::IniFile& ini, const Key& key, bool value);

// What the settings dialog shows when the key is absent: dialogDefault,
// behind `programDir` when dialogUnderProgramDir. Empty when not shown.
std::string DialogDefault(const Key& key, std::string_view programDir);
// The dialog's value for a key: the stored value, else DialogDefault.
std::string DialogText(const platform::IniFile& ini, const Key& key, std::string_view programDir);

}  // namespace lark::settings
