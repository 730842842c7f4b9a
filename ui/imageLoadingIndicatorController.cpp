/*
 * Builds a transparent square view with a spinning indicator centred in it, and forwards start and
 * stop to that indicator. Both constructors go through the same set-up, which ends with the
 * animation running. View and indicator are held by guarded pointers, because a parent widget that
 * takes the view may destroy both before the controller.
 */
#include "ui/imageLoadingIndicatorController.h"

#include "ui/progressIndicator.h"

#include <QGridLayout>
#include <QWidget>

imageLoadingIndicatorController::imageLoadingIndicatorController(QObject* parent)
    : QObject(parent)
    , m_view(new QWidget)
{
    m_view->setObjectName(QStringLiteral("imageLoadingIndicator"));
    m_view->setAttribute(Qt::WA_TranslucentBackground);
    auto* layout = new QGridLayout(m_view);
    layout->setContentsMargins(0, 0, 0, 0);
    m_loadingIndicator = new progressIndicator(m_view);
    // The style must come before setSize: the indicator fixes its width and height only in the
    // spinning style.
    m_loadingIndicator->setStyle(progressIndicator::spinningStyle);
    layout->addWidget(m_loadingIndicator, 0, 0, Qt::AlignCenter);
    setSize(0);
    viewDidLoad();
}

imageLoadingIndicatorController::imageLoadingIndicatorController(int size, QObject* parent)
    : imageLoadingIndicatorController(parent)
{
    // The delegated constructor has already applied size 0, so an unknown size such as 5 leaves
    // the regular 48-point view.
    setSize(size);
}

imageLoadingIndicatorController::~imageLoadingIndicatorController()
{
    // The view is the caller's to place; it goes with the controller unless someone took it.
    if (m_view && !m_view->parent())
        delete m_view;
}

void imageLoadingIndicatorController::setSize(int size)
{
    if (size != 0 && size != 1)
        return;
    const int side = size == 0 ? regularViewSide : smallViewSide;
    m_view->setFixedSize(side, side);
    m_loadingIndicator->setControlSize(
        size == 0 ? progressIndicator::regularControlSize : progressIndicator::smallControlSize);
}

void imageLoadingIndicatorController::viewDidLoad()
{
    m_loadingIndicator->setIndeterminate(true);
    m_loadingIndicator->startAnimation();
}

void imageLoadingIndicatorController::startAnimation()
{
    // Null once the view, and the indicator with it, has been destroyed by its parent.
    if (m_loadingIndicator)
        m_loadingIndicator->startAnimation();
}

void imageLoadingIndicatorController::stopAnimation()
{
    if (m_loadingIndicator)
        m_loadingIndicator->stopAnimation();
}
