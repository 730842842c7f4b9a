// The browser window's search field: its method menu, its label and state, how typing becomes a
// listing of the content area (or a filtered history pane) and how it is cleared.
#include "browser/window/browserController.h"

#include "browser/content/contentViewController.h"
#include "browser/window/browserCodes.h"
#include "browser/window/historyViewController.h"
#include "items/FileListItem.h"
#include "items/FileSystemItem.h"
#include "locations/SidebarItem.h"
#include "locations/defaultHistory.h"
#include "ui/responderChain.h"

#include <QAction>
#include <QCoreApplication>
#include <QFileInfo>
#include <QIcon>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>

namespace {

// validateMenuItem spells out both setting names and the property name below as literals, so a
// change here has to be made there too.
const QString searchKeyMethod = QStringLiteral("searchMethod");
const QString searchKeyKeyword = QStringLiteral("searchKeyword");
// Holds a list of exactly two numbers, the method and then the keyword; readers treat a list of
// any other size as no choice.
constexpr const char* searchMenuItemProperty = "searchMethodAndKeyword";

QString searchTr(const char* text)
{
    return QCoreApplication::translate("browserController", text);
}

// Tab and Shift+Tab in the field move along the window's key loop, as the field's own handling of
// them would otherwise stay inside the toolbar.
class searchFieldKeys : public QObject {
public:
    // The field is the filter's parent and deletes it, so m_field needs no null check while events
    // arrive.
    explicit searchFieldKeys(QLineEdit* field)
        : QObject(field)
        , m_field(field)
    { }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched != m_field || event->type() != QEvent::KeyPress)
            return false;
        const auto* key = static_cast<QKeyEvent*>(event);
        // Shift+Tab can arrive as Key_Backtab or as Key_Tab with the Shift modifier, so plain Tab
        // has to exclude Shift and the backward test accepts both forms.
        const bool forward = key->key() == Qt::Key_Tab && !(key->modifiers() & Qt::ShiftModifier);
        const bool backward
            = key->key() == Qt::Key_Backtab || (key->key() == Qt::Key_Tab && (key->modifiers() & Qt::ShiftModifier));
        if (!forward && !backward)
            return false;
        // The focus chain is a ring. The walk steps off the field before its first test and ends
        // at a widget that takes Tab, is visible in the window and is enabled, or back at the
        // field when there is no such widget.
        QWidget* next = m_field;
        do {
            next = forward ? next->nextInFocusChain() : next->previousInFocusChain();
        } while (next && next != m_field
            && !((next->focusPolicy() & Qt::TabFocus) && next->isVisibleTo(m_field->window()) && next->isEnabled()));
        if (next && next != m_field)
            next->setFocus(forward ? Qt::TabFocusReason : Qt::BacktabFocusReason);
        // The key is consumed even when the focus stayed put, so the field does not handle Tab
        // itself.
        return true;
    }

private:
    QLineEdit* m_field;
};

} // namespace

QLineEdit* browserController::searchField() const
{
    return m_searchField;
}

QMenu* browserController::searchMenu() const
{
    return m_searchMenu;
}

// Builds the field and wires its input. Return, an emptied field and rested typing are told apart
// here, while inputSearchString and setSearchString decide whether anything is listed.
void browserController::makeSearchField()
{
    auto* field = new QLineEdit();
    field->setObjectName(QStringLiteral("searchField"));
    field->setClearButtonEnabled(true);
    field->setMinimumWidth(140);
    field->setMaximumWidth(260);
    m_searchField = field;
    setSearchCategoryMenu();
    QAction* methods = field->addAction(QIcon::fromTheme(QStringLiteral("edit-find")), QLineEdit::LeadingPosition);
    methods->setObjectName(QStringLiteral("searchMethodsAction"));
    connect(methods, &QAction::triggered, this, [this] {
        if (m_searchField && m_searchMenu)
            m_searchMenu->popup(m_searchField->mapToGlobal(QPoint(0, m_searchField->height())));
    });
    field->installEventFilter(new searchFieldKeys(field));
    // Return and the clear button act at once; typing acts once it rests.
    connect(field, &QLineEdit::returnPressed, this, [this] {
        // Drops a rest still pending from the last keystroke, as the text is taken now.
        m_searchTyping.cancel();
        inputSearchString();
    });
    // This signal follows edits by the user and not text set from code, which is why
    // clearSearchFieldWithReset calls inputSearchString itself.
    connect(field, &QLineEdit::textEdited, this, [this](const QString& text) {
        if (text.isEmpty()) {
            m_searchTyping.cancel();
            inputSearchString();
        } else {
            // Each keystroke starts the wait over, so a quickly typed word does not start a search
            // for every letter.
            m_searchTyping.restart();
        }
    });
}

