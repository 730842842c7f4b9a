#include "platform/KeyedCoding.h"

#include <vector>

namespace platform {

bool VariantSet::operator==(const VariantSet& other) const
{
    if (values.size() != other.values.size())
        return false;
    // Sets are small where the program compares them; matching each value once keeps duplicates honest.
    std::vector<bool> used(other.values.size(), false);
    for (const QVariant& value : values) {
        bool found = false;
        for (qsizetype i = 0; i < other.values.size() && !found; ++i) {
            if (!used[i] && other.values[i] == value) {
                used[i] = true;
                found = true;
            }
        }
        if (!found)
            return false;
    }
    return true;
}

} // namespace platform
