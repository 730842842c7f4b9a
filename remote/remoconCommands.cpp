// The remote control's command set over Bluetooth LE: what each command number makes the front viewer
// do, and the reply it gets. The table is the protocol; the code below only reads it.
#include "remote/remoconController.h"

#include "document/readItemSourceGroupInterface.h"
#include "remote/remoconMessage.h"
#include "viewer/viewerController.h"

#include <optional>

namespace {

enum replyKind : int {
    noReply,
    // ["2000", the current page index], read once the page move has ended (btSendPageReply)
    pageReply,
    // ["1015", the index last chosen on the position bar], only while the thumbnails show one
    positionBarReply,
    // ["3000", right to left, two pages shown], as boolean numbers
    stateReply,
    // ["3001", this machine's address, the TCP port]
    addressReply,
};

// Acts on the viewer; false when the message lacks an element the action needs (it is then ignored).
using viewerAction = bool (*)(viewerController&, const QVariantList&);

struct btCommand {
    qint64 number;
    viewerAction act;
    // Left out while the viewer shows a sheet; the reply goes all the same.
    bool needsNoSheet;
    replyKind reply;
};

qint64 currentIndexOf(const viewerController& viewer)
{
    const std::shared_ptr<readItemSourceGroupInterface> group = viewer.readGroup();
    return group ? group->currentIndex() : 0;
}

template <void (viewerController::*operation)(QObject*)>
bool withNilSender(viewerController& viewer, const QVariantList&)
{
    (viewer.*operation)(nullptr);
    return true;
}

template <void (viewerController::*operation)()> bool plain(viewerController& viewer, const QVariantList&)
{
    (viewer.*operation)();
    return true;
}

// Page events of the viewer's moves.
constexpr int goToEvent = 0;
constexpr int previousEvent = 2;
constexpr int nextEvent = 3;
// The "transitionEffect" setting; 1 the push of a turned page.
constexpr int settingTransition = -1;
constexpr int pushTransition = 1;

bool moveToPage(viewerController& viewer, const QVariantList& message)
{
    const std::optional<qint64> index = remoconMessage::integerElement(message, 1);
    if (!index)
        return false;
    // The viewer leaves out an index outside its pages.
    viewer.moveTo(*index, goToEvent, settingTransition);
    return true;
}

template <int event> bool turnWithPush(viewerController& viewer, const QVariantList&)
{
    viewer.moveTo(currentIndexOf(viewer), event, pushTransition);
    return true;
}

const btCommand btCommands[] = {
    { 1000, &withNilSender<&viewerController::movePreviousAtViewer>, true, pageReply },
    { 1001, &withNilSender<&viewerController::moveNextAtViewer>, true, pageReply },
    { 1002, &withNilSender<&viewerController::shiftPrevious>, true, pageReply },
    { 1003, &withNilSender<&viewerController::shiftNext>, true, pageReply },
    { 1004, &withNilSender<&viewerController::skipPrevious>, true, pageReply },
    { 1005, &withNilSender<&viewerController::skipNext>, true, pageReply },
    { 1006, nullptr, false, pageReply },
    { 1007, nullptr, false, pageReply },
    { 1008, &withNilSender<&viewerController::moveToFirst>, false, pageReply },
    { 1009, &withNilSender<&viewerController::moveToLast>, false, pageReply },
    { 1010, &withNilSender<&viewerController::openPreviousFile>, false, pageReply },
    { 1011, &withNilSender<&viewerController::openNextFile>, false, pageReply },
    { 1012, &plain<&viewerController::startSlideshow>, false, pageReply },
    { 1013, &plain<&viewerController::stopSlideshow>, false, pageReply },
    { 1014, nullptr, false, noReply },
    { 1015, nullptr, false, positionBarReply },
    { 1016, &moveToPage, false, pageReply },
    { 1017, &turnWithPush<nextEvent>, true, pageReply },
    { 1018, &turnWithPush<previousEvent>, true, pageReply },
    { 3000, nullptr, false, stateReply },
    { 3001, nullptr, false, addressReply },
};

// Any number the table does not name gets the page reply.
constexpr btCommand otherCommand { 0, nullptr, false, pageReply };

const btCommand& btCommandNumbered(qint64 number)
{
    for (const btCommand& command : btCommands) {
        if (command.number == number)
            return command;
    }
    return otherCommand;
}

} // namespace

void remoconController::btRecvData(const QByteArray& data)
{
    // Nothing is read while no viewer is in front.
    viewerController* viewer = frontViewer();
    if (!viewer)
        return;
    const std::optional<QVariantList> message = remoconMessage::decode(data);
    if (!message)
        return;
    performBtCommand(*viewer, *remoconMessage::commandNumber(*message), *message);
}

void remoconController::performBtCommand(viewerController& viewer, qint64 number, const QVariantList& message)
{
    const btCommand& command = btCommandNumbered(number);
    if (command.act && !(command.needsNoSheet && viewer.hasAttachedSheet())) {
        if (!command.act(viewer, message))
            return;
    }
    switch (command.reply) {
    case noReply:
        return;
    case pageReply:
        btSendPageReply(&viewer);
        return;
    case positionBarReply:
        if (viewer.hasThumbnails() && viewer.progressBarLastSelectedIndex() != -1)
            btSendData(remoconMessage::reply(1015, viewer.progressBarLastSelectedIndex()));
        return;
    case stateReply:
        btSendData({ QStringLiteral("3000"), viewer.isRtl(), viewer.isDisplaySpreadAtView() });
        return;
    case addressReply:
        btSendData({ QStringLiteral("3001"), getIPAddress(), QString::number(tcpPort()) });
        return;
    }
}
