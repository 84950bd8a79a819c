#include "Src/Effects/Scene/DiorelHost.h"

#include "Src/Diorel/Infrastructure/InternalFramesSystem.h"
#include "Src/Diorel/Infrastructure/SharedResources.h"

#include "Src/Diorel/Core/Profiling/SceneStatistics.h"
#include "Src/Common/Base/BlockRecycler.h"
#include "Src/Common/ExceptionBase.h"
#include "Src/Common/Profiling/ProfilingMarkerScope.h"
#include "Src/Common/TimeMachine.h"
#include "Src/Diorel/Components/Visuals/CameraInputUpdate.h"
#include "Src/Diorel/Core/DiorelContext.h"
#include "Src/Diorel/Infrastructure/EngineExperiments.h"
#include "Src/Diorel/Primitives/IDoesLoading.h"
#include "Src/Diorel/Infrastructure/SceneSystems.h"
#include "Src/Diorel/Core/TypedEntityList.h"
#include "Src/Diorel/Core/LensContext.h"
#include "Src/Diorel/Primitives/Texture.h"
#include "Src/Diorel/SceneRendering/FlatCapture.h"
#include "Src/Diorel/Rendering/FlatScene.h"
#include "Src/Diorel/Graphics/IRenderer.h"
#include "Src/Diorel/Rendering/Infrastructure/ForwardRendererRenderTarget.h"
#include "Src/Diorel/Graphics/Resolver.h"
#include "Src/Diorel/Rendering/ProxyTextureProvider.h"
#include "Src/Diorel/Rendering/RenderTargetProvider.h"
#include "Src/Diorel/Core/Scene.h"
#include "Src/Diorel/Core/Serialization/IDeserializationContext.h"
#include "Src/Diorel/Core/Time.h"
#include "Src/Effects/Scene/LensExecutionScope.h"
#include "Src/Effects/Scene/internal/StereoFrame.h"
#include "Src/Effects/Scene/internal/TrackingDataFrame.h"
#include "Src/Tracking/TrackingData.h"
#include "Src/Common/ImageProcessingConfig.h"
#include "Src/Diorel/Core/Input/TouchDataProvider.h"
#include "Src/Diorel/Infrastructure/TouchSystem.h"
#include "Src/Diorel/Primitives/TextureProvider.h"
#include "Src/OpenGL/GLRenderContext.h"
#include "Src/OpenGL/GLTimer.h"

#include <algorithm>

