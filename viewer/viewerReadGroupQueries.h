/*
 * Lets navigation ask a page group for bookmarks, neighbouring sources and effect progress without
 * requiring its static type to declare those queries. Each function tests at compile time whether
 * Group offers a call with a convertible result, and uses it if so. Otherwise all but the progress
 * query try a cast to readItemSourceGroup at run time, and a neutral answer is the last resort.
 * Nothing is cached, so each call reflects the group as it is.
 */
#pragma once

#include "document/readItemSourceGroup.h"
#include "document/readItemSourceGroupInterface.h"
#include "viewer/viewerRules.h"

#include <QList>
#include <QtGlobal>

#include <concepts>

// Page-model queries the navigation reads that the document interface may not offer yet: each asks
// the interface when it offers the query, else the real document, and otherwise answers as a
// document without bookmarks, sub-documents or effect remaking would.
namespace viewerReadGroupQueries {

template <typename Group = readItemSourceGroupInterface> QList<qint64> bookmarkedIndexes(const Group& group)
{
    // The test depends on Group, so the branch not taken is discarded and a type lacking the
    // member still compiles. A member whose result does not convert counts as missing:
    // readItemSourceGroup returns an optional index set, so it is handled by the cast below.
    if constexpr (requires {
                      {
                          group.bookmarkedIndexes()
                          } -> std::convertible_to<QList<qint64>>;
                  })
        return group.bookmarkedIndexes();
    else if (const auto* real = dynamic_cast<const readItemSourceGroup*>(&group)) {
        QList<qint64> indexes;
        // An unset optional and an empty set both give an empty list.
        if (const std::optional<platform::IndexSet> set = real->bookmarkedIndexes()) {
            for (const auto index : *set)
                indexes.append(static_cast<qint64>(index));
        }
        return indexes;
    } else
        return {};
}

template <typename Group = readItemSourceGroupInterface> qint64 firstIndexAtPreviousItemSource(const Group& group)
{
    // Only the static type counts here: a real document passed as the interface reaches its own
    // method through the cast.
    if constexpr (requires {
                      {
                          group.firstIndexAtPreviousItemSource()
                          } -> std::convertible_to<qint64>;
                  })
        return group.firstIndexAtPreviousItemSource();
    else if (const auto* real = dynamic_cast<const readItemSourceGroup*>(&group))
        return real->firstIndexAtPreviousItemSource();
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
    else if (const auto* real = dynamic_cast<const readItemSourceGroup*>(&group))
        return real->firstIndexAtNextItemSource();
    else
        return viewerNotFound;
}

// No cast is tried here, so a static type without the query reports false whatever object stands
// behind it.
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
