/*
 * Builds the go-to-page sheet and keeps its number field, stepper and preview in agreement. Typed
 * text, stepper clicks and the opening page all end in setTargetIndex(), which clamps the number,
 * corrects the field and redraws the preview when the page changed. Page numbers here count from
 * 1, while the viewer's index and the group's items count from 0, so the conversion happens where
 * they meet. The viewer is held weakly; without it the document counts as having no pages.
 */
#include "viewer/pageMoveController.h"

#include "document/readItemSourceGroupInterface.h"
#include "ui/platformIntegerValue.h"
#include "viewer/pageMoveThumbnailView.h"
#include "viewer/viewerController.h"

#include <QCoreApplication>
#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace {

constexpr int previewSide = 160;

} // namespace

viewerController* pageMoveController::viewerCtr() const
{
    return m_viewerCtr;
}

pageMoveController::pageMoveController(viewerController* viewer)
    : tavoAlertWindowController(nullptr)
    , m_viewerCtr(viewer)
{ }

pageMoveController::~pageMoveController() = default;

qint64 pageMoveController::numberOfPages() const
{
    return m_viewerCtr ? m_viewerCtr->numberOfItems() : 0;
}

qint64 pageMoveController::clampedPageNumber(qint64 number, qint64 count)
{
    // The upper bound is applied first so that the lower one has the last word. With 10 pages, 12
    // becomes 10 and -3 becomes 1; with no pages, 5 becomes 0 and then 1.
    if (number > count)
        number = count;
    if (number < 1)
        number = 1;
    return number;
}

void pageMoveController::windowDidLoad()
{
    tavoAlertWindowController::windowDidLoad();
    QDialog* dialog = window();
    dialog->setObjectName(QStringLiteral("pageMoveController"));
    dialog->setWindowTitle(QCoreApplication::translate("pageMoveController", "Go to Page"));

    m_thumbnailView = new pageMoveThumbnailView(dialog);
    m_thumbnailView->setFixedSize(previewSide, previewSide);
    // The maker captures a weak copy of the viewer instead of this sheet, and a request is dropped
    // when the viewer or its group is gone.
    QPointer<viewerController> viewer = m_viewerCtr;
    m_thumbnailView->setThumbnailMaker([viewer](const std::shared_ptr<ReadItem>& item) {
        if (!viewer)
            return;
        if (const std::shared_ptr<readItemSourceGroupInterface> group = viewer->readGroup())
            group->makeThumbnailAtItem(item);
    });

    auto* label = new QLabel(QCoreApplication::translate("pageMoveController", "Page:"), dialog);
    // No validator: any text is read as a number and written back clamped.
    m_pageMoveField = new QLineEdit(dialog);
    m_pageMoveField->setObjectName(QStringLiteral("pageMoveField"));
    m_pageMoveField->setAlignment(Qt::AlignRight);
    // textEdited fires for the user's edits only, so the setText() calls made while handling it do
    // not re-enter the handler.
    connect(m_pageMoveField, &QLineEdit::textEdited, this, [this] { updateTargetIndexFromField(); });
    connect(m_pageMoveField, &QLineEdit::editingFinished, this, [this] { updateTargetIndexFromField(); });

    auto* stepper = new QVBoxLayout;
    stepper->setSpacing(0);
    m_stepUp = new QToolButton(dialog);
    m_stepUp->setObjectName(QStringLiteral("pageMoveStepperUp"));
    m_stepUp->setArrowType(Qt::UpArrow);
    m_stepDown = new QToolButton(dialog);
    m_stepDown->setObjectName(QStringLiteral("pageMoveStepperDown"));
    m_stepDown->setArrowType(Qt::DownArrow);
    for (QToolButton* button : { m_stepUp.data(), m_stepDown.data() }) {
        // Without focus on the buttons the field keeps it during stepping, and a click does not
        // end the edit.
        button->setFocusPolicy(Qt::NoFocus);
        // Holding a button down repeats clicked(), so the pages run on until it is released.
        button->setAutoRepeat(true);
        button->setFixedSize(16, 11);
        stepper->addWidget(button);
    }
    // The stepper goes through setTargetIndex, so it never leaves the document's pages.
    connect(m_stepUp, &QToolButton::clicked, this, [this] { step(1); });
    connect(m_stepDown, &QToolButton::clicked, this, [this] { step(-1); });

    auto* row = new QHBoxLayout;
    row->addWidget(label);
    row->addWidget(m_pageMoveField, 1);
    row->addLayout(stepper);
    // The cast is unchecked: the dialog must already have a QVBoxLayout as its layout.
    auto* layout = static_cast<QVBoxLayout*>(dialog->layout());
    layout->addWidget(m_thumbnailView, 0, Qt::AlignHCenter);
    layout->addLayout(row);
    addButtons();

    const qint64 current = m_viewerCtr ? m_viewerCtr->currentIndex() : 0;
    // The target is still noTarget here, so the number counts as changed and the first preview is
    // drawn.
    setTargetIndex(current + 1);
    m_pageMoveField->selectAll();
}

