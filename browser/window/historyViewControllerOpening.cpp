// The history pane: opening a record, through the opener the viewer's intro panel shares (see
// historyItemOpener). The pane adds where the book opens (here or in a tab), the player for movies,
// its window's spinner while a share mounts, and keeps the missing-volume alert as its own.
#include "browser/window/historyViewController.h"

#include "items/FileListItem.h"
#include "items/browserControllerInterface.h"
#include "locations/defaultHistory.h"
#include "locations/historyItemOpener.h"
#include "ui/shellServices.h"

#include <QMessageBox>
#include <QWidget>

namespace {

constexpr int historyLocal = -1;

} // namespace

void historyViewController::makeOpener()
{
    historyItemOpener::Options options;
    options.history = m_history;
    options.mounter = m_mounter;
    options.openFiles = [this](const QVariantList& files, int openEvent) { openFiles(files, openEvent, m_openTab); };
    options.openMovie = [this](const std::shared_ptr<FileListItem>& movie, bool isFtp) {
        if (browserIsHere())
            m_browser->openMovie(movie, isFtp);
    };
    options.window = [this]() -> QWidget* { return m_view ? m_view->window() : nullptr; };
    options.showAlert = [this](QMessageBox* alert) { showAlert(alert, nullptr); };
    options.mountingChanged = [this](bool mounting) {
        if (browserIsHere())
            m_browser->toggleIndicator(mounting ? 1 : 0);
    };
    m_opener = new historyItemOpener(std::move(options), this);
}

bool historyViewController::browserIsHere() const
{
    return m_browser && (!m_browserIsObject || m_browserObject);
}

void historyViewController::doDoubleClick(const QModelIndex& index)
{
    // A double click on the header has no row.
    if (!index.isValid())
        return;
    openHistoryItem(m_model->itemAt(index.row()), openHere);
}

void historyViewController::openDocument()
{
    openHistoryItem(getSelectedHistoryItem(), openHere);
}

void historyViewController::openDocumentInTab()
{
    openHistoryItem(getSelectedHistoryItem(), openInTab);
}

void historyViewController::revealInFinder()
{
    const auto item = getSelectedHistoryItem();
    if (!item || item->networkType() != historyLocal)
        return;
    if (browserIsHere())
        m_browser->revealInFinderWithPath(item->fullPath());
}

void historyViewController::openHistoryItem(const std::shared_ptr<defaultHistoryItem>& item, int tab)
{
    if (!item)
        return;
    m_openTab = tab;
    m_opener->openHistoryItem(item);
}

void historyViewController::openFiles(const QVariantList& files, int openEvent, int tab)
{
    if (m_options.openFiles) {
        m_options.openFiles(files, openEvent, tab);
        return;
    }
    if (shellServices* delegate = shellServices::shared())
        delegate->openFilesWithOpenEventInTab(files, openEvent, tab);
}
