#pragma once

#include <QMimeData>
#include <QStringList>
#include <QtGlobal>

#include <memory>

class SidebarItem;

// Drag and clipboard data of one sidebar row, made only when a reader asks: the entry's keyed archive
// under "rupek.tavrin2.item". It never holds a password. The reading-history entry and the "add"
// rows offer nothing. A row dragged out of the sidebar also names its row number.
class SidebarItemMimeData : public QMimeData {
    Q_OBJECT
public:
    explicit SidebarItemMimeData(std::shared_ptr<SidebarItem> item);
    ~SidebarItemMimeData() override;

    std::shared_ptr<SidebarItem> item() const { return m_item; }
    // Offers row under "rupek.tavrin2.sidebarItemIndex" (a negative row offers nothing).
    void setSidebarItemIndex(qint64 row) { m_row = row; }

    QStringList formats() const override;
    bool hasFormat(const QString& mimeType) const override;

protected:
    QVariant retrieveData(const QString& mimeType, QMetaType type) const override;

private:
    std::shared_ptr<SidebarItem> m_item;
    qint64 m_row = -1;
};
