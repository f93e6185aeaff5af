// Upper-casing as typed.
#include "admin/common/qt/upper_case_validator.h"

namespace lark::admin {

QValidator::State UpperCaseValidator::validate(QString& input, int&) const {
  for (QChar& c : input) {
    // Only ASCII a to z move by the fixed offset to A to Z; 'q' becomes 'Q', while 'é' and digits
    // stay as typed.
    if (c >= u'a' && c <= u'z') c = QChar(c.unicode() - u'a' + u'A');
  }
  return Acceptable;
}

}  // namespace lark::admin
