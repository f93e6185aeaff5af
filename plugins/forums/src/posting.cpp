// Posting, multiposting and deleting messages from the board's forms.
#include "forums/posting.h"

#include <array>
#include <climits>
#include <optional>

#include "forums/access.h"
#include "forums/board_users.h"
#include "forums/links.h"
#include "forums/ownership.h"
#include "forums/records.h"
#include "kzbind/engine_calls.h"
#include "kzbind/engine_date.h"
#include "kzbind/export_email.h"
#include "kzbind/line_list.h"
#include "kzbind/stored_change.h"
#include "kzbind/text_lines.h"
#include "lark/file_name_rule.h"
#include "platform/paths.h"
#include "platform/program_dir.h"
#include "platform/small_file.h"
#include "pluginlib/charset.h"
#include "pluginlib/ascii.h"
#include "pluginlib/leading_int.h"
#include "pluginlib/log.h"
#include "pluginlib/short_string.h"
#include "support/text.h"

namespace lark::forums {
namespace {

constexpr int32_t kDone = 1;
constexpr int32_t kPostRefused = 401;
constexpr int32_t kNotPosted = 404;
// The engine refused the stored change (its files failed: busy, damaged or
// awaiting a repair after a crash, or the area had no free message id).
constexpr int32_t kNotStored = 503;

// What a post keeps of its fields.
constexpr std::size_t kSubjectMax = 40;
constexpr std::size_t kConfMax = 19;
constexpr std::size_t kEmailMax = 128;
constexpr std::size_t kEmailToMax = 1999;
constexpr std::size_t kNumberFieldMax = 75;
constexpr std::size_t kExtraLineMax = 75;
constexpr std::size_t kAddressMax = 255;
constexpr int kDefaultWidth = 77;
constexpr int kMaxWidth = 80;

constexpr std::string_view kGuest = "Guest";

// The form's value of `name` (marked read); "" without the field or form.
std::string_view Field(plugin::FormType& form, std::string_view name) { return form.FieldValue(name); }

void ToDos(std::string& text) {
  if (!text.empty()) plugin::TranslateCharset(text.data(), plugin::kAnsiToDos);
}

void PutShort(MsgHeader& h, int offset, const std::string& text, std::size_t max) {
  plugin::CToShort(text.c_str(), h.data() + offset, max);
}

// A header of today and now with the names, the subject and the kind,
// marked as no web user's unless its sender is the poster's `login`.
MsgHeader NewHeader(const std::string& to, const std::string& from, const std::string& subject, uint8_t kind,
                    std::string_view login) {
  MsgHeader h{};
  PutShort(h, KZ_MSGHDR_FROM, from, kBoardNameMax);
  PutShort(h, KZ_MSGHDR_TO, to, kBoardNameMax);
  PutShort(h, KZ_MSGHDR_SUBJECT, subject, kSubjectMax);
  const kzbind::EngineTime now = kzbind::EngineNowTime();
  const kzbind::EngineDate today = kzbind::EngineToday();
  h[KZ_MSGHDR_HOUR] = now.hour;
  h[KZ_MSGHDR_MINUTE] = now.minute;
  h[KZ_MSGHDR_DATE] = today.year;
  h[KZ_MSGHDR_DATE + 1] = today.month;
  h[KZ_MSGHDR_DATE + 2] = today.day;
  h[KZ_MSGHDR_KIND] = kind;
  MarkOwnership(h, login);
  return h;
}

// The sender of a new message in the open area `conf`. A logged-in
// poster's login name replaces FROM, except in an anonymous area and for a
// moderator; a typed name loses the characters that show nothing and take
// no room; a name that, whatever else shows nothing in it, belongs to
// another registered user (also a login cut to the field) becomes "Guest",
// and so does one of the board's user files or one the board reserves,
// except from a moderator.
std::string SenderName(MsgRequest& r, std::string_view conf, std::string from) {
  const std::string_view login = LoginName(r.sd);
  const bool moderator = CheckConfAccess(r.sd, conf, ConfAccess::kModerate);
  if (!AreaAnonymous(r.session) && !moderator && !login.empty()) from = std::string(StoredLogin(login));
  from = kzbind::ShownName(from);
  if (from.empty()) from = kGuest;
  if (EqualNoCase(from, StoredLogin(login))) return from;
  if (NamesOtherUser(from, login) || (!moderator && NamesBoardUser(from, login))) return std::string(kGuest);
  return from;
}

// The lines of the signature file `name` of forums/ (found without case):
// a plain file name only; anything else gives no line.
std::vector<std::string> SignatureLines(std::string_view name, int width) {
  const std::string file = UpperAscii(name);
  if (!IsPlainFileName(file)) return {};
  const std::optional<std::string> path = platform::ResolveNoCase(platform::ProgramDir() + "forums/" + file);
  if (!path) return {};
  const std::optional<std::string> text = platform::ReadFileUpTo(*path, kzbind::kTextFileMax);
  return text ? kzbind::SplitTextLines(*text, width) : std::vector<std::string>{};
}

// The "NAME: value" lines of the fields nothing read, and an empty line
// after them when there is one.
std::vector<std::string> ExtraLines(const plugin::FormType& form) {
  std::vector<std::string> lines;
  for (int32_t i = 0; i < form.FieldCount(); ++i) {
    const plugin::FormField& f = form.Field(i);
    if (f.fetched || f.name[0] == '\0') continue;
    lines.push_back((std::string(f.name) + ": " + f.Value()).substr(0, kExtraLineMax));
  }
  if (!lines.empty()) lines.emplace_back();
  return lines;
}

// Adds every line; false when one does not go in (nothing is stored cut).
bool FillLines(kzbind::LineList& list, const std::vector<std::string>& lines) {
  if (lines.size() > KZ_MSG_MAX_LINES) return false;
  for (const std::string& line : lines)
    if (!kzbind::AddTextLine(list, line)) return false;
  return true;
}

// The area `name` when the board knows it exactly and the poster may write
// to it.
bool WritableArea(MsgRequest& r, std::string_view name) {
  return !name.empty() && kzbind::GetRamIndex(r.session, name, 1) != 0 &&
         CheckConfAccess(r.sd, name, ConfAccess::kWrite);
}

// A reply reference in MAIL: kept when it names a mail to the poster (mail
// name or alias) or one the poster sent (login or mail name); else 0.
int32_t MailReplyRef(MsgRequest& r, const MailIdentity& poster, int32_t replyRef) {
  MsgHeader h{};
  const bool found = replyRef > 0 ? ReadById(r.session, replyRef, h)
                                  : replyRef < 0 && replyRef != INT32_MIN && ReadByNumber(r.session, -replyRef, h);
  if (!found) return 0;
  const std::string to = ToName(h), from = FromName(h);
  const bool toPoster = (!poster.name.empty() && EqualNoCase(to, poster.name)) ||
                        (!poster.alias.empty() && EqualNoCase(to, poster.alias));
  const bool fromPoster =
      EqualNoCase(from, LoginName(r.sd)) || (!poster.name.empty() && EqualNoCase(from, poster.name));
  return toPoster || fromPoster ? replyRef : 0;
}

// The Internet addresses of a post, one copy each: EMAIL's, else every
// entry of EMAILTO, else one copy without. nullopt when a field or an
// entry does not fit, or an entry is empty: the whole post is refused
// before any copy is stored, never cut.
std::optional<std::vector<std::string>> CopyAddresses(std::string_view email, std::string_view emailTo) {
  if (email.size() > kEmailMax || emailTo.size() > kEmailToMax) return std::nullopt;
  std::vector<std::string> copies;
  if (!email.empty()) {
    copies.push_back(SingleLine(email, kEmailMax));
  } else if (!emailTo.empty()) {
    std::string list = SingleLine(emailTo, kEmailToMax);
    while (!list.empty()) copies.push_back(NextAddress(list));
    for (const std::string& address : copies)
      if (address.empty()) return std::nullopt;
  } else {
    copies.emplace_back();
  }
  for (const std::string& address : copies)
    if (address.size() > kAddressMax) return std::nullopt;
  return copies;
}

// Kills the copies a failed post stored, newest first: true when none of
// them stays.
bool TakeBackCopies(MsgRequest& r, const std::vector<int32_t>& numbers) {
  bool gone = true;
  for (auto n = numbers.rbegin(); n != numbers.rend(); ++n) {
    const kzbind::ChangeWatch kill(r.session);
    // A copy the area's trim took already is gone too.
    if (!kzbind::KillMsgId(r.session, *n) && kill.FailureMet()) gone = false;
  }
  return gone;
}

// One post of a collected multipost message to the open area: true when
// it was stored; `clean` turns false when it was stored while a write of
// the engine's files failed.
bool PostCollected(MsgRequest& r, std::vector<std::string>& lines, const MsgHeader& header, bool& clean) {
  while (!lines.empty() && lines.back().empty()) lines.pop_back();
  if (lines.empty()) return false;
  kzbind::LineList list;
  if (!FillLines(list, lines)) return false;
  MsgHeader h = header;
  const kzbind::ChangeWatch watch(r.session);
  if (kzbind::MsgPost(r.session, list, h.data(), 0, 1, 1, 0) == 0) return false;
  kzbind::AutoTrim(r.session);
  if (!watch.StoredClean("A multipost's message to " + r.session.openArea)) clean = false;
  return true;
}

// A multipost line's conference: its first 8 bytes above 32, upper-cased.
std::string ConferenceWord(std::string_view line) {
  std::string word;
  for (char c : line) {
    if (static_cast<unsigned char>(c) <= 32) continue;
    word += plugin::UpperChar(c);
    if (word.size() == kzbind::kListNameMax) break;
  }
  return word;
}

}  // namespace

int PostWidth(std::string_view wrap) noexcept {
  const int32_t width = plugin::LeadingInt32(wrap.substr(0, kNumberFieldMax));
  return width >= 1 && width <= kMaxWidth ? width : kDefaultWidth;
}

std::string SingleLine(std::string_view text, std::size_t max) {
  std::string out(text.substr(0, max));
  for (char& c : out)
    if (static_cast<unsigned char>(c) < 32) c = ' ';
  return out;
}

std::string NextAddress(std::string& list) {
  const std::size_t comma = list.find(',');
  if (comma == std::string::npos) return std::exchange(list, {});
  std::string first = list.substr(0, comma);
  std::size_t rest = comma + 1;
  while (rest < list.size() && list[rest] == ' ') ++rest;
  list.erase(0, rest);
  return first;
}

int32_t PostFromForm(MsgRequest& r, int32_t replyRef, std::string& area, int32_t& stored) {
  stored = 0;
  plugin::FormType* form = r.form;
  if (!form || form->Overflowed()) return kNotPosted;
  const bool translate = plugin::UpperChar(Field(*form, "TRANSLATE")[0]) == 'Y';
  std::string to = SingleLine(Field(*form, "TO"), kBoardNameMax);
  std::string from = SingleLine(Field(*form, "FROM"), kBoardNameMax);
  std::string subject = SingleLine(Field(*form, "SUBJ"), kSubjectMax);
  const std::string conf = UpperAscii(Field(*form, "CONF").substr(0, kConfMax));
  const std::string_view email = Field(*form, "EMAIL");
  const std::string_view emailTo = Field(*form, "EMAILTO");
  const int width = PostWidth(Field(*form, "WRAP")) + 1;
  const std::string_view text = Field(*form, "TEXT");
  const std::string_view signature = Field(*form, "SIGNATURE");
  Field(*form, "RETURN");
  Field(*form, "BACKTO");  // read after the post, never a line of the text
  const int32_t edit = plugin::LeadingInt32(Field(*form, "EDIT").substr(0, kNumberFieldMax));

  std::vector<std::string> lines = ExtraLines(*form);
  for (std::string& line : kzbind::SplitTextLines(text, width)) lines.push_back(std::move(line));
  if (!signature.empty() && IsBoardAdministrator(r.sd))
    for (std::string& line : SignatureLines(signature, width)) lines.push_back(std::move(line));
  if (translate) {
    for (std::string* s : {&to, &from, &subject}) ToDos(*s);
    for (std::string& line : lines) ToDos(line);
  }
  if (lines.size() > KZ_MSG_MAX_LINES) return kNotPosted;

  if (conf.empty() || kzbind::GetRamIndex(r.session, conf, 1) == 0) return kNotPosted;
  if (!CheckConfAccess(r.sd, conf, ConfAccess::kWrite)) return kPostRefused;
  // An area whose files refused (one being repaired) is busy, not missing.
  const kzbind::ChangeWatch open(r.session);
  if (!kzbind::OpenSub(r.session, conf, true, true, true)) return open.FailureMet() ? kNotStored : kNotPosted;
  area = r.session.openArea;
  const bool mail = IsMailConference(conf);
  if (edit != 0) {
    MsgHeader old{};
    if (!ReadByNumber(r.session, edit, old)) return kNotPosted;
    if (!IsOwner(LoginName(r.sd), old) && !CheckConfAccess(r.sd, conf, ConfAccess::kModerate))
      return kPostRefused;
    // An edit changes neither who wrote the message nor, in MAIL, whose
    // mail chain holds it.
    from = FromName(old);
    if (mail) to = ToName(old);
  } else {
    from = SenderName(r, conf, from);
  }
  MailIdentity poster;
  if (mail) {
    to = UpperAscii(to);
    poster = LookUpMailIdentity(LoginName(r.sd));
    replyRef = MailReplyRef(r, poster, replyRef);
  }

  // The sender's address, or one copy for each recipient's: the whole
  // list is checked before the first copy.
  const std::optional<std::vector<std::string>> copies = CopyAddresses(email, emailTo);
  if (!copies) return kNotPosted;
  const uint8_t kind = !email.empty()     ? KZ_MSGKIND_SENDER_ADDRESS
                       : !emailTo.empty() ? KZ_MSGKIND_INTERNET_RECIPIENT
                                          : uint8_t{0};
  const MsgHeader header = NewHeader(to, from, subject, kind, LoginName(r.sd));
  kzbind::LineList list;
  if (!FillLines(list, lines)) return kNotPosted;
  int32_t posted = 0;
  std::vector<int32_t> numbers;
  const kzbind::ChangeWatch watch(r.session);
  for (const std::string& address : *copies) {
    if (kind != 0 && !kzbind::SetLineAddress(list, address)) {
      posted = 0;
      break;
    }
    MsgHeader h = header;
    posted = kzbind::MsgPost(r.session, list, h.data(), replyRef, 1, 1, edit);
    if (posted == 0) break;
    numbers.push_back(edit != 0 ? edit : Number(h));
    kzbind::AutoTrim(r.session);
  }
  if (posted == 0) {
    const int32_t refused = watch.FailureMet() ? kNotStored : kNotPosted;
    // A refused post stores nothing: the copies stored before go again
    // (an edit stored cannot be taken back).
    if (numbers.empty() || (edit == 0 && TakeBackCopies(r, numbers))) return refused;
    plugin::LogLine("A post to " + area + " failed after " + std::to_string(numbers.size()) +
                    " of its copies, some of which stay stored");
    return kzbind::kStoredWithFailure;
  }
  // Mail a user with a mail name sent is logged, every copy of it.
  if (mail && !poster.name.empty())
    for (int32_t number : numbers) kzbind::ExportEmail(r.session, number, kzbind::kEmailSent, {});
  // Stored, also when a write failed on the way: never taken back then.
  stored = numbers.back();
  const std::string change = edit != 0 ? "An edit of message " + std::to_string(edit) + " of " + area
                                       : "A post to " + area;
  return watch.StoredClean(change) ? kDone : kzbind::kStoredWithFailure;
}

int32_t MultiPost(MsgRequest& r) {
  plugin::FormType* form = r.form;
  if (!form || form->Overflowed()) return kNotPosted;
  const std::string to = SingleLine(Field(*form, "TO"), kBoardNameMax);
  const std::string from = SingleLine(Field(*form, "FROM"), kBoardNameMax);
  std::vector<std::string> lines =
      kzbind::SplitTextLines(Field(*form, "TEXT"), PostWidth(Field(*form, "WRAP")) + 1);
  if (lines.size() > KZ_MSG_MAX_LINES) return kNotPosted;
  for (std::string& line : lines)
    while (!line.empty() && static_cast<unsigned char>(line.back()) <= 32) line.pop_back();

  bool open = false, posted = false, clean = true;
  MsgHeader header{};
  std::vector<std::string> collected;
  for (std::size_t i = 0; i < lines.size() && SdAbort(r.sd) == 0; ++i) {
    // Private mail is not multiposted: it has its own recipient and log rules.
    const std::string conf = ConferenceWord(lines[i]);
    if (IsMailConference(conf) || !WritableArea(r, conf)) {
      collected.push_back(lines[i]);
      continue;
    }
    if (open) posted = PostCollected(r, collected, header, clean) || posted;
    // Lines collected while no conference was open belong to none.
    collected.clear();
    open = kzbind::OpenSub(r.session, conf, true, true, true) != 0;
    if (!open) continue;
    const std::string subject = i + 1 < lines.size() ? lines[++i].substr(0, kSubjectMax) : std::string();
    while (i + 1 < lines.size() && lines[i + 1].empty()) ++i;
    header = NewHeader(to, SenderName(r, conf, from), subject, 0, LoginName(r.sd));
  }
  if (open && SdAbort(r.sd) == 0) posted = PostCollected(r, collected, header, clean) || posted;
  if (!posted) return kNotPosted;
  return clean ? kDone : kzbind::kStoredWithFailure;
}

int32_t DeleteMessage(MsgRequest& r, std::string_view area, int32_t number, int32_t& next) {
  next = 0;
  const std::string name = UpperAscii(area);
  if (!WritableArea(r, name)) return kPostRefused;
  // Where the engine's files refused (an area being repaired or awaiting a
  // repair, a board node holding it, a failed file), nothing was deleted.
  const kzbind::ChangeWatch calls(r.session);
  const auto refused = [&] { return calls.FailureMet() ? kNotStored : kPostRefused; };
  if (!kzbind::OpenSub(r.session, name, true, true, true)) return refused();
  MsgHeader h{};
  if (!ReadByNumber(r.session, number, h)) return refused();
  if (!IsOwner(LoginName(r.sd), h) && !CheckConfAccess(r.sd, name, ConfAccess::kModerate))
    return kPostRefused;
  const kzbind::ChangeWatch kill(r.session);
  if (!kzbind::KillMsgId(r.session, number)) return refused();
  if (!kill.StoredClean("A delete of message " + std::to_string(number) + " of " + name))
    return kzbind::kStoredWithFailure;
  next = I32(h, KZ_MSGHDR_NEXT_NUMBER);
  if (next == 0) next = I32(h, KZ_MSGHDR_PREV_NUMBER);
  return kDone;
}

}  // namespace lark::forums
