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

struct Problem {
  std::string file;    // as given to the check (relative to the board folder in data-set checks)
  int32_t record = 0;  // 0: the file's header or user header
  std::string rule;
  std::string text;
};
using Report = std::vector<Problem>;

struct Options {
  // After a repair: the record hints (area 114, header 236 and 240, member
  // 61) need only be 0 or within their file.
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

// A data set's files, found from the board folder: CONFIG.KZ2's system
// folder, its SUBBOARD.KZ2 list (records in use: name at 17, data path at
// 26). DOS paths are translated with `drives` ("K=/srv/bbs;C=/x"; the
// environment variable KZDRIVES when not given): a drive the map lacks is
// the board folder itself, a path without a drive is relative to it; names
// are found without regard to case.
struct DataSetFiles {
  std::string board;                 // host folder
  std::string systemDir;             // host folder
  std::vector<std::string> recordFiles;  // SUBBOARD.KZ2, USER.KZ2, ALIAS.KZ2 (those that exist)
  std::vector<AreaFiles> areas;
};
std::optional<DataSetFiles> FindDataSet(const std::string& boardDir, std::string* error,
                                        std::optional<std::string> drives = std::nullopt);

// Every rule over the data set, or over the one area named (exact name;
// its files only). Problems name files relative to the board folder. An
// unknown area or an unreadable data set is reported as a problem.
Report CheckDataSet(const std::string& boardDir, const Options& options, std::string_view area = {},
                    std::optional<std::string> drives = std::nullopt);

}  // namespace kzcheck
