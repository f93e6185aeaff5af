// Reading a table description: a state machine over its lines, with the
// statements, field types, BLOB kinds and index flags as tables.
#include "dbload/description.h"

#include <array>
#include <charconv>
#include <span>

#include "platform/ascii.h"

namespace lark::dbload {
namespace {

using platform::EqualNoCase;

// Where in a description the reader stands.
enum class State {
  kOutside,  // between tables: TABLE
  kFields,   // after TABLE: FIELD, then PRIMARY, INDEX, ROW or END
  kIndexes,  // after PRIMARY or an INDEX: INDEX, ROW or END
  kRows,     // after a ROW: ROW or END
};

// A word of the description and what it stands for.
template <class T>
struct Named {
  std::string_view name;
  T value;
};

// The entry a word names (without case), or null.
template <class T, std::size_t N>
const Named<T>* Lookup(const std::array<Named<T>, N>& table, std::string_view word) {
  // A linear scan, case-insensitive, that returns the first entry whose name matches.
  for (const Named<T>& entry : table)
    if (EqualNoCase(entry.name, word)) return &entry;
  return nullptr;
}

// The type words FIELD accepts; any other word fails with "unknown field type".
constexpr std::array<Named<dbe::FieldType>, 13> kTypes = {{
    {"String", dbe::FieldType::String},
    {"Date", dbe::FieldType::Date},
    {"Blob", dbe::FieldType::Blob},
    {"Logical", dbe::FieldType::Logical},
    {"Int16", dbe::FieldType::Int16},
    {"Int32", dbe::FieldType::Int32},
    {"Float", dbe::FieldType::Float},
    {"Bcd", dbe::FieldType::Bcd},
    {"Bytes", dbe::FieldType::Bytes},
    {"Time", dbe::FieldType::Time},
    {"Timestamp", dbe::FieldType::Timestamp},
    {"UInt16", dbe::FieldType::UInt16},
    {"UInt32", dbe::FieldType::UInt32},
}};

constexpr std::array<Named<dbe::BlobKind>, 5> kBlobKinds = {{
    {"Memo", dbe::BlobKind::Memo},
    {"Binary", dbe::BlobKind::Binary},
    {"FmtMemo", dbe::BlobKind::FmtMemo},
    {"Graphic", dbe::BlobKind::Graphic},
    {"Ole", dbe::BlobKind::Ole},
}};

// Each flag word points to a bool member of IndexDesc, so Index() sets the flag through the member
// pointer without a switch.
constexpr std::array<Named<bool dbe::IndexDesc::*>, 3> kIndexFlags = {{
    {"UNIQUE", &dbe::IndexDesc::unique},
    {"NOCASE", &dbe::IndexDesc::caseInsensitive},
    {"DESCENDING", &dbe::IndexDesc::descending},
}};

// The largest size for String and Bytes fields.
constexpr std::uint16_t kMaxSized = 255;
constexpr std::uint16_t kMaxBcdPrecision = 32;

// The words of a line, split at blanks and tabs.
std::vector<std::string_view> Words(std::string_view line) {
  std::vector<std::string_view> out;
  std::size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    std::size_t j = i;
    while (j < line.size() && line[j] != ' ' && line[j] != '\t') ++j;
    // The j > i check keeps trailing blanks from adding an empty word.
    if (j > i) out.push_back(line.substr(i, j - i));
    i = j;
  }
  return out;
}

std::optional<std::uint16_t> Number(std::string_view text, std::uint16_t lo, std::uint16_t hi) {
  std::uint16_t v = 0;
  // from_chars accepts no sign or leading blank and must consume the whole text, so "20x", "-1"
  // and "70000" (too large for 16 bits) all fail, as does any value outside lo to hi.
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (ec != std::errc() || end != text.data() + text.size() || v < lo || v > hi) return std::nullopt;
  return v;
}

class Reader {
 public:
  explicit Reader(DescriptionError* error) : error_(error) {}

  std::optional<std::vector<DescribedTable>> Run(std::string_view text) {
    std::size_t pos = 0;
    while (pos < text.size()) {
      // A last line without a newline is still read; pos then moves past the end, which ends the
      // loop.
      std::size_t nl = text.find('\n', pos);
      if (nl == std::string_view::npos) nl = text.size();
      std::string_view line = text.substr(pos, nl - pos);
      pos = nl + 1;
      ++line_;
      // A carriage return from a CRLF ending is dropped, so the last word of each line comes out
      // clean.
      if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
      if (!Line(line)) return std::nullopt;
    }
    // Only Table leaves kOutside, and it appends a table first, so tables_.back() always exists
    // here.
    if (state_ != State::kOutside) {
      Fail("the table " + tables_.back().def.name + " has no END");
      return std::nullopt;
    }
    return std::move(tables_);
  }

