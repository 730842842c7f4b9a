#pragma once

#include <QPointer>
#include <QWidget>
#include <QWidgetAction>

// A toolbar item that shows a view made elsewhere (a segmented control, a search field).
class customViewToolbarItem : public QWidgetAction {
    Q_OBJECT
public:
    explicit customViewToolbarItem(const QString& itemIdentifier, QObject* parent = nullptr);

    QString itemIdentifier() const { return m_itemIdentifier; }
    QWidget* customView() const { return m_customView; }
    // The item takes the view as its own (the toolbar shows it).
    void setCustomView(QWidget* view);

private:
    QString m_itemIdentifier;
    QPointer<QWidget> m_customView;
};