// The menu object and its aboutToShow connection are made once, while the entries are rebuilt on
// each call. Connecting outside the first-time block would validate the entries several times per
// opening.
void browserController::setSearchCategoryMenu()
{
    if (!m_searchMenu) {
        m_searchMenu = new QMenu(searchTr("Search Menu"));
        m_searchMenu->setObjectName(QStringLiteral("searchMenu"));
        connect(m_searchMenu, &QMenu::aboutToShow, this, [this] {
            for (QAction* item : m_searchMenu->actions())
                item->setEnabled(validateMenuItem(item));
        });
    }
    m_searchMenu->clear();
    const auto heading = [this](const char* title) {
        QAction* item = m_searchMenu->addAction(searchTr(title));
        item->setEnabled(false);
    };
    // An entry carries its method and keyword as a property. The click handler stores that pair,
    // and validateMenuItem compares it with the stored one to set the check mark; the action name
    // is how validateMenuItem recognises the entry.
    const auto method = [this](const char* title, qint64 searchMethod, qint64 keyword) {
        QAction* item = m_searchMenu->addAction(searchTr(title));
        item->setCheckable(true);
        item->setProperty(responderChain::actionNameProperty, QStringLiteral("setSearchMethodAndKeyword:"));
        item->setProperty(searchMenuItemProperty, QVariantList { searchMethod, keyword });
        connect(item, &QAction::triggered, this,
            [this, item] { setSearchMethodAndKeyword(QVariant::fromValue<QObject*>(item)); });
    };
    heading("Search");
    // The desktop has no metadata index here: the folder and its sub-folders are walked for names holding
    // every word typed.
    method("by Words in Names", searchMethodSpotlight, 0);
    method("by Filename", searchMethodFilename, 1);
    heading("Filter");
    method("by Filename", searchMethodFilter, 1);
    m_searchMenu->addSeparator();
}

// Expects the clicked QAction wrapped as a QObject pointer. Any other sender, or an entry without
// its two numbers, leaves the settings as they were. The filter entry, for example, stores
// searchMethodFilter and 1, after which the field's placeholder reads "Filter By Filename".
void browserController::setSearchMethodAndKeyword(const QVariant& sender)
{
    const auto* item = qobject_cast<QAction*>(sender.value<QObject*>());
    const QVariantList numbers = item ? item->property(searchMenuItemProperty).toList() : QVariantList();
    if (numbers.size() != 2)
        return;
    // The settings observation repeats a running search with the new method.
    platform::UserDefaults& defaults = platform::UserDefaults::standard();
    defaults.setInteger(numbers.at(0).toLongLong(), searchKeyMethod);
    defaults.setInteger(numbers.at(1).toLongLong(), searchKeyKeyword);
    validateSearchField();
}

void browserController::updateLastSearchMethodAndSearchKeyword()
{
    m_lastSearchMethod = platform::UserDefaults::standard().integerForKey(searchKeyMethod);
    m_lastSearchKeyword = platform::UserDefaults::standard().integerForKey(searchKeyKeyword);
}

// Without a field this counts as an empty search.
void browserController::inputSearchString()
{
    setSearchString(m_searchField ? m_searchField->text() : QStringLiteral(""));
}

// Lists only when the text differs from the last one: Return pressed twice on "abc" searches once.
// The shared history is told the text on every call, including resets and repeats.
void browserController::setSearchString(const QString& text)
{
    const QString typed = text.isNull() ? QStringLiteral("") : text;
    // The flag works once: the call that finds it set lowers it, and the next call searches as
    // usual.
    if (m_isResetSearchField) {
        // A reset empties the search without listing the folder again.
        m_isResetSearchField = false;
        m_lastSearchText = QStringLiteral("");
    } else if (typed != m_lastSearchText) {
        // Stored before the pane is updated, because the calls below take the search text from
        // this member.
        m_lastSearchText = typed;
        // Only the pane on screen follows: a hidden content area lists again when it comes back.
        if (historyViewController* pane = historyViewCtrl())
            pane->updateHistoryListView();
        else if (contentViewCtrl())
            updateItemSource(m_lastSearchText, searchResetsAddress(m_lastSearchText));
    }
    defaultHistory::sharedInstance().setLastSearchText(typed);
}

