// The sheet for a viewer whose files vanished, the viewer's own alert that asks the same, and the
// tutorial window: real windows, offscreen.
#include "viewerFakes.h"

#include "app/AppDelegate.h"
#include "items/FileListItem.h"
#include "platform/KeyedCoding.h"
#include "settingsScope.h"
#include "testHelpers.h"
#include "ui/settingsTable.h"
#include "viewer/closeWindowController.h"
#include "viewer/tavoTutorialController.h"
#include "viewer/tavoViewerWindow.h"

#include <gtest/gtest.h>

#include <QDialog>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QStackedWidget>

namespace {

// Builds each window directly or through a viewer, then reads back its texts, buttons and result
// codes. One table of reasons and neighbours supplies the expected wording for both the sheet and
// the viewer's alert, so the two cannot drift apart. Viewers made by the fixture run on scripted
// parts, and whatever they are asked to open lands in a shared list that the sheet test reads. The
// tutorial test needs no viewer and counts factory calls instead.
class vanishedFileSheetTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        registerSettingsTable();
        settings.set(QStringLiteral("restoreHistory"), 0);
    }
    void TearDown() override
    {
        // Viewers go first, while the list their read group factory writes to still exists; the
        // event pass then runs work they left queued.
        viewers.clear();
        tavrintest::processEvents();
    }
    // Wraps the scripted read group factory so that each request is recorded before it is passed
    // on. The returned reference stays valid when more viewers are added, because the vector holds
    // pointers and not the viewers themselves.
    viewerController& makeViewer()
    {
        viewerEnvironment env = scriptedEnvironment(std::make_shared<fakeDisplayMaker>(),
            std::make_shared<fakeHistory>(), std::make_shared<platform::ManualClock>(), nullptr);
        // Copied before the member is replaced; a wrapper that called env.makeReadGroup would end
        // up calling itself.
        auto make = env.makeReadGroup;
        env.makeReadGroup = [this, make](const QVariantList& items, int openEvent, viewerController& owner) {
            opened.append(items);
            return make(items, openEvent, owner);
        };
        viewers.push_back(std::make_unique<viewerController>(nullptr, nullptr, openEventLocalFiles, env));
        viewers.back()->showWindow();
        return *viewers.back();
    }
    // Packs a file item the way the sheet and the alert receive it. An empty QVariant stands for a
    // missing neighbour.
    static QVariant neighbour(const QString& path)
    {
        return QVariant::fromValue(platform::KeyedObject(FileListItem::initWithPath(path, -1, false)));
    }

    // Declared first and so destroyed last: the keys are removed only after the viewers are gone.
    settingsScope settings;
    QList<QVariantList> opened;
    std::vector<std::unique_ptr<viewerController>> viewers;
};

// One combination of reason and neighbours with the wording it must give.
struct textCase {
    int reason;
    bool previous;
    bool next;
    QString title;
    QString message;
};

// Compared character for character with what the windows show, so a change of wording in the
// program has to be repeated here.
const QString deleted = QStringLiteral("Open files were wholly deleted.");
const QString unknown = QStringLiteral("Unkown error was occurred.");
const QString choose = QStringLiteral("Please choose close viewer window, or open previous/next file.");
const QString closing = QStringLiteral("Viewer window will be closed.");

// Uses the strings above, which must stay declared before it, since globals in one source file are
// initialised in order of declaration. The message offers a choice only when both neighbours
// exist: reason 0 with just a previous file already gets the closing text. Reason 7 gives empty
// texts whatever the neighbours are.
const textCase textCases[] = {
    { 0, true, true, QStringLiteral("File Was Deleted"), deleted + QLatin1Char('\n') + choose },
    { 0, true, false, QStringLiteral("File Was Deleted"), deleted + QLatin1Char('\n') + closing },
    { 0, false, false, QStringLiteral("File Was Deleted"), deleted + QLatin1Char('\n') + closing },
    { 1, true, true, QStringLiteral("Error"), unknown + QLatin1Char('\n') + choose },
    { 1, true, false, QStringLiteral("Error"), unknown + QLatin1Char('\n') + closing },
    { 1, false, false, QStringLiteral("Error"), unknown + QLatin1Char('\n') + closing },
    { 7, true, true, QString(), QString() },
    { 7, true, false, QString(), QString() },
    { 7, false, false, QString(), QString() },
};

