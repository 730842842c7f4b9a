/*
 * Tests the sheet that asks for a network server, by driving its real widgets with key and mouse
 * events. The first group opens it through the controller alone: sheetFixture shows a window,
 * opens the sheet with a recording callback, and the test compares the recorded answers with what
 * was typed or loaded. The second group reaches the same controller through the sidebar pane and
 * checks the favourites, the selection, the delegate calls and the credential store. Dialogs are
 * deleted late, so a test waits for the old dialog to go before it reads the results.
 */
#include "sidebarPaneFakes.h"

#include "browser/window/networkVolumeController.h"
#include "platform/StringEncoding.h"
#include "platform/desktop/CredentialStore.h"
#include "ui/tavoDefaultTypeWindow.h"
#include "ui/tavoEncodingPopup.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <optional>

using namespace sidebartest;

namespace {

constexpr qint64 utf8 = platform::StringEncoding::UTF8;

// The ten values one confirmed sheet hands over.
struct sheetAnswer {
    // The members stand in the order of the callback's parameters, because recorder() fills them
    // by position. Moving one of the neighbouring strings would still compile and swap their
    // values.
    int workCategory = -1;
    int networkType = -1;
    QString address;
    QString subDir;
    QString title;
    QString user;
    QString password;
    int port = -1;
    bool passive = false;
    qint64 encoding = -1;
};

// Whether dialog is deleted, running the deferred deletions that the event loop's top level would.
bool gone(const QPointer<QDialog>& dialog)
{
    // Polls rather than looks once, since the deletion may be posted only after some events have
    // run. The QPointer is captured by reference and turns null when the dialog is destroyed.
    return tavrintest::waitUntil([&] {
        // A null receiver means the deferred deletions of all objects in this thread run here, not
        // just the dialog's.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return !dialog;
    });
}

// A shown window, the controller, and every answer its callbacks received.
struct sheetFixture {
    // Declared before the controller and therefore destroyed after it, so the sheet's parent
    // window is still there when the controller ends.
    tavoDefaultTypeWindow window;
    networkVolumeController ctr;
    QList<sheetAnswer> answers;

    sheetFixture()
    {
        window.resize(600, 500);
        window.show();
    }
    // The returned callback holds this, so the fixture must stay in place for as long as the
    // controller may call it.
    networkVolumeController::completionHandler recorder()
    {
        return [this](int category, int type, const QString& address, const QString& subDir, const QString& title,
                   const QString& user, const QString& password, int port, bool passive, qint64 encoding) {
            answers.append({ category, type, address, subDir, title, user, password, port, passive, encoding });
        };
    }
    QPointer<QDialog> add()
    {
        ctr.addNewNetworkItemInWindow(&window, QVariant(), recorder());
        return shown();
    }
    QPointer<QDialog> edit(const std::shared_ptr<SidebarItem>& item)
    {
        ctr.editNetworkItem(item, &window, QVariant(), recorder());
        return shown();
    }
    QPointer<QDialog> shown()
    {
        // Expectations are used here because a function with a return value cannot contain
        // ASSERT_TRUE. Callers assert on the returned pointer before they touch a field.
        QPointer<QDialog> dialog = ctr.window();
        EXPECT_TRUE(dialog);
        // Waits for both sides to agree: the dialog is visible and the window reports a sheet. The
        // pointer is tested again on each pass because the dialog could be destroyed while events
        // run.
        EXPECT_TRUE(tavrintest::waitUntil([&] { return dialog && dialog->isVisible() && window.hasSheet(); }));
        return dialog;
    }
    // Chooses a protocol as the user does, with the popup's keys.
    void chooseType(int index)
    {
        QComboBox* menu = ctr.typeMenu();
        // Home goes to index 0 and each Down moves one further, so the result does not depend on
        // the earlier choice. For FTP, index 2 of three, that is Home, Down, Down.
        QTest::keyClick(menu, Qt::Key_Home);
        for (int i = 0; i < index; ++i)
            QTest::keyClick(menu, Qt::Key_Down);
        // A failure here leaves only this helper, not the test that called it.
        ASSERT_EQ(menu->currentIndex(), index);
    }
    static void type(QLineEdit* field, const QString& text)
    {
        // Typed text goes in at the cursor or replaces a selection. A caller that wants to
        // overwrite a field therefore calls selectAll() first, and taking the focus here keeps
        // that selection.
        field->setFocus();
        QTest::keyClicks(field, text);
    }
    // The sheet has ended and its dialog is gone.
    bool ended(const QPointer<QDialog>& dialog) { return gone(dialog) && !window.hasSheet(); }
};

// Port 2121 and passive mode off differ from the 21 and on that a new FTP sheet offers, so a
// control that was not loaded from the entry would show up in a comparison.
std::shared_ptr<SidebarItem> ftpEntry()
{
    return SidebarItem::initNetDrive(sidebarFtp, QStringLiteral("files.example"), QStringLiteral("comics"),
        QStringLiteral("Files"), QStringLiteral("reader"), QStringLiteral("pa55"), 2121, false, 8);
}

} // namespace

