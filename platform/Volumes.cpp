/*
 * Finds the mounted volume that holds a path, names it, builds the URL that mounts it again, and
 * lists and compares volumes. Path queries go to a provider: the system's, or a replacement kept
 * under a mutex. The system's provider stats the path for its device number, takes this thread's
 * copy of the cached mount table and lets lookup pick the entry that infoFor turns into a
 * VolumeInfo. A detached thread reads the table again when the kernel signals a change, publishes
 * a new one and then raises a generation counter. The listing and comparing functions work only on
 * the tables passed to them.
 */
#include "platform/Volumes.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QMutexLocker>
#include <QSet>
#include <QStorageInfo>
#include <QSysInfo>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <thread>
#include <unistd.h>

namespace platform {
namespace {

const QLatin1String gvfsType("fuse.gvfsd-fuse");

// One reading of the mount table with what is derived from it. typeNameByDevice is built from
// entries by indexTypeNames, so it has to be built again whenever entries change.
struct MountTableData {
    QList<MountEntry> entries;
    QHash<QString, QString> labels; // source device path → label
    // The type name of every device whose entries all give the same one whatever the path (not a
    // GVfs mount, whose share folders differ), so most lookups need no search of the table.
    QHash<quint64, QString> typeNameByDevice;
};

// Decodes the mount table's octal escapes ("\040" for a space).
QString decodeField(const QByteArray& field)
{
    QByteArray out;
    out.reserve(field.size());
    for (qsizetype i = 0; i < field.size(); ++i) {
        const char c = field.at(i);
        // An escape needs three digits after the backslash, and a first digit of at most 3 keeps
        // the value within one byte: "\040" gives 0, 32 and 0 joined, which is 32, a space.
        // Anything else is copied as it stands.
        if (c == '\\' && i + 3 < field.size()) {
            const char a = field.at(i + 1), b = field.at(i + 2), d = field.at(i + 3);
            if (a >= '0' && a <= '3' && b >= '0' && b <= '7' && d >= '0' && d <= '7') {
                out.append(char(((a - '0') << 6) | ((b - '0') << 3) | (d - '0')));
                i += 3;
                continue;
            }
        }
        out.append(c);
    }
    // The bytes are put together before decoding, because a multi-byte character may arrive as
    // several escapes in a row.
    return QFile::decodeName(out);
}

QString realPathOf(const QString& path)
{
    char resolved[PATH_MAX];
    // realpath fails for a path that does not exist or cannot be reached; callers take the empty
    // string as "no real path" and carry on with what they have.
    if (!::realpath(QFile::encodeName(path).constData(), resolved))
        return QString();
    return QFile::decodeName(resolved);
}

// Labels as udev publishes them: /dev/disk/by-label/<label with \xNN escapes> → the device.
QHash<QString, QString> labelsOnDisk()
{
    QHash<QString, QString> labels;
    const QDir dir(QStringLiteral("/dev/disk/by-label"));
    const QStringList names = dir.entryList(QDir::System | QDir::Files | QDir::NoDotAndDotDot);
    for (const QString& name : names) {
        const QString device = realPathOf(dir.filePath(name));
        if (device.isEmpty())
            continue;
        QByteArray label;
        const QByteArray raw = QFile::encodeName(name);
        for (qsizetype i = 0; i < raw.size(); ++i) {
            bool ok = false;
            // "\x20" becomes the byte 32 and the index skips the three characters after the
            // backslash. When the two characters are not a hexadecimal number, the backslash is
            // kept as plain text.
            if (raw.at(i) == '\\' && i + 3 < raw.size() && raw.at(i + 1) == 'x') {
                const int v = raw.mid(i + 2, 2).toInt(&ok, 16);
                if (ok) {
                    label.append(char(v));
                    i += 3;
                    continue;
                }
            }
            label.append(raw.at(i));
        }
        // The key is the resolved device path, not the link, so that it can match the source field
        // of a mount entry. If two names lead to one device, the later one in the listing wins.
        labels.insert(device, QString::fromUtf8(label));
    }
    return labels;
}

bool isSmbType(const QString& type)
{
    return type == QLatin1String("cifs") || type == QLatin1String("smb3") || type == QLatin1String("smbfs");
}

// True when prefix names path or one of its folders, component by component.
bool hasPathPrefix(const QString& path, const QString& prefix)
{
    if (prefix == QLatin1String("/"))
        return path.startsWith(QLatin1Char('/'));
    if (!path.startsWith(prefix))
        return false;
    // Equal sizes mean the same path. Otherwise the next character must be a slash, so /mnt/ab
    // does not count as lying below /mnt/a.
    return path.size() == prefix.size() || path.at(prefix.size()) == QLatin1Char('/');
}

const MountEntry* longestPrefix(const QList<const MountEntry*>& candidates, const QString& path)
{
    // The deepest mount point wins: for /mnt/a/b/c, an entry at /mnt/a/b beats those at /mnt/a and
    // "/". Null means that no candidate encloses the path.
    const MountEntry* best = nullptr;
    for (const MountEntry* e : candidates) {
        // Later lines of the table mount over earlier ones at the same point.
        if (hasPathPrefix(path, e->mountPoint) && (!best || e->mountPoint.size() >= best->mountPoint.size()))
            best = e;
    }
    return best;
}

// The keys of a GVfs share folder name ("smb-share:server=h,share=s,user=u"), values unescaped.
QHash<QString, QString> gvfsKeys(const QString& folder)
{
    QHash<QString, QString> keys;
    const qsizetype colon = folder.indexOf(QLatin1Char(':'));
    if (colon < 0)
        return keys;
    // The pairs are split before their values are unescaped, so a comma written as %2C inside a
    // value does not end the pair. Pairs without a key or without "=" are dropped.
    for (const QString& pair : folder.mid(colon + 1).split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        const qsizetype eq = pair.indexOf(QLatin1Char('='));
        if (eq > 0)
            keys.insert(pair.left(eq), QUrl::fromPercentEncoding(pair.mid(eq + 1).toUtf8()));
    }
    return keys;
}

// Expects path to be the entry's mount point or to lie below it, which lookup ensures before
// calling; the GVfs branch cuts the mount point off by length alone. For a GVfs mount at
// /run/user/1000/gvfs, a path below smb-share:server=h,share=s there gets that folder as mount
// point and "s" as label.
VolumeInfo infoFor(const MountEntry& entry, const QHash<QString, QString>& labels, const QString& path)
{
    VolumeInfo v;
    v.mountPoint = entry.mountPoint;
    v.source = entry.source;
    v.fsType = entry.fsType;
    if (entry.fsType == gvfsType) {
        // Every GVfs share sits in its own folder of the one FUSE mount; that folder is the volume.
        const QString rest
            = entry.mountPoint == QLatin1String("/") ? path.mid(1) : path.mid(entry.mountPoint.size() + 1);
        const QString folder = rest.section(QLatin1Char('/'), 0, 0);
        if (!folder.isEmpty()) {
            v.mountPoint = entry.mountPoint + QLatin1Char('/') + folder;
            v.source = folder;
            const QHash<QString, QString> keys = gvfsKeys(folder);
            v.label = keys.value(QStringLiteral("share"), keys.value(QStringLiteral("volume")));
        }
        return v;
    }
    v.label = labels.value(entry.source);
    // Labels are keyed by real device paths, while the table may name a device through a link such
    // as /dev/mapper/x. The link is resolved only when the direct lookup found nothing.
    if (v.label.isEmpty() && entry.source.startsWith(QLatin1String("/dev/")))
        v.label = labels.value(realPathOf(entry.source));
    return v;
}

// Records a type name for a device only while its entries agree. A GVfs entry or a second,
// different name removes the device for good; pathDependent remembers this, so that a later entry
// cannot put it back. Devices left out are answered by the full lookup.
void indexTypeNames(MountTableData* table)
{
    QHash<quint64, QString> names;
    QSet<quint64> pathDependent;
    for (const MountEntry& e : table->entries) {
        if (pathDependent.contains(e.device))
            continue;
        VolumeInfo v;
        v.fsType = e.fsType;
        v.source = e.source;
        const QString name = Volumes::fileSystemTypeName(v);
        const auto known = names.constFind(e.device);
        if (e.fsType == gvfsType || (known != names.constEnd() && *known != name)) {
            names.remove(e.device);
            pathDependent.insert(e.device);
        } else {
            names.insert(e.device, name);
        }
    }
    table->typeNameByDevice = std::move(names);
}

// Chooses the entry by device number first and by path second, since a path may run through links
// while the device stat reports is that of the target. It gives nothing only when the table is
// empty or when, with no entry for the device, no mount point encloses the path.
std::optional<VolumeInfo> lookup(const MountTableData& table, const QString& rawPath, std::optional<quint64> device)
{
    if (table.entries.isEmpty())
        return std::nullopt;
    QString path = QDir::cleanPath(rawPath);
    QList<const MountEntry*> sameDevice;
    if (device) {
        for (const MountEntry& e : table.entries) {
            if (e.device == *device)
                sameDevice.append(&e);
        }
    }
    const MountEntry* chosen = nullptr;
    // A single entry for the device is taken without comparing paths, so a path that reaches the
    // volume through a link needs no resolving here.
    if (sameDevice.size() == 1) {
        chosen = sameDevice.first();
    } else if (sameDevice.size() > 1) {
        chosen = longestPrefix(sameDevice, path);
        if (!chosen) {
            // Reached through a link: the real path tells which of the bind mounts it is.
            const QString real = realPathOf(path);
            if (!real.isEmpty()) {
                path = real;
                chosen = longestPrefix(sameDevice, path);
            }
        }
        // Neither spelling of the path lies below one of the candidates. The device is still
        // right, so the first entry stands in for the volume.
        if (!chosen)
            chosen = sameDevice.first();
    } else {
        // No entry for the device (a nested subvolume, or no device known): the enclosing mount point.
        QList<const MountEntry*> all;
        for (const MountEntry& e : table.entries)
            all.append(&e);
        chosen = longestPrefix(all, path);
        if (!chosen)
            return std::nullopt;
    }
    // For GVfs the share is read from the path itself, so a path that came through a link has to
    // be resolved, or the folder that names the share would be missing.
    if (chosen->fsType == gvfsType && !hasPathPrefix(path, chosen->mountPoint)) {
        const QString real = realPathOf(path);
        if (!real.isEmpty())
            path = real;
    }
    // A path still outside the mount point is replaced by the mount point, so that infoFor never
    // cuts a prefix that is not there. For GVfs this leaves no share folder, and the mount itself
    // is described.
    if (!hasPathPrefix(path, chosen->mountPoint) || path == chosen->mountPoint)
        path = chosen->mountPoint;
    return infoFor(*chosen, table.labels, path);
}

// stat of a path; plain ASCII paths are encoded on the stack, so the common case allocates nothing.
bool statPath(const QString& path, struct stat* st)
{
    char buffer[1024];
    const qsizetype n = path.size();
    // The strict comparison leaves room for the terminating zero. Longer paths take the allocating
    // route below.
    if (n < qsizetype(sizeof buffer)) {
        // One pass without an early exit, so the compiler can vectorise it.
        const ushort* chars = path.utf16();
        ushort seen = 0;
        for (qsizetype i = 0; i < n; ++i) {
            seen |= chars[i];
            buffer[i] = char(chars[i]);
        }
        // seen gathers the bits of all characters, so a single one of 0x80 or above makes it fail
        // this test. The narrowed copy is then wrong and is dropped in favour of encodeName.
        if (seen < 0x80) {
            buffer[n] = '\0';
            return ::stat(buffer, st) == 0;
        }
    }
    return ::stat(QFile::encodeName(path).constData(), st) == 0;
}

// Gives no device when the path is empty or stat fails. The system's provider then returns no
// volume at all, rather than the volume of an enclosing folder.
std::optional<quint64> statDevice(const QString& path)
{
    if (path.isEmpty())
        return std::nullopt;
    struct stat st { };
    if (!statPath(path, &st))
        return std::nullopt;
    return quint64(st.st_dev);
}

// The process's mount table, kept current by a thread that waits for the kernel's change signal,
// so that a lookup costs one stat and a search of the cached table.
class SystemMountTable {
public:
    static SystemMountTable& instance()
    {
        // Left alive at exit: the watching thread may still be waiting on it.
        static SystemMountTable* table = new SystemMountTable;
        return *table;
    }

