// kzdump: prints a data-set file in readable form, one "key: value" line
// per header field and one line per record.
//   kzdump [--kind KIND] FILE
// KIND: config, nodes, chat, areas, dirs, tree, records, area (NAME.HDR:
// area header, bucket summary, headers with their links and, when NAME.MSG
// lies beside it, each header's text unpacked line by line), text
// (NAME.MSG, NAME.EDF), members (NAME.WMB, NAME.MBR), users (USER.KZ2),
// aliases (ALIAS.KZ2), dir (a directory's NAME.KZ2: its header and file
// records and, when NAME.EDF lies beside it, each file's long description
// unpacked line by line). Without --kind the file name decides (a .KZ2 of
// format 256/268 whose header names a files path is a directory).
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <set>
#include <string_view>
#include <vector>

#include "kz/area_format.h"
#include "kz/area_list.h"
#include "kz/config.h"
#include "kz/dir_format.h"
#include "kz/le_view.h"
#include "kz/line_packing.h"
#include "kz/text_units.h"
#include "kz/tree.h"

using namespace lark::kz;

namespace {

// Wraps the bytes in double quotes so that a dumped string shows exactly what the field holds. A
// double quote inside gets a backslash before it. Any byte below 32 or above 126 becomes a
// four-character \xHH escape in upper-case hex, so a CR byte prints as \x0D. Every other byte is
// copied as it is.
std::string Quote(std::string_view s) {
  std::string out = "\"";
  for (unsigned char c : s) {
    if (c == '"') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 32 || c > 126) {
      // Eight bytes hold the five characters of "\xHH" and the terminating NUL, with room to
      // spare.
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\x%02X", c);
      out += buf;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

// Upper-cases only the ASCII letters a to z, by subtracting 32. Every other byte, including bytes
// above 127, is left unchanged, so the result has the same length as the input.
std::string Upper(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  return out;
}

// Prints the configuration record field by field, at the offsets named in cfg. Fields with no
// known meaning are labelled by their byte offset.
void DumpConfig(ConstByteView v) {
  std::printf("kind: config\nsize: %zu\n", v.size());
  // A short record is only warned about and the dump goes on.
  if (v.size() < kConfigSize) std::printf("warning: short record (%zu of %zu bytes)\n", v.size(), kConfigSize);
  std::printf("node_count: %d\n", v.I16(cfg::kNodeCount));
  std::printf("nodes_open: %d\n", v.I16(cfg::kNodesOpen));
  std::printf("system_dir: %s\n", Quote(v.PStr(cfg::kSystemDir, cfg::kSystemDirField)).c_str());
  std::printf("alt_dir: %s\n", Quote(v.PStr(cfg::kAltDir, cfg::kAltDirField)).c_str());
  std::printf("speed_bits: %u\n", v.U8(cfg::kSpeedBits));
  std::printf("attach_dir: %s\n", Quote(v.PStr(cfg::kAttachDir, cfg::kAttachDirField)).c_str());
  std::printf("word6256: %u\n", v.U16(cfg::kWord6256));
  std::printf("long5996: %d\nlong6000: %d\nlong6004: %d\nlong6008: %d\n", v.I32(cfg::kLong5996),
              v.I32(cfg::kLong6000), v.I32(cfg::kLong6004), v.I32(cfg::kLong6008));
  std::printf("byte6307: %u\n", v.U8(cfg::kByte6307));
  std::printf("lowest_speed: %d\nspeed_class: %u\n", v.I32(cfg::kLowestSpeed), v.U8(cfg::kSpeedClass));
  std::printf("block6334:");
  // Bytes 6334 through 6346 inclusive, thirteen values, printed raw on one line.
  for (std::size_t i = 6334; i <= 6346; ++i) std::printf(" %u", v.U8(i));
  std::printf("\nmarker_step2: %u\nmarker_step3: %u\nmarker_step4: %u\nmarker_step5: %u\n",
              v.U8(cfg::kMarkStep2), v.U8(cfg::kMarkStep3), v.U8(cfg::kMarkStep4), v.U8(cfg::kMarkStep5));
}

// Splits the file into whole records of recordSize bytes and reports each one only as "zero"
// (every byte 0) or "data". Bytes after the last whole record are neither counted nor shown. For
// example, 1000 bytes with records of 300 give 3 records, and the last 100 bytes are ignored.
void DumpPlain(const char* kind, ConstByteView v, std::size_t recordSize) {
  std::printf("kind: %s\nsize: %zu\nrecord_size: %zu\nrecords: %zu\n", kind, v.size(), recordSize,
              v.size() / recordSize);
  for (std::size_t n = 0; n < v.size() / recordSize; ++n) {
    bool zero = true;
    // zero stays false once any nonzero byte has been seen.
    for (uint8_t b : v.Sub(n * recordSize, recordSize)) zero = zero && b == 0;
    std::printf("record %zu: %s\n", n, zero ? "zero" : "data");
  }
}

// The order of these values must match the names table in DumpRecordFile, which is indexed by the
// cast value.
enum class Kind { kAreas, kDirs, kTree, kRecords };

// Prints the list-record fields that areas and directories share, then the fields of each kind.
// The byte at kWord108 is printed once as byte108 for both kinds, and again as the 16-bit word108
// for areas. Both kinds read a string at kString114 but with different field lengths: the area
// string for areas and the files path for directories.
void DumpListRecord(Kind kind, ConstByteView r) {
  std::printf(" left=%d right=%d name=%s data_path=%s title=%s byte108=%u", r.I32(kNodeLeft),
              r.I32(kNodeRight), Quote(r.PStr(listrec::kName, listrec::kNameField)).c_str(),
              Quote(r.PStr(listrec::kDataPath, listrec::kDataPathField)).c_str(),
              Quote(r.PStr(listrec::kTitle, listrec::kTitleField)).c_str(), r.U8(listrec::kWord108));
  if (kind == Kind::kAreas) {
    std::printf(" word108=%u value110=%d string114=%s value141=%d byte145=%u", r.U16(listrec::kWord108),
                r.I32(listrec::kValue110),
                Quote(r.PStr(listrec::kString114, listrec::kAreaString114Field)).c_str(),
                r.I32(listrec::kValue141), r.U8(listrec::kByte145));
  } else {
    std::printf(" value110=%d files_path=%s byte153=%u byte154=%u word155=%u word157=%u byte159=%u",
                r.I32(listrec::kValue110),
                Quote(r.PStr(listrec::kString114, listrec::kFilesPathField)).c_str(),
                r.U8(listrec::kByte153), r.U8(listrec::kByte154), r.U16(listrec::kWord155),
                r.U16(listrec::kWord157), r.U8(listrec::kByte159));
  }
}

// Dumps a generic record file. The 12-byte header holds a version word at 0, the record size at 2,
// the data start at 4 and the free-chain head at 8. Records are numbered from 1, and record n
// starts at data_start + (n - 1) * record_size. The function returns 1 when the header does not
// fit the file, so that the exit status shows the failure, and 0 otherwise.
int DumpRecordFile(Kind kind, ConstByteView v) {
  static const char* names[] = {"areas", "dirs", "tree", "records"};
  std::printf("kind: %s\nsize: %zu\n", names[static_cast<int>(kind)], v.size());
  if (v.size() < kFileHeaderSize) {
    std::printf("error: shorter than the 12-byte header\n");
    return 1;
  }
  uint16_t rs = v.U16(2);
  int32_t ds = v.I32(4);
  std::printf("version: %u\nrecord_size: %u\ndata_start: %d\nfree_head: %d\n", v.U16(0), rs, ds, v.I32(8));
  // The record size must cover the link prefix, because free records keep their next link at
  // offset 2. The data start must lie between the header's end and the file's end, so the
  // subtraction below cannot underflow.
  if (rs < kLinkPrefixSize || ds < static_cast<int32_t>(kFileHeaderSize) || static_cast<std::size_t>(ds) > v.size()) {
    std::printf("error: record size or data start does not fit the file\n");
    return 1;
  }
  // A trailing partial record is dropped. For example, a 1036-byte file with data start 12 and
  // record size 256 has (1036 - 12) / 256 = 4 records.
  std::size_t count = (v.size() - static_cast<std::size_t>(ds)) / rs;
  std::printf("records: %zu\n", count);
  // The tree's root, list head and count sit at 12, 16 and 20. They are read only when the data
  // start leaves room for them (24 bytes), and never for the plain records kind.
  bool tree = kind != Kind::kRecords && ds >= 24;
  if (tree)
    std::printf("tree_root: %d\ntree_list_head: %d\ntree_count: %d\n", v.I32(12), v.I32(16), v.I32(20));
  for (std::size_t n = 1; n <= count; ++n) {
    ConstByteView r = v.Sub(static_cast<std::size_t>(ds) + (n - 1) * rs, rs);
    std::printf("record %zu:", n);
    // A status byte equal to kFreeMark marks a free record. Its only meaningful field is the next
    // free record at offset 2.
    if (r.U8(0) == kFreeMark) {
      std::printf(" free next=%d\n", r.I32(2));
      continue;
    }
    std::printf(" status=%u", r.U8(0));
    if (kind == Kind::kAreas || kind == Kind::kDirs) {
      DumpListRecord(kind, r);
    } else if (kind == Kind::kTree && rs >= 26) {
      std::printf(" left=%d right=%d prev=%d next=%d key17=%s", r.I32(kNodeLeft), r.I32(kNodeRight),
                  r.I32(kNodePrev), r.I32(kNodeNext), Quote(r.PStr(17, 26)).c_str());
      if (rs >= 207)
        std::printf(" date204=%u-%u-%u", r.U8(204) + 1900u, r.U8(205), r.U8(206));
    } else {
      std::printf(" bytes=");
      // Records of unknown layout show at most their first 32 bytes, as hex with no separators.
      for (std::size_t i = 0; i < rs && i < 32; ++i) std::printf("%02X", r.U8(i));
    }
    std::printf("\n");
  }
  return 0;
}


// The checks every record file shares: false (with an error line) when the
// header does not fit the file.
bool RecordFileShape(const char* kind, ConstByteView v, uint16_t& rs, int32_t& ds, std::size_t& count) {
  std::printf("kind: %s\nsize: %zu\n", kind, v.size());
  if (v.size() < kFileHeaderSize) {
    std::printf("error: shorter than the 12-byte header\n");
    return false;
  }
  rs = v.U16(2);
  ds = v.I32(4);
  std::printf("version: %u\nrecord_size: %u\ndata_start: %d\nfree_head: %d\n", v.U16(0), rs, ds, v.I32(8));
  if (rs < kLinkPrefixSize || ds < static_cast<int32_t>(kFileHeaderSize) || static_cast<std::size_t>(ds) > v.size()) {
    std::printf("error: record size or data start does not fit the file\n");
    return false;
  }
  // The same whole-record count as in DumpRecordFile, so a trailing partial record is never
  // visited by the callers.
  count = (v.size() - static_cast<std::size_t>(ds)) / rs;
  std::printf("records: %zu\n", count);
  return true;
}

// n is 1-based; callers keep it in 1..count so that the view lies inside the file.
ConstByteView RecordAt(ConstByteView v, int32_t ds, uint16_t rs, std::size_t n) {
  return v.Sub(static_cast<std::size_t>(ds) + (n - 1) * rs, rs);
}

// Formats three bytes as year + 1900, month and day joined by hyphens, with no zero padding.
std::string Date(ConstByteView r, std::size_t at) {
  return std::to_string(r.U8(at) + 1900) + "-" + std::to_string(r.U8(at + 1)) + "-" + std::to_string(r.U8(at + 2));
}

// The lines of the text chain from `first` in a text file's bytes, walked
// with the engine's bounds (piece of at most 250, each record once, lines
// of at most 255, the rest after the last CR dropped), each unpacked.
std::vector<std::string> TextLines(ConstByteView t, int32_t first) {
  std::vector<std::string> lines;
  // A missing or too-short text file yields no lines instead of an error, so callers can call this
  // for every header.
  if (t.size() < kFileHeaderSize) return lines;
  uint16_t rs = t.U16(2);
  int32_t ds = t.I32(4);
  // The record size must hold a whole text record, or the piece and link offsets could fall
  // outside a record.
  if (rs < kTextRecordSize || ds < static_cast<int32_t>(kFileHeaderSize) || static_cast<std::size_t>(ds) > t.size())
    return lines;
  int32_t count = static_cast<int32_t>((t.size() - static_cast<std::size_t>(ds)) / rs);
  // Records already visited end the walk, so a chain that loops is read only up to the first
  // repeat.
  std::set<int32_t> seen;
  std::string carry;
  // The walk also stops at link 0, at a negative link or at a link beyond the last whole record. A
  // header whose text head is 0 therefore gives no lines.
  for (int32_t r = first; r >= 1 && r <= count && seen.insert(r).second;) {
    ConstByteView rec = RecordAt(t, ds, rs, static_cast<std::size_t>(r));
    // The field length of kPieceMax + 1 caps the piece at kPieceMax bytes, even when its length
    // byte says more.
    std::string_view piece = rec.PStr(textblock::kPiece, textblock::kPieceMax + 1);
    for (char c : piece) {
      // Each CR closes a line, which is unpacked before it is stored. A piece can end mid-line,
      // and carry keeps that line open across records.
      if (c == '\r') {
        lines.push_back(UnpackLine(carry));
        carry.clear();
      } else if (carry.size() < kMaxLineLength) {
        carry += c;
      }
    }
    r = rec.I32(textblock::kNext);
  }
  return lines;
}

// Dumps an area's header file. It prints the area header block, the non-empty buckets of both hash
// indexes, and then every header with its links. When a text file sits beside the header file,
// each header's text is also printed, line by line and unpacked.
int DumpArea(ConstByteView v, const std::string& path) {
  uint16_t rs;
  int32_t ds;
  std::size_t count;
  if (!RecordFileShape("area", v, rs, ds, count)) return 1;
  ConstByteView s = v.Sub(static_cast<std::size_t>(kSubtypeOffset), kSubtypeSize);
  std::printf("title: %s\n", Quote(s.PStr(subtype::kTitle, subtype::kTitleField)).c_str());
  std::printf("word0: %u\nvalue2: %d\n", s.U16(subtype::kWord0), s.I32(subtype::kValue2));
  std::printf("string47: %s\n", Quote(s.PStr(subtype::kString47, subtype::kString47Field)).c_str());
  std::printf("maximum: %d\nflag80: %u\nauto_trim: %u\npack_lines: %u\n", s.I32(subtype::kMaximum),
              s.U8(subtype::kFlag80), s.U8(subtype::kAutoTrim), s.U8(subtype::kPackLines));
  std::printf("count: %d\nhighest: %d\nfirst: %d\nlast: %d\n", s.I32(subtype::kCount), s.I32(subtype::kHighest),
              s.I32(subtype::kFirst), s.I32(subtype::kLast));
  std::printf("words99: %u %u %u\n", s.U16(subtype::kWord99), s.U16(subtype::kWord101), s.U16(subtype::kWord103));
  std::printf("value108: %d\nbyte112: %u\nmail_links: %u\nlast_record: %d\n", s.I32(subtype::kValue108),
              s.U8(subtype::kByte112), s.U8(subtype::kMailLinks), s.I32(subtype::kLastRecord));
  // Only a warning: the bucket tables are still read at their fixed offsets below.
  if (ds < kHdrDataStart) std::printf("warning: data start below %d: the index tables overlap records\n", kHdrDataStart);
  // Two index tables of kBuckets 4-byte record numbers each, starting at kIndexOffset[i]. A zero
  // bucket is empty and is only counted as unused.
  for (int i = 0; i < 2; ++i) {
    int used = 0;
    for (int32_t b = 0; b < kBuckets; ++b) {
      int32_t r = v.I32(static_cast<std::size_t>(kIndexOffset[i] + 4 * b));
      if (r == 0) continue;
      ++used;
      std::printf("index%d bucket %d: %d\n", i, b, r);
    }
    std::printf("index%d_buckets_used: %d\n", i, used);
  }
  // The text file beside the header file.
  std::vector<uint8_t> textBytes;
  // The last four characters are replaced whatever they are, so "MSGS/GENERAL.HDR" gives
  // "MSGS/GENERAL.MSG". A path of four characters or fewer gives an empty name, the open fails and
  // no text is shown.
  std::string msgPath = path.size() > 4 ? path.substr(0, path.size() - 4) + ".MSG" : "";
  // The stream exists only inside this if. When the open fails, textBytes stays empty.
  if (std::ifstream in{msgPath, std::ios::binary})
    textBytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  ConstByteView t(textBytes);
  for (std::size_t n = 1; n <= count; ++n) {
    ConstByteView r = RecordAt(v, ds, rs, n);
    std::printf("record %zu:", n);
    // Free headers print only their next-free link, and their text is not followed.
    if (r.U8(msghdr::kStatus) == kFreeMark) {
      std::printf(" free next=%d\n", r.I32(2));
      continue;
    }
    std::printf(" status=%u number=%d id=%d next0=%d next1=%d text=%d from=%s to=%s subject=%s",
                r.U8(msghdr::kStatus), r.I32(msghdr::kNumber), r.I32(msghdr::kId), r.I32(msghdr::kNext[0]),
                r.I32(msghdr::kNext[1]), r.I32(msghdr::kText),
                Quote(r.PStr(msghdr::kFrom, msghdr::kNameField)).c_str(),
                Quote(r.PStr(msghdr::kTo, msghdr::kNameField)).c_str(),
                Quote(r.PStr(msghdr::kSubject, msghdr::kSubjectField)).c_str());
    std::printf(" date=%s time=%u:%02u replies=%d kind=%u attach=%s attach_keep=%u keep=%u logged=%u",
                Date(r, msghdr::kDate).c_str(), r.U8(msghdr::kHour), r.U8(msghdr::kMinute),
                r.I32(msghdr::kReplies), r.U8(msghdr::kKind),
                Quote(r.PStr(msghdr::kAttach, msghdr::kAttachField)).c_str(), r.U8(msghdr::kAttachKeep),
                r.U8(msghdr::kKeep), r.U8(msghdr::kLogged));
    std::printf(" prev_number=%d next_number=%d prev_thread=%d next_thread=%d root=%d last_reply=%d"
                " parent_id=%d prev_mail=%d next_mail=%d next_record=%d next_mail_record=%d\n",
                r.I32(msghdr::kPrevNumber), r.I32(msghdr::kNextNumber), r.I32(msghdr::kPrevThread),
                r.I32(msghdr::kNextThread), r.I32(msghdr::kRoot), r.I32(msghdr::kLastReply),
                r.I32(msghdr::kParent), r.I32(msghdr::kPrevMail), r.I32(msghdr::kNextMail),
                r.I32(msghdr::kNextRecord), r.I32(msghdr::kNextMailRecord));
    // With no text file, or an empty one, the text lines are skipped for every header.
    if (t.size() == 0) continue;
    // TextLines checks the text file's header again on each call, so a malformed text file prints
    // no lines rather than failing the dump.
    std::vector<std::string> lines = TextLines(t, r.I32(msghdr::kText));
    for (std::size_t k = 0; k < lines.size(); ++k)
      std::printf("text %zu line %zu: %s\n", n, k + 1, Quote(lines[k]).c_str());
  }
  return 0;
}

// Dumps a directory file. It prints the directory header and each file record, and, when a
// description file sits beside it, each file's long description line by line. A data start below
// kDirDataStart leaves no room for the header, so the dump stops with status 1.
int DumpDir(ConstByteView v, const std::string& path) {
  uint16_t rs;
  int32_t ds;
  std::size_t count;
  if (!RecordFileShape("dir", v, rs, ds, count)) return 1;
  if (ds < kDirDataStart) {
    std::printf("error: data start below %d: no directory header\n", kDirDataStart);
    return 1;
  }
  // The directory header lies inside the file's header area, before the first record, which is why
  // the data start must reach kDirDataStart.
  ConstByteView h = v.Sub(static_cast<std::size_t>(kDirHeaderOffset), kDirHeaderBytes);
  std::printf("tree_root: %d\ntree_list_head: %d\ntree_count: %d\n", h.I32(dirhdr::kRoot),
              h.I32(dirhdr::kListHead), h.I32(dirhdr::kFileCount));
  std::printf("byte12: %u\nvalue13: %d\n", h.U8(dirhdr::kByte12), h.I32(dirhdr::kValue13));
  std::printf("title: %s\n", Quote(h.PStr(dirhdr::kTitle, dirhdr::kTitleField)).c_str());
  std::printf("files_path: %s\n", Quote(h.PStr(dirhdr::kFilesPath, dirhdr::kFilesPathField)).c_str());
  std::printf("byte134: %u\nbyte135: %u\nword136: %u\nword140: %u\nbyte146: %u\ndownload_copy: %u\n",
              h.U8(dirhdr::kByte134), h.U8(dirhdr::kByte135), h.U16(dirhdr::kWord136), h.U16(dirhdr::kWord140),
              h.U8(dirhdr::kByte146), h.U8(dirhdr::kDownloadCopy));
  // The descriptions beside the directory.
  std::vector<uint8_t> descBytes;
  // Same naming rule as the text file of an area: the last four characters become ".EDF".
  std::string edfPath = path.size() > 4 ? path.substr(0, path.size() - 4) + ".EDF" : "";
  if (std::ifstream in{edfPath, std::ios::binary})
    descBytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  ConstByteView t(descBytes);
  for (std::size_t n = 1; n <= count; ++n) {
    ConstByteView r = RecordAt(v, ds, rs, n);
    std::printf("record %zu:", n);
    if (r.U8(dirrec::kStatus) == kFreeMark) {
      std::printf(" free next=%d\n", r.I32(2));
      continue;
    }
    std::printf(" status=%u left=%d right=%d prev=%d next=%d name=%s short=%s extra=%s alt=%s",
                r.U8(dirrec::kStatus), r.I32(kNodeLeft), r.I32(kNodeRight), r.I32(kNodePrev), r.I32(kNodeNext),
                Quote(r.PStr(dirrec::kName, dirrec::kNameField)).c_str(),
                Quote(r.PStr(dirrec::kShortDesc, dirrec::kShortDescField)).c_str(),
                Quote(r.PStr(dirrec::kExtraLine, dirrec::kAltPathField)).c_str(),
                Quote(r.PStr(dirrec::kAltPath, dirrec::kAltPathField)).c_str());
    std::printf(" size128=%d date=%s downloads=%d missing=%u description=%d in_alt=%u\n", r.I32(dirrec::kSize),
                Date(r, dirrec::kDate).c_str(), r.I32(dirrec::kDownloads), r.U8(dirrec::kMissing),
                r.I32(dirrec::kDescription), r.U8(dirrec::kInAltPath));
    // Descriptions are read only when the description file exists and is not empty.
    if (t.size() == 0) continue;
    std::vector<std::string> lines = TextLines(t, r.I32(dirrec::kDescription));
    for (std::size_t k = 0; k < lines.size(); ++k)
      std::printf("description %zu line %zu: %s\n", n, k + 1, Quote(lines[k]).c_str());
  }
  return 0;
}

// Dumps a text file record by record, without following chains or unpacking. The length shown is
// the piece's own length byte, which may exceed the bytes actually quoted.
int DumpText(ConstByteView v) {
  uint16_t rs;
  int32_t ds;
  std::size_t count;
  if (!RecordFileShape("text", v, rs, ds, count)) return 1;
  for (std::size_t n = 1; n <= count; ++n) {
    ConstByteView r = RecordAt(v, ds, rs, n);
    // A text record counts as free when its reference-count byte equals kFreeMark.
    if (r.U8(textblock::kRefCount) == kFreeMark) {
      std::printf("record %zu: free next=%d\n", n, r.I32(2));
      continue;
    }
    std::printf("record %zu: refs=%u length=%u next=%d piece=%s\n", n, r.U8(textblock::kRefCount),
                r.U8(textblock::kPiece), r.I32(textblock::kNext),
                Quote(r.PStr(textblock::kPiece, textblock::kPieceMax + 1)).c_str());
  }
  return 0;
}

// Dumps member, user and alias files, which share the record-file header and tree links. Any kind
// other than "members" or "users" is printed with the alias layout.
int DumpPeople(const char* kind, ConstByteView v) {
  uint16_t rs;
  int32_t ds;
  std::size_t count;
  if (!RecordFileShape(kind, v, rs, ds, count)) return 1;
  // The tree header is shown only when the data start leaves room for it.
  if (ds >= 24)
    std::printf("tree_root: %d\ntree_list_head: %d\ntree_count: %d\n", v.I32(12), v.I32(16), v.I32(20));
  const std::string k = kind;
  for (std::size_t n = 1; n <= count; ++n) {
    ConstByteView r = RecordAt(v, ds, rs, n);
    std::printf("record %zu:", n);
    if (r.U8(0) == kFreeMark) {
      std::printf(" free next=%d\n", r.I32(2));
      continue;
    }
    std::printf(" status=%u left=%d right=%d", r.U8(0), r.I32(kNodeLeft), r.I32(kNodeRight));
    if (k == "members") {
      std::printf(" name=%s first_visit=%s last_visit=%s high_read=%d first_mail=%d last_mail=%d"
                  " last_mail_record=%d",
                  Quote(r.PStr(member::kName, member::kNameField)).c_str(), Date(r, member::kFirstVisit).c_str(),
                  Date(r, member::kLastVisit).c_str(), r.I32(member::kHighRead), r.I32(member::kFirstMail),
                  r.I32(member::kLastMail), r.I32(member::kLastMailRecord));
    } else if (k == "users") {
      std::printf(" name=%s alias=%s", Quote(r.PStr(userrec::kName, userrec::kNameField)).c_str(),
                  Quote(r.PStr(userrec::kAlias, userrec::kNameField)).c_str());
    } else {
      std::printf(" alias=%s owner=%s", Quote(r.PStr(aliasrec::kAlias, aliasrec::kNameField)).c_str(),
                  Quote(r.PStr(aliasrec::kOwner, aliasrec::kNameField)).c_str());
    }
    std::printf("\n");
  }
  return 0;
}

}  // namespace

// Arguments: "--kind" takes the next argument, and the first other argument is the file. A second
// file name clears the path and ends parsing, which leads to the usage message. A trailing
// "--kind" with nothing after it is taken as the file name. Exit status is 2 for usage errors and
// unknown kinds, 1 when the file cannot be opened or its header is bad, and 0 otherwise.
int main(int argc, char** argv) {
  std::string kind, path;
  for (int i = 1; i < argc; ++i) {
    std::string_view a = argv[i];
    if (a == "--kind" && i + 1 < argc)
      kind = argv[++i];
    else if (path.empty())
      path = argv[i];
    else
      path.clear(), i = argc;
  }
  if (path.empty()) {
    std::fprintf(stderr,
                 "usage: kzdump [--kind config|nodes|chat|areas|dirs|tree|records|area|text|members|users|aliases|dir]"
                 " FILE\n");
    return 2;
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "kzdump: cannot open %s\n", path.c_str());
    return 1;
  }
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ConstByteView v(bytes);
  if (kind.empty()) {
    // find_last_of returns npos when there is no separator, and npos + 1 wraps to 0, so the whole
    // path is used. Upper-casing makes the name matching case-insensitive.
    std::string base = Upper(path.substr(path.find_last_of("/\\") + 1));
    // ext is empty for a base name of four characters or fewer, so such a name matches no
    // extension.
    std::string ext = base.size() > 4 ? base.substr(base.size() - 4) : "";
    // Exact file names are tested first, then extensions. A .KZ2 file counts as a directory only
    // when its record size and data start are those of a directory and the header's files path has
    // a nonzero length byte. Any other name falls through to the tree dump.
    kind = base == "CONFIG.KZ2"                    ? "config"
           : base == "NODES.KZ2"                   ? "nodes"
           : base == "CHAT.KZ2"                    ? "chat"
           : base == "SUBBOARD.KZ2"                ? "areas"
           : base == "FILEDIR.KZ2"                 ? "dirs"
           : base == "USER.KZ2"                    ? "users"
           : base == "ALIAS.KZ2"                   ? "aliases"
           : ext == ".HDR"                         ? "area"
           : ext == ".MSG" || ext == ".EDF"        ? "text"
           : ext == ".WMB" || ext == ".MBR"        ? "members"
           : ext == ".KZ2" && v.U16(2) == kDirRecordSize && v.I32(4) == kDirDataStart &&
                     v.U8(kDirHeaderOffset + dirhdr::kFilesPath) != 0
                                                   ? "dir"
                                                   : "tree";
  }
  std::printf("file: %s\n", path.c_str());
  // DumpConfig and DumpPlain return nothing, so the comma operator makes 0 the exit status.
  if (kind == "config") return DumpConfig(v), 0;
  if (kind == "nodes") return DumpPlain("nodes", v, kNodeRecordSize), 0;
  if (kind == "chat") return DumpPlain("chat", v, kChatRecordSize), 0;
  if (kind == "areas") return DumpRecordFile(Kind::kAreas, v);
  if (kind == "dirs") return DumpRecordFile(Kind::kDirs, v);
  if (kind == "tree") return DumpRecordFile(Kind::kTree, v);
  if (kind == "records") return DumpRecordFile(Kind::kRecords, v);
  if (kind == "area") return DumpArea(v, path);
  if (kind == "text") return DumpText(v);
  if (kind == "dir") return DumpDir(v, path);
  if (kind == "members" || kind == "users" || kind == "aliases") return DumpPeople(kind.c_str(), v);
  std::fprintf(stderr, "kzdump: unknown kind %s\n", kind.c_str());
  return 2;
}