TEST(networkVolumeSheet, aNewServerStartsAsAfpWithEmptyFieldsAndOkGrey)
{
    sheetFixture f;
    const QPointer<QDialog> dialog = f.add();
    ASSERT_TRUE(dialog);
    networkVolumeController& c = f.ctr;
    EXPECT_EQ(c.workCategory(), networkVolumeController::workCategoryAdd);
    EXPECT_EQ(c.typeMenu()->count(), 3);
    EXPECT_EQ(c.typeMenu()->currentIndex(), networkVolumeController::typeAfp);
    // The accessible name is added to the message so that a failure inside the loop tells which
    // field was not empty.
    for (QLineEdit* field :
        { c.titleField(), c.networkPathField(), c.subDirField(), c.idField(), c.passwordField(), c.portField() })
        EXPECT_TRUE(field->text().isEmpty()) << field->accessibleName().toStdString();
    EXPECT_EQ(c.passwordField()->echoMode(), QLineEdit::Password);
    EXPECT_TRUE(c.askPasswordCheckBox()->isChecked());
    EXPECT_TRUE(c.passwordField()->isEnabled());
    EXPECT_FALSE(c.portField()->isEnabled());
    EXPECT_FALSE(c.passiveModeCheckBox()->isEnabled());
    // Ticked although it is disabled for AFP: the value is already in place for a later change to
    // FTP, which then starts in passive mode.
    EXPECT_TRUE(c.passiveModeCheckBox()->isChecked());
    EXPECT_FALSE(c.encodingPopupMenu()->isEnabled());
    EXPECT_FALSE(c.encodingLabel()->isEnabled());
    EXPECT_EQ(c.encodingPopupMenu()->selectedTag(), utf8);
    // Built without the automatic entry: every item is a real encoding.
    EXPECT_EQ(c.encodingPopupMenu()->findData(QVariant(qint64(0))), -1);
    // Grey because the address is empty. The other fields do not have to be filled for OK to
    // become available, as typing only an address shows below.
    EXPECT_FALSE(c.okButton()->isEnabled());
    EXPECT_TRUE(c.okButton()->isDefault());
    // Asks the dialog for its own focus widget, which is set even when the test's window is not
    // the active one.
    EXPECT_EQ(dialog->focusWidget(), c.titleField());
    EXPECT_EQ(dialog->parentWidget(), &f.window);
    EXPECT_TRUE(dialog->windowModality() == Qt::WindowModal);
    // Each field is named by its label.
    EXPECT_EQ(c.networkPathField()->accessibleName(), QStringLiteral("Address"));
    EXPECT_EQ(c.passwordField()->accessibleName(), QStringLiteral("Password"));
    EXPECT_EQ(c.portField()->accessibleName(), QStringLiteral("Port"));

    // OK follows the address: typed, then deleted again.
    sheetFixture::type(c.networkPathField(), QStringLiteral("nas"));
    EXPECT_TRUE(c.okButton()->isEnabled());
    // Three presses for the three letters of "nas", which leaves the address empty again.
    for (int i = 0; i < 3; ++i)
        QTest::keyClick(c.networkPathField(), Qt::Key_Backspace);
    EXPECT_FALSE(c.okButton()->isEnabled());
    // Return with OK grey confirms nothing.
    QTest::keyClick(c.networkPathField(), Qt::Key_Return);
    // Gives a wrongly accepted sheet the chance to close before the next lines look at it.
    QCoreApplication::processEvents();
    EXPECT_TRUE(dialog && dialog->isVisible());
    EXPECT_TRUE(f.answers.isEmpty());
}

// The three FTP controls do not behave alike on a change of type: the port is emptied and offered
// anew, while passive mode and encoding are only disabled and keep their values.
TEST(networkVolumeSheet, ftpOffersItsPortAndOptionsAndKeepsThemAcrossTypeChanges)
{
    sheetFixture f;
    ASSERT_TRUE(f.add());
    networkVolumeController& c = f.ctr;
    f.chooseType(networkVolumeController::typeFtp);
    EXPECT_EQ(c.portField()->text(), QStringLiteral("21"));
    EXPECT_TRUE(c.portField()->isEnabled());
    EXPECT_TRUE(c.passiveModeCheckBox()->isEnabled());
    EXPECT_TRUE(c.encodingPopupMenu()->isEnabled());
    EXPECT_TRUE(c.encodingLabel()->isEnabled());
    // The user turns passive mode off and picks another encoding.
    QTest::mouseClick(c.passiveModeCheckBox(), Qt::LeftButton, {}, QPoint(4, c.passiveModeCheckBox()->height() / 2));
    EXPECT_FALSE(c.passiveModeCheckBox()->isChecked());
    const int other = c.encodingPopupMenu()->findData(QVariant(qint64(platform::StringEncoding::shiftJIS)));
    // findData() gives -1 for a missing entry, and setting that index would clear the choice, so
    // the test stops here instead.
    ASSERT_GE(other, 0);
    c.encodingPopupMenu()->setCurrentIndex(other);

    f.chooseType(networkVolumeController::typeSmb);
    // An empty field rather than a disabled 21, since a port is asked for with FTP alone.
    EXPECT_TRUE(c.portField()->text().isEmpty());
    EXPECT_FALSE(c.portField()->isEnabled());
    EXPECT_FALSE(c.passiveModeCheckBox()->isEnabled());
    EXPECT_FALSE(c.encodingPopupMenu()->isEnabled());
    EXPECT_FALSE(c.encodingLabel()->isEnabled());
    EXPECT_FALSE(c.passiveModeCheckBox()->isChecked());
    EXPECT_EQ(c.encodingPopupMenu()->selectedTag(), qint64(platform::StringEncoding::shiftJIS));

    // Back to FTP: 21 again, the choices as they were.
    f.chooseType(networkVolumeController::typeFtp);
    // The 21 is filled in again by the change to FTP; it was not remembered, as the field was
    // empty in between.
    EXPECT_EQ(c.portField()->text(), QStringLiteral("21"));
    EXPECT_FALSE(c.passiveModeCheckBox()->isChecked());
    EXPECT_EQ(c.encodingPopupMenu()->selectedTag(), qint64(platform::StringEncoding::shiftJIS));
}

