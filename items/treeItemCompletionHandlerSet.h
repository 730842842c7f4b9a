#pragma once

#include <QList>
#include <QString>

#include <functional>
#include <memory>

class FileSystemItem;
class makeTreeItemOperation;

// (isComplete, stop, item, isRoot, result, itemStatus, subItem, expandItem, pathString)
using makeTreeItemCompletionHandler
    = std::function<void(bool, bool*, const std::shared_ptr<FileSystemItem>&, bool, qint32, qint32,
        const std::shared_ptr<FileSystemItem>&, const QList<std::shared_ptr<FileSystemItem>>&, const QString&)>;

// Pairs a making operation with its caller's callback.
class treeItemCompletionHandlerSet {
public:
    treeItemCompletionHandlerSet(
        makeTreeItemCompletionHandler handler, const std::shared_ptr<makeTreeItemOperation>& operation)
        : completionHandler(std::move(handler))
        , operation(operation)
    { }

    makeTreeItemCompletionHandler completionHandler;
    std::weak_ptr<makeTreeItemOperation> operation;
};
