#pragma once
// The camera behind the current frame: which camera, image size, how the
// frame is turned, fields of view, focal lengths, principal point and pose.
// From any consistent subset it derives the rest (calculateMissingValues).

#include <map>
#include <cstdint>
#include <limits>
#include <string_view>

#include <glm/mat4x4.hpp>
#include <glm/vec2.hpp>

#include "Src/Common/RectTransform.h"
#include "Src/Common/Serialization/SceneSerializers.h"

namespace BV {

enum class CameraType : std::int32_t { NotInitialized = -1, Front = 0, Back = 1, Count = 2 };

namespace CameraConstants {
constexpr float DEGREES_PER_RADIAN = 57.29578f;
constexpr float RADIANS_PER_DEGREE = 0.017453292f;
constexpr float UNKNOWN = -1.0f;  // field of view or focal length not known
}  // namespace CameraConstants

struct CameraSize {
    std::int32_t width = 0;
    std::int32_t height = 0;
    friend bool operator==(const CameraSize&, const CameraSize&) = default;
};

class CameraInfo : public Diorel::Serialization::ISerializable {
public:
    // Names of CameraType in the scene format, both ways (the tables the scene
    // contexts take).
    static const std::map<std::string_view, std::int32_t>& cameraTypeNames();
    static const std::map<std::int32_t, std::string_view>& cameraTypeValueNames();

    CameraInfo() = default;
    // Fields of view from the focal length; the rest derived.
    CameraInfo(CameraType type, float focalLengthPixels, CameraSize size, RectTransform inputTransform);
    ~CameraInfo() override = default;
    CameraInfo(const CameraInfo&) = default;
    CameraInfo& operator=(const CameraInfo&) = default;

    void calculateMissingValues();
    // Turns a quarter-turned info upright (exchanging the paired fields) and clears the transform.
    void normalizeOrientation();

    CameraSize transformedSize() const;
    float horizontalFieldOfView() const { return horizontalFov_; }
    float verticalFieldOfView() const { return verticalFov_; }
    float transformedHorizontalFieldOfView() const;
    float transformedVerticalFieldOfView() const;
    float normalizedFx() const { return fx_ / static_cast<float>(size_.width); }
    float normalizedFy() const { return fy_ / static_cast<float>(size_.height); }
    float normalizedCx() const { return cx_ / static_cast<float>(size_.width); }
    float normalizedCy() const { return cy_ / static_cast<float>(size_.height); }

    CameraType type() const { return type_; }
    CameraSize size() const { return size_; }
    RectTransform inputTransform() const { return inputTransform_; }
    float fx() const { return fx_; }
    float fy() const { return fy_; }
    float cx() const { return cx_; }
    float cy() const { return cy_; }
    const glm::mat4& pose() const { return pose_; }

    void setType(CameraType type) { type_ = type; }
    void setSize(CameraSize size) { size_ = size; }
    void setInputTransform(RectTransform transform) { inputTransform_ = transform; }
    void setFieldsOfView(float horizontal, float vertical) {
        horizontalFov_ = horizontal;
        verticalFov_ = vertical;
    }
    void setFocalLengths(float fx, float fy) {
        fx_ = fx;
        fy_ = fy;
    }
    void setPrincipalPoint(float cx, float cy) {
        cx_ = cx;
        cy_ = cy;
    }
    void setPose(const glm::mat4& pose) { pose_ = pose; }

    // The scene-format record under "CameraInfo", through the forms the scene core
    // installs (installSceneSerializer): readFrom and writeTo over its contexts.
    void read(Diorel::Serialization::IDeserializationContext* context) override;
    void write(Diorel::Serialization::ISerializationContext* context) override;
    static void installSceneSerializer(Serialization::SceneSerializer<CameraInfo> serializer);

    // The same record over any scene (de)serialization context: begin/end/hasValue and
    // the typed reads and writes.
    template <class Context>
    void readFrom(Context& context);
    template <class Context>
    void writeTo(Context& context) const;

private:
    CameraType type_ = CameraType::NotInitialized;
    CameraSize size_;
    RectTransform inputTransform_;
    float horizontalFov_ = CameraConstants::UNKNOWN;
    float verticalFov_ = CameraConstants::UNKNOWN;
    float fx_ = CameraConstants::UNKNOWN;
    float fy_ = CameraConstants::UNKNOWN;
    float cx_ = std::numeric_limits<float>::quiet_NaN();
    float cy_ = std::numeric_limits<float>::quiet_NaN();
    glm::mat4 pose_{1.0f};
};

template <class Context>
void CameraInfo::readFrom(Context& context) {
    if (!context.hasValue("CameraInfo"))
        return;
    context.begin("CameraInfo");
    type_ = static_cast<CameraType>(
        context.readEnum("type", static_cast<std::int32_t>(CameraType::NotInitialized), cameraTypeNames()));
    if (context.hasValue("size")) {
        context.begin("size");
        size_.width = context.hasValue("width") ? context.readInt32("width") : 0;
        size_.height = context.hasValue("height") ? context.readInt32("height") : 0;
        context.end();
    } else {
        size_ = {};
    }
    inputTransform_ = context.readRectTransform("inputTransform", RectTransform{});
    horizontalFov_ = context.readFloat("horizontalFieldOfView", CameraConstants::UNKNOWN);
    verticalFov_ = context.readFloat("verticalFieldOfView", CameraConstants::UNKNOWN);
    if (context.hasValue("pose"))
        pose_ = context.readMatrix4("pose");
    else if (context.hasValue("cameraExtrinsics"))
        pose_ = context.readMatrix4("cameraExtrinsics");
    if (context.hasValue("f")) {
        glm::vec2 f = context.readVec2f("f");
        fx_ = f.x;
        fy_ = f.y;
    }
    if (context.hasValue("c")) {
        glm::vec2 c = context.readVec2f("c");
        cx_ = c.x;
        cy_ = c.y;
    }
    context.end();
    calculateMissingValues();
}

template <class Context>
void CameraInfo::writeTo(Context& context) const {
    context.begin("CameraInfo");
    context.writeEnum("type", static_cast<std::int32_t>(type_), cameraTypeValueNames());
    context.begin("size");
    context.writeInt32("width", size_.width);
    context.writeInt32("height", size_.height);
    context.end();
    context.writeRectTransform("inputTransform", inputTransform_);
    context.writeFloat("horizontalFieldOfView", horizontalFov_);
    context.writeFloat("verticalFieldOfView", verticalFov_);
    context.writeMatrix4("pose", pose_);
    context.writeVec2f("f", glm::vec2(fx_, fy_));
    context.writeVec2f("c", glm::vec2(cx_, cy_));
    context.end();
}

}  // namespace BV
