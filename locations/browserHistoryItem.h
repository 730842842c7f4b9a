#pragma once

#include "platform/KeyedCoding.h"

#include <QByteArray>
#include <QString>

#include <memory>
#include <mutex>

namespace platform {
class KeyedArchiver;
class KeyedUnarchiver;
} // namespace platform
class SidebarItem;
class FileSystemItem;

// One location of a browser window's back and forward history: the sidebar entry that was chosen
// and the folder selected in the tree under it (none for the reading-history view, or when the tree
// had no selection yet). Both fields may be read and set from any thread.
class browserHistoryItem : public platform::KeyedCoding {
public:
    browserHistoryItem() = default;
    browserHistoryItem(const browserHistoryItem&) = delete;
    browserHistoryItem& operator=(const browserHistoryItem&) = delete;

    // A record of the given objects; a given tree item makes its bookmark on a global queue, so the
    // folder can be found again after it moves.
    static std::shared_ptr<browserHistoryItem> initWithSideViewItem(
        const std::shared_ptr<SidebarItem>& sideViewItem, const std::shared_ptr<FileSystemItem>& treeViewItem);
    // A new record holding the same two objects.
    std::shared_ptr<browserHistoryItem> copyWithZone() const;

    std::shared_ptr<SidebarItem> sideViewItem() const;
    void setSideViewItem(const std::shared_ptr<SidebarItem>& item);
    std::shared_ptr<FileSystemItem> treeViewItem() const;
    void setTreeViewItem(const std::shared_ptr<FileSystemItem>& item);

    // Keyed archiving under "browserHistoryItem": "sideViewItem" and "treeViewItem", each only when set.
    QString className() const override;
    void encodeWithCoder(platform::KeyedArchiver& coder) const override;
    static platform::KeyedObject initWithCoder(platform::KeyedUnarchiver& coder);
    static bool registerArchiveClass();
    // The classes an archived record may hold.
    static QStringList allowedArchiveClasses();

private:
    mutable std::mutex m_mutex;
    std::shared_ptr<SidebarItem> m_sideViewItem;
    std::shared_ptr<FileSystemItem> m_treeViewItem;
};