 private:
  using Handler = bool (Reader::*)(std::string_view line, std::span<const std::string_view> words);
  struct Statement {
    std::string_view word;
    unsigned from;  // the states it may stand in, as In() bits
    Handler handler;
  };
  // Each State becomes one bit, so allowed states combine with |: In(kFields) | In(kIndexes) is
  // 0b0110.
  static constexpr unsigned In(State s) { return 1u << static_cast<unsigned>(s); }

  bool Line(std::string_view line) {
    const std::vector<std::string_view> words = Words(line);
    // Words never yields an empty word, so front() always has a character; any first word that
    // starts with '#' makes the whole line a comment.
    if (words.empty() || words[0].front() == '#') return true;
    using enum State;
    // This table fixes the order inside a table: FIELD is accepted only in kFields, so a FIELD
    // after an INDEX fails with "FIELD does not belong here".
    static constexpr Statement kStatements[] = {
        {"TABLE", In(kOutside), &Reader::Table},
        {"FIELD", In(kFields), &Reader::Field},
        {"PRIMARY", In(kFields), &Reader::Primary},
        {"INDEX", In(kFields) | In(kIndexes), &Reader::Index},
        {"ROW", In(kFields) | In(kIndexes) | In(kRows), &Reader::Row},
        {"END", In(kFields) | In(kIndexes) | In(kRows), &Reader::End},
    };
    for (const Statement& s : kStatements) {
      if (!EqualNoCase(s.word, words[0])) continue;
      // For example, PRIMARY after an INDEX stands in kIndexes, which PRIMARY does not allow, so
      // the line fails.
      if (!(s.from & In(state_))) return Fail(std::string(s.word) + " does not belong here");
      return (this->*s.handler)(line, words);
    }
    return Fail("unknown statement " + std::string(words[0]));
  }

  // Records the current line and always returns false, so handlers can simply write return
  // Fail(...).
  bool Fail(std::string text) {
    error_->line = line_;
    error_->text = std::move(text);
    return false;
  }

  // Every caller is reached only from states that Table enters, and Table has already appended the
  // table by then.
  DescribedTable& Current() { return tables_.back(); }

  // The field number of a name in the current table, 0 when none.
  std::uint16_t FieldNumber(std::string_view name) {
    const auto& fields = Current().def.fields;
    for (std::size_t i = 0; i < fields.size(); ++i)
      if (EqualNoCase(fields[i].name, name)) return static_cast<std::uint16_t>(i + 1);
    return 0;
  }

  // "A,B,C" as field numbers.
  bool FieldList(std::string_view list, std::vector<std::uint16_t>* out) {
    std::size_t i = 0;
    for (;;) {
      const std::size_t comma = list.find(',', i);
      // An empty name, as in "A,,B" or a trailing comma, matches no field and fails.
      const std::string_view name = list.substr(i, comma == std::string_view::npos ? list.npos : comma - i);
      const std::uint16_t n = FieldNumber(name);
      if (n == 0) return Fail("no field " + std::string(name));
      out->push_back(n);
      if (comma == std::string_view::npos) return true;
      i = comma + 1;
    }
  }

  bool Table(std::string_view, std::span<const std::string_view> words) {
    if (words.size() != 2) return Fail("TABLE takes one name");
    for (const DescribedTable& t : tables_)
      if (EqualNoCase(t.def.name, words[1])) return Fail("the table " + std::string(words[1]) + " is described twice");
    DescribedTable table;
    table.line = line_;
    table.def.name = std::string(words[1]);
    tables_.push_back(std::move(table));
    state_ = State::kFields;
    return true;
  }

  bool Field(std::string_view, std::span<const std::string_view> words) {
    if (words.size() < 3) return Fail("FIELD takes a name and a type");
    // The duplicate check runs before the type is looked up, so a repeated name fails even when
    // its type is unknown.
    if (FieldNumber(words[1]) != 0) return Fail("the field " + std::string(words[1]) + " is there twice");
    dbe::FieldDesc f;
    f.name = std::string(words[1]);
    const auto* type = Lookup(kTypes, words[2]);
    if (!type) return Fail("unknown field type " + std::string(words[2]));
    f.type = type->value;
    const auto extra = words.subspan(3);
    switch (f.type) {
      case dbe::FieldType::String:
      case dbe::FieldType::Bytes: {
        // Exactly one more word is required: both "String" alone and "String 20 3" fail.
        const auto size = extra.size() == 1 ? Number(extra[0], 1, kMaxSized) : std::nullopt;
        if (!size) return Fail(std::string(type->name) + " takes a size of 1 to 255");
        f.units1 = *size;
        break;
      }
      case dbe::FieldType::Bcd: {
        // scale starts at 0, so "Bcd 10" has scale 0; "Bcd 10 2" gives 10 and 2; "Bcd 10 11" fails
        // because the scale is bounded by the precision.
        std::optional<std::uint16_t> precision, scale = 0;
        if (extra.size() == 1 || extra.size() == 2) precision = Number(extra[0], 1, kMaxBcdPrecision);
        if (precision && extra.size() == 2) scale = Number(extra[1], 0, *precision);
        if (!precision || !scale) return Fail("Bcd takes a precision of 1 to 32 and a scale up to it");
        f.units1 = *precision;
        f.units2 = *scale;
        break;
      }
      case dbe::FieldType::Blob: {
        // Memo is the kind used when no word follows Blob.
        f.blob = dbe::BlobKind::Memo;
        if (extra.size() > 1) return Fail("Blob takes one kind");
        if (extra.size() == 1) {
          const auto* kind = Lookup(kBlobKinds, extra[0]);
          if (!kind) return Fail("unknown BLOB kind " + std::string(extra[0]));
          f.blob = kind->value;
        }
        break;
      }
      default:
        // Every other type rejects any word after it.
        if (!extra.empty()) return Fail(std::string(type->name) + " takes no size");
        break;
    }
    Current().def.fields.push_back(std::move(f));
    return true;
  }

