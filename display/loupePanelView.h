#pragma once

#include <QImage>
#include <QWidget>

// The loupe's face: a rounded dark plate with a ring, showing the magnified picture the viewer
// hands it. Each picture is drawn once and then let go: the viewer supplies a fresh one on the
// next movement, so a stale picture never lingers after the page changed under it.
class loupePanelView : public QWidget {
    Q_OBJECT
public:
    static constexpr double cornerRadius = 10;

    explicit loupePanelView(QWidget* parent = nullptr);

    // A null image lets go of the held picture; the same picture again changes nothing.
    void setLoupeImage(const QImage& image);
    QImage loupeImage() const { return m_loupeImage; }
    bool hasLoupeImage() const { return !m_loupeImage.isNull(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QImage m_loupeImage;
};
