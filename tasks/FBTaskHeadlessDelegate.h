#pragma once

#include "tasks/FBTaskOperationDelegate.h"

class FBFileManager;

// The tasks' delegate while no task window shows them: a conflict is answered with Skip and a
// failure, missing space or missing permission with Stop, so nothing is overwritten and nothing
// waits unseen; each task registers its undo and leaves the list at its end.
class FBTaskHeadlessDelegate : public FBTaskOperationDelegate {
public:
    explicit FBTaskHeadlessDelegate(FBFileManager& manager);

    void taskStatusWasUpdated(const std::shared_ptr<FBTaskOperation>& task, bool needsChangeView) override;
    void taskDidFinished(const std::shared_ptr<FBTaskOperation>& task, signed char result) override;

private:
    FBFileManager& m_manager;
};
