// The viewer's actions on the files behind its pages: reveal a page's file in the file manager or
// a browser window, copy a page to the clipboard, drop a drag's pages into a folder, and move a
// page's file (or the whole document file) to the Trash with a question, undo and redo.
#include "viewer/viewerController.h"

#include "access/AppSandboxFileAccess.h"
#include "display/pageViewController.h"
#include "display/tavoFlowViewController.h"
#include "document/ReadItem.h"
#include "document/ReadItemArchive.h"
#include "document/imaging/drawController.h"
#include "document/pageSaveData.h"
#include "document/readItemSourceGroupInterface.h"
#include "document/readItemSourceInterface.h"
#include "items/FileListItem.h"
#include "platform/DispatchQueue.h"
#include "platform/KeyedUnarchiver.h"
#include "platform/Pasteboard.h"
#include "platform/Trash.h"
#include "platform/UndoManager.h"
#include "platform/desktop/FileManagerReveal.h"
#include "ui/shellServices.h"
#include "viewer/viewerAlerts.h"
#include "viewer/viewerPageDrag.h"
#include "viewer/viewerRules.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>

namespace {

// Revealing and deleting start from a value copy of the current source and a page's path, from
// which the rules functions choose the file to act on. Deleting runs as a chain:
// doDeleteFileAtIndex collects the context, deleteFileAtLocalPath highlights the pages and asks,
// processDeleteFileAtLocalPath obtains file access, and doDeleteFileAtLocalPath moves the file and
// registers undo. revertFilesInPathArray puts the file back and registers deleteFileAtLocalPath
// for redo. The highlight stays while the question is open, so the ways out of it lead to
// hideSelectionArea.
const char* const alertBeforeDeleteKey = "alertBeforeDeleteFileInViewer";

// Copies what the rules need into plain values, so that they work without the live source. The
// enclosing fields are filled only if there is an original enclosing source; otherwise they keep
// their defaults.
fileActionSource fileActionSourceOf(const readItemSourceInterface& source)
{
    fileActionSource value;
    value.kind = source.type();
    value.fullPath = source.fullPath();
    if (const std::shared_ptr<readItemSourceInterface> outer = source.originalEnclosingSource()) {
        value.hasEnclosing = true;
        value.enclosingKind = outer->type();
        value.enclosingFullPath = outer->fullPath();
    }
    return value;
}

// Gives an empty string for an index out of range or a missing page, so callers may pass an
// unchecked index.
QString pagePathAt(const readItemSourceGroupInterface& group, qint64 index)
{
    if (index < 0 || index >= group.numberOfItems())
        return QString();
    const std::shared_ptr<ReadItem> page = group.itemAtIndex(index);
    return page ? page->fullPath() : QString();
}

} // namespace

const QList<viewerController::viewerAction>& viewerController::fileActions()
{
    using V = viewerController;
    // The cast names the QObject overload of deleteFile, as a second one takes a QVariant.
    static const QList<viewerAction> table {
        { "revealInFinder:", &V::revealInFinder, &V::validateRevealItem },
        { "revealInBrowser:", &V::revealInBrowser, &V::validateRevealItem },
        { "copy:", &V::copy, &V::validateCopyItem },
        { "deleteFile:", static_cast<void (V::*)(QObject*)>(&V::deleteFile), &V::validateDeleteFileItem },
    };
    return table;
}

bool viewerController::validateRevealItem(QAction*)
{
    return m_readGroup && m_readGroup->currentItemSource()
        && !getOpenPathAtIndex(m_readGroup->currentIndex()).isEmpty();
}

bool viewerController::validateCopyItem(QAction*)
{
    return canMovePage();
}

bool viewerController::validateDeleteFileItem(QAction*)
{
    return canAccessReadGroup() && (hasPageView() || hasFlowView())
        && !getOpenPathAtIndex(m_readGroup->currentIndex()).isEmpty();
}

// ---- reveal ----

void viewerController::revealInFinder(QObject*)
{
    if (m_readGroup && m_readGroup->currentItemSource())
        revealInFinderAtIndex(m_readGroup->currentIndex());
}

void viewerController::revealInBrowser(QObject*)
{
    if (m_readGroup && m_readGroup->currentItemSource())
        revealInBrowserAtIndex(m_readGroup->currentIndex());
}

void viewerController::revealInFinderAtIndex(qint64 index)
{
    const QString path = getOpenPathAtIndex(index);
    if (!path.isEmpty())
        revealInFinderWithPath(path);
}

void viewerController::revealInBrowserAtIndex(qint64 index)
{
    revealInBrowserWithPath(getOpenPathAtIndex(index));
}

