/*
 * Keeps settings in two layers, stored values over registered defaults, in a State that objects of
 * the same domain share. Setters go through State::change, which updates the stored layer, marks
 * it dirty, schedules a delayed write and then tells the observers of the key. Getters fetch the
 * effective value and convert it by its type. State::mutex guards the values and the observer
 * list; observers and file writes run after it is released, and flush takes writeMutex before
 * mutex, so flush must not be called with mutex held.
 */
#include "UserDefaults.h"

#include "MainThread.h"
#include "Plist.h"
#include "UserNotices.h"
#include "WholeFile.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QLocale>
#include <QMetaObject>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTimer>
#include <QtDebug>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <map>
#include <mutex>
#include <vector>

namespace platform {

namespace {

// How long changes wait so that a burst of them makes one write.
constexpr int flushDelayMs = 300;

// One registered observer. It is held by shared pointer, so a notification that has already picked
// its targets can still use it after removeObserver has erased it from the map.
struct Observation {
    Observation(QString key, UserDefaults::Observer callback)
        : key(std::move(key))
        , callback(std::move(callback))
    { }

    const QString key;
    const UserDefaults::Observer callback;
    // Atomic because notify reads it without holding the State mutex.
    std::atomic<bool> removed { false };
};

using ObservationPtr = std::shared_ptr<Observation>;

// The domain becomes part of a file name, so a slash or a leading dot is refused, which keeps the
// file within the settings folder.
bool isValidDomain(const QString& domain)
{
    static const QRegularExpression pattern(QStringLiteral("^[A-Za-z0-9_-][A-Za-z0-9._-]{0,199}$"));
    return pattern.match(domain).hasMatch();
}

// Equality that also tells apart value types (5 and 5.0, "1" and 1), so that storing a value of
// another type is a change.
bool sameValue(const QVariant& a, const QVariant& b)
{
    if (a.metaType() != b.metaType())
        return false;
    switch (a.metaType().id()) {
    case QMetaType::QVariantList: {
        const QVariantList la = a.toList();
        const QVariantList lb = b.toList();
        if (la.size() != lb.size())
            return false;
        for (qsizetype i = 0; i < la.size(); ++i) {
            if (!sameValue(la.at(i), lb.at(i)))
                return false;
        }
        return true;
    }
    case QMetaType::QVariantMap: {
        const QVariantMap ma = a.toMap();
        const QVariantMap mb = b.toMap();
        if (ma.size() != mb.size())
            return false;
        // Both maps iterate in key order, so walking them in step compares matching keys; the
        // first differing key ends it.
        for (auto ia = ma.cbegin(), ib = mb.cbegin(); ia != ma.cend(); ++ia, ++ib) {
            if (ia.key() != ib.key() || !sameValue(ia.value(), ib.value()))
                return false;
        }
        return true;
    }
    default:
        return a == b;
    }
}

bool isNumber(const QVariant& value)
{
    switch (value.metaType().id()) {
    case QMetaType::Bool:
    case QMetaType::LongLong:
    case QMetaType::Double:
        return true;
    default:
        return false;
    }
}

// The leading number of a text ("  12abc" → "12"), as the platform's text-to-number reads do.
QString leadingNumber(const QString& text, bool allowFraction)
{
    static const QRegularExpression integer(QStringLiteral("^\\s*([+-]?\\d+)"));
    // The exponent counts only when it has digits: "1.5e3x" gives "1.5e3", while "1e" gives "1".
    static const QRegularExpression real(QStringLiteral("^\\s*([+-]?(?:\\d+\\.?\\d*|\\.\\d+)(?:[eE][+-]?\\d+)?)"));
    const QRegularExpressionMatch match = (allowFraction ? real : integer).match(text);
    return match.hasMatch() ? match.captured(1) : QString();
}

// Converts with truncation and clamps what does not fit, since casting an out-of-range double to
// an integer is undefined: 2.9 gives 2, 1e19 gives the maximum, and NaN gives 0.
qint64 saturatedInteger(double value)
{
    if (std::isnan(value))
        return 0;
    // The literal rounds up to 2^63 as a double, the first value too large for qint64, hence >=
    // rather than >.
    if (value >= 9223372036854775807.0)
        return std::numeric_limits<qint64>::max();
    if (value <= -9223372036854775808.0)
        return std::numeric_limits<qint64>::min();
    return qint64(value);
}

// Skips spaces, one sign and zeros, then decides on the next character alone: " -007" is true
// through its 7, "yes" and "True" are true, while "0", "no" and "0.5" are false.
bool boolFromText(const QString& text)
{
    qsizetype i = 0;
    const qsizetype n = text.size();
    while (i < n && text.at(i).isSpace())
        ++i;
    if (i < n && (text.at(i) == QLatin1Char('+') || text.at(i) == QLatin1Char('-')))
        ++i;
    while (i < n && text.at(i) == QLatin1Char('0'))
        ++i;
    if (i >= n)
        return false;
    const QChar c = text.at(i);
    return c == QLatin1Char('Y') || c == QLatin1Char('y') || c == QLatin1Char('T') || c == QLatin1Char('t')
        || (c >= QLatin1Char('1') && c <= QLatin1Char('9'));
}

} // namespace

qint64 leadingIntegerOfText(const QString& text)
{
    const QString digits = leadingNumber(text, false);
    if (digits.isEmpty())
        return 0;
    bool ok = false;
    const qint64 parsed = QLocale::c().toLongLong(digits, &ok);
    if (ok)
        return parsed;
    // The text is known to be a number here, so a failed parse means it is out of range; the sign
    // picks the end to clamp to.
    return digits.startsWith(QLatin1Char('-')) ? std::numeric_limits<qint64>::min()
                                               : std::numeric_limits<qint64>::max();
}

// No leading number gives nullopt, which lets a caller tell "abc" from "0".
std::optional<double> leadingRealOfText(const QString& text)
{
    const QString number = leadingNumber(text, true);
    if (number.isEmpty())
        return std::nullopt;
    return QLocale::c().toDouble(number);
}

// The values and file of one domain. Must be created through make_shared, because
// scheduleFlushLocked relies on weak_from_this. Methods whose names end in Locked expect the
// caller to hold mutex, which is not recursive.
struct UserDefaults::State : std::enable_shared_from_this<State> {
    QString domain;
    QString path; // empty: memory only