TEST(networkVolumeSheet, thePasswordBoxEmptiesAndDisablesTheField)
{
    sheetFixture f;
    ASSERT_TRUE(f.add());
    networkVolumeController& c = f.ctr;
    sheetFixture::type(c.passwordField(), QStringLiteral("typed"));
    QCheckBox* box = c.askPasswordCheckBox();
    // Clicks 4 pixels from the left edge at half height, where the indicator is. A check box can
    // be wider than the area that reacts, so its centre may miss.
    QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(4, box->height() / 2));
    EXPECT_FALSE(box->isChecked());
    EXPECT_TRUE(c.passwordField()->text().isEmpty());
    EXPECT_FALSE(c.passwordField()->isEnabled());
    QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(4, box->height() / 2));
    EXPECT_TRUE(box->isChecked());
    EXPECT_TRUE(c.passwordField()->isEnabled());
    // Ticking the box again enables the field but does not bring "typed" back.
    EXPECT_TRUE(c.passwordField()->text().isEmpty());
}

TEST(networkVolumeSheet, anEditShowsTheEntryAndReturnsItUnchanged)
{
    // One entry with what the sheet should show for it and what the callback should then receive.
    // The two differ for types other than FTP, where port and encoding have no usable control.
    struct editCase {
        std::shared_ptr<SidebarItem> item;
        QString port; // shown
        // Whether port, passive mode and encoding can be changed, true for FTP only.
        bool ftpControls;
        qint64 encodingShown;
        // Decides two things at once: the password box is ticked, and the field beside it is
        // enabled.
        bool hasPassword;
        // An empty port field is delivered as 0. The AFP entry given 548 shows no port and so
        // comes back with 0, while the FTP entry keeps 2121.
        int portBack;
        qint64 encodingBack;
    };
    // The cases cover an FTP entry with all its fields, an SMB one without user and password, an
    // AFP one with both, and an FTP one whose encoding is not in the list.
    const editCase cases[] = {
        { ftpEntry(), QStringLiteral("2121"), true, 8, true, 2121, 8 },
        { SidebarItem::initNetDrive(sidebarSmb, QStringLiteral("nas.local/share"), QString(""), QStringLiteral("Share"),
              QString(""), QString(""), 0, true, 10),
            QString(), false, utf8, false, 0, utf8 },
        { SidebarItem::initNetDrive(sidebarAfp, QStringLiteral("mac.local"), QStringLiteral("books"),
              QStringLiteral("Mac"), QStringLiteral("ann"), QStringLiteral("pw"), 548, false, 4),
            QString(), false, utf8, true, 0, utf8 },
        // An encoding the list does not know reads UTF-8 rather than none.
        { SidebarItem::initNetDrive(sidebarFtp, QStringLiteral("ftp.local"), QString(""), QStringLiteral("F"),
              QString(""), QString(""), 21, true, 0),
            QStringLiteral("21"), true, utf8, false, 21, utf8 },
    };
    for (const editCase& e : cases) {
        SCOPED_TRACE(e.item->titleString().toStdString());
        // A new fixture for each case, so that nothing an earlier entry left in the controller can
        // satisfy a later comparison.
        sheetFixture f;
        const QPointer<QDialog> dialog = f.edit(e.item);
        ASSERT_TRUE(dialog);
        networkVolumeController& c = f.ctr;
        EXPECT_EQ(c.workCategory(), networkVolumeController::workCategoryEdit);
        // Compares the shared pointers, so the controller must hold this very entry and not an
        // equal copy.
        EXPECT_EQ(c.orgItem(), e.item);
        // The menu index is compared directly with the entry's type as a number, so the order of
        // the menu and the values of the sidebar's types have to stay in step.
        EXPECT_EQ(c.typeMenu()->currentIndex(), int(e.item->networkType()));
        EXPECT_EQ(c.titleField()->text(), e.item->titleString());
        EXPECT_EQ(c.networkPathField()->text(), e.item->path());
        EXPECT_EQ(c.subDirField()->text(), e.item->subDir());
        EXPECT_EQ(c.portField()->text(), e.port);
        EXPECT_EQ(c.portField()->isEnabled(), e.ftpControls);
        EXPECT_EQ(c.passiveModeCheckBox()->isEnabled(), e.ftpControls);
        EXPECT_EQ(c.passiveModeCheckBox()->isChecked(), e.item->passiveMode());
        EXPECT_EQ(c.encodingPopupMenu()->isEnabled(), e.ftpControls);
        EXPECT_EQ(c.encodingLabel()->isEnabled(), e.ftpControls);
        EXPECT_EQ(c.encodingPopupMenu()->selectedTag(), e.encodingShown);
        EXPECT_EQ(c.idField()->text(), e.item->idString());
        EXPECT_EQ(c.passwordField()->text(), e.item->passwordString());
        EXPECT_EQ(c.passwordField()->echoMode(), QLineEdit::Password);
        EXPECT_EQ(c.askPasswordCheckBox()->isChecked(), e.hasPassword);
        EXPECT_EQ(c.passwordField()->isEnabled(), e.hasPassword);
        EXPECT_TRUE(c.okButton()->isEnabled());
        EXPECT_EQ(dialog->focusWidget(), c.titleField());

        // Nothing was changed, so Return in the title field confirms the sheet with the values
        // just as they were loaded.
        QTest::keyClick(c.titleField(), Qt::Key_Return);
        ASSERT_TRUE(f.ended(dialog));
        ASSERT_EQ(f.answers.size(), 1);
        const sheetAnswer& a = f.answers.first();
        EXPECT_EQ(a.workCategory, networkVolumeController::workCategoryEdit);
        EXPECT_EQ(a.networkType, int(e.item->networkType()));
        EXPECT_EQ(a.address, e.item->path());
        EXPECT_EQ(a.subDir, e.item->subDir());
        EXPECT_EQ(a.title, e.item->titleString());
        EXPECT_EQ(a.user, e.item->idString());
        EXPECT_EQ(a.password, e.item->passwordString());
        EXPECT_EQ(a.port, e.portBack);
        EXPECT_EQ(a.passive, e.item->passiveMode());
        EXPECT_EQ(a.encoding, e.encodingBack);
    }
}

