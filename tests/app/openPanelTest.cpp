#include "app/openPanel.h"

#include "platform/UserDefaults.h"
#include "ui/windowPlacement.h"

#include "testHelpers.h"

#include <QApplication>
#include <QDialog>
#include <QGuiApplication>
#include <QScreen>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>

namespace {

// Runs the panel and hands its dialog to inspect once it is shown; inspect closes it.
void runPanel(const std::function<void(QDialog*)>& inspect)
{
    QTimer poll;
    poll.setInterval(10);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        if (!dialog || !dialog->isVisible())
            return;
        poll.stop();
        inspect(dialog);
    });
    poll.start();
    fileDialogOpenPanel panel;
    EXPECT_TRUE(panel.runModal({ QStringLiteral("cbz") }, nullptr).isEmpty());
}

} // namespace

TEST(openPanel, opensLargeEnoughForItsColumnsAndKeepsTheUsersSize)
{
    platform::UserDefaults& defaults = platform::UserDefaults::standard();
    const QString key = frameAutosaveKey(fileDialogOpenPanel::frameName());
    defaults.removeObjectForKey(key);

    QSize first;
    runPanel([&](QDialog* dialog) {
        first = dialog->size();
        dialog->resize(1000, 640);
        dialog->reject();
    });
    EXPECT_GE(first.width(), fileDialogOpenPanel::defaultWidth);
    EXPECT_GE(first.height(), fileDialogOpenPanel::defaultHeight);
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
