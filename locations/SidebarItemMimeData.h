#pragma once

#include <QMimeData>
#include <QStringList>

#include <memory>

class SidebarItem;

// Drag and clipboard data of one sidebar row, made only when a reader asks: the entry's keyed archive
// under "rupek.tavrin2.item". It never holds a password. The reading-history entry and the "add"
// rows offer nothing.
class SidebarItemMimeData : public QMimeData {
    Q_OBJECT
public:
    explicit SidebarItemMimeData(std::shared_ptr<SidebarItem> item);
    ~SidebarItemMimeData() override;

    std::shared_ptr<SidebarItem> item() const { return m_item; }

    QStringList formats() const override;
    bool hasFormat(const QString& mimeType) const override;

protected:
    QVariant retrieveData(const QString& mimeType, QMetaType type) const override;

private:
    std::shared_ptr<SidebarItem> m_item;
};
