// Message boxes and choosers for the console's dialogs.
#include "console/qt/qt_message_boxes.h"

#include <QApplication>
#include <QFileDialog>
#include <QMessageBox>

#include "console/qt/app_title.h"
#include "console/qt/qt_text.h"

namespace lark::console {
namespace {
// Every box and chooser is titled with ApplicationTitle.
QString Title() { return ApplicationTitle(); }
}  // namespace

// In Qt's filter syntax ";;" separates the entries, each a label with space-separated patterns in
// parentheses; "All Documents (*)" matches any name.
const QString QtMessageBoxes::kDocumentFilter =
    "HTML Documents (*.htm *.html *.HTM *.HTML);;Images (*.gif *.jpg *.GIF *.JPG);;All Documents (*)";

bool QtMessageBoxes::Confirm(std::string_view text) {
  // Only Yes gives true; No, or any other way out of the box, gives false.
  return QMessageBox::question(parent_, Title(), ToQ(text), QMessageBox::Yes | QMessageBox::No) ==
         QMessageBox::Yes;
}

bool QtMessageBoxes::Acknowledge(std::string_view text) {
  // Acknowledge is true only on OK; Cancel gives false.
  return QMessageBox::warning(parent_, Title(), ToQ(text), QMessageBox::Ok | QMessageBox::Cancel) ==
         QMessageBox::Ok;
}

void QtMessageBoxes::Error(std::string_view text) { QMessageBox::critical(parent_, Title(), ToQ(text)); }

void QtMessageBoxes::Warning(std::string_view text) { QMessageBox::warning(parent_, Title(), ToQ(text)); }

void QtMessageBoxes::Info(std::string_view text) { QMessageBox::information(parent_, Title(), ToQ(text)); }

std::optional<std::string> QtMessageBoxes::ChooseFolder(std::string_view start) {
  const QString dir = QFileDialog::getExistingDirectory(parent_, "Select Directory", ToQ(start),
                                                        QFileDialog::ShowDirsOnly);
  // Qt answers an empty string when the chooser is cancelled, which becomes nullopt.
  if (dir.isEmpty()) return std::nullopt;
  return FromQ(dir);
}

void QtMessageBoxes::SetFileDialog(QString caption, QString filter) {
  fileCaption_ = std::move(caption);
  fileFilter_ = std::move(filter);
}

std::optional<std::string> QtMessageBoxes::ChooseFile(std::string_view folder) {
  // The caption and filter are the ones SetFileDialog last set, "Browse" and kDocumentFilter until
  // then; a cancelled dialog's empty answer becomes nullopt.
  const QString file = QFileDialog::getOpenFileName(parent_, fileCaption_, ToQ(folder), fileFilter_);
  if (file.isEmpty()) return std::nullopt;
  return FromQ(file);
}

}  // namespace lark::console
