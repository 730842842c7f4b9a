#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>

#include <QtGlobal>

#include <functional>
#include <memory>
#include <optional>

namespace platform {

// The leading whole number of a text as the settings read it ("  -12abc" → -12): white space, an
// optional sign and digits; 0 without digits; a run too long for 64 bits saturates.
qint64 leadingIntegerOfText(const QString& text);
// The leading real number of a text ("  127.5px" → 127.5), or none without one.
std::optional<double> leadingRealOfText(const QString& text);

// Settings of one domain: registered defaults under the values the user stored.
//
// Stored values live in $XDG_CONFIG_HOME/tavrin/<domain>.plist as a binary property list. Changes
// are written a short while after they happen (several changes make one write), at once by
// synchronize(), at application quit, when the application object goes and when this object goes;
// each write goes to a temporary file in the same folder that is then renamed over the old one
// (WholeFile.h), so a full disk leaves the old file whole; the user is told once (UserNotices.h).
// A damaged file (or anything but a regular file) is moved aside (to "<domain>.plist.damaged-<time>")
// and the registered defaults are used; the user is told once.
//
// A stored value replaces the registered one whole: a stored dictionary is not merged with the
// registered dictionary of the same key.
//
// Any thread may read and write. Observers of a key are called on the thread that made the change,
// once per change of the value the key reads as (setting the same value again calls nobody), with
// the old and the new value (invalid QVariant when absent), and never while a lock is held: an
// observer may read, write (its write is reported as a further change) or remove observers.
class UserDefaults {
public:
    using Observer = std::function<void(const QVariant& oldValue, const QVariant& newValue)>;
    // Identifies one observation; 0 never names one.
    using Token = quint64;

    // The application's settings, domain "rupek.tavrin2".
    static UserDefaults& standard();
    static QString standardDomain() { return QStringLiteral("rupek.tavrin2"); }

    // Settings persisted for domain (letters, digits, '.', '-' and '_', not starting with '.'; any
    // other name is refused with a warning and the object keeps its values in memory only). Objects
    // of one domain that live at the same time share their values, observers and file.
    explicit UserDefaults(const QString& domain);
    // Settings that never touch the disk (for tests).
    static std::unique_ptr<UserDefaults> inMemory();
    ~UserDefaults();
    UserDefaults(const UserDefaults&) = delete;
    UserDefaults& operator=(const UserDefaults&) = delete;

    QString domain() const;
    // Where the settings are stored; empty when they live in memory only.
    QString filePath() const;
    static QString filePathForDomain(const QString& domain);
    // The value key has in domain's settings file now, read from the file alone, as a UserDefaults of
    // that domain would load it, without making one: any thread, even before the application object
    // exists. Invalid when the file has no such value or cannot be read whole.
    static QVariant storedValueInFile(const QString& domain, const QString& key);

    // Adds to (and overrides keys of) the registered defaults; nothing is stored.
    void registerDefaults(const QVariantMap& defaults);

    // What a stored number must be: a number (or text that is one whole) within [lower, upper], and,
    // when choices are given, one of them.
    struct valueRule {
        QString key;
        double lower = 0;
        double upper = 0;
        QList<qint64> choices = {};
    };
    // Whether value keeps rule.
    static bool keepsRule(const valueRule& rule, const QVariant& value);
    // Checks the values read from the file against rules: a value a rule refuses (out of its range, or
    // not a number) is dropped, so the registered default applies to every reader, with one line on
    // standard error. Values stored later are not checked here (the preference panes correct theirs).
    void checkStoredValues(const QList<valueRule>& rules);
    // The stored value of rule's key when it keeps the rule, else the registered one.
    QVariant objectForKeyWithinRule(const valueRule& rule) const;

    // The stored value, else the registered one, else an invalid QVariant.
    QVariant objectForKey(const QString& key) const;
    // Numbers read as non-zero; text reads YES when, after leading blanks and an optional sign and
    // zeros, it starts with "Y", "y", "T", "t" or a digit 1–9 (so "NO" and "0" read NO).
    bool boolForKey(const QString& key) const;
    // Any number kind (reals truncated toward zero, saturated); text read as its leading number; else 0.
    qint64 integerForKey(const QString& key) const;
    double doubleForKey(const QString& key) const;
    // Text, or a number's text; else a null QString.
    QString stringForKey(const QString& key) const;
    // The list, or an empty one when the value is absent or not a list.
    QVariantList arrayForKey(const QString& key) const;
    // The list when every element is text; else empty.
    QStringList stringArrayForKey(const QString& key) const;
    // The dictionary, or an empty one when the value is absent or not a dictionary.
    QVariantMap dictionaryForKey(const QString& key) const;
    // The data, or a null QByteArray when absent or not data.
    QByteArray dataForKey(const QString& key) const;
    // Registered defaults with the stored values over them.
    QVariantMap dictionaryRepresentation() const;

    // Stores value (it must be a property-list value, see Plist.h; an invalid QVariant removes the
    // key). Returns false, storing nothing, when value cannot be stored.
    bool setObject(const QVariant& value, const QString& key);
    void setBool(bool value, const QString& key);
    void setInteger(qint64 value, const QString& key);
    void setDouble(double value, const QString& key);
    void setString(const QString& value, const QString& key);
    void removeObjectForKey(const QString& key);

    Token observe(const QString& key, Observer observer);
    // Ends one observation; unknown tokens are ignored. No new call starts once this returns.
    void removeObserver(Token token);

    // Writes pending changes now; false when the file could not be written (or there is no file).
    bool synchronize();

private:
    struct State;
    explicit UserDefaults(std::shared_ptr<State> state);
    std::shared_ptr<State> d;
};

} // namespace platform
