/*
 * Runs the sheet in which a user adds or edits an AFP, SMB or FTP server entry. An opening ends
 * whatever sheet is still up, builds a fresh dialog, fills its controls and shows it, then returns
 * without waiting. The answer arrives through the dialog's finished signal in sheetDidEnd, which
 * reads the controls and calls the stored completion handler when OK was pressed; a cancel calls
 * nothing. m_window marks the sheet that counts: a finished signal from a dialog it no longer
 * points to is ignored. The handler and work category must therefore be stored before the sheet is
 * shown.
 */
#include "browser/window/networkVolumeController.h"

#include "locations/SidebarItem.h"
#include "platform/StringEncoding.h"
#include "ui/platformIntegerValue.h"
#include "ui/tavoDefaultTypeWindow.h"
#include "ui/tavoEncodingPopup.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

QString sheetTr(const char* text)
{
    // Without a loaded translation the source text itself comes back, so the English literals are
    // also the fallback.
    return QCoreApplication::translate("networkVolumeController", text);
}

// The type popup's items, in the order of the network types they stand for.
const char* const typeItemTitles[] = { "AFP", "SMB", "FTP" };

} // namespace

// Builds no dialog: each opening makes its own through init.
networkVolumeController::networkVolumeController(QObject* parent)
    : QObject(parent)
{ }

networkVolumeController::~networkVolumeController()
{
    // Takes a sheet that is still up down with its controller; its handler is not called.
    endOpenSheet();
}

// ---- The window

void networkVolumeController::init()
{
    // Has no parent yet; runModalAlertForWindow hands it to the window it is shown on.
    auto* dialog = new QDialog;
    dialog->setObjectName(QStringLiteral("networkVolumeController"));
    auto* layout = new QVBoxLayout(dialog);
    auto* form = new QFormLayout;
    layout->addLayout(form);

    // Every field is named by its label, so that assistive tools (and the new-user checks) find it.
    auto addField = [&](QWidget* field, const QString& name, QWidget* label = nullptr) {
        field->setAccessibleName(name);
        // Password and Encoding bring a label widget of their own, because it is clickable or gets
        // disabled. The others get a row label made from the name: "Port" becomes "Port:".
        if (label)
            form->addRow(label, field);
        else
            form->addRow(name + QLatin1Char(':'), field);
    };

    // The row index is used as the network type itself: editing sets it from the item,
    // changeTypeMenu compares it with typeFtp and sheetDidEnd passes it to the handler. Rows must
    // keep the order of the type constants.
    auto* typeMenu = new QComboBox(dialog);
    for (const char* title : typeItemTitles)
        typeMenu->addItem(sheetTr(title));
    addField(typeMenu, sheetTr("Protocol"));
    auto* titleField = new QLineEdit(dialog);
    addField(titleField, sheetTr("Title"));
    auto* networkPathField = new QLineEdit(dialog);
    addField(networkPathField, sheetTr("Address"));
    auto* subDirField = new QLineEdit(dialog);
    addField(subDirField, sheetTr("Folder"));
    auto* idField = new QLineEdit(dialog);
    addField(idField, sheetTr("User"));
    auto* askPasswordCheckBox = new QCheckBox(sheetTr("Password:"), dialog);
    askPasswordCheckBox->setAccessibleName(sheetTr("Use a Password"));
    auto* passwordField = new QLineEdit(dialog);
    passwordField->setEchoMode(QLineEdit::Password);
    addField(passwordField, sheetTr("Password"), askPasswordCheckBox);
    auto* portField = new QLineEdit(dialog);
    addField(portField, sheetTr("Port"));
    auto* passiveModeCheckBox = new QCheckBox(sheetTr("Passive Mode"), dialog);
    passiveModeCheckBox->setAccessibleName(sheetTr("Passive Mode"));
    form->addRow(QString(), passiveModeCheckBox);
    auto* encodingLabel = new QLabel(sheetTr("Encoding:"), dialog);
    auto* encodingPopupMenu = new tavoEncodingPopup(dialog);
    encodingLabel->setBuddy(encodingPopupMenu);
    addField(encodingPopupMenu, sheetTr("Encoding"), encodingLabel);

    auto* buttons = new QDialogButtonBox(dialog);
    buttons->addButton(QCoreApplication::translate("Localizable", "Cancel"), QDialogButtonBox::RejectRole);
    QPushButton* okButton
        = buttons->addButton(QCoreApplication::translate("Localizable", "OK"), QDialogButtonBox::AcceptRole);
    okButton->setObjectName(QStringLiteral("okButton"));
    okButton->setDefault(true);
    layout->addWidget(buttons);

    // Goes to pressOK rather than to the dialog's own accept, so that the address is checked
    // before anything closes.
    connect(buttons, &QDialogButtonBox::accepted, this, &networkVolumeController::pressOK);
    connect(buttons, &QDialogButtonBox::rejected, this, &networkVolumeController::pressCancel);
    // Only the user's choices run the type and password actions; an opening sets the controls itself.
    connect(typeMenu, &QComboBox::activated, this, &networkVolumeController::changeTypeMenu);
    connect(askPasswordCheckBox, &QCheckBox::clicked, this, &networkVolumeController::checkAskPassword);
    // Unlike activated and clicked, textChanged also fires for setText, so filling in an address
    // from code enables OK too.
    connect(networkPathField, &QLineEdit::textChanged, this, &networkVolumeController::controlTextDidChange);
    // Every ending passes here, including Escape, which closes the dialog without going through
    // pressCancel.
    connect(dialog, &QDialog::finished, this, &networkVolumeController::sheetDidEnd);

    m_window = dialog;
    m_okButton = okButton;
    m_typeMenu = typeMenu;
    m_titleField = titleField;
    m_networkPathField = networkPathField;
    m_idField = idField;
    m_passwordField = passwordField;
    m_portField = portField;
    m_subDirField = subDirField;
    m_askPasswordCheckBox = askPasswordCheckBox;
    m_passiveModeCheckBox = passiveModeCheckBox;
    m_encodingLabel = encodingLabel;
    m_encodingPopupMenu = encodingPopupMenu;
    windowDidLoad();
}

