// The folder tree of the Security Manager (TDirectoryListBox): one root
// folder whose sub-folders are read from the file system as each folder is
// opened, so what it shows never depends on a thread. A folder that cannot
// be read shows no children; a symbolic link to a folder is a folder. Each
// item keeps its path as the file system's bytes.
#pragma once

#include <QTreeWidget>
#include <string>
#include <string_view>

namespace lark::admin {

class FolderTree : public QTreeWidget {
  Q_OBJECT
 public:
  explicit FolderTree(QWidget* parent = nullptr);

  // Shows `root` alone, closed (nothing selected).
  void SetRoot(std::string_view root);
  // Opens the folders down to `folder` (below the root, or the root
  // itself) and makes it the current item, without signals.
  void Show(std::string_view folder);
  // The path of an item, as bytes.
  static std::string PathOf(const QTreeWidgetItem* item);

 Q_SIGNALS:
  // The operator selected a folder.
  void folderSelected(const std::string& path);

 private:
  QTreeWidgetItem* NewItem(QTreeWidgetItem* parent, const std::string& path, std::string_view name);
  void Fill(QTreeWidgetItem* item);

  std::string root_;
};

}  // namespace lark::admin