void viewerController::revealInFinderWithPath(const QString& path)
{
    if (!path.isEmpty())
        platform::FileManagerReveal::reveal(path);
}

void viewerController::revealInBrowserWithPath(const QString& path)
{
    if (path.isEmpty())
        return;
    // The owner's shell comes first; the shared one is used only when there is no owner.
    if (shellServices* shell = m_owner ? m_owner.data() : shellServices::shared())
        shell->revealPathInBrowser(path);
}

QString viewerController::getOpenPathAtIndex(qint64 index) const
{
    // The current source decides, even when the page at index belongs to another one.
    const std::shared_ptr<readItemSourceInterface> current = m_readGroup ? m_readGroup->currentItemSource() : nullptr;
    if (!current)
        return QString();
    // The index selects just the page path handed to the rules, and an index out of range hands
    // them an empty one.
    return fileActionOpenPath(fileActionSourceOf(*current), pagePathAt(*m_readGroup, index));
}

// ---- copy ----

void viewerController::copy(QObject*)
{
    if (!canMovePage() || !m_readGroup)
        return;
    const std::shared_ptr<ReadItem> page = m_readGroup->itemAtIndex(m_readGroup->currentIndex());
    if (!page)
        return;
    // The clipboard takes ownership of the mime data, so it is not deleted here.
    QGuiApplication::clipboard()->setMimeData(new viewerClipboardMimeData(page));
}

// ---- promised files ----

QStringList viewerController::getNamesOfPromisedFilesDroppedAtDestination(const QUrl& destination)
{
    const QMimeData* data = platform::Pasteboard::named().mimeData();
    // The page is written straight into a folder, so a destination that is not a local path is
    // refused.
    if (!data || !destination.isLocalFile())
        return QStringList();
    // Read here, on the main thread, where the page makes them.
    const QByteArray item = data->data(fileListItemPasteboardType);
    const QByteArray bytes = data->data(pageSaveData::pasteboardType);
    if (item.isEmpty() || bytes.isEmpty())
        return QStringList();
    const std::shared_ptr<ReadItemArchive> page
        = platform::keyedObjectCast<ReadItemArchive>(platform::KeyedUnarchiver::unarchivedObjectOfClasses(
            ReadItemArchive::allowedArchiveClasses(), item, nullptr, false));
    // Data that does not decode to a ReadItemArchive yields null, and then no name is promised.
    if (!page)
        return QStringList();
    const QString name = pageSaveData::defaultSaveFileName(*page, bytes);
    if (name.isEmpty())
        return QStringList();
    const QString folder = destination.toLocalFile();
    QPointer<viewerController> self(this);
    // The writing runs on a background queue with its own copies of folder, name and bytes,
    // independent of later pasteboard changes. The name is returned at once, possibly before the
    // file exists.
    platform::DispatchQueue::global()->async([self, folder, name, bytes] {
        if (!self)
            return;
        // The name is data: the writer keeps it one component, never replaces a file and follows
        // no link; a file that still ended up elsewhere is taken back.
        const QString written = drawController::writeImageDataToFolder(bytes, folder, name);
        // Both folders are compared in canonical form, so a destination reached through a symbolic
        // link is not taken for a different folder.
        if (!written.isEmpty()
            && QFileInfo(QFileInfo(written).absolutePath()).canonicalFilePath()
                != QFileInfo(folder).canonicalFilePath())
            QFile::remove(written);
    });
    return QStringList { name };
}

// ---- Move to Trash ----

void viewerController::deleteFile(QObject*)
{
    if (!canAccessReadGroup() || !m_readGroup)
        return;
    const std::shared_ptr<readItemSourceInterface> current = m_readGroup->currentItemSource();
    if (current && classifyFileActionSource(fileActionSourceOf(*current)).isLocal)
        deleteFileAtLocal();
}

void viewerController::deleteFile(const QVariant&)
{
    // The cast selects the QObject overload explicitly, so this method cannot call itself.
    deleteFile(static_cast<QObject*>(nullptr));
}

void viewerController::deleteFileAtLocal()
{
    if (m_readGroup)
        doDeleteFileAtIndex(m_readGroup->currentIndex());
}