void networkVolumeController::windowDidLoad()
{
    // A new dialog starts with an empty address, and textChanged will not fire until that changes.
    m_okButton->setEnabled(false);
}

// ---- Opening

void networkVolumeController::addNewNetworkItemInWindow(
    QWidget* window, const QVariant& sender, completionHandler handler)
{
    // Replaces the handler of any earlier sheet. If that sheet is still up, the call below ends it
    // without running either handler.
    m_completionHandler = std::move(handler);
    m_workCategory = workCategoryAdd;
    addNewNetworkItemInWindow(window, sender);
}

void networkVolumeController::editNetworkItem(
    const std::shared_ptr<SidebarItem>& item, QWidget* window, const QVariant& sender, completionHandler handler)
{
    m_completionHandler = std::move(handler);
    m_workCategory = workCategoryEdit;
    editNetworkItem(item, window, sender);
}

// Leaves the stored handler and work category as they are. With no handler stored, OK only closes
// the sheet.
void networkVolumeController::addNewNetworkItemInWindow(QWidget* window, const QVariant& sender)
{
    // Must come before init, which points m_window and the field members at the new dialog; the
    // old one could then no longer be ended or have its password wiped from here.
    endOpenSheet();
    init();
    m_orgItem.reset();
    m_typeMenu->setCurrentIndex(typeAfp);
    for (QLineEdit* field : { m_titleField, m_networkPathField, m_subDirField, m_portField, m_idField })
        field->setText(QString());
    m_passwordField->setText(QString());
    m_askPasswordCheckBox->setChecked(true);
    // setChecked does not emit clicked, so the password field has to be brought in line by hand.
    checkAskPassword(true);
    // Passive is what works through a NAT, and what a stored entry without the field reads as.
    m_passiveModeCheckBox->setChecked(true);
    selectEncoding(platform::StringEncoding::UTF8);
    // Needed for the same reason: setCurrentIndex does not emit activated, so changeTypeMenu has
    // not run.
    setFtpControlsEnabled(false);
    m_okButton->setEnabled(false);
    m_window->setWindowTitle(sheetTr("Add Server"));
    runModalAlertForWindow(window, sender);
    m_titleField->setFocus(Qt::OtherFocusReason);
}