    mutable std::mutex mutex;
    QVariantMap registered;
    QVariantMap stored;
    // Set when stored differs from what was last handed to a write, and set again when that write
    // fails.
    bool dirty = false;
    bool flushScheduled = false;
    // Numbers start at 1, so token 0 can mean that nothing was registered.
    Token lastToken = 0;
    std::map<Token, ObservationPtr> observations;

    // Serialises writes of the file, so an older snapshot never lands after a newer one.
    std::mutex writeMutex;
    QMetaObject::Connection quitConnections[2];

    ~State()
    {
        // The connected functions hold only a weak pointer and would do nothing after this, but
        // the connections would stay on the application object.
        for (const QMetaObject::Connection& connection : quitConnections)
            QObject::disconnect(connection);
    }

    QVariant valueLocked(const QString& key) const
    {
        const auto it = stored.constFind(key);
        if (it != stored.cend())
            return it.value();
        return registered.value(key);
    }

    void load();
    bool flush();
    void scheduleFlushLocked();
    void notify(const QString& key, const QVariant& oldValue, const QVariant& newValue,
        const std::vector<ObservationPtr>& targets);
    std::vector<ObservationPtr> observersLocked(const QString& key) const;
    // Applies a change to the stored values and tells the key's observers when what it reads as changed.
    void change(const QString& key, const std::optional<QVariant>& newStored);
};

namespace {

// Decides how load goes on: absent starts empty, read uses the values, unreadable gives up saving,
// and damaged moves the file aside.
enum class settingsFile { absent, read, unreadable, damaged };

// A settings file read whole, within the plists' input limit: values when read, else why not in reason.
// A device, a pipe or a socket at the path counts as damaged; a folder is not ours to move.
settingsFile readSettingsFile(const QString& path, QVariantMap& values, QString& reason)
{
    wholeFileContents file = readWholeFile(path, plistMaxInputBytes);
    switch (file.status) {
    case wholeFileStatus::absent:
        return settingsFile::absent;
    case wholeFileStatus::folder:
    case wholeFileStatus::unreadable:
        reason = file.reason;
        return settingsFile::unreadable;
    case wholeFileStatus::notRegular:
    case wholeFileStatus::tooLarge:
        reason = file.reason;
        return settingsFile::damaged;
    case wholeFileStatus::read:
        break;
    }
    std::optional<QVariant> content = readPlist(file.bytes, &reason);
    // A valid plist of another kind, such as a bare array, takes the same way as one that cannot
    // be parsed.
    if (content && content->metaType().id() != QMetaType::QVariantMap) {
        reason = QStringLiteral("top level is not a dictionary");
        content.reset();
    }
    if (!content)
        return settingsFile::damaged;
    values = content->toMap();
    return settingsFile::read;
}

} // namespace

// Runs in the constructor before the State is shared, so it touches stored and path without
// locking. Clearing path turns the State into a memory-only one.
void UserDefaults::State::load()
{
    if (path.isEmpty())
        return;
    removeStaleWholeFileTemporaries(path);
    QString reason;
    switch (readSettingsFile(path, stored, reason)) {
    case settingsFile::absent:
    case settingsFile::read:
        return;
    case settingsFile::unreadable:
        // Not ours to replace: keep the settings in memory rather than overwrite a file we cannot read.
        qWarning("UserDefaults: cannot read %s (%s); using defaults and not saving settings this session",
            qPrintable(path), qPrintable(reason));
        path.clear();
        return;
    case settingsFile::damaged:
        break;
    }
    const QString stamp = QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    QString aside = path + QStringLiteral(".damaged-") + stamp;
    // A second damaged file within the same second gets the suffix "-2", the next one "-3", so
    // that each is kept.
    for (int n = 2; QFileInfo::exists(aside); ++n)
        aside = path + QStringLiteral(".damaged-") + stamp + QLatin1Char('-') + QString::number(n);
    if (QFile::rename(path, aside)) {
        qWarning("UserDefaults: settings file %s is damaged (%s); moved it to %s and using defaults", qPrintable(path),
            qPrintable(reason), qPrintable(aside));
        UserNotices::tellOnce(QStringLiteral("settingsDamaged:") + path,
            QCoreApplication::translate("UserDefaults",
                "The settings file could not be read (%1), so the settings are back to their defaults. The "
                "damaged file was kept as %2.")
                .arg(reason, aside));
    } else {
        qWarning("UserDefaults: settings file %s is damaged (%s) and cannot be moved aside; using defaults and "
                 "not saving settings this session",
            qPrintable(path), qPrintable(reason));
        path.clear();
    }
}

// Writes the stored values if they are dirty. True means the file is up to date, including when
// there was nothing to write; a memory-only State answers false.
bool UserDefaults::State::flush()
{
    std::lock_guard writeLock(writeMutex);
    QVariantMap snapshot;
    {
        std::lock_guard lock(mutex);
        // Cleared before the snapshot is taken, so a change made during the write schedules a
        // write of its own.
        flushScheduled = false;
        if (path.isEmpty())
            return false;
        if (!dirty)
            return true;
        // The copy lets readers and setters go on while the file is written. Clearing dirty under
        // the same lock means a change arriving after the copy is not lost.
        snapshot = stored;
        dirty = false;
    }
    QString error;
    const QByteArray bytes = writeBinaryPlist(snapshot, &error);
    // Empty bytes stand for a failed encoding; the file on disk is then left alone.
    bool written = !bytes.isEmpty();
    if (written) {
        // Mode 0600 lets only the owner read or write the settings.
        const wholeFileWritten file = writeWholeFile(path, bytes, 0600);
        written = file.ok;
        error = file.reason;
    }
    if (!written) {
        qWarning("UserDefaults: cannot write %s: %s", qPrintable(path), qPrintable(error));
        UserNotices::tellOnce(QStringLiteral("settingsNotSaved:") + path,
            QCoreApplication::translate("UserDefaults",
                "The settings could not be saved (%1). The settings saved before are kept; changes made now "
                "last until the program quits unless they can be saved later.")
                .arg(error));
        std::lock_guard lock(mutex);
        dirty = true; // so a later change, synchronize() or quit tries again
    }
    return written;
}

// Only the first change of a burst starts the timer and later ones do not extend it: changes at 0,
// 100 and 200 ms make one write about 300 ms after the first.
void UserDefaults::State::scheduleFlushLocked()
{
    dirty = true;
    if (path.isEmpty() || flushScheduled)
        return;
    flushScheduled = true;
    // A pending timer must not keep the State alive; the destructor of UserDefaults flushes, so
    // nothing waits for the timer then.
    std::weak_ptr<State> weak = weak_from_this();
    // The change may come from a thread without an event loop, where a timer would not fire.
    postToMainThread([weak] {
        QTimer::singleShot(flushDelayMs, [weak] {
            if (const std::shared_ptr<State> state = weak.lock())
                state->flush();
        });
    });
}

// Returns the observers in the order they registered, as the map is sorted by rising token.
std::vector<ObservationPtr> UserDefaults::State::observersLocked(const QString& key) const
{
    std::vector<ObservationPtr> targets;
    for (const auto& [token, observation] : observations) {
        if (observation->key == key)
            targets.push_back(observation);
    }
    return targets;
}

// Runs on the thread that made the change, without the mutex, so an observer may read or set
// values itself.
void UserDefaults::State::notify(
    const QString&, const QVariant& oldValue, const QVariant& newValue, const std::vector<ObservationPtr>& targets)
{
    for (const ObservationPtr& observation : targets) {
        // Checked before each call, so an observer removed by an earlier callback of the same
        // round is skipped.
        if (!observation->removed.load())
            observation->callback(oldValue, newValue);
    }
}

// A nullopt newStored removes the stored value. Storing what is already stored, or removing what
// is not, returns early without a write or a notification.
void UserDefaults::State::change(const QString& key, const std::optional<QVariant>& newStored)
{
    QVariant oldValue;
    QVariant newValue;
    std::vector<ObservationPtr> targets;
    bool writeNow = false;
    {
        std::lock_guard lock(mutex);
        const auto it = stored.constFind(key);
        if (newStored) {
            if (it != stored.cend() && sameValue(it.value(), *newStored))
                return;
        } else if (it == stored.cend()) {
            return;
        }
        // Read through both layers before and after the change, because observers are told
        // effective values: removing a stored 5 over a default of 3 reports 5 and then 3.
        oldValue = valueLocked(key);
        if (newStored)
            stored.insert(key, *newStored);
        else
            stored.remove(key);
        newValue = valueLocked(key);
        scheduleFlushLocked();
        // Without an event loop there is nothing to debounce on.
        writeNow = !path.isEmpty() && !QCoreApplication::instance();
        // Storing a value equal to the default is still saved, but no observer is called since the
        // key reads the same.
        if (!sameValue(oldValue, newValue))
            targets = observersLocked(key);
    }
    if (writeNow)
        flush();
    notify(key, oldValue, newValue, targets);
}

UserDefaults& UserDefaults::standard()
{
    // Never destroyed: pending changes are written at application quit and when the application
    // object goes (for those made while the application tears down).
    static UserDefaults* defaults = new UserDefaults(standardDomain());
    return *defaults;
}

UserDefaults::UserDefaults(const QString& domain)
{
    // Objects of one domain share their values, so that none of them overwrites the file with a stale copy.
    static std::mutex registryMutex;
    // Holds weak pointers, so an unused State can go; its expired entry gives null from lock() and
    // is replaced by the next object of the domain. The registry lock is held through load, so two
    // threads cannot both create a State for one domain.
    static auto* registry = new QHash<QString, std::weak_ptr<State>>;
    std::lock_guard registryLock(registryMutex);
    if (isValidDomain(domain)) {
        d = registry->value(domain).lock();
        if (d)
            return;
    }
    d = std::make_shared<State>();
    d->domain = domain;
    if (isValidDomain(domain))
        d->path = filePathForDomain(domain);
    else
        qWarning("UserDefaults: refusing domain name \"%s\"; its settings stay in memory", qPrintable(domain));
    d->load();
    if (QCoreApplication* app = QCoreApplication::instance(); app && !d->path.isEmpty()) {
        // A strong pointer here would keep the State alive for as long as the application object.
        std::weak_ptr<State> weak = d;
        const auto flush = [weak] {
            if (const std::shared_ptr<State> state = weak.lock())
                state->flush();
        };
        d->quitConnections[0] = QObject::connect(app, &QCoreApplication::aboutToQuit, flush);
        d->quitConnections[1] = QObject::connect(app, &QObject::destroyed, flush);
    }
    // A State that gave up its file is not shared; the next object of that domain tries the file
    // afresh.
    if (!d->path.isEmpty())
        registry->insert(domain, d);
}

UserDefaults::UserDefaults(std::shared_ptr<State> state)
    : d(std::move(state))
{ }

// With an empty path nothing is loaded or written, and each call gives a separate set of values.
std::unique_ptr<UserDefaults> UserDefaults::inMemory()
{
    auto state = std::make_shared<State>();
    state->domain = QStringLiteral("memory");
    return std::unique_ptr<UserDefaults>(new UserDefaults(std::move(state)));
}

UserDefaults::~UserDefaults()
{
    // Writes pending changes at once, even when other objects still share the State, since this
    // may be its last owner.
    d->flush();
}

QString UserDefaults::domain() const
{
    return d->domain;
}

QString UserDefaults::filePath() const
{
    std::lock_guard lock(d->mutex);
    return d->path;
}

// Reads the file itself and not the shared State: changes still waiting for a write are not seen,
// registered defaults do not count, and a damaged file stays where it is.
QVariant UserDefaults::storedValueInFile(const QString& domain, const QString& key)
{
    QVariantMap values;
    QString reason;
    if (!isValidDomain(domain) || readSettingsFile(filePathForDomain(domain), values, reason) != settingsFile::read)
        return QVariant();
    return values.value(key);
}

QString UserDefaults::filePathForDomain(const QString& domain)
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + QStringLiteral("/tavrin/") + domain
        + QStringLiteral(".plist");
}

