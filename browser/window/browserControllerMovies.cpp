// The browser window's movie hand-off: movies (and the movie a subtitle belongs to) go to the
// external player chosen in the preferences, a desktop entry or an executable, and are recorded in
// the reading history. A movie on an FTP server goes only to the player that opens ftp URLs; when
// that URL carries a password it is handed over in a private playlist file, never as an argument,
// which every local user could read.
#include "browser/window/browserController.h"

#include "browser/content/contentViewController.h"
#include "items/FileListItem.h"
#include "items/fileItemSourceManager.h"
#include "locations/defaultHistory.h"
#include "platform/desktop/ApplicationLauncher.h"
#include "platform/TempFolder.h"
#include "platform/UserDefaults.h"
#include "support/kindra/kindra.h"
#include "support/textcontroller/textController.h"
#include "support/textcontroller/textFolding.h"

#include <QApplication>
#include <QCheckBox>
#include <QCoreApplication>
#include <QFileInfo>
#include <QMessageBox>
#include <QPushButton>
#include <QUrl>

namespace {

// Holds the player as a path. openMovie tests that it can be launched before use, so a player that
// was uninstalled since counts like none chosen.
const QString moviePlayerPathKey = QStringLiteral("moviePlayerPath");
const QString alertDefaultMoviePlayerKey = QStringLiteral("alertDefaultMoviePlayer");
// Items with this network type are handed over as an ftp URL by playMovieWithItem; an item with
// another value goes by its file path.
constexpr qint64 movieFtpNetworkType = 2;

QString movieTr(const char* text)
{
    return QCoreApplication::translate("browserController", text);
}

} // namespace

// Decides by file name alone: lower-cased, with one known suffix cut off, it must equal "mpv". So
// "/usr/bin/mpv" and "/usr/share/applications/mpv.desktop" pass, while "mpv-wrapper.desktop"
// becomes "mpv-wrapper" and fails.
bool browserController::playerOpensFtpUrls(const QString& playerPath)
{
    QString name = QFileInfo(playerPath).fileName().toLower();
    for (const QLatin1String suffix : { QLatin1String(".desktop"), QLatin1String(".app") }) {
        if (name.endsWith(suffix)) {
            name.chop(suffix.size());
            // Stops after one cut, so a name carrying both suffixes keeps the inner one and does
            // not match.
            break;
        }
    }
    return name == QLatin1String("mpv");
}

// Splits the item's full path into server address and sub-path, then joins them with the item's
// login and port. Without both parts, or with an empty address, the result is an empty QUrl, which
// playMovieWithItem takes as nothing to play.
QUrl browserController::ftpMovieUrl(const FileListItem& item)
{
    const QStringList parts = textController::separateAddressAndSubDirFromPath(item.fullPath());
    if (parts.size() < 2 || parts.at(0).isEmpty())
        return QUrl();
    // Built from its parts: user and password are encoded as user information, so "@", ":" or "/"
    // in them cannot move the host.
    return textController::convertUrlFromAddress(parts.at(0), parts.at(1), item.idString(), item.passwordString(),
        item.portNumber(), movieFtpNetworkType, false);
}

// Falls back to the file name when the item has no title. completeBaseName drops the last
// extension only: "Film.en.srt" gives "Film.en", which is found in "Film.en.mkv" but not in
// "Film.mkv".
QString browserController::subtitleTitle(const FileListItem& subtitle)
{
    const QString title = subtitle.title().isEmpty() ? QFileInfo(subtitle.fullPath()).fileName() : subtitle.title();
    return QFileInfo(title).completeBaseName();
}

// The empty-title test matters because an empty string is contained in every title, so the first
// listed movie would match.
bool browserController::isMovieOfSubtitle(const QString& title, const FileListItem& candidate)
{
    return !title.isEmpty() && foldedStringContains(candidate.title(), title) && kindra::isMovie(candidate.fullPath());
}

// Checks the player first, then the file, then works out which movie is meant. An item that is
// neither movie nor subtitle, or a subtitle without a matching movie, ends here with nothing
// launched or recorded.
void browserController::openMovie(const std::shared_ptr<FileListItem>& item, bool isFtp)
{
    if (!item)
        return;
    platform::UserDefaults& defaults = platform::UserDefaults::standard();
    const QString playerPath = defaults.stringForKey(moviePlayerPathKey);
    if (playerPath.isEmpty() || !platform::ApplicationLauncher::isLaunchable(playerPath)) {
        const QVariant alert = defaults.objectForKey(alertDefaultMoviePlayerKey);
        // A setting that was never stored counts as yes, so the alert appears until the user has
        // turned it off.
        if (!alert.isValid() || alert.toBool())
            showAlertForMoviePlayer();
        return;
    }
    const QString path = item->fullPath();
    // The existence test reads the local file system, so it is skipped for a path on an FTP
    // server.
    if (!isFtp && !QFileInfo::exists(path))
        return;
    std::shared_ptr<FileListItem> movie;
    if (kindra::isMovie(path)) {
        movie = item;
    } else if (kindra::isSubtitle(path)) {
        // The first listed movie whose title holds the subtitle's title.
        const QString title = subtitleTitle(*item);
        contentViewController* content = contentViewCtrl();
        const auto manager = content ? content->itemSourceManager() : nullptr;
        if (manager && !title.isEmpty()) {
            const auto found = manager->filteredFileItemsUsingPredicate(
                [&title](const FileListItem& candidate) { return isMovieOfSubtitle(title, candidate); });
            if (found && !found->empty())
                movie = found->front();
        }
    }
    if (movie)
        playMovieWithItem(movie, playerPath);
}

