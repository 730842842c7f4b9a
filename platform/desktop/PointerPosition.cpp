/*
 * Answers where the pointer is from a replaceable function kept for the life of the process, and
 * from QCursor while that function is empty.
 */
#include "platform/desktop/PointerPosition.h"

#include <QCursor>

namespace platform {

namespace {

std::function<QPoint()>& source()
{
    static std::function<QPoint()> installed;
    return installed;
}

} // namespace

QPoint pointerPosition()
{
    const std::function<QPoint()>& installed = source();
    return installed ? installed() : QCursor::pos();
}

void setPointerPositionSource(std::function<QPoint()> replacement)
{
    source() = std::move(replacement);
}

} // namespace platform
