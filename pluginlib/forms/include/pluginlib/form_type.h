// A posted form: the body of a POST url-decoded, as it arrives in blocks,
// into up to 1,024 named fields, packed into terminated values when the
// body ends, and adjusted by the value modifiers written into the names.
//
// Decoding: "&" starts the next field, the first "=" of a field switches
// from its name to its value and no "=" is ever kept, "+" is a blank, and
// "%" with two hexadecimal digits is the byte they give, which is then an
// ordinary character whatever it is. A "%" not followed by two hexadecimal
// digits is kept as written and the byte that broke the escape keeps its
// own meaning. Names are upper-cased (ASCII) and cut at 32 characters;
// values are bytes and keep their length ("%00" is a byte of the value).
// A body cut into blocks anywhere decodes as the whole body does.
//
// Limits: value bytes beyond the form's maximum, fields beyond 1,024 (every
// byte after the 1,024th field ends) and bytes lost to a failed allocation
// are dropped, and the form records that it overflowed. A command that
// stores what a form carries refuses an overflowed form.
//
// The modifiers are conveniences for template authors, not protection: the
// sender chooses the field names, and with them the modifiers, so no code
// may rely on one to make a value safe for SQL, a filter or HTML.
//
// A form is touched by the calls of its own connection, which never
// overlap, and afterwards by the one thread that builds the page.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

#include "pluginlib/counted.h"
#include "pluginlib/temp_field.h"

namespace lark::plugin {

inline constexpr int32_t kMaxFormFields = 1024;
inline constexpr int32_t kMaxFieldName = 32;

struct FormField {
  int32_t started = 0;      // 1 once the field got its first byte
  int32_t valueLength = 0;  // bytes of the packed value (NULs included)
  char name[kMaxFieldName + 1] = {};
  CountedBuffer value;      // valueLength bytes and a NUL; null until packed
  TempFieldType receiving;  // the value's bytes while the body arrives
  int32_t fetched = 0;      // set by a lookup by name

  const char* Value() const noexcept { return value ? value.get() : ""; }
  std::string_view ValueBytes() const noexcept {
    return value ? std::string_view(value.get(), static_cast<std::size_t>(valueLength)) : std::string_view();
  }
};

class FormType {
 public:
  // A new form with copies of url and outPath; null when memory is short.
  static std::shared_ptr<FormType> Create(int32_t cid, std::string_view url, std::string_view outPath,
                                          int32_t maxBytes) noexcept;

  // Use Create; public for the shared allocation only.
  FormType(int32_t cid, int32_t maxBytes) noexcept : cid_(cid), maxBytes_(maxBytes) {}
  FormType(const FormType&) = delete;
  FormType& operator=(const FormType&) = delete;

  // Decodes one block of the body.
  void Decode(std::string_view block) noexcept;
  // The body has ended: a pending escape is kept as written and the
  // values are packed.
  void Finish() noexcept;
  // Turns the received bytes of every field into its terminated value. A
  // field that already has a value and received nothing since keeps it.
  void PackData() noexcept;
  // Applies the modifiers of every field's name to its value, from the end
  // of the name, and cuts the name at each "@" after its first character.
  void Interpret() noexcept;
  // A CRC-32 chain from 0xFFFFFFFE over each field's name and then its
  // value, as terminated texts, case kept, in field order.
  int32_t Checksum() const noexcept;

  // Index of the first field named `name` (without case), -1 when none.
  int32_t FindField(std::string_view name) const noexcept;
  // The value of that field, marked fetched; "" when there is none.
  const char* FieldValue(std::string_view name) noexcept;
  // The value of field `index`; "" when out of range or missing.
  const char* ValueAt(int32_t index) const noexcept;

  int32_t Cid() const noexcept { return cid_; }
  const char* Url() const noexcept { return url_.get(); }
  const char* OutPath() const noexcept { return outPath_.get(); }
  int32_t FieldCount() const noexcept { return fieldCount_; }
  const FormField& Field(int32_t index) const noexcept { return fields_[index]; }
  bool Overflowed() const noexcept { return overflowed_; }
  int32_t StoredBytes() const noexcept { return stored_; }
  int32_t Blocks() const noexcept { return blocks_; }

 private:
  // Where the decoder is within an escape.
  enum class Escape : int32_t { kNone = -1, kAfterPercent = 0, kAfterFirstDigit = 1 };
  // What ordinary characters go to; kDropped once the fields are used up.
  enum class Side : int32_t { kName = 0, kValue = 1, kDropped = 2 };

  void Step(char c) noexcept;
  void Meaning(char c) noexcept;
  void Ordinary(char c) noexcept;
  void EndEscape() noexcept;

  int32_t cid_;
  CountedBuffer url_;
  CountedBuffer outPath_;
  int32_t stored_ = 0;
  int32_t maxBytes_;
  int32_t blocks_ = 0;
  Escape escape_ = Escape::kNone;
  char firstDigit_ = 0;
  int32_t fieldCount_ = 0;
  int32_t nameLength_ = 0;
  Side side_ = Side::kName;
  bool overflowed_ = false;
  FormField fields_[kMaxFormFields];
};

}  // namespace lark::plugin
