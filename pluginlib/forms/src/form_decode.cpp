// The streaming url-decoder of a form body: a state machine over bytes
// (the escape state and the name/value side), so that a block boundary
// anywhere, even inside an escape, changes nothing.
#include <array>
#include <cstdint>

#include "pluginlib/ascii.h"
#include "pluginlib/form_type.h"

namespace lark::plugin {
namespace {

// What a byte means outside an escape.
enum class ByteClass : uint8_t { kOrdinary, kPercent, kAmpersand, kEquals, kPlus };

// Every byte not set here stays kOrdinary, the value-initialised first enumerator, so only these
// four bytes have a meaning outside an escape.
constexpr std::array<ByteClass, 256> MakeClasses() {
  std::array<ByteClass, 256> t{};
  t['%'] = ByteClass::kPercent;
  t['&'] = ByteClass::kAmpersand;
  t['='] = ByteClass::kEquals;
  t['+'] = ByteClass::kPlus;
  return t;
}
constexpr std::array<ByteClass, 256> kClasses = MakeClasses();

// The value of a hexadecimal digit, -1 for any other byte.
constexpr std::array<int8_t, 256> MakeHex() {
  std::array<int8_t, 256> t{};
  for (auto& v : t) v = -1;
  for (int i = 0; i < 10; ++i) t['0' + i] = static_cast<int8_t>(i);
  for (int i = 0; i < 6; ++i) t['A' + i] = t['a' + i] = static_cast<int8_t>(10 + i);
  return t;
}
constexpr std::array<int8_t, 256> kHex = MakeHex();

// The cast through uint8_t makes bytes above 0x7F, negative when char is signed, index 128 to 255
// instead of before the table.
int HexOf(char c) noexcept { return kHex[static_cast<uint8_t>(c)]; }

}  // namespace

// The escape state survives between calls, so "%4" ending one block and "1" starting the next
// decode as one byte "A"; once dropped, the rest of the block is skipped.
void FormType::Decode(std::string_view block) noexcept {
  ++blocks_;
  for (char c : block) {
    if (side_ == Side::kDropped) break;
    Step(c);
  }
}

void FormType::Step(char c) noexcept {
  switch (escape_) {
    case Escape::kNone:
      Meaning(c);
      return;
    case Escape::kAfterPercent:
      if (HexOf(c) >= 0) {
        // The digit itself is kept, not its value, so a broken escape can replay it as written.
        firstDigit_ = c;
        escape_ = Escape::kAfterFirstDigit;
        return;
      }
      escape_ = Escape::kNone;
      // "%z" gives "%" and then z with its own meaning, so "%&" keeps the "%" and still starts the
      // next field.
      Ordinary('%');
      Meaning(c);
      return;
    case Escape::kAfterFirstDigit:
      escape_ = Escape::kNone;
      if (HexOf(c) >= 0) {
        // The decoded byte goes to Ordinary, never to Meaning, so "%26" is a literal "&" and "%00"
        // a NUL byte of the value.
        Ordinary(static_cast<char>(HexOf(firstDigit_) * 16 + HexOf(c)));
        return;
      }
      Ordinary('%');
      Ordinary(firstDigit_);
      Meaning(c);
      return;
  }
}

void FormType::Meaning(char c) noexcept {
  switch (kClasses[static_cast<uint8_t>(c)]) {
    case ByteClass::kOrdinary:
      Ordinary(c);
      return;
    case ByteClass::kPercent:
      escape_ = Escape::kAfterPercent;
      return;
    case ByteClass::kAmpersand:
      if (side_ == Side::kDropped) return;
      if (fieldCount_ == kMaxFormFields) {
        // The 1,025th field: it and every later byte are dropped.
        side_ = Side::kDropped;
        overflowed_ = true;
        return;
      }
      ++fieldCount_;
      side_ = Side::kName;
      return;
    case ByteClass::kEquals:
      // An "=" already on the value side is dropped: "a=b=c" gives the value "bc".
      if (side_ == Side::kName) side_ = Side::kValue;
      return;
    case ByteClass::kPlus:
      Ordinary(' ');
      return;
  }
}

void FormType::Ordinary(char c) noexcept {
  if (side_ == Side::kDropped) return;
  // Bytes before any "&" open field 1 without one; "a&&b" counts three fields, the second never
  // started.
  if (fieldCount_ == 0) fieldCount_ = 1;
  FormField& f = fields_[fieldCount_ - 1];
  if (!f.started) {
    f.name[0] = '\0';
    f.receiving.Clear();
    f.value.reset();
    f.valueLength = 0;
    f.started = 1;
    nameLength_ = 0;
  }
  // Name bytes beyond 32 are lost without marking an overflow and never count against maxBytes_.
  if (side_ == Side::kName) {
    if (nameLength_ < kMaxFieldName) {
      f.name[nameLength_++] = UpperChar(c);
      f.name[nameLength_] = '\0';
    }
    return;
  }
  // stored_ totals every field's value bytes, so with maxBytes_ 8 the body "a=12345&b=6789" keeps
  // "12345" and "678" and marks the form overflowed.
  if (stored_ >= maxBytes_ || !f.receiving.AddByte(c)) {
    overflowed_ = true;
    return;
  }
  ++stored_;
}

void FormType::EndEscape() noexcept {
  const Escape pending = escape_;
  escape_ = Escape::kNone;
  if (pending == Escape::kNone) return;
  Ordinary('%');
  // At the end of the body, "%" comes out as "%" and "%4" as "%4".
  if (pending == Escape::kAfterFirstDigit) Ordinary(firstDigit_);
}

void FormType::Finish() noexcept {
  EndEscape();
  // Side returns to kName unless the fields are used up, so a dropped form stays dropped.
  if (side_ != Side::kDropped) side_ = Side::kName;
  PackData();
}

}  // namespace lark::plugin
