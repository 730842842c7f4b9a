#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariant>
#include <QtGlobal>

#include <functional>
#include <memory>

class QCheckBox;
class QComboBox;
class QDialog;
class QLabel;
class QLineEdit;
class QPushButton;
class QWidget;
class SidebarItem;
class tavoEncodingPopup;

// The sheet in which the user adds a network server to the sidebar or edits one: protocol, title,
// address, folder on the server, user and password, and for FTP the port, passive mode and the
// encoding of file names. It only collects the fields and checks that an address was given; the
// sidebar pane turns the answer into an entry. One controller serves every add and edit of its
// pane: each opening builds a fresh dialog (a window deletes its sheet when the sheet ends) and
// fills every field, so nothing of an earlier entry can show. Main thread only.
class networkVolumeController : public QObject {
    Q_OBJECT
public:
    // Receives a confirmed sheet's values, once: the work category, the network type (the type
    // item's index), address, folder on the server, title (the address when none was typed), user,
    // password, port (0 when the field holds no number), passive mode and the encoding number.
    using completionHandler = std::function<void(int workCategory, int networkType, const QString& address,
        const QString& subDir, const QString& title, const QString& user, const QString& password, int port,
        bool passive, qint64 encoding)>;

    // workCategory: what the opening was for, handed back to the caller.
    static constexpr int workCategoryAdd = 0;
    static constexpr int workCategoryEdit = 1;
    // The answers of the sheet: pressOK ends it with 1, pressCancel (and Escape) with 0.
    static constexpr int okResponse = 1;
    static constexpr int cancelResponse = 0;
    // The type items, in the order of the network types they stand for.
    static constexpr int typeAfp = 0;
    static constexpr int typeSmb = 1;
    static constexpr int typeFtp = 2;

    explicit networkVolumeController(QObject* parent = nullptr);
    // A sheet still showing ends unanswered: nobody is left to take its values.
    ~networkVolumeController() override;

    // ---- Opening (window: the window the sheet belongs to; sender: the command's origin)
    void addNewNetworkItemInWindow(QWidget* window, const QVariant& sender, completionHandler handler);
    void editNetworkItem(
        const std::shared_ptr<SidebarItem>& item, QWidget* window, const QVariant& sender, completionHandler handler);
    // The same, keeping the callback of an earlier opening.
    void addNewNetworkItemInWindow(QWidget* window, const QVariant& sender);
    void editNetworkItem(const std::shared_ptr<SidebarItem>& item, QWidget* window, const QVariant& sender);
    // Shows the sheet on window: a tavoDefaultTypeWindow's sheet, else a window-modal dialog over it.
    void runModalAlertForWindow(QWidget* window, const QVariant& sender);

    // ---- Actions of the controls
    // The password check box: off empties and disables the password field; on enables it.
    void checkAskPassword(bool on);
    // The address field's text changed: OK is enabled exactly while it holds text.
    void controlTextDidChange(const QString& text);
    // The type popup chose index: FTP offers the port (21), passive mode and the encoding.
    void changeTypeMenu(int index);
    void pressCancel();
    // Refused while the address is empty.
    void pressOK();

    // ---- State (the sheet's controls are null while no sheet shows)
    QDialog* window() const;
    int workCategory() const { return m_workCategory; }
    std::shared_ptr<SidebarItem> orgItem() const { return m_orgItem; }
    QPushButton* okButton() const;
    QComboBox* typeMenu() const;
    QLineEdit* titleField() const;
    QLineEdit* networkPathField() const;
    QLineEdit* subDirField() const;
    QLineEdit* idField() const;
    QLineEdit* passwordField() const;
    QLineEdit* portField() const;
    QCheckBox* askPasswordCheckBox() const;
    QCheckBox* passiveModeCheckBox() const;
    QLabel* encodingLabel() const;
    tavoEncodingPopup* encodingPopupMenu() const;

private:
    // Builds a fresh dialog and its controls (the window the sheet loads), then windowDidLoad.
    void init();
    void windowDidLoad();
    // Enables or disables the FTP-only controls, the encoding label drawn as its popup.
    void setFtpControlsEnabled(bool enabled);
    // Rebuilds the encoding list and selects tag, or UTF-8 when no item has it.
    void selectEncoding(qint64 tag);
    void sheetDidEnd(int response);
    // Ends a sheet that is still showing without an answer.
    void endOpenSheet();

    std::shared_ptr<SidebarItem> m_orgItem;
    QPointer<QDialog> m_window;
    QPointer<QPushButton> m_okButton;
    QPointer<QComboBox> m_typeMenu;
    QPointer<QLineEdit> m_titleField;
    QPointer<QLineEdit> m_networkPathField;
    QPointer<QLineEdit> m_idField;
    QPointer<QLineEdit> m_passwordField;
    QPointer<QLineEdit> m_portField;
    QPointer<QLineEdit> m_subDirField;
    QPointer<QCheckBox> m_askPasswordCheckBox;
    QPointer<QCheckBox> m_passiveModeCheckBox;
    QPointer<QLabel> m_encodingLabel;
    QPointer<tavoEncodingPopup> m_encodingPopupMenu;
    int m_workCategory = workCategoryAdd;
    completionHandler m_completionHandler;
};
