#include "tasks/fileInfoOperationReferrence.h"

fileInfoOperationReferrence::fileInfoOperationReferrence(QObject* browser)
    : m_browserCtr(browser)
    , m_identity(browser)
{ }

fileInfoOperationReferrence::fileInfoOperationReferrence(const fileInfoOperationReferrence& other)
    : m_count(other.m_count.load())
    , m_browserCtr(other.m_browserCtr)
    , m_identity(other.m_identity)
{ }

bool fileInfoOperationReferrence::isBrowser(const QObject* browser) const
{
    // A window that has gone matches nothing, not even a new one made at its old address.
    if (!browser)
        return !m_identity;
    return m_identity == browser && !m_browserCtr.isNull();
}
