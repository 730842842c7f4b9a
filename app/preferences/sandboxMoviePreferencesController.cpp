/*
 * Lists the installed applications that open MP4 movies in a pop-up and keeps the chosen one's
 * desktop file path in the settings. loadView only builds empty widgets; makePlayerPopupMenu later
 * asks m_lookup for the players, fills the pop-up and selects the stored path, or else stores the
 * first player's. A choice by the user comes in through changeMoviePlayer, and both routes write
 * through storePlayerPath.
 */
#include "app/preferences/sandboxMoviePreferencesController.h"

#include "platform/UserDefaults.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QFormLayout>
#include <QIcon>
#include <QLabel>

namespace {

const QString moviePaneKey = QStringLiteral("moviePlayerPath");

} // namespace

sandboxMoviePreferencesController::sandboxMoviePreferencesController(platform::UserDefaults& defaults, QObject* parent)
    : preferencePane(QStringLiteral("Movie"), defaults, parent)
    , m_lookup(&platform::Applications::applicationsForMimeType)
{ }

void sandboxMoviePreferencesController::loadView(QWidget* view, QFormLayout* form)
{
    m_playerPopupMenu = new QComboBox(view);
    m_playerPopupMenu->setObjectName(moviePaneKey);
    m_playerPopupMenu->setIconSize(QSize(16, 16));
    m_playerPopupMenu->setMinimumContentsLength(24);
    // activated is emitted only for a choice by the user, so clearing, filling and selecting in
    // makePlayerPopupMenu store nothing through this connection.
    connect(m_playerPopupMenu, &QComboBox::activated, this, &sandboxMoviePreferencesController::changeMoviePlayer);
    form->addRow(QCoreApplication::translate("Preferences", "Movie player:"), m_playerPopupMenu);
    m_commentField = new QLabel(playersComment(true), view);
    m_commentField->setWordWrap(true);
    form->addRow(QString(), m_commentField);
}

QString sandboxMoviePreferencesController::playersComment(bool found)
{
    if (found)
        return QCoreApplication::translate("Preferences", "Movies inside books open in this application.");
    return QCoreApplication::translate("Preferences",
        "No movie player was found. Applications whose desktop entries open MP4 movies (video/mp4) are "
        "listed here; install one, such as a media player, and show this pane again.");
}

void sandboxMoviePreferencesController::makePlayerPopupMenu()
{
    view();
    makePlayerPopupMenu(m_playerPopupMenu);
}

void sandboxMoviePreferencesController::makePlayerPopupMenu(QComboBox* popup)
{
    if (!popup)
        return;
    popup->clear();
    const QList<platform::Applications::Entry> players
        = m_lookup ? m_lookup(QString::fromLatin1(sampleMovieType)) : QList<platform::Applications::Entry>();
    for (const platform::Applications::Entry& player : players) {
        // The path is what gets stored and what findData looks for later, so an entry without one
        // could not be remembered.
        if (player.desktopFilePath.isEmpty())
            continue;
        const QIcon icon = player.iconName.isEmpty() ? QIcon() : QIcon::fromTheme(player.iconName);
        popup->addItem(icon, player.name, player.desktopFilePath);
    }
    popup->setEnabled(popup->count() > 0);
    // The text under the list belongs to the pane's own pop-up; filling another one leaves it
    // alone.
    if (popup == m_playerPopupMenu && m_commentField)
        m_commentField->setText(playersComment(popup->count() > 0));
    // Returning before the setting is touched keeps the stored path while no player is installed.
    if (popup->count() == 0)
        return;
    const QString stored = defaults().stringForKey(moviePaneKey);
    if (!stored.isEmpty()) {
        const int index = popup->findData(stored);
        if (index >= 0) {
            popup->setCurrentIndex(index);
            return;
        }
    }
    // No player stored, or the stored one no longer opens movies: the first one is taken.
    popup->setCurrentIndex(0);
    // This replaces a stored path that is no longer listed, so the setting matches what the pop-up
    // shows.
    storePlayerPath(popup->itemData(0).toString());
}

void sandboxMoviePreferencesController::changeMoviePlayer(int index)
{
    if (m_playerPopupMenu && index >= 0 && index < m_playerPopupMenu->count())
        storePlayerPath(m_playerPopupMenu->itemData(index).toString());
}

void sandboxMoviePreferencesController::storePlayerPath(const QString& path)
{
    // An unchanged path is not written again.
    if (path != defaults().stringForKey(moviePaneKey))
        defaults().setString(path, moviePaneKey);
}
