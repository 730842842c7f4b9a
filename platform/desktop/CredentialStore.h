#pragma once

#include <QString>

#include <memory>

namespace platform {

// Internet passwords, keyed by protocol, host, port and user. The shared store is the desktop's
// Secret Service (through libsecret's compatible network schema) when the session bus answers;
// otherwise passwords live in memory for the life of the process and are never written to disk.
// Any thread may call it, but a locked keyring makes a call wait for the user: never call it while
// holding an object's lock.
class CredentialStore {
public:
    struct Key {
        QString protocol;
        QString host;
        int port = 0;
        QString user;
        bool operator==(const Key& other) const = default;
    };

    // The key of an address such as ftp://host:2121/dir/: its host, its port and the given user.
    // The port is the one the address names; without one, recordPort when it is a valid port (a
    // server record keeps its port apart from its address and connects there), else the
    // protocol's standard port (21 for "ftp").
    static Key keyForAddress(const QString& protocol, const QString& address, const QString& user, int recordPort = 0);

    virtual ~CredentialStore();

    // Adds or replaces the password of key; false when the store refused it.
    virtual bool store(const Key& key, const QString& password) = 0;
    // The password of key; null when there is none.
    virtual QString lookup(const Key& key) = 0;
    // Removes the password of key; true when none is left.
    virtual bool remove(const Key& key) = 0;
    // True for the Secret Service, false for the in-memory store.
    virtual bool isPersistent() const = 0;

    // Stores password unless this process already stored the same value for key, so that
    // archiving a record again does not rewrite (or prompt for) an unchanged password.
    bool storeIfChanged(const Key& key, const QString& password);

    // The store of the process, chosen on first use.
    static CredentialStore& shared();
    // Replaces the shared store (tests); null restores the choice on next use.
    static void setShared(std::unique_ptr<CredentialStore> store);

    static std::unique_ptr<CredentialStore> createInMemory();
    // The Secret Service of the session bus, or null (with *error) when it does not answer.
    static std::unique_ptr<CredentialStore> createSecretService(QString* error = nullptr);

protected:
    CredentialStore();

private:
    struct Private;
    std::unique_ptr<Private> d;
};

} // namespace platform