void viewerController::doDeleteFileAtIndex(qint64 index)
{
    if (!canAccessReadGroup() || !m_readGroup)
        return;
    const std::shared_ptr<readItemSourceInterface> current = m_readGroup->currentItemSource();
    if (!current)
        return;
    deleteFileContext context;
    context.source = fileActionSourceOf(*current);
    if (!classifyFileActionSource(context.source).isLocal)
        return;
    context.display = hasPageView() ? fileActionPageView : hasFlowView() ? fileActionFlowView : fileActionNoDisplay;
    context.spread = hasPageView() && pageViewDisplaySpread();
    context.rtl = isRtl();
    // An index outside the group is passed on as viewerNotFound, and pagePathAt gives an empty
    // path for the same case.
    context.index = index < 0 || index >= m_readGroup->numberOfItems() ? viewerNotFound : index;
    context.currentIndex = m_readGroup->currentIndex();
    context.pagePath = pagePathAt(*m_readGroup, index);
    context.sourceCount = std::max<qint64>(1, m_readGroup->numberOfItemSources());
    context.lastIndex = m_readGroup->lastIndex();
    // The current source's pages lie together around the current page.
    const qint64 count = m_readGroup->numberOfItems();
    // The inner max keeps the upper bound at 0 for an empty group, since std::clamp needs a low
    // bound that is not above the high one. A current index of -1 becomes 0.
    qint64 first = std::clamp<qint64>(context.currentIndex, 0, std::max<qint64>(0, count - 1));
    if (count > 0 && m_readGroup->itemSourceAtIndex(first) == current) {
        qint64 last = first;
        // Widens the range both ways while the source stays the same. With source A on pages 0 to
        // 3, B on 4 to 7 and the current page 5, first walks down to 4 and last up to 7. last is
        // copied before first moves. If the starting page belongs to another source, the range
        // fields keep their defaults.
        while (first > 0 && m_readGroup->itemSourceAtIndex(first - 1) == current)
            --first;
        while (last + 1 < count && m_readGroup->itemSourceAtIndex(last + 1) == current)
            ++last;
        context.sourceFirstIndex = first;
        context.sourceLastIndex = last;
    }
    deleteFileAtLocalPath(deleteFileRequestFor(context));
}

