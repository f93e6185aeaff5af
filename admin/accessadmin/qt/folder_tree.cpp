// The lazily filled folder tree.
#include "admin/accessadmin/qt/folder_tree.h"

#include <QFile>
#include <QHeaderView>
#include <QSignalBlocker>

#include "admin/accessadmin/model/site_folders.h"
#include "platform/paths.h"

namespace lark::admin {
namespace {

// Each item keeps its path as raw bytes under kPathRole, and under kFilledRole whether its
// children have been read.
constexpr int kPathRole = Qt::UserRole;
constexpr int kFilledRole = Qt::UserRole + 1;

QString Shown(std::string_view bytes) {
  // decodeName uses Qt's local file name encoding; it affects only the text shown, while the path
  // role keeps the bytes unchanged.
  return QFile::decodeName(QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size())));
}

}  // namespace

FolderTree::FolderTree(QWidget* parent) : QTreeWidget(parent) {
  setObjectName("FolderTree");
  setColumnCount(1);
  header()->setVisible(false);
  setSelectionMode(QAbstractItemView::SingleSelection);
  // Children are read only when a folder is first opened.
  connect(this, &QTreeWidget::itemExpanded, this, [this](QTreeWidgetItem* item) { Fill(item); });
  connect(this, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* current) {
    // current is null when the tree is cleared; SetRoot and Show block signals, so only the
    // operator's selections reach the manager.
    if (current) Q_EMIT folderSelected(PathOf(current));
  });
}

std::string FolderTree::PathOf(const QTreeWidgetItem* item) {
  return item->data(0, kPathRole).toByteArray().toStdString();
}

QTreeWidgetItem* FolderTree::NewItem(QTreeWidgetItem* parent, const std::string& path, std::string_view name) {
  auto* item = parent ? new QTreeWidgetItem(parent) : new QTreeWidgetItem(this);
  item->setText(0, Shown(name));
  item->setData(0, kPathRole, QByteArray(path.data(), static_cast<qsizetype>(path.size())));
  // Every unread folder shows an expand mark, since whether it has children is not yet known.
  item->setChildIndicatorPolicy(QTreeWidgetItem::ShowIndicator);
  return item;
}

void FolderTree::Fill(QTreeWidgetItem* item) {
  // The filled mark makes a second opening add no duplicate children.
  if (item->data(0, kFilledRole).toBool()) return;
  item->setData(0, kFilledRole, true);
  const std::string path = PathOf(item);
  for (const std::string& name : SubFolders(path)) NewItem(item, platform::JoinPath(path, name), name);
  // Once read, a folder with no sub-folders loses its expand mark.
  if (item->childCount() == 0) item->setChildIndicatorPolicy(QTreeWidgetItem::DontShowIndicatorWhenChildless);
}

void FolderTree::SetRoot(std::string_view root) {
  // Blocked so that clearing and adding the root report no selection to the manager.
  const QSignalBlocker block(this);
  clear();
  root_ = std::string(root);
  NewItem(nullptr, root_, root_);
}

void FolderTree::Show(std::string_view folder) {
  const QSignalBlocker block(this);
  QTreeWidgetItem* item = topLevelItem(0);
  if (!item) return;
  std::string_view rest = folder;
  // With root "/srv/www" and folder "/srv/www/a/b", rest becomes "/a/b" and the loop walks "a",
  // then "b"; a folder not under the root keeps its full path and is walked by name from the root.
  if (rest.substr(0, root_.size()) == root_) rest.remove_prefix(root_.size());
  while (item && !rest.empty()) {
    while (!rest.empty() && rest.front() == '/') rest.remove_prefix(1);
    if (rest.empty()) break;
    const std::string_view name = rest.substr(0, rest.find('/'));
    rest.remove_prefix(name.size());
    Fill(item);
    item->setExpanded(true);
    QTreeWidgetItem* next = nullptr;
    for (int i = 0; i < item->childCount() && !next; ++i) {
      // Children are matched by the final name of their stored path, byte for byte.
      if (platform::FinalName(PathOf(item->child(i))) == name) next = item->child(i);
    }
    // A name not found stops the walk, and the deepest folder matched becomes current.
    if (!next) break;
    item = next;
  }
  setCurrentItem(item);
  scrollToItem(item);
}

}  // namespace lark::admin
