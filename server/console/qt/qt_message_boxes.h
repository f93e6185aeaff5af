// The operator's answers through Qt's standard dialogs: message boxes, the
// folder chooser and an open-file dialog ("Browse" over the document
// filter unless the program names another).
#pragma once

#include <QString>

#include "console/model/message_boxes.h"

class QWidget;

namespace lark::console {

class QtMessageBoxes final : public MessageBoxes, public FolderChooser, public FileChooser {
 public:
  // parent: the window the dialogs belong to (may be null).
  explicit QtMessageBoxes(QWidget* parent = nullptr) : parent_(parent) {}
  void SetParent(QWidget* parent) { parent_ = parent; }

  bool Confirm(std::string_view text) override;
  bool Acknowledge(std::string_view text) override;
  void Error(std::string_view text) override;
  void Warning(std::string_view text) override;
  void Info(std::string_view text) override;
  std::optional<std::string> ChooseFolder(std::string_view start) override;
  std::optional<std::string> ChooseFile(std::string_view folder) override;

  // The open-file dialog's caption and filter (Qt's filter syntax).
  void SetFileDialog(QString caption, QString filter);

  // The console's open-file filter. Names on Linux keep their case, so each
  // pattern is given in both cases.
  static const QString kDocumentFilter;

 private:
  QWidget* parent_;
  QString fileCaption_ = "Browse";
  QString fileFilter_ = kDocumentFilter;
};

}  // namespace lark::console