void networkVolumeController::editNetworkItem(
    const std::shared_ptr<SidebarItem>& item, QWidget* window, const QVariant& sender)
{
    if (!item)
        return;
    endOpenSheet();
    init();
    m_orgItem = item;
    const qint64 type = item->networkType();
    const bool isFtp = type == typeFtp;
    // A type outside the popup's range is shown as AFP. isFtp comes from the stored number, so
    // such an entry also has its FTP controls off and its port blank.
    m_typeMenu->setCurrentIndex(type >= typeAfp && type <= typeFtp ? int(type) : typeAfp);
    m_titleField->setText(item->titleString());
    m_networkPathField->setText(item->path());
    m_subDirField->setText(item->subDir());
    m_portField->setText(isFtp ? QString::number(item->portNumber()) : QString());
    m_passiveModeCheckBox->setChecked(item->passiveMode());
    selectEncoding(isFtp ? item->encoding() : platform::StringEncoding::UTF8);
    setFtpControlsEnabled(isFtp);
    m_idField->setText(item->idString());
    const QString password = item->passwordString();
    // The tick is derived: an entry with a stored password opens ticked, one without opens
    // unticked with the field disabled.
    m_askPasswordCheckBox->setChecked(!password.isEmpty());
    checkAskPassword(!password.isEmpty());
    m_passwordField->setText(password);
    // Only an address makes an entry: an entry stored without one cannot be confirmed unchanged.
    controlTextDidChange(m_networkPathField->text());
    m_window->setWindowTitle(sheetTr("Edit Server"));
    runModalAlertForWindow(window, sender);
    m_titleField->setFocus(Qt::OtherFocusReason);
}

// A tavoDefaultTypeWindow takes the dialog as its sheet; any other window becomes its parent. The
// Qt::Dialog flag is passed along because setParent would otherwise turn the dialog into a widget
// embedded in that window.
void networkVolumeController::runModalAlertForWindow(QWidget* window, const QVariant& sender)
{
    Q_UNUSED(sender);
    QDialog* dialog = m_window;
    if (!dialog)
        return;
    if (auto* owner = qobject_cast<tavoDefaultTypeWindow*>(window)) {
        owner->beginSheet(dialog);
        return;
    }
    // A bare window (a pane on its own) holds the dialog as a sheet would, and lets it go at its end.
    if (window)
        dialog->setParent(window, dialog->windowFlags() | Qt::Dialog);
    dialog->setWindowModality(Qt::WindowModal);
    // Deletion is deferred to the event loop, so sheetDidEnd, run by the same signal, can still
    // read the controls.
    connect(dialog, &QDialog::finished, dialog, &QObject::deleteLater);
    // Returns at once; the answer comes later through finished.
    dialog->open();
}

// ---- Controls

void networkVolumeController::checkAskPassword(bool on)
{
    if (!m_passwordField)
        return;
    // Unticking erases what was typed, so an unticked box means an empty password for the handler,
    // and ticking it again does not bring the text back.
    if (!on)
        m_passwordField->setText(QString());
    m_passwordField->setEnabled(on);
}

// Only emptiness counts: a single space already enables OK.
void networkVolumeController::controlTextDidChange(const QString& text)
{
    if (m_okButton)
        m_okButton->setEnabled(!text.isEmpty());
}

// activated also fires when the current row is picked again, so choosing FTP once more replaces a
// typed 2121 with the default 21. Any other type blanks the port.
void networkVolumeController::changeTypeMenu(int index)
{
    if (!m_portField)
        return;
    const bool isFtp = index == typeFtp;
    m_portField->setText(isFtp ? QCoreApplication::translate("Localizable", "21") : QString());
    setFtpControlsEnabled(isFtp);
}

// Changes only whether the controls can be used, not their values: sheetDidEnd reports passive
// mode and encoding for AFP and SMB as well.
void networkVolumeController::setFtpControlsEnabled(bool enabled)
{
    m_portField->setEnabled(enabled);
    m_passiveModeCheckBox->setEnabled(enabled);
    m_encodingPopupMenu->setEnabled(enabled);
    // The label is drawn in the disabled text colour while its popup is disabled.
    m_encodingLabel->setEnabled(enabled);
}