// Tells whether the selected item falls outside the coming listing. With text, that is when its
// title lacks the text: "Rep" is looked up as "rep", which "report.txt" contains, so the answer is
// false. Without a selection there is nothing to compare and the answer is false as well.
bool browserController::searchResetsAddress(const QString& text) const
{
    contentViewController* content = contentViewCtrl();
    if (!content || !content->currentViewHasSelectedItem())
        return false;
    const std::shared_ptr<FileListItem> selected = content->currentSelectedItem();
    if (!selected)
        return false;
    if (!text.isEmpty())
        // The typed text is lower-cased, the title is not: a title with capitals never matches.
        return !QString(selected->title()).contains(text.toLower());
    const std::shared_ptr<FileSystemItem> folder = content->currentSelectedTreeItem();
    if (!folder)
        return true;
    // With the search emptied, the item must lie directly in the folder. For /a/b/c.txt the parent
    // is /a/b, so folder /a gives true and folder /a/b gives false.
    return QFileInfo(QString(selected->fullPath())).path() != QString(folder->fullPath());
}

void browserController::updateItemSource(const QString& text, bool resetAddress)
{
    contentViewController* content = contentViewCtrl();
    if (!content)
        return;
    // When setSearchString is the caller, the two flags are not both true, since
    // searchResetsAddress answers false without a selection.
    content->updateItemViewSourceWith(text, resetAddress, !content->currentViewHasSelectedItem());
}

// Goes round setSearchString, which would skip the unchanged text, and leaves the address alone by
// passing false.
void browserController::updateItemSourceWithSeachStringWithDelay()
{
    // With a search text, the search runs again with the new method.
    if (m_lastSearchText.isEmpty())
        return;
    if (historyViewController* pane = historyViewCtrl()) {
        pane->updateHistoryListView();
        return;
    }
    updateItemSource(m_lastSearchText, false);
}

void browserController::clearSearchField()
{
    clearSearchFieldWithReset(true);
}

// With reset, the raised flag makes setSearchString empty the search without listing. Without it,
// the empty text differs from a running search and the pane lists again.
void browserController::clearSearchFieldWithReset(bool reset)
{
    // Has to be raised before inputSearchString runs, as setSearchString reads it there.
    if (reset)
        m_isResetSearchField = true;
    // A rest still pending from typing would otherwise act after the field was cleared.
    m_searchTyping.cancel();
    if (m_searchField)
        m_searchField->clear();
    // The field's cancel button sends its action.
    inputSearchString();
    // Both paths end in the same state: flag down, last text empty, shared history told.
    m_isResetSearchField = false;
    m_lastSearchText = QStringLiteral("");
    defaultHistory::sharedInstance().setLastSearchText(m_lastSearchText);
}

bool browserController::isFtpSidebarSelected() const
{
    const std::shared_ptr<SidebarItem> entry = currentSelectedSidebarItem();
    return entry && entry->networkType() == sidebarFtp;
}

// Gives a null string for a stored pair that no menu entry offers. On FTP the word search is
// labelled as a filename search, in step with the mixed mark that validateMenuItem puts on that
// entry.
QString browserController::searchFieldLabel() const
{
    const platform::UserDefaults& defaults = platform::UserDefaults::standard();
    const qint64 method = defaults.integerForKey(searchKeyMethod);
    const qint64 keyword = defaults.integerForKey(searchKeyKeyword);
    if (method == searchMethodFilename && keyword == 1)
        return searchTr("Search By Filename");
    if (method == searchMethodFilter && keyword == 1)
        return searchTr("Filter By Filename");
    if (method == searchMethodSpotlight && keyword == 0)
        return isFtpSidebarSelected() ? searchTr("Search By Filename") : searchTr("Search By Words in Names");
    return QString();
}

void browserController::validateSearchField()
{
    QLineEdit* field = m_searchField;
    if (!field)
        return;
    const QString label = searchFieldLabel();
    // A null label keeps the placeholder and tooltip already shown.
    if (!label.isNull()) {
        field->setPlaceholderText(label);
        field->setToolTip(label);
    }
    const std::shared_ptr<SidebarItem> entry = currentSelectedSidebarItem();
    // No entry counts as a file-sharing server: nothing to search.
    const bool searchable = m_currentRightPaneCateogry == rightPaneContentArea && entry
        && entry->networkType() != sidebarAfp && entry->networkType() != sidebarSmb;
    bool enabled = searchable;
    // Loading disables the field unless the loading is itself a search, so the user can go on
    // typing while results come in.
    if (searchable && isProgressLoading()) {
        contentViewController* content = contentViewCtrl();
        enabled = content && content->isProgressSearching();
    }
    field->setEnabled(enabled);
    // Follows the place and not the loading: a field disabled by loading does not become
    // read-only.
    field->setReadOnly(!searchable);
}

void browserController::performFindInBrowser(const QVariant&)
{
    // A disabled or hidden field is left alone. Visibility is asked relative to the window, so the
    // window's own state does not count.
    if (m_searchField && m_searchField->isEnabled() && m_searchField->isVisibleTo(window())) {
        m_searchField->setFocus(Qt::ShortcutFocusReason);
        // Selecting the old text lets the next keystroke replace it.
        m_searchField->selectAll();
    }
}
