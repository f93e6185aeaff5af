// Message areas, members, users and aliases of the standard set, written
// from the file layouts: every header is linked four ways (sequence,
// thread order, member mail, hash chains) as posting in number order makes
// them, and the area counters match.
#include "areas.h"

#include <algorithm>
#include <climits>
#include <map>
#include <string>
#include <vector>

#include "demo_board.h"
#include "kzgen/packer.h"
#include "le_writer.h"
#include "record_builder.h"

namespace kzgen {
namespace {

using nlohmann::json;

// NAME.HDR: user header = area header (128) + two index tables (2 x 4096).
constexpr int32_t kHdrUserHeader = 128 + 2 * 4096;
// Offsets within the header file's user header. Each table has 4096 bytes, which is 1024 four-byte
// bucket heads and matches the modulus of 1024 used for hashing in BuildArea.
constexpr std::size_t kIndex0 = 128;  // within the user header
constexpr std::size_t kIndex1 = 128 + 4096;
constexpr int32_t kTextUserHeader = 128;
constexpr int32_t kMemberUserHeader = 129;

// One message of an area. The fields up to killed are the input. The fields after id are filled in
// by BuildArea. year is counted from 1900: it is written raw into the header and MessageIdOf adds
// 1900 to it.
struct Msg {
  int32_t number = 0;
  const char* from = "";
  const char* to = "";
  const char* subject = "";
  // random supplies the low 7 bits of the message id.
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, random = 0;
  int32_t parent = 0;  // parent's number, 0 for a thread root
  std::vector<std::string> lines;
  std::string address;
  uint8_t keep = 0;
  uint8_t logged = 0;  // 197: exported to the mail log
  std::string attach;
  uint8_t kind = 0;
  int32_t sharesTextOf = 0;  // the number of the message whose text this one shares
  // A killed message gets a free header record and one free text record, and takes part in no
  // links.
  bool killed = false;

