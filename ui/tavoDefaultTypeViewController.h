#pragma once

#include "ui/responderChain.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariant>

class QAction;
class QWidget;
class viewerControllerInterface;

// Base of the page-display controllers: a controller with a view widget that answers the Go menu's
// previous and next items, which it retitles for right-to-left reading.
class tavoDefaultTypeViewController : public QObject, public menuResponder {
    Q_OBJECT
public:
    // The Go menu items this controller retitles.
    static constexpr int movePreviousItemTag = 120;
    static constexpr int moveNextItemTag = 121;

    explicit tavoDefaultTypeViewController(QObject* parent = nullptr);
    ~tavoDefaultTypeViewController() override;

    QWidget* view() const;
    // Adopts view (it names this controller for the menus) and runs viewDidLoad. The view is owned by
    // its widget parent, or by this controller while it has none.
    void setView(QWidget* view);
    virtual void viewDidLoad();

    // Turn the page in the subclasses; nothing here.
    virtual void movePrevious(const QVariant& sender = {});
    virtual void moveNext(const QVariant& sender = {});

    // Items tagged 120 and 121 get "movePrevious:" / "Move Previous" or "moveNext:" / "Move Next",
    // exchanged when the viewer reads right to left and "shortcutSwappingInRtl" is not 0. YES always.
    bool validateMenuItem(QAction* item) override;
    bool respondsToAction(const QString& name) const override;
    void performAction(const QString& name, QAction* sender) override;

    // The viewer controlling the view's window, or null.
    viewerControllerInterface* viewerOfWindow() const;

private:
    QPointer<QWidget> m_view;
};
