/*
 * Shows a square cut out of another texture and placed over one region of a face. Landmarks from
 * tracking, or landmarks or a rectangle given with an external image, are turned into a transform
 * from the square to the picture. Loading then picks the source texture and puts that transform
 * behind the source's own, so the transform has to be current before load runs. A flag for the
 * presence of a face is shared by these paths and holds the load status at idle until a face is
 * placed. The settings are saved with the scene, while replay stores just the outcome of each
 * frame.
 */
#include "Src/Diorel/Resources/FaceTextureProvider.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <map>
#include <optional>
#include <string_view>
#include <typeinfo>

#include "Src/Common/ExceptionBase.h"
#include "Src/Common/Log.h"
#include "Src/Common/NumberText.h"
#include "Src/Common/Utils.h"
#include "Src/Diorel/Infrastructure/ClientInterfaceSystem.h"
#include "Src/Diorel/Infrastructure/SharedResources.h"
#include "Src/Diorel/Resources/LensSharedResources.h"
#include "Src/Diorel/Primitives/TrackingFrame.h"
#include "Src/Diorel/Primitives/Texture.h"
#include "Src/Diorel/Resources/CameraTextureProvider.h"
#include "Src/Diorel/Primitives/IResourceProviderVisitor.h"
#include "Src/Diorel/Resources/ScreenTextureProvider.h"
#include "Src/Diorel/Core/ISceneServices.h"
#include "Src/Diorel/Core/Serialization/IDeserializationContext.h"
#include "Src/Diorel/Core/Serialization/ISerializationContext.h"
#include "Src/Tracking/Parameters/TrackingParameters.h"

#include <glm/matrix.hpp>

