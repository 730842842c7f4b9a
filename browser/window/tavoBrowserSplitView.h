#pragma once

#include <QList>
#include <QSplitter>
#include <QString>
#include <QStringList>

class QWidget;

namespace platform {
class UserDefaults;
}

// The browser window's main split view: subview 0 holds the sidebar, subview 1 the right pane.
// Neither collapses. The divider position is saved under "NSSplitView Subview Frames " + the
// autosave name whenever the user moves it, one "x, y, w, h, hidden, flipped" text per subview.
class tavoBrowserSplitView : public QSplitter {
    Q_OBJECT
public:
    explicit tavoBrowserSplitView(QWidget* parent = nullptr, platform::UserDefaults* defaults = nullptr);
    ~tavoBrowserSplitView() override;

    // The two subviews (each an empty container with a zero-margin layout).
    QWidget* subview(int index) const;

    QString autosaveName() const { return m_autosaveName; }
    void setAutosaveName(const QString& name);
    static QString autosaveKey(const QString& name);

    // Window set-up: a window given its first-time placement puts divider 0 at firstPosition;
    // otherwise the saved divider position, when there is one, stands.
    void awakeFromNib(bool didInitialResize, int firstPosition);

    // Divider 0's position (the width of subview 0).
    int dividerPosition() const;
    void setDividerPosition(int position);

    // Writes the subviews' frames now (nothing without an autosave name).
    void saveSubviewFrames();
    bool restoreSubviewFrames();
    // The same for any two-pane splitter saved under name (the content area's tree and item view).
    static void saveSplitterFrames(const QSplitter& split, const QString& name, platform::UserDefaults& defaults);
    static bool restoreSplitterFrames(QSplitter& split, const QString& name, platform::UserDefaults& defaults);
    // The saved texts' widths, or an empty list when nothing usable is saved.
    static QList<int> widthsFromFrames(const QStringList& frames);

private:
    platform::UserDefaults& m_defaults;
    QString m_autosaveName;
    QList<QWidget*> m_subviews;
};
