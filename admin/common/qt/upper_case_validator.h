// An edit's validator that upper-cases ASCII letters as they are typed;
// every other character stays as typed.
#pragma once

#include <QValidator>

namespace lark::admin {

class UpperCaseValidator : public QValidator {
 public:
  explicit UpperCaseValidator(QObject* parent = nullptr) : QValidator(parent) {}
  State validate(QString& input, int& pos) const override;
};

}  // namespace lark::admin