namespace BV::Diorel::Resources {

namespace {
constexpr Serialization::Key FACE_INDEX("faceIndex");
constexpr Serialization::Key FACE_REGION("faceRegion");
constexpr Serialization::Key USE_SCREEN_TEXTURE("useScreenTexture");
// The spelling is part of the saved scene format: with another key, read would no longer find the
// list in existing files.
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

// The numbers are cast straight to FaceRegion, and 0 to 4 also select the row in BUILT_IN_REGIONS,
// so names, enum and rows must keep the same order.
const Serialization::EnumNames REGION_NAMES{{"headCenter", 0}, {"leftEye", 1}, {"rightEye", 2},
                                            {"mouth", 3},      {"nose", 4},    {"custom", 5}};
const Serialization::EnumNames ADJUST_NAMES{{"LegacyNoAdjust", 0}, {"AdjustOffset", 1}};

// Derives the table for writing from the one for reading, so the two cannot drift apart.
Serialization::EnumValueNames inverted(const Serialization::EnumNames& names) {
    Serialization::EnumValueNames values;
    for (const auto& [name, value] : names)
        values.emplace(value, name);
    return values;
}

// glm lists matrices by column, so the shift stands in the third one.
glm::mat3 translation(glm::vec2 by) { return {{1, 0, 0}, {0, 1, 0}, {by.x, by.y, 1}}; }

// The weights add up to 1, which makes the weighted sum a mean: (36, 6) gives landmarks 36 to 41
// at one sixth each.
std::vector<FaceRegionIndex> evenlyWeighted(uint32_t first, uint32_t count) {
    std::vector<FaceRegionIndex> entries;
    for (uint32_t i = 0; i < count; ++i)
        entries.push_back({first + i, 1.0f / static_cast<float>(count)});
    return entries;
}

// The landmark weights of the built-in regions, indexed by region; made at start-up and
// shared by every provider.
const std::vector<std::vector<FaceRegionIndex>> BUILT_IN_REGIONS = {
    {{27, 1.0f}}, evenlyWeighted(36, 6), evenlyWeighted(42, 6), evenlyWeighted(60, 8), {{30, 1.0f}}};
const std::vector<FaceRegionIndex> NO_REGION;

// The custom region has value 5, one past the last row, and gets the empty list like any unknown
// value. NO_REGION exists so that a reference can be returned for it.
const std::vector<FaceRegionIndex>& builtInRegion(FaceRegion region) {
    const auto row = static_cast<std::size_t>(region);
    return row < BUILT_IN_REGIONS.size() ? BUILT_IN_REGIONS[row] : NO_REGION;
}

// The scene file keeps a weight as a whole number: the fraction is dropped on write.
uint32_t storedWeight(float weight) {
    // Written as a negation so that NaN also gives 0. Converting NaN or a negative float to an
    // unsigned integer would be undefined behaviour. A weight of 0.9 gives 0 and 2.7 gives 2.
    if (!(weight >= 1.0f))
        return 0;
    // As a float this literal rounds up to 2 to the power of 32, so whatever passes the test fits
    // the cast.
    if (weight >= 4294967295.0f)
        return std::numeric_limits<uint32_t>::max();
    return static_cast<uint32_t>(weight);
}

std::string sixDecimals(float value) { return NumberText::fixed(value); }
}  // namespace

FaceTextureProvider::FaceTextureProvider(Scene* scene, bool registerNow) : TextureProvider(scene) {
    initInternal(SIDE, SIDE, Format::RGBA8, 0, 0);
    if (scene && registerNow)
        init(scene);
}

// Adds to what other tracking users asked for: bits are only set and the face count is only
// raised. Face index 2 needs at least 3 faces. An external image needs nothing from the tracker.
void FaceTextureProvider::updateTrackingParameters(TrackingParameters& parameters) const {
    if (usesExternalImage_)
        return;
    auto& face = parameters.faceParameters;
    using Requirement = Tracking::Face::Parameters::Requirement;
    face.requirementMask |= Requirement::LANDMARKS | Requirement::CANDIDE;
    if (faceIndex_ < 0)
        return;
    face.numberOfFaces = std::max<uint64_t>(face.numberOfFaces, static_cast<uint64_t>(faceIndex_) + 1);
}

void FaceTextureProvider::onTrackingDataUpdated(const Infrastructure::ITrackingFrame* frame) {
    // While an external image is set, live frames must not touch the face flag and transform that
    // were derived from it.
    if (usesExternalImage_)
        return;
    // Cleared before any early return, so a missing frame, a lost face or absent landmarks all end
    // without a face. The last transform is kept.
    hasFace_ = false;
    if (!frame || faceIndex_ < 0)
        return;
    const auto face = static_cast<std::size_t>(faceIndex_);
    if (face >= frame->getFaceLandmarkCount())
        return;
    if (const Landmarks* landmarks = frame->getFaceLandmarks(face))
        updateWithLandmarks(*landmarks);
}

void FaceTextureProvider::updateWithLandmarks(const Landmarks& landmarks) {
    const auto width = static_cast<float>(landmarks.size.width);
    const auto height = static_cast<float>(landmarks.size.height);
    // The size is a divisor below; leaving before the flag is set means an empty picture does not
    // count as a face.
    if (width <= 0.0f || height <= 0.0f)
        return;
    hasFace_ = true;
    const SimilarityTransform3D<float>& pose = landmarks.rigidBodyTransform;
    const std::vector<FaceRegionIndex>& region =
        faceRegion_ == FaceRegion::custom ? faceRegionCustomIndices_ : builtInRegion(faceRegion_);
    // The position of the pose serves as the centre when the region names no landmarks, for
    // example a custom region with an empty list.
    glm::vec2 centre{pose.at(0, 3), pose.at(1, 3)};
    if (!region.empty()) {
        centre = {0.0f, 0.0f};
        bool skipped = false;
        for (const FaceRegionIndex& entry : region) {
            if (entry.index >= landmarks.points.size()) {
                skipped = true;
                continue;
            }
            // Weights are applied as they are and not normalised, so they have to add up to 1 for
            // the centre to lie among the landmarks. Skipped entries add nothing, and the warning
            // below comes once per update however many there were.
            centre += entry.weight * landmarks.points[entry.index];
        }
        if (skipped)
            BV_LOG_WARNING("[FaceTextureProvider] custom landmark indices past the %zu landmarks are skipped\n",
                           landmarks.points.size());
    }
    // Brings pixels to the range 0 to 1 and turns y over. In a 640 by 480 picture the centre (320,
    // 120) becomes (0.5, 0.75).
    const glm::vec2 normalised{centre.x / width, 1.0f - centre.y / height};
    // A row of a rotation has length 1, so the length of the pose's first row is its scale. A
    // scale of 100 in a picture 640 wide gives 0.15625.
    const float faceScale =
        std::sqrt(pose.at(0, 0) * pose.at(0, 0) + pose.at(0, 1) * pose.at(0, 1) + pose.at(0, 2) * pose.at(0, 2)) /
        width;
    const glm::vec3 angles = rotationToEulerAngles(pose);
    // The angle about y shifts the square sideways and the angle about x shifts it up or down,
    // hence the swapped order.
    recalculateTransform(normalised, faceScale, width / height, angles.z, angles.y, -angles.x);
    // Has to follow recalculateTransform, since it needs the inverse of the new transform to lead
    // from the picture back into the square.
    updateFaceCoordsFromLandmarks(landmarks, glm::inverse(faceTransform_));
}

void FaceTextureProvider::setAdjustOffset(int32_t value) {
    if (value >= 2)
        throw Exception("Invalid OffsetAdjustType");
    adjustOffset_ = static_cast<OffsetAdjustType>(value);
    // AdjustOffset rewrites the offset for each pose, so the shift of the last pose would
    // otherwise stay behind for good.
    if (adjustOffset_ == OffsetAdjustType::LegacyNoAdjust)
        offset_ = {0.0f, 0.0f};
}

// The first source that is set wins: external image, input texture, screen, then the scene's
// camera. An input texture without a provider gives null and does not fall through to the others.
// The result is also null for the screen before load has made its provider, and for the camera
// without a scene.
std::shared_ptr<TextureProvider> FaceTextureProvider::getSubProvider() const {
    if (externalImageProvider_)
        return externalImageProvider_;
    if (inputTexture_)
        return inputTexture_->getProvider();
    if (useScreenTexture_)
        return screenTextureProvider_;
    Scene* scene = getScene();
    return scene ? std::static_pointer_cast<TextureProvider>(servicesOf(scene)->getCameraTextureProvider()) : nullptr;
}

LoadStatus FaceTextureProvider::getLoadStatus() const {
    const std::shared_ptr<TextureProvider> sub = getSubProvider();
    // A loaded source is not enough: without a face the provider reports idle.
    return sub && hasFace_ ? sub->getLoadStatus() : LoadStatus::Idle;
}

Graphics::INativeTexture* FaceTextureProvider::acquireInternal() {
    Infrastructure::SharedResources* lens = lensSharedResources(getScene());
    return (lens ? *lens : Infrastructure::SharedResources::current())
        .getPredefinedNativeTexture(Infrastructure::PredefinedTexture::Blank)
        .get();
}

void FaceTextureProvider::load(LoadHint) {
    // Made on first need and then kept. It must exist before getSubProvider is asked, which would
    // return null for the screen otherwise.
    if (useScreenTexture_ && !screenTextureProvider_)
        screenTextureProvider_ = std::make_shared<ScreenTextureProvider>(getScene());
    chainedProvider = getSubProvider();
    refreshTextureTransform();
}

void FaceTextureProvider::refreshTextureTransform() {
    // Read from right to left: the square is first placed in the picture, then the source's
    // transform is applied. Without a source the previous result stays.
    if (const std::shared_ptr<TextureProvider> sub = getSubProvider())
        textureTransform_ = sub->getTransform() * faceTransform_;
}

// The factors act from right to left: the square's centre moves to the origin, then it is turned,
// scaled and moved to the face. With face scale 0.15625, aspect 4/3 and scale 0.625, the factors
// are 0.234375 and 0.3125, which in a 640 by 480 picture is 150 pixels each way.
void FaceTextureProvider::recalculateTransform(glm::vec2 centre, float faceScale, float aspect, float roll,
                                               float angleX, float angleY) {
    glm::mat3 m = translation(centre);
    const float sx = faceScale * FACE_SCALES_ACROSS * scale_.x;
    const float sy = faceScale * aspect * FACE_SCALES_ACROSS * scale_.y;
    m = m * glm::mat3{{sx, 0, 0}, {0, sy, 0}, {0, 0, 1}};
    const float c = std::cos(roll), s = std::sin(roll);
    // Turning comes before the scaling that differs by axis, so it acts on a true square and does
    // not skew it.
    m = m * glm::mat3{{c, s, 0}, {-s, c, 0}, {0, 0, 1}};
    // Angles count up to 45 degrees either way, so the shift reaches at most about 0.707 of the
    // maximum: 0.2 allows 0.141. In the legacy mode the offset stays as it was set.
    if (adjustOffset_ == OffsetAdjustType::AdjustOffset)
        offset_ = {adjustOffsetMax_.x * std::sin(std::clamp(angleX, -QUARTER_PI, QUARTER_PI)),
                   adjustOffsetMax_.y * std::sin(std::clamp(angleY, -QUARTER_PI, QUARTER_PI))};
    // The offset is a fraction of the square's side: an offset of 0.1 in x puts the face's centre
    // at 0.6 across the square.
    m = m * translation({-0.5f - offset_.x, -0.5f - offset_.y});
    faceTransform_ = m;
}

void FaceTextureProvider::updateWithClientFaceRect(const FaceRect& faceRect) {
    if (!externalImageProvider_)
        return;
    hasFace_ = true;
    // A rectangle comes without landmarks, so coordinates from an earlier face must not remain.
    clearFaceCoords();
    const auto width = static_cast<float>(externalImageProvider_->getWidth());
    const auto height = static_cast<float>(externalImageProvider_->getHeight());
    if (width <= 0.0f || height <= 0.0f)
        return;
    float x = faceRect.x, y = faceRect.y, w = faceRect.z, h = faceRect.w;
    // An area above 1 marks the rectangle as pixels, as fractions cannot exceed 1 by 1. In a 1000
    // by 500 image, x 200, y 100, w 300, h 200 become 0.2, 0.1, 0.3, 0.4, and the centre is (0.35,
    // 0.4).
    if (w >= 0 && h >= 0 && w * h > 1.0f) {
        // Pixels; y is taken in units of the width, like x, and brought back below.
        x /= width, y /= width, w /= width, h /= height;
    }
    const glm::vec2 centre{x + w / 2.0f, y * width / height + h / 2.0f};
    // The rectangle's width stands in for the face scale: at a scale of 0.625 the square spans 1.5
    // times that width. With all angles zero there is no roll, and AdjustOffset gives no shift.
    recalculateTransform(centre, w, width / height, 0.0f, 0.0f, 0.0f);
}

void FaceTextureProvider::setExternalImageProvider(const std::shared_ptr<TextureProvider>& provider,
                                                   const FaceRect& faceRect, const glm::mat3& imageTransform) {
    // Set before the placement below, because updateWithClientFaceRect does nothing without it and
    // reads the image size from it. Passing null returns to the live sources, with no face until
    // the next tracking update.
    externalImageProvider_ = provider;
    usesExternalImage_ = provider != nullptr;
    hasFace_ = false;
    if (!provider)
        return;
    const Scene* scene = getScene();
    const Infrastructure::ClientInterfaceSystem* client =
        scene ? servicesOf(scene)->getSystem<Infrastructure::ClientInterfaceSystem>() : nullptr;
    const std::optional<Landmarks>* landmarks = client ? &client->getExternalImageLandmarks() : nullptr;
    // Landmarks are preferred but need a minimum number of points. The rectangle can only tell
    // where the whole head is, so it is used for headCenter alone.
    if (landmarks && landmarks->has_value() && (*landmarks)->points.size() >= MIN_LANDMARKS)
        updateWithLandmarks(**landmarks);
    else if (faceRegion_ == FaceRegion::headCenter)
        updateWithClientFaceRect(faceRect);
    // Comes last since each placement overwrites the transform. On the left it acts after the face
    // placement.
    faceTransform_ = imageTransform * faceTransform_;
}

void FaceTextureProvider::read(Serialization::IDeserializationContext* context) {
    TextureProvider::read(context);
    faceIndex_ = context->readInt32(FACE_INDEX, 0);
    faceRegion_ = static_cast<FaceRegion>(context->readEnum(FACE_REGION, 0, REGION_NAMES));
    useScreenTexture_ = context->readBool(USE_SCREEN_TEXTURE, false);
    // The list is replaced only when the file has the key; otherwise the provider keeps the one it
    // has. Every begin needs its own end, for the list and for each entry.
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
    // Cleared first, so a scene without a reference ends with no input texture. The callback holds
    // a plain this, so the provider has to be alive when it runs; an object of another type gives
    // null.
    inputTexture_.reset();
    context->readGenericReference(INPUT_TEXTURE, [this](std::shared_ptr<Serialization::SerializableWithUID> object) {
        inputTexture_ = std::dynamic_pointer_cast<Primitives::Texture>(object);
    });
    scale_ = context->readVec2f(SCALE, {0.625f, 0.625f});
    offset_ = context->readVec2f(OFFSET, {0.0f, 0.0f});
    adjustOffsetMax_ = context->readVec2f(ADJUST_OFFSET_MAX, {0.0f, 0.0f});
    // Set directly and not through setAdjustOffset, which would wipe the offset just read in the
    // legacy mode.
    adjustOffset_ = static_cast<OffsetAdjustType>(context->readEnum(ADJUST_OFFSET, 0, ADJUST_NAMES));
}

void FaceTextureProvider::write(Serialization::ISerializationContext* context) {
    static const Serialization::EnumValueNames REGION_VALUES = inverted(REGION_NAMES);
    static const Serialization::EnumValueNames ADJUST_VALUES = inverted(ADJUST_NAMES);
    context->writeString(Serialization::Key("type"), typeNameString);
    context->writeInt32(FACE_INDEX, faceIndex_);
    context->writeEnum(FACE_REGION, static_cast<int32_t>(faceRegion_), REGION_VALUES);
    context->writeBool(USE_SCREEN_TEXTURE, useScreenTexture_);
    // Written for every region, so a custom list is not lost while a built-in region is selected.
    context->begin(CUSTOM_INDICES);
    for (const FaceRegionIndex& entry : faceRegionCustomIndices_) {
        context->begin();
        context->writeUInt32(INDEX, entry.index);
        context->writeUInt32(WEIGHT, storedWeight(entry.weight));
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

void FaceTextureProvider::ReplayEntry::registerSchema(ReplayReflect& reflect) {
    reflect.registerSchema(std::string(typeNameString) + ".ReplayEntry", false);
}

void FaceTextureProvider::recordResourcesToReplay(ReplayTable* table, std::span<const IReplayResource* const> resources,
                                                  ReplayResourceRegistry&) {
    if (!table)
        return;
    // Entry i belongs to resource i, so a resource of another type leaves its entry unfilled and
    // does not close the gap.
    table->entries.resize(resources.size());
    for (std::size_t i = 0; i < resources.size(); ++i) {
        const auto* provider = dynamic_cast<const FaceTextureProvider*>(resources[i]);
        if (!provider)
            continue;
        ReplayEntry& entry = table->entries[i];
        entry.state = static_cast<uint8_t>((provider->hasFace_ ? ReplayEntry::HAS_FACE : 0) |
                                           (provider->useScreenTexture_ ? ReplayEntry::USE_SCREEN_TEXTURE : 0));
        entry.slot = static_cast<int16_t>(provider->replayIndex_);
        entry.faceTransform = provider->faceTransform_;
    }
}

void FaceTextureProvider::updateResourcesFromReplay(const ReplayTable* table,
                                                    std::vector<std::shared_ptr<FaceTextureProvider>>& providers,
                                                    ReplayResourceLoader&) {
    // A null table empties the list, and the loop that reads the table then does not run.
    // Providers already in the list are used again from frame to frame.
    providers.resize(table ? table->entries.size() : 0);
    for (std::size_t i = 0; i < providers.size(); ++i) {
        if (!providers[i])
            providers[i] = std::make_shared<FaceTextureProvider>(nullptr, false);
        FaceTextureProvider& provider = *providers[i];
        const ReplayEntry& entry = table->entries[i];
        provider.hasFace_ = (entry.state & ReplayEntry::HAS_FACE) != 0;
        provider.useScreenTexture_ = (entry.state & ReplayEntry::USE_SCREEN_TEXTURE) != 0;
        // The recorded transform already includes the external image's own transform, so the image
        // and its flag are dropped.
        provider.externalImageProvider_.reset();
        provider.usesExternalImage_ = false;
        provider.faceTransform_ = entry.faceTransform;
        // Called last because it composes the final transform from the fields set above and makes
        // the screen provider if the flag asks for it.
        provider.load(LoadHint::OnAcquire);
    }
}

void FaceTextureProvider::visit(IResourceProviderVisitor* visitor) {
    if (visitor)
        visitor->visit(this);
}

std::string FaceTextureProvider::toString() const {
    std::string name = Utils::demangle(typeid(*this).name());
    // Keeps the part after the last colon, so the class name appears without its namespaces.
    if (auto colon = name.rfind(':'); colon != std::string::npos)
        name = name.substr(colon + 1);
    const std::string input = inputTexture_ ? inputTexture_->getName() : "there is no input texture";
    return name + "  inputTextureName: " + input + ", scale: vec2(" + sixDecimals(scale_.x) + ", " +
           sixDecimals(scale_.y) + "), offset: vec2(" + sixDecimals(offset_.x) + ", " + sixDecimals(offset_.y) + ")";
}

}  // namespace BV::Diorel::Resources
