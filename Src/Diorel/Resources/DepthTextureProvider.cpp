/*
 * Serves the tracker's depth as a texture and answers depth queries at single points.
 * updateTrackingParameters passes the options and model to the tracker, onTrackingDataUpdated
 * takes in the texture built from a tracking frame, and render may then replace it with a version
 * filtered along the camera picture. These last two share the current texture, its transform and a
 * flag saying that it still awaits filtering. Point queries bypass all of this and read the depth
 * matrix of the current tracking frame, so the filter does not change their results.
 */
#include "Src/Diorel/Resources/DepthTextureProvider.h"

#include "Src/Common/ExceptionBase.h"
#include "Src/Common/ImageProcessingConfig.h"
#include "Src/Diorel/Infrastructure/SharedResources.h"
#include "Src/Diorel/Primitives/TrackingFrame.h"
#include "Src/Diorel/Infrastructure/TrackingSystem.h"
#include "Src/Diorel/Primitives/ModelAssets.h"
#include "Src/Diorel/Primitives/Texture.h"
#include "Src/Diorel/Rendering/Effects/DepthGuidedFilterGPU.h"
#include "Src/Diorel/Graphics/Resolver.h"
#include "Src/Diorel/Graphics/TextureCreationDescriptor.h"
#include "Src/Diorel/Resources/BinFileProvider.h"
#include "Src/Diorel/Resources/CameraTextureProvider.h"
#include "Src/Diorel/Rendering/ProxyTextureProvider.h"
#include "Src/Diorel/Primitives/IResourceProviderVisitor.h"
#include "Src/Diorel/Core/ISceneServices.h"
#include "Src/Diorel/Core/Serialization/IDeserializationContext.h"
#include "Src/Diorel/Core/Serialization/ISerializationContext.h"
#include "Src/OpenGL/EngineTexture/TextureWithTransform.h"
#include "Src/Tracking/TrackerImageRecords.h"
#include "Src/Tracking/TrackingData.h"

