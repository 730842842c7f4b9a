// The remote control's switch and the row that names who is connected: the viewer's side of it.
#include "viewer/viewerController.h"

#include "document/readItemSourceGroupInterface.h"
#include "ui/responderChain.h"
#include "viewer/remoconControllerInterface.h"
#include "viewer/tavoViewerWindow.h"

#include <QAction>
#include <QCoreApplication>
#include <QMenu>
#include <QMenuBar>
#include <QStringList>

void viewerController::toggleVellomirConnection(QObject*)
{
    remoconControllerInterface* remote = remoconControllerInterface::sharedInstance();
    if (!remote || (m_readGroup && m_readGroup->isProgressLoading()))
        return;
    if (remote->isRunning()) {
        m_isProgressConnection = false;
        remote->VellomirConnectOff();
        return;
    }
    remote->VellomirConnectOn();
    m_isProgressConnection = true;
}

bool viewerController::validateVellomirConnectionItem(QAction* item)
{
    const remoconControllerInterface* remote = remoconControllerInterface::sharedInstance();
    item->setText(QCoreApplication::translate(
        "viewerController", remote && remote->isRunning() ? "Disconnect with Vellomir" : "Connect with Vellomir..."));
    return remote != nullptr;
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
    item->setVisible(!names.isEmpty());
    return false;
}

void viewerController::refreshRemoconPeersRow()
{
    tavoViewerWindow* own = window();
    auto* bar = own ? qobject_cast<QMenuBar*>(own->menuWidget()) : nullptr;
    if (!bar)
        return;
    for (QAction* top : bar->actions()) {
        for (QAction* item : top->menu() ? top->menu()->actions() : QList<QAction*>()) {
            if (item->property(responderChain::actionNameProperty).toString() == QLatin1String("remoconPeers:"))
                item->setEnabled(validateRemoconPeersItem(item));
        }
    }
}
