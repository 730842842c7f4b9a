#pragma once

#include "archivedFileItem.h"

#include <QVariantList>
#include <QVariantMap>

#include <memory>
#include <vector>

// The folder tree of an archive's flat listing, for the list preview. Built once from the info
// dictionaries (in display order), at most qlFileListMaxLimit of them, then only read.
// A parent is found by its whole path prefix, so a/2.jpg under y/ never lands in x/a, and building
// costs one hash lookup per path component. Entries deeper than maxComponents are left out: the
// rendering recurses once per level and the listing comes from untrusted files.
class archivedFile {
public:
    static constexpr qsizetype maxComponents = 256;

    explicit archivedFile(const QVariantList& infoDicts);

    // The top-level items in creation order; empty when no entry was added.
    const std::vector<std::shared_ptr<archivedFileItem>>& fileItems() const { return m_fileItems; }

    // True when the entry says it is a folder, or when its path has no extension.
    static bool getFinalIsDirectoryAtInfoDict(const QVariantMap& infoDict);

private:
    void makeChildrenWithPaths(const QVariantList& infoDicts);

    std::vector<std::shared_ptr<archivedFileItem>> m_fileItems;
};
