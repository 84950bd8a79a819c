#pragma once
// The date and time that scripts make with new DateTime() and fill field by field, for
// the localisation system's date formatting.

#include "Src/Common/DateTime.h"

namespace BV::Diorel {
namespace Scripting {
class Binder;
}

class DateTimeDiorel : public DateTime {
public:
    // The class "DateTime". Kept for existing lenses: a new value's month is 1, which
    // counts from 0 and so is the second month.
    static void bindScript(Scripting::Binder& binder);
};

}  // namespace BV::Diorel
