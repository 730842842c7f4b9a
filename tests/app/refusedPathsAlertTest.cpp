#include "app/refusedPathsAlert.h"

#include "testHelpers.h"

#include <QApplication>
#include <QMessageBox>

#include <gtest/gtest.h>

namespace {

QMessageBox* shownAlert()
{
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (widget->objectName() == QLatin1String("refusedPathsAlert") && widget->isVisible())
            return qobject_cast<QMessageBox*>(widget);
    }
    return nullptr;
}

} // namespace

TEST(refusedPathsAlert, oneAlertListsEveryRefusedPathAsPlainText)
{
    const QStringList refusals { QStringLiteral("/home/u/notes.txt: not a book, image or folder"),
        QStringLiteral("/home/u/<b>nope</b>.cbz: no such file or folder") };
    refusedPathsAlert::show(refusals, false);
    QMessageBox* alert = nullptr;
    ASSERT_TRUE(tavrintest::waitUntil([&] { return (alert = shownAlert()) != nullptr; }));
    EXPECT_EQ(alert->textFormat(), Qt::PlainText);
    for (const QString& line : refusals)
        EXPECT_TRUE(alert->text().contains(line)) << alert->text().toStdString();
    alert->close();
    EXPECT_TRUE(tavrintest::waitUntil([] { return shownAlert() == nullptr; }));

    // Nothing refused: no alert.
    refusedPathsAlert::show({}, false);
    EXPECT_EQ(shownAlert(), nullptr);
}

TEST(refusedPathsAlert, aLongListIsCutAndCounted)
{
    QStringList refusals;
    for (int i = 0; i < refusedPathsAlert::maxListedPaths + 3; ++i)
        refusals.append(QStringLiteral("/b/%1.txt: not a book, image or folder").arg(i));
    const QStringList lines = refusedPathsAlert::listText(refusals).split(QLatin1Char('\n'));
    ASSERT_EQ(lines.size(), refusedPathsAlert::maxListedPaths + 1);
    EXPECT_EQ(lines.first(), refusals.first());
    EXPECT_EQ(lines.last(), QStringLiteral("and 3 more"));
    EXPECT_EQ(refusedPathsAlert::messageText(refusals.mid(0, 1)), QStringLiteral("This item cannot be opened."));
}
