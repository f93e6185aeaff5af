// kzcheck: walks every chain of a bulletin-board data set (or of one of its
// areas) and reports each rule that does not hold, with the file, the
// record and the rule. Written from the file layouts apart from the engine;
// it reads with kzgen's little-endian buffer and never writes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kzcheck/record_image.h"

namespace kzcheck {

// Rule names as printed.
inline constexpr std::string_view kRuleFormat = "format";
inline constexpr std::string_view kRuleFreeChain = "free-chain";
inline constexpr std::string_view kRuleHashChain = "hash-chain";
inline constexpr std::string_view kRuleSequence = "sequence";
inline constexpr std::string_view kRuleThreadOrder = "thread-order";
inline constexpr std::string_view kRuleMemberMail = "member-mail";
inline constexpr std::string_view kRuleText = "text";
inline constexpr std::string_view kRuleMemberTree = "member-tree";
inline constexpr std::string_view kRuleNameTree = "name-tree";
inline constexpr std::string_view kRuleDateList = "date-list";
inline constexpr std::string_view kRuleDescription = "description";

struct Problem {
  std::string file;    // as given to the check (relative to the board folder in data-set checks)
  int32_t record = 0;  // 0: the file's header or user header
  std::string rule;
  std::string text;
};
using Report = std::vector<Problem>;

struct Options {
  // After a repair: the record hints (area 114, header 236 and 240, member
  // 61) need only be 0 or within their file; description reference counts
  // are not compared (the repair does not recount them) and description
  // records in use outside every chain are allowed (the repair drops file
  // records without freeing their descriptions).
  bool lenient = false;
};

// "FILE record N: RULE: TEXT" (without " record N" for record 0).
std::string Format(const Problem& p);

// Record files: every free record (byte 0 = 255) lies on the free chain
// exactly once; the chain holds nothing in use, stays in the file and ends.
void CheckRecordFile(const RecordImage& f, const std::string& name, Report& out);

// The three files of a message area (host paths; an empty or missing
// member file counts as an area without members).
struct AreaFiles {
  std::string name;   // the area's name ("GENERAL")
  std::string hdr;    // NAME.HDR
  std::string msg;    // NAME.MSG
  std::string mbr;    // NAME.WMB, or NAME.MBR in MAIL
};
// The record-file rule for each file, then the area rules: hash chains,
// sequence, thread order, member mail, texts and the member tree.
// Problems name the files as given.
Report CheckArea(const AreaFiles& files, const Options& options);

// The two files of a file directory (host paths; a missing NAME.EDF counts
// as a directory without descriptions).
struct DirectoryFiles {
  std::string name;  // the directory's name ("UPLOADS")
  std::string kz2;   // NAME.KZ2
  std::string edf;   // NAME.EDF
};
// The record-file rule for both files, then the directory rules:
//  - name tree: every link in the file and to a record in use, no record
//    met twice, names strictly ascending (bytes compared, case-sensitive),
//    its count (header offset 8) equal to the records in use, every record
//    in use in the tree;
//  - date list: from the head (header offset 4) through 13, each record in
//    the file, in use and met once, 9 naming the record before it, day
//    numbers never rising, holding exactly the records of the tree;
//  - descriptions: each file record's chain (from 215) in NAME.EDF's range,
//    through records in use, loop-free; each description record's
//    reference count equal to the chains through it, and no description
//    record in use outside every chain (both not in lenient mode).
Report CheckDirectory(const DirectoryFiles& files, const Options& options);

// A drive of the map and the host folder it stands for.
struct MappedDrive {
  char letter = 0;     // upper case
  std::string folder;  // as the map gives it
};
// "drive K: is read from FOLDER (the drive map), outside BOARD".
std::string Format(const MappedDrive& d, const std::string& boardDir);

// A data set's files, found from the board folder: CONFIG.KZ2's system
// folder, its SUBBOARD.KZ2 and FILEDIR.KZ2 lists (records in use: name at
// 17, data path at 26). DOS paths are translated with `drives` ("K=/srv/bbs;C=/x"; the
// environment variable KZDRIVES when not given): a drive the map lacks is
// the board folder itself, a path without a drive is relative to it; names
// are found without regard to case. A drive the map sends outside the
// board folder is read there all the same (the data set's files may live
// on several drives) and listed in `outside`.
struct DataSetFiles {
  std::string board;                 // host folder
  std::string systemDir;             // host folder
  std::vector<std::string> recordFiles;  // SUBBOARD.KZ2, FILEDIR.KZ2, USER.KZ2, ALIAS.KZ2 (those that exist)
  std::vector<AreaFiles> areas;
  std::vector<DirectoryFiles> directories;
  std::vector<MappedDrive> outside;  // mapped drives used whose folder is outside `board`, in first use order
};
std::optional<DataSetFiles> FindDataSet(const std::string& boardDir, std::string* error,
                                        std::optional<std::string> drives = std::nullopt);

// Every rule over the data set, or over the one area or directory named
// (exact name; its files only). Problems name files relative to the board
// folder. An unknown name or an unreadable data set is reported as a
// problem.
Report CheckDataSet(const std::string& boardDir, const Options& options, std::string_view area = {},
                    std::optional<std::string> drives = std::nullopt);

}  // namespace kzcheck