void UserDefaults::registerDefaults(const QVariantMap& defaults)
{
    // Changes are gathered under the lock and reported after it, so that observers can call back
    // into this object.
    struct Change {
        QString key;
        QVariant oldValue;
        QVariant newValue;
        std::vector<ObservationPtr> targets;
    };
    std::vector<Change> changes;
    {
        std::lock_guard lock(d->mutex);
        for (auto it = defaults.cbegin(); it != defaults.cend(); ++it) {
            QString error;
            // A default that cannot be held in a plist is skipped with a warning; the others are
            // still registered.
            std::optional<QVariant> value = normalizedPlistValue(it.value(), &error);
            if (!value) {
                qWarning("UserDefaults: cannot register \"%s\": %s", qPrintable(it.key()), qPrintable(error));
                continue;
            }
            const QVariant oldValue = d->valueLocked(it.key());
            d->registered.insert(it.key(), *value);
            // A stored value hides the default, so replacing the default underneath changes
            // nothing for observers.
            if (!d->stored.contains(it.key()) && !sameValue(oldValue, *value))
                changes.push_back({ it.key(), oldValue, *value, d->observersLocked(it.key()) });
        }
    }
    for (const Change& change : changes)
        d->notify(change.key, change.oldValue, change.newValue, change.targets);
}