    // The returned pointer keeps its table alive even if reload replaces it a moment later. A
    // published table is const and is not changed again, so readers can search it without the
    // lock.
    std::shared_ptr<const MountTableData> snapshot()
    {
        QMutexLocker lock(&m_mutex);
        return m_table;
    }

    // The current table as this thread last took it: a lookup takes no lock and copies nothing
    // until the table is read again. Valid until this thread's next call.
    const MountTableData& current()
    {
        struct Held {
            std::shared_ptr<const MountTableData> table;
            quint64 generation = 0;
        };
        thread_local Held held;
        // The counter is read before the table is taken. If a reload falls in between, the newer
        // table is held under the older number, and the next call merely fetches it once more; the
        // other order could keep an old table under the new number. The acquire pairs with the
        // release in reload.
        const quint64 generation = m_generation.load(std::memory_order_acquire);
        if (!held.table || held.generation != generation) {
            held.table = snapshot();
            held.generation = generation;
        }
        return *held.table;
    }

private:
    // Runs inside the initialisation of instance(), so no caller can see the object before m_table
    // is set. The first reload comes before the thread starts; from then on only that thread
    // reloads, which leaves the file offset of m_fd to one user.
    SystemMountTable()
    {
        m_fd = ::open("/proc/self/mountinfo", O_RDONLY | O_CLOEXEC);
        // The empty table stays for the life of the process and no thread is started.
        // SystemVolumeProvider takes empty entries as the sign to ask QStorageInfo instead.
        if (m_fd < 0) {
            m_table = std::make_shared<MountTableData>();
            return;
        }
        reload();
        std::thread([this] { watch(); }).detach();
    }

