#pragma once

#include <QString>

namespace generatortest {

// The reader fixtures, made once per run by the archive fixture script into the build tree.
QString fixture(const QString& name);

} // namespace generatortest