void viewerController::deleteFileAtLocalPath(const deleteFileRequest& request)
{
    if (!hasPageView() && !hasFlowView())
        return;
    // The question appears only while this default is true. The check box in the alert sets it to
    // false, and later deletions then go ahead at once.
    if (!platform::UserDefaults::standard().boolForKey(QString::fromLatin1(alertBeforeDeleteKey))) {
        processDeleteFileAtLocalPath(request);
        return;
    }
    // A copy, because the flow view may clamp the range, and the clamped range is what goes on to
    // the undo record.
    deleteFileRequest asked = request;
    if (hasPageView()) {
        if (pageViewController* area = m_pageViewCtr->pageAreaController())
            area->displaySelectionAreaForCateogry(request.area, 0);
    } else if (auto* flow = dynamic_cast<tavoFlowViewController*>(m_flowViewCtr->displayController())) {
        // A redo brings positions recorded earlier, which the present group may no longer reach,
        // so they are fitted to its last index before being shown.
        const flowHighlightRange range
            = clampedFlowHighlight(request.start, request.end, m_readGroup ? m_readGroup->lastIndex() : 0);
        asked.start = range.start;
        asked.end = range.end;
        // Two valid ends highlight a range, a valid start alone highlights one item, and without a
        // start nothing is highlighted.
        if (range.start != viewerNotFound && range.end != viewerNotFound)
            flow->displaySelectionAreaFromStartItemIndex(range.start, range.end, 0);
        else if (range.end == viewerNotFound && range.start != viewerNotFound)
            flow->displaySelectionAreaAtItemIndex(range.start, 0);
    }
    // The file name is outside data: it is shown as plain text, quoted.
    const QString informative = tr("Do you want to delete this file?") + QLatin1Char('\n') + QLatin1Char('"')
        + QFileInfo(request.path).fileName() + QLatin1Char('"');
    QPointer<viewerController> self(this);
    auto* checkBox = new QCheckBox(tr("Don't display this alert again"));
    QFont smallFont = checkBox->font();
    smallFont.setPointSizeF(std::max(1.0, smallFont.pointSizeF() - 2));
    checkBox->setFont(smallFont);
    checkBox->setFixedSize(300, 20);
    // The alert takes the check box over below, so the callback watches it through a weak pointer.
    QPointer<QCheckBox> box(checkBox);
    QMessageBox* alert = showAlertSheet(window(), QMessageBox::Warning, tr("Delete File"), informative,
        { tr("Yes"), tr("No") }, 1, false, [self, asked, box](int code) {
            if (!self)
                return;
            // Read before the answer is examined, so the choice is kept after No as well as after
            // Yes.
            if (box && box->isChecked())
                platform::UserDefaults::standard().setBool(false, QString::fromLatin1(alertBeforeDeleteKey));
            if (code == alertFirstButton)
                self->processDeleteFileAtLocalPath(asked);
            else
                self->hideSelectionArea();
        });
    // Without an alert nobody takes over the check box or calls the callback, so both the box and
    // the highlight are removed here.
    if (!alert) {
        delete checkBox;
        hideSelectionArea();
        return;
    }
    alert->setObjectName(QStringLiteral("deleteFileAlert"));
    alert->setCheckBox(checkBox);
    // The label belongs to Qt and is found by its object name; if there is none of that name, the
    // text format stays as it is.
    if (auto* label = alert->findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel")))
        label->setTextFormat(Qt::PlainText);
}

void viewerController::processDeleteFileAtLocalPath(const deleteFileRequest& request)
{
    if (!request.path.isEmpty()) {
        QPointer<viewerController> self(this);
        AppSandboxFileAccess::fileAccess()->accessFilePath(
            request.path, true, AppSandboxFileAccess::deletePermission, false, [self, request] {
                if (self)
                    self->doDeleteFileAtLocalPath(request);
            });
    }
    // Runs for an empty path too, so the highlight goes away even when nothing is deleted.
    hideSelectionArea();
}

void viewerController::doDeleteFileAtLocalPath(const deleteFileRequest& request)
{
    // exists follows links and is false for a link whose target is gone; the second test still
    // lets such a link be moved to the Trash.
    if (!QFileInfo::exists(request.path) && !QFileInfo(request.path).isSymLink())
        return;
    const QString trashed = platform::moveToTrash(request.path);
    // An empty result counts as not moved, and no undo entry is registered for it.
    if (trashed.isEmpty())
        return;
    platform::UndoManager* manager = undoManager();
    if (!manager)
        return;
    // revertFilesInPathArray reads these five values by position and checks the count, so both
    // methods must change together.
    const QVariantList record { trashed, request.path, QVariant::fromValue<qint32>(request.area),
        QVariant::fromValue<qint64>(request.start), QVariant::fromValue<qint64>(request.end) };
    QPointer<viewerController> self(this);
    manager->registerUndo(this, [self, record] {
        if (self)
            self->revertFilesInPathArray(record);
    });
    manager->setActionName(tr("Delete File"));
}

// Undoes a move to the Trash. The record is checked first: five values, a former path, and a
// trashed file or link that is still there.
void viewerController::revertFilesInPathArray(const QVariantList& record)
{
    if (record.size() != 5)
        return;
    const QString trashed = record.at(0).toString();
    const QString former = record.at(1).toString();
    deleteFileRequest request;
    request.path = former;
    request.area = record.at(2).value<qint32>();
    request.start = record.at(3).value<qint64>();
    request.end = record.at(4).value<qint64>();
    if (trashed.isEmpty() || (!QFileInfo::exists(trashed) && !QFileInfo(trashed).isSymLink()) || former.isEmpty())
        return;
    bool restored = false;
    const std::shared_ptr<AppSandboxFileAccess> access = AppSandboxFileAccess::fileAccess();
    access->persistPermissionPath(former);
    // Access is asked for the folder, since the file itself is not at its former path now. The
    // block captures by reference and restored is read right after the call, so the block has to
    // run before accessFilePath returns.
    access->accessFilePath(QFileInfo(former).absolutePath(), true, AppSandboxFileAccess::writePermission, false,
        [&] { restored = platform::restoreFromTrash(trashed, former) == 0; });
    if (!restored) {
        // A file made at the former path since, or a move refused: both stay, the entry too.
        QApplication::beep();
        return;
    }
    platform::UndoManager* manager = undoManager();
    if (!manager)
        return;
    QPointer<viewerController> self(this);
    // Goes through deleteFileAtLocalPath and not straight to the move, so a redo highlights the
    // pages and asks again if the question is switched on.
    manager->registerUndo(this, [self, request] {
        if (self)
            self->deleteFileAtLocalPath(request);
    });
    manager->setActionName(tr("Delete File"));
}

// Counterpart of the highlighting in deleteFileAtLocalPath; it looks at the view shown now and
// does nothing if there is none.
void viewerController::hideSelectionArea()
{
    if (hasPageView()) {
        if (pageViewController* area = m_pageViewCtr->pageAreaController())
            area->hideSelectionArea();
    } else if (hasFlowView()) {
        if (auto* flow = dynamic_cast<tavoFlowViewController*>(m_flowViewCtr->displayController()))
            flow->hideSelectionArea();
    }
}
