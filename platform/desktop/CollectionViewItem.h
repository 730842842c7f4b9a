#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>

namespace platform {

// One cell of a collection view: a controller object with the widget it shows. The view places the
// widget over the item's frame while the frame meets the visible rectangle; when it leaves, the
// widget is hidden, prepareForReuse() runs and the cell waits in its identifier's pool.
class CollectionViewItem : public QObject {
    Q_OBJECT
public:
    explicit CollectionViewItem(QObject* parent = nullptr);
    ~CollectionViewItem() override;

    // The cell's widget; the cell owns it until the view adopts it as a child.
    QWidget* view() const { return m_view; }
    void setView(QWidget* view);
    qint64 index() const { return m_index; }
    void setIndex(qint64 index) { m_index = index; }
    QString reuseIdentifier() const { return m_reuseIdentifier; }
    void setReuseIdentifier(const QString& identifier) { m_reuseIdentifier = identifier; }

    // Called when the cell leaves the screen, before it is pooled: drop what belongs to its item.
    virtual void prepareForReuse() { }

private:
    QPointer<QWidget> m_view;
    qint64 m_index = -1;
    QString m_reuseIdentifier;
};

} // namespace platform