void browserController::playMovieWithItem(const std::shared_ptr<FileListItem>& item, const QString& playerPath)
{
    if (!item)
        return;
    const bool desktopEntry = platform::ApplicationLauncher::isDesktopEntry(playerPath);
    QString argument;
    if (item->networkType() != movieFtpNetworkType) {
        const QString path = item->fullPath();
        if (!path.isEmpty())
            argument = desktopEntry ? QString::fromUtf8(QUrl::fromLocalFile(path).toEncoded()) : path;
    } else if (playerOpensFtpUrls(playerPath)) {
        const QUrl url = ftpMovieUrl(*item);
        if (url.isValid() && !url.isEmpty()) {
            if (url.password().isEmpty()) {
                argument = QString::fromUtf8(url.toEncoded());
            } else {
                const QString playlist = writeMoviePlaylist(url);
                if (!playlist.isEmpty())
                    argument = desktopEntry ? QString::fromUtf8(QUrl::fromLocalFile(playlist).toEncoded()) : playlist;
            }
        }
    }
    defaultHistory::sharedInstance().saveFileHistoryAtPath(item->fullPath(), item);
    // The argument stays empty when the path is empty, the player does not take ftp URLs, the URL
    // is unusable or the playlist could not be written. The player is not started in those cases.
    if (!argument.isEmpty())
        platform::ApplicationLauncher::launch(playerPath, argument);
}

// Returns the path of a one-line playlist holding the URL, or an empty string on failure. The file
// gets a folder of its own, so the fixed name cannot clash with an earlier playlist and removing
// the folder removes the file too.
QString browserController::writeMoviePlaylist(const QUrl& url)
{
    const QString folder = platform::TempFolder::makeUniqueFolder();
    if (folder.isEmpty())
        return QString();
    platform::TempFolder::CreatedFile created = platform::TempFolder::createFile(folder, QStringLiteral("movie.m3u"));
    if (!created)
        return QString();
    const QByteArray line = url.toEncoded() + '\n';
    // The flush is part of the test because write may merely fill a buffer; a full disk can show
    // up as late as the flush.
    const bool written = created.file->write(line) == line.size() && created.file->flush();
    created.file->close();
    if (!written) {
        platform::TempFolder::remove(folder);
        return QString();
    }
    // The player has read it by then; whatever is left goes at quit with the run's folder.
    m_clock->startTimer(moviePlaylistLifetimeMs, [folder] { platform::TempFolder::remove(folder); });
    return created.path;
}

// Sets the clock that times the removal of playlists written from now on. Null brings back the
// system clock, so m_clock can be used without a null test after this call.
void browserController::setClock(std::shared_ptr<platform::Clock> clock)
{
    m_clock = clock ? std::move(clock) : platform::Clock::system();
}

QMessageBox* browserController::moviePlayerAlert() const
{
    return qobject_cast<QMessageBox*>(m_moviePlayerAlert.data());
}

void browserController::showAlertForMoviePlayer()
{
    // An alert still open is finished first, so that a second attempt to play does not stack
    // another one on the window.
    if (QMessageBox* previous = moviePlayerAlert())
        previous->done(QMessageBox::Cancel);
    auto* alert = new QMessageBox(window());
    alert->setObjectName(QStringLiteral("moviePlayerAlert"));
    alert->setIcon(QMessageBox::Warning);
    alert->setText(movieTr("Please Select Movie Player"));
    alert->setInformativeText(QStringLiteral("%1\n%2").arg(movieTr("Can't find default Movie Player."),
        movieTr("Please set default movie player in \"Preferences>Movie\".")));
    QPushButton* ok = alert->addButton(movieTr("OK"), QMessageBox::AcceptRole);
    alert->setDefaultButton(ok);
    auto* suppress = new QCheckBox(movieTr("Do not show this message again"), alert);
    const QVariant shown = platform::UserDefaults::standard().objectForKey(alertDefaultMoviePlayerKey);
    // The setting says "show" and the box says "do not show", so the value is inverted here and
    // again when stored: a stored false appears as a tick, a missing setting as no tick.
    suppress->setChecked(shown.isValid() && !shown.toBool());
    alert->setCheckBox(suppress);
    alert->setWindowModality(Qt::WindowModal);
    alert->setAttribute(Qt::WA_DeleteOnClose);
    m_moviePlayerAlert = alert;
    connect(alert, &QMessageBox::finished, this, [alert, ok, suppress](int) {
        if (alert->clickedButton() == ok)
            platform::UserDefaults::standard().setBool(!suppress->isChecked(), alertDefaultMoviePlayerKey);
    });
    // Returns at once instead of waiting for the answer, which arrives through finished. That is
    // why the box lives on the heap and deletes itself on closing.
    alert->open();
}

void browserController::reloadItemViewWithResetViewPoint(bool resetViewPoint)
{
    if (contentViewController* content = contentViewCtrl())
        content->reloadItemViewWithResetViewPoint(resetViewPoint);
}
