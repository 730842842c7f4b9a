#pragma once

#include <QString>

namespace platform {

// Renames the entry at from to to without ever replacing an entry already at to, the way the
// desktop's file moves refuse an existing target (rename(2) alone would silently replace it).
// Answers 0 on success, else an errno value: EEXIST when something is in the way, ENOENT when
// from is gone, and whatever else the system reports.
//
// Uses renameat2 with RENAME_NOREPLACE, so the test and the rename are one step. A file system
// without that flag (EINVAL) falls back to renameNoReplaceByTest. A rename that only changes the
// letter case of the name, on a file system that folds case (the target is the same entry as the
// source), goes through a unique temporary name in the same folder; when the second step finds the
// target taken after all, the entry is moved back and EEXIST is answered.
int renameNoReplace(const QString& from, const QString& to);

// The fallback: looks whether to exists (a link counts, it is not followed) and renames only when
// it does not. A competing process may create to between the look and the rename; file systems
// that support the atomic form never come here.
int renameNoReplaceByTest(const QString& from, const QString& to);

// Puts the entry at from in the place of the entry at to (both on one file system) and only then
// removes the old entry, links as links: until the new entry is in place the old one is whole, so a
// failure never loses it. The two are swapped in one step (renameat2 RENAME_EXCHANGE) and the old
// entry, now at from, is removed. Where the swap is not supported the old entry is first renamed
// aside to a hidden name in its folder, the new one renamed in without replacing, and the aside
// entry removed; when the second rename fails the old entry is put back. Answers 0 once the new
// entry is in place (oldRemoved tells whether the old one went entirely), else an errno value
// with both entries where they were.
int renameReplacing(const QString& from, const QString& to, bool* oldRemoved = nullptr);

} // namespace platform
