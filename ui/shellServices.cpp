/*
 * Holds the installed shell in one guarded pointer, which reads null again once the shell is
 * destroyed.
 */
#include "ui/shellServices.h"

#include <QPointer>

namespace {

QPointer<shellServices>& installedShell()
{
    static QPointer<shellServices> shell;
    return shell;
}

} // namespace

shellServices* shellServices::shared()
{
    return installedShell().data();
}

void shellServices::setShared(shellServices* shell)
{
    installedShell() = shell;
}
