#pragma once

#include <QByteArray>
#include <QString>

namespace platform {

// The most names writeNewFile tries for one file: the name itself, then "name 2.ext" … "name 1000.ext".
constexpr int writeNewFileMaxNames = 1000;

// Writes bytes as a new file in folder and answers its path, or null when nothing was written.
//
// name is data (a page's title, an entry name from another program's drag): it becomes one file
// name through TempFolder::sanitizedFileName, so "/", "..", NUL and over-long names can neither
// leave folder nor fail the write. The bytes go to a hidden temporary file in folder first, flushed
// to the disk, and are then moved in with renameNoReplace: nothing already in folder is replaced,
// and a link standing at the name is neither followed nor replaced. When the name is taken, "name
// 2.ext", "name 3.ext" … are tried in turn. A failure leaves no temporary file behind.
//
// Safe on any thread; error, when given, receives 0 or the errno value of the failure.
QString writeNewFile(const QString& folder, const QString& name, const QByteArray& bytes, int* error = nullptr);

// The candidate name writeNewFile tries at attempt n (1 = name itself): " n" goes before the
// extension ("page.jpg" → "page 2.jpg"; a name whose only dot leads has no extension).
QString writeNewFileCandidateName(const QString& name, int attempt);

// Writes bytes to path with writeWholeFile: a temporary file in the same folder, flushed and then renamed
// over path: a reader sees the old file or the new one, never a part. A link at path is replaced as
// a link, not followed. False (and no temporary file left) when anything fails; the old file is then
// untouched.
bool writeFileReplacing(const QString& path, const QByteArray& bytes, int* error = nullptr);

} // namespace platform
