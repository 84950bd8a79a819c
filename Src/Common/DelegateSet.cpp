/*
 * Refuses a null effect, since the getters use the pointer without a check.
 */
#include "Src/Common/DelegateSet.h"

#include "Src/Common/ExceptionBase.h"

namespace BV {

DelegateSet::DelegateSet(const ILensEffect* complexEffect) : effect_(complexEffect) {
    if (!complexEffect)
        fail("complexEffectArg cannot be nullptr");
}

}  // namespace BV
