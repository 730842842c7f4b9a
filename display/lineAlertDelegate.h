#pragma once

#include <QString>

// What a line alert tells the one who showed it: the user closed it (reason
// "lineAlertWasClosedByUser"). The alert never removes itself.
class lineAlertDelegate {
public:
    virtual ~lineAlertDelegate() = default;
    virtual void removeAlert(const QString& reason) = 0;
};