void pageMoveController::setTargetIndex(qint64 number)
{
    const qint64 clamped = clampedPageNumber(number, numberOfPages());
    // Done before the early return because the field may need correcting even when the page stays
    // the same. Stepping up from page 10 of 10 gives 11, clamped to 10, and the preview is not
    // redrawn.
    refreshPageMoveFieldWithIndex(clamped);
    if (clamped == m_targetIndex)
        return;
    m_targetIndex = clamped;
    redrawThumbnailView();
}

void pageMoveController::refreshPageMoveFieldWithIndex(qint64 number)
{
    if (!m_pageMoveField)
        return;
    // Compares values, not text, so a field that already reads as the number keeps its text and
    // cursor. Unreadable text counts as 0, which no clamped number equals, so it is replaced.
    if (platformIntegerValue(m_pageMoveField->text()).value_or(0) == number)
        return;
    m_pageMoveField->setText(QString::number(number));
    // The next key replaces the rewritten number rather than adding to it.
    m_pageMoveField->selectAll();
}

void pageMoveController::refresh()
{
    const qint64 count = numberOfPages();
    // noTarget is the largest qint64 and would pass for a page beyond the end, so it is ruled out
    // first.
    if (m_targetIndex != noTarget && m_targetIndex > count) {
        // Page 12 of a document cut to 8 pages becomes 8; a document left empty gives 1.
        m_targetIndex = clampedPageNumber(count, count);
        refreshPageMoveFieldWithIndex(m_targetIndex);
    }
    // Redrawn even when the number is unchanged, since another page may now stand at that
    // position.
    redrawThumbnailView();
}

void pageMoveController::redrawThumbnailView()
{
    if (!m_thumbnailView)
        return;
    std::shared_ptr<ReadItem> item;
    if (m_viewerCtr && m_targetIndex != noTarget) {
        if (const std::shared_ptr<readItemSourceGroupInterface> group = m_viewerCtr->readGroup())
            item = group->itemAtIndex(m_targetIndex - 1);
    }
    // A null item, from a missing viewer, target or group, clears the preview.
    m_thumbnailView->drawItemThumbnail(item);
}

void pageMoveController::step(qint64 by)
{
    // Also keeps the addition from overflowing, as noTarget + 1 does not fit in a qint64.
    if (m_targetIndex != noTarget)
        setTargetIndex(m_targetIndex + by);
}

void pageMoveController::updateTargetIndexFromField()
{
    if (!m_pageMoveField)
        return;
    // Runs on each edit. In a 120-page document, typing 250 passes 2 and 25, then turns into 120,
    // selected. Emptying the field reads as 0 and turns into 1.
    const qint64 typed = platformIntegerValue(m_pageMoveField->text()).value_or(0);
    const qint64 clamped = clampedPageNumber(typed, numberOfPages());
    // A number already in range is not rewritten, which leaves the cursor where the user is
    // typing.
    if (clamped != typed) {
        m_pageMoveField->setText(QString::number(clamped));
        m_pageMoveField->selectAll();
    }
    setTargetIndex(clamped);
}
