#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace platform {

// Thin wrappers over the extended-attribute calls, following links like the other file queries.
// Each call reports the errno of a failure so callers can tell "absent" from "refused".
class Xattr {
public:
    // Values larger than maxSize are refused with E2BIG before anything is allocated for them.
    static std::optional<QByteArray> get(
        const QString& path, const char* name, qsizetype maxSize, int* error = nullptr);
    static bool set(const QString& path, const char* name, const QByteArray& value, int* error = nullptr);
    // Removing an attribute that is not there counts as success.
    static bool remove(const QString& path, const char* name, int* error = nullptr);
};

} // namespace platform
