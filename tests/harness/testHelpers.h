#pragma once

#include <QString>

#include <functional>

namespace tavrintest {

// Spins the Qt event loop until pred() holds or timeoutMs passes; returns pred()'s last answer.
// Tests wait on conditions this way, never on fixed sleeps.
bool waitUntil(const std::function<bool()>& pred, int timeoutMs = 5000);

// Runs the event loop for the events already posted (and those they post in turn, once).
void processEvents();

// The source tree and build tree, as ctest passes them (empty when run by hand elsewhere).
QString sourceDir();
QString binaryDir();

// A fresh folder inside the build tree (not /tmp, which may be tmpfs without user attributes),
// removed with its content when the object goes.
class BuildTreeTempDir {
public:
    BuildTreeTempDir();
    // A fresh folder under root instead of the build tree.
    explicit BuildTreeTempDir(const QString& root);
    ~BuildTreeTempDir();
    BuildTreeTempDir(const BuildTreeTempDir&) = delete;
    BuildTreeTempDir& operator=(const BuildTreeTempDir&) = delete;
    QString path() const { return m_path; }
    QString filePath(const QString& name) const { return m_path + QLatin1Char('/') + name; }

private:
    QString m_parent;
    QString m_path;
};

// A temp folder that counts as a volume's files: a build tree under a system folder (/tmp, /var, /run, ...)
// would hide the tests' mount points, disks and shares, so this one then lies under the home folder's cache.
class ListedTempDir : public BuildTreeTempDir {
public:
    ListedTempDir();
};

} // namespace tavrintest
