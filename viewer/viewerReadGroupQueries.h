#pragma once

#include "document/readItemSourceGroupInterface.h"
#include "viewer/viewerRules.h"

#include <QList>
#include <QtGlobal>

#include <concepts>

// Page-model queries the navigation reads that a document may not answer yet: each asks the
// document when its interface offers the query and otherwise answers as a document without
// bookmarks, sub-documents or effect remaking would.
namespace viewerReadGroupQueries {

template <typename Group = readItemSourceGroupInterface> QList<qint64> bookmarkedIndexes(const Group& group)
{
    if constexpr (requires {
                      {
                          group.bookmarkedIndexes()
                          } -> std::convertible_to<QList<qint64>>;
                  })
        return group.bookmarkedIndexes();
    else
        return {};
}

template <typename Group = readItemSourceGroupInterface> qint64 firstIndexAtPreviousItemSource(const Group& group)
{
    if constexpr (requires {
                      {
                          group.firstIndexAtPreviousItemSource()
                          } -> std::convertible_to<qint64>;
                  })
        return group.firstIndexAtPreviousItemSource();
    else
        return viewerNotFound;
}

template <typename Group = readItemSourceGroupInterface> qint64 firstIndexAtNextItemSource(const Group& group)
{
    if constexpr (requires {
                      {
                          group.firstIndexAtNextItemSource()
                          } -> std::convertible_to<qint64>;
                  })
        return group.firstIndexAtNextItemSource();
    else
        return viewerNotFound;
}

template <typename Group = readItemSourceGroupInterface> bool isProgressUpdateEffectedData(const Group& group)
{
    if constexpr (requires {
                      {
                          group.isProgressUpdateEffectedData()
                          } -> std::convertible_to<bool>;
                  })
        return group.isProgressUpdateEffectedData();
    else
        return false;
}

} // namespace viewerReadGroupQueries