TEST(networkVolumeSheet, okDeliversTheTenValuesOnceWithTheAddressAsTitle)
{
    sheetFixture f;
    QPointer<QDialog> dialog = f.add();
    ASSERT_TRUE(dialog);
    networkVolumeController& c = f.ctr;
    // The type comes before the port because choosing FTP writes 21 into that field.
    f.chooseType(networkVolumeController::typeFtp);
    sheetFixture::type(c.networkPathField(), QStringLiteral("127.0.0.1"));
    sheetFixture::type(c.subDirField(), QStringLiteral("books"));
    // Selects the offered 21 so that the digits replace it; typed at the end they would give
    // 212121.
    c.portField()->selectAll();
    sheetFixture::type(c.portField(), QStringLiteral("2121"));
    sheetFixture::type(c.idField(), QStringLiteral("reader"));
    sheetFixture::type(c.passwordField(), QStringLiteral("s3cret"));
    QTest::mouseClick(c.okButton(), Qt::LeftButton);
    ASSERT_TRUE(f.ended(dialog));
    ASSERT_EQ(f.answers.size(), 1);
    const sheetAnswer& a = f.answers.first();
    EXPECT_EQ(a.workCategory, networkVolumeController::workCategoryAdd);
    EXPECT_EQ(a.networkType, networkVolumeController::typeFtp);
    EXPECT_EQ(a.address, QStringLiteral("127.0.0.1"));
    EXPECT_EQ(a.subDir, QStringLiteral("books"));
    // The title field was left empty, so the address stands in for it.
    EXPECT_EQ(a.title, QStringLiteral("127.0.0.1"));
    EXPECT_EQ(a.user, QStringLiteral("reader"));
    EXPECT_EQ(a.password, QStringLiteral("s3cret"));
    EXPECT_EQ(a.port, 2121);
    // Passive mode and encoding were not touched, so the values a new sheet starts with are what
    // arrives.
    EXPECT_TRUE(a.passive);
    EXPECT_EQ(a.encoding, utf8);
    // The callback was dropped: a later answer reaches nobody.
    c.pressOK();
    EXPECT_EQ(f.answers.size(), 1);
}

TEST(networkVolumeSheet, cancelAndEscapeDeliverNothingAndLeaveTheEntry)
{
    for (const bool escape : { false, true }) {
        SCOPED_TRACE(escape ? "Escape" : "Cancel");
        sheetFixture f;
        const auto entry = ftpEntry();
        QPointer<QDialog> dialog = f.edit(entry);
        ASSERT_TRUE(dialog);
        networkVolumeController& c = f.ctr;
        // The title is changed first, so that a cancelled sheet which wrote back to the entry
        // would be noticed.
        c.titleField()->selectAll();
        sheetFixture::type(c.titleField(), QStringLiteral("Changed"));
        if (escape) {
            QTest::keyClick(c.titleField(), Qt::Key_Escape);
        } else {
            // Cancel is found as the push button that is not OK. This works while the dialog has
            // just these two; with a third, the last one found would be clicked.
            QPushButton* cancel = nullptr;
            for (QPushButton* button : dialog->findChildren<QPushButton*>()) {
                if (button != c.okButton())
                    cancel = button;
            }
            ASSERT_TRUE(cancel);
            QTest::mouseClick(cancel, Qt::LeftButton);
        }
        ASSERT_TRUE(f.ended(dialog));
        EXPECT_TRUE(f.answers.isEmpty());
        // The entry is shared with the controller, so a change made to it there would be visible
        // through this pointer.
        EXPECT_EQ(entry->titleString(), QStringLiteral("Files"));
        EXPECT_EQ(entry->passwordString(), QStringLiteral("pa55"));
    }
}

