#pragma once

#include "app/preferences/categoryListModel.h"
#include "app/preferences/categoryTableView.h"
#include "app/preferences/preferencePane.h"

#include <QPointer>
#include <QPushButton>

// The category pane: the user's list of categories, edited in place, added with a fresh name,
// removed and reordered; every change is stored at once.
class categoryPreferencesController : public preferencePane {
    Q_OBJECT
public:
    explicit categoryPreferencesController(platform::UserDefaults& defaults, QObject* parent = nullptr);

    categoryTableView* categoryView() const { return m_categoryView; }
    categoryListModel* model() const { return m_model; }
    QPushButton* addButton() const { return m_addButton; }
    QPushButton* removeButton() const { return m_removeButton; }

    // Adds "New Category #n" and starts editing its name.
    void addNewCategory();
    // Removes clickedRow, or with -1 the selected rows; selects the row that takes their place.
    void removeCategory(int clickedRow = -1);

protected:
    void loadView(QWidget* view, QFormLayout* form) override;

private:
    void selectRows(const QList<int>& rows);

    QPointer<categoryTableView> m_categoryView;
    QPointer<categoryListModel> m_model;
    QPointer<QPushButton> m_addButton;
    QPointer<QPushButton> m_removeButton;
};
