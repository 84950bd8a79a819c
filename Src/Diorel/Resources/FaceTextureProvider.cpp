#include "Src/Diorel/Resources/internal/FaceTextureProvider.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <string_view>
#include <typeinfo>

#include "Src/Common/Exceptions.h"
#include "Src/Common/Utils.h"
#include "Src/Diorel/Infrastructure/ClientInterfaceSystem.h"
#include "Src/Diorel/Infrastructure/SharedResources.h"
#include "Src/Diorel/Primitives/Texture.h"
#include "Src/Diorel/Resources/internal/CameraTextureProvider.h"
#include "Src/Diorel/Resources/internal/IResourceProviderVisitor.h"
#include "Src/Diorel/Resources/internal/ScreenTextureProvider.h"
#include "Src/Diorel/Scene.h"
#include "Src/Diorel/Serialization/IDeserializationContext.h"
#include "Src/Diorel/Serialization/ISerializationContext.h"

namespace BV::Diorel::Resources {

namespace {
constexpr Serialization::Key FACE_INDEX("faceIndex");
constexpr Serialization::Key FACE_REGION("faceRegion");
constexpr Serialization::Key USE_SCREEN_TEXTURE("useScreenTexture");
constexpr Serialization::Key CUSTOM_INDICES("faceRegionCustomIndicies");
constexpr Serialization::Key INDEX("index");
constexpr Serialization::Key WEIGHT("weight");
constexpr Serialization::Key INPUT_TEXTURE("inputtexture");
constexpr Serialization::Key SCALE("scale");
constexpr Serialization::Key OFFSET("offset");
constexpr Serialization::Key ADJUST_OFFSET_MAX("adjustOffsetMax");
constexpr Serialization::Key ADJUST_OFFSET("adjustOffset");
constexpr float QUARTER_PI = 0.7853982f;
// How many face scales the square shows across at a scale of (1, 1).
constexpr float FACE_SCALES_ACROSS = 2.4f;

const Serialization::EnumNames REGION_NAMES{{"headCenter", 0}, {"leftEye", 1}, {"rightEye", 2},
                                            {"mouth", 3},      {"nose", 4},    {"custom", 5}};
const Serialization::EnumNames ADJUST_NAMES{{"LegacyNoAdjust", 0}, {"AdjustOffset", 1}};

Serialization::EnumValueNames inverted(const Serialization::EnumNames& names) {
    Serialization::EnumValueNames values;
    for (const auto& [name, value] : names)
        values.emplace(value, name);
    return values;
}

glm::mat3 translation(glm::vec2 by) { return {{1, 0, 0}, {0, 1, 0}, {by.x, by.y, 1}}; }

std::string sixDecimals(float value) {
    char text[32];
    std::snprintf(text, sizeof text, "%f", static_cast<double>(value));
    return text;
}
}  // namespace

FaceTextureProvider::FaceTextureProvider(Scene* scene, bool) : TextureProvider(scene) {
    initInternal(SIDE, SIDE, Format::RGBA8, 0, 0);
}

void FaceTextureProvider::setAdjustOffset(int32_t value) {
    if (value < 0 || value >= 2)
        throw Exception("Invalid OffsetAdjustType");
    adjustOffset_ = static_cast<OffsetAdjustType>(value);
    if (adjustOffset_ == OffsetAdjustType::LegacyNoAdjust)
        offset_ = {0.0f, 0.0f};
}

std::shared_ptr<TextureProvider> FaceTextureProvider::getSubProvider() const {
    if (externalImageProvider_)
        return externalImageProvider_;
    if (inputTexture_)
        return inputTexture_->getProvider();
    if (useScreenTexture_)
        return screenTextureProvider_;
    Scene* scene = getScene();
    return scene ? std::static_pointer_cast<TextureProvider>(scene->getCameraTextureProvider()) : nullptr;
}

LoadStatus FaceTextureProvider::getLoadStatus() const {
    const std::shared_ptr<TextureProvider> sub = getSubProvider();
    return sub && hasFace_ ? sub->getLoadStatus() : LoadStatus::Idle;
}

Graphics::INativeTexture* FaceTextureProvider::acquireInternal() {
    return Infrastructure::SharedResources::current()
        .getPredefinedNativeTexture(Infrastructure::PredefinedTexture::Blank)
        .get();
}

void FaceTextureProvider::load(LoadHint) {
    if (useScreenTexture_ && !screenTextureProvider_)
        screenTextureProvider_ = std::make_shared<ScreenTextureProvider>(getScene());
    chainedProvider = getSubProvider();
    refreshTextureTransform();
}

void FaceTextureProvider::refreshTextureTransform() {
    if (const std::shared_ptr<TextureProvider> sub = getSubProvider())
        textureTransform_ = sub->getTransform() * faceTransform_;
}

void FaceTextureProvider::recalculateTransform(glm::vec2 centre, float faceScale, float aspect, float roll,
                                               float angleX, float angleY) {
    glm::mat3 m = translation(centre);
    const float sx = faceScale * FACE_SCALES_ACROSS * scale_.x;
    const float sy = faceScale * aspect * FACE_SCALES_ACROSS * scale_.y;
    m = m * glm::mat3{{sx, 0, 0}, {0, sy, 0}, {0, 0, 1}};
    const float c = std::cos(roll), s = std::sin(roll);
    m = m * glm::mat3{{c, s, 0}, {-s, c, 0}, {0, 0, 1}};
    if (adjustOffset_ == OffsetAdjustType::AdjustOffset)
        offset_ = {adjustOffsetMax_.x * std::sin(std::clamp(angleX, -QUARTER_PI, QUARTER_PI)),
                   adjustOffsetMax_.y * std::sin(std::clamp(angleY, -QUARTER_PI, QUARTER_PI))};
    m = m * translation({-0.5f - offset_.x, -0.5f - offset_.y});
    faceTransform_ = m;
}

void FaceTextureProvider::updateWithClientFaceRect(const FaceRect& faceRect) {
    if (!externalImageProvider_)
        return;
    hasFace_ = true;
    clearFaceCoords();
    const auto width = static_cast<float>(externalImageProvider_->getWidth());
    const auto height = static_cast<float>(externalImageProvider_->getHeight());
    if (width <= 0.0f || height <= 0.0f)
        return;
    auto [x, y, w, h] = faceRect;
    if (w >= 0 && h >= 0 && w * h > 1.0f) {
        // Pixels; y is taken in units of the width, like x, and brought back below.
        x /= width, y /= width, w /= width, h /= height;
    }
    const glm::vec2 centre{x + w / 2.0f, y * width / height + h / 2.0f};
    recalculateTransform(centre, w, width / height, 0.0f, 0.0f, 0.0f);
}

void FaceTextureProvider::setExternalImageProvider(const std::shared_ptr<TextureProvider>& provider,
                                                   const FaceRect& faceRect, const glm::mat3& imageTransform) {
    externalImageProvider_ = provider;
    usesExternalImage_ = provider != nullptr;
    hasFace_ = false;
    if (!provider)
        return;
    // The landmark crop needs the face model's pose of the face, which this build does not
    // have: picked faces are cropped by the host's rectangle.
    if (faceRegion_ == FaceRegion::headCenter)
        updateWithClientFaceRect(faceRect);
    faceTransform_ = imageTransform * faceTransform_;
    refreshTextureTransform();
}

void FaceTextureProvider::read(Serialization::IDeserializationContext* context) {
    TextureProvider::read(context);
    faceIndex_ = context->readInt32(FACE_INDEX, 0);
    faceRegion_ = static_cast<FaceRegion>(context->readEnum(FACE_REGION, 0, REGION_NAMES));
    useScreenTexture_ = context->readBool(USE_SCREEN_TEXTURE, false);
    if (context->hasValue(CUSTOM_INDICES)) {
        faceRegionCustomIndices_.clear();
        context->begin(CUSTOM_INDICES);
        const int32_t count = context->getCount();
        for (int32_t i = 0; i < count; ++i) {
            context->begin(i);
            FaceRegionIndex entry;
            entry.index = context->readUInt32(INDEX, 0);
            entry.weight = static_cast<float>(context->readUInt32(WEIGHT, 0));
            context->end();
            faceRegionCustomIndices_.push_back(entry);
        }
        context->end();
    }
    inputTexture_.reset();
    context->readGenericReference(INPUT_TEXTURE, [this](std::shared_ptr<Serialization::SerializableWithUID> object) {
        inputTexture_ = std::dynamic_pointer_cast<Primitives::Texture>(object);
    });
    scale_ = context->readVec2f(SCALE, {0.625f, 0.625f});
    offset_ = context->readVec2f(OFFSET, {0.0f, 0.0f});
    adjustOffsetMax_ = context->readVec2f(ADJUST_OFFSET_MAX, {0.0f, 0.0f});
    adjustOffset_ = static_cast<OffsetAdjustType>(context->readEnum(ADJUST_OFFSET, 0, ADJUST_NAMES));
}

void FaceTextureProvider::write(Serialization::ISerializationContext* context) {
    static const Serialization::EnumValueNames REGION_VALUES = inverted(REGION_NAMES);
    static const Serialization::EnumValueNames ADJUST_VALUES = inverted(ADJUST_NAMES);
    context->writeString(Serialization::Key("type"), TYPE_NAME);
    context->writeInt32(FACE_INDEX, faceIndex_);
    context->writeEnum(FACE_REGION, static_cast<int32_t>(faceRegion_), REGION_VALUES);
    context->writeBool(USE_SCREEN_TEXTURE, useScreenTexture_);
    context->begin(CUSTOM_INDICES);
    for (const FaceRegionIndex& entry : faceRegionCustomIndices_) {
        context->begin();
        context->writeUInt32(INDEX, entry.index);
        context->writeUInt32(WEIGHT, static_cast<uint32_t>(entry.weight));  // whole numbers only
        context->end();
    }
    context->end();
    context->writeReferenceGeneric(
        INPUT_TEXTURE, std::static_pointer_cast<Serialization::SerializableWithUID>(inputTexture_), "Asset.Texture");
    context->writeVec2f(SCALE, scale_);
    context->writeVec2f(OFFSET, offset_);
    context->writeVec2f(ADJUST_OFFSET_MAX, adjustOffsetMax_);
    context->writeEnum(ADJUST_OFFSET, static_cast<int32_t>(adjustOffset_), ADJUST_VALUES);
}

void FaceTextureProvider::visit(IResourceProviderVisitor* visitor) {
    if (visitor)
        visitor->visit(this);
}

std::string FaceTextureProvider::toString() const {
    std::string name = Utils::demangle(typeid(*this).name());
    if (auto colon = name.rfind(':'); colon != std::string::npos)
        name = name.substr(colon + 1);
    const std::string input = inputTexture_ ? inputTexture_->getName() : "there is no input texture";
    return name + "  inputTextureName: " + input + ", scale: vec2(" + sixDecimals(scale_.x) + ", " +
           sixDecimals(scale_.y) + "), offset: vec2(" + sixDecimals(offset_.x) + ", " + sixDecimals(offset_.y) + ")";
}

}  // namespace BV::Diorel::Resources