// Text must be a number as a whole, apart from outer spaces: "12" can pass, but "12abc" is refused
// although integerForKey would read 12 from it.
bool UserDefaults::keepsRule(const valueRule& rule, const QVariant& value)
{
    double number = 0;
    switch (value.metaType().id()) {
    case QMetaType::Bool:
    case QMetaType::LongLong:
    case QMetaType::Double:
        number = value.toDouble();
        break;
    case QMetaType::QString: {
        bool ok = false;
        number = QLocale::c().toDouble(value.toString().trimmed(), &ok);
        if (!ok)
            return false;
        break;
    }
    default:
        return false;
    }
    // Written as a negated range test so that NaN, for which both comparisons are false, is
    // refused.
    if (!(number >= rule.lower && number <= rule.upper))
        return false;
    // With choices 1 and 2, a value of 2.0 passes, while 2.5 is refused rather than cut down to 2.
    return rule.choices.isEmpty() || (number == std::trunc(number) && rule.choices.contains(qint64(number)));
}

void UserDefaults::checkStoredValues(const QList<valueRule>& rules)
{
    std::vector<QString> refused;
    {
        std::lock_guard lock(d->mutex);
        for (const valueRule& rule : rules) {
            const auto it = d->stored.constFind(rule.key);
            if (it == d->stored.cend() || keepsRule(rule, it.value()))
                continue;
            qWarning("UserDefaults: setting \"%s\" holds %s, which it cannot take; using its default",
                qPrintable(rule.key), qPrintable(it.value().toString().left(80)));
            refused.push_back(rule.key);
        }
    }
    // Removal waits until the lock is released, because change takes the same mutex and calls
    // observers. A key refused by two rules is removed once; the second call finds nothing.
    for (const QString& key : refused)
        removeObjectForKey(key);
}

