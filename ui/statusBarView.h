#pragma once

#include <QLabel>
#include <QPointer>
#include <QString>
#include <QWidget>

class QPaintEvent;

// The line along the bottom of a browser window: one text field for the browser's messages under a
// rule drawn along the top edge. No background of its own.
class statusBarView : public QWidget {
    Q_OBJECT
public:
    explicit statusBarView(QWidget* parent = nullptr);
    ~statusBarView() override;

    // The field the browser writes its messages into.
    QLabel* infoField() const { return m_infoField; }
    void setInfoField(QLabel* field);

    void hide();
    void restore();
    bool isDisplayed() const { return !isHidden(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QPointer<QLabel> m_infoField;
};
