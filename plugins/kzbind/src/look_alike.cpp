// Look-alike forms of names over ICU: compatibility normalisation, small
// capitals, case folding and the spoof checker's confusable skeleton.
#include "look_alike.h"

#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/uspoof.h>

#include <algorithm>
#include <array>
#include <string>
#include <string_view>
#include <utility>

namespace lark::kzbind {
namespace {

// Rounds of folding and skeleton at most: the form is stable after one or
// two for every name seen, and bounded whatever comes.
constexpr int kFoldRounds = 4;

// The parts of a character's name that make it a small capital; the same
// name with "CAPITAL LETTER" in their place names its capital letter
// ("LATIN LETTER SMALL CAPITAL A" and "LATIN CAPITAL LETTER A").
constexpr const char* kSmallCapitalNames[] = {"LETTER SMALL CAPITAL ", "SMALL CAPITAL LETTER "};
constexpr std::string_view kCapitalLetter = "CAPITAL LETTER ";
// Longer than any character name.
constexpr int32_t kCharNameMax = 128;

// The spoof checker, opened once; null when ICU cannot give one. Its
// skeleton call is safe from several threads at once.
class SpoofChecker {
 public:
  SpoofChecker() {
    UErrorCode status = U_ZERO_ERROR;
    checker_ = uspoof_open(&status);
    if (U_FAILURE(status) && checker_) {
      uspoof_close(checker_);
      checker_ = nullptr;
    }
  }
  ~SpoofChecker() {
    if (checker_) uspoof_close(checker_);
  }
  SpoofChecker(const SpoofChecker&) = delete;
  SpoofChecker& operator=(const SpoofChecker&) = delete;

  const USpoofChecker* get() const noexcept { return checker_; }

 private:
  USpoofChecker* checker_ = nullptr;
};

const USpoofChecker* Checker() {
  static const SpoofChecker checker;
  return checker.get();
}

// ICU's normalisers are process-wide singletons; null when unavailable.
const icu::Normalizer2* Nfkc() {
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* n = icu::Normalizer2::getNFKCInstance(status);
  return U_SUCCESS(status) ? n : nullptr;
}

const icu::Normalizer2* NfkcCasefold() {
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* n = icu::Normalizer2::getNFKCCasefoldInstance(status);
  return U_SUCCESS(status) ? n : nullptr;
}

icu::UnicodeString Normalized(const icu::Normalizer2* n, const icu::UnicodeString& s) {
  if (!n) return s;
  UErrorCode status = U_ZERO_ERROR;
  icu::UnicodeString out = n->normalize(s, status);
  return U_SUCCESS(status) ? out : s;
}

// The capital letter of a small capital; any other character as it is.
UChar32 CapitalOf(UChar32 c) {
  if (c < 0x80 || u_charType(c) != U_LOWERCASE_LETTER) return c;
  char name[kCharNameMax];
  UErrorCode status = U_ZERO_ERROR;
  const int32_t length = u_charName(c, U_UNICODE_CHAR_NAME, name, kCharNameMax, &status);
  if (U_FAILURE(status) || length <= 0 || length >= kCharNameMax) return c;
  std::string text(name, static_cast<std::size_t>(length));
  for (std::string_view part : kSmallCapitalNames) {
    const std::size_t at = text.find(part);
    if (at == std::string::npos) continue;
    text.replace(at, part.size(), kCapitalLetter);
    status = U_ZERO_ERROR;
    const UChar32 capital = u_charFromName(U_UNICODE_CHAR_NAME, text.c_str(), &status);
    return U_SUCCESS(status) ? capital : c;
  }
  return c;
}

icu::UnicodeString WithCapitals(const icu::UnicodeString& s) {
  icu::UnicodeString out;
  for (int32_t i = 0; i < s.length(); i = s.moveIndex32(i, 1)) out.append(CapitalOf(s.char32At(i)));
  return out;
}

icu::UnicodeString Skeleton(const icu::UnicodeString& s) {
  const USpoofChecker* checker = Checker();
  if (!checker) return s;
  UErrorCode status = U_ZERO_ERROR;
  icu::UnicodeString out;
  uspoof_getSkeletonUnicodeString(checker, 0, s, out, &status);
  return U_SUCCESS(status) ? out : s;
}

std::string Utf8(const icu::UnicodeString& s) {
  std::string out;
  s.toUTF8String(out);
  return out;
}

LookAlikeForms IcuForms(std::u32string_view run) {
  const icu::UnicodeString text =
      icu::UnicodeString::fromUTF32(reinterpret_cast<const UChar32*>(run.data()), static_cast<int32_t>(run.size()));
  const icu::Normalizer2* fold = NfkcCasefold();
  // Compatibility forms first, so that a fullwidth or mathematical small
  // capital reaches its capital too, and again after: a capital may have one.
  const icu::UnicodeString plain = Normalized(Nfkc(), WithCapitals(Normalized(Nfkc(), text)));

  LookAlikeForms forms;
  forms.shape = Utf8(Normalized(fold, Skeleton(plain)));
  icu::UnicodeString folded = plain;
  for (int round = 0; round < kFoldRounds; ++round) {
    icu::UnicodeString next = Skeleton(Normalized(fold, folded));
    if (next == folded) break;
    folded = std::move(next);
  }
  forms.folded = Utf8(folded);
  return forms;
}

// The forms of each ASCII character, made once. Each step works on an ASCII
// character alone (none decomposes, composes or reorders with its
// neighbours, nor does what the skeleton makes of it), so the forms of an
// ASCII run are its characters' forms one after the other.
const std::array<LookAlikeForms, 0x80>& AsciiForms() {
  static const std::array<LookAlikeForms, 0x80> table = [] {
    std::array<LookAlikeForms, 0x80> t;
    for (char32_t c = 0; c < 0x80; ++c) t[c] = IcuForms(std::u32string_view(&c, 1));
    return t;
  }();
  return table;
}

}  // namespace

LookAlikeForms LookAlikeFormsOf(std::u32string_view run) {
  if (!std::ranges::all_of(run, [](char32_t c) { return c < 0x80; })) return IcuForms(run);
  const std::array<LookAlikeForms, 0x80>& ascii = AsciiForms();
  LookAlikeForms forms;
  for (char32_t c : run) {
    forms.shape += ascii[c].shape;
    forms.folded += ascii[c].folded;
  }
  return forms;
}

}  // namespace lark::kzbind
