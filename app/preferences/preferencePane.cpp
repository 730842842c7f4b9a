#include "app/preferences/preferencePane.h"

#include "app/preferences/preferenceControls.h"
#include "app/preferences/settingCorrection.h"
#include "platform/UserDefaults.h"

#include <QFormLayout>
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
    delete m_view.data();
}

QWidget* preferencePane::view()
{
    if (m_view)
        return m_view;
    m_view = new QWidget;
    m_view->setObjectName(m_identifier);
    auto* form = new QFormLayout(m_view);
    form->setContentsMargins(20, 20, 20, 20);
    form->setFieldGrowthPolicy(QFormLayout::FieldsStayAtSizeHint);
    form->setLabelAlignment(Qt::AlignRight);
    loadView(m_view, form);
    m_view->adjustSize();
    viewDidLoad();
    return m_view;
}

QWidget* preferencePane::controlForKey(const QString& keyPath) const
{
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
