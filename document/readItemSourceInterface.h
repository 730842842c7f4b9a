#pragma once

#include <QString>

// One source of a viewer document (an archive, a folder, a PDF …), as its neighbours see it.
class readItemSourceInterface {
public:
    virtual ~readItemSourceInterface() = default;
    // The source's display name, set when the source is opened.
    virtual QString title() const = 0;
};
