#pragma once

#include <QString>

#include <functional>

namespace platform {

// Writes "className>method: message" to the system log (syslog). Control characters in the parts
// are written as escapes, so outside text cannot forge further log lines. Never pass a password.
void systemLog(const QString& className, const QString& method, const QString& message);

// Receives each line instead of the system log; tests install one to see what was written.
using SystemLogSink = std::function<void(const QString& line)>;

// Installs sink in place of syslog; an empty function restores syslog. Returns the sink it replaced.
SystemLogSink setSystemLogSink(SystemLogSink sink);

} // namespace platform