  // Filled while building.
  int32_t id = 0;
  // 1-based header record number, in posting order, including the records of killed messages.
  int32_t record = 0;
  // First text record of the message's chain. A message sharing text holds its owner's head. It
  // stays 0 when the message has neither lines nor an address.
  int32_t text = 0;
  // Number of direct replies. Replies to replies count only for their own parent.
  int32_t replies = 0;
  int32_t links[9] = {};  // 198, 202, ..., 230 as below
  // nextRecord is the header record of the next live message by number. nextMailRecord is the
  // record of the next message on the same member's mail chain.
  int32_t nextRecord = 0;
  int32_t nextMailRecord = 0;
  // Header records of the next message in the hash bucket: next0 is for index 0 (keyed by number)
  // and next1 for index 1 (keyed by id). Both are 0 at a bucket's end.
  int32_t next0 = 0, next1 = 0;
  std::string member;  // the member whose mail chain holds it
};

// Fills only the input fields; keep, attach, kind, sharing and killed are set on the result
// afterwards.
Msg M(int32_t number, const char* from, const char* to, const char* subject, int year, int month, int day,
      int hour, int minute, int random, int32_t parent, std::vector<std::string> lines) {
  Msg m;
  m.number = number;
  m.from = from;
  m.to = to;
  m.subject = subject;
  m.year = year;
  m.month = month;
  m.day = day;
  m.hour = hour;
  m.minute = minute;
  m.random = random;
  m.parent = parent;
  m.lines = std::move(lines);
  return m;
}

// Indexes into Msg::links by field.
enum Link { kPrevNum, kNextNum, kPrevThread, kNextThread, kRoot, kLastReply, kParentId, kPrevMail, kNextMail };
// Byte offsets of the nine link fields, in the order of Link, four bytes apart.
constexpr std::size_t kLinkOffset[] = {198, 202, 206, 210, 214, 218, 222, 226, 230};

// A member of an area. name and highRead are given. The mail numbers are filled by the mail pass
// of BuildArea, and record is filled when the member file is written.
struct Member {
  std::string name;
  int32_t highRead = 0;
  int32_t firstMail = 0, lastMail = 0, lastMailRecord = 0;
  int32_t record = 0;
};

// An area's settings and contents. storedFlag80 is written as byte 80, while the manifest's flag80
// is derived from word101 being nonzero, so the two can disagree on purpose.
struct Area {
  std::string name;
  bool pack = false;
  uint16_t word0 = 0;
  int32_t value2 = 0;
  std::string title, string47;
  int32_t value108 = 0;
  uint8_t byte112 = 0;
  int32_t maximum = 100;
  uint8_t autoTrim = 0;
  uint8_t mailLinks = 0;
  uint8_t anonymous = 0;  // byte 79: the message board's anonymous posting
  bool demo = false;      // of the demo board (its own aliases)
  uint8_t storedFlag80 = 0;
  uint16_t word101 = 0;
  std::vector<Msg> msgs;
  std::vector<Member> members;
};

std::string Upper(std::string s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  return s;
}

// The text records of a message: the address (cut to 249) and each line
// followed by CR, packed when the area packs, filled to 250 per record.
std::vector<std::string> TextPieces(const Msg& m, bool pack) {
  std::string all;
  // Cutting the address to 249 leaves room for its CR, so the address never exceeds one 250-byte
  // piece.
  if (!m.address.empty()) all += m.address.substr(0, 249) + "\r";
  for (const std::string& line : m.lines) all += (pack ? PackLine(line) : line) + "\r";
  std::vector<std::string> pieces;
  // Fixed 250-byte slices that ignore line ends, so a line can span two records and the last piece
  // is shorter. For example, 600 bytes give pieces of 250, 250 and 100.
  for (std::size_t at = 0; at < all.size(); at += 250) pieces.push_back(all.substr(at, 250));
  return pieces;
}

std::string Repeat(char c, std::size_t n) { return std::string(n, c); }

// --- the areas -------------------------------------------------------------------

Area General(bool changed) {
  Area a;
  a.name = "GENERAL";
  // The changed variant alters only word0 and value2, so any difference elsewhere points to
  // another field.
  a.word0 = changed ? 0x0209 : 0x0105;
  a.value2 = changed ? 7777 : 1001;
  a.title = "General discussion";
  a.string47 = "SYSOP";
  a.value108 = 5000;
  a.byte112 = 1;
  a.maximum = 100;
  a.storedFlag80 = 0;  // word 101 is set: an open must recompute it to 1
  a.word101 = 7;
  // 39 + 40 + 11 + 120 = 210 characters. Message 1024's text is unpacked: 211 + 219 + 218 + 1 + 14
  // = 663 bytes with the CRs, which is three text records of 250, 250 and 163.
  std::string longLine = "Attached are the notes of the meeting; " + Repeat('-', 40) + " read them " + Repeat('.', 120);
  // Live numbers are 1, 2, 4, 5, 1024 and 2048. Both 1024 and 2048 hash to bucket 0 of index 0,
  // which the hash-cycle damage uses.
  a.msgs = {
      M(1, "SYSOP", "ALL", "Welcome", 124, 1, 2, 9, 0, 3, 0, {"Welcome to the board.", "Be kind to each other."}),
      M(2, "ALICE", "ALL", "Re: Welcome", 124, 1, 2, 10, 0, 5, 1, {"Thank you!", "Glad to be here."}),
      M(3, "BOB", "ALL", "Spam", 124, 1, 2, 10, 4, 9, 0, {"Buy now."}),
      M(4, "BOB", "ALICE", "Re: Welcome", 124, 1, 2, 10, 8, 5, 1, {"Hello ALICE, welcome."}),
      M(5, "CAROL", "ALL", "Re: Re: Welcome", 124, 1, 2, 11, 30, 7, 2, {"Agreed with ALICE."}),
      M(1024, "SYSOP", "ALL", "Notes attached", 124, 1, 3, 8, 15, 11, 0,
       {longLine, "Second: " + longLine, "Third: " + longLine, "", "End of notes."}),
      M(2048, "ALICE", "ALL", "Big numbers", 124, 1, 3, 12, 45, 13, 0, {"Message number 2048."}),
  };
  // Indexes of a.msgs, not numbers: message 1 is kept, message 3 is killed and message 1024
  // carries the attachment.
  a.msgs[0].keep = 1;
  a.msgs[2].killed = true;
  a.msgs[5].attach = "NOTE.TXT";
  // Six members, so that a repair rebuilds the member tree.
  a.members = {{"ALICE", 4}, {"BOB", 2048}, {"SYSOP", 1}, {"FRANK", 0}, {"GRACE", 5}, {"HEIDI", 2}};
  return a;
}

Area Genealog() {
  Area a;
  a.name = "GENEALOG";
  // This area packs its lines, so its text records hold PackLine output rather than the plain
  // lines.
  a.pack = true;
  a.word0 = 0x0003;
  a.value2 = 1002;
  a.title = "Family history";
  a.string47 = "HISTORIAN";
  a.value108 = 5001;
  a.byte112 = 0;
  a.maximum = 50;
  std::string parish =
      "the records of the parish and the registers of the county are kept together in the "
      "archive, where the entries of births, marriages and deaths are listed for everyone";
  std::string ringing = "The ringing of the bells in the tower continued " + Repeat('=', 60) +
                        " and the singing went on into the evening " + Repeat('.', 100);
  // The fifth and sixth lines are exactly 255 characters, the longest line a text chain keeps.
  a.msgs = {
      M(1, "SYSOP", "ALL", "Family history", 124, 2, 1, 8, 0, 1, 0,
       {"In the beginning there was nothing, and then everything came together.", "the end",
        "Runs: aaaaaaaaaa and ------------- then xxxxxxxxxxxxx done",
        "Spaces:  two  between  words and a trailing one ", ringing.substr(0, 255),
        Repeat('z', 255), "you and i are reading the entries together", parish,
        "Another line: " + parish}),
      M(2, "ALICE", "ALL", "Census", 124, 2, 2, 9, 30, 2, 0,
       {"Where did you find the records?", "I looked at the census and the parish registers."}),
      M(3, "BOB", "ALL", "Attic", 124, 2, 3, 14, 0, 3, 0,
       {"Shared text: the letters of the family are in the attic.", "Interesting things to see there."}),
      M(4, "BOB", "ALL", "Copy of the attic", 124, 2, 3, 14, 1, 4, 0, {}),
      M(5, "ALICE", "ALL", "Coordinates", 124, 2, 4, 20, 15, 5, 0,
       {"Coordinates: CRT CR and CRLF", "    leading spaces and tabs\tinside", "ending with nothing"}),
  };
  a.msgs[1].address = "alice@example.org";
  // Message 4 has no lines of its own and reuses message 3's records. Those records end with a
  // reference count of 2.
  a.msgs[3].sharesTextOf = 3;
  a.members = {{"ALICE", 3}};
  return a;
}

// An area with no messages: count, first, last and the last record are all written as 0.
Area Local() {
  Area a;
  a.name = "LOCAL";
  a.word0 = 0x0007;
  a.value2 = 1003;
  a.title = "Local news";
  a.string47 = "";
  a.value108 = 5002;
  a.byte112 = 2;
  // This area reuses the maximum, flags and title of LOCAL for the refused list records in
  // MakeAreas.
  a.maximum = 10;
  a.storedFlag80 = 1;  // no word set: an open must recompute it to 0
  return a;
}

// The area named MAIL turns on alias lookup in BuildArea. Here ALICE's chain holds 1 and 3. BOB's
// holds 2 and 4, where 4 reaches him through the alias BOBBY. Message 5 is kind 4 and joins no
// chain.
Area MailArea() {
  Area a;
  a.name = "MAIL";
  a.word0 = 0x0000;
  a.value2 = 1004;
  a.title = "Private mail";
  a.string47 = "POSTMASTER";
  a.value108 = 5003;
  a.byte112 = 0;
  a.maximum = 500;
  a.msgs = {
      M(1, "BOB", "ALICE", "Hello Alice", 124, 1, 5, 8, 0, 21, 0, {"Private hello."}),
      M(2, "ALICE", "BOB", "Hello Bob", 124, 1, 5, 9, 0, 22, 0, {"Private reply."}),
      M(3, "SYSOP", "ALICE", "Account", 124, 1, 6, 10, 0, 23, 0, {"Your account is ready."}),
      M(4, "ALICE", "BOBBY", "To your alias", 124, 1, 6, 11, 0, 24, 0, {"Sent to BOBBY."}),
      M(5, "SYSOP", "NOBODY", "Returned", 124, 1, 7, 12, 0, 25, 0, {"Nobody reads this."}),
  };
  a.msgs[4].kind = 4;
  a.members = {{"ALICE", 3}, {"BOB", 2}};
  return a;
}

// The demo board's areas, a small board as its users would have written
// it (texts that try the pages' escaping belong to the tests' own
// messages). GENERAL holds a thread (a root, two replies and a reply to a
// reply), a gap left by a killed message, a message with the sender's
// Internet address (kind 3), one with colour codes, one with an attached
// file name, a subject that starts with "re: ", and enough messages for
// two list pages of 10; LOCAL and GENEALOG hold a few messages; SUGGEST
// two (the suggestion box); MAIL the private mail of ALICE and BOB.
std::vector<Area> DemoAreas() {
  std::vector<Area> out;
  for (const DemoArea& d : kDemoAreas) {
    Area a;
    a.name = d.name;
    a.word0 = d.word;
    a.value2 = d.value;
    a.title = d.title;
    a.value108 = d.tag;
    a.maximum = d.maximum;
    a.demo = true;
    out.push_back(a);
  }
  // The indexes below rely on the order of kDemoAreas: GENERAL, GENEALOG, LOCAL, SUGGEST and MAIL.
  Area& general = out[0];
  general.msgs = {
      M(1, "SYSOP", "ALL", "Welcome", 124, 1, 2, 9, 0, 3, 0,
        {"Welcome to the Larkspire demo board.", "Read, reply and be kind to each other."}),
      M(2, "ALICE", "SYSOP", "Re: Welcome", 124, 1, 2, 10, 0, 5, 1, {"Thank you!", "Glad to be here."}),
      M(3, "BOB", "SYSOP", "Re: Welcome", 124, 1, 2, 10, 30, 6, 1, {"Hello everybody."}),
      M(4, "CAROL", "ALICE", "Re: Re: Welcome", 124, 1, 2, 11, 15, 7, 2, {"Welcome, Alice."}),
      M(5, "BOB", "ALL", "Buy now", 124, 1, 3, 8, 0, 9, 0, {"Spam that the sysop killed."}),
      M(6, "ALICE", "ALL", "Write to me", 124, 1, 3, 9, 5, 11, 0,
        {"Write to me at my address, or reply here."}),
      M(7, "CAROL", "ALL", "Colours", 124, 1, 3, 10, 10, 13, 0,
        {"Terminal callers see this in colour:", "\\RDRoses are red,\\NO", "\\BLviolets are blue."}),
      M(8, "SYSOP", "ALL", "Meeting notes", 124, 1, 4, 18, 0, 15, 0,
        {"The notes of the meeting are attached.", "Read them before the next one."}),
      M(9, "BOB", "ALL", "Book club", 124, 1, 5, 12, 0, 17, 0,
        {"The book club reads a detective story this month.", "Copies are in the library."}),
      M(10, "CAROL", "ALL", "re: Garden club", 124, 1, 6, 19, 30, 19, 0,
        {"The garden club meets on Saturday."}),
      M(11, "ALICE", "ALL", "Tip of the week", 124, 1, 8, 8, 45, 21, 0, {"Back up your files."}),
      M(12, "BOB", "ALL", "Flowers", 124, 1, 9, 16, 20, 23, 0,
        {"The heliotrope in my garden is in bloom.", "Come and see it."}),
      M(13, "CAROL", "ALL", "Recipes", 124, 1, 10, 12, 5, 25, 0, {"Who has a good bread recipe?"}),
      M(14, "ALICE", "ALL", "Lost and found", 124, 1, 11, 7, 50, 27, 0, {"Found: a blue umbrella."}),
      M(15, "BOB", "ALL", "Chess", 124, 1, 12, 20, 0, 29, 0, {"Anyone for a game of chess?"}),
      M(16, "SYSOP", "ALL", "Maintenance", 124, 1, 13, 6, 0, 31, 0, {"The board is down on Sunday at six."}),
  };
  // Indexes of a.msgs: message 5 is killed, message 6 carries the address with kind 3 and message
  // 8 the attachment.
  general.msgs[4].killed = true;
  general.msgs[5].kind = 3;
  general.msgs[5].address = "alice@example.org";
  general.msgs[7].attach = "MINUTES.TXT";
  general.members = {{"ALICE", 2}, {"BOB", 4}};

  Area& genealog = out[1];
  genealog.msgs = {
      M(1, "CAROL", "ALL", "Our family tree", 124, 2, 1, 8, 0, 1, 0, {"My grandmother was born in 1921."}),
      M(2, "BOB", "CAROL", "Re: Our family tree", 124, 2, 2, 9, 30, 2, 1, {"Where was she born?"}),
  };
  Area& local = out[2];
  local.msgs = {
      M(1, "SYSOP", "ALL", "Town fair", 124, 3, 1, 10, 0, 1, 0, {"The town fair opens on the first of May."}),
      M(2, "ALICE", "ALL", "Road works", 124, 3, 2, 11, 0, 2, 0, {"The high street is closed this week."}),
      M(3, "BOB", "ALL", "Library hours", 124, 3, 3, 12, 0, 3, 0, {"The library now opens at nine."}),
  };
  // MAIL: three mails to ALICE (one from BOB, one not yet logged) and one
  // to her alias AL, two to BOB, and a mail to BOB hung into ALICE's thread.
  Area& mail = out[4];
  // Mail 5 goes to the alias AL, which the demo alias set maps to ALICE. Mail 6 is a reply to mail
  // 1.
  mail.msgs = {
      M(1, "BOB", "ALICE", "Lunch?", 124, 2, 1, 12, 0, 41, 0, {"Lunch on Friday?"}),
      M(2, "ALICE", "BOB", "Re: Lunch?", 124, 2, 1, 13, 0, 42, 1, {"Gladly."}),
      M(3, "SYSOP", "ALICE", "Your account", 124, 2, 2, 9, 0, 43, 0, {"Your account is ready."}),
      M(4, "SYSOP", "BOB", "Welcome, Bob", 124, 2, 2, 9, 5, 44, 0, {"Your account is ready too."}),
      M(5, "CAROL", "AL", "To your alias", 124, 2, 3, 10, 0, 45, 0, {"Sent to AL."}),
      M(6, "CAROL", "BOB", "Re: Lunch?", 124, 2, 3, 11, 0, 46, 1, {"Bob, may I come too?"}),
      M(7, "SYSOP", "ALICE", "Unread news", 124, 2, 4, 8, 0, 47, 0, {"Nobody has read this mail yet."}),
  };
  // Every demo mail is marked logged except number 7.
  for (Msg& m : mail.msgs) m.logged = m.number == 7 ? 0 : 1;
  mail.members = {{"ALICE", 0}, {"BOB", 0}};

  Area& suggest = out[3];
  suggest.msgs = {
      M(1, "ALICE", "SYSOP", "More areas", 124, 4, 1, 10, 0, 1, 0, {"Could we have an area for books?"}),
      M(2, "BOB", "SYSOP", "A dark theme", 124, 4, 2, 11, 0, 2, 0, {"The pages would look good in black."}),
  };
  return out;
}

// The benchmark area: n messages of five lines, every fourth a reply to an
// earlier message; dates and times step by a minute, so ids are unique.
Area Big(int n) {
  // The maximum equals n, so the area is never over its limit.
  Area a;
  a.name = "BIG";
  a.word0 = 0x0000;
  a.value2 = 1005;
  a.title = "Benchmark area";
  a.value108 = 5004;
  a.maximum = n;
  a.msgs.reserve(static_cast<std::size_t>(n));
  // A fixed seed with a linear congruential step, so the same n always yields the same parents.
  uint32_t seed = 12345;
  for (int i = 0; i < n; ++i) {
    const int32_t number = i + 1;
    int32_t parent = 0;
    if (i % 4 == 3) {
      seed = seed * 1103515245u + 12345u;
      // i is at least 3 here, so the modulus is never 0. The parent falls in 1..i, always a number
      // below this message's own i + 1.
      parent = 1 + static_cast<int32_t>((seed >> 8) % static_cast<uint32_t>(i));
    }
    std::vector<std::string> lines;
    for (int l = 1; l <= 5; ++l)
      lines.push_back("Line " + std::to_string(l) + " of message " + std::to_string(number) +
                      " of the big area, with some words to fill it.");
    // The index counts minutes. minute = i % 60, hour = (i / 60) % 24, day = 1 + (i / 1440) % 28,
    // month = 1 + (i / 40320) % 12 (40320 = 1440 * 28), and random = (i / 483840) % 128 (483840 =
    // 40320 * 12). For i = 1500 this gives minute 0, hour 1, day 2, month 1 and random 0.
    a.msgs.push_back(M(number, "BENCH", "ALL", parent ? "Re: Benchmark" : "Benchmark", 124, 1 + (i / 40320) % 12,
                       1 + (i / 1440) % 28, (i / 60) % 24, i % 60, (i / 483840) % 128, parent, std::move(lines)));
  }
  return a;
}

// Aliases of the user file, by alias: the owner's user name (the demo
// board's own set, or the standard set's).
const std::map<std::string, std::string>& AliasOwners(bool demo) {
  // GHOST has an empty owner. It still gets an alias record, but BuildArea never routes mail
  // through it.
  static const std::map<std::string, std::string> standard = {{"BOBBY", "BOB"}, {"GHOST", ""}};
  static const std::map<std::string, std::string> demoSet = {{"AL", "ALICE"}};
  return demo ? demoSet : standard;
}

json LinksJson(const Msg& m) {
  return {{"prev_number", m.links[kPrevNum]},   {"next_number", m.links[kNextNum]},
          {"prev_thread", m.links[kPrevThread]}, {"next_thread", m.links[kNextThread]},
          {"root", m.links[kRoot]},              {"last_reply", m.links[kLastReply]},
          {"parent_id", m.links[kParentId]},     {"prev_mail", m.links[kPrevMail]},
          {"next_mail", m.links[kNextMail]},     {"next_record", m.nextRecord},
          {"next_mail_record", m.nextMailRecord}};
}

// Record sizes and user-header sizes of an area's three files: header file, text file and member
// file.
struct Built {
  RecordBuilder hdr{256, kHdrUserHeader};
  RecordBuilder msg{256, kTextUserHeader};
  RecordBuilder mbr{128, kMemberUserHeader};
};

// Builds the three files of an area in memory and its manifest.
json BuildArea(Area& a, Built& b) {
  const bool mail = a.name == "MAIL";
  std::map<int32_t, Msg*> byNumber;
  std::map<int32_t, Msg*> byId;

  // Header and text records in posting order.
  json killed = json::array();
  for (Msg& m : a.msgs) {
    // The id is taken from the date, time and random value, so two messages with equal values
    // would share an id and collide in byId.
    m.id = MessageIdOf(1900 + m.year, m.month, m.day, m.hour, m.minute, m.random);
    if (m.killed) {
      // A killed message frees exactly one text record, however long its text would have been.
      m.record = b.hdr.AddFree();
      b.msg.AddFree();  // its text record, freed with it
      killed.push_back({{"number", m.number}, {"id", m.id}, {"record", m.record}});
      continue;
    }
    m.record = b.hdr.AddRecord();
    if (m.sharesTextOf != 0) {
      // The owner must come earlier in a.msgs; otherwise at() throws. Each record of the owner's
      // chain has its reference count at byte 0 raised by one.
      Msg* owner = byNumber.at(m.sharesTextOf);
      m.text = owner->text;
      // The 4-byte link at offset 252 names the next text record, and 0 ends the chain.
      for (int32_t r = m.text; r != 0; r = b.msg.Record(r).get32(252))
        b.msg.Record(r).u8(0, static_cast<uint8_t>(b.msg.Record(r).get8(0) + 1));
    } else {
      std::vector<std::string> pieces = TextPieces(m, a.pack);
      int32_t prev = 0;
      for (const std::string& p : pieces) {
        int32_t r = b.msg.AddRecord();
        Bytes& t = b.msg.Record(r);
        // Reference count 1 at byte 0. The piece, a length byte plus at most 250 characters, fills
        // bytes 1 to 251, leaving 252 to 255 for the link.
        t.u8(0, 1);
        t.str(1, p);
        if (prev) b.msg.Record(prev).i32(252, r);
        else m.text = r;
        prev = r;
      }
    }
    byNumber[m.number] = &m;
    byId[m.id] = &m;
  }

  // Thread order, as posting in number order makes it.
  for (Msg& m : a.msgs) {
    // Replies must come after their parent in a.msgs. Each reply goes into thread order after the
    // parent's current last reply, and then becomes that last reply. For GENERAL this gives 1, 2
    // then 1, 2, 4, and message 5, a reply to 2 whose last reply is still 2, gives 1, 2, 5, 4.
    if (m.killed) continue;
    if (m.parent == 0) {
      m.links[kRoot] = m.id;
      m.links[kLastReply] = m.id;
      continue;
    }
    Msg& p = *byNumber.at(m.parent);
    m.links[kRoot] = p.links[kRoot];
    m.links[kParentId] = p.id;
    m.links[kLastReply] = m.id;
    int32_t before = p.links[kLastReply];
    // Only the direct parent's last reply moves; the root's and grandparents' stay as they were.
    p.links[kLastReply] = m.id;
    ++p.replies;
    Msg& s = *byId.at(before);
    m.links[kPrevThread] = before;
    m.links[kNextThread] = s.links[kNextThread];
    s.links[kNextThread] = m.id;
    // Fixes the back link of the message that followed the insertion point, keeping both
    // directions consistent.
    if (m.links[kNextThread] != 0) byId.at(m.links[kNextThread])->links[kPrevThread] = m.id;
  }

  // Sequence.
  std::vector<Msg*> live;
  // byNumber is ordered by number, so live holds the live messages in ascending number order, with
  // killed ones left out.
  for (auto& [n, m] : byNumber) live.push_back(m);
  for (std::size_t i = 0; i < live.size(); ++i) {
    live[i]->links[kPrevNum] = i > 0 ? live[i - 1]->number : 0;
    live[i]->links[kNextNum] = i + 1 < live.size() ? live[i + 1]->number : 0;
    live[i]->nextRecord = i + 1 < live.size() ? live[i + 1]->record : 0;
  }

  // Member mail.
  std::map<std::string, Member*> members;
  for (Member& mb : a.members) members[mb.name] = &mb;
  for (Msg* m : live) {
    // Messages of kind 2 or 4 and messages with no recipient join no member's mail chain.
    if (m->kind == 2 || m->kind == 4 || std::string(m->to).empty()) continue;
    Member* mb = members.count(Upper(m->to)) ? members[Upper(m->to)] : nullptr;
    // Only MAIL or an area with mail links follows aliases. The alias is looked up with the
    // recipient exactly as written, not upper-cased.
    if (!mb && (mail || a.mailLinks) && AliasOwners(a.demo).count(m->to)) {
      std::string owner = AliasOwners(a.demo).at(m->to);
      if (!owner.empty() && members.count(Upper(owner))) mb = members[Upper(owner)];
    }
    if (!mb) continue;
    m->member = mb->name;
    // The first mail sets firstMail. Each later mail is linked after the member's previous last
    // mail, by number and by record.
    if (mb->lastMail == 0) {
      mb->firstMail = m->number;
    } else {
      Msg& t = *byNumber.at(mb->lastMail);
      m->links[kPrevMail] = t.number;
      t.links[kNextMail] = m->number;
      t.nextMailRecord = m->record;
    }
    mb->lastMail = m->number;
    mb->lastMailRecord = m->record;
  }

  // Hash chains: each bucket's headers by descending key.
  json buckets = {{"index0", json::object()}, {"index1", json::object()}};
  // Index 0 hashes the number and index 1 the id. A key's bucket is its absolute value mod 1024,
  // taken in 64 bits so that INT32_MIN does not overflow. Key 0 is never entered.
  for (int i = 0; i < 2; ++i) {
    std::map<int32_t, std::vector<Msg*>> chains;
    for (Msg* m : live) {
      int32_t key = i == 0 ? m->number : m->id;
      if (key == 0) continue;
      int64_t k = key;
      chains[static_cast<int32_t>((k < 0 ? -k : k) % 1024)].push_back(m);
    }
    for (auto& [bucket, list] : chains) {
      // Each bucket is chained by descending key. For GENERAL, bucket 0 of index 0 heads with
      // 2048's record, 2048 links to 1024, and 1024 links to 0.
      std::sort(list.begin(), list.end(), [i](Msg* x, Msg* y) {
        return (i == 0 ? x->number : x->id) > (i == 0 ? y->number : y->id);
      });
      // Only buckets that hold a message are written; the rest keep the builder's zero bytes.
      b.hdr.UserHeader().i32((i == 0 ? kIndex0 : kIndex1) + 4 * static_cast<std::size_t>(bucket), list.front()->record);
      json recs = json::array();
      for (std::size_t j = 0; j < list.size(); ++j) {
        int32_t next = j + 1 < list.size() ? list[j + 1]->record : 0;
        (i == 0 ? list[j]->next0 : list[j]->next1) = next;
        recs.push_back(list[j]->record);
      }
      buckets[i == 0 ? "index0" : "index1"][std::to_string(bucket)] = recs;
    }
  }

  // The header records.
  json messages = json::array();
  for (Msg* m : live) {
    Bytes& r = b.hdr.Record(m->record);
    // Status 0 marks the header as in use.
    r.u8(0, 0);
    r.i32(1, m->number);
    r.i32(5, m->id);
    r.i32(9, m->next0);
    r.i32(13, m->next1);
    r.i32(17, m->text);
    r.str(21, m->from);
    r.str(51, m->to);
    r.str(81, m->subject);
    r.u8(122, static_cast<uint8_t>(m->hour));
    r.u8(123, static_cast<uint8_t>(m->minute));
    // The year byte is the offset from 1900, as in the Msg fields.
    r.u8(124, static_cast<uint8_t>(m->year));
    r.u8(125, static_cast<uint8_t>(m->month));
    r.u8(126, static_cast<uint8_t>(m->day));
    r.i32(131, m->replies);
    r.u8(176, m->kind);
    r.str(177, m->attach);
    r.u8(196, m->keep);
    r.u8(197, m->logged);
    for (std::size_t l = 0; l < std::size(kLinkOffset); ++l) r.i32(kLinkOffset[l], m->links[l]);
    r.i32(236, m->nextRecord);
    r.i32(240, m->nextMailRecord);
    json e = {{"number", m->number},   {"id", m->id},         {"record", m->record},
              {"text", m->text},       {"from", m->from},     {"to", m->to},
              {"subject", m->subject}, {"parent", m->parent}, {"replies", m->replies},
              {"keep", m->keep},       {"logged", m->logged},   {"kind", m->kind},     {"attach", m->attach},
              {"member", m->member},   {"lines", m->lines},   {"address", m->address},
              {"shares_text_of", m->sharesTextOf},
              {"links", LinksJson(*m)}};
    messages.push_back(e);
  }

  // Member file: the name tree.
  json memberJson = json::array();
  for (Member& mb : a.members) {
    mb.record = b.mbr.AddRecord();
    Bytes& r = b.mbr.Record(mb.record);
    r.str(17, mb.name);
    // Both visit dates of every member get the same fixed three bytes.
    for (std::size_t at : {43u, 46u}) {
      r.u8(at, 124);
      r.u8(at + 1, 1);
      r.u8(at + 2, 2);
    }
    r.i32(49, mb.highRead);
    r.i32(53, mb.firstMail);
    r.i32(57, mb.lastMail);
    r.i32(61, mb.lastMailRecord);
    memberJson.push_back({{"name", mb.name},
                          {"record", mb.record},
                          {"high_read", mb.highRead},
                          {"first_mail", mb.firstMail},
                          {"last_mail", mb.lastMail},
                          {"last_mail_record", mb.lastMailRecord}});
  }
  // The member tree is built over the name at offset 17, after every member record exists.
  b.mbr.BuildTree(17);

  // The area header.
  Bytes& s = b.hdr.UserHeader();
  s.u16(0, a.word0);
  s.i32(2, a.value2);
  s.str(6, a.title);
  s.str(47, a.string47);
  s.i32(73, a.maximum);
  s.u8(79, a.anonymous);
  s.u8(80, a.storedFlag80);
  s.u8(81, a.autoTrim);
  s.u8(82, a.pack ? 1 : 0);
  int32_t count = static_cast<int32_t>(live.size());
  int32_t first = live.empty() ? 0 : live.front()->number;
  int32_t last = live.empty() ? 0 : live.back()->number;
  int32_t lastRecord = live.empty() ? 0 : live.back()->record;
  // The count is the number of live messages. Both the highest and the last number are the largest
  // live number, and the first number is the smallest.
  s.i32(83, count);
  s.i32(87, last);
  s.i32(91, first);
  s.i32(95, last);
  s.u16(101, a.word101);
  s.i32(108, a.value108);
  s.u8(112, a.byte112);
  s.u8(113, a.mailLinks);
  s.i32(114, lastRecord);

  // The free chains are set only after every record of the three files has been added.
  b.hdr.ChainFree();
  b.msg.ChainFree();
  b.mbr.ChainFree();
  json subtype = {{"word0", a.word0},         {"value2", a.value2},        {"title", a.title},
                  {"string47", a.string47},   {"maximum", a.maximum},      {"flag80_stored", a.storedFlag80},
                  {"flag80", a.word101 != 0 ? 1 : 0},                      {"auto_trim", a.autoTrim},
                  {"pack", a.pack ? 1 : 0},   {"count", count},            {"highest", last},
                  {"first", first},           {"last", last},              {"value108", a.value108},
                  {"byte112", a.byte112},     {"mail_links", a.mailLinks}, {"last_record", lastRecord},
                  {"anonymous", a.anonymous}};
  // The area named MAIL gets a .MBR member file; every other area gets .WMB.
  std::string base = "MSGS/" + a.name;
  return {{"name", a.name},
          {"hdr", base + ".HDR"},
          {"msg", base + ".MSG"},
          {"members_file", base + (mail ? ".MBR" : ".WMB")},
          {"subtype", subtype},
          {"hdr_records", b.hdr.Count()},
          {"msg_records", b.msg.Count()},
          {"member_records", b.mbr.Count()},
          {"free_headers", b.hdr.FreeRecords()},
          {"free_texts", b.msg.FreeRecords()},
          {"messages", messages},
          {"killed", killed},
          {"buckets", buckets},
          {"members", memberJson}};
}

// Returns null when no message has the number. The damage functions ask only for numbers their
// area holds.
const Msg* FindMsg(const Area& a, int32_t number) {
  for (const Msg& m : a.msgs)
    if (m.number == number) return &m;
  return nullptr;
}

// Follows the link at offset 252 to the record whose link is 0. head must be a nonzero record.
int32_t LastTextRecord(RecordBuilder& msg, int32_t head) {
  int32_t r = head;
  while (msg.Record(r).get32(252) != 0) r = msg.Record(r).get32(252);
  return r;
}

// Damage to GENERAL, recorded in the manifest.
json DamageGeneral(const Options& o, const Area& a, Built& b) {
  json d = json::object();
  auto has = [&](const char* n) { return o.damage.count(n) > 0; };
  // A length byte of 255 claims more than the 250 bytes a piece can hold.
  if (has("text-piece-255")) {
    const Msg* m = FindMsg(a, 1);
    b.msg.Record(m->text).u8(1, 255);
    d["text-piece-255"] = {{"number", 1}, {"record", m->text}};
  }
  // The chain's last record links to itself.
  if (has("text-loop")) {
    const Msg* m = FindMsg(a, 2);
    int32_t last = LastTextRecord(b.msg, m->text);
    b.msg.Record(last).i32(252, last);
    d["text-loop"] = {{"number", 2}, {"record", last}};
  }
  // A link five records beyond the text file's last record.
  if (has("text-link-range")) {
    const Msg* m = FindMsg(a, 4);
    int32_t last = LastTextRecord(b.msg, m->text);
    b.msg.Record(last).i32(252, b.msg.Count() + 5);
    d["text-link-range"] = {{"number", 4}, {"record", last}, {"link", b.msg.Count() + 5}};
  }
  if (has("text-link-free")) {
    const Msg* m = FindMsg(a, 5);
    int32_t last = LastTextRecord(b.msg, m->text);
    // The first free text record, which comes from the killed message 3.
    int32_t freeRec = b.msg.FreeRecords().front();
    b.msg.Record(last).i32(252, freeRec);
    d["text-link-free"] = {{"number", 5}, {"record", last}, {"link", freeRec}};
  }
  if (has("bucket-range")) {
    const Msg* m = FindMsg(a, 2);
    // Bucket 2 of index 0 belongs to message 2, since 2 mod 1024 = 2. Its head now names a record
    // beyond the file.
    b.hdr.UserHeader().i32(kIndex0 + 4 * 2, b.hdr.Count() + 10);
    d["bucket-range"] = {{"number", m->number}, {"index", 0}, {"bucket", 2}, {"link", b.hdr.Count() + 10}};
  }
  if (has("hash-link-range")) {
    // Index 1 holds message 4 before message 2 in one bucket (equal ids
    // mod 1024); message 4's link there leads out of the file.
    const Msg* m4 = FindMsg(a, 4);
    const Msg* m2 = FindMsg(a, 2);
    // Offset 13 holds next1, the index-1 link.
    b.hdr.Record(m4->record).i32(13, b.hdr.Count() + 10);
    d["hash-link-range"] = {{"number", m2->number}, {"id", m2->id}, {"record", m4->record},
                            {"link", b.hdr.Count() + 10}};
  }
  if (has("hash-cycle")) {
    // Bucket 0 of index 0: 2048, then 1024, whose link leads back to 2048.
    const Msg* m1024 = FindMsg(a, 1024);
    const Msg* m2048 = FindMsg(a, 2048);
    // Offset 9 holds next0. The absent key -1024 also falls in bucket 0, since |-1024| mod 1024 =
    // 0, and no message has it.
    b.hdr.Record(m1024->record).i32(9, m2048->record);
    d["hash-cycle"] = {{"bucket", 0}, {"index", 0}, {"record", m1024->record}, {"link", m2048->record},
                       {"absent_key", -1024}};
  }
  if (has("text-head-range")) {
    const Msg* m = FindMsg(a, 5);
    // Offset 17 is the text head; it now points three records past the text file's end.
    b.hdr.Record(m->record).i32(17, b.msg.Count() + 3);
    d["text-head-range"] = {{"number", 5}, {"record", m->record}, {"link", b.msg.Count() + 3}};
  }
  if (has("area-first-stale")) {
    // Message 3 was killed: the first number names no message.
    b.hdr.UserHeader().i32(91, 3);
    d["area-first-stale"] = {{"first", 3}};
  }
  if (has("area-highest-far")) {
    // 1024 is in use, far above count + 10: a post's renumbering stops.
    b.hdr.UserHeader().i32(87, 1023);
    d["area-highest-far"] = {{"highest", 1023}};
  }
  if (has("hdr-datastart-140")) {
    // Only the data start written into the file header changes; the records stay where they were
    // laid out.
    b.hdr.dataStartField = 140;
    d["hdr-datastart-140"] = {{"file", "MSGS/GENERAL.HDR"}};
  }
  if (has("hdr-dup-number")) {
    const Msg* kept = FindMsg(a, 1024);
    const Msg* dropped = FindMsg(a, 2048);
    // Offset 1 is the number: 2048's header now also claims 1024.
    b.hdr.Record(dropped->record).i32(1, 1024);
    d["hdr-dup-number"] = {{"number", 1024}, {"kept", kept->record}, {"dropped", dropped->record},
                           {"dropped_text", dropped->text}};
  }
  if (has("text-unreferenced")) {
    // A live text record with reference count 1 that no header names.
    int32_t r = b.msg.AddRecord();
    b.msg.Record(r).u8(0, 1);
    b.msg.Record(r).str(1, "Nobody links to this text.\r");
    d["text-unreferenced"] = {{"record", r}};
  }
  if (has("text-loop-back")) {
    const Msg* m = FindMsg(a, 1024);
    std::vector<int32_t> chain;
    // Message 1024 has three text records, so the third now links back to the first.
    for (int32_t r = m->text; r != 0; r = b.msg.Record(r).get32(252)) chain.push_back(r);
    b.msg.Record(chain.back()).i32(252, chain.front());
    d["text-loop-back"] = {{"number", 1024}, {"chain", chain}};
  }
  if (has("reply-links-zeroed")) {
    const Msg* m = FindMsg(a, 5);
    // Offsets 206, 210 and 214: the previous thread, next thread and root links of message 5.
    for (std::size_t at : {206u, 210u, 214u}) b.hdr.Record(m->record).i32(at, 0);
    d["reply-links-zeroed"] = {{"number", 5}, {"parent", m->parent}};
  }
  if (has("reply-below-parent")) {
    const Msg* m = FindMsg(a, 4);
    // Offset 222 is the parent id; message 4 now names 1024, a message with a higher number, as
    // its parent.
    b.hdr.Record(m->record).i32(222, FindMsg(a, 1024)->id);
    d["reply-below-parent"] = {{"number", 4}, {"parent", 1024}};
  }
  if (has("free-chains")) {
    std::vector<int32_t> freeHeaders = b.hdr.FreeRecords();
    // A header free head of 0 leaves every free header off its chain. The text free head now names
    // message 1's text record, which is in use.
    b.hdr.SetFreeHeadField(0);
    const Msg* m = FindMsg(a, 1);
    b.msg.SetFreeHeadField(m->text);
    d["free-chains"] = {{"headers_off_chain", freeHeaders}, {"text_in_use_on_chain", m->text}};
  }
  if (has("bucket-garbage")) {
    // Buckets no message of GENERAL hashes to: values beyond the file,
    // negative, and naming records in use and free.
    json patched = json::array();
    const int32_t values[] = {b.hdr.Count() + 7, -3, INT32_MIN, 1, FindMsg(a, 3)->record, INT32_MAX};
    for (int i = 0; i < 2; ++i) {
      for (std::size_t k = 0; k < std::size(values); ++k) {
        // Buckets 500 + 3k + i: indexes 500 to 515 for index 0 and 501 to 516 for index 1.
        std::size_t bucket = 500 + 3 * k + static_cast<std::size_t>(i);
        b.hdr.UserHeader().i32((i == 0 ? kIndex0 : kIndex1) + 4 * bucket, values[k]);
        patched.push_back({{"index", i}, {"bucket", bucket}, {"value", values[k]}});
      }
    }
    d["bucket-garbage"] = patched;
  }
  if (has("member-cycle")) {
    // ALICE sorts first: the leftmost record.
    int32_t alice = 0;
    for (const Member& mb : a.members)
      if (mb.name == "ALICE") alice = mb.record;
    // Offset 1 of ALICE's member record now holds the root record, so the tree leads back to its
    // root.
    b.mbr.Record(alice).i32(1, b.mbr.Root());
    d["member-cycle"] = {{"record", alice}, {"link", b.mbr.Root()}};
  }
  if (has("wmb-datastart-129")) {
    b.mbr.dataStartField = 129;
    d["wmb-datastart-129"] = {{"file", "MSGS/GENERAL.WMB"}};
  }
  if (has("area-count-negative")) {
    // Offset 83 holds the message count.
    b.hdr.UserHeader().i32(83, -5);
    d["area-count-negative"] = {{"count", -5}};
  }
  if (has("next-number-cycle")) {
    // The sequence 1, 2, 4, 5 leads from 5 back to 2.
    const Msg* m5 = FindMsg(a, 5);
    // Offset 202 is the next number: message 5 now leads back to 2.
    b.hdr.Record(m5->record).i32(202, 2);
    d["next-number-cycle"] = {{"number", 5}, {"next", 2}};
  }
  if (has("thread-cycle")) {
    // Thread order 1, 2, 5, 4 leads from 4 back to 2.
    const Msg* m4 = FindMsg(a, 4);
    const Msg* m2 = FindMsg(a, 2);
    // Offset 210 is the next thread link, which holds an id rather than a record number.
    b.hdr.Record(m4->record).i32(210, m2->id);
    d["thread-cycle"] = {{"number", 4}, {"next_thread", m2->id}};
  }
  if (has("area-count-huge")) {
    b.hdr.UserHeader().i32(83, INT32_MAX);
    d["area-count-huge"] = {{"count", INT32_MAX}};
  }
  return d;
}

// Damage to MAIL, recorded in the manifest.
json DamageMail(const Options& o, const Area& a, Built& b) {
  json d = json::object();
  if (o.damage.count("mail-member-foreign")) {
    for (const Member& mb : a.members) {
      if (mb.name != "ALICE") continue;
      // ALICE's first and last mail become 2 and 4, which begin and end BOB's chain, while the
      // manifest keeps her own values of 1 and 3.
      b.mbr.Record(mb.record).i32(53, 2);
      b.mbr.Record(mb.record).i32(57, 4);
      d["mail-member-foreign"] = {{"member", "ALICE"}, {"record", mb.record}, {"first", mb.firstMail},
                                  {"last", mb.lastMail}};
    }
  }
  return d;
}

// Damage to GENEALOG, recorded in the manifest.
json DamageGenealog(const Options& o, const Area& a, Built& b) {
  json d = json::object();
  if (o.damage.count("area-highest-near")) {
    // Numbers run from 1 without gaps: a post's renumbering finds the
    // first free number within count + 10.
    int32_t last = a.msgs.back().number;
    b.hdr.UserHeader().i32(87, last - 3);
    d["area-highest-near"] = {{"highest", last - 3}, {"last", last}};
  }
  return d;
}

}  // namespace

// Packs the year offset from 1987 mod 32 into bits 27 to 31, the month into bits 23 to 26, the day
// into 18 to 22, the hour into 13 to 17, the minute into 7 to 12 and random into 0 to 6. A year 37
// above the base wraps to 5.
int32_t MessageIdOf(int year, int month, int day, int hour, int minute, int random) {
  uint32_t v = ((static_cast<uint32_t>(year - 1987) % 32u) << 27) | ((static_cast<uint32_t>(month) & 15u) << 23) |
               ((static_cast<uint32_t>(day) & 31u) << 18) | ((static_cast<uint32_t>(hour) & 31u) << 13) |
               ((static_cast<uint32_t>(minute) & 63u) << 7) | (static_cast<uint32_t>(random) & 127u);
  // When bit 31 is set, the value is negative as a signed number and is negated. A value of
  // exactly INT32_MIN negates to 2^31, which converts back to INT32_MIN.
  int64_t s = static_cast<int32_t>(v);
  if (s < 0) s = -s;
  return static_cast<int32_t>(static_cast<uint32_t>(s));
}

// Builds each area, applies its damage, then writes its three files and collects its manifest
// entry. Once ok is false, the && skips every later write.
json MakeAreas(const Options& o, Writer& w, bool& ok) {
  json out = json::object();
  std::vector<Area> areas = {General(o.variants.count("general-changed") > 0), Genealog(), Local(), MailArea()};
  if (o.variants.count("general-anonymous")) areas[0].anonymous = 1;
  // The maximum becomes GENERAL's live count of 6, and auto trim is switched on.
  if (o.variants.count("general-full")) {
    // The next post goes over the maximum, and the trim passes the kept
    // message 1.
    areas[0].maximum = static_cast<int32_t>(std::count_if(areas[0].msgs.begin(), areas[0].msgs.end(),
                                                          [](const Msg& m) { return !m.killed; }));
    areas[0].autoTrim = 1;
  }
  // The demo areas replace the standard areas after the variants are applied, so those variants
  // have no effect on the demo board.
  if (o.variants.count("demo")) areas = DemoAreas();
  if (o.bigMessages > 0) areas.push_back(Big(o.bigMessages));
  for (Area& a : areas) {
    Built b;
    json m = BuildArea(a, b);
    if (a.name == "GENERAL") m["damage"] = DamageGeneral(o, a, b);
    if (a.name == "GENEALOG") m["damage"] = DamageGenealog(o, a, b);
    if (a.name == "MAIL") m["damage"] = DamageMail(o, a, b);
    std::string base = "MSGS/" + a.name;
    ok = ok && w.Write(base + ".HDR", b.hdr.Serialise()) && w.Write(base + ".MSG", b.msg.Serialise()) &&
         w.Write(m["members_file"].get<std::string>(), b.mbr.Serialise());
    out[a.name] = m;
  }
  // Areas whose list records must be refused: their files exist, so that
  // an open that wrongly accepted them would succeed and be seen.
  const std::pair<const char*, const char*> refused[] = {
      {"list-path-dotdot", "DOTPATH"}, {"list-dotdot", ".."}, {"list-slash", "A/B"}};
  // These areas have files only. The manifest from BuildArea is discarded, and no damage is
  // applied to them.
  for (const auto& [damage, name] : refused) {
    if (!o.damage.count(damage)) continue;
    Area a = Local();
    a.name = name;
    Built b;
    BuildArea(a, b);
    std::string base = std::string("MSGS/") + name;  // ".." gives "MSGS/...HDR"
    ok = ok && w.Write(base + ".HDR", b.hdr.Serialise()) && w.Write(base + ".MSG", b.msg.Serialise()) &&
         w.Write(base + ".WMB", b.mbr.Serialise());
  }
  return out;
}

// Writes the user file and the alias file with their manifest. When several user-size variants are
// given, the last test wins, so user60 beats user300, which beats user128.
json MakePeople(const Options& o, Writer& w, bool& ok) {
  uint16_t userSize = 256;
  if (o.variants.count("user128")) userSize = 128;
  if (o.variants.count("user300")) userSize = 300;
  if (o.variants.count("user60")) userSize = 60;
  struct User {
    const char* name;
    const char* alias;
  };
  const bool demo = o.variants.count("demo") > 0;
  std::vector<User> users = {{"SYSOP", ""}, {"ALICE", ""}, {"BOB", "BOBBY"}};
  if (demo) {
    users.clear();
    for (const char* name : kDemoUsers) users.push_back({name, ""});
  }
  RecordBuilder u(userSize, 256);
  json userJson = json::array();
  for (const User& x : users) {
    int32_t n = u.AddRecord();
    Bytes& r = u.Record(n);
    r.str(17, x.name);
    // The alias at 43 is written only when the record reaches byte 69, the end of the 26-byte
    // field from 43 on.
    if (userSize >= 69) r.str(43, x.alias);
    // A byte beyond the first 256 of a larger record, never read.
    if (userSize > 256) r.u8(userSize - 1, 0xEE);
    userJson.push_back({{"name", x.name}, {"alias", x.alias}, {"record", n}});
  }
  // The user tree is keyed on the name at 17, and the alias tree below is keyed on the alias at
  // 43.
  u.BuildTree(17);
  ok = ok && w.Write("SYS/USER.KZ2", u.Serialise());
  json m;
  m["users"] = {{"file", "SYS/USER.KZ2"}, {"record_size", userSize}, {"records", userJson}};

  // 256-byte records after a 256-byte user header, so the data starts at 12 + 256 = 268, as the
  // manifest states.
  RecordBuilder al(256, 256);
  json aliasJson = json::array();
  for (const auto& [alias, owner] : AliasOwners(demo)) {
    int32_t n = al.AddRecord();
    Bytes& r = al.Record(n);
    r.str(17, owner);
    r.str(43, alias);
    aliasJson.push_back({{"alias", alias}, {"owner", owner}, {"record", n}});
  }
  while (al.Count() < 32) al.AddFree();
  al.ChainFree();
  al.BuildTree(43);
  bool absent = o.variants.count("alias-absent") > 0;
  // Only the record size written into the header changes; the records keep their 256-byte layout.
  if (o.variants.count("alias-badformat")) al.recordSizeField = 128;
  // An absent alias file is still described in the manifest, with present set to false.
  if (!absent) ok = ok && w.Write("SYS/ALIAS.KZ2", al.Serialise());
  m["aliases"] = {{"file", "SYS/ALIAS.KZ2"}, {"present", !absent}, {"records", aliasJson},
                  {"record_size", 256}, {"data_start", 268}, {"count", al.Count()}};
  return m;
}

}  // namespace kzgen
