#include "viewer/tavoPasteboard.h"

#include <QMimeData>

#include <map>

tavoPasteboard& tavoPasteboard::named(const QString& name)
{
    // Main thread only, like drags and drops.
    static std::map<QString, tavoPasteboard> boards;
    return boards[name];
}

void tavoPasteboard::setMimeData(std::unique_ptr<QMimeData> data)
{
    m_data = std::move(data);
}
