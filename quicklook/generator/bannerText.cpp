/*
 * Finds a bold font file and uses FreeType to measure a label and blend it into a pixel buffer.
 * The constructor asks fontFile once and opens the face at the given size; if a step fails the
 * object keeps no face, and measure then returns default metrics while draw does nothing. Both
 * step through the label with the same unhinted advances, so the width measured is the distance
 * the pen travels. They also load into the face's single glyph slot, so one object must not be
 * used by two threads at once, const or not.
 */
#include "bannerText.h"

#include "fontconfigMemo.h"

#include "platform/OnDemandLibrary.h"
#include "platform/SystemLog.h"

#include <QFile>
#include <QMutex>
#include <QMutexLocker>

#include <cmath>

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H

namespace {

const char* const fallbackFont = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf";

QMutex& overrideMutex()
{
    static QMutex mutex;
    return mutex;
}

QString& overridePath()
{
    static QString path;
    return path;
}

// The fontconfig functions the answer takes, from the library loaded the first time it is asked: the remembered
// answer serves nearly every process, which then never loads fontconfig (and the XML parser it needs).
#define FOLWEN_FONTCONFIG_FUNCTIONS(X)                                                                                 \
    X(FcInitLoadConfigAndFonts)                                                                                        \
    X(FcNameParse)                                                                                                     \
    X(FcConfigSubstitute)                                                                                              \
    X(FcDefaultSubstitute)                                                                                             \
    X(FcFontMatch)                                                                                                     \
    X(FcPatternGetString)                                                                                              \
    X(FcPatternDestroy)                                                                                                \
    X(FcConfigDestroy)
struct fontconfigTable {
    TAVRIN_ON_DEMAND_FUNCTIONS(FOLWEN_FONTCONFIG_FUNCTIONS)
};
#undef FOLWEN_FONTCONFIG_FUNCTIONS
using fontconfigFunctions = platform::OnDemandFunctions<fontconfigTable>;

// The static is set up once per process, so a failed load is not tried again.
const fontconfigFunctions& fontconfig()
{
    static const fontconfigFunctions loaded = fontconfigFunctions::loadSystem("libfontconfig.so.1");
    return loaded;
}

// fontconfig's sans-serif bold, when fontconfig has a configuration to answer from.
QString fontconfigAnswer()
{
    const fontconfigFunctions& fc = fontconfig();
    if (!fc.complete)
        return QString();
    FcConfig* config = fc.FcInitLoadConfigAndFonts();
    if (!config)
        return QString();
    QString file;
    FcPattern* pattern = fc.FcNameParse(reinterpret_cast<const FcChar8*>("sans-serif:bold"));
    if (pattern) {
        // Both substitutions have to run before FcFontMatch, which relies on the configuration's
        // rules and the default values they add to the pattern.
        fc.FcConfigSubstitute(config, pattern, FcMatchPattern);
        fc.FcDefaultSubstitute(pattern);
        FcResult result = FcResultNoMatch;
        FcPattern* match = fc.FcFontMatch(config, pattern, &result);
        FcChar8* path = nullptr;
        // path points into match, so it is copied into file before match is destroyed.
        if (match && fc.FcPatternGetString(match, FC_FILE, 0, &path) == FcResultMatch && path)
            file = QString::fromUtf8(reinterpret_cast<const char*>(path));
        if (match)
            fc.FcPatternDestroy(match);
        fc.FcPatternDestroy(pattern);
    }
    fc.FcConfigDestroy(config);
    return file;
}

} // namespace

// Closes the face before the library it came from. Either may still be null when construction
// stopped halfway.
struct bannerText::face {
    FT_Library library = nullptr;
    FT_Face ftFace = nullptr;
    ~face()
    {
        if (ftFace)
            FT_Done_Face(ftFace);
        if (library)
            FT_Done_FreeType(library);
    }
};

QString bannerText::fontFile()
{
    {
        QMutexLocker lock(&overrideMutex());
        // A null override means none is set. An empty but non-null one is returned as it is and
        // makes the constructor give up, as if no font existed.
        if (!overridePath().isNull())
            return overridePath();
    }
    // Without /etc/fonts fontconfig knows no fonts; the sandboxes file managers run thumbnailers in hide it.
    if (QFile::exists(QStringLiteral("/etc/fonts/fonts.conf"))) {
        const QString answer = fontconfigMemo::answer(
            fontconfigMemo::defaultCacheFile(), fontconfigMemo::currentStamp(), &fontconfigAnswer);
        if (!answer.isEmpty() && QFile::exists(answer))
            return answer;
    }
    const QString fallback = QString::fromLatin1(fallbackFont);
    return QFile::exists(fallback) ? fallback : QString();
}

