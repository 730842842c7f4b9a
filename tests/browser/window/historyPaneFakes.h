/*
 * Takes the place of a browser window behind browserControllerInterface, so that the pane can run
 * without one. Requests from the pane are appended to lists in call order, and a test looks at the
 * last entry or compares the whole list. In the other direction the pane gets the search text and
 * the window, which the test sets.
 */
#pragma once

#include "items/FileListItem.h"
#include "items/browserControllerInterface.h"

#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QWidget>

#include <memory>

namespace historypanetest {

// A browser window as the history pane sees it: records what the pane asks of it.
class recordingBrowser : public QObject, public browserControllerInterface {
public:
    QString search = QStringLiteral("");
    QStringList titles;
    QStringList addresses;
    QStringList statuses;
    QStringList reveals;
    QList<int> indicators;
    QStringList movies; // "path ftp" / "path local"
    QList<bool> reloads;
    // Turns null by itself when the test destroys the window, so window() cannot return a dangling
    // pointer.
    QPointer<QWidget> shownWindow;

    QWidget* window() const override { return shownWindow.data(); }
    QString searchString() const override { return search; }
    void updateTitleBar(const QString& title, const QString& address) override
    {
        titles.append(title);
        addresses.append(address);
    }
    void displayStringToStatusBar(const QString& text) override { statuses.append(text); }
    void revealInFinderWithPath(const QString& path) override { reveals.append(path); }
    void toggleIndicator(int state) override { indicators.append(state); }
    void openMovie(const std::shared_ptr<FileListItem>& item, bool isFtp) override
    {
        movies.append((item ? item->fullPath() : QStringLiteral("<none>"))
            + (isFtp ? QStringLiteral(" ftp") : QStringLiteral(" local")));
    }
    void reloadItemViewWithResetViewPoint(bool resetViewPoint) override { reloads.append(resetViewPoint); }
};

} // namespace historypanetest
