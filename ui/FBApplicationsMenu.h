#pragma once

#include <QAction>
#include <QMenu>
#include <QString>

#include <memory>

class FileListItem;

// An entry of the Open With menu: it sends "openFileItemWithApplication:" with its item (its data)
// and the application's desktop file (applicationUrl).
class FBApplicationsMenuItem : public QAction {
    Q_OBJECT
public:
    FBApplicationsMenuItem(const QString& title, const QString& applicationUrl,
        const std::shared_ptr<FileListItem>& item, QObject* parent = nullptr);
    QString applicationUrl() const { return m_applicationUrl; }

private:
    QString m_applicationUrl;
};

// The Open With menu of one item (initWithFileItem:): for a local item with a path, one entry per
// application that opens its type, sorted by name, this program left out; otherwise, or when there is
// none, a single disabled "<None>". FTP items get only "<None>".
class FBApplicationsMenu : public QMenu {
    Q_OBJECT
public:
    explicit FBApplicationsMenu(const std::shared_ptr<FileListItem>& item, QWidget* parent = nullptr);
    // The desktop id of this program, never offered.
    static constexpr const char* ownDesktopId = "tavrin.desktop";
    static constexpr const char* actionName = "openFileItemWithApplication:";
};