    // The slow work, reading the table and resolving the label links, happens without the lock;
    // the mutex covers only the exchange of the pointer.
    void reload()
    {
        auto data = std::make_shared<MountTableData>();
        data->entries = Volumes::parseMountInfo(Volumes::readMountInfo(m_fd));
        data->labels = labelsOnDisk();
        indexTypeNames(data.get());
        {
            QMutexLocker lock(&m_mutex);
            m_table = std::move(data);
        }
        // Raised only after the new table is in place, so a thread that sees the new number also
        // finds the new table.
        m_generation.fetch_add(1, std::memory_order_release);
    }

    void watch()
    {
        for (;;) {
            pollfd p { m_fd, POLLPRI, 0 };
            // Waits without a time limit on the same descriptor that reload reads, since the
            // kernel keeps track of changes per open file.
            const int r = ::poll(&p, 1, -1);
            if (r < 0 && errno == EINTR)
                continue;
            // Ends the thread when waiting is no longer possible. Lookups go on with the last
            // table read.
            if (r < 0 || (p.revents & POLLNVAL))
                return;
            // The kernel reports a changed mount table as POLLERR together with POLLPRI, so
            // POLLERR is a reason to read again here and not a failure.
            if (p.revents & (POLLPRI | POLLERR))
                reload();
        }
    }