TEST_F(vanishedFileSheetTest, textsButtonsAndWidthByReasonAndNeighbours)
{
    for (const textCase& c : textCases) {
        SCOPED_TRACE(
            QStringLiteral("reason %1, previous %2, next %3").arg(c.reason).arg(c.previous).arg(c.next).toStdString());
        closeWindowController sheet(c.reason, c.previous ? neighbour(QStringLiteral("/books/a.cbz")) : QVariant(),
            c.next ? neighbour(QStringLiteral("/books/c.cbz")) : QVariant());
        QDialog* dialog = sheet.window();
        ASSERT_NE(dialog, nullptr);
        // Needed for the button checks below: isVisible() is false for any child of a window that
        // is not shown.
        dialog->show();
        // The buttons come as a pair. With a previous file but no next one, both are hidden, not
        // just the one that has nothing to open.
        const bool both = c.previous && c.next;
        EXPECT_EQ(sheet.titleField()->text(), c.title);
        EXPECT_EQ(sheet.messageField()->text(), c.message);
        EXPECT_EQ(sheet.messageField()->textFormat(), Qt::PlainText);
        EXPECT_FALSE(sheet.iconView()->pixmap().isNull());
        EXPECT_EQ(sheet.openPreviousButton()->isVisible(), both);
        EXPECT_EQ(sheet.openNextButton()->isVisible(), both);
        EXPECT_EQ(sheet.openPreviousButton()->text(), QStringLiteral("Open Previous"));
        EXPECT_EQ(sheet.openNextButton()->text(), QStringLiteral("Open Next"));
        EXPECT_TRUE(sheet.closeButton()->isVisible());
        EXPECT_EQ(sheet.closeButton()->text(), QStringLiteral("Close"));
        if (!both)
            EXPECT_EQ(dialog->width(), closeWindowController::narrowWidth);
        // The same texts as the viewer's alert.
        const vanishedFileTexts shared = vanishedFileTextsFor(c.reason, both);
        // Both windows are compared with the same row, which ties the shared function to the
        // sheet's real labels.
        EXPECT_EQ(shared.title, c.title);
        EXPECT_EQ(shared.message, c.message);
    }
}

TEST_F(vanishedFileSheetTest, choosingANeighbourOpensItInTheViewerAndClosingEndsWithOne)
{
    viewerController& v = makeViewer();
    // A marker that the finished handler overwrites, so the checks below also prove that the
    // dialog ended.
    int code = 12345;
    auto* sheet = new closeWindowController(
        0, neighbour(QStringLiteral("/books/a.cbz")), neighbour(QStringLiteral("/books/c.cbz")), &v);
    QDialog* dialog = sheet->window();
    // Connected before the sheet begins, so its end cannot be missed.
    QObject::connect(dialog, &QDialog::finished, [&](int result) { code = result; });
    v.window()->beginSheet(dialog);
    sheet->openNextButton()->click();
    // Checked with no wait in between: the dialog has to finish within the click itself. The
    // opening may come later and is waited for.
    EXPECT_EQ(code, closeWindowController::stopCode);
    ASSERT_TRUE(tavrintest::waitUntil([&] { return !opened.isEmpty(); }));
    ASSERT_EQ(opened.first().size(), 1);
    const QVariant handed = opened.first().first();
    // The viewer may hand its read group either the file item or a URL. The cast gives null for
    // the latter, and the path is then taken from the URL.
    const auto item = std::dynamic_pointer_cast<FileListItem>(handed.value<platform::KeyedObject>());
    EXPECT_EQ(item ? item->fullPath() : handed.toUrl().toLocalFile(), QStringLiteral("/books/c.cbz"));

    // Set back to the marker, or the code left by the first sheet could be mistaken for the second
    // one's.
    code = 12345;
    auto* second = new closeWindowController(1, QVariant(), QVariant(), &v);
    QDialog* shown = second->window();
    QObject::connect(shown, &QDialog::finished, [&](int result) { code = result; });
    v.window()->beginSheet(shown);
    second->closeButton()->click();
    EXPECT_EQ(code, closeWindowController::closeCode);
}

