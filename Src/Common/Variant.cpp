/*
 * Keeps the throws out of line, so Variant.h needn't include the exception header.
 */
#include "Src/Common/Variant.h"

#include "Src/Common/ExceptionBase.h"

namespace BV::Common::Detail {

void throwBadVariantVisited() { throw BV::Exception("Bad variant visited"); }
void throwBadVariantAccess() { throw BV::Exception("Bad variant access"); }

}  // namespace BV::Common::Detail
