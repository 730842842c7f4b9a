#pragma once

#include <QString>
#include <QtGlobal>

#include <memory>

class readItemSourceInterface;

// A viewer's document: the sources it was made from and their pages, as its neighbours see it.
class readItemSourceGroupInterface {
public:
    virtual ~readItemSourceGroupInterface() = default;
    // YES when a source has path as its full path (an image file stands for its parent folder), or a
    // source taken from inside an enclosing source has that enclosing path; NO without sources.
    virtual bool sourceGroupHasPath(const QString& path) const = 0;
    // YES while the sources are still being made.
    virtual bool isProgressLoading() const = 0;
    // The page count, the sum of the page counts of the sources.
    virtual qint64 numberOfItems() const = 0;
    // Zero-based index of the current page.
    virtual qint64 currentIndex() const = 0;
    // The source that holds that page, or null when none does.
    virtual std::shared_ptr<readItemSourceInterface> itemSourceAtIndex(qint64 index) const = 0;
};