TEST_F(vanishedFileSheetTest, theViewersAlertAsksWithTheSameTexts)
{
    for (const textCase& c : textCases) {
        // Leaves four rows: reasons 0 and 1, each with both neighbours and with none.
        if (c.reason == 7 || c.previous != c.next)
            continue;
        SCOPED_TRACE(c.reason);
        viewerController& v = makeViewer();
        v.shouldCloseViewerForReason(c.reason, c.previous ? neighbour(QStringLiteral("/books/a.cbz")) : QVariant(),
            c.next ? neighbour(QStringLiteral("/books/c.cbz")) : QVariant());
        QMessageBox* alert = nullptr;
        // The alert need not be up when the call returns, so the window's children are polled
        // until a message box is visible.
        ASSERT_TRUE(tavrintest::waitUntil([&] {
            for (QMessageBox* box : v.window()->findChildren<QMessageBox*>())
                alert = box->isVisible() ? box : alert;
            return alert != nullptr;
        }));
        // The sheet's title is the alert's main text, and its message is the informative text
        // below.
        EXPECT_EQ(alert->text(), c.title);
        EXPECT_EQ(alert->informativeText(), c.message);
        // Ends this round's viewer before the next is made. The alert belongs to its window, so
        // the pointer must not be used after this.
        viewers.clear();
        tavrintest::processEvents();
    }
}

// ---- Tutorial

TEST_F(vanishedFileSheetTest, closingTheTutorialOpensTheDefaultWindow)
{
    // Value 1 asks for a browser and value 2 for none; neither may make a viewer.
    const struct {
        int defaultWindow;
        int browsers;
    } cases[] = { { 1, 1 }, { 2, 0 } };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.defaultWindow);
        settings.set(QStringLiteral("defaultWindow"), c.defaultWindow);
        // Declared outside the inner block because the factories hold references to the counters,
        // which must outlive the delegate.
        int browsers = 0;
        int viewersMade = 0;
        {
            AppDelegate delegate;
            // Counting is all the factories do; by returning null they keep real windows out of
            // the test.
            delegate.setBrowserFactory([&](AppDelegate&) -> browserControllerInterface* {
                ++browsers;
                return nullptr;
            });
            delegate.setViewerFactory([&](AppDelegate&, const QVariantList*, int) -> viewerControllerInterface* {
                ++viewersMade;
                return nullptr;
            });
            // Made after the delegate and so destroyed before it, which keeps the delegate alive
            // for the whole life of the tutorial.
            tavoTutorialController tutorial;
            ASSERT_NE(tutorial.window(), nullptr);
            EXPECT_TRUE(tutorial.window()->windowTitle().isEmpty());
            ASSERT_NE(tutorial.pageCtr(), nullptr);
            EXPECT_EQ(tutorial.pageCtr()->count(), 0);
            EXPECT_TRUE(tutorial.tutorialImages().isEmpty());
            tutorial.window()->show();
            tutorial.window()->close();
            // Lets anything the closing has queued run before the delegate goes away.
            tavrintest::processEvents();
        }
        EXPECT_EQ(browsers, c.browsers);
        EXPECT_EQ(viewersMade, 0);
    }
}

} // namespace
