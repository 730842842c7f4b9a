#pragma once

#include "items/fileItemSource.h"
#include "items/fileItemSourceSorting.h"

#include <QSet>
#include <QString>

#include <deque>
#include <optional>
#include <vector>

// What one run of an item source keeps while it lists: touched only by the run's steps, which
// follow one another on the making queue (never two at once), so it needs no lock of its own.
struct fileItemSource::RunState {
    quint64 runId = 0;
    bool spotLight = false;
    bool searchInDirectory = false;
    browserValues browser;
    // The sort of the run; while merging is possible, the keys of every listed item, read once and
    // never moved (a deque keeps their places), and the list's order as pointers to them, so sorting
    // a batch and merging it move plain pointers instead of copying keys.
    std::optional<itemSourceSortKeys> sortKeys;
    std::deque<itemSourceSortKeys::entry> keyedRecords;
    std::vector<const itemSourceSortKeys::entry*> keyedList;
    // Distinct values met so far, for the sub-lists.
    QSet<QString> categories;
    QSet<QString> writers;
    // FTP: the folder paths listed or queued in this run, and the items of the folder being listed.
    QSet<QString> ftpFolders;
    itemList ftpBatch;
};

// One entry a local walk took: its path and, when the walk read them, its own attributes.
struct itemSourceWalkEntry {
    QString path;
    bool known = false; // the walk read the attributes below
    bool isLink = false;
    bool isDir = false;
};
