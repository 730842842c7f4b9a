#pragma once

#include "app/valueTransformer.h"

// The five conversions the windows' bindings name; each is one small rule over valueTransformer.

// 0 shows as an empty field; another number as its text; text as itself.
class zeroValueTransformer : public valueTransformer {
public:
    QVariant transformedValue(const QVariant& value) const override;
};

// A number n (halves rounded away from zero) as the size n × n (QSizeF).
class valueToSizeTransformer : public valueTransformer {
public:
    QVariant transformedValue(const QVariant& value) const override;
};

// The value's 32-bit whole number plus one, as a 64-bit number (so the largest one does not wrap).
class addOneTransformer : public valueTransformer {
public:
    QVariant transformedValue(const QVariant& value) const override;
};

// The value's 32-bit whole number minus one, as a 64-bit number.
class minusOneTransformer : public valueTransformer {
public:
    QVariant transformedValue(const QVariant& value) const override;
};

// Text in upper case; anything that is not text gives nothing.
class upperCaseTransformer : public valueTransformer {
public:
    QVariant transformedValue(const QVariant& value) const override;
};
