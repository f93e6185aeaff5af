// The board's page tokens.
#include "forums/tokens.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "forums/access.h"
#include "forums/line_text.h"
#include "forums/links.h"
#include "forums/list_walk.h"
#include "forums/mail.h"
#include "forums/ownership.h"
#include "kzbind/engine_calls.h"
#include "pluginlib/ascii.h"
#include "pluginlib/charset.h"
#include "pluginlib/day_number.h"
#include "pluginlib/html_escape.h"
#include "pluginlib/tag_escape.h"
#include "pluginlib/text_search.h"

namespace lark::forums {
namespace {

// Pairs each token code with its template text. The extra slot holds the {0, ""} entry that ends
// the table; MsgTokenTable hands it out.
std::array<TokenEntry, kTokenCount + 1> g_tokens{{
    {kTokText, "$TEXT"},           {kTokLine, "$LINE"},           {kTokResetText, "$RESETTEXT"},
    {kTokTo, "$TO"},               {kTokFrom, "$FROM"},           {kTokFromName, "$FROMNAME"},
    {kTokToName, "$TONAME"},       {kTokSubj, "$SUBJ"},           {kTokDay, "$DAY"},
    {kTokDate, "$DATE"},           {kTokTime, "$TIME"},           {kTokMsg, "$MSG"},
    {kTokNext, "$NEXT"},           {kTokPrev, "$PREV"},           {kTokNum, "$NUM"},
    {kTokTotal, "$TOTAL"},         {kTokTitle, "$TITLE"},         {kTokName, "$NAME"},
    {kTokList, "$LIST"},           {kTokLast, "$LAST"},           {kTokFirst, "$FIRST"},
    {kTokOrig, "$ORIG"},           {kTokReplies, "$REPLIES"},     {kTokThreadNext, "$THREADNEXT"},
    {kTokThreadPrev, "$THREADPREV"}, {kTokTop, "$TOP"},           {kTokThreads, "$THREADS"},
    {kTokIsReply, "$ISREPLY"},     {kTokKey, "$KEY"},             {kTokForm, "$FORM"},
    {kTokUid, "$UID"},             {kTokIsFirst, "$ISFIRST"},     {kTokIsLast, "$ISLAST"},
    {kTokAnonymous, "$ANONYMOUS"}, {kTokIsOwner, "$ISOWNER"},     {kTokIsAdmin, "$ISADMIN"},
    {kTokCanPost, "$CANPOST"},     {kTokEmail, "$EMAIL"},         {kTokNew, "$NEW"},
    {kTokNewTotal, "$NEWTOTAL"},   {kTokNewMsg, "$NEWMSG"},       {kTokReplyCount, "$REPLYCOUNT"},
    {kTokFile, "$FILE"},           {0, ""},
}};

// True gives "1" and false gives "".
std::string Flag(bool on) { return on ? "1" : ""; }
std::string Esc(std::string_view text) { return plugin::HtmlEscape(text); }
std::string Int(int64_t n) { return std::to_string(n); }

// Saturates instead of wrapping: a list start past INT32_MAX becomes INT32_MAX.
int32_t Clamp32(int64_t n) {
  return static_cast<int32_t>(std::clamp<int64_t>(n, INT32_MIN, INT32_MAX));
}

// The current message's Internet address (its first text line).
std::string Address(MsgPageContext& ctx) {
  return kzbind::GetIAddress(ctx.session, I32(ctx.header, KZ_MSGHDR_TEXT));
}

// An address as the URL of a mailto link: every blank, quote, angle
// bracket, back quote, "%", control byte and byte above 126 percent-encoded,
// so that wherever a template puts the link, the address adds no attribute
// and no tag ("&" still becomes an entity).
std::string MailtoUrl(std::string_view address) {
  // Printable bytes that are encoded besides the control bytes and bytes above 126.
  static constexpr std::string_view kEncoded = " \"'<>`%";
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string url = "mailto:";
  for (const char c : address) {
    const auto b = static_cast<unsigned char>(c);
    // A blank (0x20) becomes "%20". Byte 0xE9 gives "%E9", since its high half 14 picks 'E' and
    // its low half 9 picks '9'.
    if (b < 0x20 || b > 0x7E || kEncoded.find(c) != std::string_view::npos) {
      url += '%';
      url += kDigits[b >> 4];
      url += kDigits[b & 15];
    } else {
      url += c;
    }
  }
  // HTML escaping runs after percent-encoding, so an "&" in the address ends up as an entity in
  // the attribute.
  return Esc(url);
}

// A blank and the mailto anchor of an address.
std::string MailLink(std::string_view address) {
  // The visible address is escaped on its own, apart from the URL.
  return " <A HREF=\"" + MailtoUrl(address) + "\">(" + Esc(address) + ")</A>";
}

std::string LinkToNumber(const MsgPageContext& ctx, int32_t number) {
  // The last argument tells MessageLink whether the page is in read mode.
  return MessageLink(ctx.session.openArea, number, ctx.templateName, ctx.mode == PageMode::kRead);
}

// A link to the message of id `id`; empty when it is not there (in mail
// mode also when it is not the reader's).
std::string LinkToId(MsgPageContext& ctx, int32_t id) {
  MsgHeader h{};
  if (!ReadById(ctx.session, id, h) || (ctx.mailMode && !MailPasses(ctx, h))) return {};
  return LinkToNumber(ctx, Number(h));
}

// A link to the reader's mail `number` along the mail chain; empty for none.
std::string LinkToMail(MsgPageContext& ctx, int32_t number) {
  MsgHeader h{};
  if (number == 0 || !ReadByNumber(ctx.session, number, h) || !MailPasses(ctx, h)) return {};
  return LinkToNumber(ctx, number);
}

// Reads a 32-bit value from the reader's mail member record at `offset`.
int32_t MemberMail(const MsgPageContext& ctx, int offset) { return kz_get_i32(ctx.mailMember.data(), offset); }

// The area the conference-list tokens speak of: the listed one in mode 2,
// else the open one.
std::string TokenArea(const MsgPageContext& ctx) {
  return ctx.mode == PageMode::kConf ? ListRecName(ctx.listRec) : ctx.session.openArea;
}

// A list page link from `start` in `direction`; in mail mode the start is
// page-size steps along the mail chain from the list's start.
std::string PageLink(MsgPageContext& ctx, const SERVERDATA* sd, int64_t start, int direction) {
  // In mail mode the start passed in is ignored and replaced by a walk along the mail chain from
  // the list start.
  if (ctx.mailMode) start = FollowMailChain(ctx, ctx.listStart, ctx.pageSize, direction > 0);
  // The start is clamped to 32 bits before AdjustListStart fixes it for the area.
  const int32_t adjusted = AdjustListStart(ctx.session, Clamp32(start), ctx.pageSize, direction, sd);
  return ListLink(ctx.session.openArea, adjusted, ctx.pageSize, ctx.templateName);
}

// "$REPLIES": the next message of the thread becomes current; at the end
// (or at a message met before) the page's own message comes back.
std::string NextReply(MsgPageContext& ctx) {
  if (ctx.mode != PageMode::kRead && ctx.mode != PageMode::kList) return {};
  // The page's own id is seeded into the set, so a thread that loops back to it ends the walk.
  if (ctx.repliesMet.empty() && ctx.hasOwn) ctx.repliesMet.insert(Id(ctx.own));
  int32_t next = I32(ctx.header, KZ_MSGHDR_NEXT_THREAD);
  MsgHeader h{};
  // In mail mode the siblings addressed to others are passed over.
  while (ctx.mailMode && ctx.current && next != 0 && ctx.repliesMet.count(next) == 0 && ReadById(ctx.session, next, h) &&
         !MailPasses(ctx, h)) {
    ctx.repliesMet.insert(next);
    next = I32(h, KZ_MSGHDR_NEXT_THREAD);
  }
  // The next reply becomes the current header, and its lines are dropped so that $TEXT unpacks the
  // new message.
  if (ctx.current && next != 0 && ctx.repliesMet.count(next) == 0 && ReadById(ctx.session, next, h)) {
    ctx.repliesMet.insert(next);
    ctx.header = h;
    ctx.DropLines();
    return "1";
  }
  // The walk resets: the header returns to the page's own message, and the cleared set lets a
  // later $REPLIES loop start over.
  ctx.header = ctx.own;
  ctx.current = ctx.hasOwn;
  ctx.repliesMet.clear();
  ctx.DropLines();
  return {};
}

// Opens the area the new-message tokens speak of and looks the reader up
// as its member when the area changed; false when the area does not open.
bool NewState(MsgPageContext& ctx, const SERVERDATA* sd) {
  std::string area = TokenArea(ctx);
  if (area.empty()) return false;
  // In conference mode the listed area is opened. In other modes the open area is already the one
  // in use.
  if (ctx.mode == PageMode::kConf && !kzbind::OpenSub(ctx.session, area, true, true, true)) return false;
  // A new area drops the cached member, so the lookup runs again. For the same area, the record
  // found earlier is reused across tokens.
  if (area != ctx.memberArea) {
    ctx.memberArea = area;
    ctx.memberRecord = 0;
    ctx.member.fill(0);
  }
  const std::string_view login = LoginName(sd);
  // The lookup runs only while no record is cached and there is a login. A failed lookup leaves
  // the record at 0, so it is tried again on the next call.
  if (ctx.memberRecord == 0 && !login.empty()) {
    MemberRec m{};
    ctx.memberRecord = kzbind::MSearch(ctx.session, login, m.data());
    if (ctx.memberRecord != 0) ctx.member = m;
  }
  return true;
}

std::string NewTokens(MsgPageContext& ctx, const SERVERDATA* sd, int32_t code) {
  if (!NewState(ctx, sd)) return {};
  const kzbind::EngineSession& s = ctx.session;
  // The values are widened to 64 bits, so `last - high` cannot overflow.
  const int64_t last = AreaLast(s), first = AreaFirst(s), count = AreaCount(s);
  const bool member = ctx.memberRecord != 0;
  const int64_t high = member ? HighRead(ctx.member) : 0;
  switch (code) {
    case kTokNew:
      // A visitor who is not a member has a high-read mark of 0, so "1" is shown whenever the
      // area's last number is above 0.
      return Flag(high < last);
    case kTokNewTotal:
      if (!member) return Int(count);
      // For example, last 120, high 100 and count 15 give min(20, 15) = 15. A high at or past last
      // gives 0.
      return Int(last - high > 0 ? std::min(last - high, count) : 0);
    default:
      // $NEWMSG gives the first unread number, never below the area's first. For example, high 5
      // with first 10 gives 10.
      return Int(member ? std::max(high + 1, first) : first);
  }
}

std::string RawValue(MsgPageContext& ctx, SERVERDATA* sd, int32_t code, std::string_view args) {
  kzbind::EngineSession& s = ctx.session;
  const MsgHeader& h = ctx.header;
  const bool conf = ctx.mode == PageMode::kConf;
  const bool postForm = ctx.mode == PageMode::kPostForm;
  // A post form with a nonzero position is a reply to the header's message.
  const bool replying = postForm && ctx.position != 0;
  switch (code) {
    case kTokText:
      if (conf) return {};
      // The lines are unpacked once per message, on first use, and the index restarts at 0. The
      // flag is "1" while unread lines remain.
      if (!ctx.linesLoaded && ctx.current) {
        kzbind::InitLineList(ctx.lines);
        kzbind::UnpackMsg(s, I32(h, KZ_MSGHDR_TEXT), ctx.lines, HasAddressLine(h));
        ctx.linesLoaded = true;
        ctx.lineIndex = 0;
      }
      return Flag(ctx.lineIndex < ctx.lines.Count());
    case kTokLine: {
      std::string line(ctx.lines.Line(ctx.lineIndex));
      // Each $LINE advances the index, so the next $TEXT checks the following line.
      ++ctx.lineIndex;
      // With the "strip" argument, colour codes are removed before escaping.
      if (plugin::ContainsText("strip", args)) line = StripColourCodes(line);
      return Esc(line);
    }
    case kTokResetText:
      ctx.DropLines();
      return {};
    case kTokTo:
      // A mail link is added only for a message sent to an Internet recipient.
      return Esc(ToName(h)) + (Kind(h) == KZ_MSGKIND_INTERNET_RECIPIENT ? MailLink(Address(ctx)) : "");
    case kTokFrom:
      // On the post form, a reply shows the original sender's name and a new post shows "All".
      if (postForm) return replying ? Esc(FromName(h)) : "All";
      return Esc(FromName(h)) + (Kind(h) == KZ_MSGKIND_SENDER_ADDRESS ? MailLink(Address(ctx)) : "");
    case kTokFromName:
      return Esc(FromName(h));
    case kTokToName:
      return Esc(ToName(h));
    case kTokSubj:
      // When replying, the subject is derived from the original's subject by ReplySubject; a new
      // post starts empty.
      if (postForm) return replying ? Esc(ReplySubject(Subject(h))) : "";
      return Esc(Subject(h));
    case kTokDay:
      return std::string(kzbind::EngineWeekdayName(HeaderDate(h)));
    case kTokDate: {
      const kzbind::EngineDate d = HeaderDate(h);
      // The year byte counts from 1900.
      return Int(plugin::DayNumber(d.year + 1900, d.month, d.day));
    }
    case kTokTime:
      // Gives seconds since midnight: 13:05 gives 13*3600 + 5*60 = 47100.
      return Int(h[KZ_MSGHDR_HOUR] * 3600 + h[KZ_MSGHDR_MINUTE] * 60);
    case kTokMsg:
      return ctx.current ? LinkToNumber(ctx, Number(h)) : "";
    case kTokNext:
    case kTokPrev: {
      const bool next = code == kTokNext;
      // Read mode follows the header's own next and previous pointers. In mail mode these are the
      // mail-chain pointers, and a target must belong to the reader.
      if (ctx.mode == PageMode::kRead) {
        if (ctx.mailMode) return LinkToMail(ctx, I32(h, next ? KZ_MSGHDR_NEXT_MAIL : KZ_MSGHDR_PREV_MAIL));
        const int32_t n = I32(h, next ? KZ_MSGHDR_NEXT_NUMBER : KZ_MSGHDR_PREV_NUMBER);
        return n != 0 ? LinkToNumber(ctx, n) : "";
      }
      if (ctx.mode != PageMode::kList) return {};
      const int64_t size = ctx.pageSize;
      // List mode moves one page from the list start: start 41 with size 20 gives 61 next and 21
      // previous, before adjustment.
      return PageLink(ctx, sd, ctx.listStart + (next ? size : -size), next ? 1 : -1);
    }
    case kTokNum:
      return Int(conf ? ctx.position : Number(h));
    case kTokTotal:
      if (!conf) return Int(AreaCount(s));
      // Conference mode opens the listed area to count its messages, and gives 0 when that fails.
      return Int(kzbind::OpenSub(s, TokenArea(ctx), true, true, false) ? AreaCount(s) : 0);
    case kTokTitle:
      return Esc(conf ? ListRecTitle(ctx.listRec) : AreaTitle(s));
    case kTokName:
      return Esc(TokenArea(ctx));
    case kTokList:
      return NextListItem(ctx, sd, args);
    case kTokLast:
      // Mail mode uses the member record's own first and last mail numbers instead of the area's.
      return Int(ctx.mailMode ? MemberMail(ctx, KZ_MEMBER_LAST_MAIL) : AreaLast(s));
    case kTokFirst:
      return Int(ctx.mailMode ? MemberMail(ctx, KZ_MEMBER_FIRST_MAIL) : AreaFirst(s));
    case kTokOrig:
      return LinkToId(ctx, I32(h, KZ_MSGHDR_PARENT));
    case kTokReplies:
      return NextReply(ctx);
    case kTokThreadNext:
    case kTokThreadPrev: {
      const std::string link =
          LinkToId(ctx, I32(h, code == kTokThreadNext ? KZ_MSGHDR_NEXT_THREAD : KZ_MSGHDR_PREV_THREAD));
      // With no neighbour in the thread, a current message links to itself.
      return !link.empty() || !ctx.current ? link : LinkToNumber(ctx, Number(h));
    }
    case kTokTop:
      // The top link appears only when the message is not itself the thread's root.
      return I32(h, KZ_MSGHDR_ROOT) != Id(h) ? LinkToId(ctx, I32(h, KZ_MSGHDR_ROOT)) : "";
    case kTokThreads:
      return Flag(I32(h, KZ_MSGHDR_PREV_THREAD) != 0 || I32(h, KZ_MSGHDR_NEXT_THREAD) != 0);
    case kTokIsReply:
      return Flag(I32(h, KZ_MSGHDR_ROOT) != Id(h));
    case kTokKey:
      return Esc(ctx.searchKey);
    case kTokForm:
      return Esc(ctx.templateName);
    case kTokUid:
      return Int(ctx.current ? Id(h) : 0);
    case kTokIsFirst:
      // The result is "1" only for a current message whose number equals the first number (the
      // reader's first mail in mail mode).
      return Flag(ctx.current && Number(h) == (ctx.mailMode ? MemberMail(ctx, KZ_MEMBER_FIRST_MAIL) : AreaFirst(s)));
    case kTokIsLast:
      return Flag(ctx.current && Number(h) == (ctx.mailMode ? MemberMail(ctx, KZ_MEMBER_LAST_MAIL) : AreaLast(s)));
    case kTokAnonymous:
      return Flag(AreaAnonymous(s));
    case kTokIsOwner:
      return Flag(IsOwner(LoginName(sd), h));
    case kTokIsAdmin:
      return Flag(CheckConfAccess(sd, TokenArea(ctx), ConfAccess::kModerate));
    case kTokCanPost:
      return Flag(CheckConfAccess(sd, TokenArea(ctx), ConfAccess::kWrite));
    case kTokEmail:
      return Kind(h) == KZ_MSGKIND_SENDER_ADDRESS ? Esc(Address(ctx)) : "";
    case kTokNew:
    case kTokNewTotal:
    case kTokNewMsg:
      return NewTokens(ctx, sd, code);
    case kTokReplyCount:
      return Int(I32(h, KZ_MSGHDR_REPLIES));
    case kTokFile:
      return Esc(AttachedFile(h));
    default:
      return {};
  }
}

}  // namespace

TokenEntry* MsgTokenTable() noexcept { return g_tokens.data(); }

std::string TokenValue(MsgPageContext& ctx, SERVERDATA* sd, int32_t code, std::string_view args) {
  // The buffer holds kMaxTokenValue bytes plus a terminator. A longer value is cut to
  // kMaxTokenValue bytes before translation and escaping.
  std::array<char, kMaxTokenValue + 1> buf{};
  const std::string raw = RawValue(ctx, sd, code, args);
  const std::size_t n = std::min(raw.size(), kMaxTokenValue);
  std::memcpy(buf.data(), raw.data(), n);
  buf[n] = '\0';
  // With the "translate" argument, the terminated buffer is converted in place from DOS to ANSI
  // characters.
  if (plugin::ContainsText("translate", args)) plugin::TranslateCharset(buf.data(), plugin::kDosToAnsi);
  // EscapeTagOpen works within the buffer's full size and returns the length that is kept.
  const std::size_t length = plugin::EscapeTagOpen(buf.data(), buf.size());
  return std::string(buf.data(), length);
}

// Always returns 1. `out` is cleared first, so a null context leaves an empty string.
int32_t MsgDispatch(SERVERDATA* sd, int32_t code, char* args, void* context, char* out) {
  if (!out) return 1;
  out[0] = '\0';
  if (!context) return 1;
  // Null arguments are treated as empty.
  const std::string value = TokenValue(*static_cast<MsgPageContext*>(context), sd, code, args ? args : "");
  // The terminator is copied too, so `out` needs room for the value's length plus one.
  std::memcpy(out, value.c_str(), value.size() + 1);
  return 1;
}

}  // namespace lark::forums
