#pragma once

#include <QList>

#include <memory>

class FileSystemItem;

// One before-and-after description of the children of one or two folders of the folder tree: the
// children in their old order under originParent, in their new order under targetParent, and the
// rows to redraw. A value; copies share the lists until one is changed.
struct FBOutlineViewItemSet {
    std::shared_ptr<FileSystemItem> originParent;
    QList<std::shared_ptr<FileSystemItem>> originItems;
    std::shared_ptr<FileSystemItem> targetParent;
    QList<std::shared_ptr<FileSystemItem>> targetItems;
    QList<std::shared_ptr<FileSystemItem>> reloadItems;
    bool hasOriginItems = true;
    bool hasTargetItems = true;
};
