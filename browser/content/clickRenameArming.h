#pragma once

#include "platform/Coalescer.h"

#include <QtGlobal>

#include <functional>
#include <memory>

// Click-to-rename, as the list and the folder tree share it: a first click arms a row (and a
// column), the arming delay makes it ready, and a further click on the armed name opens its editor a
// moment later. A click that changes the selection disarms first (the owner calls disarm), so a
// double click never edits. Delays run on the owner's clock. Main thread.
class clickRenameArming {
public:
    static constexpr double armDelay = 0.5;
    static constexpr double startDelay = 0.2;

    // What the owner knows about a click.
    struct click {
        qint64 row = -1;
        qint64 column = 0;
        // The clicked row is a row of the view.
        bool rowInRange = false;
        // The armed row is still one that may be renamed in place.
        bool armedRowRenamable = false;
        // Whether the pointer lies on the clicked cell's text; asked only when needed.
        std::function<bool()> overText;
    };

    // startEditing runs when the start delay of a click on a ready name has passed.
    clickRenameArming(std::function<void()> startEditing, std::shared_ptr<platform::Clock> clock);

    qint64 armedRow() const { return m_row; }
    qint64 armedColumn() const { return m_column; }
    void arm(qint64 row, qint64 column)
    {
        m_row = row;
        m_column = column;
    }
    // The arm and its readiness go together: the arming delay of a row left must not make the next
    // armed row ready at once.
    void disarm()
    {
        m_row = -1;
        m_canRename = false;
        stopRenameTimer();
    }
    bool canRename() const { return m_canRename; }
    void setCanRename(bool value) { m_canRename = value; }

    // One single click, after any selection change it made.
    void doClick(const click& facts);

    void startRenameTimer(double seconds);
    void stopRenameTimer();
    bool isRenameTimerPending() const;
    bool isEditStartPending() const;
    // Stops both delays (the owner goes away or a double click came).
    void cancelAll();

private:
    qint64 m_row = -1;
    qint64 m_column = -1;
    bool m_canRename = false;
    std::unique_ptr<platform::Coalescer> m_renameTimer;
    std::unique_ptr<platform::Coalescer> m_editStartTimer;
};