// Takes effect for objects built afterwards; an existing one keeps the face it opened.
void bannerText::setFontFileForTesting(const QString& path)
{
    QMutexLocker lock(&overrideMutex());
    overridePath() = path;
}

bannerText::bannerText(double pixelSize)
    : m_face(std::make_unique<face>())
{
    const QString file = fontFile();
    // The negated test refuses NaN along with zero and negative sizes.
    if (file.isEmpty() || !(pixelSize > 0)) {
        platform::systemLog(QStringLiteral("Folwen>bannerText"), QStringLiteral("init"),
            QStringLiteral("no font for the banner label"));
        m_face.reset();
        return;
    }
    // Each step needs the one before, and || stops at the first failure; reset then frees what was
    // made. The size is in 1/64 points and at 72 dpi a point is a pixel, so 12.5 pixels are passed
    // as 800.
    if (FT_Init_FreeType(&m_face->library) != 0
        || FT_New_Face(m_face->library, QFile::encodeName(file).constData(), 0, &m_face->ftFace) != 0
        || FT_Set_Char_Size(m_face->ftFace, 0, FT_F26Dot6(std::lround(pixelSize * 64.0)), 72, 72) != 0) {
        platform::systemLog(QStringLiteral("Folwen>bannerText"), QStringLiteral("init"),
            QStringLiteral("the font cannot be used: ") + file);
        m_face.reset();
    }
}

bannerText::~bannerText() = default;

bool bannerText::isValid() const
{
    return m_face && m_face->ftFace;
}

bannerText::metrics bannerText::measure(const QString& label) const
{
    metrics m;
    if (!isValid())
        return m;
    FT_Face f = m_face->ftFace;
    // The design metrics scaled to the size, as a text layout takes its line from them.
    const double ppem = f->size->metrics.y_scale / 65536.0; // font units to 26.6 pixels
    // With 2048 units to the em at 16 pixels, ppem is 0.5 and an ascender of 1900 gives 950 / 64,
    // about 14.8 pixels. FreeType's descender is negative below the baseline, hence the sign
    // change.
    m.ascent = f->ascender * ppem / 64.0;
    m.descent = -f->descender * ppem / 64.0;
    m.leading = std::max(0.0, (f->height - f->ascender + f->descender) * ppem / 64.0);
    // toUcs4 joins surrogate pairs, so such a character is loaded once. One that fails to load
    // adds no width, just as draw does not move the pen for it.
    for (const uint code : label.toUcs4()) {
        if (FT_Load_Char(f, code, FT_LOAD_DEFAULT | FT_LOAD_NO_HINTING) == 0)
            m.width += f->glyph->linearHoriAdvance / 65536.0;
    }
    return m;
}

void bannerText::draw(
    pixelBuffer& target, const QString& label, double x, double baseline, pixelCompositor::colour c) const
{
    if (!isValid())
        return;
    FT_Face f = m_face->ftFace;
    // The pen keeps its fraction and is rounded per glyph, so errors do not add up: advances of
    // 7.4 put glyphs at 0, 7 and 15, not 0, 7 and 14.
    double pen = x;
    for (const uint code : label.toUcs4()) {
        if (FT_Load_Char(f, code, FT_LOAD_RENDER | FT_LOAD_NO_HINTING) != 0)
            continue;
        const FT_GlyphSlot g = f->glyph;
        const FT_Bitmap& bitmap = g->bitmap;
        // A space has nothing to blend but still moves the pen below.
        if (bitmap.pixel_mode == FT_PIXEL_MODE_GRAY && bitmap.buffer) {
            // bitmap_top counts upwards from the baseline while rows count downwards: baseline 40
            // and top 12 start at row 28.
            pixelCompositor::blendMask(target, bitmap.buffer, int(bitmap.width), int(bitmap.rows), bitmap.pitch,
                int(std::lround(pen)) + g->bitmap_left, int(std::lround(baseline)) - g->bitmap_top, c);
        }
        pen += g->linearHoriAdvance / 65536.0;
    }
}