TEST(networkVolumeSheet, aSecondOpeningReplacesTheCallbackAndResetsEveryField)
{
    sheetFixture f;
    int firstCalls = 0;
    // Called directly rather than through edit(), because this opening needs a callback of its own
    // that can be told apart from the recorder.
    f.ctr.editNetworkItem(ftpEntry(), &f.window, QVariant(),
        [&](int, int, const QString&, const QString&, const QString&, const QString&, const QString&, int, bool,
            qint64) { ++firstCalls; });
    QPointer<QDialog> first = f.shown();
    ASSERT_TRUE(first);
    EXPECT_EQ(f.ctr.idField()->text(), QStringLiteral("reader"));
    // Opened again before the first was answered: the first sheet goes, unanswered.
    QPointer<QDialog> second = f.add();
    ASSERT_TRUE(second);
    EXPECT_NE(first, second);
    EXPECT_TRUE(gone(first));
    networkVolumeController& c = f.ctr;
    // The first sheet held an FTP entry with a user, a password and port 2121. None of it may
    // remain in the new one, which starts as AFP with the fields empty.
    EXPECT_EQ(c.typeMenu()->currentIndex(), networkVolumeController::typeAfp);
    for (QLineEdit* field :
        { c.titleField(), c.networkPathField(), c.subDirField(), c.idField(), c.passwordField(), c.portField() })
        EXPECT_TRUE(field->text().isEmpty()) << field->accessibleName().toStdString();
    EXPECT_TRUE(c.askPasswordCheckBox()->isChecked());
    EXPECT_FALSE(c.orgItem());
    sheetFixture::type(c.networkPathField(), QStringLiteral("nas"));
    // The Enter key of the number pad, which has a key code different from Return and has to
    // confirm the sheet as well.
    QTest::keyClick(c.networkPathField(), Qt::Key_Enter);
    ASSERT_TRUE(f.ended(second));
    // The answer went to the second callback alone; the first was replaced without being called.
    EXPECT_EQ(firstCalls, 0);
    ASSERT_EQ(f.answers.size(), 1);
    EXPECT_EQ(f.answers.first().title, QStringLiteral("nas"));

    // An edit without a user after one with a user shows no user.
    ASSERT_TRUE(f.edit(ftpEntry()));
    // Ends the sheet through the controller, without a key or a click, so that the next edit opens
    // after an answered one.
    f.ctr.pressCancel();
    QPointer<QDialog> third = f.edit(SidebarItem::initNetDrive(sidebarSmb, QStringLiteral("nas/share"), QString(""),
        QStringLiteral("S"), QString(""), QString(""), 0, true, 4));
    // The entry before had "reader" and "pa55". Empty strings must overwrite them, not be skipped
    // as nothing to show.
    EXPECT_TRUE(f.ctr.idField()->text().isEmpty());
    EXPECT_TRUE(f.ctr.passwordField()->text().isEmpty());
    f.ctr.pressCancel();
    EXPECT_TRUE(f.ended(third));
}

// The field accepts free text, and the number is taken from its start when the sheet is confirmed.
TEST(networkVolumeSheet, thePortIsTheFieldsLeadingNumber)
{
    struct portCase {
        const char* typed;
        int port;
    };
    // Leading space is skipped and reading stops at the first character that is no digit, so " 21"
    // gives 21 and "2121abc" gives 2121. Without a number the port is 0. A minus sign counts, and
    // 99999999999 is held at the largest int, 2147483647, instead of wrapping round.
    const portCase cases[] = {
        { "", 0 },
        { "abc", 0 },
        { "2121", 2121 },
        { "2121abc", 2121 },
        { " 21", 21 },
        { "-1", -1 },
        { "99999999999", 2147483647 },
    };
    for (const portCase& p : cases) {
        SCOPED_TRACE(p.typed);
        sheetFixture f;
        QPointer<QDialog> dialog = f.add();
        ASSERT_TRUE(dialog);
        f.chooseType(networkVolumeController::typeFtp);
        // Any address will do; without one OK stays grey and Return would deliver nothing.
        sheetFixture::type(f.ctr.networkPathField(), QStringLiteral("h"));
        f.ctr.portField()->selectAll();
        // Removes the 21 offered for FTP, so that the case with no typed text really confirms an
        // empty field.
        QTest::keyClick(f.ctr.portField(), Qt::Key_Delete);
        sheetFixture::type(f.ctr.portField(), QString::fromLatin1(p.typed));
        QTest::keyClick(f.ctr.portField(), Qt::Key_Return);
        ASSERT_TRUE(f.ended(dialog));
        ASSERT_EQ(f.answers.size(), 1);
        EXPECT_EQ(f.answers.first().port, p.port);
    }
}

