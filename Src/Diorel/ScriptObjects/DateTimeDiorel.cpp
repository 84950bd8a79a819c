/*
 * Exposes a date and time to scripts as a constructible class whose seven parts are separate
 * properties. Each property pairs a getter from this class with a lambda that calls the setter
 * inherited from DateTime, and all are registered between beginClass and endClass.
 */
#include "Src/Diorel/ScriptObjects/DateTimeDiorel.h"

#include "Src/Diorel/Scripting/Binder.h"
#include "Src/Diorel/Scripting/ScriptObject.h"

namespace BV::Diorel {

void DateTimeDiorel::bindScript(Scripting::Binder& binder) {
    using Infrastructure::VisibilityLevel::INTERNAL;
    using D = DateTimeDiorel;
    binder.beginClass<D>("DateTime", INTERNAL);
    binder.addConstructor<D>(INTERNAL);
    // &D::setYear would have the type of a DateTime member, as the setter is inherited; the lambda
    // takes D itself.
    binder.addProperty(
        "year", &D::getYear, [](D& d, int32_t value) { d.setYear(value); }, INTERNAL);
    binder.addProperty(
        "month", &D::getMonth, [](D& d, int32_t value) { d.setMonth(value); }, INTERNAL);
    binder.addProperty(
        "day", &D::getDay, [](D& d, int32_t value) { d.setDay(value); }, INTERNAL);
    binder.addProperty(
        "hour", &D::getHour, [](D& d, int32_t value) { d.setHour(value); }, INTERNAL);
    binder.addProperty(
        "minute", &D::getMinute, [](D& d, int32_t value) { d.setMinute(value); }, INTERNAL);
    binder.addProperty(
        "second", &D::getSecond, [](D& d, int32_t value) { d.setSecond(value); }, INTERNAL);
    binder.addProperty(
        "millisecond", &D::getMillisecond, [](D& d, int32_t value) { d.setMillisecond(value); }, INTERNAL);
    binder.endClass();
}

}  // namespace BV::Diorel