    QMutex m_mutex;
    std::shared_ptr<const MountTableData> m_table;
    std::atomic<quint64> m_generation { 1 };
    int m_fd = -1;
};

// Answers from the index when the device has one name for all its entries. Without a device, or
// for one whose name depends on the path, it does the full lookup.
QString typeNameFor(const MountTableData& table, const QString& path, std::optional<quint64> device)
{
    if (device) {
        const auto known = table.typeNameByDevice.constFind(*device);
        if (known != table.typeNameByDevice.constEnd())
            return *known;
    }
    const std::optional<VolumeInfo> v = lookup(table, path, device);
    return v ? Volumes::fileSystemTypeName(*v) : QString();
}

class SystemVolumeProvider final : public Volumes::Provider {
public:
    std::optional<VolumeInfo> volumeForPath(const QString& path) override
    {
        const std::optional<quint64> device = statDevice(path);
        if (!device)
            return std::nullopt;
        // The reference holds until this thread calls current() again. lookup returns its result
        // by value, so nothing points into the table afterwards.
        const MountTableData& table = SystemMountTable::instance().current();
        if (!table.entries.isEmpty())
            return lookup(table, path, device);
        return storageInfoFor(path);
    }

    QString fileSystemTypeName(const QString& path) override
    {
        const std::optional<quint64> device = statDevice(path);
        if (!device)
            return QString();
        const MountTableData& table = SystemMountTable::instance().current();
        if (table.entries.isEmpty()) {
            const std::optional<VolumeInfo> v = storageInfoFor(path);
            return v ? Volumes::fileSystemTypeName(*v) : QString();
        }
        return typeNameFor(table, path, *device);
    }

private:
    // Without a readable mount table (no /proc), Qt's own volume query still names the volume.
    static std::optional<VolumeInfo> storageInfoFor(const QString& path)
    {
        QStorageInfo info(path);
        if (!info.isValid())
            return std::nullopt;
        VolumeInfo v;
        v.mountPoint = info.rootPath();
        v.source = QString::fromLocal8Bit(info.device());
        v.fsType = QString::fromLatin1(info.fileSystemType());
        const QString name = info.name();
        const QString last = v.mountPoint.section(QLatin1Char('/'), -1, -1, QString::SectionSkipEmpty);
        // A name equal to the last folder of the mount point is not kept as a label. volumeName
        // falls back to that folder anyway, so the displayed name stays the same.
        v.label = (name == last) ? QString() : name;
        return v;
    }
};

// Answers from a table that does not change after construction, with device numbers from the given
// function instead of stat. When that function is missing or gives nothing, the longest enclosing
// mount point decides.
class FixedTableProvider final : public Volumes::Provider {
public:
    FixedTableProvider(MountTableData table, Volumes::DeviceFunction deviceOf)
        : m_table(std::move(table))
        , m_deviceOf(std::move(deviceOf))
    {
        indexTypeNames(&m_table);
    }

    std::optional<VolumeInfo> volumeForPath(const QString& path) override
    {
        if (path.isEmpty())
            return std::nullopt;
        return lookup(m_table, path, m_deviceOf ? m_deviceOf(path) : std::nullopt);
    }

