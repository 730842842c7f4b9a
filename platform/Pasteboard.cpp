#include "platform/Pasteboard.h"

#include <QMimeData>

#include <map>

namespace platform {

Pasteboard::Pasteboard(const QString& name)
    : m_name(name)
{ }

Pasteboard::~Pasteboard() = default;

Pasteboard& Pasteboard::named(const QString& name)
{
    static std::map<QString, std::unique_ptr<Pasteboard>> boards;
    std::unique_ptr<Pasteboard>& board = boards[name];
    if (!board)
        board.reset(new Pasteboard(name));
    return *board;
}

void Pasteboard::clearContents()
{
    m_data.reset();
}

void Pasteboard::setMimeData(std::unique_ptr<QMimeData> data)
{
    m_data = std::move(data);
}

} // namespace platform
