/*
 * Keeps observers by notification name, with a separate list for those that want every name, and
 * calls the matching ones on the posting thread. A post copies shared references to its targets
 * under the mutex, releases it, and then calls them in token order. Removal takes a registration
 * out of the lists and also marks it, which is how a post already past its copying step learns of
 * it.
 */
#include "NotificationCenter.h"

#include <QHash>

#include <algorithm>
#include <atomic>
#include <map>
#include <mutex>
#include <vector>

namespace platform {

namespace {

struct Registration {
    Registration(NotificationCenter::Token token, const void* object, NotificationCenter::Callback callback)
        : token(token)
        , object(object)
        , callback(std::move(callback))
    { }

    const NotificationCenter::Token token;
    const void* const object;
    // Constant like the other identifying fields, so deliveries can read it without the mutex; the
    // removed flag alone changes.
    const NotificationCenter::Callback callback;
    std::atomic<bool> removed { false };
};

using RegistrationPtr = std::shared_ptr<Registration>;
// Ordered by token, which is the order of registration.
using Registrations = std::map<NotificationCenter::Token, RegistrationPtr>;

} // namespace

struct NotificationCenter::State {
    std::mutex mutex;
    // Raised before use, so the first token is 1 and 0 stays free to mean no registration.
    Token lastToken = 0;
    QHash<QString, Registrations> byName;
    Registrations anyName;
    // The name each live token was registered under (null for every name).
    QHash<Token, QString> names;

    void collect(const Registrations& from, const void* object, std::vector<RegistrationPtr>* into)
    {
        for (const auto& [token, registration] : from) {
            // An observer without an object takes everything; one with an object is passed over
            // when the notification has a different object or none.
            if (!registration->object || registration->object == object)
                into->push_back(registration);
        }
    }
};

NotificationCenter& NotificationCenter::defaultCenter()
{
    // Never destroyed: objects torn down at exit may still remove their observers.
    static NotificationCenter* center = new NotificationCenter;
    return *center;
}

NotificationCenter::NotificationCenter()
    : d(std::make_unique<State>())
{ }

NotificationCenter::~NotificationCenter() = default;

NotificationCenter::Token NotificationCenter::addObserver(const QString& name, const void* object, Callback callback)
{
    if (!callback)
        return 0;
    std::lock_guard lock(d->mutex);
    const Token token = ++d->lastToken;
    auto registration = std::make_shared<Registration>(token, object, std::move(callback));
    // The test is for null, not empty: an empty but non-null name is filed as a name of its own.
    if (name.isNull())
        d->anyName.emplace(token, std::move(registration));
    else
        d->byName[name].emplace(token, std::move(registration));
    d->names.insert(token, name);
    return token;
}

void NotificationCenter::removeObserver(Token token)
{
    std::lock_guard lock(d->mutex);
    const auto nameIt = d->names.constFind(token);
    if (nameIt == d->names.cend())
        return;
    // Copied before the erase, which destroys the stored string.
    const QString name = nameIt.value();
    d->names.erase(nameIt);
    Registrations* from = &d->anyName;
    auto listIt = d->byName.end();
    if (!name.isNull()) {
        listIt = d->byName.find(name);
        if (listIt == d->byName.end())
            return;
        from = &listIt.value();
    }
    const auto it = from->find(token);
    if (it == from->end())
        return;
    // A delivery in progress holds its own reference; the flag stops it before this observer's turn.
    it->second->removed.store(true);
    from->erase(it);
    // Drops a name's list with its last observer, so names no longer observed do not pile up.
    if (listIt != d->byName.end() && listIt->empty())
        d->byName.erase(listIt);
}

void NotificationCenter::post(const QString& name, const void* object, const QVariantMap& userInfo)
{
    post(Notification(name, object, userInfo));
}

void NotificationCenter::post(const Notification& notification)
{
    std::vector<RegistrationPtr> targets;
    {
        // Held for the copying alone. A callback may add, remove or post, and each of these locks
        // this non-recursive mutex, so calling under it would deadlock.
        std::lock_guard lock(d->mutex);
        const auto it = d->byName.constFind(notification.name());
        if (it != d->byName.cend())
            d->collect(it.value(), notification.object(), &targets);
        d->collect(d->anyName, notification.object(), &targets);
    }
    // The named and the any-name targets were appended one list after the other: tokens 1, 3 and
    // then 2 become 1, 2, 3, the order of registration.
    std::sort(targets.begin(), targets.end(),
        [](const RegistrationPtr& a, const RegistrationPtr& b) { return a->token < b->token; });
    for (const RegistrationPtr& registration : targets) {
        // Read just before each call, so an earlier callback in this loop can still cancel a later
        // one.
        if (!registration->removed.load())
            registration->callback(notification);
    }
}

} // namespace platform
