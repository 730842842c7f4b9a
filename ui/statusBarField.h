#pragma once

#include <QString>
#include <QWidget>

class QTextDocument;

// The text of the status line: a one-block document, drawn centred on one line in the middle of
// the field. Its template images are drawn in the field's text colour.
class statusBarField : public QWidget {
    Q_OBJECT
public:
    explicit statusBarField(QWidget* parent = nullptr);
    ~statusBarField() override;

    // The shown document, refilled in place by the owner; call documentDidChange() after.
    QTextDocument* document() const { return m_document; }
    void documentDidChange();

    // Shows text alone (no images).
    void setStringValue(const QString& text);
    // The shown text, an image as U+FFFC.
    QString stringValue() const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    QTextDocument* m_document;
};
