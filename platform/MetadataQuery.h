#pragma once

#include <QString>
#include <QStringList>
#include <QVariant>

#include <functional>
#include <memory>

namespace platform {

class NotificationCenter;

// Posted on the main thread when a query has gathered its results; the object is the query.
inline const QString metadataQueryDidFinishGatheringNotification
    = QStringLiteral("MetadataQueryDidFinishGatheringNotification");
// The attribute names a result answers.
inline const QString metadataItemPathKey = QStringLiteral("kMDItemPath");
inline const QString metadataItemDisplayNameKey = QStringLiteral("kMDItemDisplayName");

// The predicate of a name search: the display name contains every word, ignoring case and
// diacritics. Without words it is "the name is empty", which no file matches.
struct MetadataPredicate {
    QStringList words;

    // The words of text, split at white space.
    static MetadataPredicate displayNameContainsAllWordsOf(const QString& text);
    // The predicate in the query language's notation, for display and tests.
    QString predicateFormat() const;
    // Whether a name matches.
    bool matches(const QString& name) const;
    // The text in the form names are matched in: decomposed, combining marks dropped, case-folded.
    static QString foldedForMatching(const QString& text);
};

// A one-shot name query over folders, standing in for the desktop's metadata search: no index,
// the scope is walked on a worker when the query starts. Results arrive all at once, with the
// gathering-finished notification. Made, started, stopped and read on the main thread.
class MetadataQuery {
public:
    // Calls visit(path, name) for every entry below scope; visit answers false to end the walk.
    // Answers false when the walk was ended by the visitor.
    using Visitor = std::function<bool(const QString& path, const QString& name)>;
    using FolderWalker = std::function<bool(const QString& scope, const Visitor& visit)>;

    MetadataQuery();
    ~MetadataQuery();
    MetadataQuery(const MetadataQuery&) = delete;
    MetadataQuery& operator=(const MetadataQuery&) = delete;

    QStringList searchScopes() const;
    void setSearchScopes(const QStringList& scopes);
    MetadataPredicate predicate() const;
    void setPredicate(const MetadataPredicate& predicate);
    // Where the notification goes; the default centre when null.
    void setNotificationCenter(NotificationCenter* center);
    // Replaces the walk (the application passes its shared folder walker); an empty function
    // restores the built-in one, which skips hidden names, never follows folder links and passes
    // over what it cannot read.
    void setFolderWalker(FolderWalker walker);

    // Starts gathering; false when already started, without a scope, or a scope does not exist.
    bool startQuery();
    // Ends gathering at once; no notification follows. Results already delivered stay.
    void stopQuery();
    bool isStarted() const;
    bool isGathering() const;
    bool isStopped() const;

    qsizetype resultCount() const;
    // The value of an attribute of a result ("kMDItemPath", "kMDItemDisplayName"); invalid when
    // the index or the attribute is unknown.
    QVariant valueOfAttribute(const QString& attribute, qsizetype index) const;
    QStringList resultPaths() const;

private:
    struct State;
    std::shared_ptr<State> d;
};

} // namespace platform
