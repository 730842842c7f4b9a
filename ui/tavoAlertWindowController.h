#pragma once

#include <QObject>
#include <QPointer>

class QDialog;

// Base of the small OK/Cancel sheets: owns the sheet's dialog, which a window shows with
// tavoDefaultTypeWindow::beginSheet. ok() ends it with 1 and cancel() with 0, the codes the
// presenter's finished handler receives; Return is OK (the default button) and Escape cancels.
class tavoAlertWindowController : public QObject {
    Q_OBJECT
public:
    static constexpr int okCode = 1;
    static constexpr int cancelCode = 0;

    explicit tavoAlertWindowController(QObject* parent = nullptr);
    // Deletes the dialog when no window took it over.
    ~tavoAlertWindowController() override;

    // The sheet's dialog; built (and windowDidLoad run) on first use. Null once a window that
    // showed it has let it go.
    QDialog* window();

    void ok();
    void cancel();

protected:
    // Fills the dialog; subclasses add their fields here after calling the base.
    virtual void windowDidLoad();
    // Adds the OK and Cancel buttons at the bottom of the dialog's layout.
    void addButtons();

private:
    QPointer<QDialog> m_window;
    bool m_loaded = false;
};
