#pragma once

#include "platform/Operation.h"

#include <memory>
#include <optional>

class fileItemSourceManager;

// The initial pass over a new list: asks the manager for the file information of every listed item,
// files before folders and each group in display order, so that the visible sizes arrive first. Stops
// before the next item once it is cancelled, the manager has gone, a new listing is being made or the
// list is empty.
class waitingInitialInfoOperation : public platform::Operation {
public:
    // fileSortOrder is the browser's order, read on the main thread when the pass is queued (a worker
    // never calls into a window's controller); without it the list keeps its own order.
    static std::shared_ptr<waitingInitialInfoOperation> initWithItemManager(
        const std::weak_ptr<fileItemSourceManager>& itemManager, bool withFolder,
        std::optional<int> fileSortOrder = std::nullopt);

    std::shared_ptr<fileItemSourceManager> itemManager() const { return m_itemManager.lock(); }
    bool withFolder() const { return m_withFolder; }

    void main() override;

private:
    waitingInitialInfoOperation(
        const std::weak_ptr<fileItemSourceManager>& itemManager, bool withFolder, std::optional<int> fileSortOrder);

    const std::weak_ptr<fileItemSourceManager> m_itemManager;
    const bool m_withFolder;
    const std::optional<int> m_fileSortOrder;
};
