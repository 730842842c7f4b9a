/*
 * Links a controller to its view through a property set on the widget and answers the two
 * page-turning menu items. validateMenuItem settles which direction an item stands for and writes
 * the matching action name onto it; performAction maps those names to the virtual moves, which do
 * nothing until a subclass overrides them.
 */
#include "ui/tavoDefaultTypeViewController.h"

#include "document/viewerControllerInterface.h"
#include "platform/UserDefaults.h"
#include "ui/tavoDefaultBaseView.h"

#include <QAction>
#include <QCoreApplication>
#include <QWidget>

tavoDefaultTypeViewController::tavoDefaultTypeViewController(QObject* parent)
    : QObject(parent)
{ }

tavoDefaultTypeViewController::~tavoDefaultTypeViewController()
{
    // A view nobody adopted is ours to delete.
    if (m_view && !m_view->parentWidget())
        delete m_view.data();
}

QWidget* tavoDefaultTypeViewController::view() const
{
    return m_view;
}

void tavoDefaultTypeViewController::setView(QWidget* view)
{
    if (view == m_view)
        return;
    // The link is cleared only while it still names this controller, so a view already taken by
    // another controller keeps its new link. The old view is not deleted here.
    if (m_view && m_view->property(responderChain::controllerProperty).value<QObject*>() == this)
        m_view->setProperty(responderChain::controllerProperty, QVariant());
    m_view = view;
    if (!view)
        return;
    view->setProperty(responderChain::controllerProperty, QVariant::fromValue<QObject*>(this));
    // Runs last, so an override can already use view() and the view already names its controller.
    viewDidLoad();
}

void tavoDefaultTypeViewController::viewDidLoad() { }

void tavoDefaultTypeViewController::movePrevious(const QVariant&) { }

void tavoDefaultTypeViewController::moveNext(const QVariant&) { }

viewerControllerInterface* tavoDefaultTypeViewController::viewerOfWindow() const
{
    return tavoDefaultBaseView::viewerControllerOf(m_view);
}

bool tavoDefaultTypeViewController::validateMenuItem(QAction* item)
{
    if (!item)
        return true;
    const int tag = item->property(responderChain::tagProperty).toInt();
    if (tag != movePreviousItemTag && tag != moveNextItemTag)
        return true;
    const viewerControllerInterface* viewer = viewerOfWindow();
    // Without a viewer there is no reading direction to follow, so nothing is exchanged.
    const bool swap = platform::UserDefaults::standard().integerForKey(QStringLiteral("shortcutSwappingInRtl")) != 0
        && viewer && viewer->isRtl();
    // The inequality flips the direction when swap is true: tag 120 gives true != true, so it
    // becomes "moveNext:", and tag 121 gives false != true, so it becomes "movePrevious:".
    const bool previous = (tag == movePreviousItemTag) != swap;
    item->setProperty(
        responderChain::actionNameProperty, previous ? QStringLiteral("movePrevious:") : QStringLiteral("moveNext:"));
    item->setText(previous ? QCoreApplication::translate("tavoDefaultTypeViewController", "Move Previous")
                           : QCoreApplication::translate("tavoDefaultTypeViewController", "Move Next"));
    return true;
}

bool tavoDefaultTypeViewController::respondsToAction(const QString& name) const
{
    return name == QLatin1String("movePrevious:") || name == QLatin1String("moveNext:");
}

void tavoDefaultTypeViewController::performAction(const QString& name, QAction* sender)
{
    const QVariant from = QVariant::fromValue<QObject*>(sender);
    if (name == QLatin1String("movePrevious:"))
        movePrevious(from);
    else if (name == QLatin1String("moveNext:"))
        moveNext(from);
}
