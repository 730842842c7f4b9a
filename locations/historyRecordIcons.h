#pragma once

#include <QHash>
#include <QIcon>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>

// The icons of the reading history's rows, shared by the browser's history pane and the viewer's
// intro panel. Whether a record's file is there is asked once per path on a background queue (a
// stat on a dead network mount can block for seconds); until the answer comes, and for a missing
// file, a record shows the generic icon of its name: a folder without an extension, else the icon
// of its lower-case extension. Icons are made once per kind and kept. Every reset starts a new
// generation: answers of an earlier one are dropped. Main thread, but for the probe.
class historyRecordIcons : public QObject {
    Q_OBJECT
public:
    struct presence {
        bool exists = false;
        bool isDir = false;
    };
    // Asks the file system about one path; runs on a background queue.
    using Probe = std::function<presence(const QString& path)>;

    explicit historyRecordIcons(QObject* parent = nullptr);
    ~historyRecordIcons() override;

    static presence fileSystemProbe(const QString& path);
    // Null restores fileSystemProbe.
    void setProbe(Probe probe);

    // Forgets every answer and asks about paths; answers still on their way are dropped.
    void reset(const QStringList& paths);
    // A new generation over paths: answers already here for them are kept (a file's presence is
    // asked once per record), the others are asked again; answers still on their way are dropped.
    void refresh(const QStringList& paths);
    // Asks about more paths in the current generation.
    void ask(const QStringList& paths);
    quint64 generation() const { return m_generation; }
    // True once the background answer for path arrived.
    bool isKnown(const QString& path) const { return m_presence.contains(path); }
    // The answer for path; a missing file when none arrived.
    presence answerFor(const QString& path) const { return m_presence.value(path); }

    // A record's icon by its fields: an FTP record (network type 2) the folder or extension icon of its
    // browser item, none without one; any other by the answer about fullPath.
    QIcon iconFor(const QString& fullPath, int networkType, bool hasFtpItem, bool ftpIsFolder) const;

Q_SIGNALS:
    // Answers of the current generation arrived: rows drawn with a generic icon may change.
    void presenceChanged();

private:
    QIcon cachedIcon(const QString& key, const std::function<QIcon()>& make) const;

    Probe m_probe;
    QHash<QString, presence> m_presence;
    mutable QHash<QString, QIcon> m_icons;
    quint64 m_generation = 0;
};
