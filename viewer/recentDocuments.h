#pragma once

#include <QList>
#include <QUrl>

// The program's list of recently opened documents, newest first, kept in memory for this run (the
// desktop's shared list is not written).
void noteRecentDocument(const QUrl& url);
QList<QUrl> recentDocuments();
void clearRecentDocuments();
