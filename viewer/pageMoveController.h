#pragma once

#include "ui/tavoAlertWindowController.h"
#include "viewer/pageMoveThumbnailView.h"

#include <QLineEdit>
#include <QPointer>
#include <QToolButton>
#include <QtGlobal>

#include <limits>

class viewerController;

// The go-to-page sheet: a page number (counted from 1), an up/down stepper and a preview of that
// page. The viewer reads targetIndex() after OK. Every number it takes, typed or stepped, is
// clamped to the pages of the viewer's document, so an out-of-range entry never reaches the viewer.
class pageMoveController : public tavoAlertWindowController {
    Q_OBJECT
public:
    static constexpr qint64 noTarget = std::numeric_limits<qint64>::max();

    explicit pageMoveController(viewerController* viewer);
    ~pageMoveController() override;

    viewerController* viewerCtr() const;
    // The chosen page number; noTarget until the sheet's window is made.
    qint64 targetIndex() const { return m_targetIndex; }
    // Clamps number, shows it in the field and previews the page when the number changed.
    void setTargetIndex(qint64 number);
    // Writes number into the field when the field does not read as it.
    void refreshPageMoveFieldWithIndex(qint64 number);
    // Follows a document that lost pages, then previews again.
    void refresh();
    void redrawThumbnailView();

    // A page number within 1…count (a count below 1 gives 1).
    static qint64 clampedPageNumber(qint64 number, qint64 count);

    QLineEdit* pageMoveField() const { return m_pageMoveField; }
    QToolButton* stepUpButton() const { return m_stepUp; }
    QToolButton* stepDownButton() const { return m_stepDown; }
    pageMoveThumbnailView* thumbnailView() const { return m_thumbnailView; }

protected:
    void windowDidLoad() override;

private:
    // The field's text read as a page number (typed or finished).
    void updateTargetIndexFromField();
    void step(qint64 by);
    qint64 numberOfPages() const;

    QPointer<viewerController> m_viewerCtr;
    QPointer<pageMoveThumbnailView> m_thumbnailView;
    QPointer<QLineEdit> m_pageMoveField;
    QPointer<QToolButton> m_stepUp;
    QPointer<QToolButton> m_stepDown;
    qint64 m_targetIndex = noTarget;
};
