#pragma once

#include <QToolBar>

#include <memory>

class QAction;
class menuResponder;

namespace platform {
class Coalescer;
}

// A toolbar whose custom-view items are refreshed by the objects that perform their actions:
// validateVisibleItems asks every responder around each visible item's view (its view controllers
// outward, the window's controller, the application delegate) that takes the item's action.
// A toolbar that revalidates after input does so once per pass of the event loop after a key, a
// click or a focus change reached the application.
class tavoToolbar : public QToolBar {
    Q_OBJECT
public:
    explicit tavoToolbar(QWidget* parent = nullptr);
    explicit tavoToolbar(const QString& title, QWidget* parent = nullptr);
    ~tavoToolbar() override;

    virtual void validateVisibleItems();
    // Revalidates at the next pass of the event loop (many requests, one validation).
    void validateVisibleItemsSoon();
    // The responders asked for one item shown as view, in order, each once.
    static QList<menuResponder*> respondersAround(const QWidget* view);

protected:
    // Starts revalidating after input anywhere in the application.
    void revalidateAfterInput();
    bool eventFilter(QObject* watched, QEvent* event) override;
    // Drops a revalidation still waiting (a toolbar going away).
    void cancelRevalidation();

private:
    std::unique_ptr<platform::Coalescer> m_revalidate;
};
