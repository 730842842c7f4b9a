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

    // Holds image for the next paint (a null image lets go of the held one) and answers whether that changes
    // what the plate shows, that is whether it needs a repaint. Pictures are told apart by QImage::cacheKey(),
    // never by their pixels: the same picture again, held or the one drawn last, changes nothing; another one
    // (even a copy of the same pixels, drawn alike) or none after a picture does.
    bool setLoupeImage(const QImage& image);
    QImage loupeImage() const { return m_loupeImage; }
    bool hasLoupeImage() const { return !m_loupeImage.isNull(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QImage m_loupeImage;
    // The cacheKey of the picture the plate shows, or will at its next paint; 0 when it shows none.
    qint64 m_shownKey = 0;
};
