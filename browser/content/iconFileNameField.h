#pragma once

#include "platform/Coalescer.h"

#include <QList>
#include <QString>

#include <memory>

// The click-to-rename state of the grid's name lines, keyed by entry (its full path): idle, armed
// (the next click on that entry's name starts editing) or editing. Every mouse-down on a name
// schedules an arming half a second later without cancelling earlier ones; a double click cancels
// every pending arming and disarms. The delay runs on a platform clock, which tests replace. Main
// thread only.
class iconFileNameField {
public:
    static constexpr double armDelay = 0.5;

    enum class clickResult { none, startEdit, doubleClick };

    explicit iconFileNameField(std::shared_ptr<platform::Clock> clock = platform::Clock::system());
    ~iconFileNameField();
    iconFileNameField(const iconFileNameField&) = delete;
    iconFileNameField& operator=(const iconFileNameField&) = delete;

    // A mouse-down on the name of the entry key, with the platform's click count.
    clickResult mouseDown(const QString& key, int clickCount);
    // Arms the entry's name.
    void setTimeLagForDoubleClickEditing(const QString& key);
    // Cancels every pending arming and disarms.
    void setCannotRename();
    bool canRename(const QString& key) const;
    int pendingArmings() const;

    // Editing: the entry whose name is edited (empty when none).
    bool isProgressRename() const { return !m_renamingKey.isEmpty(); }
    const QString& renamingKey() const { return m_renamingKey; }
    void beginEditing(const QString& key) { m_renamingKey = key; }
    // The edit ended: idle again.
    void endEditing();

private:
    struct shared;
    std::shared_ptr<platform::Clock> m_clock;
    std::shared_ptr<shared> m_shared;
    QString m_renamingKey;
};
