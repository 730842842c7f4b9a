#pragma once

#include <QLabel>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QToolButton>

class QWidget;
class lineAlertBox;
class lineAlertDelegate;

// A one-line notice with a close box, pinned full width along the top or the bottom of a view and
// kept there when that view is resized. Closing it tells the delegate, which removes it.
class lineAlertController : public QObject {
    Q_OBJECT
public:
    static constexpr int barHeight = 21;
    static inline const QString closedByUserReason = QStringLiteral("lineAlertWasClosedByUser");

    explicit lineAlertController(QObject* parent = nullptr);
    ~lineAlertController() override;

    QWidget* view() const;
    QLabel* alertField() const { return m_alertField; }
    QToolButton* closeButton() const { return m_closeButton; }
    lineAlertDelegate* delegate() const { return m_delegate; }
    // Not owned; the delegate clears itself before it goes.
    void setDelegate(lineAlertDelegate* delegate) { m_delegate = delegate; }

    // Adds the bar to target: position 1 along its bottom, 0 along its top; another position adds
    // the bar without placing it.
    void addAlertToPosition(int position, QWidget* target);
    // Shows message; an empty one leaves the text as it was.
    void displayAlert(const QString& message);
    void closeAlert();
    // The bar's frame inside a target of that size for a position; null for an unknown position.
    static QRect alertFrame(int position, const QSize& targetSize);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void place();

    QPointer<lineAlertBox> m_box;
    QPointer<QLabel> m_alertField;
    QPointer<QToolButton> m_closeButton;
    QPointer<QWidget> m_target;
    lineAlertDelegate* m_delegate = nullptr;
    int m_position = -1;
};
