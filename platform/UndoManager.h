#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <optional>

namespace platform {

// Undo and redo of a window's changes. Everything registered during one turn of the main loop is
// one group, undone and redone together. Undoing runs a group's actions last first; what they
// register becomes one redo group, and what a redo registers becomes one undo group again. A new
// registration made outside undo and redo forgets the redo groups. Main thread only.
class UndoManager : public QObject {
    Q_OBJECT
public:
    explicit UndoManager(QObject* parent = nullptr);
    ~UndoManager() override;

    // Registers action to undo a change of target. The action is skipped when target is gone by then.
    void registerUndo(QObject* target, std::function<void()> action);
    // Names the group being registered (the last name given wins), e.g. "Auto Trim White Borders".
    void setActionName(const QString& name);

    void undo();
    void redo();
    bool canUndo() const;
    bool canRedo() const;
    // The names of the groups undo and redo would run; empty when there is none or it has no name.
    QString undoActionName() const;
    QString redoActionName() const;
    bool isUndoing() const { return m_state == state::undoing; }
    bool isRedoing() const { return m_state == state::redoing; }

    // The most groups kept for undo; the oldest go first. 0 keeps every group.
    int levelsOfUndo() const { return m_levels; }
    void setLevelsOfUndo(int levels);
    // Forgets every action registered for target.
    void removeAllActionsWithTarget(QObject* target);
    void removeAllActions();

Q_SIGNALS:
    // The undo or redo stack changed.
    void changed();

private:
    struct entry {
        QPointer<QObject> target;
        std::function<void()> action;
    };
    struct group {
        QList<entry> entries;
        QString name;
    };
    enum class state { idle, undoing, redoing };

    // The group registrations go to now, opened on first use.
    group& openGroup();
    void closeOpenGroup();
    void run(QList<group>& from, QList<group>& to, state running);
    void trim();

    QList<group> m_undoStack;
    QList<group> m_redoStack;
    // The group of this loop turn's registrations (idle state), or of the undo or redo that runs.
    std::optional<group> m_open;
    bool m_closeScheduled = false;
    state m_state = state::idle;
    int m_levels = 0;
};

} // namespace platform
