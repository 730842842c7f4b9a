// Items other processes hand over (clipboard, drops, messages) on any bytes: a browser item and a sidebar
// entry, each decoded as untrusted data, and written again as the program would put it back on the pasteboard.
#include "items/FileListItem.h"
#include "locations/SidebarItem.h"
#include "platform/desktop/CredentialStore.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QHash>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

namespace {

// The process's credential store, in memory and off the desktop's keyring, counting what is filed in it.
class countingStore : public platform::CredentialStore {
public:
    int stored = 0;
    bool store(const Key& key, const QString& password) override
    {
        ++stored;
        m_passwords.insert(
            key.host + QLatin1Char('\n') + QString::number(key.port) + QLatin1Char('\n') + key.user, password);
        return true;
    }
    QString lookup(const Key& key) override
    {
        return m_passwords.value(
            key.host + QLatin1Char('\n') + QString::number(key.port) + QLatin1Char('\n') + key.user);
    }
    bool remove(const Key&) override { return true; }
    bool isPersistent() const override { return false; }

private:
    QHash<QString, QString> m_passwords;
};

countingStore* g_store = nullptr;

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    new QCoreApplication(*argc, *argv);
    auto store = std::make_unique<countingStore>();
    g_store = store.get();
    platform::CredentialStore::setShared(std::move(store));
    SidebarItem::registerArchiveClass();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size));
    QString error;
    const auto item = FileListItem::unarchivedItemFromUntrustedData(bytes, &error);
    const auto entry = SidebarItem::unarchivedItemFromPasteboardData(bytes);
    // Data from another process never files a password.
    if (g_store->stored != 0)
        std::abort();
    if (item)
        (void)FileListItem::archivedData(item);
    if (entry)
        (void)SidebarItem::archivedData(entry);
    g_store->stored = 0;
    return 0;
}
