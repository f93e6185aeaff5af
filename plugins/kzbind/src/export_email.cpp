// The mail log's rows in the table Email of the database Forums.
#include "kzbind/export_email.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <string>

#include "kzbind/engine_calls.h"
#include "kzbind/line_list.h"
#include "pluginlib/cursor.h"
#include "pluginlib/day_number.h"
#include "support/text.h"

namespace lark::kzbind {
namespace {

constexpr std::string_view kTable = "Email";
constexpr std::string_view kDatabase = "Forums";

// The field is a length byte followed by its text. The length is capped at fieldSize-1 so it
// cannot run past the field. For a 26-byte field whose length byte says 40, 25 characters are
// read.
std::string HeaderText(const uint8_t* h, int offset, int fieldSize) {
  const int length = std::min<int>(h[offset], fieldSize - 1);
  return std::string(reinterpret_cast<const char*>(h + offset + 1), static_cast<std::size_t>(length));
}

// Any status other than dbe::kOk counts as failure.
bool Put(plugin::Cursor& c, std::string_view field, std::string_view value) {
  return c.PutFieldByName(field, value) == dbe::kOk;
}

}  // namespace

// The result is 1 when the row is inserted and the message is marked logged, otherwise 0.
int32_t ExportEmail(EngineSession& s, int32_t number, int32_t kind, std::string_view localName) {
  std::array<uint8_t, KZ_MSGHEADER_SIZE> h{};
  // A FindHeader result of 0 means no message with that number was found.
  if (FindHeader(s, h.data(), KZ_BY_NUMBER, number, 0) == 0) return 0;
  const std::string from = HeaderText(h.data(), KZ_MSGHDR_FROM, KZ_MSGHDR_NAME_FIELD);
  const std::string to = HeaderText(h.data(), KZ_MSGHDR_TO, KZ_MSGHDR_NAME_FIELD);
  const bool received = kind == kEmailReceived;
  const uint8_t msgKind = h[KZ_MSGHDR_KIND];
  // These two kinds carry an internet address, so the text is unpacked with it and the EMAIL field
  // is written.
  const bool addressed = msgKind == KZ_MSGKIND_SENDER_ADDRESS || msgKind == KZ_MSGKIND_INTERNET_RECIPIENT;
  const int32_t firstText = kz_get_i32(h.data(), KZ_MSGHDR_TEXT);

  std::string text;
  {
    // The list is freed at the end of this block, which disposes the engine buffer before any
    // database work.
    LineList lines;
    UnpackMsg(s, firstText, lines, addressed);
    // Every line, the last included, ends with a newline.
    for (const std::string& line : lines.Lines()) text += line + "\n";
  }
  // The date is three bytes: the year counted from 1900, then the month, then the day.
  const int64_t day = plugin::DayNumber(h[KZ_MSGHDR_DATE] + 1900, h[KZ_MSGHDR_DATE + 1], h[KZ_MSGHDR_DATE + 2]);
  char time[16];
  // The time is not zero-padded: hour 9 and minute 5 give "9:5:0".
  std::snprintf(time, sizeof time, "%u:%u:0", h[KZ_MSGHDR_HOUR], h[KZ_MSGHDR_MINUTE]);

  plugin::Cursor c(kTable, false, kDatabase);
  if (c.OpenStatus() != dbe::kOk || c.InitRecord() != dbe::kOk) return 0;
  // The chain stops at the first field that fails. LOCAL takes localName when one is given,
  // otherwise the recipient of a received message or the sender of any other kind.
  const bool put = Put(c, "DATE", std::to_string(day)) && Put(c, "TIME", time) &&
                   Put(c, "UID", std::to_string(kz_get_i32(h.data(), KZ_MSGHDR_ID))) &&
                   Put(c, "LOCAL", !localName.empty() ? std::string(localName) : received ? to : from) &&
                   Put(c, "REMOTE", received ? from : to) &&
                   Put(c, "SUBJ", HeaderText(h.data(), KZ_MSGHDR_SUBJECT, KZ_MSGHDR_SUBJECT_FIELD)) &&
                   Put(c, "TYPE", received ? "T" : "F") &&
                   (!addressed || Put(c, "EMAIL", GetIAddress(s, firstText)));
  if (!put) return 0;
  const std::uint16_t memo = c.FieldNumber("TEXT");
  // A field number of 0 means the table has no TEXT field.
  if (memo == 0) return 0;
  plugin::BlobText blob;
  if (c.OpenBlob(memo, blob, false, true) != dbe::kOk) return 0;
  // Truncating first replaces any earlier text instead of adding to it.
  blob.Truncate(0);
  blob.Append(text);
  const bool stored = c.PutBlob(blob) == dbe::kOk;
  // The blob is closed whether or not PutBlob succeeded.
  c.CloseBlob(blob, true);
  if (!stored || c.InsertRecord(true) != dbe::kOk) return 0;
  // A message is marked logged only after its row has been inserted.
  SetLogged(s, number, KZ_BY_NUMBER);
  return 1;
}

}  // namespace lark::kzbind
