/*
 * Compares where two paths lead; if either cannot be examined, the answer is false.
 */
#include "media/file_identity.h"

namespace korva {

bool same_file(const QString& a, const QString& b)
{
    const auto first = target_stamp(a);
    const auto second = target_stamp(b);
    return first && second && first->id == second->id;
}

}  // namespace korva