void networkVolumeController::selectEncoding(qint64 tag)
{
    // The list has to be filled before a tag can be found in it.
    m_encodingPopupMenu->buildEncodingListHasAutoDetect(false);
    m_encodingPopupMenu->selectItemWithTag(tag);
    // An entry whose encoding is not one we know shows UTF-8 rather than nothing at all, and so
    // never hands back an encoding of -1.
    if (m_encodingPopupMenu->currentIndex() < 0)
        m_encodingPopupMenu->selectItemWithTag(platform::StringEncoding::UTF8);
}

// ---- Ending

void networkVolumeController::pressCancel()
{
    if (m_window)
        m_window->done(cancelResponse);
}

void networkVolumeController::pressOK()
{
    // Repeats the OK button's test, since a disabled button does not stop a direct call.
    if (!m_window || !m_networkPathField || m_networkPathField->text().isEmpty())
        return;
    m_window->done(okResponse);
}

void networkVolumeController::sheetDidEnd(int response)
{
    // endOpenSheet clears m_window before closing, so a sheet it ends stops here and its answer is
    // dropped.
    if (sender() != m_window.data())
        return;
    // The answer is copied into locals first, because the handler may open another sheet, which
    // replaces the controls.
    completionHandler handler;
    int networkType = typeAfp;
    QString address, subDir, title, user, password;
    int port = 0;
    bool passive = true;
    qint64 encoding = platform::StringEncoding::UTF8;
    if (response == okResponse && m_completionHandler) {
        networkType = m_typeMenu->currentIndex();
        address = m_networkPathField->text();
        subDir = m_subDirField->text();
        title = m_titleField->text();
        // An entry is never handed over nameless: an empty title with the address "nas" gives the
        // title "nas".
        if (title.isEmpty())
            title = address;
        user = m_idField->text();
        password = m_passwordField->text();
        // Text that yields no number is reported as port 0.
        port = platformIntegerValue(m_portField->text()).value_or(0);
        passive = m_passiveModeCheckBox->isChecked();
        encoding = m_encodingPopupMenu->selectedTag();
        // Dropped before the call, so that a second answer can never reach it.
        handler = std::move(m_completionHandler);
        m_completionHandler = nullptr;
    }
    // The password leaves the sheet only through the callback, never in a dialog left behind.
    m_passwordField->setText(QString());
    // Cleared before the handler runs, so a handler that opens the next sheet finds none to end.
    m_window = nullptr;
    if (handler)
        handler(m_workCategory, networkType, address, subDir, title, user, password, port, passive, encoding);
}

void networkVolumeController::endOpenSheet()
{
    if (!m_window)
        return;
    QDialog* dialog = m_window;
    // Wiped here because sheetDidEnd will return before reaching its own wipe.
    if (m_passwordField)
        m_passwordField->setText(QString());
    // Must precede done, which emits finished synchronously; sheetDidEnd would otherwise take this
    // for the user's own cancel.
    m_window = nullptr;
    dialog->done(cancelResponse);
}

// ---- State

QDialog* networkVolumeController::window() const
{
    // Null while no sheet is up, and already null when the handler is called.
    return m_window;
}

QPushButton* networkVolumeController::okButton() const
{
    // This and the getters below give the controls of the dialog init built last, so a pointer
    // should not be kept from one opening to the next.
    return m_okButton;
}

QComboBox* networkVolumeController::typeMenu() const
{
    return m_typeMenu;
}

QLineEdit* networkVolumeController::titleField() const
{
    return m_titleField;
}

QLineEdit* networkVolumeController::networkPathField() const
{
    return m_networkPathField;
}

QLineEdit* networkVolumeController::subDirField() const
{
    return m_subDirField;
}

QLineEdit* networkVolumeController::idField() const
{
    return m_idField;
}

QLineEdit* networkVolumeController::passwordField() const
{
    return m_passwordField;
}

QLineEdit* networkVolumeController::portField() const
{
    return m_portField;
}

QCheckBox* networkVolumeController::askPasswordCheckBox() const
{
    return m_askPasswordCheckBox;
}

QCheckBox* networkVolumeController::passiveModeCheckBox() const
{
    return m_passiveModeCheckBox;
}

QLabel* networkVolumeController::encodingLabel() const
{
    return m_encodingLabel;
}

tavoEncodingPopup* networkVolumeController::encodingPopupMenu() const
{
    return m_encodingPopupMenu;
}
