#include "ui/addressBoxView.h"

#include "ui/progressIndicator.h"

#include "document/readItemSourceGroupInterface.h"
#include "document/readItemSourceInterface.h"
#include "document/viewerControllerInterface.h"
#include "platform/NotificationCenter.h"
#include "ui/isDarkAppearance.h"
#include "ui/tavoDefaultTypeWindow.h"
#include "ui/tavoDefaultTypeWindowController.h"

#include <QAbstractTextDocumentLayout>
#include <QCoreApplication>
#include <QEvent>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QPaintDevice>
#include <QPainter>
#include <QPainterPath>
#include <QStyle>
#include <QStyleOptionFrame>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextFragment>
#include <QTextLayout>
#include <QTextOption>
#include <QTransform>

#include <algorithm>
#include <cmath>

namespace {

// The text between the field's frame and the document, as QLineEdit keeps it.
constexpr int horizontalTextMargin = 2;
// Page-number badges show their text this much smaller than the line's.
constexpr double badgeFontShrink = 0.25;
constexpr double badgeCornerRadius = 4;

void postTextChanged(QWidget* field)
{
    platform::NotificationCenter::defaultCenter().post(addressTextWasChangedNotification, field);
}

std::optional<addressRunKind> runKind(const QTextCharFormat& format)
{
    if (format.intProperty(slideShowTag) == 1)
        return addressRunKind::slideshow;
    if (format.intProperty(currentPageNumberTag) == 1)
        return addressRunKind::currentPage;
    if (format.intProperty(totalPageNumberTag) == 1)
        return addressRunKind::totalPages;
    return std::nullopt;
}

QFont resolvedFont(const QTextCharFormat& format, const QTextDocument* document)
{
    return format.font().resolve(document->defaultFont());
}

void prepareDocument(QTextDocument* document)
{
    document->setDocumentMargin(0);
    document->setUndoRedoEnabled(false);
    // One centred line: a line too wide runs over instead of wrapping (it is shortened first).
    QTextOption option(Qt::AlignHCenter);
    option.setWrapMode(QTextOption::NoWrap);
    document->setDefaultTextOption(option);
    // The one line keeps its shaped glyphs after it is laid out, so measuring the badge runs and
    // drawing it do not shape the text again.
    document->firstBlock().layout()->setCacheEnabled(true);
}

// The untagged stretch in front of the first page-number run, without the spaces around it (the
// title): the part a line too wide gives up.
std::pair<int, int> shortenableRange(const QTextDocument* document)
{
    int start = 0;
    int end = -1;
    const QTextBlock block = document->firstBlock();
    for (auto it = block.begin(); !it.atEnd(); ++it) {
        const QTextFragment fragment = it.fragment();
        const std::optional<addressRunKind> kind = runKind(fragment.charFormat());
        if (!kind)
            continue;
        if (*kind == addressRunKind::slideshow) {
            start = fragment.position() + fragment.length();
            continue;
        }
        end = fragment.position();
        break;
    }
    const QString text = block.text();
    const int blockStart = block.position();
    if (end < 0)
        end = blockStart + int(text.size());
    // Trim white space and the variation selector that follows the play mark.
    const auto skippable = [](QChar c) { return c.isSpace() || c.category() == QChar::Mark_NonSpacing; };
    while (start < end && skippable(text.at(start - blockStart)))
        ++start;
    while (end > start && skippable(text.at(end - 1 - blockStart)))
        --end;
    return { start, end };
}

} // namespace

addressBoxTextField::addressBoxTextField(QWidget* parent)
    : QLineEdit(parent)
{
    setReadOnly(true);
    setFocusPolicy(Qt::NoFocus);
    setAlignment(Qt::AlignCenter);
    setObjectName(QStringLiteral("addressField"));
}

void addressBoxTextField::setStringValue(const QString& text)
{
    setText(text);
    setCursorPosition(0);
    platform::NotificationCenter::defaultCenter().post(addressTextWasChangedNotification, static_cast<QWidget*>(this));
}

// --- addressTaggedTextField ---

QColor addressTaggedTextField::badgeFill(addressRunKind kind, bool dark)
{
    switch (kind) {
    case addressRunKind::totalPages:
        return dark ? QColor::fromRgbF(0.12f, 0.12f, 0.12f) : QColor::fromRgbF(0.45f, 0.45f, 0.45f);
    case addressRunKind::currentPage:
    case addressRunKind::slideshow:
        break;
    }
    return dark ? QColor::fromRgbF(0.158f, 0.300f, 0.792f) : QColor::fromRgbF(0.218f, 0.488f, 0.692f);
}

