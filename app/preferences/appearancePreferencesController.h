#pragma once

#include "app/preferences/preferencePane.h"

#include <QRectF>

#include <functional>

// The appearance pane: loupe, page thumbnails, status line and position bar. The loupe may be at
// most as large as the screen's visible area less 100 on each side, fixed when the pane loads.
class appearancePreferencesController : public preferencePane {
    Q_OBJECT
public:
    explicit appearancePreferencesController(platform::UserDefaults& defaults, QObject* parent = nullptr);

    // Where the visible screen area comes from (the main screen's by default); set before the view loads.
    void setVisibleFrameProvider(std::function<QRectF()> provider) { m_visibleFrame = std::move(provider); }

    float loupeMaxWidth() const { return m_loupeMaxWidth; }
    float loupeMaxHeight() const { return m_loupeMaxHeight; }

protected:
    void viewDidLoad() override;

private:
    std::function<QRectF()> m_visibleFrame;
    float m_loupeMaxWidth = 0;
    float m_loupeMaxHeight = 0;
};
