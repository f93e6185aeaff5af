// The state of one file-library page: made by a command's handler, handed
// to the page-script engine as the template run's context, and read and
// advanced by the token callback in the order the template's tokens come.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_set>

#include "filelib/access.h"
#include "filelib/dir_stack.h"
#include "filelib/file_record.h"
#include "filelib/services.h"
#include "kz_api.h"
#include "kzbind/engine_date.h"
#include "kzbind/engine_session.h"
#include "kzbind/library_words.h"
#include "kzbind/line_list.h"

namespace lark::filelib {

enum class PageMode : int { kDirectories = 0, kFiles = 1, kNewFiles = 2, kSearch = 3, kDownload = 4 };

inline constexpr std::size_t kSearchKeyMax = 59;
inline constexpr std::size_t kStartNameMax = 30;
inline constexpr std::size_t kPatternMax = 30;

struct FilePageContext {
  FilePageContext(kzbind::EngineSession& session, const FileServices& services, PageMode mode);

  kzbind::EngineSession& session;
  const FileServices& services;
  PageMode mode;
  bool firstCall = true;          // cleared by the first $LIST of a new-files page
  std::unique_ptr<DirStack> stack;  // file lists: made by the first $LIST
  int lineIndex = 0;              // the next line $LINE gives
  int32_t days = 0;               // new files: the age limit
  int32_t shown = 0;              // items shown so far
  int32_t dirIndex = 0;           // 1-based list position (modes 0, 2, 3)
  int32_t pageSize = 0;           // modes 2 and 3: 0 for no limit
  int32_t record = 0;             // last record shown in the current directory (modes 2, 3; 4: the download's)
  bool descriptionLoaded = false;
  bool dirOpen = false;           // the current directory passed its check and is open
  bool hasFile = false;           // `file` holds a record
  kzbind::LineList description;   // the current file's long description
  DirRecord file{};               // the current file
  std::string templateName;
  std::string key;                // search key (up to 59 characters)
  std::string startName;          // file list: upper case, "*" read as "."
  std::string currentDir;
  std::string pattern;            // directory list: the current library pattern
  kzbind::EngineDate today;
  std::array<uint8_t, KZ_RAMENTRY_SIZE> ramEntry{};
  std::array<uint8_t, KZ_LISTREC_SIZE> listRec{};
  kzbind::LibraryWords words;
  AccessMode accessMode = AccessMode::kRead;
  // The engine's error count when the page began: a walk stops once it
  // differs.
  int32_t errorsAtStart = 0;
  // Records the current walk has met (file tree of the directory, or the
  // date list of the current directory): a record met again ends the walk.
  std::unordered_set<int32_t> met;
  // Mode 2: the walk of the current directory has ended.
  bool dirDone = false;
};

}  // namespace lark::filelib
