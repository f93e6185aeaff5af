// The filter-expression compiler: a filter text such as
//   CODE = 'AB' && BORN > {1/1/80}
// parsed against a table's fields, its constant parts folded, and written
// as the database engine's filter buffer (version 2).
//
// A text that does not parse whole is an error: an unclosed quote or brace,
// a stray character, an unbalanced parenthesis, an operator short of
// operands, two operands without an operator between them, a token over 63
// characters, an invalid date, a buffer over 65535 bytes.
//
// Parameters: with a resolver, "[name]" in the text is a parameter. Its
// value is one constant operand and is never read as filter text: inside
// '...' it becomes part of that string, inside {...} part of that date,
// and on its own a number (when it reads as one) or a string.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "dbe/filter_format.h"
#include "pluginlib/filter_fields.h"
#include "pluginlib/filter_buffer.h"

namespace lark::plugin {

// The buffer's node classes, operator codes and constant type codes are
// the engine's (dbe/filter_format.h).
using NodeClass = dbe::FilterNode;
using dbe::kFilterDate;
using dbe::kFilterFloat;
using dbe::kFilterInt16;
using dbe::kFilterInt32;
using dbe::kFilterLogical;
using dbe::kFilterString;
using dbe::kFilterUInt16;
using dbe::kFilterUInt32;

class ParamResolver {
 public:
  virtual ~ParamResolver() = default;
  // The value of the parameter written "[name]" ("name" as written, blanks
  // left out where it stands on its own; a leading "!" kept).
  virtual std::string Resolve(std::string_view name) = 0;
};

struct ExprNode;

class ExprType {
 public:
  explicit ExprType(const FilterFieldLookup& fields);
  ~ExprType();
  ExprType(const ExprType&) = delete;
  ExprType& operator=(const ExprType&) = delete;

  // Parses the text onto the operand stack; on any error the stack is
  // emptied and the error flag set. Answers !Error().
  bool Encode(std::string_view text, ParamResolver* params = nullptr);
  // Folds the tree on top of the stack and writes the buffer; a stack
  // without trees gives the header alone (no restriction). An empty buffer
  // after an error.
  FilterBuffer MakeFilter();

  // Pushes one operand: a field (text: its name) or a constant (text: the
  // token, as the parser reads it).
  bool PushOperand(NodeClass cls, std::uint16_t type, std::string_view text);
  // Builds one operator node over the stack; false when operands are short.
  bool PushOperator(std::uint16_t code);

  bool Error() const noexcept { return error_; }
  // Why the last error happened.
  const std::string& ErrorText() const noexcept { return why_; }
  std::size_t Trees() const noexcept { return stack_.size(); }

 private:
  bool Fail(std::string why);

  const FilterFieldLookup& fields_;
  std::vector<std::unique_ptr<ExprNode>> stack_;
  bool error_ = false;
  std::string why_;
};

}  // namespace lark::plugin