QColor addressTaggedTextField::badgeTextColour(bool dark)
{
    return dark ? QColor(Qt::white) : QColor::fromRgbF(0.82f, 0.82f, 0.82f);
}

addressTaggedTextField::addressTaggedTextField(QWidget* parent)
    : addressBoxTextField(parent)
{ }

addressTaggedTextField::~addressTaggedTextField() = default;

void addressTaggedTextField::setAttributedStringValue(std::unique_ptr<QTextDocument> value)
{
    if (!value)
        return;
    m_currentPageNumberEndPointX.reset();
    m_value = std::move(value);
    m_value->setParent(nullptr);
    prepareDocument(m_value.get());
    m_shortened.reset();
    m_laidOutWidth = -1;
    // The plain text too, for what reads the field's text (accessibility, copying).
    QLineEdit::setText(m_value->toPlainText());
    setCursorPosition(0);
    update();
    postTextChanged(this);
}

void addressTaggedTextField::setStringValue(const QString& text)
{
    m_value.reset();
    m_shortened.reset();
    m_currentPageNumberEndPointX.reset();
    addressBoxTextField::setStringValue(text);
    update();
}

QTextDocument* addressTaggedTextField::laidOut(QPointF* origin)
{
    QStyleOptionFrame option;
    initStyleOption(&option);
    const QRect contents = style()
                               ->subElementRect(QStyle::SE_LineEditContents, &option, this)
                               .adjusted(horizontalTextMargin, 0, -horizontalTextMargin, 0);
    const int width = qMax(0, contents.width());
    if (width != m_laidOutWidth) {
        m_laidOutWidth = width;
        m_runsValid = false;
        m_shortened.reset();
        m_value->setTextWidth(width);
        // Lines exist once the layout has run.
        m_value->documentLayout()->documentSize();
        const QTextLine line = m_value->firstBlock().layout()->lineAt(0);
        const double overflow = line.isValid() ? line.naturalTextWidth() - width : 0;
        const auto [start, end] = shortenableRange(m_value.get());
        if (overflow > 0 && end > start) {
            m_shortened.reset(m_value->clone());
            prepareDocument(m_shortened.get());
            QTextCursor cursor(m_shortened.get());
            cursor.setPosition(start);
            cursor.setPosition(end, QTextCursor::KeepAnchor);
            const QTextCharFormat format = cursor.charFormat();
            const QFontMetricsF metrics(resolvedFont(format, m_shortened.get()));
            const QString title = cursor.selectedText();
            const double room = metrics.horizontalAdvance(title) - overflow;
            QString shortened = metrics.elidedText(title, Qt::ElideMiddle, room);
            if (shortened.isEmpty())
                shortened = QString(QChar(0x2026));
            cursor.insertText(shortened, format);
            m_shortened->setTextWidth(width);
            m_shortened->documentLayout()->documentSize();
        }
    }
    QTextDocument* shown = m_shortened ? m_shortened.get() : m_value.get();
    if (!m_runsValid) {
        // Measured right after the line was laid out, while its shaped glyphs are still at hand,
        // and kept until the next value or width: painting reuses them instead of shaping anew.
        m_runs = runs(shown, QPointF());
        m_runsValid = true;
    }
    const double lineHeight = shown->size().height();
    *origin = QPointF(contents.x(), contents.y() + (contents.height() - lineHeight) / 2);
    return shown;
}

QList<addressTaggedTextField::taggedRun> addressTaggedTextField::runs(
    QTextDocument* document, const QPointF& origin) const
{
    QList<taggedRun> found;
    const QTextBlock block = document->firstBlock();
    const QTextLayout* layout = block.layout();
    for (auto it = block.begin(); !it.atEnd(); ++it) {
        const QTextFragment fragment = it.fragment();
        const std::optional<addressRunKind> kind = runKind(fragment.charFormat());
        if (!kind)
            continue;
        const int start = fragment.position() - block.position();
        const int end = start + fragment.length();
        const QTextLine line = layout->lineForTextPosition(start);
        if (!line.isValid())
            continue;
        const double x1 = line.cursorToX(start);
        // A run that goes on past its line ends where the line does.
        const double x2
            = end <= line.textStart() + line.textLength() ? line.cursorToX(end) : line.x() + line.naturalTextWidth();
        const QRectF rect(origin.x() + qMin(x1, x2), origin.y() + line.y(), qAbs(x2 - x1), line.height());
        const QFont font = resolvedFont(fragment.charFormat(), document);
        found.append({ *kind, rect, fragment.text(), font, QFontMetricsF(font).horizontalAdvance(QLatin1Char('a')) });
    }
    return found;
}

