// The page tokens of the file library.
#include "filelib/tokens.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "filelib/list_walk.h"
#include "kzbind/engine_calls.h"
#include "pluginlib/charset.h"
#include "pluginlib/day_number.h"
#include "pluginlib/text_search.h"

namespace lark::filelib {
namespace {

// Produces the text of the file library's template tokens. FileTokenTable hands out this
// name-to-code table, and FileDispatch is the callback that takes a code, its arguments and the
// page's FilePageContext. RawTokenValue picks the value from the context; FinishTokenValue then
// cuts it, optionally translates its charset and escapes markup before the value is copied to the
// host's buffer. Some tokens change the context as they are read: $LINE advances lineIndex,
// $ACCESSMODE sets the mode later directory checks use, $LIST steps the list walk and $TOTAL on
// the directory list reopens a directory.
std::array<TokenEntry, kFileTokenCount> g_tokens{{
    {kTokName, "$NAME"},       {kTokText, "$TEXT"},         {kTokLine, "$LINE"},
    {kTokShort, "$SHORT"},     {kTokLong, "$LONG"},         {kTokDay, "$DAY"},
    {kTokDate, "$DATE"},       {kTokTotal, "$TOTAL"},       {kTokTitle, "$TITLE"},
    {kTokDir, "$DIR"},         {kTokKey, "$KEY"},           {kTokForm, "$FORM"},
    {kTokList, "$LIST"},       {kTokSize, "$SIZE"},         {kTokPath, "$PATH"},
    {kTokRange, "$RANGE"},     {kTokMore, "$MORE"},         {kTokNext, "$NEXT"},
    {kTokDownloads, "$DOWNLOADS"}, {kTokIsAdmin, "$ISADMIN"}, {kTokAccessMode, "$ACCESSMODE"},
    {kTokLibraries, "$LIBRARIES"},
}};

// A flag token is "1" when set and an empty value otherwise.
std::string Flag(bool on) { return on ? "1" : ""; }

bool HasLongDescription(const FilePageContext& c) { return c.hasFile && DescriptionHead(c.file) != 0; }

// The long description, read once per file.
const kzbind::LineList& Description(FilePageContext& c) {
  // The description is fetched on first use and kept in this context, so a $TEXT/$LINE loop over
  // many lines reads it from the engine only once.
  if (!c.descriptionLoaded) {
    kzbind::InitLineList(c.description);
    kzbind::GetDescription(c.session, DescriptionHead(c.file), c.description);
    c.descriptionLoaded = true;
  }
  return c.description;
}

// The lines $TEXT and $LINE go through: the long description, or the two
// extra lines.
int LineCount(FilePageContext& c) {
  if (!c.hasFile) return 0;
  if (HasLongDescription(c)) return Description(c).Count();
  // Without a long description the two extra lines stand in, so the count is 2 even when both are
  // empty; TextToken then reports whether each one has text.
  return 2;
}

std::string LineAt(FilePageContext& c, int index) {
  if (HasLongDescription(c)) return std::string(Description(c).Line(index));
  return ExtraLine(c.file, index);
}

// $TEXT tells whether line lineIndex exists and has text, without moving on: past the end it is
// empty, a description line always counts, and an extra line counts only when it is not empty.
std::string TextToken(FilePageContext& c) {
  if (c.lineIndex >= LineCount(c)) return {};
  if (HasLongDescription(c)) return "1";
  return Flag(!ExtraLine(c.file, c.lineIndex).empty());
}

std::string LineToken(FilePageContext& c) {
  if (c.lineIndex >= LineCount(c)) return {};
  // Post-increment: yields the line at lineIndex and moves to the next, so repeated $LINE tokens
  // walk the lines; with 3 description lines the fourth $LINE is empty.
  return LineAt(c, c.lineIndex++);
}

std::string LongToken(FilePageContext& c) {
  if (!c.hasFile) return {};
  // Without a long description, $LONG is "1" when either extra line has text; otherwise it is "1"
  // when any description line is not blank.
  if (!HasLongDescription(c)) return Flag(!ExtraLine(c.file, 0).empty() || !ExtraLine(c.file, 1).empty());
  for (const std::string& line : Description(c).Lines())
    if (!line.empty()) return "1";
  return {};
}

bool DirectoryCounts(FilePageContext& c, const SERVERDATA* sd) {
  // On the directory list the entry's directory is checked and opened again on each call, and
  // dirOpen records the result; other pages use dirOpen as it stands.
  if (c.mode == PageMode::kDirectories)
    c.dirOpen = !c.currentDir.empty() && CheckDirAccess(c.services, sd, c.currentDir, c.accessMode) &&
                OpenExactDir(c.session, c.currentDir, false);
  return c.dirOpen && c.session.dirHeader;
}

std::string TitleToken(FilePageContext& c) {
  // On the directory list the title comes from the current list record; elsewhere it comes from
  // the open directory's header.
  if (c.mode == PageMode::kDirectories) return ShortField(c.listRec.data(), KZ_LISTREC_TITLE, KZ_LISTREC_TITLE_FIELD);
  if (!c.dirOpen || !c.session.dirHeader) return {};
  return ShortField(c.session.dirHeader, KZ_DIRHDR_TITLE, KZ_DIRHDR_TITLE_FIELD);
}

std::string NameToken(FilePageContext& c, std::string_view args) {
  if (c.mode == PageMode::kDirectories) return c.currentDir;
  if (!c.hasFile) return {};
  std::string name = FileName(c.file);
  // An argument starting with '*' turns dots into '*', so GAME1.ZIP becomes GAME1*ZIP, the form a
  // file name takes as a URL parameter.
  if (!args.empty() && args.front() == '*') std::replace(name.begin(), name.end(), '.', '*');
  return name;
}

std::string MoreToken(const FilePageContext& c) {
  switch (c.mode) {
    case PageMode::kFiles:
      return Flag(c.stack && !c.stack->Empty());
    case PageMode::kNewFiles:
    case PageMode::kSearch:
      // More is offered only when the page filled exactly: with pageSize 10, shown 10 gives "1"
      // and shown 7 gives empty.
      return Flag(c.pageSize > 0 && c.shown == c.pageSize && c.dirOpen);
    default:
      return {};
  }
}

std::string NextToken(const FilePageContext& c) {
  // With pageSize 1 and template "find", a search at dirIndex 2, record 7 and current word 1 gives
  // "2.7.1.find.1"; new files with days 30 would give "30.2.7.1.find".
  const std::string tail = "." + std::to_string(c.pageSize) + "." + c.templateName;
  switch (c.mode) {
    case PageMode::kFiles: {
      const DirRecord* top = c.stack ? c.stack->Top() : nullptr;
      if (!top) return {};
      const std::string name = FileName(*top);
      // The base name of the top stacked record, up to its first dot: GAME1.ZIP gives GAME1.
      return name.substr(0, name.find('.'));
    }
    case PageMode::kNewFiles:
      return std::to_string(c.days) + "." + std::to_string(c.dirIndex) + "." + std::to_string(c.record) + tail;
    case PageMode::kSearch:
      return std::to_string(c.dirIndex) + "." + std::to_string(c.record) + tail + "." +
             std::to_string(c.words.current);
    default:
      return {};
  }
}

std::string LibrariesToken(const FilePageContext& c) {
  std::string out;
  // Words are numbered from 1 and joined with single spaces.
  for (int i = 1; i <= c.words.count; ++i) {
    if (i > 1) out += ' ';
    out += c.words.Word(i);
  }
  return out;
}

void SetAccessMode(FilePageContext& c, std::string_view args) {
  const std::string upper = UpperText(args);
  // WRITE is tested first, so an argument naming both gives write access; one naming neither
  // leaves the mode as it was.
  if (upper.find("WRITE") != std::string::npos)
    c.accessMode = AccessMode::kWrite;
  else if (upper.find("READ") != std::string::npos)
    c.accessMode = AccessMode::kRead;
}

// Appends `entity` or `c` to `out` when it fits kMaxTokenValue whole.
bool AppendEscaped(std::string& out, char c) {
  std::string_view piece;
  switch (c) {
    case '<':
      piece = "&lt;";
      break;
    case '>':
      piece = "&gt;";
      break;
    case '"':
      piece = "&quot;";
      break;
    default:
      piece = std::string_view(&c, 1);
  }
  // An entity goes in whole or not at all, and a false return ends the loop in FinishTokenValue,
  // so everything after it is dropped: after 4094 bytes a '<' is left out, while after 4090 bytes
  // a '"' still fits.
  if (out.size() + piece.size() > kMaxTokenValue) return false;
  out += piece;
  return true;
}

}  // namespace

TokenEntry* FileTokenTable() { return g_tokens.data(); }

std::string RawTokenValue(FilePageContext& c, SERVERDATA* sd, int32_t code, std::string_view args) {
  switch (code) {
    case kTokName:
      return NameToken(c, args);
    case kTokText:
      return TextToken(c);
    case kTokLine:
      return LineToken(c);
    case kTokShort:
      return c.hasFile ? ShortDescription(c.file) : std::string();
    case kTokLong:
      return LongToken(c);
    case kTokDay:
      return c.hasFile ? std::string(kzbind::EngineWeekdayName(FileDate(c.file))) : std::string();
    case kTokDate: {
      if (!c.hasFile) return {};
      const kzbind::EngineDate d = FileDate(c.file);
      // The stored year counts from 1900, so it is offset before it is turned into a day number.
      return std::to_string(plugin::DayNumber(d.year + 1900, d.month, d.day));
    }
    case kTokTotal:
      // "N/A" when the directory is not open or its header is missing.
      return DirectoryCounts(c, sd) ? std::to_string(kz_get_i32(c.session.dirHeader, KZ_DIRHDR_FILE_COUNT))
                                    : std::string("N/A");
    case kTokTitle:
      return TitleToken(c);
    case kTokDir:
      return c.currentDir;
    case kTokKey:
      return c.key;
    case kTokForm:
      return c.templateName;
    case kTokList:
      return Flag(NextListItem(c, sd, args));
    case kTokSize:
      // Sizes are kept in 128-byte units and shown in thousands of bytes, rounded down: 100 units
      // give 12800 / 1000 = 12. Widening to int64 first keeps the product from overflowing.
      return c.hasFile ? std::to_string(static_cast<int64_t>(SizeUnits(c.file)) * 128 / 1000) : std::string();
    case kTokPath:
      return c.hasFile ? kzbind::FilePath(c.session, c.file.data()) : std::string();
    case kTokRange:
      return std::to_string(c.pageSize);
    case kTokMore:
      return MoreToken(c);
    case kTokNext:
      return NextToken(c);
    case kTokDownloads:
      return c.hasFile ? std::to_string(Downloads(c.file)) : std::string();
    case kTokIsAdmin:
      return Flag(IsFileAdmin(c.services, sd));
    case kTokAccessMode:
      // Only changes the context; the token itself outputs nothing.
      SetAccessMode(c, args);
      return {};
    case kTokLibraries:
      return LibrariesToken(c);
    default:
      return {};
  }
}

std::string FinishTokenValue(std::string text, std::string_view args) {
  // The raw text is cut to kMaxTokenText before translation; escaping may lengthen it again, and
  // AppendEscaped bounds that to kMaxTokenValue.
  if (text.size() > kMaxTokenText) text.resize(kMaxTokenText);
  if (plugin::ContainsText("translate", args)) plugin::TranslateCharset(text.data(), plugin::kDosToAnsi);
  std::string out;
  out.reserve(text.size());
  for (char c : text)
    if (!AppendEscaped(out, c)) break;
  return out;
}

int32_t FileDispatch(SERVERDATA* sd, int32_t code, char* args, void* context, char* out) {
  if (!out) return 1;
  // Emptied first, so a missing context or an unknown code leaves an empty value; every path
  // returns 1.
  out[0] = '\0';
  if (!context) return 1;
  const std::string_view argText = args ? std::string_view(args) : std::string_view();
  const std::string value =
      FinishTokenValue(RawTokenValue(*static_cast<FilePageContext*>(context), sd, code, argText), argText);
  // Copies the terminator as well; the value is at most kMaxTokenValue bytes, so `out` must hold
  // that many plus one.
  std::memcpy(out, value.c_str(), value.size() + 1);
  return 1;
}

}  // namespace lark::filelib