    QString fileSystemTypeName(const QString& path) override
    {
        if (path.isEmpty())
            return QString();
        return typeNameFor(m_table, path, m_deviceOf ? m_deviceOf(path) : std::nullopt);
    }

private:
    MountTableData m_table;
    Volumes::DeviceFunction m_deviceOf;
};

QMutex& providerMutex()
{
    static QMutex m;
    return m;
}

Volumes::Provider& systemProvider()
{
    // Stateless and left alive at exit, so a query on any thread needs neither lock nor count.
    static SystemVolumeProvider* provider = new SystemVolumeProvider;
    return *provider;
}

// Set while a replacement provider is installed; otherwise queries go straight to the system's.
std::atomic<bool> replacedProvider { false };

std::shared_ptr<Volumes::Provider>& providerSlot()
{
    static std::shared_ptr<Volumes::Provider> p;
    return p;
}

std::shared_ptr<Volumes::Provider> currentProvider()
{
    // The pointer is made from an empty owner and the address of the system's provider: it counts
    // no references and deletes nothing, yet callers use it like an owning one.
    if (!replacedProvider.load(std::memory_order_acquire))
        return std::shared_ptr<Volumes::Provider>(std::shared_ptr<Volumes::Provider>(), &systemProvider());
    QMutexLocker lock(&providerMutex());
    // The slot is checked again under the lock, because setProvider may have cleared it after the
    // flag was read. The returned copy keeps a replacement alive for the length of the query.
    if (providerSlot())
        return providerSlot();
    return std::shared_ptr<Volumes::Provider>(std::shared_ptr<Volumes::Provider>(), &systemProvider());
}

} // namespace

// Lines that do not fit the format are skipped one by one, while a text above the size limit gives
// an empty list rather than part of a table.
QList<MountEntry> Volumes::parseMountInfo(const QByteArray& text)
{
    QList<MountEntry> entries;
    if (text.size() > Volumes::maxMountInfoSize)
        return entries;
    for (const QByteArray& line : text.split('\n')) {
        const QList<QByteArray> fields = line.split(' ');
        // id parent major:minor root mount-point options [optional fields…] - type source super-options
        const qsizetype dash = fields.indexOf(QByteArray("-"), 6);
        // The first six fields are fixed and a varying number of optional ones follows, so the
        // rest is found from the dash. "36 25 8:1 / /mnt/a rw - ext4 /dev/sda1 rw" has ten fields
        // with the dash at 6, which puts the type at 7 and the source at 8.
        if (fields.size() < 10 || dash < 6 || dash + 2 >= fields.size())
            continue;
        const QList<QByteArray> numbers = fields.at(2).split(':');
        bool okMajor = false;
        bool okMinor = false;
        const uint major = numbers.size() == 2 ? numbers.at(0).toUInt(&okMajor) : 0;
        const uint minor = numbers.size() == 2 ? numbers.at(1).toUInt(&okMinor) : 0;
        if (!okMajor || !okMinor)
            continue;
        MountEntry e;
        // makedev packs the numbers as the system does for st_dev, which is what lets lookup
        // compare this value with the one statDevice returns.
        e.device = quint64(makedev(major, minor));
        e.root = decodeField(fields.at(3));
        e.mountPoint = decodeField(fields.at(4));
        e.fsType = decodeField(fields.at(dash + 1));
        e.source = decodeField(fields.at(dash + 2));
        if (dash + 3 < fields.size())
            e.superOptions = decodeField(fields.at(dash + 3));
        if (!e.mountPoint.startsWith(QLatin1Char('/')))
            continue;
        entries.append(e);
    }
    return entries;
}

std::shared_ptr<Volumes::Provider> Volumes::mountTableProvider(
    const QByteArray& mountInfo, DeviceFunction deviceOf, QHash<QString, QString> labels)
{
    MountTableData table;
    table.entries = parseMountInfo(mountInfo);
    table.labels = std::move(labels);
    return std::make_shared<FixedTableProvider>(std::move(table), std::move(deviceOf));
}

std::optional<VolumeInfo> Volumes::volumeForPath(const QString& path)
{
    return currentProvider()->volumeForPath(path);
}

QString Volumes::volumeName(const QString& path)
{
    const std::optional<VolumeInfo> v = volumeForPath(path);
    return v ? volumeName(*v) : QString();
}

// The label comes first, then the host's name for "/", then the last folder of the mount point: an
// unlabelled volume at /media/ann/USB is called "USB".
QString Volumes::volumeName(const VolumeInfo& volume)
{
    if (!volume.label.isEmpty())
        return volume.label;
    if (volume.mountPoint == QLatin1String("/"))
        return QSysInfo::machineHostName();
    const QString last = volume.mountPoint.section(QLatin1Char('/'), -1, -1, QString::SectionSkipEmpty);
    return last.isNull() ? QString("") : last;
}

// The default for providers that only implement volumeForPath. Both providers here override it to
// use the index of type names.
QString Volumes::Provider::fileSystemTypeName(const QString& path)
{
    const std::optional<VolumeInfo> v = volumeForPath(path);
    return v ? Volumes::fileSystemTypeName(*v) : QString();
}

QString Volumes::fileSystemTypeName(const QString& path)
{
    if (!replacedProvider.load(std::memory_order_acquire))
        return systemProvider().fileSystemTypeName(path);
    return currentProvider()->fileSystemTypeName(path);
}

// Brings the several spellings of SMB and AFP mounts down to "smbfs" and "afpfs" and returns other
// types unchanged. GVfs has one type for all its shares, so there the start of the source decides:
// "smb-share:server=h,share=s" gives "smbfs".
QString Volumes::fileSystemTypeName(const VolumeInfo& volume)
{
    if (isSmbType(volume.fsType))
        return QStringLiteral("smbfs");
    if (volume.fsType == gvfsType) {
        if (volume.source.startsWith(QLatin1String("smb-share:")))
            return QStringLiteral("smbfs");
        if (volume.source.startsWith(QLatin1String("afp-volume:")))
            return QStringLiteral("afpfs");
        return volume.fsType;
    }
    if (volume.fsType.startsWith(QLatin1String("fuse"))
        && (volume.fsType.contains(QLatin1String("afp")) || volume.source.startsWith(QLatin1String("afp"))))
        return QStringLiteral("afpfs");
    return volume.fsType;
}

QUrl Volumes::remountUrl(const QString& path)
{
    const std::optional<VolumeInfo> v = volumeForPath(path);
    return v ? remountUrl(*v) : QUrl();
}

QUrl Volumes::remountUrl(const VolumeInfo& volume)
{
    QUrl url;
    if (isSmbType(volume.fsType) && volume.source.startsWith(QLatin1String("//"))) {
        const QString rest = volume.source.mid(2);
        const QString host = rest.section(QLatin1Char('/'), 0, 0);
        const QString share = rest.section(QLatin1Char('/'), 1);
        if (host.isEmpty())
            return QUrl();
        url.setScheme(QStringLiteral("smb"));
        url.setHost(host);
        url.setPath(QLatin1Char('/') + share);
    } else if (volume.fsType == gvfsType) {
        const QHash<QString, QString> keys = gvfsKeys(volume.source);
        QString host;
        QString share;
        if (volume.source.startsWith(QLatin1String("smb-share:"))) {
            url.setScheme(QStringLiteral("smb"));
            host = keys.value(QStringLiteral("server"));
            share = keys.value(QStringLiteral("share"));
        } else if (volume.source.startsWith(QLatin1String("afp-volume:"))) {
            url.setScheme(QStringLiteral("afp"));
            host = keys.value(QStringLiteral("host"));
            share = keys.value(QStringLiteral("volume"));
        } else {
            return QUrl();
        }
        if (host.isEmpty() || share.isEmpty())
            return QUrl();
        url.setHost(host);
        url.setUserName(keys.value(QStringLiteral("user")));
        url.setPath(QLatin1Char('/') + share);
    } else {
        return QUrl();
    }
    return url.isValid() ? url : QUrl();
}

void Volumes::setProvider(std::shared_ptr<Provider> provider)
{
    QMutexLocker lock(&providerMutex());
    // The flag is set from provider before the next line moves it away. A reader that sees the
    // flag early waits at the mutex until the slot is filled. A null provider clears both and
    // brings the system's back.
    replacedProvider.store(bool(provider), std::memory_order_release);
    providerSlot() = std::move(provider);
}

namespace {

// File systems that hold no user data, or that show another mount's files a second time.
const QSet<QString>& skippedTypes()
{
    static const QSet<QString> types {
        QStringLiteral("proc"),
        QStringLiteral("sysfs"),
        QStringLiteral("devtmpfs"),
        QStringLiteral("devpts"),
        QStringLiteral("tmpfs"),
        QStringLiteral("ramfs"),
        QStringLiteral("cgroup"),
        QStringLiteral("cgroup2"),
        QStringLiteral("securityfs"),
        QStringLiteral("debugfs"),
        QStringLiteral("tracefs"),
        QStringLiteral("configfs"),
        QStringLiteral("fusectl"),
        QStringLiteral("pstore"),
        QStringLiteral("bpf"),
        QStringLiteral("mqueue"),
        QStringLiteral("hugetlbfs"),
        QStringLiteral("autofs"),
        QStringLiteral("binfmt_misc"),
        QStringLiteral("efivarfs"),
        QStringLiteral("rpc_pipefs"),
        QStringLiteral("nsfs"),
        QStringLiteral("squashfs"),
        QStringLiteral("overlay"),
        QStringLiteral("fuse.portal"),
        QStringLiteral("fuse.gvfsd-fuse"),
    };
    return types;
}

// Mount points of the system's own folders; "/System" and "/private" never exist here but keep
// the same first-component rule as the rest of the program.
const QStringList& systemMountFolders()
{
    // Compared by whole components in isListedVolume: /var covers /var/lib/x but not /variable.
    static const QStringList folders { QStringLiteral("/boot"), QStringLiteral("/efi"), QStringLiteral("/dev"),
        QStringLiteral("/proc"), QStringLiteral("/sys"), QStringLiteral("/run"), QStringLiteral("/var"),
        QStringLiteral("/tmp"), QStringLiteral("/usr"), QStringLiteral("/opt"), QStringLiteral("/srv"),
        QStringLiteral("/snap"), QStringLiteral("/System"), QStringLiteral("/private") };
    return folders;
}

// Network mounts have no block device, so isListedVolume needs this second way to accept them. AFP
// is recognised through fileSystemTypeName, which also looks at the source.
bool isNetworkType(const MountEntry& entry)
{
    static const QSet<QString> types { QStringLiteral("cifs"), QStringLiteral("smb3"), QStringLiteral("smbfs"),
        QStringLiteral("nfs"), QStringLiteral("nfs4"), QStringLiteral("fuse.sshfs") };
    if (types.contains(entry.fsType))
        return true;
    VolumeInfo v;
    v.fsType = entry.fsType;
    v.source = entry.source;
    return Volumes::fileSystemTypeName(v) == QLatin1String("afpfs");
}

// A share folder has a kind before its colon, as in "smb-share:server=h". A name without one, or
// one starting with the colon, is refused, and a slash would mean more than one folder.
bool isGvfsShareName(const QString& name)
{
    const qsizetype colon = name.indexOf(QLatin1Char(':'));
    return colon > 0 && !name.contains(QLatin1Char('/'));
}

} // namespace

QByteArray Volumes::readMountInfo(int fd)
{
    QByteArray out;
    // The descriptor may have been read before, as the watching thread's is on later reloads, so
    // reading starts again from the beginning. A descriptor that cannot seek gives an empty
    // result.
    if (::lseek(fd, 0, SEEK_SET) < 0)
        return out;
    char buffer[16384];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        out.append(buffer, qsizetype(n));
        // Too large a table is dropped whole, so that a cut one is never taken for the full list
        // of mounts.
        if (out.size() > maxMountInfoSize)
            return QByteArray();
    }
    return out;
}

