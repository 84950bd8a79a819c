/*
 * Works out the camera values that were not given and exchanges the paired ones when the frame is
 * quarter-turned. Unknown is marked by -1 for angles and focal lengths and by NaN for the
 * principal point; derivation replaces only those marks, so running it again does not recompute
 * values already there. Scene reading and writing go through functions kept in one process-wide
 * holder, which must be installed first.
 */
#include "Src/Common/CameraInfo.h"

#include <cmath>
#include <utility>

namespace BV {

using CameraConstants::DEGREES_PER_RADIAN;
using CameraConstants::RADIANS_PER_DEGREE;
using CameraConstants::UNKNOWN;

namespace {
// Assigned and read without a lock, so installation belongs before any thread reads or writes a
// scene.
Serialization::SceneSerializer<CameraInfo>& sceneSerializer() {
    static Serialization::SceneSerializer<CameraInfo> installed;
    return installed;
}
}  // namespace

void CameraInfo::installSceneSerializer(Serialization::SceneSerializer<CameraInfo> serializer) {
    sceneSerializer() = serializer;
}

void CameraInfo::read(Diorel::Serialization::IDeserializationContext* context) {
    const auto& serializer = sceneSerializer();
    Serialization::requireSceneSerializer(serializer.read != nullptr, "CameraInfo::read");
    serializer.read(*this, context);
}

void CameraInfo::write(Diorel::Serialization::ISerializationContext* context) {
    const auto& serializer = sceneSerializer();
    Serialization::requireSceneSerializer(serializer.write != nullptr, "CameraInfo::write");
    serializer.write(*this, context);
}

const std::map<std::string_view, std::int32_t>& CameraInfo::cameraTypeNames() {
    static const std::map<std::string_view, std::int32_t> names{
        {"NotInitialized", -1}, {"Front", 0}, {"Back", 1}, {"Count", 2}};
    return names;
}

// The mirror of cameraTypeNames: a type added to one table needs adding to the other, or its name
// could be written but not read back.
const std::map<std::int32_t, std::string_view>& CameraInfo::cameraTypeValueNames() {
    static const std::map<std::int32_t, std::string_view> names{
        {-1, "NotInitialized"}, {0, "Front"}, {1, "Back"}, {2, "Count"}};
    return names;
}

CameraInfo::CameraInfo(CameraType type, float focalLengthPixels, CameraSize size, RectTransform inputTransform)
    : type_(type), size_(size), inputTransform_(inputTransform) {
    // The focal length itself is not stored; calculateMissingValues gets it back from the angles.
    // At 1280 by 720 with a focal length of 640 the angles are 90 and about 58.7 degrees, and fx_
    // becomes 640 / tan(45 degrees) = 640. With type NotInitialized only the angles are set.
    horizontalFov_ = static_cast<float>(2.0 * std::atan2(size.width * 0.5, static_cast<double>(focalLengthPixels)) *
                                        DEGREES_PER_RADIAN);
    verticalFov_ = static_cast<float>(2.0 * std::atan2(size.height * 0.5, static_cast<double>(focalLengthPixels)) *
                                      DEGREES_PER_RADIAN);
    calculateMissingValues();
}

void CameraInfo::calculateMissingValues() {
    if (type_ == CameraType::NotInitialized)
        return;
    const float w = static_cast<float>(size_.width);
    const float h = static_cast<float>(size_.height);
    // The principal point comes first because fovFromFocal needs it. NaN compares unequal even to
    // itself, hence isnan.
    if (std::isnan(cx_))
        cx_ = w * 0.5f;
    if (std::isnan(cy_))
        cy_ = h * 0.5f;
    // A field of view comes from its own focal length first; only then from
    // the other field of view, so a known fx is never lost to an unknown
    // angle. With nothing known in either direction the angles and focal
    // lengths stay unknown.
    auto fovFromFocal = [](float c, float extent, float f) {
        // Adds the angles on either side of the principal point, which need not be central: c =
        // 320, extent = 1280 and f = 640 give 26.6 + 56.3, about 82.9 degrees, where a central
        // point gives 90.
        return (std::atan(c / f) + std::atan((extent - c) / f)) * DEGREES_PER_RADIAN;
    };
    if (horizontalFov_ == UNKNOWN && fx_ != UNKNOWN)
        horizontalFov_ = fovFromFocal(cx_, w, fx_);
    if (verticalFov_ == UNKNOWN && fy_ != UNKNOWN)
        verticalFov_ = fovFromFocal(cy_, h, fy_);
    // Takes the focal length as equal in both directions, so the half-angle tangents scale with
    // the sides: 90 degrees across 1280 by 720 gives about 58.7 down.
    if (verticalFov_ == UNKNOWN && horizontalFov_ != UNKNOWN)
        verticalFov_ =
            2.0f * std::atan(std::tan(horizontalFov_ * RADIANS_PER_DEGREE * 0.5f) * (h / w)) * DEGREES_PER_RADIAN;
    if (horizontalFov_ == UNKNOWN && verticalFov_ != UNKNOWN)
        horizontalFov_ =
            2.0f * std::atan(std::tan(RADIANS_PER_DEGREE * verticalFov_ * 0.5f) * (w / h)) * DEGREES_PER_RADIAN;
    if (horizontalFov_ == UNKNOWN || verticalFov_ == UNKNOWN)
        return;
    if (fx_ == UNKNOWN)
        fx_ = static_cast<float>((w * 0.5) / std::tan(horizontalFov_ * 0.5f * RADIANS_PER_DEGREE));
    if (fy_ == UNKNOWN)
        fy_ = static_cast<float>((h * 0.5) / std::tan(verticalFov_ * 0.5f * RADIANS_PER_DEGREE));
}

void CameraInfo::normalizeOrientation() {
    if (inputTransform_.swapsAxes()) {
        std::swap(size_.width, size_.height);
        std::swap(horizontalFov_, verticalFov_);
        std::swap(fx_, fy_);
        std::swap(cx_, cy_);
    }
    // Cleared so that the transformed getters do not exchange the pairs a second time.
    inputTransform_ = RectTransform{};
}

CameraSize CameraInfo::transformedSize() const {
    return inputTransform_.swapsAxes() ? CameraSize{size_.height, size_.width} : size_;
}

float CameraInfo::transformedHorizontalFieldOfView() const {
    return inputTransform_.swapsAxes() ? verticalFov_ : horizontalFov_;
}

float CameraInfo::transformedVerticalFieldOfView() const {
    return inputTransform_.swapsAxes() ? horizontalFov_ : verticalFov_;
}

}  // namespace BV