namespace BV::Diorel::Infrastructure {

namespace {
constexpr const char* INVALID_STATE = "DiorelHost has invalid state";
// The frame whose scene statistics go to the log.
constexpr std::int32_t STATISTICS_FRAME = 10;
// Lenses exported from this core version on tell the camera texture from the background.
constexpr std::int32_t CAMERA_TEXTURE_CORE_VERSION = 128;
// (u, v) to (u, 1 - v).
const glm::mat3 Y_FLIP{{1.0f, 0.0f, 0.0f}, {0.0f, -1.0f, 0.0f}, {0.0f, 1.0f, 1.0f}};

// The pictures handed over start at their top row; a renderer whose textures start at the
// bottom (origin 1) sees them turned, and its outputs are turned back by their transform.
glm::mat3 frameOrientation(const Rendering::IRenderer* renderer) {
    return renderer && renderer->getTextureOrigin() == 1 ? Y_FLIP : glm::mat3(1.0f);
}

std::shared_ptr<Resources::RenderTargetProvider> renderTargetOf(const std::shared_ptr<Primitives::Texture>& texture) {
    return texture ? std::dynamic_pointer_cast<Resources::RenderTargetProvider>(texture->getProvider()) : nullptr;
}

// A new wrapper each frame, from recycled blocks: consumers may still hold an earlier
// frame's, so a frame's wrappers are never handed out again.
template <class Wrapper>
TextureWithTransformPtr newWrapper(std::shared_ptr<Graphics::INativeTexture> texture, const glm::mat3& transform) {
    return std::allocate_shared<Wrapper>(RecyclingAllocator<Wrapper>(), std::move(texture), transform);
}

// One scene output in one slot: a new wrapper of the texture its provider presents, when
// the frame rendered it, turned by the frame's orientation. A stereo frame's output holds
// both eyes and says so by its kind. The back-end texture over the target is kept for the
// frames that draw into it again.
TextureWithTransformPtr wrapOutput(Resources::TextureProvider* rendered, KeptOutputTextures& kept, bool stereo,
                                   const glm::mat3& orientation) {
    auto* provider = dynamic_cast<Resources::RenderTargetProvider*>(rendered);
    if (!provider || provider->getLoadStatus() != Resources::LoadStatus::Loaded)
        return nullptr;
    auto engineTexture = provider->getRenderTarget()->getNativeTexture()->getEngineTexture();
    if (!engineTexture)
        return nullptr;
    const auto found = std::find_if(std::begin(kept.textures), std::end(kept.textures), [&](const auto& texture) {
        return texture && texture->getEngineTexture() == engineTexture;
    });
    std::shared_ptr<Graphics::INativeTexture>* texture = found;
    if (found == std::end(kept.textures)) {
        texture = &kept.textures[kept.next];
        kept.next = (kept.next + 1) % std::size(kept.textures);
        *texture = TextureWithTransform(std::move(engineTexture)).texture;
    }
    if (stereo)
        return newWrapper<StereoTextureWithTransform>(*texture, orientation);
    return newWrapper<TextureWithTransform>(*texture, orientation);
}

// Whether an output is the caller's render target, when the caller named one.
bool drawnInto(const TextureWithTransformPtr& output, const std::optional<Graphics::RenderTarget>& caller) {
    if (!caller || !caller->texture)
        return true;
    return output->texture && output->texture->getEngineTexture() == caller->texture->getEngineTexture();
}

// The caller's texture as a texture of the lens context's back end, sharing its GL object.
std::shared_ptr<Graphics::INativeTexture> backEndTexture(LensContext& lens,
                                                         const std::shared_ptr<Graphics::INativeTexture>& texture) {
    auto engineTexture = texture ? texture->getEngineTexture() : nullptr;
    Resolver* resolver = lens.getSharedResources().getResolver();
    if (!engineTexture || !resolver)
        return nullptr;
    return std::shared_ptr<Graphics::INativeTexture>(
        resolver->createPlatformTexture(engineTexture, Graphics::INativeTexture::Format::RGBA8));
}

// Loading a lens allocates every texture it has; each would log as a possibly wasteful
// allocation, which only a frame's allocations are.
class QuietTextureAllocations {
public:
    QuietTextureAllocations() : context_(GLRenderContext::getCurrent()) {
        if (context_) {
            was_ = context_->logTextureAllocations;
            context_->logTextureAllocations = false;
        }
    }
    ~QuietTextureAllocations() {
        if (context_)
            context_->logTextureAllocations = was_;
    }
    QuietTextureAllocations(const QuietTextureAllocations&) = delete;
    QuietTextureAllocations& operator=(const QuietTextureAllocations&) = delete;

private:
    GLRenderContext* context_;
    bool was_ = true;
};

using Strategy = Experiments::LensLoadingStrategyExperiment;
std::int32_t loadingStrategy() { return DiorelContext::current()->getLensLoadingStrategyExperiment().getStrategy(); }
}  // namespace

DiorelHost::DiorelHost(const std::shared_ptr<LensContext>& lensContext)
    : lensContext_(lensContext), frameLight_(std::make_unique<LightEstimate>()) {
    if (!lensContext_)
        fail("lensContext cannot be nullptr");
    LensExecutionScope scope(*lensContext_);
    QuietTextureAllocations quiet;
    renderer_ = lensContext_->getSharedResources().getRenderer();
    setScene(std::make_shared<Scene>(lensContext_));
}

DiorelHost::~DiorelHost() {
    for (KeptOutputTextures& kept : outputTextures_)
        kept = {};
    capture_.reset();
    flatResources_.reset();
    scene_.reset();
    lensContext_.reset();
}

void DiorelHost::setTimer(std::unique_ptr<GLTimer> timer) { timer_ = std::move(timer); }

void DiorelHost::setScene(const std::shared_ptr<Scene>& scene) {
    if (scene == scene_)
        return;
    capture_.reset();
    flatResources_.reset();
    for (KeptOutputTextures& kept : outputTextures_)
        kept = {};
    scene_ = scene;
    if (scene_) {
        flatResources_ = std::make_unique<Rendering::FlatSceneRes>(scene_.get());
        capture_ =
            std::make_unique<Rendering::FlatCapture>(Rendering::FlatCapture::Mode::Host, *scene_, *flatResources_);
    }
}

void DiorelHost::requireState(bool allowed) const {
    if (!allowed)
        fail(INVALID_STATE);
}

void DiorelHost::loadEmpty() { state_ = State::Ready; }

void DiorelHost::loadFile(const std::string& fileName) {
    if (fileName.empty())
        fail("DiorelHost::loadFile(const std::string& filename): filename cannot be empty!");
    LensExecutionScope scope(*lensContext_);
    QuietTextureAllocations quiet;
    std::unique_ptr<Serialization::IDeserializationContext> context;
    {
        // Reading the file ends here, also when its reader cannot be made.
        struct EndReadBinary {
            Profiling::SceneStatisticsProcessor& statistics;
            ~EndReadBinary() { statistics.endReadBinary(); }
        } endReadBinary{scene_->getStatisticsProcessor()};
        endReadBinary.statistics.beginReadBinary();
        context = scene_->createDeserializationContext(fileName);
    }
    read(context.get());
}

void DiorelHost::read(Serialization::IDeserializationContext* context) {
    requireState(state_ == State::Created);
    auto& statistics = scene_->getStatisticsProcessor();
    statistics.beginSceneLoading();
    scene_->read(context);
    statistics.endSceneLoading();
    preload();
    state_ = State::Preloading;
}

void DiorelHost::preload() {
    scene_->getStatisticsProcessor().beginResourcePreloading();
    // A lens that waits for its resources loads them here whatever the strategy.
    if (loadingStrategy() == Strategy::NO_PRELOAD && !lensContext_->waitForResources)
        return;
    // Copies: loading may add or remove participants.
    auto participants = scene_->getEntityRegistry()->list<IDoesLoading>();
    for (auto* participant : participants)
        participant->load(Resources::LoadHint::Background);
    if (lensContext_->waitForResources)
        for (auto* participant : participants)
            participant->load(Resources::LoadHint::Blocking);
}

bool DiorelHost::allLoaded() {
    const auto& participants = scene_->getEntityRegistry()->list<IDoesLoading>();
    if (loadingStrategy() != Strategy::PRELOAD_AND_WAIT || participants.empty())
        return true;
    bool loading = false;
    bool texturesLoading = false;
    for (const IDoesLoading* participant : participants) {
        if (participant->getLoadStatus() != Resources::LoadStatus::Loading)
            continue;
        loading = true;
        if (dynamic_cast<const Resources::TextureProvider*>(participant))
            texturesLoading = true;
    }
    auto& statistics = scene_->getStatisticsProcessor();
    if (!texturesLoading)
        statistics.endTexturePreloading();
    if (loading)
        return false;
    statistics.endResourcePreloading();
    return true;
}

bool DiorelHost::checkIfResourcesLoaded() {
    if (state_ == State::Ready)
        return true;
    if (!allLoaded()) {
        scene_->getStatisticsProcessor().skippedAnotherFrameDueToPreloading();
        return false;
    }
    state_ = State::Ready;
    return true;
}

void DiorelHost::turnOn(const Size<std::uint32_t>& inputSize, const TrackingData* trackingData) {
    requireState(state_ == State::Ready || state_ == State::Off);
    LensExecutionScope scope(*lensContext_);
    // A failed turn-on still ends its measure and leaves the scene on, so it can be turned off.
    struct Finish {
        State& state;
        Profiling::SceneStatisticsProcessor& statistics;
        ~Finish() {
            statistics.endTurnOn();
            state = State::On;
        }
    } finish{state_, scene_->getStatisticsProcessor()};
    finish.statistics.beginTurnOn();
    scene_->getTime()->reset(true);
    frameCounter_ = 0;
    // The cameras see the frame's device camera before the scene's first turn-on events.
    if (trackingData && trackingData->imageProcessingConfig)
        updateCamerasParameters(inputSize, *trackingData->imageProcessingConfig);
    scene_->turnOn();
    if (TouchSystem* touch = findTouchSystem(*scene_))
        if (Input::TouchDataProvider* touches = scene_->getTouchDataProvider())
            touch->registerTouchHandler(touches->getTouchInputDelegate());
}

void DiorelHost::turnOff() {
    LensExecutionScope scope(*lensContext_);
    if (TouchSystem* touch = findTouchSystem(*scene_))
        if (Input::TouchDataProvider* touches = scene_->getTouchDataProvider())
            touch->unregisterTouchHandler(touches->getTouchInputDelegate());
    scene_->turnOff();
    state_ = State::Off;
}

void DiorelHost::updateCamerasParameters(const Size<std::uint32_t>& inputSize, const ImageProcessingConfig& config) {
    Components::updateCamerasParameters(
        *scene_, Size<int>(static_cast<int>(inputSize.width), static_cast<int>(inputSize.height)), &config);
}

bool DiorelHost::isRecording() const { return capture_ && capture_->getState() == 1; }

std::uint32_t DiorelHost::getTrackingRequirement() const { return scene_->getTrackingRequirements(); }

void DiorelHost::updateTrackingParameters(TrackingParameters& parameters) const {
    if (auto* tracking = scene_->getSystem<Infrastructure::TrackingSystem>())
        tracking->copyWorldTrackingOptions(parameters);
    // The scene's events first, then its other tracking users.
    scene_->updateTrackingParameters(parameters);
}

std::optional<float> DiorelHost::cameraAspect(const Size<int>& resolution) {
    if (resolution.width <= 0 || resolution.height <= 0)
        return std::nullopt;
    return static_cast<float>(resolution.width) / static_cast<float>(resolution.height);
}

MultipleTextureOutput DiorelHost::apply(const EffectInput& input, const TrackingData* trackingData) {
    ProfilingMarkerScope marker(ProfilingFilter::NativeCPU->isEnabled(), __PRETTY_FUNCTION__);
    marker.begin();
    requireState(state_ == State::On || state_ == State::Running);
    state_ = State::Running;
    // Extra passes a lens asked for run with the same input; the last pass's output counts.
    auto* internalFrames = scene_->getSystem<Infrastructure::InternalFramesSystem>();
    while (true) {
        MultipleTextureOutput output = applyInternal(input, trackingData);
        if (!internalFrames || internalFrames->getInternalFramesToRun() <= 0)
            return output;
    }
}

void DiorelHost::setUpRenderTargets(const EffectInput& input, const Size<int>& resolution) {
    // A size of 0 would throw in setResolution: an empty input is drawn at one pixel.
    const auto sized = [](const Size<int>& size) {
        return Size<unsigned>{static_cast<unsigned>(std::max(size.width, 1)),
                              static_cast<unsigned>(std::max(size.height, 1))};
    };
    // Into the caller's texture when it named one; true when it did.
    const auto intoCallerTarget = [&](Resources::RenderTargetProvider& provider,
                                      const std::optional<Graphics::RenderTarget>& caller) {
        if (!caller || !caller->texture)
            return false;
        auto texture = backEndTexture(*lensContext_, caller->texture);
        if (!texture)
            return false;
        provider.setOutputTarget(std::move(texture));
        return true;
    };
    if (auto main = renderTargetOf(scene_->getRenderOutput());
        main && !intoCallerTarget(*main, input.firstRenderTarget))
        main->setResolution(sized(resolution));
    if (auto preview = renderTargetOf(scene_->getPreviewOutput()))
        preview->setResolution(sized(resolution));
    if (auto overlay = renderTargetOf(scene_->getOverlayOutput());
        overlay && !intoCallerTarget(*overlay, input.secondRenderTarget)) {
        overlay->setOutputResolution(Resources::RenderTargetProvider::OutputResolution::Custom);
        overlay->setResolution(sized(input.resolution));
    }
    setUpOverlayInput(input);
}

void DiorelHost::setUpOverlayInput(const EffectInput& input) {
    auto overlay = renderTargetOf(scene_->getOverlayOutput());
    if (!overlay)
        return;
    using ClearColorOption = Resources::RenderTargetProvider::ClearColorOption;
    auto picture = input.extraTexture ? backEndTexture(*lensContext_, input.extraTexture->texture) : nullptr;
    if (!picture) {
        overlay->setClearColorOption(ClearColorOption::CustomColor);
        overlay->setClearColor(glm::vec4(0.0f));
        return;
    }
    overlay->setClearColorOption(ClearColorOption::CustomTexture);
    if (!overlay->getInputTexture())
        overlay->setInputTexture(std::make_shared<Primitives::Texture>(scene_.get()));
    const std::shared_ptr<Primitives::Texture>& texture = overlay->getInputTexture();
    if (auto proxy = std::dynamic_pointer_cast<Resources::ProxyTextureProvider>(texture->getProvider()))
        proxy->update(picture);
    else
        texture->setRefProvider(std::make_shared<Resources::ProxyTextureProvider>(scene_.get(), picture));
    overlayInput_ = std::move(picture);
}

void DiorelHost::setupCameraAndBackgroundTextures(const EffectInput& input, const glm::mat3& orientation) const {
    // A missing texture shows solid black.
    auto frameTexture = [&](const TextureWithTransformPtr& given) -> TextureWithTransformPtr {
        if (given && given->texture)
            return newWrapper<TextureWithTransform>(given->texture, orientation * given->transform);
        auto black = lensContext_->getSharedResources().getPredefinedNativeTexture(PredefinedTexture::SolidBlack);
        return black ? newWrapper<TextureWithTransform>(std::move(black), glm::mat3(1.0f)) : nullptr;
    };
    TextureWithTransformPtr background = frameTexture(input.backgroundTexture);
    TextureWithTransformPtr camera =
        scene_->getExporterCoreVersion() < CAMERA_TEXTURE_CORE_VERSION ? background : frameTexture(input.cameraTexture);
    scene_->updateCameraAndBackgroundTexture(std::move(camera), std::move(background));
}

MultipleTextureOutput DiorelHost::applyInternal(const EffectInput& input, const TrackingData* trackingData) {
    // The end of every frame, also a failed one: a pass counts as run, and the frame's
    // measure ends.
    struct EndOfFrame {
        InternalFramesSystem* internalFrames;
        Profiling::SceneStatisticsProcessor& statistics;
        std::uint32_t frame;
        DiorelHost& host;
        ~EndOfFrame() {
            if (internalFrames)
                internalFrames->endPass();
            statistics.endFrame(frame);
            // The scene keeps the frame's camera and background pictures until the next
            // frame sets its own: that frame's video recording, which comes first, reads them.
            ++host.frameCounter_;
            // Providers let go of the caller's textures whatever happened in the frame.
            host.releaseOutputTargets();
        }
    } endOfFrame{scene_->getSystem<Infrastructure::InternalFramesSystem>(), scene_->getStatisticsProcessor(),
                 static_cast<std::uint32_t>(scene_->getTime()->updateFrame()) + 1, *this};
    if (endOfFrame.internalFrames)
        endOfFrame.internalFrames->beginPass();
    endOfFrame.statistics.beginFrame(endOfFrame.frame);

    LensExecutionScope scope(*lensContext_);
    const ImageProcessingConfig* trackingConfig = trackingData ? trackingData->imageProcessingConfig.get() : nullptr;
    const StereoFrame stereo(*scene_, renderer_, trackingConfig);
    Size<int> resolution = input.getInputResolution();
    mAssert(resolution.width != 0 || resolution.height != 0, "");
    // The cameras follow the configuration the frame was tracked with (the input's without tracking).
    Components::updateCamerasParameters(*scene_, resolution,
                                        trackingConfig ? trackingConfig : input.imageProcessingConfig.get());
    setUpRenderTargets(input, resolution);
    scene_->processVideoRecording();
    const glm::mat3 orientation = frameOrientation(renderer_);
    setupCameraAndBackgroundTextures(input, orientation);
    if (auto* tracking = scene_->getSystem<Infrastructure::TrackingSystem>())
        tracking->setImageProcessingConfig(input.imageProcessingConfig);
    // The frame's tracking data is the caller's and lives for this frame only.
    struct FrameTracking {
        TrackingSystem* system;
        ~FrameTracking() {
            if (system)
                system->releaseTrackingData();
        }
    } frameTracking{scene_->getSystem<Infrastructure::TrackingSystem>()};
    std::optional<TrackingDataFrame> frame;
    if (trackingData)
        frame.emplace(*trackingData, *frameLight_);
    if (frameTracking.system && frame)
        frameTracking.system->update(&*frame);

    Time* clock = scene_->getTime();
    auto* engineClock = TimeMachine::Instance();
    if (engineClock && engineClock->jumpedBackwardThisFrame) {
        clock->reset(false);
        scene_->timeStart();
    } else if (frameCounter_ != 0) {
        clock->update();
    } else {
        // The first frame after the turn-on is the scene's time 0, also for a lens turned on
        // before any frame (a blocking load, on the engine clock just reset).
        clock->restart();
    }
    scene_->update();
    setUpRenderTargets(input, resolution);
    renderScene(resolution);

    MultipleTextureOutput output;
    output.firstTexture = wrapOutput(capture_->getRenderOutput(), outputTextures_[0], stereo.isStereo(), orientation);
    output.secondTexture = wrapOutput(capture_->getPreviewOutput(), outputTextures_[1], stereo.isStereo(), orientation);
    output.extraTexture = wrapOutput(capture_->getOverlayOutput(), outputTextures_[2], stereo.isStereo(), orientation);
    if (!output.firstTexture)
        output.firstTexture = input.backgroundTexture;
    if (!output.extraTexture)
        output.extraTexture = input.extraTexture;
    // The outputs are the caller's targets when it named them.
    if (output.firstTexture)
        mAssert(drawnInto(output.firstTexture, input.firstRenderTarget), "");
    if (output.extraTexture)
        mAssert(drawnInto(output.extraTexture, input.secondRenderTarget), "");
    if (scene_->getTime()->updateFrame() == STATISTICS_FRAME) {
        scene_->getStatistics(true);
        endOfFrame.statistics.debugPrintInfo();
    }
    output.isDirty = true;
    return output;
}

void DiorelHost::renderScene(const Size<int>& resolution) {
    Rendering::IRenderer* renderer = renderer_;
    if (!renderer)
        return;
    renderer->setInputResolution({static_cast<std::uint32_t>(std::max(resolution.width, 1)),
                                  static_cast<std::uint32_t>(std::max(resolution.height, 1))});
    struct EndRender {
        Rendering::FlatCapture& capture;
        ~EndRender() { capture.endRender(); }
    } endRender{*capture_};
    capture_->beginRender();
    renderer->renderScene(capture_->getRenderArgs());
}

void DiorelHost::warmUpDraws(const EffectInput& input) {
    if ((state_ != State::On && state_ != State::Running) || !renderer_ || !capture_)
        return;
    const Size<int> resolution = input.getInputResolution();
    if (!cameraAspect(resolution))
        return;
    LensExecutionScope scope(*lensContext_);
    struct ReleaseTargets {
        DiorelHost& host;
        ~ReleaseTargets() { host.releaseOutputTargets(); }
    } releaseTargets{*this};
    // What the frame sets before it draws, as the first frame sets it again.
    Components::updateCamerasParameters(*scene_, resolution, input.imageProcessingConfig.get());
    setUpRenderTargets(input, resolution);
    setupCameraAndBackgroundTextures(input, frameOrientation(renderer_));
    renderer_->setInputResolution(
        {static_cast<std::uint32_t>(resolution.width), static_cast<std::uint32_t>(resolution.height)});
    struct EndRender {
        Rendering::FlatCapture& capture;
        ~EndRender() { capture.endRender(); }
    } endRender{*capture_};
    capture_->beginWarmUpRender();
    renderer_->warmUpScene(capture_->getRenderArgs());
}

void DiorelHost::releaseOutputTargets() {
    const std::shared_ptr<Graphics::INativeTexture> overlayInput = std::move(overlayInput_);
    const auto& providers = scene_->getEntityRegistry()->list<Resources::RenderTargetProvider>();
    for (std::size_t i = 0; i < providers.size(); ++i) {
        Resources::RenderTargetProvider* provider = providers[i];
        if (provider->getOutputResolution() == Resources::RenderTargetProvider::OutputResolution::Screen)
            provider->setOutputTarget(nullptr);
        const std::shared_ptr<Primitives::Texture>& input = provider->getInputTexture();
        auto* proxy = input ? dynamic_cast<Resources::ProxyTextureProvider*>(input->getProvider().get()) : nullptr;
        if (overlayInput && proxy && proxy->getTexture() == overlayInput)
            proxy->resetProxy();
    }
}

}  // namespace BV::Diorel::Infrastructure