// Falls back to the default without touching the stored value, unlike checkStoredValues, which
// removes it. The default itself is not checked against the rule.
QVariant UserDefaults::objectForKeyWithinRule(const valueRule& rule) const
{
    std::lock_guard lock(d->mutex);
    const auto it = d->stored.constFind(rule.key);
    if (it != d->stored.cend() && keepsRule(rule, it.value()))
        return it.value();
    return d->registered.value(rule.key);
}

QVariant UserDefaults::objectForKey(const QString& key) const
{
    std::lock_guard lock(d->mutex);
    return d->valueLocked(key);
}

bool UserDefaults::boolForKey(const QString& key) const
{
    const QVariant value = objectForKey(key);
    if (value.metaType().id() == QMetaType::QString)
        return boolFromText(value.toString());
    // Compared as a double, since a fraction such as 0.4 would become 0 as an integer and read as
    // false.
    if (value.metaType().id() == QMetaType::Double)
        return value.toDouble() != 0.0;
    // Lists, maps, data and missing keys are not numbers and read as false.
    return isNumber(value) && value.toLongLong() != 0;
}

qint64 UserDefaults::integerForKey(const QString& key) const
{
    const QVariant value = objectForKey(key);
    switch (value.metaType().id()) {
    case QMetaType::Bool:
        return value.toBool() ? 1 : 0;
    case QMetaType::LongLong:
        return value.toLongLong();
    case QMetaType::Double:
        return saturatedInteger(value.toDouble());
    case QMetaType::QString:
        return leadingIntegerOfText(value.toString());
    default:
        return 0;
    }
}