TEST(networkVolumeSheet, hostileTextIsDeliveredAsTypedWithoutACrash)
{
    // Long, yet below the 32767 characters a QLineEdit takes by default, so the whole address is
    // expected back.
    const QString longAddress(10000, QLatin1Char('a'));
    const QString rightToLeft = QString::fromUtf8("\xd7\xa9\xd7\x9c\xd7\x95\xd7\x9d \xe6\xbc\xab\xe7\x94\xbb");
    sheetFixture f;
    QPointer<QDialog> dialog = f.add();
    ASSERT_TRUE(dialog);
    f.ctr.networkPathField()->setFocus();
    // Pasted, since 10000 separate key events would be slow. This replaces what the clipboard
    // held.
    QGuiApplication::clipboard()->setText(longAddress);
    QTest::keyClick(f.ctr.networkPathField(), Qt::Key_V, Qt::ControlModifier);
    // Key events carrying text, as an input method delivers characters no key names.
    f.ctr.titleField()->setFocus();
    // Sends one UTF-16 unit per event. That splits no character here, because no UTF-8 sequence in
    // the text is longer than three bytes.
    for (const QChar c : rightToLeft)
        QTest::sendKeyEvent(QTest::Click, f.ctr.titleField(), Qt::Key_unknown, QString(c), Qt::NoModifier);
    ASSERT_TRUE(f.ctr.okButton()->isEnabled());
    // Read before OK is clicked, because the field goes away together with the dialog.
    const QString address = f.ctr.networkPathField()->text();
    QTest::mouseClick(f.ctr.okButton(), Qt::LeftButton);
    ASSERT_TRUE(f.ended(dialog));
    ASSERT_EQ(f.answers.size(), 1);
    EXPECT_EQ(f.answers.first().address, address);
    EXPECT_EQ(f.answers.first().address.size(), longAddress.size());
    EXPECT_EQ(f.answers.first().title, rightToLeft);

    // Newlines pasted into the address: what the field kept is what arrives.
    dialog = f.add();
    ASSERT_TRUE(dialog);
    f.ctr.networkPathField()->setFocus();
    QGuiApplication::clipboard()->setText(QStringLiteral("host\nother\r\nthird"));
    QTest::keyClick(f.ctr.networkPathField(), Qt::Key_V, Qt::ControlModifier);
    // The test does not fix how the field treats line breaks; it takes what the field holds now
    // and expects exactly that in the answer.
    const QString pasted = f.ctr.networkPathField()->text();
    EXPECT_FALSE(pasted.isEmpty());
    QTest::keyClick(f.ctr.networkPathField(), Qt::Key_Return);
    ASSERT_TRUE(f.ended(dialog));
    // Two, because the fixture is the same one and the first answer is still in the list.
    ASSERT_EQ(f.answers.size(), 2);
    EXPECT_EQ(f.answers.last().address, pasted);
    // Builds an SMB entry from the pasted text as address and title, to see what kind of URL its
    // full path yields.
    const auto entry
        = SidebarItem::initNetDrive(sidebarSmb, pasted, QString(""), pasted, QString(""), QString(""), 0, true, utf8);
    // The share URL a mount would be asked for is no valid URL with a host part out of the lines.
    const QUrl url(entry->fullPath());
    EXPECT_TRUE(!url.isValid() || !url.host().contains(QLatin1Char('\n')));
}

TEST(networkVolumeSheet, theSheetEndsWithItsControllerAndAClosingWindow)
{
    {
        // The window closes while the sheet shows: answered 0, nothing delivered.
        sheetFixture f;
        QPointer<QDialog> dialog = f.add();
        ASSERT_TRUE(dialog);
        // With an address the sheet could be confirmed, so a missing answer comes from the closing
        // and not from a grey OK button.
        sheetFixture::type(f.ctr.networkPathField(), QStringLiteral("nas"));
        f.window.endSheets();
        EXPECT_TRUE(f.ended(dialog));
        EXPECT_TRUE(f.answers.isEmpty());
    }
    {
        // The controller goes first: its sheet goes with it.
        tavoDefaultTypeWindow window;
        // Lives outside the inner block, so it can still be asked for its sheets once the
        // controller is gone.
        window.show();
        bool called = false;
        QPointer<QDialog> dialog;
        {
            networkVolumeController ctr;
            ctr.addNewNetworkItemInWindow(&window, QVariant(),
                [&](int, int, const QString&, const QString&, const QString&, const QString&, const QString&, int, bool,
                    qint64) { called = true; });
            // The pointer is kept outside the block to watch the dialog after its controller has
            // been destroyed.
            dialog = ctr.window();
            ASSERT_TRUE(dialog);
            ctr.networkPathField()->setText(QStringLiteral("nas"));
        }
        EXPECT_TRUE(gone(dialog) && !window.hasSheet());
        EXPECT_FALSE(called);
    }
}