// With XDG_RUNTIME_DIR set to /run/user/1000 this is /run/user/1000/gvfs. An unset or relative
// value gives an empty path, which gvfsShareEntries answers with no shares.
QString Volumes::defaultGvfsFolder()
{
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (runtime.isEmpty() || !QDir::isAbsolutePath(runtime))
        return QString("");
    return QDir::cleanPath(runtime) + QStringLiteral("/gvfs");
}

// The order of the tests matters. "/" is accepted before the types are looked at, so a root on
// overlay is still listed. GVfs shares come next, because both the skipped types and the /run rule
// below would refuse them.
bool Volumes::isListedVolume(const MountEntry& entry)
{
    if (entry.mountPoint == QLatin1String("/"))
        return true;
    if (entry.fsType == gvfsType)
        return isGvfsShareName(entry.source);
    // A root other than "/" means that only a subfolder of the file system is mounted here, as
    // with a bind mount of a folder.
    if (skippedTypes().contains(entry.fsType) || entry.root != QLatin1String("/"))
        return false;
    if (entry.mountPoint == QLatin1String("/home"))
        return false;
    for (const QString& folder : systemMountFolders()) {
        // /run/media lies below /run but is where removable volumes appear, so it is exempt from
        // the rule for system folders.
        if (hasPathPrefix(entry.mountPoint, folder) && !hasPathPrefix(entry.mountPoint, QStringLiteral("/run/media")))
            return false;
    }
    // Major number 0 marks file systems without a block device of their own. Btrfs uses such
    // numbers too, although it lies on a disk, so a source under /dev/ is enough by itself.
    const bool blockDevice = entry.source.startsWith(QLatin1String("/dev/")) || major(dev_t(entry.device)) != 0;
    return blockDevice || isNetworkType(entry);
}

