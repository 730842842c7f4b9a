#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>

class QFormLayout;
class QWidget;

namespace platform {
class UserDefaults;
}

// One pane of the preferences window: its controls come from the control table, its range
// corrections from the correction table. The view is built the first time it is asked for; from
// then on the pane's observers run until the pane goes, also while the window is closed.
class preferencePane : public QObject {
    Q_OBJECT
public:
    // Rows taller than this together go into two columns.
    static constexpr int maximumColumnHeight = 560;

    preferencePane(const QString& identifier, platform::UserDefaults& defaults, QObject* parent = nullptr);
    // Ends the pane's observations and deletes its view.
    ~preferencePane() override;

    // The name of the pane's toolbar item ("General", "View", …).
    QString identifier() const { return m_identifier; }

    // The pane's view, built (with viewDidLoad) on first use; sized to fit its controls.
    QWidget* view();
    bool isViewLoaded() const { return m_view != nullptr; }

    // The control bound to a setting's key path, or null (before the view is loaded too).
    QWidget* controlForKey(const QString& keyPath) const;

    platform::UserDefaults& defaults() const { return m_defaults; }

protected:
    // Adds the table's controls to form; subclasses add their own rows around them.
    virtual void loadView(QWidget* view, QFormLayout* form);
    // Starts the pane's corrections; subclasses start their own observers after calling the base.
    virtual void viewDidLoad();
    // Keeps an observation token for removal when the pane goes.
    void keepObservation(quint64 token) { m_tokens.append(token); }

private:
    static QFormLayout* makePaneForm();

    QString m_identifier;
    platform::UserDefaults& m_defaults;
    QPointer<QWidget> m_view;
    QList<quint64> m_tokens;
};