namespace BV::Diorel::Resources {

namespace {
namespace Keys {
constexpr Serialization::Key GUIDED_FILTER("enableGuidedFilter");
constexpr Serialization::Key FORCE_NORMALIZE("forceNormalizeDepth");
}  // namespace Keys

// The frame slot the configuration selects; none past the two slots.
std::size_t selectedFrame(const TrackingData& data) {
    // Without a configuration slot 0 is used. The queries below read slot 0 as the left depth and
    // slot 1 as the right.
    const std::uint64_t index = data.imageProcessingConfig ? data.imageProcessingConfig->frameIndex : 0;
    if (index > 1)
        fail(DepthTextureConstants::FRAME_INDEX_MESSAGE);
    return static_cast<std::size_t>(index);
}

// A missing configuration and mode -1 both count as not stereo.
bool isStereo(const TrackingData& data) {
    return data.imageProcessingConfig && data.imageProcessingConfig->stereoMode != -1;
}

// One white texel in RGBA8: "far" wherever depth is read from it.
std::shared_ptr<Graphics::INativeTexture> createPlaceholder() {
    static const std::uint8_t WHITE[4] = {0xFF, 0xFF, 0xFF, 0xFF};
    Rendering::TextureCreationDescriptor descriptor;
    descriptor.width = 1;
    descriptor.height = 1;
    descriptor.format = Graphics::INativeTexture::Format::RGBA8;
    descriptor.mipmapMode = Graphics::INativeTexture::MipmapMode::None;
    descriptor.data = WHITE;
    return std::shared_ptr<Graphics::INativeTexture>(
        Infrastructure::SharedResources::currentResolver().createPlatformTexture(descriptor));
}

bool isEmpty(const cv::Mat& matrix) { return !matrix.data || matrix.total() == 0; }
}  // namespace

// Without a scene nothing is registered for rendering, and getLoadStatus reports Idle.
DepthTextureProvider::DepthTextureProvider(Scene* scene) : TextureProvider(scene) {
    loadStatus_ = LoadStatus::Idle;
    if (scene) {
        renderingRegistration_.registerUseRendering(scene, this);
        init(scene);
    }
}

DepthTextureProvider::~DepthTextureProvider() = default;

// Only these two options are kept in the scene file. The hole filling, alignment, cropping and
// dilation options and the model are neither read nor written here.
void DepthTextureProvider::read(Serialization::IDeserializationContext* context) {
    options_->guidedFilterEnabled = context->readBool(Keys::GUIDED_FILTER, false);
    options_->forceNormalizeDepth = context->readBool(Keys::FORCE_NORMALIZE, false);
}

void DepthTextureProvider::write(Serialization::ISerializationContext* context) {
    context->writeString("type", typeNameString);
    context->writeBool(Keys::GUIDED_FILTER, options_->guidedFilterEnabled);
    context->writeBool(Keys::FORCE_NORMALIZE, options_->forceNormalizeDepth);
}

void DepthTextureProvider::visit(IResourceProviderVisitor* visitor) {
    if (visitor)
        visitor->visit(this);
}

// Worked out on each call, so a provider that has already loaded goes back to Idle when the camera
// picture does.
LoadStatus DepthTextureProvider::getLoadStatus() const {
    Scene* scene = getScene();
    // Without a camera picture there is no frame to measure: Idle, like an idle picture.
    const auto camera = scene ? servicesOf(scene)->getCameraTextureProvider() : nullptr;
    if (!camera || camera->getLoadStatus() == LoadStatus::Idle)
        return LoadStatus::Idle;
    return loadStatus_;
}

void DepthTextureProvider::updateTrackingParameters(TrackingParameters& parameters) const {
    // depthParameters must be set by the caller, as it is dereferenced without a test.
    auto& depth = *parameters.depthParameters;
    if (model_ && model_->getProvider()) {
        // A model whose file is not there yet selects nothing: the tracker would try a
        // path that does not exist.
        if (std::shared_ptr<Primitives::BinFile> file = model_->acquire()) {
            depth.source = Tracking::Depth::TrackerParams::Source::Model;
            depth.modelPath = file->getFileName();
            depth.depthTextureRequired = true;
        }
    }
    // These are written with or without a model. They are plain assignments, so when several
    // callers fill the same parameters, the last one decides.
    depth.holeFillingStrategy = options_->holeFillingStrategy;
    depth.holeReplacementValue = options_->holeReplacementValue;
    depth.alignFrontFacingDepthToImage = options_->alignFrontFacingDepthToImage;
    depth.cropDepthToImage = options_->cropDepthToImage;
    depth.scaleDepthValues = options_->forceNormalizeDepth;
    depth.dilatedDepthEnabled = options_->dilatedDepthEnabled;
}

// Takes a new depth texture if the frame gives one, else keeps the last one, else falls back to
// the white placeholder.
void DepthTextureProvider::onTrackingDataUpdated(const Infrastructure::ITrackingFrame* frame) {
    const TrackingData* data = frame ? frame->getTrackingData() : nullptr;
    std::shared_ptr<TextureWithTransform> built;
    if (data && data->depthTrackerData) {
        const std::size_t index = selectedFrame(*data);
        Tracking::Depth::TrackerData& depth = *data->depthTrackerData;
        if (depth.frame(index)->hasDepth()) {
            // The stereo build takes no slot index, yet the selected slot must still hold depth
            // for this line to be reached.
            built = isStereo(*data) ? depth.buildStereoDepthTexture() : depth.buildDepthTexture(index);
            if (!built)
                BV_LOG_WARNING("[DepthTextureProvider] The depth frame gave no texture; the last one stays\n");
        }
    }
    // Loaded is set even when the frame brought no depth, because an older texture or the
    // placeholder stands in.
    loadStatus_ = LoadStatus::Loaded;
    if (built && built->texture) {
        currentTexture_ = built->texture;
        textureTransform_ = built->transform;
        // Marks the texture as fresh for render. When an older texture is kept the flag is left
        // alone, so one that was already filtered is not filtered again.
        unfiltered_ = true;
    } else if (!currentTexture_) {
        currentTexture_ = createPlaceholder();
        unfiltered_ = true;
    }
    markActive();
    // The size and format are passed on every time, since a new texture may differ from the last.
    if (currentTexture_)
        TextureProvider::initInternal(currentTexture_->getWidth(), currentTexture_->getHeight(),
                                      currentTexture_->getFormat(), 0, 0);
}

void DepthTextureProvider::render(Rendering::IRenderer& renderer) {
    // Loaded also implies that a scene exists, which the code below relies on when it uses the
    // scene's services.
    if (getLoadStatus() != LoadStatus::Loaded)
        return;
    if (!options_->guidedFilterEnabled) {
        // Switching the option off releases the filter; switching it on again builds a new one. A
        // texture already filtered stays until the next depth frame replaces it.
        guidedFilter_.reset();
        return;
    }
    // Filters a texture at most once, so a second render before new depth arrives does not smooth
    // its own output.
    if (!currentTexture_ || !unfiltered_)
        return;
    Scene* scene = getScene();
    if (!guidedFilter_)
        guidedFilter_ = std::make_unique<Rendering::DepthGuidedFilterGPU>(scene, false);
    std::shared_ptr<TextureProvider> camera = servicesOf(scene)->getCameraTextureProvider();
    // Returning here leaves the flag set, so the next render tries again.
    if (!camera)
        return;
    auto guide = std::make_shared<Primitives::Texture>(scene, camera);
    // The filter takes its inputs as Primitives::Texture, so the native depth texture is wrapped
    // in a proxy provider that also carries its transform.
    auto depthProvider = std::make_shared<ProxyTextureProvider>(scene);
    depthProvider->update(currentTexture_, textureTransform_);
    auto depth = std::make_shared<Primitives::Texture>(scene, depthProvider);
    currentTexture_ = guidedFilter_->render(&renderer, guide, depth, getDepthToDisparityNumerator());
    // The old transform went into the filter with its input, so the result is served with the
    // identity; keeping the old matrix would apply it again.
    textureTransform_ = glm::mat3(1.0f);
    unfiltered_ = false;
}

// The index is set only when a pointer is returned. The data still belongs to the tracking frame,
// so use the pointer at once and do not store it.
const Tracking::Depth::TrackerData* DepthTextureProvider::currentDepthData(std::size_t& index) const {
    Scene* scene = getScene();
    const Infrastructure::TrackingSystem* tracking =
        scene ? servicesOf(scene)->getSystem<Infrastructure::TrackingSystem>() : nullptr;
    const Infrastructure::ITrackingFrame* frame = tracking ? tracking->getTrackingData() : nullptr;
    const TrackingData* data = frame ? frame->getTrackingData() : nullptr;
    if (!data || !data->depthTrackerData)
        return nullptr;
    index = selectedFrame(*data);
    return data->depthTrackerData.get();
}

float DepthTextureProvider::getDepthValue(const glm::vec2& point) const {
    // Written as a negated test so that NaN is refused too. Excluding 1 keeps the row and column
    // below the matrix size. The check comes before the data lookup, so a bad point throws even
    // when there is no depth.
    if (!(point.x >= 0.0f && point.x < 1.0f && point.y >= 0.0f && point.y < 1.0f))
        throw Exception(DepthTextureConstants::POINT_RANGE_MESSAGE);
    std::size_t index = 0;
    const Tracking::Depth::TrackerData* data = currentDepthData(index);
    if (!data)
        return DepthTextureConstants::NO_DEPTH;
    const auto& frame = index == 0 ? data->leftDepth : data->rightDepth;
    const cv::Mat& depth = frame.depthImage;
    // at<float> does not convert elements, so the matrix must really be two-dimensional with one
    // float channel.
    if (isEmpty(depth) || depth.dims != 2 || depth.type() != CV_32FC1)
        return DepthTextureConstants::NO_DEPTH;
    // Truncation picks the cell: in a 640 by 480 matrix, the point (0.5, 0.25) reads row 120,
    // column 320.
    const int row = static_cast<int>(static_cast<float>(depth.rows) * point.y);
    const int column = static_cast<int>(static_cast<float>(depth.cols) * point.x);
    return depth.at<float>(row, column) * frame.depthScale;
}

// The factor getDepthValue has already applied, so its results must not be multiplied by it again.
// With no depth the answer is a neutral 1.
float DepthTextureProvider::getScale() const {
    std::size_t index = 0;
    const Tracking::Depth::TrackerData* data = currentDepthData(index);
    if (!data)
        return 1.0f;
    const auto& frame = index == 0 ? data->leftDepth : data->rightDepth;
    return isEmpty(frame.depthImage) ? 1.0f : frame.depthScale;
}

// Keeps the asset's provider in a new model with a fresh id, not the asset itself. A null asset
// removes the model, after which updateTrackingParameters leaves the depth source and path
// untouched.
void DepthTextureProvider::setModelBinAsset(const std::shared_ptr<Primitives::BinAsset>& asset) {
    model_ = asset ? std::make_shared<Primitives::DepthExtractionModel>(getScene(), BV::uid(), asset->getProvider())
                   : nullptr;
}

}  // namespace BV::Diorel::Resources
