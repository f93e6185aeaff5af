// The names the board itself holds, and how the web compares a name with
// them. The board's own user files hold its users and their aliases and
// the aliases of its alias file; the board reserves a few names for itself
// (its operator, the sender of an unsigned post, the recipient of a post to
// everyone). The web never hands such a name to a new user, and an
// anonymous sender may not call himself by one.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace lark::kzbind {

// The longest name the board stores (sender and recipient fields, user
// names, aliases): longer names are stored cut to it.
inline constexpr std::size_t kBoardNameMax = 25;

// The names the board reserves, upper case.
inline constexpr std::string_view kReservedBoardNames[] = {"SYSOP", "GUEST", "ALL"};

// The names of the board's user files as stored (up to 25 characters
// each); empty when they cannot be read. Each call reads them anew, so that
// a user the board program added since counts at once.
std::vector<std::string> BoardNames(std::string_view boardDir);

// BoardNames of the board folder a new engine session uses.
std::vector<std::string> BoardNames();

// `name` as the page shows it: every character that shows nothing and
// takes no room removed wherever it stands (controls, the soft hyphen, the
// zero-width, joining and direction characters, fillers, variation
// selectors, the object replacement character and the other
// default-ignorable and format characters, in UTF-8; in the board's single-byte forms the ANSI soft hyphen and the
// ANSI codes without a character). Blanks stay. Bytes that form no UTF-8
// sequence are read as single-byte characters.
std::string ShownName(std::string_view name);

// `name` as the board tells one name from another: ShownName without its
// blanks too (blanks, tabs, the no-break space in UTF-8, ANSI and DOS form,
// and the other Unicode blanks), wherever they stand, then cut to
// kBoardNameMax.
std::string BoardNameKey(std::string_view name);

// A name as the board tells it from others: its BoardNameKey, and that
// key's look-alike forms, made once for many comparisons. Two names are one
// when their keys look alike: Unicode's confusable skeletons are equal,
// case set aside (Cyrillic "\u0410" and Latin "A", "0" and "O", "I" and
// "l"), after fullwidth, mathematical and other compatibility letters and
// small capitals became their plain letters. Bytes of the key that form no
// UTF-8 sequence (the board's single-byte forms, or a UTF-8 character the
// cut split) are compared as they are: only the same byte at the same place
// matches them.
class BoardName {
 public:
  explicit BoardName(std::string_view name);

  // True when `other` is the same name for the board.
  bool Names(std::string_view other) const;
  bool Names(const BoardName& other) const;
  // The key has no character that shows.
  bool Empty() const noexcept { return empty_; }

 private:
  bool empty_ = true;
  std::string shape_;   // the key's characters by their skeletons, then without case
  std::string folded_;  // without case, then by their skeletons
};

// True when the two names are one for the board (BoardName::Names).
bool SameBoardName(std::string_view a, std::string_view b);

// True when `name` is one of kReservedBoardNames (as SameBoardName).
bool IsReservedBoardName(std::string_view name);

// True when the board holds `name` (as SameBoardName compares): one of
// kReservedBoardNames, or a name of its user files other than `except`.
bool BoardHoldsName(std::string_view name, std::string_view except = {});

}  // namespace lark::kzbind
