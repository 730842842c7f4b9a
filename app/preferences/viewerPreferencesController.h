#pragma once

#include "app/preferences/LandscapeImageView.h"
#include "app/preferences/preferencePane.h"

#include <QPointer>
#include <QPushButton>

// The view pane: reading and display settings, with a picture of the landscape ratio and a reset
// of the background colour.
class viewerPreferencesController : public preferencePane {
    Q_OBJECT
public:
    explicit viewerPreferencesController(platform::UserDefaults& defaults, QObject* parent = nullptr);

    LandscapeImageView* landscapeThumbnail() const { return m_landscapeThumbnail; }
    QPushButton* resetColorButton() const { return m_resetColorButton; }

    // Stores the registered background colour again.
    void resetToDefaultColor();
    // Redraws the picture with the stored ratio.
    void updateLandscapeThumbnail();

protected:
    void loadView(QWidget* view, QFormLayout* form) override;
    void viewDidLoad() override;

private:
    QPointer<LandscapeImageView> m_landscapeThumbnail;
    QPointer<QPushButton> m_resetColorButton;
};
