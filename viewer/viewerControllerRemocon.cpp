// The remote control's switch and the row that names who is connected: the viewer's side of it.
#include "viewer/viewerController.h"

#include "document/readItemSourceGroupInterface.h"
#include "platform/DispatchQueue.h"
#include "platform/NotificationCenter.h"
#include "ui/responderChain.h"
#include "viewer/loadingController.h"
#include "viewer/remoconControllerInterface.h"
#include "viewer/tavoViewerWindow.h"

#include <QAction>
#include <QCoreApplication>
#include <QMenu>
#include <QMenuBar>
#include <QStringList>

// Switches the remote control connection on and off and reports it on the loading overlay. The
// toggle does nothing while a book is loading; otherwise it stops a running remote, or opens the
// overlay, marks the attempt in m_isProgressConnection and asks for a connection.
// remoconIsConnected and remoconIsDisconnected take the outcome, and both go through
// closeBTLoadingStatusView, which clears the mark and closes the overlay. The menu rows read the
// remote's state afresh at each validation.
void viewerController::toggleVellomirConnection(QObject*)
{
    if (m_readGroup && m_readGroup->isProgressLoading())
        return;
    remoconControllerInterface* remote = remoconControllerInterface::sharedInstance();
    if (remote && remote->isRunning()) {
        toggleLoadingStatusView(false, 1);
        remote->VellomirConnectOff();
        return;
    }
    toggleLoadingStatusView(true, 1);
    if (m_loadingCtr)
        m_loadingCtr->displayString(QCoreApplication::translate("viewerController", "Try Connect to Vellomir..."));
    // Set before VellomirConnectOn, so that an answer arriving during that call can clear it; set
    // afterwards, it would stay true.
    m_isProgressConnection = true;
    if (remote) {
        remote->VellomirConnectOn();
        return;
    }
    // Without a remote control nothing will ever answer: it says so on the next turn, so that no
    // viewer stays connecting.
    platform::mainQueue()->async([] {
        platform::NotificationCenter::defaultCenter().post(QString::fromLatin1(remoconIsDisconnectedNotification));
    });
}

void viewerController::stopRemoteControl()
{
    // With no remote there is nothing to switch off, so the overlay is closed directly, with the
    // disconnected message.
    if (remoconControllerInterface* remote = remoconControllerInterface::sharedInstance())
        remote->VellomirConnectOff();
    else
        closeBTLoadingStatusView(1);
}

void viewerController::remoconIsConnected()
{
    closeBTLoadingStatusView(0);
    m_isRemoconConnected = true;
}

void viewerController::remoconIsDisconnected()
{
    closeBTLoadingStatusView(1);
    m_isRemoconConnected = false;
}

// Takes 0 for connected and 1 for disconnected. Another value shows no text, but the mark is still
// cleared and the overlay still closed.
void viewerController::closeBTLoadingStatusView(int message)
{
    // Only a viewer showing the connection overlay has somewhere to say it.
    if (m_loadingCtr && (message == 0 || message == 1)) {
        m_loadingCtr->displayString(
            QCoreApplication::translate("viewerController", message == 0 ? "Connected." : "Disconnected."));
    }
    m_isProgressConnection = false;
    toggleLoadingStatusView(false, 1);
}

bool viewerController::validateVellomirConnectionItem(QAction* item)
{
    const remoconControllerInterface* remote = remoconControllerInterface::sharedInstance();
    // The text follows isRunning, the same test the toggle uses, so a remote that runs without any
    // peer already offers to disconnect.
    item->setText(QCoreApplication::translate(
        "viewerController", remote && remote->isRunning() ? "Disconnect with Vellomir" : "Connect with Vellomir..."));
    return true;
}

bool viewerController::validateRemoconPeersItem(QAction* item)
{
    const remoconControllerInterface* remote = remoconControllerInterface::sharedInstance();
    QStringList names;
    for (const remoconPeer& peer : remote ? remote->connectedPeers() : QList<remoconPeer>()) {
        names << (peer.via == remoconPeer::bluetoothTransport
                ? QCoreApplication::translate("viewerController", "%1 (Bluetooth)").arg(peer.name)
                : QCoreApplication::translate("viewerController", "%1 (folders)").arg(peer.name));
    }
    item->setText(
        QCoreApplication::translate("viewerController", "Connected: %1").arg(names.join(QStringLiteral(", "))));
    // Hidden without peers, since the text would then name nobody.
    item->setVisible(!names.isEmpty());
    // Never enabled: the row only informs and has no command to run.
    return false;
}

void viewerController::refreshRemoconPeersRow()
{
    tavoViewerWindow* own = window();
    // The cast gives null when the window's menu widget is not a QMenuBar, and the refresh then
    // does nothing.
    auto* bar = own ? qobject_cast<QMenuBar*>(own->menuWidget()) : nullptr;
    if (!bar)
        return;
    for (QAction* top : bar->actions()) {
        // Only rows directly in a top-level menu are looked at, not those in submenus; an entry
        // without a menu counts as empty.
        for (QAction* item : top->menu() ? top->menu()->actions() : QList<QAction*>()) {
            if (item->property(responderChain::actionNameProperty).toString() == QLatin1String("remoconPeers:"))
                item->setEnabled(validateRemoconPeersItem(item));
        }
    }
}