QList<addressTaggedTextField::drawnBadge> addressTaggedTextField::computeBadges(const QPointF& origin)
{
    QList<drawnBadge> badges;
    const double fieldHeight = height();
    for (const taggedRun& run : m_runs) {
        const std::optional<addressBadge> badge = addressBadgeFor(run.rect.translated(origin), fieldHeight,
            run.advanceOfA, run.kind, hasFrame(), m_currentPageNumberEndPointX);
        if (!badge)
            continue;
        if (run.kind == addressRunKind::currentPage)
            m_currentPageNumberEndPointX = badge->frame.x() + badge->frame.width();
        badges.append({ run.kind, badge->frame, badge->box, run.text, run.font });
    }
    return badges;
}

QList<addressTaggedTextField::drawnBadge> addressTaggedTextField::badges()
{
    if (!m_value)
        return {};
    QPointF origin;
    laidOut(&origin);
    return computeBadges(origin);
}

void addressTaggedTextField::drawBadgeShape(QPainter& painter, const drawnBadge& badge, const QColor& fill)
{
    // Filling the shape is clipping to it and filling its frame, without the cost of a clip path.
    painter.save();
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    if (badge.kind == addressRunKind::slideshow)
        painter.drawEllipse(badge.frame);
    else
        painter.drawRoundedRect(badge.frame, badgeCornerRadius, badgeCornerRadius);
    painter.restore();
    if (badge.kind != addressRunKind::slideshow)
        return;
    const QRectF& f = badge.frame;
    const double h = f.width() / 2;
    const double q = h / 2;
    const double x0 = f.x() + q + 0.5;
    QPainterPath triangle;
    triangle.moveTo(x0, f.y() + q);
    triangle.lineTo(x0, f.y() + q + h);
    triangle.lineTo(x0 + h, f.y() + 2 * q);
    triangle.closeSubpath();
    painter.fillPath(triangle, Qt::white);
}

void addressTaggedTextField::drawBadge(QPainter& painter, const drawnBadge& badge, bool dark)
{
    const QColor fill = badgeFill(badge.kind, dark);
    // The shape is the same from page to page while the badge keeps its width; smoothing its edges
    // costs more than the rest of the line, so each shape is drawn once and copied after that.
    // Copies are exact only where the painter maps whole pixels to whole pixels.
    const QTransform& device = painter.deviceTransform();
    if (device.type() <= QTransform::TxTranslate && painter.device()->devicePixelRatioF() == 1) {
        const QPointF at = device.map(badge.frame.topLeft());
        const QPointF pixel(std::floor(at.x()), std::floor(at.y()));
        // The place within the pixel, in 64ths, is part of the shape.
        const auto units = [](double v) { return int(std::lround(v * 64)); };
        const badgeShapeKey key { int(badge.kind), units(badge.frame.width()), units(badge.frame.height()),
            units(at.x() - pixel.x()), units(at.y() - pixel.y()), fill.rgba() };
        auto shape = std::find_if(
            m_badgeShapes.cbegin(), m_badgeShapes.cend(), [&](const auto& entry) { return entry.first == key; });
        if (shape == m_badgeShapes.cend()) {
            // A handful are in use at a time (a width for each count of digits in the page numbers).
            if (m_badgeShapes.size() >= 16)
                m_badgeShapes.clear();
            const QPointF within(key.x / 64.0, key.y / 64.0);
            QPixmap pixmap(int(std::ceil(within.x() + badge.frame.width())) + 1,
                int(std::ceil(within.y() + badge.frame.height())) + 1);
            pixmap.fill(Qt::transparent);
            QPainter shapePainter(&pixmap);
            shapePainter.setRenderHints(painter.renderHints());
            drawnBadge placed = badge;
            placed.frame.moveTopLeft(within);
            drawBadgeShape(shapePainter, placed, fill);
            shapePainter.end();
            m_badgeShapes.append({ key, pixmap });
            shape = m_badgeShapes.cend() - 1;
        }
        // Moved back by its place within the pixel, the copy starts on a whole device pixel.
        painter.save();
        painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
        painter.drawPixmap(badge.frame.topLeft() - (at - pixel), shape->second);
        painter.restore();
    } else {
        drawBadgeShape(painter, badge, fill);
    }
    if (badge.kind == addressRunKind::slideshow)
        return;
    // The smaller badge font and its height, worked out once for each line font.
    if (!m_badgeFontValid || !(badge.font == m_badgeFontSource)) {
        m_badgeFontSource = badge.font;
        m_badgeFont = badge.font;
        if (m_badgeFont.pointSizeF() > 0)
            m_badgeFont.setPointSizeF(m_badgeFont.pointSizeF() - badgeFontShrink);
        else
            m_badgeFont.setPixelSize(qMax(1, m_badgeFont.pixelSize()));
        m_badgeTextHeight = QFontMetricsF(m_badgeFont).height();
        m_badgeFontValid = true;
    }
    const double t = m_badgeTextHeight;
    const QRectF& b = badge.box;
    painter.save();
    painter.setFont(m_badgeFont);
    painter.setPen(badgeTextColour(dark));
    painter.drawText(QRectF(b.x(), b.y() + (b.height() - t) / 2, b.width(), b.height()),
        Qt::AlignHCenter | Qt::AlignTop, badge.text);
    painter.restore();
}

