/*
 * Passes the reports of one FTP request on to the handlers its owner supplied. Final reports
 * compete for one flag, m_ended: the first to claim it is delivered and later ones are dropped,
 * while progress only reads the flag.
 */
#include "document/ftpRequestRelay.h"

ftpRequestRelay::ftpRequestRelay(handlers handlers)
    : m_handlers(std::move(handlers))
{ }

unsigned ftpRequestRelay::answeredOperations() const
{
    unsigned answers = didDropRequestOperation;
    if (m_handlers.listing)
        answers |= didFinishMakeFileListOperation;
    if (m_handlers.progress)
        answers |= didProgressDownloadOperation;
    if (m_handlers.data)
        answers |= didFinishDownloadWithDataTypeWithSuccessOperation;
    if (m_handlers.file)
        answers |= didFinishDownloadWithSuccessOperation;
    return answers;
}

void ftpRequestRelay::didFinishMakeFileList(const ftpListingResult& lists, const std::shared_ptr<requestFtp>& request)
{
    Q_UNUSED(request);
    // The handler is tested first, so a result nobody listens for does not claim the end and a
    // later drop is still passed on.
    if (m_handlers.listing && takeEnd())
        m_handlers.listing(this, lists);
}

void ftpRequestRelay::didProgressDownload(quint64 bytes, const QString& message)
{
    if (m_handlers.progress && !m_ended.load())
        m_handlers.progress(this, bytes, message);
}

void ftpRequestRelay::didFinishDownloadWithDataTypeWithSuccess(
    const ftpDownloadData& data, int32_t dataType, bool success)
{
    Q_UNUSED(dataType);
    if (m_handlers.data && takeEnd())
        m_handlers.data(this, data, success);
}

void ftpRequestRelay::didFinishDownloadWithSuccess(const QString& address, bool success)
{
    if (m_handlers.file && takeEnd())
        m_handlers.file(this, address, success);
}

void ftpRequestRelay::didDropRequest(const std::shared_ptr<requestFtp>& request)
{
    Q_UNUSED(request);
    // Here the end is claimed before the handler is tested: a drop ends the relay even without a
    // listener.
    if (takeEnd() && m_handlers.dropped)
        m_handlers.dropped(this);
}
