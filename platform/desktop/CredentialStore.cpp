/*
 * Keeps passwords behind one interface with two backends: a mutex-guarded map and libsecret's
 * synchronous calls. shared() picks the backend on first use, trying createSecretService and
 * falling back to the map when that returns null. storeIfChanged sits above either backend and
 * skips store() for a value it has already put there. The map and that record both use tupleOf as
 * their key, so host names that differ only in case meet in one entry.
 */
#include "platform/desktop/CredentialStore.h"

#include <QHash>
#include <QMutex>
#include <QMutexLocker>
#include <QUrl>

#include "platform/OnDemandLibrary.h"

#include <libsecret/secret.h>

#include <map>
#include <tuple>

namespace platform {
namespace {

// libsecret is loaded the first time a password is stored or looked up, not at every start: it brings
// GIO and the libraries GIO needs. Its GObject calls go through gioOnDemand.cpp.
#define TAVRIN_SECRET_FUNCTIONS(X)                                                                                     \
    X(secret_get_schema)                                                                                               \
    X(secret_service_get_sync)                                                                                         \
    X(secret_password_store_sync)                                                                                      \
    X(secret_password_lookup_sync)                                                                                     \
    X(secret_password_clear_sync)                                                                                      \
    X(secret_password_free)

struct secretTable {
    TAVRIN_ON_DEMAND_FUNCTIONS(TAVRIN_SECRET_FUNCTIONS)
};
using secretFunctions = OnDemandFunctions<secretTable>;

// Loaded once, on the first call from any thread; the store is only made when it is complete.
const secretFunctions& secretLibrary()
{
    // A static local is initialised once even when threads race here, and its result stays for the
    // life of the process, a failed load included.
    static const secretFunctions loaded = secretFunctions::loadSystem("libsecret-1.so.0");
    return loaded;
}

// The schema of network passwords that other programs on the desktop read too.
const SecretSchema* networkSchema()
{
    return secretLibrary().secret_get_schema(SECRET_SCHEMA_TYPE_COMPAT_NETWORK);
}

using KeyTuple = std::tuple<QString, QString, int, QString>;

KeyTuple tupleOf(const CredentialStore::Key& key)
{
    return { key.protocol, key.host.toLower(), key.port, key.user };
}

class InMemoryStore final : public CredentialStore {
public:
    bool store(const Key& key, const QString& password) override
    {
        QMutexLocker lock(&m_mutex);
        // A null password is kept as an empty one, because lookup() returns null only for a
        // missing key.
        m_passwords[tupleOf(key)] = password.isNull() ? QStringLiteral("") : password;
        return true;
    }
    QString lookup(const Key& key) override
    {
        QMutexLocker lock(&m_mutex);
        const auto it = m_passwords.find(tupleOf(key));
        return it == m_passwords.end() ? QString() : it->second;
    }
    bool remove(const Key& key) override
    {
        QMutexLocker lock(&m_mutex);
        m_passwords.erase(tupleOf(key));
        return true;
    }
    bool isPersistent() const override { return false; }

private:
    QMutex m_mutex;
    std::map<KeyTuple, QString> m_passwords;
};

// Adds no state of its own. Protocol, server, port and user identify an entry, so the three
// methods must pass the same attributes.
class SecretServiceStore final : public CredentialStore {
public:
    bool store(const Key& key, const QString& password) override
    {
        // These byte arrays must outlive the call below, which receives only their raw pointers.
        const QByteArray protocol = key.protocol.toUtf8(), server = key.host.toUtf8(), user = key.user.toUtf8();
        const QByteArray secret = password.toUtf8();
        const QByteArray label
            = QStringLiteral("%1://%2@%3:%4").arg(key.protocol, key.user, key.host).arg(key.port).toUtf8();
        GError* error = nullptr;
        // The attribute names and values form a variadic list that the last nullptr ends; port
        // goes in as an int, the others as UTF-8 strings. The call blocks until it has an outcome.
        const gboolean ok = secretLibrary().secret_password_store_sync(networkSchema(), SECRET_COLLECTION_DEFAULT,
            label.constData(), secret.constData(), nullptr, &error, "protocol", protocol.constData(), "server",
            server.constData(), "port", key.port, "user", user.constData(), nullptr);
        if (error)
            g_error_free(error);
        return ok;
    }
    QString lookup(const Key& key) override
    {
        const QByteArray protocol = key.protocol.toUtf8(), server = key.host.toUtf8(), user = key.user.toUtf8();
        GError* error = nullptr;
        gchar* secret = secretLibrary().secret_password_lookup_sync(networkSchema(), nullptr, &error, "protocol",
            protocol.constData(), "server", server.constData(), "port", key.port, "user", user.constData(), nullptr);
        if (error)
            g_error_free(error);
        // A failed call and a missing entry both end here, so the caller sees null for either.
        if (!secret)
            return {};
        // Copied before libsecret's buffer is released. An empty secret still gives a non-null
        // string, which keeps it apart from a missing entry.
        const QString password = QString::fromUtf8(secret);
        secretLibrary().secret_password_free(secret);
        return password;
    }
    bool remove(const Key& key) override
    {
        const QByteArray protocol = key.protocol.toUtf8(), server = key.host.toUtf8(), user = key.user.toUtf8();
        GError* error = nullptr;
        secretLibrary().secret_password_clear_sync(networkSchema(), nullptr, &error, "protocol", protocol.constData(),
            "server", server.constData(), "port", key.port, "user", user.constData(), nullptr);
        // The clear call also returns false when nothing matched, so success is judged by the
        // error: a key that had no entry counts as removed.
        const bool ok = !error;
        if (error)
            g_error_free(error);
        return ok;
    }
    bool isPersistent() const override { return true; }
};

QMutex& sharedMutex()
{
    static QMutex m;
    return m;
}

std::unique_ptr<CredentialStore>& sharedSlot()
{
    static std::unique_ptr<CredentialStore> store;
    return store;
}

} // namespace

struct CredentialStore::Private {
    QMutex mutex;
    std::map<KeyTuple, QString> lastStored;
};

CredentialStore::CredentialStore()
    : d(std::make_unique<Private>())
{ }

CredentialStore::~CredentialStore() = default;

CredentialStore::Key CredentialStore::keyForAddress(
    const QString& protocol, const QString& address, const QString& user, int recordPort)
{
    const QUrl url(address);
    // QUrl::port returns the address's own port, or the fallback when it names none. For ftp
    // without a port in the address, a recordPort of 2100 gives 2100, while 0 or 70000 gives 21.
    // Another protocol without a usable port ends at -1.
    const int standard = protocol == QLatin1String("ftp") ? 21 : -1;
    const int fallback = recordPort > 0 && recordPort <= 65535 ? recordPort : standard;
    return Key { protocol, url.host().toLower(), url.port(fallback), user };
}

bool CredentialStore::storeIfChanged(const Key& key, const QString& password)
{
    {
        QMutexLocker lock(&d->mutex);
        const auto it = d->lastStored.find(tupleOf(key));
        if (it != d->lastStored.end() && it->second == password)
            return true;
    }
    // The store itself may wait for the user; no lock is held meanwhile.
    if (!store(key, password))
        return false;
    // Recorded only after success, so a refused password is tried again on the next call.
    QMutexLocker lock(&d->mutex);
    d->lastStored[tupleOf(key)] = password;
    return true;
}

CredentialStore& CredentialStore::shared()
{
    // Held while the backend is chosen, so concurrent first callers get the same store. Nothing
    // called from here may call shared() again, as the mutex is not recursive.
    QMutexLocker lock(&sharedMutex());
    std::unique_ptr<CredentialStore>& slot = sharedSlot();
    if (!slot) {
        slot = createSecretService();
        if (!slot)
            slot = createInMemory();
    }
    return *slot;
}

void CredentialStore::setShared(std::unique_ptr<CredentialStore> store)
{
    QMutexLocker lock(&sharedMutex());
    // The replaced store is destroyed here, so references obtained earlier from shared() must no
    // longer be used.
    sharedSlot() = std::move(store);
}

std::unique_ptr<CredentialStore> CredentialStore::createInMemory()
{
    return std::make_unique<InMemoryStore>();
}

std::unique_ptr<CredentialStore> CredentialStore::createSecretService(QString* error)
{
    // Without a session bus GDBus would try to launch one through X11; there is nothing to ask.
    if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS")) {
        if (error)
            *error = QStringLiteral("no session bus");
        return nullptr;
    }
    const secretFunctions& functions = secretLibrary();
    if (!functions.complete) {
        if (error)
            *error = functions.error;
        return nullptr;
    }
    GError* gerror = nullptr;
    // Connecting now brings an unreachable service to light while shared() can still fall back to
    // memory.
    SecretService* service = functions.secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, &gerror);
    if (!service) {
        if (error)
            *error = gerror ? QString::fromUtf8(gerror->message) : QStringLiteral("no Secret Service");
        if (gerror)
            g_error_free(gerror);
        return nullptr;
    }
    // The connection served only as a probe; SecretServiceStore's calls pass no service object and
    // leave libsecret to find it.
    g_object_unref(service);
    return std::make_unique<SecretServiceStore>();
}

} // namespace platform
