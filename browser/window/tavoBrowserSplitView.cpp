/*
 * Lays the browser window out as two side-by-side containers and keeps the divider's place in the
 * user defaults. A drag of the divider writes both frames; awakeFromNib() either places the
 * divider or reads the saved widths back. The static functions do the reading and writing, so that
 * other two-pane splitters can share the format. The autosave name has to be set before
 * awakeFromNib(), since nothing is saved or restored under an empty name.
 */
#include "browser/window/tavoBrowserSplitView.h"

#include "platform/UserDefaults.h"

#include <QVBoxLayout>
#include <QWidget>

#include <algorithm>

// The defaults are kept by reference, so an object passed in must outlive this view. Null selects
// the shared defaults.
tavoBrowserSplitView::tavoBrowserSplitView(QWidget* parent, platform::UserDefaults* defaults)
    : QSplitter(Qt::Horizontal, parent)
    , m_defaults(defaults ? *defaults : platform::UserDefaults::standard())
{
    setObjectName(QStringLiteral("mainSplitView"));
    setChildrenCollapsible(false);
    setHandleWidth(1);
    for (int i = 0; i < 2; ++i) {
        auto* subview = new QWidget(this);
        subview->setObjectName(i == 0 ? QStringLiteral("sidebarSubview") : QStringLiteral("rightPaneSubview"));
        auto* layout = new QVBoxLayout(subview);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(0);
        addWidget(subview);
        setCollapsible(i, false);
        m_subviews.append(subview);
    }
    // The sidebar keeps its width when the window grows; the right pane takes the rest.
    setStretchFactor(0, 0);
    setStretchFactor(1, 1);
    // QSplitter emits this signal when a handle is moved, not from setSizes(), so placing or
    // restoring the divider in code doesn't write the frames.
    connect(this, &QSplitter::splitterMoved, this, [this] { saveSubviewFrames(); });
}

tavoBrowserSplitView::~tavoBrowserSplitView() = default;

QWidget* tavoBrowserSplitView::subview(int index) const
{
    return index >= 0 && index < m_subviews.size() ? m_subviews.at(index) : nullptr;
}

void tavoBrowserSplitView::setAutosaveName(const QString& name)
{
    m_autosaveName = name;
}

QString tavoBrowserSplitView::autosaveKey(const QString& name)
{
    return QStringLiteral("NSSplitView Subview Frames ") + name;
}

void tavoBrowserSplitView::awakeFromNib(bool didInitialResize, int firstPosition)
{
    if (didInitialResize) {
        setDividerPosition(firstPosition);
        return;
    }
    // When nothing usable is saved this returns false and the splitter keeps the sizes it has.
    restoreSubviewFrames();
}

int tavoBrowserSplitView::dividerPosition() const
{
    const QList<int> widths = sizes();
    return widths.isEmpty() ? 0 : widths.first();
}

void tavoBrowserSplitView::setDividerPosition(int position)
{
    const QList<int> widths = sizes();
    int total = 0;
    for (int width : widths)
        total += width;
    // Before the first layout the splitter has no size yet: keep the right pane's share open.
    const int minimumRight = subview(1) ? subview(1)->minimumWidth() : 0;
    // With panes of 200 and 600, position 250 leaves 800 - 250 = 550 for the right one. Without a
    // layout the total may be 0, which would give -250; the right pane then gets its minimum
    // width, or at least 1.
    const int right = std::max(total - position, std::max(minimumRight, 1));
    setSizes({ position, right });
}

void tavoBrowserSplitView::saveSubviewFrames()
{
    saveSplitterFrames(*this, m_autosaveName, m_defaults);
}

void tavoBrowserSplitView::saveSplitterFrames(const QSplitter& split, const QString& name, platform::UserDefaults& defaults)
{
    if (name.isEmpty())
        return;
    QStringList frames;
    for (int i = 0; i < split.count(); ++i) {
        const QWidget* view = split.widget(i);
        const QRect frame = view->geometry();
        // A visible pane of 250 by 700 at the origin becomes "0.000000, 0.000000, 250.000000,
        // 700.000000, NO, NO".
        frames.append(QStringLiteral("%1, %2, %3, %4, %5, NO")
                          .arg(double(frame.x()), 0, 'f', 6)
                          .arg(double(frame.y()), 0, 'f', 6)
                          .arg(double(frame.width()), 0, 'f', 6)
                          .arg(double(frame.height()), 0, 'f', 6)
                          .arg(view->isHidden() ? QStringLiteral("YES") : QStringLiteral("NO")));
    }
    defaults.setObject(frames, autosaveKey(name));
}

QList<int> tavoBrowserSplitView::widthsFromFrames(const QStringList& frames)
{
    QList<int> widths;
    if (frames.size() != 2)
        return {};
    for (const QString& frame : frames) {
        const QStringList parts = frame.split(QLatin1Char(','));
        if (parts.size() < 4)
            return {};
        bool ok = false;
        const double width = parts.at(2).trimmed().toDouble(&ok);
        // Written as !(width > 0) so that NaN is refused too, which width <= 0 would let through.
        // The upper bound keeps the conversion to int within range.
        if (!ok || !(width > 0) || width > 1e6)
            return {};
        // Rounds to the nearest pixel: 249.6 becomes 250.
        widths.append(int(width + 0.5));
    }
    return widths;
}

bool tavoBrowserSplitView::restoreSubviewFrames()
{
    return restoreSplitterFrames(*this, m_autosaveName, m_defaults);
}

bool tavoBrowserSplitView::restoreSplitterFrames(QSplitter& split, const QString& name, platform::UserDefaults& defaults)
{
    if (name.isEmpty())
        return false;
    const QVariant value = defaults.objectForKey(autosaveKey(name));
    QStringList frames;
    for (const QVariant& entry : value.toList()) {
        if (entry.typeId() != QMetaType::QString)
            return false;
        frames.append(entry.toString());
    }
    // A stored value that is no list yields no frames, which widthsFromFrames() refuses. Sizes are
    // applied only after every check has passed, so a false result leaves the splitter untouched.
    const QList<int> widths = widthsFromFrames(frames);
    if (widths.isEmpty() || widths.size() != split.count())
        return false;
    // QSplitter spreads any difference between the saved total and its present width over the
    // panes, so a window of another size still fills up.
    split.setSizes(widths);
    return true;
}
