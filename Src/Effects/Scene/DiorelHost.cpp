#include "Src/Effects/Scene/DiorelHost.h"

#include "Src/Diorel/Infrastructure/InternalFramesSystem.h"
#include "Src/Diorel/Infrastructure/SharedResources.h"

#include "Src/Diorel/Core/Profiling/SceneStatistics.h"
#include "Src/Common/ExceptionBase.h"
#include "Src/Common/Profiling/ProfilingMarkerScope.h"
#include "Src/Common/TimeMachine.h"
#include "Src/Diorel/Components/Visuals/CameraInputUpdate.h"
#include "Src/Diorel/Core/DiorelContext.h"
#include "Src/Diorel/Core/EngineExperiments.h"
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

#include <algorithm>

namespace BV::Diorel::Infrastructure {

namespace {
constexpr const char* INVALID_STATE = "DiorelHost has invalid state";
// The frame whose scene statistics go to the log.
constexpr std::int32_t STATISTICS_FRAME = 10;
// Lenses exported from this core version on tell the camera texture from the background.
constexpr std::int32_t CAMERA_TEXTURE_CORE_VERSION = 128;

std::shared_ptr<Resources::RenderTargetProvider> renderTargetOf(const std::shared_ptr<Primitives::Texture>& texture) {
    return texture ? std::dynamic_pointer_cast<Resources::RenderTargetProvider>(texture->getProvider()) : nullptr;
}

// One scene output in one slot: the texture its provider presents, when the frame rendered it.
// Consumers may still hold an earlier frame's wrapper, so a kept one is handed out
// again only unchanged (the same target, upright). Two are kept: a scene may draw into
// two targets in turn.
TextureWithTransformPtr wrapOutput(Resources::TextureProvider* rendered, KeptOutputWrappers& kept, bool stereo) {
    auto* provider = dynamic_cast<Resources::RenderTargetProvider*>(rendered);
    if (!provider || provider->getLoadStatus() != Resources::LoadStatus::Loaded)
        return nullptr;
    auto engineTexture = provider->getRenderTarget()->getNativeTexture()->getEngineTexture();
    if (!engineTexture)
        return nullptr;
    // A stereo frame's output holds both eyes and says so by its kind.
    for (const TextureWithTransformPtr& wrapper : kept.wrappers)
        if (wrapper && wrapper->texture && wrapper->texture->getEngineTexture() == engineTexture &&
            TextureWithTransform::isIdentity(wrapper->transform) &&
            (dynamic_cast<const StereoTextureWithTransform*>(wrapper.get()) != nullptr) == stereo)
            return wrapper;
    TextureWithTransformPtr& replaced = kept.wrappers[kept.next];
    kept.next = (kept.next + 1) % std::size(kept.wrappers);
    if (stereo)
        replaced = std::make_shared<StereoTextureWithTransform>(std::move(engineTexture));
    else
        replaced = std::make_shared<TextureWithTransform>(std::move(engineTexture));
    return replaced;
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
}  // namespace

DiorelHost::DiorelHost(const std::shared_ptr<LensContext>& lensContext)
    : lensContext_(lensContext), frameLight_(std::make_unique<LightEstimate>()) {
    if (!lensContext_)
        fail("lensContext cannot be nullptr");
    LensExecutionScope scope(*lensContext_);
    setScene(std::make_shared<Scene>(lensContext_));
}

DiorelHost::~DiorelHost() {
    capture_.reset();
    flatResources_.reset();
    scene_.reset();
    lensContext_.reset();
}

void DiorelHost::setScene(const std::shared_ptr<Scene>& scene) {
    if (scene == scene_)
        return;
    capture_.reset();
    flatResources_.reset();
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
    auto& statistics = scene_->getStatisticsProcessor();
    statistics.beginReadBinary();
    auto context = scene_->createDeserializationContext(fileName);
    statistics.endReadBinary();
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
    using Strategy = Experiments::LensLoadingStrategyExperiment;
    if (DiorelContext::current()->getLensLoadingStrategyExperiment().getStrategy() == Strategy::NO_PRELOAD)
        return;
    // Copies: loading may add or remove participants.
    auto participants = scene_->getEntityRegistry()->list<IDoesLoading>();
    for (auto* participant : participants)
        participant->load(Resources::LoadHint::Background);
    if (lensContext_->waitForResources)
        for (auto* participant : participants)
            participant->load(Resources::LoadHint::Blocking);
}

bool DiorelHost::allLoaded() const {
    using Strategy = Experiments::LensLoadingStrategyExperiment;
    if (DiorelContext::current()->getLensLoadingStrategyExperiment().getStrategy() != Strategy::PRELOAD_AND_WAIT)
        return true;
    const auto& participants = scene_->getEntityRegistry()->list<IDoesLoading>();
    return std::none_of(participants.begin(), participants.end(), [](const IDoesLoading* participant) {
        return participant->getLoadStatus() == Resources::LoadStatus::Loading;
    });
}

bool DiorelHost::checkIfResourcesLoaded() {
    if (state_ == State::Ready)
        return true;
    auto& statistics = scene_->getStatisticsProcessor();
    if (!allLoaded()) {
        statistics.skippedAnotherFrameDueToPreloading();
        return false;
    }
    statistics.endTexturePreloading();
    statistics.endResourcePreloading();
    state_ = State::Ready;
    return true;
}

void DiorelHost::turnOn(const Size<std::uint32_t>& inputSize, const TrackingData* trackingData) {
    requireState(state_ == State::Ready || state_ == State::Off);
    LensExecutionScope scope(*lensContext_);
    struct Finish {
        State& state;
        ~Finish() { state = State::On; }
    } finish{state_};
    scene_->getTime()->reset(true);
    frameCounter_ = 0;
    // The cameras see the frame's device camera before the scene's first turn-on events.
    if (trackingData)
        Components::updateCamerasParameters(
            *scene_, Size<int>(static_cast<int>(inputSize.width), static_cast<int>(inputSize.height)),
            trackingData->imageProcessingConfig.get());
    // Only the first turn-on belongs to loading the lens.
    const bool measured = state_ == State::Ready;
    auto& statistics = scene_->getStatisticsProcessor();
    if (measured)
        statistics.beginTurnOn();
    scene_->turnOn();
    if (measured)
        statistics.endTurnOn();
}

void DiorelHost::turnOff() {
    LensExecutionScope scope(*lensContext_);
    scene_->turnOff();
    state_ = State::Off;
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
        if (internalFrames)
            internalFrames->beginPass();
        MultipleTextureOutput output = applyInternal(input, trackingData);
        if (internalFrames)
            internalFrames->endPass();
        if (!internalFrames || internalFrames->getInternalFramesToRun() <= 0)
            return output;
    }
}

void DiorelHost::setUpRenderTargets(const EffectInput& input, const Size<int>& resolution) {
    Size<unsigned> size{static_cast<unsigned>(std::max(resolution.width, 1)),
                        static_cast<unsigned>(std::max(resolution.height, 1))};
    const auto target = [&](const std::shared_ptr<Primitives::Texture>& output,
                            const std::optional<Graphics::RenderTarget>& caller) {
        auto provider = renderTargetOf(output);
        if (!provider)
            return;
        if (caller && caller->texture) {
            if (auto texture = backEndTexture(*lensContext_, caller->texture)) {
                provider->setOutputTarget(std::move(texture));
                return;
            }
        }
        if (provider->getOutputResolution() != Resources::RenderTargetProvider::OutputResolution::Camera)
            provider->setResolution(size);
    };
    target(scene_->getRenderOutput(), input.firstRenderTarget);
    target(scene_->getPreviewOutput(), std::nullopt);
    target(scene_->getOverlayOutput(), input.secondRenderTarget);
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

void DiorelHost::setupCameraAndBackgroundTextures(const EffectInput& input) const {
    // The renderer stores its targets top row first, so the input's transforms stand as
    // they are; a missing texture shows solid black.
    auto frameTexture = [this](const TextureWithTransformPtr& given) -> TextureWithTransformPtr {
        if (given && given->texture)
            return given;
        auto black = lensContext_->getSharedResources().getPredefinedNativeTexture(PredefinedTexture::SolidBlack);
        return black ? std::make_shared<TextureWithTransform>(std::move(black), glm::mat3(1.0f)) : nullptr;
    };
    TextureWithTransformPtr background = frameTexture(input.backgroundTexture);
    TextureWithTransformPtr camera =
        scene_->getExporterCoreVersion() < CAMERA_TEXTURE_CORE_VERSION ? background : frameTexture(input.cameraTexture);
    scene_->updateCameraAndBackgroundTexture(std::move(camera), std::move(background));
}

MultipleTextureOutput DiorelHost::applyInternal(const EffectInput& input, const TrackingData* trackingData) {
    // The end of every frame, also a failed one.
    struct EndOfFrame {
        std::int32_t& frameCounter;
        ~EndOfFrame() { ++frameCounter; }
    } endOfFrame{frameCounter_};

    LensExecutionScope scope(*lensContext_);
    struct FrameStatistics {
        Profiling::SceneStatisticsProcessor& processor;
        std::uint32_t frame;
        ~FrameStatistics() { processor.endFrame(frame); }
    } frameStatistics{scene_->getStatisticsProcessor(),
                      static_cast<std::uint32_t>(scene_->getTime()->updateFrame()) + 1};
    frameStatistics.processor.beginFrame(frameStatistics.frame);
    const StereoFrame stereo(*scene_, lensContext_->getSharedResources().getRenderer(),
                             trackingData ? trackingData->imageProcessingConfig.get() : nullptr);
    Size<int> resolution = input.getInputResolution();
    mAssert(cameraAspect(resolution).has_value(), "");
    setUpRenderTargets(input, resolution);
    Components::updateCamerasParameters(*scene_, resolution, input.imageProcessingConfig.get());
    if (auto* tracking = scene_->getSystem<Infrastructure::TrackingSystem>())
        tracking->setImageProcessingConfig(input.imageProcessingConfig);
    scene_->processVideoRecording();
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
    if (engineClock && engineClock->jumpedBackwardThisFrame && frameCounter_ != 0) {
        clock->reset(false);
        scene_->timeStart();
    } else if (frameCounter_ != 0) {
        clock->update();
    }
    setupCameraAndBackgroundTextures(input);
    scene_->update();
    if (scene_->getTime()->updateFrame() == STATISTICS_FRAME) {
        scene_->getStatistics(true);
        frameStatistics.processor.debugPrintInfo();
    }
    setUpRenderTargets(input, resolution);
    struct ReleaseTargets {
        DiorelHost& host;
        ~ReleaseTargets() { host.releaseOutputTargets(); }
    } releaseTargets{*this};
    renderScene(resolution);

    MultipleTextureOutput output;
    output.firstTexture = wrapOutput(capture_->getRenderOutput(), outputWrappers_[0], stereo.isStereo());
    output.secondTexture = wrapOutput(capture_->getPreviewOutput(), outputWrappers_[1], stereo.isStereo());
    output.extraTexture = wrapOutput(capture_->getOverlayOutput(), outputWrappers_[2], stereo.isStereo());
    if (!output.firstTexture)
        output.firstTexture = input.backgroundTexture;
    if (!output.extraTexture)
        output.extraTexture = input.extraTexture;
    output.isDirty = true;
    return output;
}

void DiorelHost::renderScene(const Size<int>& resolution) {
    Rendering::IRenderer* renderer = lensContext_->getSharedResources().getRenderer();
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
