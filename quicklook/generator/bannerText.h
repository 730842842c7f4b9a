#pragma once

#include "pixelCompositor.h"

#include <QString>

#include <memory>

// The banner's label drawn with FreeType on a plain buffer. The face is sans-serif bold as fontconfig
// answers; where fontconfig has no configuration (a sandbox without /etc/fonts) DejaVu Sans Bold from
// /usr/share/fonts. Without either the label is not drawn (logged).
class bannerText {
public:
    // The font file used; empty when none is found.
    static QString fontFile();
    // Overrides the font file (tests; an empty path means no font at all); a null string restores the lookup.
    static void setFontFileForTesting(const QString& path);

    // A label's line: unhinted advances and the face's design metrics at the size.
    struct metrics {
        double width = 0; // advance of the whole label
        double ascent = 0;
        double descent = 0;
        double leading = 0;
        double lineHeight() const { return ascent + descent + leading; }
    };
    // The face at pixelSize; not valid (logged) without a usable font.
    explicit bannerText(double pixelSize);
    ~bannerText();
    bannerText(const bannerText&) = delete;
    bannerText& operator=(const bannerText&) = delete;

    bool isValid() const;
    metrics measure(const QString& label) const;
    // Draws label with its pen starting at (x, baseline).
    void draw(pixelBuffer& target, const QString& label, double x, double baseline, pixelCompositor::colour c) const;

private:
    struct face;
    std::unique_ptr<face> m_face;
};
