#pragma once

#include <QVariant>

// A one-way conversion of a shown value, named by the windows' bindings. An invalid QVariant stands
// for nothing: nothing in gives nothing out, and so does a value the conversion cannot read.
class valueTransformer {
public:
    virtual ~valueTransformer() = default;
    virtual QVariant transformedValue(const QVariant& value) const = 0;
};