void addressTaggedTextField::drawPanel(QPainter& painter)
{
    QStyleOptionFrame option;
    initStyleOption(&option);
    // The frame is the same from one page to the next while the field keeps its size, palette and
    // state; the style draws it once into a pixmap (a wide frame costs more than the line itself).
    const qreal ratio = devicePixelRatioF();
    const panelKey key { size(), option.palette.cacheKey(), int(option.state), style(), ratio };
    if (!(key == m_panelKey) || m_panel.isNull()) {
        m_panel = QPixmap(size() * ratio);
        m_panel.setDevicePixelRatio(ratio);
        m_panel.fill(Qt::transparent);
        QPainter panelPainter(&m_panel);
        style()->drawPrimitive(QStyle::PE_PanelLineEdit, &option, &panelPainter, this);
        m_panelKey = key;
    }
    painter.drawPixmap(0, 0, m_panel);
}

void addressTaggedTextField::paintEvent(QPaintEvent* event)
{
    if (!m_value) {
        addressBoxTextField::paintEvent(event);
        return;
    }
    QPainter painter(this);
    drawPanel(painter);

    QPointF origin;
    QTextDocument* document = laidOut(&origin);
    painter.save();
    painter.translate(origin);
    QAbstractTextDocumentLayout::PaintContext context;
    context.palette = palette();
    document->documentLayout()->draw(&painter, context);
    painter.restore();

    // Smooth badge edges only: the style draws its frame with its own hints.
    painter.setRenderHint(QPainter::Antialiasing);
    const bool dark = isDarkAppearance(palette());
    for (const drawnBadge& badge : computeBadges(origin))
        drawBadge(painter, badge, dark);
}

void addressTaggedTextField::changeEvent(QEvent* event)
{
    addressBoxTextField::changeEvent(event);
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange)
        m_laidOutWidth = -1;
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::FontChange)
        update();
}

QString addressTaggedTextField::displayedText()
{
    if (!m_value)
        return text();
    QPointF origin;
    return laidOut(&origin)->toPlainText();
}

// --- addressBoxView ---

addressBoxView::addressBoxView(QWidget* parent, bool tagged)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("addressBox"));
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(4, 2, 4, 2);
    layout->setSpacing(6);
    m_addressField = tagged ? new addressTaggedTextField(this) : new addressBoxTextField(this);
    layout->addWidget(m_addressField, 1);
    m_progressIndicator = new ::progressIndicator(this);
    m_progressIndicator->setObjectName(QStringLiteral("progressIndicator"));
    m_progressIndicator->setStyle(::progressIndicator::spinningStyle);
    m_progressIndicator->setControlSize(::progressIndicator::smallControlSize);
    m_progressIndicator->setIndeterminate(true);
    layout->addWidget(m_progressIndicator, 0);
    // Hidden until someone starts it.
    m_progressIndicator->hide();
}

addressBoxView::~addressBoxView() = default;

void addressBoxView::setAddressBoxWithString(const QString& text)
{
    if (text.isNull() || !m_addressField)
        return;
    m_addressField->setStringValue(text);
}