// ---- Through the sidebar pane

namespace {

// Headers in the default order over "/" and DISK, two favourites:
//   0 volumes, 1 "/", 2 DISK, 3 favorites, 4 A, 5 B, 6 history, 7 entry, 8 add Items, 9 local, 10 server
struct sidebarInWindow : sidebarPane {
    QString a = folder(QStringLiteral("A"));
    QString b = folder(QStringLiteral("B"));
    // Held by pointer so that the destructor can choose the moment it goes.
    std::unique_ptr<tavoDefaultTypeWindow> window = std::make_unique<tavoDefaultTypeWindow>();
    sidebarInWindow()
    {
        // Comes before the favourites are stored and the pane is made, so that passwords are
        // looked up in this in-memory store from the start.
        platform::CredentialStore::setShared(platform::CredentialStore::createInMemory());
        // Stored before make(), so that the pane starts with A and B and the row numbers above
        // hold.
        storeFavorites({ SidebarItem::initLocal(a), SidebarItem::initLocal(b) });
        make();
        window->setCentralWidget(pane->view());
        window->resize(500, 700);
        window->show();
    }
    // The order is written out because window, a member of this struct, would otherwise be
    // destroyed before the pane, which belongs to the base. The shared credential store is taken
    // away last, when no pane or model is left to use it.
    ~sidebarInWindow()
    {
        pane.reset();
        window.reset();
        model.reset();
        platform::CredentialStore::setShared(nullptr);
    }
    // Chooses the "Add Server" row and fills the sheet as a user would.
    QPointer<QDialog> fillServer(const QString& address, int port, const QString& user, const QString& password)
    {
        // Row 10 is "Add Server" only while there are two favourites; each further one moves it
        // down by one.
        pane->selectRow(10);
        networkVolumeController* ctr = pane->checkNetworkVolumeCtr();
        QPointer<QDialog> dialog = ctr->window();
        EXPECT_TRUE(dialog);
        // Hands the null pointer back, so that the caller's assertion ends the test before a field
        // of a missing sheet is used.
        if (!dialog)
            return dialog;
        EXPECT_EQ(dialog->parentWidget(), window.get());
        QComboBox* menu = ctr->typeMenu();
        // End chooses the last of the three types, which is FTP, and so fills in port 21.
        QTest::keyClick(menu, Qt::Key_End);
        EXPECT_EQ(menu->currentIndex(), networkVolumeController::typeFtp);
        QTest::keyClicks(ctr->networkPathField(), address);
        ctr->portField()->selectAll();
        QTest::keyClicks(ctr->portField(), QString::number(port));
        QTest::keyClicks(ctr->idField(), user);
        QTest::keyClicks(ctr->passwordField(), password);
        return dialog;
    }
};

} // namespace

// Runs twice with the same input. With nothing chosen the new server becomes the selection and is
// reported to the delegate; with folder A chosen the server is only added.
TEST(networkVolumeSidebar, aNewServerIsChosenAndOpenedOnlyWhenNothingWasChosen)
{
    for (const bool chosenBefore : { false, true }) {
        SCOPED_TRACE(chosenBefore ? "a row chosen" : "nothing chosen");
        sidebarInWindow f;
        if (chosenBefore) {
            f.pane->selectRow(4);
            // Waits for the delegate call that choosing A causes, so that the count of 1 further
            // down can be attributed to it.
            ASSERT_TRUE(tavrintest::waitUntil([&] { return f.delegate.calls.size() == 1; }));
        }
        const QString secret = QStringLiteral("s3cret-92");
        QPointer<QDialog> dialog = f.fillServer(QStringLiteral("127.0.0.1"), 2121, QStringLiteral("reader"), secret);
        ASSERT_TRUE(dialog);
        // The "add" row never stays chosen while the sheet asks.
        EXPECT_EQ(f.pane->selectedRow(), chosenBefore ? 4 : -1);
        QTest::keyClick(f.pane->checkNetworkVolumeCtr()->passwordField(), Qt::Key_Return);
        ASSERT_TRUE(gone(dialog));

        const auto favorites = f.model->favorites();
        // A and B from the fixture plus the new server, which is appended at the end.
        ASSERT_EQ(favorites.size(), 3);
        const auto entry = favorites.last();
        EXPECT_EQ(entry->category(), sidebarServerCategory);
        EXPECT_EQ(entry->networkType(), sidebarFtp);
        EXPECT_EQ(entry->path(), QStringLiteral("127.0.0.1"));
        EXPECT_EQ(entry->titleString(), QStringLiteral("127.0.0.1"));
        EXPECT_EQ(entry->idString(), QStringLiteral("reader"));
        EXPECT_EQ(entry->portNumber(), 2121);
        EXPECT_TRUE(entry->passiveMode());
        EXPECT_EQ(entry->encoding(), utf8);
        EXPECT_EQ(entry->passwordString(), secret);
        // Lets pending selection work finish first; otherwise a late delegate call would be missed
        // by the counts below.
        f.settle();
        if (chosenBefore) {
            EXPECT_EQ(f.selectedPath(), f.a);
            // Still the one call from choosing A, so adding the server opened nothing.
            EXPECT_EQ(f.delegate.calls.size(), 1);
        } else {
            EXPECT_EQ(f.pane->currentSelectedSidebarItem(), entry);
            ASSERT_EQ(f.delegate.calls.size(), 1);
            EXPECT_EQ(f.delegate.items.first(), entry);
        }
        // The password is in the credential store, not in the settings.
        const QByteArray stored = f.defaults->dataForKey(favoritesListsDefaultsKey);
        ASSERT_FALSE(stored.isEmpty());
        EXPECT_FALSE(stored.contains(secret.toUtf8()));
        // The key is made of scheme, full path, user and port, so the same server with another
        // user or port has a separate password.
        EXPECT_EQ(platform::CredentialStore::shared().lookup(platform::CredentialStore::keyForAddress(
                      QStringLiteral("ftp"), entry->fullPath(), QStringLiteral("reader"), 2121)),
            secret);
        // Reading the archive back must restore the password, although the bytes do not contain
        // it: it has to come from the credential store.
        const auto reloaded = sideViewItems::itemsFromArchivedData(stored);
        ASSERT_TRUE(reloaded && reloaded->size() == 3);
        EXPECT_EQ(reloaded->last()->passwordString(), secret);
        // The controller is the pane's one, kept for the next opening.
        EXPECT_EQ(f.pane->checkNetworkVolumeCtr(), f.pane->checkNetworkVolumeCtr());
        // Being a child of the pane, the controller is destroyed along with it, which is what ends
        // an open sheet when the pane goes.
        EXPECT_EQ(f.pane->checkNetworkVolumeCtr()->parent(), f.pane.get());
    }
}

