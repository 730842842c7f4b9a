#pragma once

#include <QString>

#include <limits>
#include <memory>

class FileListItem;
class FileSystemItem;

// One change under a folder that a browser window shows, as the content list and the folder tree
// gather them before applying a batch. A copyable value: the item and the parents are shared, not
// copied, so two copies of one event name the same entry. A record is filled by one thread and read
// by another only through its owner's locked list, so it needs no lock of its own.
class FBEventItem {
public:
    // Event categories.
    static constexpr int addCategory = 1;
    static constexpr int modifyCategory = 2;
    static constexpr int removeCategory = 3;
    static constexpr int noneCategory = 4;
    static constexpr int moveCategory = 5;
    static constexpr int informationWillUpdateCategory = 6;
    static constexpr int informationWasUpdatedCategory = 7;
    static constexpr int rootMovedCategory = 8;
    // The index of an event whose maker has no position.
    static constexpr qint64 noIndex = std::numeric_limits<qint64>::max();

    // The entry concerned: a row of the content list or a node of the folder tree (a tree node is a
    // list item too).
    using object = std::shared_ptr<FileListItem>;

    FBEventItem() = default;
    // The general initialiser: noIndex leaves the index at 0.
    FBEventItem(int category, const QString& path, object item, qint64 index, std::shared_ptr<FileSystemItem> parent,
        const QString& destPath, std::shared_ptr<FileSystemItem> destParent);
    // Category, path and index (noIndex kept); nothing else.
    static FBEventItem withCategoryPathIndex(int category, const QString& path, qint64 index);
    // Category 7: the item whose file information arrived, with its index.
    static FBEventItem informationEvent(object item, qint64 index);
    // Category 5: the item, its index and where it went.
    static FBEventItem moveEvent(object item, qint64 index, const QString& destPath);

    int eventCategory() const { return m_category; }
    void setEventCategory(int category) { m_category = category; }
    const QString& eventPath() const { return m_path; }
    void setEventPath(const QString& path) { m_path = path; }
    qint64 eventIndex() const { return m_index; }
    void setEventIndex(qint64 index) { m_index = index; }
    const object& eventItem() const { return m_item; }
    void setEventItem(object item) { m_item = std::move(item); }
    const std::shared_ptr<FileSystemItem>& eventParent() const { return m_parent; }
    void setEventParent(std::shared_ptr<FileSystemItem> parent) { m_parent = std::move(parent); }
    const QString& eventDestPath() const { return m_destPath; }
    void setEventDestPath(const QString& path) { m_destPath = path; }
    const std::shared_ptr<FileSystemItem>& eventDestParent() const { return m_destParent; }
    void setEventDestParent(std::shared_ptr<FileSystemItem> parent) { m_destParent = std::move(parent); }

    // The item as a content-list row, or as a tree node (null when it is none).
    const std::shared_ptr<FileListItem>& fileListItem() const { return m_item; }
    std::shared_ptr<FileSystemItem> fileSystemItem() const;
    // The item's identity, for "is this event about that entry" tests; null without item.
    const void* itemIdentity() const { return m_item.get(); }

private:
    int m_category = 0;
    qint64 m_index = 0;
    QString m_path;
    QString m_destPath;
    object m_item;
    std::shared_ptr<FileSystemItem> m_parent;
    std::shared_ptr<FileSystemItem> m_destParent;
};