// Makes one entry per share folder, as if it were a mount of its own, since the kernel's table
// holds only the one FUSE mount above them. The entries all get that mount's device number, or 0
// when the table does not contain it.
QList<MountEntry> Volumes::gvfsShareEntries(
    const QString& gvfsFolder, const QStringList& folderNames, const QList<MountEntry>& table)
{
    QList<MountEntry> shares;
    if (gvfsFolder.isEmpty())
        return shares;
    const QString folder = QDir::cleanPath(gvfsFolder);
    quint64 device = 0;
    for (const MountEntry& e : table) {
        if (e.mountPoint == folder && e.fsType == gvfsType)
            device = e.device;
    }
    for (const QString& name : folderNames) {
        if (!isGvfsShareName(name))
            continue;
        MountEntry e;
        e.device = device;
        e.root = QStringLiteral("/");
        e.mountPoint = folder + QLatin1Char('/') + name;
        e.fsType = gvfsType;
        e.source = name;
        shares.append(e);
    }
    return shares;
}

QList<MountEntry> Volumes::listedVolumes(
    const QList<MountEntry>& table, const QList<MountEntry>& gvfsShares, const ListingPredicate& isListed)
{
    // The result is a temporary in either case, and binding it to a const reference keeps it alive
    // to the end of the method.
    const ListingPredicate& accept = isListed ? isListed : ListingPredicate(isListedVolume);
    QList<MountEntry> listed;
    QSet<QString> points;
    // A later line mounted over the same point hides the earlier one; the point is listed once.
    QHash<QString, qsizetype> lastAt;
    for (qsizetype i = 0; i < table.size(); ++i)
        lastAt.insert(table.at(i).mountPoint, i);
    for (qsizetype i = 0; i < table.size(); ++i) {
        const MountEntry& e = table.at(i);
        if (lastAt.value(e.mountPoint) == i && accept(e) && !points.contains(e.mountPoint)) {
            points.insert(e.mountPoint);
            listed.append(e);
        }
    }
    // Shares come after the table's own volumes, and a mount point already listed is not added
    // again.
    for (const MountEntry& e : gvfsShares) {
        if (accept(e) && !points.contains(e.mountPoint)) {
            points.insert(e.mountPoint);
            listed.append(e);
        }
    }
    return listed;
}

