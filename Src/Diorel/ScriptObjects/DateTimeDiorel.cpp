#include "Src/Diorel/ScriptObjects/DateTimeDiorel.h"

#include "Src/Diorel/Scripting/Binder.h"
#include "Src/Diorel/Scripting/ScriptObject.h"

namespace BV::Diorel {

void DateTimeDiorel::bindScript(Scripting::Binder& binder) {
    using Infrastructure::VisibilityLevel::INTERNAL;
    using D = DateTimeDiorel;
    binder.beginClass<D>("DateTime", INTERNAL);
    binder.addConstructor<D>(INTERNAL);
#define QUOR_DATE_FIELD(Name, Field, Setter) \
    binder.addProperty(                      \
        Name, [](D& d) { return d.Field(); }, [](D& d, int32_t value) { d.Setter(value); }, INTERNAL);
    QUOR_DATE_FIELD("year", year, setYear)
    QUOR_DATE_FIELD("month", month, setMonth)
    QUOR_DATE_FIELD("day", day, setDay)
    QUOR_DATE_FIELD("hour", hour, setHour)
    QUOR_DATE_FIELD("minute", minute, setMinute)
    QUOR_DATE_FIELD("second", second, setSecond)
    QUOR_DATE_FIELD("millisecond", millisecond, setMillisecond)
#undef QUOR_DATE_FIELD
    binder.endClass();
}

}  // namespace BV::Diorel
