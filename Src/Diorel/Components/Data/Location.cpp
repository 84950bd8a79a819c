/*
 * Gives scripts one object for position, compass, weather and local time by passing calls straight
 * to the engine's location context, which holds the values. A frame's data enters through update
 * and is read back through the getters, so the stored readings change as update runs. Settings
 * travel the other way: the setters put them in the context, and updateTrackingParameters carries
 * them into the parameters meant for the tracker. bindScript registers the class with the script
 * binder, followed by an enumeration for reading the heading accuracy.
 */
#include "Src/Diorel/Components/Data/Location.h"

#include "Src/CoreManager/ContextProviders/LocationProvider.h"
#include "Src/Diorel/Scripting/Binder.h"
#include "Src/Diorel/Scripting/Visibility.h"

namespace BV::Diorel::Components {

// The leading :: picks the engine's class; this namespace has a LocationProvider of its own, the
// data component's, which a shorter name could find instead.
Location::Location() : context_(std::make_unique<::BV::LocationProvider>()) {}
// Defined here because the header only forward-declares the context's class, and unique_ptr needs
// the complete type to delete it.
Location::~Location() = default;

void Location::update(const TrackingData* data) { context_->updateContext(data); }
// Const because this object stays as it is; the caller's parameters are what gets written.
void Location::updateTrackingParameters(TrackingParameters& parameters) const {
    context_->updateTrackingParameters(parameters);
}

// The data component's provider tests this after each update and fires its one-time callback on
// the first true.
bool Location::isLocationAvailable() const { return context_->isLocationAvailable(); }
// Kept apart from the location flag: getRotationFrom needs both a position and a heading, so a
// caller relying on it checks both.
bool Location::isCompassAvailable() const { return context_->isCompassAvailable(); }
double Location::getLatitude() const { return context_->getLatitude(); }
double Location::getLongitude() const { return context_->getLongitude(); }
double Location::getAltitude() const { return context_->getAltitude(); }
double Location::getHorizontalAccuracy() const { return context_->getHorizontalAccuracy(); }
double Location::getVerticalAccuracy() const { return context_->getVerticalAccuracy(); }
double Location::getSpeed() const { return context_->getSpeed(); }
double Location::getCourse() const { return context_->getCourse(); }
double Location::getHeading() const { return context_->getHeading(); }
double Location::getTimestamp() const { return context_->getTimestamp(); }
std::int32_t Location::getHeadingAccuracy() const { return context_->getHeadingAccuracy(); }
std::string Location::getProvider() const { return context_->getProviderName(); }
bool Location::isWeatherAvailable() const { return context_->isWeatherAvailable(); }
double Location::getTemperatureCelsius() const { return context_->getTemperatureCelsius(); }
double Location::getTemperatureFahrenheit() const { return context_->getTemperatureFahrenheit(); }
std::string Location::getWeatherCondition() const { return context_->getWeatherCondition(); }

// Latitude comes first; both arguments are doubles, so swapped ones would compile unnoticed.
double Location::getDistanceFrom(double latitude, double longitude) const {
    return context_->getDistanceFrom(latitude, longitude);
}
// By the range in the header, a bearing of 90 with a heading of 30 gives -60, while a bearing of
// 30 with a heading of 90 wraps round to -300.
double Location::getRotationFrom(double latitude, double longitude) const {
    return context_->getRotationFrom(latitude, longitude);
}
std::string Location::getLocalTimeISOFormat() const { return context_->getLocalTimeISOFormat(); }

void Location::setLocationUpdateIntervalMillis(std::int32_t milliseconds) {
    context_->setLocationUpdateIntervalMillis(milliseconds);
}
void Location::setDistanceFilterMeters(double meters) { context_->setDistanceFilterMeters(meters); }
// Set by name but read back as a number, so the getter's result can't be passed to the setter.
void Location::setDesiredAccuracy(const std::string& accuracy) { context_->setDesiredAccuracy(accuracy); }
std::int32_t Location::getDesiredAccuracy() const { return context_->getDesiredAccuracy(); }

void Location::bindScript(Scripting::Binder& binder) {
    using Infrastructure::VisibilityLevel::INTERNAL;
    using Self = Location;
    // AbstractData is named as the base, the type through which the provider's getData hands this
    // object out.
    binder.beginClass<Self, AbstractData>("Location", INTERNAL);
    binder.addExternalMethod(
        "isLocationAvailable", [](Self& l) { return l.isLocationAvailable(); }, INTERNAL);
    binder.addExternalMethod(
        "isCompassAvailable", [](Self& l) { return l.isCompassAvailable(); }, INTERNAL);
    binder.addExternalMethod(
        "getHeading", [](Self& l) { return l.getHeading(); }, INTERNAL);
    binder.addExternalMethod(
        "getHeadingAccuracy", [](Self& l) { return l.getHeadingAccuracy(); }, INTERNAL);
    binder.addExternalMethod(
        "getAltitude", [](Self& l) { return l.getAltitude(); }, INTERNAL);
    binder.addExternalMethod(
        "getLatitude", [](Self& l) { return l.getLatitude(); }, INTERNAL);
    binder.addExternalMethod(
        "getLongitude", [](Self& l) { return l.getLongitude(); }, INTERNAL);
    binder.addExternalMethod(
        "getVerticalAccuracy", [](Self& l) { return l.getVerticalAccuracy(); }, INTERNAL);
    binder.addExternalMethod(
        "getHorizontalAccuracy", [](Self& l) { return l.getHorizontalAccuracy(); }, INTERNAL);
    binder.addExternalMethod(
        "getSpeed", [](Self& l) { return l.getSpeed(); }, INTERNAL);
    binder.addExternalMethod(
        "getCourse", [](Self& l) { return l.getCourse(); }, INTERNAL);
    binder.addExternalMethod(
        "getTimestamp", [](Self& l) { return l.getTimestamp(); }, INTERNAL);
    binder.addExternalMethod(
        "getProvider", [](Self& l) { return l.getProvider(); }, INTERNAL);
    binder.addExternalMethod(
        "getDistanceFrom",
        [](Self& l, double latitude, double longitude) { return l.getDistanceFrom(latitude, longitude); }, INTERNAL);
    binder.addExternalMethod(
        "getRotationFrom",
        [](Self& l, double latitude, double longitude) { return l.getRotationFrom(latitude, longitude); }, INTERNAL);
    binder.addExternalMethod(
        "getLocalTimeISOFormat", [](Self& l) { return l.getLocalTimeISOFormat(); }, INTERNAL);
    binder.addExternalMethod(
        "setLocationUpdateIntervalMillis",
        [](Self& l, std::int32_t milliseconds) { l.setLocationUpdateIntervalMillis(milliseconds); }, INTERNAL);
    binder.addExternalMethod(
        "setDistanceFilterMeters", [](Self& l, double meters) { l.setDistanceFilterMeters(meters); }, INTERNAL);
    binder.addExternalMethod(
        "setDesiredAccuracy", [](Self& l, std::string accuracy) { l.setDesiredAccuracy(accuracy); }, INTERNAL);
    binder.addExternalMethod(
        "isWeatherAvailable", [](Self& l) { return l.isWeatherAvailable(); }, INTERNAL);
    binder.addExternalMethod(
        "getTemperatureCelsius", [](Self& l) { return l.getTemperatureCelsius(); }, INTERNAL);
    binder.addExternalMethod(
        "getTemperatureFahrenheit", [](Self& l) { return l.getTemperatureFahrenheit(); }, INTERNAL);
    binder.addExternalMethod(
        "getWeatherCondition", [](Self& l) { return l.getWeatherCondition(); }, INTERNAL);
    binder.endClass();
    // Names for the numbers getHeadingAccuracy returns, matching the accuracy constants of
    // Android's SensorManager. A larger value is a better reading, so scripts can compare as well
    // as test for equality: 2 is Medium and passes a test for at least Low.
    binder.beginScope("CompassAccuracy", INTERNAL);
    binder.addEnumValue("NoContact", -1, INTERNAL);
    binder.addEnumValue("High", 3, INTERNAL);
    binder.addEnumValue("Medium", 2, INTERNAL);
    binder.addEnumValue("Low", 1, INTERNAL);
    binder.addEnumValue("Unreliable", 0, INTERNAL);
    binder.endScope();
}

}  // namespace BV::Diorel::Components