QString addressBoxView::addressString() const
{
    return m_addressField ? m_addressField->stringValue() : QString();
}

void addressBoxView::setTaggedAddressString(std::unique_ptr<QTextDocument> value)
{
    if (!value || !m_addressField)
        return;
    if (auto* tagged = qobject_cast<addressTaggedTextField*>(m_addressField))
        tagged->setAttributedStringValue(std::move(value));
    else
        m_addressField->setStringValue(value->toPlainText());
}

QColor addressBoxView::addressFieldBackgroundColor() const
{
    return m_addressField ? m_addressField->palette().color(QPalette::Base) : palette().color(QPalette::Base);
}

std::unique_ptr<QTextDocument> addressBoxView::taggedAddressString(
    const viewerControllerInterface& viewer, bool spread, const QFont& font, const QColor& background)
{
    QString text;
    std::optional<std::pair<int, int>> currentRange;
    std::optional<std::pair<int, int>> totalRange;
    bool slideshow = false;
    const std::shared_ptr<readItemSourceGroupInterface> group = viewer.readGroup();
    const std::shared_ptr<readItemSourceInterface> source
        = group ? group->itemSourceAtIndex(group->currentIndex()) : nullptr;
    const QString title = source ? source->title() : QString();
    if (!title.isEmpty()) {
        slideshow = viewer.isSlideshow();
        if (slideshow)
            text = QString(QChar(0x25B6)) + QChar(0xFE0E) + QStringLiteral("  ");
        text += title + QStringLiteral("  ");
        const QString total = QString::number(group->numberOfItems());
        const QString current = viewer.getDisplayCurrentPageNumberString(spread);
        if (!current.isEmpty()) {
            currentRange = { int(text.size()), int(current.size()) };
            text += current + QStringLiteral("  ");
        }
        if (!total.isEmpty()) {
            totalRange = { int(text.size()), int(total.size()) };
            text += total;
        }
    } else {
        text = QCoreApplication::translate("Localizable", "Viewer window will be closed.");
    }

    auto document = std::make_unique<QTextDocument>();
    prepareDocument(document.get());
    document->setDefaultFont(font);
    QTextCursor cursor(document.get());
    // The layout runs once, when the field lays the line out, not after each change here.
    cursor.beginEditBlock();
    QTextCharFormat whole;
    whole.setFont(font);
    // The runs in line order, each inserted once with its own format rather than tagged afterwards.
    QList<std::pair<std::pair<int, int>, int>> tagged;
    if (slideshow)
        tagged.append({ { 0, 1 }, slideShowTag });
    if (currentRange)
        tagged.append({ *currentRange, currentPageNumberTag });
    if (totalRange)
        tagged.append({ *totalRange, totalPageNumberTag });
    int at = 0;
    for (const auto& [range, property] : tagged) {
        if (range.first < at || range.first + range.second > text.size())
            continue;
        if (range.first > at)
            cursor.insertText(text.mid(at, range.first - at), whole);
        QTextCharFormat format = whole;
        format.setProperty(property, 1);
        // The field's own drawing leaves the run invisible: only its badge shows it.
        format.setForeground(background);
        cursor.insertText(text.mid(range.first, range.second), format);
        at = range.first + range.second;
    }
    if (at < text.size())
        cursor.insertText(text.mid(at), whole);
    cursor.endEditBlock();
    return document;
}

void addressBoxView::updateAddressBoxWithSpread(bool spread)
{
    auto* own = qobject_cast<tavoDefaultTypeWindow*>(window());
    const auto* viewer = own ? dynamic_cast<const viewerControllerInterface*>(own->windowController()) : nullptr;
    if (!viewer || !m_addressField)
        return;
    setTaggedAddressString(taggedAddressString(*viewer, spread, m_addressField->font(), addressFieldBackgroundColor()));
}

void addressBoxView::startIndicator()
{
    if (!m_progressIndicator)
        return;
    m_progressIndicator->show();
    m_progressIndicator->startAnimation();
}

void addressBoxView::stopIndicator()
{
    if (!m_progressIndicator)
        return;
    m_progressIndicator->stopAnimation();
    m_progressIndicator->hide();
}

bool addressBoxView::isIndicatorAnimating() const
{
    return m_progressIndicator && !m_progressIndicator->isHidden() && m_progressIndicator->isAnimating();
}
