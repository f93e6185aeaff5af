// The state of one board page: handed to the template run as its context
// and advanced by the token callback (tokens.h) one token call at a time.
#pragma once

#include <cstdint>
#include <set>
#include <string>

#include "forums/records.h"
#include "kzbind/engine_session.h"
#include "kzbind/library_words.h"
#include "kzbind/line_list.h"

namespace lark::forums {

enum class PageMode : int { kRead = 0, kList = 1, kConf = 2, kPostForm = 3 };

// Longest search key a form gives.
inline constexpr std::size_t kSearchKeyMax = 59;
// Longest conference pattern a path gives.
inline constexpr std::size_t kConfPatternMax = 58;

struct MsgPageContext {
  MsgPageContext(kzbind::EngineSession& s, PageMode m, std::string name)
      : session(s), mode(m), templateName(std::move(name)) {}
  MsgPageContext(const MsgPageContext&) = delete;
  MsgPageContext& operator=(const MsgPageContext&) = delete;

  kzbind::EngineSession& session;
  PageMode mode;
  int lineIndex = 0;  // the next line $LINE gives
  int direction = 1;  // of a list: 1 forward, -1 backward
  int32_t listStart = 0;
  // List: messages per page (0: no limit); conference list: the areas.
  int32_t pageSize = 0;
  bool linesLoaded = false;
  kzbind::LineList lines;  // the current message's lines
  MsgHeader header{};      // the current message
  bool current = false;    // a current message is there
  // Message number (read, list), area index (conference list), or in a
  // post form 1 while replying to a message that was found.
  int32_t position = 0;
  std::string templateName;
  std::string searchKey;       // as given
  std::string searchKeyUpper;  // upper case, for the engine's text search
  bool searchText = true;      // the key is also looked for in texts

  // The conference list: the listed area and the words of $LIST.
  ListRec listRec{};
  kzbind::LibraryWords words;
  std::string pattern;  // the current word; empty after the last

  // New-message state: the user's member record in memberArea (0: not
  // looked up, or not a member).
  int32_t memberRecord = 0;
  MemberRec member{};
  std::string memberArea;

  // Mail mode (the area MAIL): the reader's mail name and alias, and their
  // member record (its first and last mail).
  bool mailMode = false;
  std::string mailName;
  std::string mailAlias;
  MemberRec mailMember{};

  // Walks that token calls drive. The page's own message ($REPLIES comes
  // back to it) and the ids $REPLIES met since it left it; whether $LIST
  // has started, the items it counted and the numbers it met, and the
  // engine's error count when it started.
  MsgHeader own{};
  bool hasOwn = false;
  std::set<int32_t> repliesMet;
  bool listStarted = false;
  int32_t listCount = 0;
  std::set<int32_t> listMet;
  int32_t errorMark = 0;

  // The current message becomes `h`, as the page's own, its lines dropped.
  void SetOwnMessage(const MsgHeader& h);
  // Drops the loaded lines; the next $TEXT loads them again.
  void DropLines();
};

}  // namespace lark::forums
