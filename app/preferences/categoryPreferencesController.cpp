/*
 * Connects a category list model to its table and to the add and remove buttons. Requests from the
 * buttons, the keyboard and the context menu end in addNewCategory or removeCategory, which change
 * the model first and then set the selection from the rows it has afterwards. The model's own
 * rowsToSelect signal leads to the same selectRows. The model and the widgets are created in
 * loadView, so the public actions ask for the view before they use them.
 */
#include "app/preferences/categoryPreferencesController.h"

#include "app/preferences/categoryListModel.h"
#include "app/preferences/categoryTableView.h"

#include <QCoreApplication>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QPushButton>

#include <algorithm>

categoryPreferencesController::categoryPreferencesController(platform::UserDefaults& defaults, QObject* parent)
    : preferencePane(QStringLiteral("Category"), defaults, parent)
{ }

void categoryPreferencesController::loadView(QWidget* view, QFormLayout* form)
{
    m_model = new categoryListModel(defaults(), this);
    m_categoryView = new categoryTableView(view);
    m_categoryView->setObjectName(QStringLiteral("categoryView"));
    m_categoryView->setModel(m_model);
    m_categoryView->setMinimumSize(360, 240);
    connect(m_categoryView, &categoryTableView::removeRequested, this, &categoryPreferencesController::removeCategory);
    connect(m_model, &categoryListModel::rowsToSelect, this, &categoryPreferencesController::selectRows);

    m_addButton = new QPushButton(QStringLiteral("+"), view);
    m_addButton->setObjectName(QStringLiteral("addNewCategory"));
    m_removeButton = new QPushButton(QStringLiteral("\u2212"), view);
    m_removeButton->setObjectName(QStringLiteral("removeCategory"));
    m_addButton->setAccessibleName(QCoreApplication::translate("Preferences", "Add Category"));
    m_removeButton->setAccessibleName(QCoreApplication::translate("Preferences", "Remove Category"));
    for (QPushButton* button : { m_addButton.data(), m_removeButton.data() })
        button->setFixedWidth(32);
    connect(m_addButton, &QPushButton::clicked, this, &categoryPreferencesController::addNewCategory);
    // The lambda drops the checked flag that clicked carries. Connected directly, false would
    // convert to 0 and be taken as a click on the first row instead of -1 for the selection.
    connect(m_removeButton, &QPushButton::clicked, this, [this] { removeCategory(-1); });

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(0);
    buttons->addWidget(m_addButton);
    buttons->addWidget(m_removeButton);
    buttons->addStretch();
    form->addRow(m_categoryView);
    form->addRow(buttons);
}

void categoryPreferencesController::addNewCategory()
{
    // m_model and m_categoryView are null until loadView has run, so the view is asked for before
    // either is used.
    view();
    // Reloading the table drops an editor without committing it, so no edit is in progress.
    const int row = m_model->addNewCategory();
    const QModelIndex index = m_model->index(row, 0);
    m_categoryView->scrollTo(index);
    // The row is selected and made current before its editor opens, so that the selection change
    // does not come in the middle of the edit.
    selectRows({ row });
    m_categoryView->setFocus();
    m_categoryView->edit(index);
    // indexWidget returns the editor that edit has just opened. Selecting its text lets the first
    // key typed replace the generated name.
    if (auto* editor = qobject_cast<QLineEdit*>(m_categoryView->indexWidget(index)))
        editor->selectAll();
}

void categoryPreferencesController::removeCategory(int clickedRow)
{
    view();
    QList<int> rows;
    if (clickedRow >= 0) {
        rows.append(clickedRow);
    } else if (QItemSelectionModel* selection = m_categoryView->selectionModel()) {
        for (const QModelIndex& index : selection->selectedRows())
            rows.append(index.row());
    }
    // removeCategories is false when no row lies inside the stored list, and the selection then
    // stays as it was.
    if (rows.isEmpty() || !m_model->removeCategories(rows))
        return;
    const int count = m_model->rowCount();
    if (count == 0)
        return;
    // A clicked row gives way to the row above it; removed selected rows to the row now at the
    // lowest of them, or the last row when they were at the end.
    const int lowest = *std::min_element(rows.cbegin(), rows.cend());
    // Clicking row 3 selects row 2, and clicking row 0 selects the new row 0. Removing selected
    // rows 1 and 3 of five selects row 1; removing rows 3 and 4 leaves three rows, so min(3, 2)
    // selects row 2.
    const int next = clickedRow >= 0 ? std::max(0, clickedRow - 1) : std::min(lowest, count - 1);
    selectRows({ next });
}

void categoryPreferencesController::selectRows(const QList<int>& rows)
{
    if (!m_categoryView || !m_categoryView->selectionModel())
        return;
    // The rows are gathered into one selection and applied in a single call, since ClearAndSelect
    // for each row would leave just the last one selected.
    QItemSelection selection;
    for (const int row : rows)
        selection.select(m_model->index(row, 0), m_model->index(row, 0));
    m_categoryView->selectionModel()->select(
        selection, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    // NoUpdate moves the keyboard position to the first row without touching the selection, which
    // may span several rows.
    if (!rows.isEmpty())
        m_categoryView->selectionModel()->setCurrentIndex(
            m_model->index(rows.first(), 0), QItemSelectionModel::NoUpdate);
}
