#pragma once

#include "app/preferences/preferencePane.h"
#include "platform/desktop/Applications.h"

#include <QComboBox>
#include <QLabel>
#include <QList>
#include <QPointer>

#include <functional>

// The movie pane: which installed application plays movies, stored as its desktop file's path
// under "moviePlayerPath". The list is made again each time the pane is shown, so players
// installed meanwhile appear.
class sandboxMoviePreferencesController : public preferencePane {
    Q_OBJECT
public:
    // The kind of file the offered players must open.
    static constexpr const char* sampleMovieType = "video/mp4";
    using ApplicationLookup = std::function<QList<platform::Applications::Entry>(const QString& mimeType)>;

    explicit sandboxMoviePreferencesController(platform::UserDefaults& defaults, QObject* parent = nullptr);

    // Replaces the desktop's application database (for tests).
    void setApplicationLookup(ApplicationLookup lookup) { m_lookup = std::move(lookup); }

    QComboBox* playerPopupMenu() const { return m_playerPopupMenu; }
    QLabel* commentField() const { return m_commentField; }

    void makePlayerPopupMenu();
    // Lists the players in popup: the stored one selected, else the first chosen and stored.
    void makePlayerPopupMenu(QComboBox* popup);
    // Stores the path of the player at index when it differs from the stored one.
    void changeMoviePlayer(int index);

protected:
    void loadView(QWidget* view, QFormLayout* form) override;

private:
    void storePlayerPath(const QString& path);
    // The text under the list: where movies open, or why the list is empty and what it looks for.
    static QString playersComment(bool found);

    ApplicationLookup m_lookup;
    QPointer<QComboBox> m_playerPopupMenu;
    QPointer<QLabel> m_commentField;
};
