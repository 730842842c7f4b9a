#include "platform/Pasteboard.h"

#include <map>
#include <memory>

namespace platform {

Pasteboard& Pasteboard::named(const QString& name)
{
    static std::map<QString, std::unique_ptr<Pasteboard>> boards;
    std::unique_ptr<Pasteboard>& board = boards[name];
    if (!board)
        board.reset(new Pasteboard(name));
    return *board;
}

} // namespace platform
