/*
 * Checks how a notification center picks observers, in which order and on which thread it calls
 * them, and what happens when callbacks change the registrations. Observers are added with a name
 * and an object as filters, and a post calls the matching ones before it returns, so most tests
 * compare a list of recorded calls right after posting. The last test posts from several threads
 * while another keeps adding and removing observers.
 */
#include "platform/NotificationCenter.h"

#include <QStringList>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

using platform::Notification;
using platform::NotificationCenter;

namespace {

const QString nameA = QStringLiteral("viewerHistoryUpdateNotification");
const QString nameB = QStringLiteral("addressTextWasChanged");

} // namespace

TEST(NotificationCenter, DeliversByNameAndObjectInRegistrationOrder)
{
    NotificationCenter center;
    // The two senders serve only as distinct addresses for the object filter; their values are not
    // read.
    int sender = 0;
    int otherSender = 0;
    QStringList calls;
    center.addObserver(nameA, nullptr, [&](const Notification& n) {
        calls << QStringLiteral("anyA:") + n.userInfo().value(QStringLiteral("k")).toString();
        EXPECT_EQ(n.name(), nameA);
    });
    center.addObserver(nameA, &sender, [&](const Notification& n) {
        EXPECT_EQ(n.object(), &sender);
        calls << QStringLiteral("senderA");
    });
    // An empty name together with a null object filters nothing, so this observer hears every
    // post.
    center.addObserver(QString(), nullptr, [&](const Notification& n) { calls << QStringLiteral("all:") + n.name(); });
    center.addObserver(nameB, nullptr, [&](const Notification&) { calls << QStringLiteral("anyB"); });

    center.post(nameA, &sender, { { QStringLiteral("k"), QStringLiteral("v") } });
    EXPECT_EQ(
        calls, (QStringList { QStringLiteral("anyA:v"), QStringLiteral("senderA"), QStringLiteral("all:") + nameA }));

    calls.clear();
    // The other sender's address skips the senderA observer, and without user info the looked-up
    // value is an empty string, hence "anyA:".
    center.post(Notification(nameA, &otherSender));
    EXPECT_EQ(calls, (QStringList { QStringLiteral("anyA:"), QStringLiteral("all:") + nameA }));

    calls.clear();
    center.post(QStringLiteral("unobserved"));
    EXPECT_EQ(calls, (QStringList { QStringLiteral("all:unobserved") }));
}

TEST(NotificationCenter, RemovalDuringDeliveryIsSafe)
{
    NotificationCenter center;
    QStringList calls;
    NotificationCenter::Token self = 0;
    NotificationCenter::Token later = 0;
    // The token is captured by reference because addObserver returns it only after the callback
    // has been built.
    self = center.addObserver(nameA, nullptr, [&](const Notification&) {
        calls << QStringLiteral("self");
        center.removeObserver(self);
    });
    center.addObserver(nameA, nullptr, [&](const Notification&) {
        calls << QStringLiteral("remover");
        // The later observer has not had its turn in this post yet; removing it now must keep it
        // from being called at all.
        center.removeObserver(later);
        center.removeObserver(later); // twice is harmless
    });
    later = center.addObserver(nameA, nullptr, [&](const Notification&) { calls << QStringLiteral("later"); });
    center.addObserver(nameA, nullptr, [&](const Notification&) {
        calls << QStringLiteral("adder");
        // An observer added during a delivery is first called by the next post, so "added" is
        // missing from the first list.
        center.addObserver(nameA, nullptr, [&](const Notification&) { calls << QStringLiteral("added"); });
    });

    center.post(nameA);
    EXPECT_EQ(calls, (QStringList { QStringLiteral("self"), QStringLiteral("remover"), QStringLiteral("adder") }));

    calls.clear();
    // Now self and later are gone and the observer added last time takes part. The adder registers
    // another one, which again stays silent for this post.
    center.post(nameA);
    EXPECT_EQ(calls, (QStringList { QStringLiteral("remover"), QStringLiteral("adder"), QStringLiteral("added") }));
}

TEST(NotificationCenter, ObserverMayPostAgainFromItsCallback)
{
    NotificationCenter center;
    QStringList calls;
    center.addObserver(nameA, nullptr, [&](const Notification&) {
        calls << QStringLiteral("A");
        // The nested post delivers B before it returns, which needs a center that can be entered
        // again from a callback.
        center.post(nameB);
    });
    center.addObserver(nameB, nullptr, [&](const Notification&) { calls << QStringLiteral("B"); });
    center.post(nameA);
    EXPECT_EQ(calls, (QStringList { QStringLiteral("A"), QStringLiteral("B") }));
}

TEST(NotificationCenter, UnknownTokensAndEmptyCallbacksAreIgnored)
{
    NotificationCenter center;
    // Without a callback nothing is registered and the token is 0, which no later removal can
    // mistake for an observer.
    EXPECT_EQ(center.addObserver(nameA, nullptr, {}), 0u);
    center.removeObserver(0);
    center.removeObserver(12345);
    center.post(nameA);
    EXPECT_EQ(&NotificationCenter::defaultCenter(), &NotificationCenter::defaultCenter());
}

TEST(NotificationCenter, DeliversOnThePostingThreadWhileOthersAddAndRemove)
{
    NotificationCenter center;
    constexpr int posters = 4;
    constexpr int postsEach = 2000;
    std::atomic<int> delivered { 0 };
    std::atomic<int> wrongThread { 0 };
    center.addObserver(nameA, nullptr, [&](const Notification& n) {
        // The poster's thread id hash travels in the user info and is compared with the thread
        // running the callback.
        const auto poster = n.userInfo().value(QStringLiteral("thread")).toULongLong();
        if (poster != std::hash<std::thread::id>()(std::this_thread::get_id()))
            ++wrongThread;
        ++delivered;
    });

    std::atomic<bool> stop { false };
    std::thread churn([&] {
        // Keeps changing the registrations for as long as posts are running; stop is set only
        // after the posters have been joined.
        while (!stop.load()) {
            const auto token = center.addObserver(nameA, nullptr, [](const Notification&) {});
            center.removeObserver(token);
        }
    });
    std::vector<std::thread> threads;
    for (int t = 0; t < posters; ++t) {
        threads.emplace_back([&] {
            const QVariantMap info { { QStringLiteral("thread"),
                quint64(std::hash<std::thread::id>()(std::this_thread::get_id())) } };
            for (int i = 0; i < postsEach; ++i)
                center.post(nameA, nullptr, info);
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    stop.store(true);
    churn.join();

    // 4 posters with 2000 posts each make 8000 calls: none may be lost or doubled by the
    // concurrent changes.
    EXPECT_EQ(delivered.load(), posters * postsEach);
    EXPECT_EQ(wrongThread.load(), 0);
}