// A volume is identified by mount point and device together, so one found in both lists under the
// same pair yields no change. Another device at the same point counts as one volume lost and one
// gained.
QList<VolumeChange> Volumes::compareVolumeLists(const QList<MountEntry>& before, const QList<MountEntry>& after)
{
    const auto key = [](const MountEntry& e) { return qMakePair(e.mountPoint, e.device); };
    QSet<QPair<QString, quint64>> beforeKeys, afterKeys;
    for (const MountEntry& e : before)
        beforeKeys.insert(key(e));
    for (const MountEntry& e : after)
        afterKeys.insert(key(e));
    QList<MountEntry> lost, gained;
    for (const MountEntry& e : before) {
        if (!afterKeys.contains(key(e)))
            lost.append(e);
    }
    for (const MountEntry& e : after) {
        if (!beforeKeys.contains(key(e)))
            gained.append(e);
    }
    // A rename needs one device leaving one point and showing at one other; the GVfs shares share
    // one device, so theirs are never renames.
    QHash<quint64, int> lostCount, gainedCount;
    for (const MountEntry& e : lost)
        ++lostCount[e.device];
    for (const MountEntry& e : gained)
        ++gainedCount[e.device];
    QList<VolumeChange> renames, unmounts, mounts;
    QSet<quint64> renamedDevices;
    for (const MountEntry& e : lost) {
        // A device that goes from /media/ann/A to /media/ann/B is lost once and gained once, and
        // becomes a rename. With two mount points on either side it would be unclear which became
        // which, so those stay unmounts and mounts. Device 0 means unknown and never pairs.
        if (e.device != 0 && e.fsType != gvfsType && lostCount.value(e.device) == 1
            && gainedCount.value(e.device) == 1) {
            for (const MountEntry& g : gained) {
                if (g.device == e.device && g.fsType != gvfsType) {
                    VolumeChange c;
                    c.kind = VolumeChange::Kind::Renamed;
                    c.volume = g;
                    c.oldMountPoint = e.mountPoint;
                    renames.append(c);
                    renamedDevices.insert(e.device);
                }
            }
        }
    }
    for (const MountEntry& e : lost) {
        // Already reported as a rename. GVfs entries are let through, as they never take part in
        // one.
        if (renamedDevices.contains(e.device) && e.fsType != gvfsType)
            continue;
        VolumeChange c;
        c.kind = VolumeChange::Kind::Unmounted;
        c.volume = e;
        unmounts.append(c);
    }
    for (const MountEntry& e : gained) {
        if (renamedDevices.contains(e.device) && e.fsType != gvfsType)
            continue;
        VolumeChange c;
        c.kind = VolumeChange::Kind::Mounted;
        c.volume = e;
        mounts.append(c);
    }
    // Unmounts come before mounts, so a caller applying the changes in order removes the old
    // volume at a point before adding the new one there.
    return renames + unmounts + mounts;
}

} // namespace platform
