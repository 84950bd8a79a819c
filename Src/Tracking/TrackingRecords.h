#pragma once
// The per-kind tracking records of the tracking framework itself: device
// motion, image markers, audio, location, compass, user data, geodata with
// weather and taxonomy, 3D avatar data and light estimation. Each reads and
// writes its own group of the scene format (a marker instance and a forecast
// only their list element's entries, the avatar and light records nothing);
// 64-bit values not known yet hold the smallest normal double.

#include "Src/Common/Any.h"
#include "Src/Diorel/Core/Serialization/ISerializable.h"

#include <glm/mat3x3.hpp>
#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>

#include <cfloat>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace BV {

namespace TrackingRecordDefaults {
constexpr double UNKNOWN_DOUBLE = DBL_MIN;  // 2.2250738585072014e-308
constexpr float SILENCE_DB = -60.0f;
constexpr std::size_t SPHERICAL_HARMONICS_COUNT = 9;
}  // namespace TrackingRecordDefaults

using Diorel::Serialization::IDeserializationContext;
using Diorel::Serialization::ISerializationContext;

struct DeviceMotionTrackingData : Diorel::Serialization::ISerializable {
    void read(IDeserializationContext* context) override;
    void write(ISerializationContext* context) override;

    bool isDataAvailable = false;
    glm::mat3 rotationMatrix{1.0f};  // column-major
    glm::vec3 acceleration{0.0f};
};

// One registered marker model. Stored only as an element of the marker list, so its
// entries go into the caller's element, not a group of its own.
struct NaturalFeatureTrackingDataInstance : Diorel::Serialization::ISerializable {
    void read(IDeserializationContext* context) override;
    void write(ISerializationContext* context) override;

    std::string modelPath;
    std::int32_t index = 0;
    bool markerTracked = false;
    glm::mat4 modelViewMatrix{1.0f};
    float modelHeight = 1.0f;
    std::string modelName;
};

struct NaturalFeatureTrackingData : Diorel::Serialization::ISerializable {
    void read(IDeserializationContext* context) override;
    void write(ISerializationContext* context) override;

    bool isDataAvailable = false;
    bool isDetectorReady = false;
    std::vector<NaturalFeatureTrackingDataInstance> instances;
};

struct AudioAnalysisData : Diorel::Serialization::ISerializable {
    void read(IDeserializationContext* context) override;
    void write(ISerializationContext* context) override;

    float dbLevel = TrackingRecordDefaults::SILENCE_DB;
    std::vector<std::string> keywords;  // recognised since the previous frame; not serialized
};

struct LocationTrackingData : Diorel::Serialization::ISerializable {
    void read(IDeserializationContext* context) override;
    void write(ISerializationContext* context) override;

    bool isDataAvailable = false;
    double latitude = TrackingRecordDefaults::UNKNOWN_DOUBLE;
    double longitude = TrackingRecordDefaults::UNKNOWN_DOUBLE;
    double altitude = TrackingRecordDefaults::UNKNOWN_DOUBLE;
    double horizontalAccuracyMeters = TrackingRecordDefaults::UNKNOWN_DOUBLE;
    double verticalAccuracyMeters = TrackingRecordDefaults::UNKNOWN_DOUBLE;
    double speedMetersPerSecond = TrackingRecordDefaults::UNKNOWN_DOUBLE;
    double courseDegrees = TrackingRecordDefaults::UNKNOWN_DOUBLE;
    double timestampSeconds = TrackingRecordDefaults::UNKNOWN_DOUBLE;
    std::string provider;
};

struct CompassTrackingData : Diorel::Serialization::ISerializable {
    enum Accuracy : std::int32_t { NoContact = -1, Unreliable = 0, Low = 1, Medium = 2, High = 3 };
    // The accuracy names of the scene format, both ways.
    static const std::map<std::int32_t, std::string_view>& accuracyValueNames();
    static const std::map<std::string_view, std::int32_t>& accuracyNames();

    void read(IDeserializationContext* context) override;
    void write(ISerializationContext* context) override;

    bool isCompassAvailable = false;
    Accuracy accuracy = NoContact;
    double geoHeading = TrackingRecordDefaults::UNKNOWN_DOUBLE;
};

using UserDataMap = std::unordered_map<std::string, Any>;

struct UserTrackingData : Diorel::Serialization::ISerializable {
    UserTrackingData();
    void read(IDeserializationContext* context) override;
    // Throws AnyAccessException ("Invalid value") for a value without text.
    void write(ISerializationContext* context) override;

    UserDataMap userDataMap;
    std::unordered_map<std::string, UserDataMap> friendUserDataMap;
};

struct HourlyWeatherForecast : Diorel::Serialization::ISerializable {
    void read(IDeserializationContext* context) override;
    void write(ISerializationContext* context) override;

    float celsius = 0.0f;
    float fahrenheit = 0.0f;
    std::string displayTime;
    std::string weatherCondition;
    std::string localizedWeatherCondition;
};

// Stored as the group "WeatherData".
struct WeatherTrackingData : Diorel::Serialization::ISerializable {
    void read(IDeserializationContext* context) override;
    void write(ISerializationContext* context) override;

    bool isWeatherDataAvailable = false;
    std::string locationName;
    float celsius = 0.0f;
    float fahrenheit = 0.0f;
    std::vector<HourlyWeatherForecast> hourlyForecast;
};

struct TaxonomyData : Diorel::Serialization::ISerializable {
    void read(IDeserializationContext* context) override;
    void write(ISerializationContext* context) override;

    std::string venueJson;
    bool isTaxonomyDataAvailable = false;
};

struct GeoTrackingData : Diorel::Serialization::ISerializable {
    void read(IDeserializationContext* context) override;
    void write(ISerializationContext* context) override;

    WeatherTrackingData weatherTrackingData;
    TaxonomyData taxonomyData;
    bool isGeoDataAvailable = false;
};

// 0 carries the avatar metadata; 1 and 2 carry none; 2 also when no avatar delegate is present.
enum class RequestStatus : std::int32_t { Success = 0, Pending = 1, NotAvailable = 2 };

// The avatar and light records are serializables like the others, but a stored frame leaves
// them out: their read and write touch no entry, so a read keeps what the record held.
struct Avatoon3DData : Diorel::Serialization::ISerializable {
    void read(IDeserializationContext*) override {}
    void write(ISerializationContext*) override {}

    std::string metadata;
    RequestStatus requestStatus = RequestStatus::NotAvailable;
    std::unordered_map<std::string, std::string> duotoonMetadataMap;
};

struct LightEstimationData : Diorel::Serialization::ISerializable {
    void read(IDeserializationContext*) override {}
    void write(ISerializationContext*) override {}

    bool ambientAvailable = false;
    float ambientIntensity = 1.0f;
    glm::vec3 ambientColor{1.0f};
    bool sphericalHarmonicsAvailable = false;
    std::vector<glm::vec3> sphericalHarmonics =
        std::vector<glm::vec3>(TrackingRecordDefaults::SPHERICAL_HARMONICS_COUNT, glm::vec3(0.0f));
    bool directionalAvailable = false;
    float directionalIntensity = 1.0f;
    glm::vec3 direction{1.0f, 0.0f, 0.0f};
    glm::vec3 directionalColor{1.0f};
};

}  // namespace BV
