#include "enclosingListSupport.h"
#include "locations/enclosingFileLists.h"
#include "platform/Coalescer.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <thread>
#include <vector>

using namespace enclosingtest;

// Four threads take and give up uses of eight folders' lists while the main thread walks them,
// runs the give-ups and folder events change the folders: nothing deadlocks, and once every
// give-up has run no list is left.
TEST(enclosingFileListThreads, usesWalksAndEventsTogetherEndWithNoListLeft)
{
    constexpr int folderCount = 8;
    constexpr int workerCount = 4;
    constexpr int roundsPerWorker = 150;
    tavrintest::BuildTreeTempDir dir;
    auto clock = std::make_shared<platform::ManualClock>();
    auto lists = enclosingFileLists::create(clock);
    std::vector<std::shared_ptr<readItemSourceInterface>> books;
    for (int f = 0; f < folderCount; ++f) {
        const QString folder = dir.filePath(QStringLiteral("folder%1").arg(f));
        ASSERT_TRUE(populate(folder, { "A.cbz", "B.cbz", "C.cbz", "D.cbz" }));
        for (const char* name : { "A.cbz", "C.cbz" })
            books.push_back(book(folder + QLatin1Char('/') + QString::fromLatin1(name)));
    }

    std::atomic<int> workersDone { 0 };
    std::atomic<bool> stopEvents { false };
    std::vector<std::thread> threads;
    for (int w = 0; w < workerCount; ++w) {
        threads.emplace_back([&, w] {
            std::mt19937 random(w + 1);
            for (int round = 0; round < roundsPerWorker; ++round) {
                const auto& source = books[random() % books.size()];
                lists->addEnclosingFileListItemAtItemSource(source);
                if (random() % 3 == 0)
                    std::this_thread::yield();
                lists->numberOfItemsAtItemSource(source);
                lists->removeEnclosingFileListItemAtItemSource(source);
            }
            ++workersDone;
        });
    }
    // File events in every folder while the uses come and go.
    threads.emplace_back([&] {
        int n = 0;
        while (!stopEvents.load()) {
            const QString folder = dir.filePath(QStringLiteral("folder%1").arg(n % folderCount));
            const QString made = folder + QStringLiteral("/new%1.cbz").arg(n);
            populate(folder, { QStringLiteral("new%1.cbz").arg(n) });
            QFile::rename(made, folder + QStringLiteral("/renamed%1.cbz").arg(n));
            QFile::remove(folder + QStringLiteral("/renamed%1.cbz").arg(n));
            ++n;
        }
    });

    // The main thread walks and runs due give-ups until the workers are through; a deadlock shows
    // as the workers never finishing.
    std::mt19937 random(99);
    const bool finished = tavrintest::waitUntil(
        [&] {
            for (int i = 0; i < 20; ++i) {
                const auto& source = books[random() % books.size()];
                if (random() % 2)
                    lists->nextItemOfItemSource(source);
                else
                    lists->previousItemOfItemSource(source);
            }
            clock->advance(50);
            return workersDone.load() == workerCount;
        },
        120000);
    stopEvents = true;
    if (!finished) {
        std::fprintf(stderr, "the workers did not finish: a deadlock\n");
        std::abort();
    }
    for (std::thread& thread : threads)
        thread.join();
    clock->advance(enclosingFileLists::giveUpDelayMs);
    EXPECT_EQ(lists->numberOfLists(), 0);
    EXPECT_EQ(clock->pendingTimers(), 0);
}
