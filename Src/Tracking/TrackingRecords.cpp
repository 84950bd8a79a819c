#include "Src/Tracking/TrackingRecords.h"

#include "Src/Tracking/internal/RecordSerialization.h"

namespace BV {

using namespace Tracking::Serialization;
using TrackingRecordDefaults::UNKNOWN_DOUBLE;

void DeviceMotionTrackingData::write(ISerializationContext* context) {
    context->begin("DeviceMotionTrackingData");
    context->writeBool("isDataAvailable", isDataAvailable);
    context->writeMatrix3("rotationMatrix", rotationMatrix);
    context->writeVec3f("acceleration", acceleration);
    context->end();
}

void DeviceMotionTrackingData::read(IDeserializationContext* context) {
    if (!context->hasValue("DeviceMotionTrackingData"))
        return;
    context->begin("DeviceMotionTrackingData");
    isDataAvailable = context->readBool("isDataAvailable", false);
    rotationMatrix = context->readMatrix3("rotationMatrix");
    acceleration = context->readVec3f("acceleration");
    context->end();
}

void NaturalFeatureTrackingDataInstance::write(ISerializationContext* context) {
    context->writeString("modelPath", modelPath);
    context->writeInt32("index", index);
    context->writeBool("markerTracked", markerTracked);
    context->writeMatrix4("modelViewMatrix", modelViewMatrix);
    context->writeString("modelName", modelName);
    context->writeFloat("modelHeight", modelHeight);
}

void NaturalFeatureTrackingDataInstance::read(IDeserializationContext* context) {
    modelPath = context->readString("modelPath");
    index = context->readInt32("index");
    markerTracked = context->readBool("markerTracked", false);
    modelViewMatrix = context->readMatrix4("modelViewMatrix");
    modelName = context->readString("modelName", std::string());
    modelHeight = context->readFloat("modelHeight", 1.0f);
}

void NaturalFeatureTrackingData::write(ISerializationContext* context) {
    context->begin("NaturalFeatureTrackingData");
    context->writeBool("isDataAvailable", isDataAvailable);
    context->writeBool("isDetectorReady", isDetectorReady);
    if (!instances.empty()) {
        writeList(context, "NaturalFeatureTrackingDataInstances", instances,
                  [&](NaturalFeatureTrackingDataInstance& instance) { instance.write(context); });
    }
    context->end();
}

void NaturalFeatureTrackingData::read(IDeserializationContext* context) {
    if (!context->hasValue("NaturalFeatureTrackingData"))
        return;
    context->begin("NaturalFeatureTrackingData");
    isDataAvailable = context->readBool("isDataAvailable", false);
    isDetectorReady = context->readBool("isDetectorReady", false);
    instances.clear();
    if (context->hasValue("NaturalFeatureTrackingDataInstances")) {
        readList(context, "NaturalFeatureTrackingDataInstances",
                 [&](std::int32_t, std::int32_t) { instances.emplace_back().read(context); });
    }
    context->end();
}

void AudioAnalysisData::write(ISerializationContext* context) {
    context->begin("AudioAnalysisData");
    context->writeFloat("dbLevel", dbLevel);
    context->end();
}

void AudioAnalysisData::read(IDeserializationContext* context) {
    if (!context->hasValue("AudioAnalysisData"))
        return;
    context->begin("AudioAnalysisData");
    dbLevel = context->readFloat("dbLevel");
    context->end();
}

void LocationTrackingData::write(ISerializationContext* context) {
    context->begin("LocationTrackingData");
    context->writeBool("isDataAvailable", isDataAvailable);
    context->writeDouble("latitude", latitude);
    context->writeDouble("longitude", longitude);
    context->writeDouble("altitude", altitude);
    context->writeDouble("horizontalAccuracyMeters", horizontalAccuracyMeters);
    context->writeDouble("verticalAccuracyMeters", verticalAccuracyMeters);
    context->writeDouble("speedMetersPerSecond", speedMetersPerSecond);
    context->writeDouble("courseDegrees", courseDegrees);
    context->writeDouble("timestampSeconds", timestampSeconds);
    context->writeString("provider", provider);
    context->end();
}

void LocationTrackingData::read(IDeserializationContext* context) {
    if (!context->hasValue("LocationTrackingData"))
        return;
    context->begin("LocationTrackingData");
    isDataAvailable = context->readBool("isDataAvailable", false);
    latitude = context->readDouble("latitude", UNKNOWN_DOUBLE);
    longitude = context->readDouble("longitude", UNKNOWN_DOUBLE);
    altitude = context->readDouble("altitude", UNKNOWN_DOUBLE);
    horizontalAccuracyMeters = context->readDouble("horizontalAccuracyMeters", UNKNOWN_DOUBLE);
    verticalAccuracyMeters = context->readDouble("verticalAccuracyMeters", UNKNOWN_DOUBLE);
    speedMetersPerSecond = context->readDouble("speedMetersPerSecond", UNKNOWN_DOUBLE);
    courseDegrees = context->readDouble("courseDegrees", UNKNOWN_DOUBLE);
    timestampSeconds = context->readDouble("timestampSeconds", UNKNOWN_DOUBLE);
    provider = context->readString("provider", std::string());
    context->end();
}

namespace {
// Filled at program start and only read afterwards; nothing reads or writes tracking data
// before main.
const std::map<std::int32_t, std::string_view> ACCURACY_VALUE_NAMES{{CompassTrackingData::NoContact, "NoContact"},
                                                                    {CompassTrackingData::Unreliable, "Unreliable"},
                                                                    {CompassTrackingData::Low, "Low"},
                                                                    {CompassTrackingData::Medium, "Medium"},
                                                                    {CompassTrackingData::High, "High"}};
const std::map<std::string_view, std::int32_t> ACCURACY_NAMES{{"NoContact", CompassTrackingData::NoContact},
                                                              {"Unreliable", CompassTrackingData::Unreliable},
                                                              {"Low", CompassTrackingData::Low},
                                                              {"Medium", CompassTrackingData::Medium},
                                                              {"High", CompassTrackingData::High}};
}  // namespace

const std::map<std::int32_t, std::string_view>& CompassTrackingData::accuracyValueNames() {
    return ACCURACY_VALUE_NAMES;
}

const std::map<std::string_view, std::int32_t>& CompassTrackingData::accuracyNames() { return ACCURACY_NAMES; }

void CompassTrackingData::write(ISerializationContext* context) {
    context->begin("CompassTrackingData");
    context->writeBool("isCompassAvailable", isCompassAvailable);
    context->writeEnum("accuracy", static_cast<std::int32_t>(accuracy), accuracyValueNames());
    context->writeDouble("geoHeading", geoHeading);
    context->end();
}

void CompassTrackingData::read(IDeserializationContext* context) {
    if (!context->hasValue("CompassTrackingData"))
        return;
    context->begin("CompassTrackingData");
    isCompassAvailable = context->readBool("isCompassAvailable", false);
    // A value outside the named five is kept as read.
    accuracy = static_cast<Accuracy>(context->readEnum("accuracy", NoContact, accuracyNames()));
    geoHeading = context->readDouble("geoHeading", UNKNOWN_DOUBLE);
    context->end();
}

namespace {

void writeUserDataMap(ISerializationContext* context, const UserDataMap& map) {
    writeList(context, "MapEntry", map, [&](const auto& entry) {
        context->writeString("k", entry.first);
        context->writeString("v", entry.second.toString());
    });
}

// The first entry of a repeated key stays.
UserDataMap readUserDataMap(IDeserializationContext* context) {
    UserDataMap map;
    map.max_load_factor(1.0f);
    readList(context, "MapEntry", [&](std::int32_t, std::int32_t) {
        std::string key = context->readString("k");
        std::string value = context->readString("v");
        map.try_emplace(std::move(key), Any(std::move(value)));
    });
    return map;
}

}  // namespace

UserTrackingData::UserTrackingData() = default;

void UserTrackingData::write(ISerializationContext* context) {
    context->begin("UserTrackingData");
    context->begin("UserDataMap");
    writeUserDataMap(context, userDataMap);
    context->end();
    writeList(context, "FriendUserDataMap", friendUserDataMap, [&](const auto& entry) {
        context->writeString("FriendName", entry.first);
        writeUserDataMap(context, entry.second);
    });
    context->end();
}

void UserTrackingData::read(IDeserializationContext* context) {
    if (!context->hasValue("UserTrackingData"))
        return;
    context->begin("UserTrackingData");
    context->begin("UserDataMap");
    userDataMap = readUserDataMap(context);
    context->end();
    // Friends already held keep their maps.
    readList(context, "FriendUserDataMap", [&](std::int32_t, std::int32_t) {
        std::string name = context->readString("FriendName");
        UserDataMap map = readUserDataMap(context);
        friendUserDataMap.try_emplace(std::move(name), std::move(map));
    });
    context->end();
}

void HourlyWeatherForecast::write(ISerializationContext* context) {
    context->writeFloat("celsius", celsius);
    context->writeFloat("fahrenheit", fahrenheit);
    context->writeString("displayTime", displayTime);
    context->writeString("weatherCondition", weatherCondition);
    context->writeString("localizedWeatherCondition", localizedWeatherCondition);
}

void HourlyWeatherForecast::read(IDeserializationContext* context) {
    celsius = context->readFloat("celsius", 0.0f);
    fahrenheit = context->readFloat("fahrenheit", 0.0f);
    displayTime = context->readString("displayTime", std::string());
    weatherCondition = context->readString("weatherCondition", std::string());
    localizedWeatherCondition = context->readString("localizedWeatherCondition", std::string());
}

void WeatherTrackingData::write(ISerializationContext* context) {
    context->begin("WeatherData");
    context->writeBool("isWeatherDataAvailable", isWeatherDataAvailable);
    context->writeString("locationName", locationName);
    context->writeFloat("celsius", celsius);
    context->writeFloat("fahrenheit", fahrenheit);
    writeList(context, "hourlyForecast", hourlyForecast,
              [&](HourlyWeatherForecast& forecast) { forecast.write(context); });
    context->end();
}

void WeatherTrackingData::read(IDeserializationContext* context) {
    if (!context->hasValue("WeatherData"))
        return;
    context->begin("WeatherData");
    isWeatherDataAvailable = context->readBool("isWeatherDataAvailable", false);
    locationName = context->readString("locationName", std::string());
    celsius = context->readFloat("celsius", 0.0f);
    fahrenheit = context->readFloat("fahrenheit", 0.0f);
    context->begin("hourlyForecast");
    const std::int32_t count = context->getCount();
    hourlyForecast.resize(static_cast<std::size_t>(std::max(count, 0)));
    for (std::int32_t i = 0; i < count; ++i) {
        context->begin(i);
        hourlyForecast[i].read(context);
        context->end();
    }
    context->end();
    context->end();
}

void TaxonomyData::write(ISerializationContext* context) {
    context->begin("TaxonomyData");
    context->writeBool("isTaxonomyDataAvailable", isTaxonomyDataAvailable);
    context->writeString("venueJson", venueJson);
    context->end();
}

void TaxonomyData::read(IDeserializationContext* context) {
    if (!context->hasValue("TaxonomyData"))
        return;
    context->begin("TaxonomyData");
    isTaxonomyDataAvailable = context->readBool("isTaxonomyDataAvailable", false);
    venueJson = context->readString("venueJson");
    context->end();
}

void GeoTrackingData::write(ISerializationContext* context) {
    context->begin("GeoTrackingData");
    context->writeBool("isGeoDataAvailable", isGeoDataAvailable);
    weatherTrackingData.write(context);
    taxonomyData.write(context);
    context->end();
}

void GeoTrackingData::read(IDeserializationContext* context) {
    if (!context->hasValue("GeoTrackingData"))
        return;
    context->begin("GeoTrackingData");
    isGeoDataAvailable = context->readBool("isGeoDataAvailable", false);
    weatherTrackingData.read(context);
    taxonomyData.read(context);
    context->end();
}

}  // namespace BV
