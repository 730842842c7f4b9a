/*
 * Opens the real file panel and works on it from inside its modal loop, then checks the remembered
 * size, the starting folder and the handling of a typed folder name. runPanel() finds the dialog
 * with a timer and passes it to a callback, which notes what it sees and closes the dialog. The
 * tests compare the noted values after the panel has returned.
 */
#include "app/openPanel.h"

#include "platform/UserDefaults.h"
#include "ui/windowPlacement.h"

#include "testHelpers.h"

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFileDialog>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>
#include <QGuiApplication>
#include <QScreen>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>

namespace {

// Runs the panel and hands its dialog to inspect once it is shown; inspect closes it.
void runPanel(const std::function<void(QDialog*)>& inspect, const QString& folder = QString())
{
    // runModal() blocks until the dialog closes, so code after it cannot reach the open dialog.
    // The timer fires inside the modal event loop and tries again every 10 ms until the dialog is
    // visible.
    QTimer poll;
    poll.setInterval(10);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        if (!dialog || !dialog->isVisible())
            return;
        // Stopped before the callback, so that a timeout handled while inspect is running cannot
        // call it a second time.
        poll.stop();
        inspect(dialog);
    });
    poll.start();
    fileDialogOpenPanel panel;
    // An empty result is expected, so the callback has to reject the dialog and not accept a file.
    EXPECT_TRUE(panel.runModal({ QStringLiteral("cbz") }, nullptr, folder).isEmpty());
}

} // namespace

TEST(openPanel, opensLargeEnoughForItsColumnsAndKeepsTheUsersSize)
{
    platform::UserDefaults& defaults = platform::UserDefaults::standard();
    const QString key = frameAutosaveKey(fileDialogOpenPanel::frameName());
    // The size lives in the process-wide defaults. Removing it here makes the first opening use
    // the default size, and the removal at the end keeps the resized frame from later tests.
    defaults.removeObjectForKey(key);

    QSize first;
    runPanel([&](QDialog* dialog) {
        first = dialog->size();
        dialog->resize(1000, 640);
        dialog->reject();
    });
    // A lower bound, not an exact size, so the panel may open larger than its default.
    EXPECT_GE(first.width(), fileDialogOpenPanel::defaultWidth);
    EXPECT_GE(first.height(), fileDialogOpenPanel::defaultHeight);
    // The frame is saved although the dialog was rejected: cancelling the panel still keeps the
    // size the user gave it.
    EXPECT_TRUE(defaults.objectForKey(key).isValid());

    QSize second;
    runPanel([&](QDialog* dialog) {
        second = dialog->size();
        dialog->reject();
    });
    // The user's size, cut to the screen as a window manager would (the test screen is narrower).
    EXPECT_EQ(second, QSize(1000, 640).boundedTo(QGuiApplication::primaryScreen()->availableGeometry().size()));
    defaults.removeObjectForKey(key);
}

TEST(openPanel, startsInTheGivenFolderAndEntersAFolderTypedIntoTheNameBox)
{
    QTemporaryDir root;
    ASSERT_TRUE(QDir(root.path()).mkpath(QStringLiteral("books/inner")));
    const QString books = root.path() + QStringLiteral("/books");
    // Filled in while the dialog is open and compared after runPanel() returns.
    QString shown;
    QString afterTyping;
    bool stillOpen = false;
    runPanel(
        [&](QDialog* dialog) {
            auto* chooser = qobject_cast<QFileDialog*>(dialog);
            ASSERT_NE(chooser, nullptr);
            shown = chooser->directory().absolutePath();
            auto* name = chooser->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
            ASSERT_NE(name, nullptr);
            name->setFocus();
            // Types the full path of an existing folder. Return must then enter that folder and
            // leave the panel open, where the name of a file would have finished the dialog.
            QTest::keyClicks(name, books + QStringLiteral("/inner"));
            QTest::keyClick(name, Qt::Key_Return);
            afterTyping = chooser->directory().absolutePath();
            stillOpen = chooser->isVisible();
            chooser->reject();
        },
        books);
    EXPECT_EQ(shown, books);
    EXPECT_EQ(afterTyping, books + QStringLiteral("/inner"));
    EXPECT_TRUE(stillOpen);
}
