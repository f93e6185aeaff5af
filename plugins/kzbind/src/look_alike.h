// The forms under which names that look alike are equal: Unicode's
// confusable skeletons, with case set aside. Used by the board's name
// comparison (board_names.cpp), which removes what shows nothing first.
#pragma once

#include <string>
#include <string_view>

namespace lark::kzbind {

// The two look-alike forms of a run of code points, as UTF-8. Two runs look
// alike, whatever their case, when either form is equal:
// - `shape`: the confusable skeleton of the run, then case-folded, so
//   letters that only look alike in one case count ("I" and "l");
// - `folded`: the run case-folded, then its skeleton, repeated until it
//   stays, so a look-alike in the other case counts too (Cyrillic "а" and
//   "A", "0" and "o").
// Before either, compatibility forms become their plain letters (fullwidth,
// circled, mathematical and superscript letters) and a small capital its
// capital letter. Either form alone only ever joins names that case or
// looks join, never two names that differ in both.
struct LookAlikeForms {
  std::string shape;
  std::string folded;
};

// The forms of `run` (valid code points). A step whose Unicode data cannot
// be had is left out.
LookAlikeForms LookAlikeFormsOf(std::u32string_view run);

}  // namespace lark::kzbind
