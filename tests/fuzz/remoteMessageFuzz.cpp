// The remote control's messages from any phone or any peer on the network: the first byte picks the
// transport. Bluetooth hands the decoder one whole write; TCP tries everything read so far at each
// CR LF, as the server does, up to its size bound. Whatever decodes is read as a command and answered.
#include "remote/remoconMessage.h"

#include <QByteArray>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

// The TCP server's bound on one message (remoconTcpServer::maximumMessageBytes).
constexpr size_t maximumMessageBytes = 64 * 1024;

void readAsCommand(const QVariantList& message)
{
    if (!remoconMessage::commandNumber(message))
        abort();
    (void)remoconMessage::integerElement(message, 1);
    (void)remoconMessage::stringElement(message, 1);
    (void)remoconMessage::encode(message);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1 || size > maximumMessageBytes + 1)
        return 0;
    const QByteArray bytes(reinterpret_cast<const char*>(data) + 1, qsizetype(size - 1));
    if (data[0] % 2 == 0) {
        if (const std::optional<QVariantList> message = remoconMessage::decode(bytes))
            readAsCommand(*message);
        return 0;
    }
    for (qsizetype at = bytes.indexOf("\r\n"); at >= 0; at = bytes.indexOf("\r\n", at + 1)) {
        if (const std::optional<QVariantList> message = remoconMessage::decodeLine(bytes.left(at + 2))) {
            readAsCommand(*message);
            break;
        }
    }
    return 0;
}
