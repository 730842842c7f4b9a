#pragma once

#include <QDialog>
#include <QLabel>
#include <QObject>
#include <QPointer>
#include <QPushButton>
#include <QString>
#include <QVariant>

// The title and message that tell the user a viewer window whose files vanished will close: reason 0
// the open files were deleted, 1 an error without a known cause, any other none (both empty). With
// both neighbours the message offers them instead. The viewer's alert and the sheet share them.
struct vanishedFileTexts {
    QString title;
    QString message;
};
vanishedFileTexts vanishedFileTextsFor(int reason, bool bothNeighbours);

// A sheet for a viewer window whose open files have disappeared or failed: it says the window will
// be closed and, when the book has both a previous and a next neighbour in its folder, offers to open
// one of them instead. The viewer asks the same question with its own alert; this sheet is shown by
// tavoDefaultTypeWindow::beginSheet on a viewer window. Opening a neighbour hands it to the viewer
// of the sheet's parent window and ends the sheet with stopCode; Close ends it with closeCode.
// Main thread.
class closeWindowController : public QObject {
    Q_OBJECT
public:
    static constexpr int stopCode = -1000;
    static constexpr int closeCode = 1;
    // The sheet's width without the open buttons, and with them.
    static constexpr int narrowWidth = 360;
    static constexpr int wideWidth = 480;

    explicit closeWindowController(QObject* parent = nullptr);
    // previousItem and nextItem: FileListItems (as the viewer's openItem takes them), either invalid.
    closeWindowController(
        int reason, const QVariant& previousItem, const QVariant& nextItem, QObject* parent = nullptr);
    // Deletes the dialog when no window took it over.
    ~closeWindowController() override;

    // The sheet's dialog, built and filled on first use; null once a window that showed it let it go.
    QDialog* window();

    void openPrevious();
    void openNext();
    void openItem(const QVariant& item);
    void close();

    int reason() const { return m_reason; }
    QLabel* iconView() const { return m_iconView; }
    QLabel* titleField() const { return m_titleField; }
    QLabel* messageField() const { return m_messageField; }
    QPushButton* openPreviousButton() const { return m_openPreviousButton; }
    QPushButton* openNextButton() const { return m_openNextButton; }
    QPushButton* closeButton() const { return m_closeButton; }

private:
    void windowDidLoad();
    void endSheet(int code);

    int m_reason = 0;
    QVariant m_previousItem;
    QVariant m_nextItem;
    QPointer<QDialog> m_window;
    bool m_loaded = false;
    QPointer<QLabel> m_iconView;
    QPointer<QLabel> m_titleField;
    QPointer<QLabel> m_messageField;
    QPointer<QPushButton> m_openPreviousButton;
    QPointer<QPushButton> m_openNextButton;
    QPointer<QPushButton> m_closeButton;
};
