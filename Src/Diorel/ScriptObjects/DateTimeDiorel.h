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

    // Script accessors: each getter returns the field, each setter is DateTime's checked one.
    int32_t getYear() const { return year(); }
    int32_t getMonth() const { return month(); }
    int32_t getDay() const { return day(); }
    int32_t getHour() const { return hour(); }
    int32_t getMinute() const { return minute(); }
    int32_t getSecond() const { return second(); }
    int32_t getMillisecond() const { return millisecond(); }
};

}  // namespace BV::Diorel
