#pragma once

#include "viewer/effectsControllerInterface.h"

#include <QWidget>

// An empty floating panel that holds the place of a shared panel whose contents are not built yet,
// so its menu command, saved position and show/hide state already work.
class standInPanel : public QWidget, public effectsControllerInterface {
    Q_OBJECT
public:
    explicit standInPanel(const QString& title, QWidget* parent = nullptr);

    QWidget* window() const override { return const_cast<standInPanel*>(this); }
    void updateStatusWithResetViewer(viewerControllerInterface* viewer) override { (void)viewer; }
};