  // The || lets one expression both check for a field and record "a table needs a field", which
  // makes it return false.
  bool HasFields() { return !Current().def.fields.empty() || Fail("a table needs a field"); }

  bool Primary(std::string_view, std::span<const std::string_view> words) {
    if (!HasFields()) return false;
    if (words.size() != 2) return Fail("PRIMARY takes its fields, comma-separated");
    dbe::IndexDesc index;
    index.primary = true;
    index.unique = true;
    if (!FieldList(words[1], &index.fields)) return false;
    // The fields must be numbers 1, 2, ... in order: with NAME first and POP second, "PRIMARY
    // NAME,POP" passes but "PRIMARY POP" fails.
    for (std::size_t i = 0; i < index.fields.size(); ++i)
      if (index.fields[i] != i + 1) return Fail("the primary index takes the first fields in order");
    Current().def.indexes.push_back(std::move(index));
    // From here on, kStatements accepts no FIELD and no second PRIMARY.
    state_ = State::kIndexes;
    return true;
  }

  bool Index(std::string_view, std::span<const std::string_view> words) {
    if (!HasFields()) return false;
    if (words.size() < 3) return Fail("INDEX takes a name and its fields");
    // Names are compared without case against every index already there, the primary one included.
    for (const dbe::IndexDesc& i : Current().def.indexes)
      if (EqualNoCase(i.name, words[1])) return Fail("the index " + std::string(words[1]) + " is there twice");
    dbe::IndexDesc index;
    index.name = std::string(words[1]);
    if (!FieldList(words[2], &index.fields)) return false;
    for (std::string_view flag : words.subspan(3)) {
      const auto* found = Lookup(kIndexFlags, flag);
      if (!found) return Fail("unknown index flag " + std::string(flag));
      // A repeated flag sets the same bool to true again, which changes nothing.
      index.*(found->value) = true;
    }
    Current().def.indexes.push_back(std::move(index));
    state_ = State::kIndexes;
    return true;
  }

  bool Row(std::string_view line, std::span<const std::string_view>) {
    if (!HasFields()) return false;
    // "ROW" and then each value after a tab.
    std::size_t at = line.find_first_not_of(" \t");
    std::string_view rest = line.substr(at + 3);
    DescribedRow row;
    row.line = line_;
    if (!rest.empty()) {
      // A blank right after ROW, as in "ROW Rome", is rejected; "ROW" alone has no values and
      // leaves every field blank.
      if (rest.front() != '\t') return Fail("the values of a ROW each follow a tab");
      rest.remove_prefix(1);
      for (;;) {
        const std::size_t tab = rest.find('\t');
        // Values keep any blanks inside them, and two tabs in a row give an empty value:
        // "ROW\ta\t\tc" yields a, "" and c.
        row.values.emplace_back(rest.substr(0, tab));
        if (tab == std::string_view::npos) break;
        rest.remove_prefix(tab + 1);
      }
    }
    // Fewer values than fields is allowed; the missing ones stay blank.
    if (row.values.size() > Current().def.fields.size()) return Fail("more values than the table has fields");
    Current().rows.push_back(std::move(row));
    state_ = State::kRows;
    return true;
  }

  bool End(std::string_view, std::span<const std::string_view> words) {
    if (!HasFields()) return false;
    if (words.size() != 1) return Fail("END stands alone");
    // Back in kOutside, only TABLE is accepted next.
    state_ = State::kOutside;
    return true;
  }

  DescriptionError* error_;
  State state_ = State::kOutside;
  int line_ = 0;
  std::vector<DescribedTable> tables_;
};

}  // namespace

std::optional<std::vector<DescribedTable>> ParseDescription(std::string_view text, DescriptionError* error) {
  DescriptionError ignored;
  // The caller may pass a null error; Fail always writes through error_, so it gets a local object
  // instead.
  Reader reader(error ? error : &ignored);
  return reader.Run(text);
}

}  // namespace lark::dbload
