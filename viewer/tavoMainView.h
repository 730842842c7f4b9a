#pragma once

#include <QColor>
#include <QString>
#include <QWidget>

// The viewer window's content view: it paints the viewer background and, while no display view is
// shown, the status text in the middle; it keeps the display views over its whole area.
class tavoMainView : public QWidget {
    Q_OBJECT
public:
    explicit tavoMainView(QWidget* parent = nullptr);

    // The colour of "viewerBackgroundColor", or the registered default when it cannot be read.
    static QColor backgroundColor();

    // Adds a display view over the whole area, below the bars that lie over it.
    void addDisplayView(QWidget* view);
    // Takes a display view out (it is hidden and no longer a child).
    void removeDisplayView(QWidget* view);
    bool hasDisplayView(const QWidget* view) const;

    // The status text painted while no display view is shown; two lines when detail is not empty.
    void setStatusText(const QString& text, const QString& detail = QString());
    QString statusText() const { return m_text; }
    QString statusDetail() const { return m_detail; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    bool showsDisplayView() const;

    QString m_text;
    QString m_detail;
};
