// The settings dialog (SettingsForm): six pages over SettingsModel. Each
// showing loads both settings files; closing it, by "OK", the close box or
// Escape, saves them. A field that cannot be saved (a bad port) keeps the
// dialog open with a message and nothing is written.
#pragma once

#include <QDialog>

#include "console/model/settings_model.h"

class QCheckBox;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QTabWidget;
class QTableWidget;

namespace lark::console {

class SettingsForm : public QDialog {
  Q_OBJECT
 public:
  SettingsForm(SettingsModel& model, PairEditor& editor, MessageBoxes& boxes, FolderChooser& folders,
               FileChooser& files, QWidget* parent = nullptr);

  SettingsModel& model() { return model_; }
  QTabWidget* notebook() const { return notebook_; }
  QTableWidget* grid(SettingsModel::List list) const;

  // Closing: checks and saves, or stays open with a message.
  void done(int result) override;

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  using List = SettingsModel::List;
  using Folder = SettingsModel::Folder;

  QWidget* NetworkPage();
  QWidget* DirectoriesPage();
  QWidget* ListPage(List list, const char* prefix, const char* firstHeading, const char* secondHeading);
  QWidget* LogPage();

  void Fill();
  void FillGrid(List list);
  // Takes the texts and check boxes into the model.
  void Pull();
  int SelectedRow(List list) const;
  void Browse(Folder folder);
  void BrowseDefaultDoc();
  void EnableDefaultDoc();

  SettingsModel& model_;
  PairEditor& editor_;
  MessageBoxes& boxes_;
  FolderChooser& folders_;
  FileChooser& files_;

  QTabWidget* notebook_;
  QLineEdit* address_;
  QLineEdit* port_;
  QSpinBox* sockets_;
  QSpinBox* backlog_;
  QSpinBox* delay_;
  QCheckBox* ignoreClose_;
  QLineEdit* folderEdits_[4];
  QCheckBox* useDefaultDoc_;
  QLineEdit* defaultDoc_;
  QPushButton* browseDefaultDoc_;
  QTableWidget* grids_[3];
  QCheckBox* doAccess_;
  QCheckBox* doReferer_;
  QCheckBox* doBrowser_;
  QCheckBox* doScreen_;
};

}  // namespace lark::console