double UserDefaults::doubleForKey(const QString& key) const
{
    const QVariant value = objectForKey(key);
    switch (value.metaType().id()) {
    case QMetaType::Bool:
        return value.toBool() ? 1.0 : 0.0;
    case QMetaType::LongLong:
        return double(value.toLongLong());
    case QMetaType::Double:
        return value.toDouble();
    case QMetaType::QString:
        return leadingRealOfText(value.toString()).value_or(0.0);
    default:
        return 0.0;
    }
}

QString UserDefaults::stringForKey(const QString& key) const
{
    const QVariant value = objectForKey(key);
    switch (value.metaType().id()) {
    case QMetaType::QString:
        return value.toString();
    case QMetaType::Bool:
        return value.toBool() ? QStringLiteral("1") : QStringLiteral("0");
    case QMetaType::LongLong:
        return QString::number(value.toLongLong());
    case QMetaType::Double:
        // The shortest form that reads back as the same double, so 0.1 gives "0.1" and not a long
        // run of digits.
        return QString::number(value.toDouble(), 'g', QLocale::FloatingPointShortest);
    default:
        return QString();
    }
}

QVariantList UserDefaults::arrayForKey(const QString& key) const
{
    const QVariant value = objectForKey(key);
    return value.metaType().id() == QMetaType::QVariantList ? value.toList() : QVariantList();
}

