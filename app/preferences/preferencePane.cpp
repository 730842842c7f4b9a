/*
 * Builds a pane's view on demand and looks after its observers. view() lays out a form, lets
 * loadView fill it, splits it when it is too tall, and calls viewDidLoad last, so observers start
 * with the controls in place. Subclasses extend those two virtual methods, and the tokens they
 * hand to keepObservation are removed in the destructor.
 */
#include "app/preferences/preferencePane.h"

#include "app/preferences/preferenceControls.h"
#include "app/preferences/settingCorrection.h"
#include "platform/UserDefaults.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QWidget>

preferencePane::preferencePane(const QString& identifier, platform::UserDefaults& defaults, QObject* parent)
    : QObject(parent)
    , m_identifier(identifier)
    , m_defaults(defaults)
{ }

preferencePane::~preferencePane()
{
    for (const quint64 token : m_tokens)
        m_defaults.removeObserver(token);
    // A window that held the view may have deleted it already; the QPointer is then null and this
    // does nothing.
    delete m_view.data();
}

QWidget* preferencePane::view()
{
    if (m_view)
        return m_view;
    m_view = new QWidget;
    m_view->setObjectName(m_identifier);
    auto* columns = new QHBoxLayout(m_view);
    columns->setContentsMargins(20, 20, 20, 20);
    columns->setSpacing(28);
    auto* form = makePaneForm();
    columns->addLayout(form);
    loadView(m_view, form);
    // A pane of many rows shows them in two columns, so that the window stays on a laptop's screen.
    if (form->sizeHint().height() > maximumColumnHeight) {
        auto* second = makePaneForm();
        // Rounds up, so the first column keeps the odd row: of 21 rows, 11 stay and 10 move. The
        // loop takes the same index each time because the rows below move up.
        const int firstRowOfSecond = (form->rowCount() + 1) / 2;
        while (form->rowCount() > firstRowOfSecond) {
            const QFormLayout::TakeRowResult row = form->takeRow(firstRowOfSecond);
            QWidget* label = row.labelItem ? row.labelItem->widget() : nullptr;
            if (row.fieldItem && row.fieldItem->layout())
                second->addRow(label, row.fieldItem->layout());
            else
                second->addRow(label, row.fieldItem ? row.fieldItem->widget() : nullptr);
            // takeRow hands over the layout items as well as the widgets, and addRow made new
            // ones. A field that is a layout is its own item and lives on in the second form.
            delete row.labelItem;
            if (row.fieldItem && !row.fieldItem->layout())
                delete row.fieldItem;
        }
        columns->addLayout(second);
    }
    m_view->adjustSize();
    viewDidLoad();
    return m_view;
}

QFormLayout* preferencePane::makePaneForm()
{
    auto* form = new QFormLayout;
    form->setFieldGrowthPolicy(QFormLayout::FieldsStayAtSizeHint);
    form->setLabelAlignment(Qt::AlignRight);
    form->setFormAlignment(Qt::AlignLeft | Qt::AlignTop);
    // Rows as close as a settings window sets them (some styles space form rows very widely).
    form->setVerticalSpacing(8);
    form->setHorizontalSpacing(8);
    return form;
}

QWidget* preferencePane::controlForKey(const QString& keyPath) const
{
    // The search is recursive, so it also reaches controls wrapped together with a unit.
    return m_view ? m_view->findChild<QWidget*>(keyPath) : nullptr;
}

void preferencePane::loadView(QWidget* view, QFormLayout* form)
{
    Q_UNUSED(view);
    for (const preferenceControl& row : preferenceControlsOfPane(m_identifier))
        addPreferenceControl(row, form, m_defaults);
}

void preferencePane::viewDidLoad()
{
    for (const quint64 token : observeCorrections(m_defaults, settingCorrectionsOfPane(m_identifier)))
        keepObservation(token);
}