TEST(networkVolumeSidebar, aCancelledSheetAddsNothingAndAClosedPaneDropsTheAnswer)
{
    {
        sidebarInWindow f;
        QPointer<QDialog> dialog = f.fillServer(QStringLiteral("nas"), 21, QString(), QString());
        ASSERT_TRUE(dialog);
        QTest::keyClick(f.pane->checkNetworkVolumeCtr()->networkPathField(), Qt::Key_Escape);
        ASSERT_TRUE(gone(dialog));
        EXPECT_EQ(f.model->favorites().size(), 2);
        f.settle();
        // Neither choosing the "Add Server" row nor cancelling its sheet may count as opening
        // something.
        EXPECT_TRUE(f.delegate.calls.isEmpty());
    }
    {
        sidebarInWindow f;
        QPointer<QDialog> dialog = f.fillServer(QStringLiteral("nas"), 21, QString(), QString());
        ASSERT_TRUE(dialog);
        // The pane goes (its window stays) while the sheet is up.
        f.pane.reset();
        // The window can still be asked here because the fixture releases it later, in its
        // destructor.
        EXPECT_TRUE(gone(dialog) && !f.window->hasSheet());
        EXPECT_EQ(f.model->favorites().size(), 2);
    }
}

TEST(networkVolumeSidebar, editOnAServerRowOpensTheSheetFilledFromItAndKeepsTheChange)
{
    sidebarInWindow f;
    // Nothing is chosen beforehand, so the server is selected once it has been added and the edit
    // starts from its row.
    QPointer<QDialog> dialog = f.fillServer(QStringLiteral("127.0.0.1"), 2121, QStringLiteral("reader"), QStringLiteral("pw"));
    ASSERT_TRUE(dialog);
    networkVolumeController* ctr = f.pane->checkNetworkVolumeCtr();
    QTest::keyClick(ctr->passwordField(), Qt::Key_Return);
    ASSERT_TRUE(gone(dialog));
    f.settle();
    const auto entry = f.model->favorites().last();
    // 0 volumes, 1 "/", 2 DISK, 3 favorites, 4 A, 5 B, 6 the server
    ASSERT_EQ(f.pane->currentSelectedSidebarItem(), entry);
    // The three calls follow the life of a context menu: it opens for row 6, its edit command
    // runs, and it closes. The sheet has to remain open after the last one.
    f.pane->contextMenuForRow(6);
    f.pane->editFavorite();
    f.pane->contextMenuDidClose();
    // Asked for again because the dialog of the first opening is gone, while the controller is the
    // same.
    dialog = ctr->window();
    ASSERT_TRUE(dialog);
    EXPECT_EQ(ctr->networkPathField()->text(), QStringLiteral("127.0.0.1"));
    EXPECT_EQ(ctr->portField()->text(), QStringLiteral("2121"));
    ctr->titleField()->selectAll();
    QTest::keyClicks(ctr->titleField(), QStringLiteral("Shelf server"));
    QTest::keyClick(ctr->titleField(), Qt::Key_Return);
    ASSERT_TRUE(gone(dialog));
    // This pointer was taken before the edit, so the new title shows that the existing entry was
    // changed and not replaced by another.
    EXPECT_EQ(entry->titleString(), QStringLiteral("Shelf server"));
    // Port and password passed through the sheet without being touched and must come back as they
    // were.
    EXPECT_EQ(entry->portNumber(), 2121);
    EXPECT_EQ(entry->passwordString(), QStringLiteral("pw"));
}