QStringList UserDefaults::stringArrayForKey(const QString& key) const
{
    QStringList strings;
    for (const QVariant& item : arrayForKey(key)) {
        // One item that is not text makes the whole result empty, so a caller does not get a list
        // with gaps.
        if (item.metaType().id() != QMetaType::QString)
            return {};
        strings.append(item.toString());
    }
    return strings;
}

QVariantMap UserDefaults::dictionaryForKey(const QString& key) const
{
    const QVariant value = objectForKey(key);
    return value.metaType().id() == QMetaType::QVariantMap ? value.toMap() : QVariantMap();
}

QByteArray UserDefaults::dataForKey(const QString& key) const
{
    const QVariant value = objectForKey(key);
    return value.metaType().id() == QMetaType::QByteArray ? value.toByteArray() : QByteArray();
}

QVariantMap UserDefaults::dictionaryRepresentation() const
{
    std::lock_guard lock(d->mutex);
    QVariantMap all = d->registered;
    // Inserting the stored map second lets its values replace the defaults of the same key.
    all.insert(d->stored);
    return all;
}

// An invalid QVariant removes the key. On false, the value held before stays in place.
bool UserDefaults::setObject(const QVariant& value, const QString& key)
{
    if (!value.isValid()) {
        removeObjectForKey(key);
        return true;
    }
    QString error;
    // Normalised before the comparison in change, which treats a different value type as a change.
    std::optional<QVariant> normalized = normalizedPlistValue(value, &error);
    if (!normalized) {
        qWarning("UserDefaults: cannot store \"%s\": %s", qPrintable(key), qPrintable(error));
        return false;
    }
    d->change(key, normalized);
    return true;
}

// This setter and the two below store Bool, LongLong and Double directly, the number types the
// getters distinguish.
void UserDefaults::setBool(bool value, const QString& key)
{
    d->change(key, QVariant(value));
}

void UserDefaults::setInteger(qint64 value, const QString& key)
{
    d->change(key, QVariant(value));
}

void UserDefaults::setDouble(double value, const QString& key)
{
    d->change(key, QVariant(value));
}

void UserDefaults::setString(const QString& value, const QString& key)
{
    // A null string still makes a valid QVariant, so this call does not remove the key.
    setObject(QVariant(value), key);
}

void UserDefaults::removeObjectForKey(const QString& key)
{
    d->change(key, std::nullopt);
}

UserDefaults::Token UserDefaults::observe(const QString& key, Observer observer)
{
    if (!observer)
        return 0;
    std::lock_guard lock(d->mutex);
    const Token token = ++d->lastToken;
    d->observations.emplace(token, std::make_shared<Observation>(key, std::move(observer)));
    return token;
}

void UserDefaults::removeObserver(Token token)
{
    std::lock_guard lock(d->mutex);
    const auto it = d->observations.find(token);
    if (it == d->observations.end())
        return;
    // Marked before it is erased, because a notification under way may hold its own pointer to it.
    // A callback that has already started is not waited for.
    it->second->removed.store(true);
    d->observations.erase(it);
}

// Writes now instead of waiting for the timer, which then finds nothing dirty unless something
// changed since.
bool UserDefaults::synchronize()
{
    return d->flush();
}

} // namespace platform
