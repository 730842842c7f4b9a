#include "app/deferredIconStyle.h"

#include "ui/themeIconsMeanwhile.h"

#include <QApplication>
#include <QIconEngine>
#include <QPainter>
#include <QPointer>
#include <QStyleOption>

#include <optional>

namespace {

bool alwaysDrawn(QStyle::StandardPixmap which)
{
    return which == QStyle::SP_ToolBarHorizontalExtensionButton || which == QStyle::SP_ToolBarVerticalExtensionButton
        || which == QStyle::SP_BrowserStop;
}

// Stands for one standard icon of a style and asks the style for it on first use.
class deferredIconEngine final : public QIconEngine {
public:
    deferredIconEngine(QStyle* style, QStyle::StandardPixmap which, std::optional<Qt::LayoutDirection> direction)
        : m_style(style)
        , m_which(which)
        , m_direction(direction)
    {
    }

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override
    {
        resolved().paint(painter, rect, Qt::AlignCenter, mode, state);
    }
    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override
    {
        return resolved().pixmap(size, mode, state);
    }
    QPixmap scaledPixmap(const QSize& size, QIcon::Mode mode, QIcon::State state, qreal scale) override
    {
        return resolved().pixmap(size, scale, mode, state);
    }
    QSize actualSize(const QSize& size, QIcon::Mode mode, QIcon::State state) override
    {
        return resolved().actualSize(size, mode, state);
    }
    QList<QSize> availableSizes(QIcon::Mode mode, QIcon::State state) override
    {
        return resolved().availableSizes(mode, state);
    }
    // A tool button asks whether its icon is null when it is laid out. The styles draw the icons below
    // from their own resources, so the answer is known without reading them; any other icon is read.
    bool isNull() override
    {
        if (!m_loaded && alwaysDrawn(m_which))
            return false;
        return resolved().isNull();
    }
    QString key() const override { return QStringLiteral("deferredStandardIcon"); }
    QIconEngine* clone() const override
    {
        auto* copy = new deferredIconEngine(m_style, m_which, m_direction);
        copy->m_icon = m_icon;
        copy->m_loaded = m_loaded;
        return copy;
    }

private:
    const QIcon& resolved()
    {
        if (!m_loaded) {
            m_loaded = true;
            themeIconsMeanwhile::wait();
            QStyleOption option;
            if (m_direction)
                option.direction = *m_direction;
            QStyle* style = m_style ? m_style.data() : QApplication::style();
            if (auto* deferred = qobject_cast<deferredIconStyle*>(style))
                style = deferred->baseStyle();
            m_icon = style->standardIcon(m_which, m_direction ? &option : nullptr, nullptr);
        }
        return m_icon;
    }

    QPointer<QStyle> m_style;
    QStyle::StandardPixmap m_which;
    std::optional<Qt::LayoutDirection> m_direction;
    QIcon m_icon;
    bool m_loaded = false;
};

} // namespace

deferredIconStyle::deferredIconStyle(const QString& key)
    : QProxyStyle(key.isEmpty() ? QApplication::style()->name() : key)
{
}

QIcon deferredIconStyle::standardIcon(StandardPixmap icon, const QStyleOption* option, const QWidget* widget) const
{
    if (icon >= SP_CustomBase)
        return QProxyStyle::standardIcon(icon, option, widget);
    // Without an option the style goes by the application's direction when the icon is read.
    return QIcon(new deferredIconEngine(baseStyle(), icon, option ? std::optional(option->direction) : std::nullopt));
}

void deferredIconStyle::install()
{
    QApplication::setStyle(new deferredIconStyle());
}
