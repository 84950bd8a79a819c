/*
 * Owns the engine's lenses and draws each frame through them. A new lens list keeps the lenses
 * that match and puts the others it names in a pending pack; tryActivateNewComplexEffect moves the
 * whole pending pack to the active one once its resources are loaded. Each apply tries that
 * activation, groups the active lenses into chains, passes the picture through them and adds
 * watermark and overlay. The last request list is kept because recovery from an out-of-memory
 * error rebuilds the lenses from it. Statistics arrive on another thread, so the metrics delegate
 * has its own mutex.
 */
#include "Src/Effects/EffectsManager.h"
#include "Src/Common/Profiling/ProfilingFilter.h"
#include "Src/Common/Profiling/ProfilingMarkerScope.h"
#include "Src/Common/Profiling/GPUMarkerScope.h"
#include "Src/Common/Profiling/ProfilingEngine.h"
#include "Src/Common/Profiling/GLMarkerGroupScope.h"

#include "Src/Common/AnalyticsManager.h"
#include "Src/Diorel/Infrastructure/ScreenRegionSystem.h"
#include "Src/Common/BrevantCoreContext.h"
#include "Src/OpenGL/EngineTexture/IGLTexture.h"
#include "Src/Common/Base/Span.h"
#include "Src/Common/Utils.h"
#include "Src/Common/Exceptions.h"
#include "Src/Common/FileUtils.h"
#include "Src/Common/Log.h"
#include "Src/Diorel/Core/DiorelContext.h"
#include "Src/Effects/internal/ComplexEffectPack.h"
#include "Src/Effects/internal/LensUsageProfiling.h"
#include "Src/Common/Profiling/StatsSession.h"
#include "Src/Effects/LaunchData.h"
#include "Src/Effects/MultiEffectRenderStrategy.h"
#include "Src/Effects/HostDelegates.h"
#include "Src/Effects/Scene/DiorelComplexEffect.h"
#include "Src/Effects/Scene/OverlayEffect.h"
#include "Src/Effects/TouchRouting.h"
#include "Src/OpenGL/FrameBuffer/FrameBuffer.h"
#include "Src/OpenGL/Textures/OpenGLDraw.h"
#include "Src/OpenGL/Textures/ResourceManager.h"
#include "Src/OpenGL/Textures/TextureBase.h"
#include "Src/OpenGL/Textures/TexturePool.h"
#include "Src/Tracking/TrackingData.h"
#include "lns/ZFileSystem.h"

#include <epoxy/gl.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>

#include <glm/common.hpp>
#include <glm/mat3x3.hpp>
#include <map>
#include <mutex>
#include <stdexcept>

namespace BV {

// Also hears of the finished statistics sessions of the engine's metrics reader, on
// the profiling thread, and hands their results to the metrics delegate.
class EffectsManagerImpl : public ProfilingStatsListener {
public:
    explicit EffectsManagerImpl(EffectsManager* owner) : owner(*owner), proxy(owner, true), touchPropagation(*owner) {}
    // Ends the listening before the members are destroyed, because a session that finishes later
    // on the profiling thread must not find this object.
    ~EffectsManagerImpl() override { LensUsageProfiling::stopListening(this); }
    EffectsManagerImpl(const EffectsManagerImpl&) = delete;
    EffectsManagerImpl& operator=(const EffectsManagerImpl&) = delete;

    void onSessionFinalized(StatsSession* session) override {
        // The weak pointer is copied under metricsMutex, because the host may replace the delegate
        // meanwhile, and the shared one then keeps the delegate alive until the report is done. A
        // missing session or delegate drops the results.
        const std::shared_ptr<MetricsDelegate> delegate = owner.lockedMetricsDelegate().lock();
        if (!session || !delegate)
            return;
        const std::string& name = session->name;
        // Waits for the session's results: the reader tells this listener once they are complete.
        const std::string results = session->getResultJSON();
        delegate->reportMetrics(name.data(), name.size(), results);
    }

    EffectsManager& owner;
    // The lenses a frame is drawn with, apart from those switched off or not yet turned on.
    ComplexEffectPack activeEffects;
    // Lenses created for a change but waiting until all of them have their resources. They are not
    // drawn, and the active ones go on being drawn meanwhile.
    ComplexEffectPack pendingEffects;
    // The latest list asked for. It outlives clearComplexEffects, which lets the out-of-memory
    // recovery hand it to useComplexEffects again.
    CompositeComplexEffectDescriptor lastDescriptors;
    std::shared_ptr<ComplexEffect> initializationEffect;
    bool initializationEffectEnabled = false;
    std::shared_ptr<ComplexEffect> overlayEffect;
    OverlayParams overlayParams;
    std::shared_ptr<ComplexEffect> watermarkEffect;
    RecordingState recordingState = RecordingState::Preview;
    bool isTranscodingToVideo = false;
    CameraInfo cameraInfo;
    std::int32_t deviceClass = 3;
    AnalyticsManager* analyticsManager = nullptr;
    // True when at least one requested lens wants a blocking load; activation then waits for the
    // textures instead of leaving the lenses pending.
    bool joinTexturesLoading = true;
    // Set when a new lens came without an apply order. The whole list is renumbered after
    // activation, when its lenses are together in one pack.
    bool reorderPending = false;
    Size<unsigned> inputImageSize{720, 1280};
    Rect<float> cropRectangle = EffectsManager::noCrop;
    ProxyEffectsManagerDelegate proxy;
    TouchPropagationManager touchPropagation;
    // One for the engine, shared with every lens; the host reports its zones into it.
    std::shared_ptr<Diorel::Infrastructure::ScreenRegionSystem> screenRegionSystem =
        std::make_shared<Diorel::Infrastructure::ScreenRegionSystem>();
    std::weak_ptr<AudioAnalysisManager> audioAnalysisManager;

    struct CachedOutput {
        // The ids of the lenses that had worked on the picture before this one, such as "|a|b|"; a
        // stored output is reused only behind the same ones.
        std::string chainKey;
        MultipleTextureOutput output;
    };
    std::map<std::string, CachedOutput> outputCache;
    // Turned false after a layer that covers part of the frame, so that the later lenses bypass
    // the cache; the next frame sets it to true again before its chains.
    bool outputCacheValid = false;
    bool allowedOutputTexturesCaching = false;
    bool clearOutputTextureAlpha = false;
    std::shared_ptr<FrameBuffer> inputFrameBuffer;
    std::shared_ptr<FrameBuffer> intermediateFrameBuffer;
    // Counts the hits since the list of lenses last changed; useComplexEffects resets it for a
    // different list.
    std::int32_t oomHitCount = 0;
    std::int32_t maxOomRecoveries = 1;

    // Runs one frame's work under the out-of-memory recovery. The work is taken as it is,
    // not wrapped: a wrapper of the frame's capture would allocate every frame.
    template <class Work>
    MultipleTextureOutput executeWithOOMHandling(const Work& work);
    // The frame buffer of shape draws and copies, remade only for another size.
    void updateIntermediateImageSize(int width, int height);

    // A frame's effect order and chains, kept between frames for their storage
    // and emptied when the frame is drawn (they hold no effect past it).
    struct FramePlan {
        std::vector<EffectsManager::EffectPtr> ordered;
        // Pairs of a chain's number and its lenses. Just the first chainCount entries are in use;
        // the vectors behind them are empty.
        std::array<std::pair<std::int32_t, std::vector<EffectsManager::EffectPtr>>, EffectsManager::MAX_CHAINS> chains;
        std::size_t chainCount = 0;
        bool inUse = false;  // a frame drawn inside another's draw gets a plan of its own

        void clear() {
            ordered.clear();
            for (std::size_t i = 0; i < chainCount; ++i)
                chains[i].second.clear();
            chainCount = 0;
        }
    } framePlan;

// The same macro list declares the members here and defines their getters and setters further
// down, so a new delegate type is entered once, in that list.
#define BV_DELEGATE_MEMBER(Type, getter, setter) std::weak_ptr<Type> getter;
    BV_EFFECTS_MANAGER_DELEGATES(BV_DELEGATE_MEMBER)
#undef BV_DELEGATE_MEMBER
    mutable std::mutex metricsMutex;
    std::weak_ptr<MetricsDelegate> metricsDelegate;
};

namespace {

// The custom deleter hands the buffer to FrameBuffer::remove, the counterpart of
// FrameBuffer::create, where the default deleter would use a plain delete.
std::shared_ptr<FrameBuffer> makeFrameBuffer(int width, int height) {
    return std::shared_ptr<FrameBuffer>(FrameBuffer::create(width, height, false),
                                        [](FrameBuffer* frameBuffer) { FrameBuffer::remove(frameBuffer); });
}

// Halves go away from zero: 2.5 becomes 3 and -2.5 becomes -3, unlike a plain cast, which drops
// the fraction.
int roundHalfAway(float value) { return static_cast<int>(std::lround(value)); }

}  // namespace

EffectsManager::EffectsManager() : impl_(std::make_unique<EffectsManagerImpl>(this)) {
    impl_->cameraInfo.setType(CameraType::Front);
    // Preview is the default already, so nothing is logged, but the call tells the usage profiling
    // about the state.
    setRecordingState(RecordingState::Preview);
}

// Releases the lenses while the proxy and the touch handling still exist. Those are declared after
// the packs in the implementation and would be destroyed before them, although the lenses were
// created with the proxy or this manager as their delegate.
EffectsManager::~EffectsManager() {
    impl_->initializationEffect.reset();
    impl_->activeEffects.clear();
    impl_->pendingEffects.clear();
    impl_->overlayEffect.reset();
    impl_->watermarkEffect.reset();
}

// ----- Lens list -----

namespace {
[[noreturn]] void throwCannotLoad(const std::string& filterName, const std::string& path) {
    throw FilterException(filterName, 0, "", "Can't load complexEffect at path " + path);
}

// Each request's launch data, read once for all the comparisons of one change of lenses.
using LaunchDatas = std::map<const ComplexEffectDescriptor*, std::shared_ptr<const velmo::lenses::LaunchData>>;

// Keyed by the address of the descriptor, so the map is usable only while the descriptors live. A
// descriptor listed twice has one entry. Null descriptors must be gone by now, since each is
// dereferenced.
LaunchDatas readLaunchDatas(const CompositeComplexEffectDescriptor& descriptors) {
    LaunchDatas launches;
    for (const auto& descriptor : descriptors)
        launches.emplace(descriptor.get(), parseLaunchData(descriptor->launchDataBytes));
    return launches;
}

// The returned pointer belongs to the map and must not outlive it; null means that the map has no
// launch data for the request.
const velmo::lenses::LaunchData* launchOf(const LaunchDatas& launches, const ComplexEffectDescriptor& descriptor) {
    auto found = launches.find(&descriptor);
    return found == launches.end() ? nullptr : found->second.get();
}

// Apply orders are not compared: a request for the same lenses in another order still counts as
// held, and the caller then only reorders. Equal sizes plus a match for each descriptor mean, as
// long as the ids are distinct, that the pack has no extra lens.
bool holdsExactly(const ComplexEffectPack& pack, const CompositeComplexEffectDescriptor& descriptors,
                  const LaunchDatas& launches) {
    if (pack.size() != descriptors.size())
        return false;
    for (const auto& descriptor : descriptors) {
        auto effect = pack.getComplexEffectForId(descriptor->id);
        if (!effect ||
            !effect->isSame(descriptor->id, descriptor->path, descriptor->configName, launchOf(launches, *descriptor)))
            return false;
    }
    return true;
}

bool isSameAsAny(const ComplexEffect& effect, const CompositeComplexEffectDescriptor& descriptors,
                 const LaunchDatas& launches) {
    for (const auto& descriptor : descriptors)
        if (effect.isSame(descriptor->id, descriptor->path, descriptor->configName, launchOf(launches, *descriptor)))
            return true;
    return false;
}
}  // namespace

// Fails in two ways: null when the configuration file can't be resolved, FilterException when it
// is found but the lens can't be made. The result belongs to no pack yet. Layer and chain become
// the two elements of its apply order and stay as requested until a pack settles them.
EffectsManager::EffectPtr EffectsManager::createComplexEffect(
    const std::string& id, const std::string& path, const std::string& configName,
    std::shared_ptr<const velmo::lenses::LaunchData> launchData, EffectsManagerDelegate* delegate, bool blockingLoad,
    Diorel::Infrastructure::Visibility visibility, std::optional<std::uint32_t> randomSeed, std::int32_t layer,
    std::int32_t chain) {
    ComplexEffectInitialData data;
    data.pathAccessor = FileUtils::getPathAccessor(path);
    try {
        data.configPath = ComplexEffect::getActualComplexEffectConfigPath(path, configName);
    } catch (const Exception& error) {
        BV_LOG_ERROR("%s\n", error.what());
        return nullptr;
    }
    if (data.configPath.empty())
        return nullptr;
    data.effectsManagerDelegate = delegate;
    data.effectId = id;
    data.lensPath = path;
    data.visibility = visibility;
    data.contextFlag = blockingLoad;
    data.launchData = std::move(launchData);
    data.seed = randomSeed;
    data.applyOrder = {layer, chain};
    auto effect = ComplexEffect::createComplexEffect(data);
    if (!effect)
        throwCannotLoad(data.configPath, path);
    updateComplexEffect(*effect);
    effect->setAudioAnalysisManager(impl_->audioAnalysisManager);
    return effect;
}

// Replaces the active lenses at once with one made directly, without the lookup of a configuration
// file and without the pending pack. If it is not on by then, applyActiveFilters turns it on in
// the first frame that finds its resources loaded.
EffectsManager::EffectPtr EffectsManager::createDiorelComplexEffect(
    const std::string& path, const std::string& id, bool blockingLoad, Diorel::Infrastructure::Visibility visibility,
    std::shared_ptr<const velmo::lenses::LaunchData> launchData) {
    auto& d = *impl_;
    if (!d.activeEffects.empty()) {
        d.activeEffects.turnOff();
        profileEndEffectsUsage(d.activeEffects);
    }
    ComplexEffectInitialData data;
    data.effectsManagerDelegate = this;
    data.effectId = id;
    data.lensPath = path;
    data.visibility = visibility;
    data.contextFlag = blockingLoad;
    data.launchData = std::move(launchData);
    auto effect = std::make_shared<Diorel::Infrastructure::DiorelComplexEffect>(data);
    d.activeEffects.setComplexEffect(effect);
    return effect;
}

// A null descriptor is dropped by the list version and so acts like an empty list.
void EffectsManager::useComplexEffect(const ComplexEffectDescriptorPtr& descriptor) {
    useComplexEffects(CompositeComplexEffectDescriptor{descriptor});
}

namespace {
// Waits until every texture the lenses asked for has been uploaded.
void joinTextures() {
    ProfilingMarkerScope scope(ProfilingFilter::NativeCPU->isEnabled(), "EffectsManager join textures loading");
    scope.begin();
    // Without a resource manager there is nothing to wait for.
    if (auto* resources = ResourceManager::Instance())
        resources->joinTexturesLoading();
}
}  // namespace

// Makes the given list the wanted set of lenses. Those that match by id, path, configuration and
// launch data stay, the other active ones go, and missing ones are created as pending. With A and
// B active and a request for B and C, A is removed, B stays on and C waits in the pending pack for
// its activation.
void EffectsManager::useComplexEffects(CompositeComplexEffectDescriptor descriptors) {
    // The code below dereferences the descriptors unchecked, so null entries have to go first.
    std::erase(descriptors, nullptr);
    ProfilingMarkerScope functionScope(
        ProfilingFilter::NativeCPU->isEnabled(),
        "void BV::EffectsManager::useComplexEffects(BV::CompositeComplexEffectDescriptor)");
    functionScope.begin();
    auto& d = *impl_;
    // The set of lenses may change: no touch zones until the next frame publishes them.
    struct ResetTouches {
        TouchPropagationManager& touches;
        // A destructor does this so that the early returns and exceptions reset the zones as well.
        ~ResetTouches() { touches.reset(); }
    } resetTouches{d.touchPropagation};
    // An empty list only forgets the last request; the lenses in both packs stay until they are
    // cleared or another request replaces them.
    if (descriptors.empty()) {
        d.lastDescriptors.clear();
        return;
    }
    // Compares pointers, not contents. The out-of-memory recovery passes the stored list itself,
    // so the hit count survives and a second hit is recognised, while a list of new descriptors
    // gets a recovery of its own.
    if (descriptors != d.lastDescriptors)
        d.oomHitCount = 0;
    // Held until the function returns, so they cover the creation of the lenses, which asks for
    // accessors of the same paths.
    std::vector<std::shared_ptr<ResourceAccessor>> accessors;
    for (const auto& descriptor : descriptors) {
        accessors.push_back(FileUtils::getPathAccessor(descriptor->path));
        BV_LOG_INFO("CORE: using complex effect with id %s\n", descriptor->path.c_str());
    }
    d.lastDescriptors = descriptors;
    // One blocking lens makes the whole change blocking, because the pending lenses are activated
    // together.
    d.joinTexturesLoading = false;
    for (const auto& descriptor : descriptors)
        d.joinTexturesLoading = d.joinTexturesLoading || descriptor->blockingLoad;

    const LaunchDatas launches = readLaunchDatas(descriptors);
    // The wanted lenses are already in the active pack, so a change still pending is dropped and
    // only the order is brought up to date.
    if (!d.activeEffects.empty() && holdsExactly(d.activeEffects, descriptors, launches)) {
        d.pendingEffects.clear();
        d.reorderPending = false;
        d.activeEffects.reorderAccordingTo(d.lastDescriptors);
        return;
    }
    // The same change is already under way; creating the lenses again would throw away what they
    // have loaded so far.
    if (!d.pendingEffects.empty() && holdsExactly(d.pendingEffects, descriptors, launches))
        return;

    profileEndEffectsUsage(d.activeEffects);
    d.pendingEffects.clear();
    d.reorderPending = false;

    // The ids are gathered first, because removing a lens while the pack is being enumerated would
    // invalidate the iteration.
    std::vector<std::string> unwanted;
    d.activeEffects.enumerateComplexEffects([&](const EffectPtr& effect) {
        if (!isSameAsAny(*effect, descriptors, launches))
            unwanted.push_back(effect->getEffectId());
    });
    for (const auto& id : unwanted)
        d.activeEffects.removeComplexEffect(id);

    bool reorderNeeded = false;
    for (const auto& descriptor : descriptors) {
        auto kept = d.activeEffects.getComplexEffectForId(descriptor->id);
        if (kept &&
            kept->isSame(descriptor->id, descriptor->path, descriptor->configName, launchOf(launches, *descriptor))) {
            // A kept lens is not created again, only moved later if its order differs from the
            // requested one.
            if (!(kept->applyOrder == descriptor->applyOrder))
                reorderNeeded = true;
            continue;
        }
        // The pending pack numbers its lenses without knowing the active ones, so the list is
        // renumbered after activation. For a list A, B without orders, with A active at {0, 0}, B
        // first gets {0, 0} in the pending pack, moves to {1, 0} when it joins A, and ends at {1,
        // 1}.
        if (descriptor->applyOrder.unset())
            d.reorderPending = true;
        auto effect =
            createComplexEffect(descriptor->id, descriptor->path, descriptor->configName, launches.at(descriptor.get()),
                                this, descriptor->blockingLoad, descriptor->visibility, descriptor->randomSeed,
                                descriptor->applyOrder.first, descriptor->applyOrder.second);
        // Null means that no configuration was found, which ends the whole request with the same
        // kind of exception as a failed creation.
        if (!effect)
            throwCannotLoad(descriptor->configName, descriptor->path);
        profileCreateEffect(effect);
        d.pendingEffects.addComplexEffect(effect);
        effect->requiresWatermark = descriptor->requiresWatermark;
    }
    // The data gathered up to this change is handed over and cleared before the new lenses are
    // turned on, so it does not mix with theirs.
    if (auto delegate = d.analyticsDelegate.lock(); delegate && d.analyticsManager) {
        delegate->reportAnalytics(*d.analyticsManager);
        d.analyticsManager->clearData();
    }
    // Moves the kept lenses now; those of the list that are still pending are not in this pack and
    // are skipped.
    if (reorderNeeded)
        d.activeEffects.reorderAccordingTo(d.lastDescriptors);
    // A blocking request is finished here, without tracking data; any other is activated by a
    // later call to apply.
    if (d.joinTexturesLoading)
        tryActivateNewComplexEffect(nullptr);
}

// All or nothing: the pending lenses become active together, or they stay pending while the old
// ones are still drawn. apply calls this for each frame, so initialize runs again on lenses that
// are still loading.
void EffectsManager::tryActivateNewComplexEffect(TrackingData* trackingData) {
    auto& d = *impl_;
    if (d.pendingEffects.empty())
        return;
    try {
        d.pendingEffects.enumerateComplexEffects([&](const EffectPtr& effect) {
            effect->initialize({d.inputImageSize.width, d.inputImageSize.height});
        });
    } catch (...) {
        // A failed initialisation drops the whole pending pack; otherwise the next frame would
        // start on the same lenses again.
        d.pendingEffects.clear();
        throw;
    }
    // For a blocking load the check below is made after the wait for the uploads, so that the
    // lenses can become active within this call.
    if (d.joinTexturesLoading)
        joinTextures();
    if (!d.pendingEffects.allResourcesLoaded())
        return;
    d.watermarkEffect.reset();
    // Lenses are sized for the cropped part: an input of 720 x 1280 with a crop 0.5 wide and 1
    // high gives 360 x 1280.
    Size<std::uint32_t> size{
        static_cast<std::uint32_t>(roundHalfAway(static_cast<float>(d.inputImageSize.width) * d.cropRectangle.width)),
        static_cast<std::uint32_t>(
            roundHalfAway(static_cast<float>(d.inputImageSize.height) * d.cropRectangle.height))};
    // Collected in a list of their own, since the pending pack is cleared before the watermark
    // check needs them.
    std::vector<EffectPtr> activated;
    d.pendingEffects.enumerateComplexEffects([&](const EffectPtr& effect) {
        // Settings may have changed while the lens was pending, and the setters do not reach the
        // pending pack.
        updateComplexEffect(*effect);
        profileBeginEffectUsage(effect);
        effect->turnOn(size, trackingData);
        activated.push_back(effect);
    });
    for (const auto& effect : activated)
        d.activeEffects.addComplexEffect(effect);
    if (d.reorderPending) {
        d.activeEffects.reorderAccordingTo(d.lastDescriptors);
        d.reorderPending = false;
    }
    d.pendingEffects.clear();
    // The watermark lens is a resource of the engine; a build without it shows none. One
    // that cannot be made is logged: the lenses above are on by now.
    for (const auto& effect : activated) {
        // One lens asking for it is enough, as a single watermark serves the whole frame; the loop
        // ends after the first.
        if (!effect->requiresWatermark)
            continue;
        try {
            // Made with the proxy instead of this manager as its delegate and kept outside both
            // packs, so comparing a request with the packs does not count it as one of the lenses.
            d.watermarkEffect = createComplexEffect(
                "watermark", ZFileSystem::adoptPath(Utils::getCoreResourcesPath() + "/Watermark.lns"), "config.json",
                nullptr, &d.proxy, false, 0, std::nullopt, -1, -1);
        } catch (const FilterException& error) {
            BV_LOG_ERROR("%s", error.what());
        }
        break;
    }
}

// Adds one lens to those present without replacing any. An id already in the pack that the lens
// would join is ignored.
void EffectsManager::addComplexEffect(const ComplexEffectDescriptorPtr& descriptor) {
    if (!descriptor)
        return;
    auto& d = *impl_;
    auto accessor = FileUtils::getPathAccessor(descriptor->path);
    auto create = [&] {
        auto effect = createComplexEffect(descriptor->id, descriptor->path, descriptor->configName,
                                          parseLaunchDataAlways(descriptor->launchDataBytes), this,
                                          descriptor->blockingLoad, descriptor->visibility, descriptor->randomSeed,
                                          descriptor->applyOrder.first, descriptor->applyOrder.second);
        if (!effect)
            throwCannotLoad(descriptor->configName, descriptor->path);
        return effect;
    };
    // Nothing is pending, so the lens goes straight into the active pack. It is not turned on
    // here: applyActiveFilters does that in the first frame that finds its resources loaded.
    if (d.pendingEffects.empty()) {
        if (d.activeEffects.hasComplexEffect(descriptor->id))
            return;
        auto effect = create();
        // Without active lenses, a flag left from an earlier request no longer matters and is
        // overwritten; otherwise an earlier wish to block is kept.
        d.joinTexturesLoading =
            d.activeEffects.empty() ? descriptor->blockingLoad : (d.joinTexturesLoading || descriptor->blockingLoad);
        d.activeEffects.addComplexEffect(effect);
        d.lastDescriptors.push_back(descriptor);
        effect->initialize({d.inputImageSize.width, d.inputImageSize.height});
        if (d.joinTexturesLoading)
            joinTextures();
        profileCreateEffect(effect);
        d.touchPropagation.reset();
        return;
    }
    // A change is under way, so the lens joins it and becomes active together with the others.
    if (d.pendingEffects.hasComplexEffect(descriptor->id))
        return;
    auto effect = create();
    profileCreateEffect(effect);
    d.pendingEffects.addComplexEffect(effect);
    d.lastDescriptors.push_back(descriptor);
    d.joinTexturesLoading = d.joinTexturesLoading || descriptor->blockingLoad;
    d.touchPropagation.reset();
}

void EffectsManager::removeComplexEffect(const std::string& id) {
    auto& d = *impl_;
    // Holds the lens beyond its removal from the pack, for the turn-off at the end.
    EffectPtr removed;
    if ((removed = d.activeEffects.getComplexEffectForId(id))) {
        profileEndEffectUsage(removed);
        d.activeEffects.removeComplexEffect(id);
    } else if ((removed = d.pendingEffects.getComplexEffectForId(id)))
        d.pendingEffects.removeComplexEffect(id);
    else {
        BV_LOG_ERROR("[CORE][EffectsManager] trying to delete not existing effect with id %s\n", id.c_str());
        return;
    }
    // The pack's removal has turned the lens off already, so turnOff has to bear a second call.
    removed->turnOff();
    d.touchPropagation.reset();
}

// Leaves lastDescriptors as it is, since executeWithOOMHandling comes through here and then
// rebuilds the lenses from that list.
void EffectsManager::clearComplexEffects() {
    auto& d = *impl_;
    profileEndEffectsUsage(d.activeEffects);
    d.watermarkEffect.reset();
    // The packs are emptied before any of their lenses is turned off, so lens code that reaches
    // back into the manager does not find lenses that are on their way out. The assignments below
    // are there because a moved-from pack has no guaranteed content.
    ComplexEffectPack active = std::move(d.activeEffects);
    ComplexEffectPack pending = std::move(d.pendingEffects);
    d.activeEffects = {};
    d.pendingEffects = {};
    active.turnOff();
    active.clear();
    pending.turnOff();
    pending.clear();
    d.reorderPending = false;
    if (auto delegate = d.analyticsDelegate.lock(); delegate && d.analyticsManager) {
        delegate->reportAnalytics(*d.analyticsManager);
        d.analyticsManager->clearData();
    }
    d.touchPropagation.reset();
}

void EffectsManager::deinitializeFilters() {
    auto& d = *impl_;
    // Moving the pointer out first leaves the member null while turnOff runs.
    if (auto effect = std::move(d.initializationEffect))
        effect->turnOff();
    if (auto effect = std::move(d.overlayEffect))
        effect->turnOff();
    d.watermarkEffect.reset();
    clearComplexEffects();
}

void EffectsManager::clearOpenGlResources() {
    auto& d = *impl_;
    // Shared by both ways out, so the GPU resources are released even when a lens throws while
    // being turned off.
    auto releaseGpu = [&d] {
        d.inputFrameBuffer.reset();
        if (BrevantCoreContext::getContext(false)) {
            TexturePool::Instance()->clear();
            if (auto* diorel = BrevantCoreContext::getContext(false)->getDiorelContext(false))
                diorel->clearOnLensSwitch();
        }
    };
    try {
        deinitializeFilters();
    } catch (...) {
        releaseGpu();
        throw;
    }
    releaseGpu();
}

// Brings a lens in line with the manager's current settings; it runs at creation and again at
// activation.
void EffectsManager::updateComplexEffect(ComplexEffect& effect) {
    auto& d = *impl_;
    effect.setAnalyticsManager(d.analyticsManager);
    effect.setCameraType(d.cameraInfo.type());
    effect.setRecordingState(static_cast<std::uint8_t>(d.recordingState));
    effect.transcodingToVideo = d.isTranscodingToVideo;
    effect.setDeviceClass(d.deviceClass);
}

// An id can be in either pack, so both are asked. The checks avoid the error that a pack logs for
// an unknown id.
void EffectsManager::setIsComplexEffectActive(const std::string& id, bool active) {
    if (impl_->activeEffects.hasComplexEffect(id))
        impl_->activeEffects.setIsActiveEffect(id, active);
    if (impl_->pendingEffects.hasComplexEffect(id))
        impl_->pendingEffects.setIsActiveEffect(id, active);
}

// Counts pending lenses too, so it is true while a first lens is still loading, whereas
// isEffectActive looks at the active pack alone.
bool EffectsManager::hasComplexEffect() const {
    return !impl_->activeEffects.empty() || !impl_->pendingEffects.empty();
}
bool EffectsManager::isEffectActive() const { return !impl_->activeEffects.empty(); }
EffectsManager::EffectPtr EffectsManager::getComplexEffect() const { return impl_->activeEffects.complexEffect(); }
std::size_t EffectsManager::getComplexEffectsCount() const { return impl_->activeEffects.size(); }
// The reference is bound to the live pack, so what it shows changes with later requests.
const ComplexEffectPack& EffectsManager::activeEffects() const { return impl_->activeEffects; }
const ComplexEffectPack& EffectsManager::pendingEffects() const { return impl_->pendingEffects; }
const CompositeComplexEffectDescriptor& EffectsManager::lastDescriptors() const { return impl_->lastDescriptors; }

// Searches the pending pack first, so the newer lens wins over an active one with the same id. The
// special lenses outside the packs come last.
EffectsManager::EffectPtr EffectsManager::getComplexEffectForId(const std::string& id) const {
    auto& d = *impl_;
    if (auto effect = d.pendingEffects.getComplexEffectForId(id))
        return effect;
    if (auto effect = d.activeEffects.getComplexEffectForId(id))
        return effect;
    for (const auto* special : {&d.watermarkEffect, &d.overlayEffect, &d.initializationEffect})
        if (*special && (*special)->getEffectId() == id)
            return *special;
    return nullptr;
}

void EffectsManager::enumerateComplexEffects(const std::function<void(const EffectPtr&)>& visit) const {
    impl_->activeEffects.enumerateComplexEffects(visit);
}

void EffectsManager::reverseEnumerateComplexEffects(const std::function<void(const EffectPtr&)>& visit) const {
    impl_->activeEffects.reverseEnumerateComplexEffects(visit);
}

bool EffectsManager::hasAudioInput() const {
    bool any = false;
    impl_->activeEffects.enumerateComplexEffects(
        [&](const EffectPtr& effect) { any = any || effect->hasAudioInput(); });
    return any;
}

// ----- Special effects -----

void EffectsManager::setOverlay(const OverlayParams& params) {
    auto& d = *impl_;
    // The same parameters are skipped only while an overlay exists, so after clearOverlayEffect
    // they create it again.
    if (d.overlayEffect && params == d.overlayParams)
        return;
    d.overlayParams = params;
    // An empty path together with a stretch of -1 asks for no overlay.
    if (params.path.empty() && params.stretch == -1) {
        clearOverlayEffect();
        return;
    }
    // The previous overlay goes without being turned off.
    d.overlayEffect = std::make_shared<Diorel::Infrastructure::OverlayEffect>(&d.proxy, params);
    updateComplexEffect(*d.overlayEffect);
}

void EffectsManager::clearOverlayEffect() {
    if (auto effect = std::move(impl_->overlayEffect))
        effect->turnOff();
}

void EffectsManager::setIsInitializationEffectEnabled(bool enabled) {
    if (enabled != impl_->initializationEffectEnabled)
        BV_LOG_INFO("CORE: Set enable lens category initialization: %s\n", enabled ? "YES" : "NO");
    impl_->initializationEffectEnabled = enabled;
}

EffectsManager::EffectPtr EffectsManager::getInitializationEffect() const { return impl_->initializationEffect; }

void EffectsManager::clearInitializationEffect() {
    if (auto effect = std::move(impl_->initializationEffect))
        effect->turnOff();
}

// Restarts the lens if there is one; whether it is drawn depends on initializationEffectEnabled
// and the recording state.
void EffectsManager::activateInitializationEffect() {
    if (impl_->initializationEffect)
        impl_->initializationEffect->restart();
}

void EffectsManager::setInitializationEffectForTesting(EffectPtr effect) {
    impl_->initializationEffect = std::move(effect);
}

// ----- Profiling of lens use -----

void EffectsManager::profileCreateEffect(const EffectPtr& effect) {
    if (effect)
        LensUsageProfiling::createEffect(*effect);
}

void EffectsManager::profileBeginEffectUsage(const EffectPtr& effect) {
    if (effect)
        LensUsageProfiling::beginEffectUsage(*effect, static_cast<std::uint8_t>(impl_->recordingState));
}

void EffectsManager::profileEndEffectUsage(const EffectPtr& effect) {
    // The implementation object goes along as the listener for the finished statistics, which is
    // why its destructor stops the listening.
    if (effect)
        LensUsageProfiling::endEffectUsage(*effect, impl_.get());
}

void EffectsManager::profileBeginEffectsUsage(const ComplexEffectPack& pack) {
    pack.enumerateComplexEffects([this](const EffectPtr& effect) { profileBeginEffectUsage(effect); });
}

void EffectsManager::profileEndEffectsUsage(const ComplexEffectPack& pack) {
    pack.enumerateComplexEffects([this](const EffectPtr& effect) { profileEndEffectUsage(effect); });
}

void EffectsManager::profileNotifyRecordingState() {
    LensUsageProfiling::notifyRecordingState(static_cast<std::uint8_t>(impl_->recordingState));
}

// ----- Settings -----

void EffectsManager::setRecordingState(RecordingState state) {
    auto& d = *impl_;
    const auto value = static_cast<std::uint8_t>(state);
    if (state != d.recordingState)
        BV_LOG_INFO("CORE: Set recording state: %d\n", value);
    d.recordingState = state;
    profileNotifyRecordingState();
    d.activeEffects.enumerateComplexEffects([value](const EffectPtr& effect) { effect->setRecordingState(value); });
    if (d.initializationEffect)
        d.initializationEffect->setRecordingState(value);
}

RecordingState EffectsManager::getRecordingState() const { return impl_->recordingState; }

void EffectsManager::setIsTranscodingToVideo(bool transcoding) {
    auto& d = *impl_;
    if (transcoding != d.isTranscodingToVideo)
        BV_LOG_INFO("CORE: Set is transcoding to video: %s\n", transcoding ? "YES" : "NO");
    d.isTranscodingToVideo = transcoding;
    d.activeEffects.enumerateComplexEffects([transcoding](const EffectPtr& e) { e->transcodingToVideo = transcoding; });
    if (d.initializationEffect)
        d.initializationEffect->transcodingToVideo = transcoding;
}

void EffectsManager::setCameraInfo(CameraInfo info) {
    auto& d = *impl_;
    // A reference to the stored value, so it shows the old settings only until the move below
    // overwrites them.
    const CameraInfo& old = d.cameraInfo;
    if (info.type() == old.type() && info.size() == old.size() && info.inputTransform() == old.inputTransform() &&
        info.horizontalFieldOfView() == old.horizontalFieldOfView())
        return;
    d.cameraInfo = std::move(info);
    // Read from the stored copy, since info has been moved from.
    CameraType type = d.cameraInfo.type();
    d.activeEffects.enumerateComplexEffects([type](const EffectPtr& effect) { effect->setCameraType(type); });
    if (d.initializationEffect)
        d.initializationEffect->setCameraType(type);
}

const CameraInfo& EffectsManager::getCameraInfo() const { return impl_->cameraInfo; }

void EffectsManager::setDeviceClass(std::int32_t deviceClass) {
    impl_->deviceClass = deviceClass;
    try {
        impl_->activeEffects.enumerateComplexEffects(
            [deviceClass](const EffectPtr& e) { e->setDeviceClass(deviceClass); });
    } catch (...) {
        // If a lens throws, those before it have the new value and those after it the old one, so
        // the whole pack is dropped before the error goes on.
        impl_->activeEffects.clear();
        throw;
    }
}

void EffectsManager::setAnalyticsManager(AnalyticsManager* manager) {
    impl_->analyticsManager = manager;
    try {
        impl_->activeEffects.enumerateComplexEffects(
            [manager](const EffectPtr& e) { e->setAnalyticsManager(manager); });
    } catch (...) {
        impl_->activeEffects.clear();
        throw;
    }
}

void EffectsManager::setAudioAnalysisManager(const std::weak_ptr<AudioAnalysisManager>& manager) {
    // Reaches only lenses created from now on, as createComplexEffect passes it in.
    impl_->audioAnalysisManager = manager;
}

std::uint32_t EffectsManager::getActiveEffectTrackingRequirements() const {
    auto& d = *impl_;
    // Each lens contributes the bits it needs, and the union is what tracking has to deliver:
    // masks 1 and 4 give 5. The initialization lens counts only while it is enabled.
    std::uint32_t mask = 0;
    d.activeEffects.enumerateComplexEffects([&mask](const EffectPtr& e) { mask |= e->getTrackingRequirment(); });
    if (d.initializationEffectEnabled && d.initializationEffect)
        mask |= d.initializationEffect->getTrackingRequirment();
    return mask;
}

void EffectsManager::getActiveEffectTrackingParemeters(TrackingParameters& parameters) const {
    auto& d = *impl_;
    // The lenses work on one shared structure in turn, the initialization lens first and then the
    // active ones in apply order, so a later lens finds what earlier ones left there.
    if (d.initializationEffectEnabled && d.initializationEffect)
        d.initializationEffect->updateTrackingParameters(parameters);
    d.activeEffects.enumerateComplexEffects([&](const EffectPtr& e) { e->updateTrackingParameters(parameters); });
}

// ----- Delegates -----

#define BV_DEFINE_DELEGATE(Type, getter, setter)                                        \
    const std::weak_ptr<Type>& EffectsManager::getter() const { return impl_->getter; } \
    void EffectsManager::setter(DelegateSetterArgument<Type> delegate) { impl_->getter = delegate; }
// These getters return a reference to the member without a lock, unlike lockedMetricsDelegate,
// which the profiling thread uses.
BV_EFFECTS_MANAGER_DELEGATES(BV_DEFINE_DELEGATE)
#undef BV_DEFINE_DELEGATE

const std::weak_ptr<MetricsDelegate>& EffectsManager::metricsDelegate() const { return impl_->metricsDelegate; }

// Shares its mutex with lockedMetricsDelegate, so the profiling thread copies either the old
// pointer or the new one.
void EffectsManager::setMetricsDelegate(const std::weak_ptr<MetricsDelegate>& delegate) {
    std::lock_guard lock(impl_->metricsMutex);
    impl_->metricsDelegate = delegate;
}

// Returns a copy, because a reference would be read after the lock has gone.
std::weak_ptr<MetricsDelegate> EffectsManager::lockedMetricsDelegate() const {
    std::lock_guard lock(impl_->metricsMutex);
    return impl_->metricsDelegate;
}

std::shared_ptr<Diorel::Infrastructure::ScreenRegionSystem> EffectsManager::getScreenRegionSystem() const {
    return impl_->screenRegionSystem;
}

Diorel::Infrastructure::ScreenRegionSystem* EffectsManager::getScreenRegionManager() const {
    return impl_->screenRegionSystem.get();
}

EffectsManagerDelegate& EffectsManager::proxyDelegate() { return impl_->proxy; }

// ----- One frame -----

void EffectsManager::setCropRectangle(Rect<float> rectangle) {
    // Length of the part of origin to origin + size that lies within 0 to 1, or 0 when the two do
    // not meet.
    auto overlap = [](float origin, float size) {
        return std::max(0.0f, std::min(1.0f, origin + size) - std::max(0.0f, origin));
    };
    // A rectangle that covers the whole picture, even one reaching beyond it, is stored as noCrop,
    // so the later comparisons with noCrop can skip the crop work. {-0.5, 0, 2, 1} covers 1 x 1
    // and becomes noCrop; {0.25, 0, 0.5, 1} covers 0.5 and is kept.
    float covered = overlap(rectangle.x, rectangle.width) * overlap(rectangle.y, rectangle.height);
    Rect<float> crop = std::fabs(covered - 1.0f) < 0.000001f ? noCrop : rectangle;
    if (crop == impl_->cropRectangle)
        return;
    BV_LOG_DEBUG("CORE: Set CropRectangle {%f %f %f %f}\n", crop.x, crop.y, crop.width, crop.height);
    impl_->cropRectangle = crop;
}

const Rect<float>& EffectsManager::getCropRectangle() const { return impl_->cropRectangle; }
Size<unsigned> EffectsManager::getInputImageSize() const { return impl_->inputImageSize; }

void EffectsManager::updateInputImageSize(Size<unsigned> size) {
    auto& d = *impl_;
    // The buffer is checked as well, because clearOpenGlResources releases it without changing the
    // size.
    if (size == d.inputImageSize && d.inputFrameBuffer)
        return;
    BV_LOG_INFO("CORE: Processed size was changed\n\tOld:\t%d x %d\n\tNew:\t%d x %d\n", d.inputImageSize.width,
                d.inputImageSize.height, size.width, size.height);
    d.inputImageSize = size;
    d.inputFrameBuffer = makeFrameBuffer(static_cast<int>(size.width), static_cast<int>(size.height));
    TexturePool::Instance()->clear();
}
void EffectsManager::setAllowedOutputTexturesCaching(bool allowed) { impl_->allowedOutputTexturesCaching = allowed; }
void EffectsManager::clearCache() { impl_->outputCache.clear(); }
void EffectsManager::setClearOutputTextureAlpha(bool clear) { impl_->clearOutputTextureAlpha = clear; }
bool EffectsManager::getClearOutputTextureAlpha() const { return impl_->clearOutputTextureAlpha; }
std::int32_t EffectsManager::getOomHitCount() const { return impl_->oomHitCount; }

void EffectsManager::setRenderShapes(const std::string& id, const Rect<float>& src, const Rect<float>& dst) {
    // Both packs are told, and one without the id ignores the call.
    const RenderShape source(src), destination(dst);
    impl_->activeEffects.setRenderShapes(id, source, destination);
    impl_->pendingEffects.setRenderShapes(id, source, destination);
}
void EffectsManager::setSrcRenderShape(const std::string& id, const RenderShape& shape) {
    impl_->activeEffects.setSrcRenderShape(id, shape);
    impl_->pendingEffects.setSrcRenderShape(id, shape);
}
void EffectsManager::setDstRenderShape(const std::string& id, const RenderShape& shape) {
    impl_->activeEffects.setDstRenderShape(id, shape);
    impl_->pendingEffects.setDstRenderShape(id, shape);
}
RenderShape EffectsManager::getSrcRenderShape(const std::string& id) const {
    // The active pack is asked before the pending one; an id in neither gets the full frame.
    if (impl_->activeEffects.hasComplexEffect(id))
        return impl_->activeEffects.getSrcRenderShape(id);
    if (impl_->pendingEffects.hasComplexEffect(id))
        return impl_->pendingEffects.getSrcRenderShape(id);
    return RenderShape(noCrop);
}
RenderShape EffectsManager::getDstRenderShape(const std::string& id) const {
    if (impl_->activeEffects.hasComplexEffect(id))
        return impl_->activeEffects.getDstRenderShape(id);
    if (impl_->pendingEffects.hasComplexEffect(id))
        return impl_->pendingEffects.getDstRenderShape(id);
    return RenderShape(noCrop);
}

namespace {

void clearTarget(const Graphics::RenderTarget& target, float r, float g, float b, float a) {
    // Anything but an OpenGL texture, null included, ends the function without drawing.
    auto* gl = dynamic_cast<Graphics::IGLTexture*>(target.texture.get());
    if (!gl)
        return;
    FrameBuffer::UniquePtr frameBuffer =
        FrameBuffer::createUniquePtr(static_cast<int>(gl->getWidth()), static_cast<int>(gl->getHeight()), false);
    frameBuffer->bind(GL_FRAMEBUFFER);
    frameBuffer->attachColorTexture(gl->getTextureID());
    glClearColor(r, g, b, a);
    glClear(GL_COLOR_BUFFER_BIT);
    // The detach works on the bound frame buffer, so it has to come before the unbind.
    frameBuffer->detachColor(GL_FRAMEBUFFER);
    frameBuffer->unbind(GL_FRAMEBUFFER);
}

}  // namespace

TextureWithTransformPtr EffectsManager::buildInitialTexture(const TextureWithTransformPtr& texture) {
    auto& d = *impl_;
    AnalyticsEvent event(d.analyticsManager, 4);
    if (d.cropRectangle == EffectsManager::noCrop)
        return texture;
    // A copy, so the crop does not change the caller's transform.
    auto cropped = std::make_shared<TextureWithTransform>(*texture);
    const Rect<float>& c = d.cropRectangle;
    // glm takes columns, so the third vector is the offset. The matrix maps u to x + u * width: a
    // crop with x 0.25 and width 0.5 sends 0 to 0.25 and 1 to 0.75. It stands on the left of the
    // product and is thus applied after the texture's own transform.
    glm::mat3 crop(glm::vec3(c.width, 0.0f, 0.0f), glm::vec3(0.0f, c.height, 0.0f), glm::vec3(c.x, c.y, 1.0f));
    cropped->transform = crop * texture->transform;
    return TextureWithTransform::buildNormalizedTexture(cropped);
}

// Draws the lenses' picture back into the input inside the crop.
TextureWithTransformPtr EffectsManager::renderResultBackToInput(const TextureWithTransformPtr& input,
                                                                const TextureWithTransformPtr& result) {
    auto& d = *impl_;
    // There is nothing to draw back when the result is missing or already is the input texture.
    if (!result || !result->texture || input->getTextureID() == result->getTextureID())
        return result;
    // Without a crop the result can stand for the whole picture, unless clearOutputTextureAlpha
    // asks for the draw.
    if (d.cropRectangle == EffectsManager::noCrop && !d.clearOutputTextureAlpha)
        return result;
    const Rect<float>& c = d.cropRectangle;
    // The four corners of the crop, taken from 0..1 to clip space -1..1: x 0.25 with width 0.5
    // gives -0.5 and 0.5.
    const float positions[] = {2 * c.x - 1,
                               2 * c.y - 1,
                               2 * (c.x + c.width) - 1,
                               2 * c.y - 1,
                               2 * (c.x + c.width) - 1,
                               2 * (c.y + c.height) - 1,
                               2 * c.x - 1,
                               2 * (c.y + c.height) - 1};
    // Same corner order as the positions above, so that each vertex meets its own texture
    // coordinate.
    const glm::vec2 corners[] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    glm::vec2 mapped[4];
    glm::vec2 lowest(1e30f);
    for (int i = 0; i < 4; ++i) {
        glm::vec3 uv = result->transform * glm::vec3(corners[i], 1.0f);
        mapped[i] = {uv.x, uv.y};
        lowest = glm::min(lowest, mapped[i]);
    }
    float uvs[8];
    for (int i = 0; i < 4; ++i) {
        // Shifting by the smallest coordinate makes the range start at 0 but keeps its extent,
        // rotation and mirroring: 0.25 to 0.75 becomes 0 to 0.5.
        uvs[2 * i] = mapped[i].x - lowest.x;
        uvs[2 * i + 1] = mapped[i].y - lowest.y;
    }
    // updateInputImageSize made this buffer for the size of the input; apply runs it before the
    // lenses.
    d.inputFrameBuffer->bind(GL_FRAMEBUFFER);
    d.inputFrameBuffer->attachColorTexture(input->getTextureID());
    OpenGL::renderTexture(result->getTextureID(), Span<const float>(positions, 8), Span<const float>(uvs, 8),
                          GL_TRIANGLE_FAN, !d.clearOutputTextureAlpha);
    d.inputFrameBuffer->unbind(GL_FRAMEBUFFER);
    return input;
}

// Draws the source shape of a lens's output into the destination shape of the canvas,
// one vertex per destination vertex. Shapes with as many vertices pair them in order;
// otherwise each destination vertex samples the same place of the source shape's
// bounding box as it has in its own.
void EffectsManager::renderFromRectToRect(const TextureWithTransformPtr& source, const RenderShape& from,
                                          const TextureWithTransformPtr& target, const RenderShape& to) {
    auto& d = *impl_;
    // The canvas may differ in size from the last target, so the intermediate buffer is fitted
    // first.
    d.updateIntermediateImageSize(static_cast<int>(target->texture->getWidth()),
                                  static_cast<int>(target->texture->getHeight()));
    const auto& destination = to.getVertexCoords();
    const auto& origin = from.getVertexCoords();
    const std::size_t count = destination.size();
    // Fewer than three vertices span no area, so the target keeps its picture.
    if (count < 3)
        return;
    const bool paired = origin.size() == count;
    const glm::vec2 toMin = to.aabbMin(), toSize = to.aabbMax() - to.aabbMin();
    const glm::vec2 fromMin = from.aabbMin(), fromSize = from.aabbMax() - from.aabbMin();
    // Arrays of fixed size avoid an allocation for each draw, on the condition that a shape has at
    // most MAX_POINTS vertices.
    std::array<float, 2 * RenderShape::MAX_POINTS> positions{};
    std::array<float, 2 * RenderShape::MAX_POINTS> uvs{};
    for (std::size_t i = 0; i < count; ++i) {
        positions[2 * i] = 2 * destination[i].x - 1;
        positions[2 * i + 1] = 2 * destination[i].y - 1;
        glm::vec2 at = origin.size() ? origin[0] : glm::vec2(0.0f);
        if (paired) {
            at = origin[i];
        } else {
            // A destination vertex at x 0.75 in a box from 0.5 to 1 lies halfway across it and
            // samples the middle of the source box. A box without extent yields 0 instead of a
            // division by zero.
            const glm::vec2 relative{toSize.x > 0.0f ? (destination[i].x - toMin.x) / toSize.x : 0.0f,
                                     toSize.y > 0.0f ? (destination[i].y - toMin.y) / toSize.y : 0.0f};
            at = fromMin + relative * fromSize;
        }
        // The shape is given in the picture's own coordinates, so the texture's transform has to
        // be applied last to reach the stored pixels.
        glm::vec3 uv = source->transform * glm::vec3(at, 1.0f);
        uvs[2 * i] = uv.x;
        uvs[2 * i + 1] = uv.y;
    }
    d.intermediateFrameBuffer->bind(GL_FRAMEBUFFER);
    d.intermediateFrameBuffer->attachColorTexture(target->getTextureID());
    OpenGL::renderTexture(source->getTextureID(), Span<const float>(positions.data(), 2 * count),
                          Span<const float>(uvs.data(), 2 * count), GL_TRIANGLE_FAN, false);
    d.intermediateFrameBuffer->unbind(GL_FRAMEBUFFER);
}

// Draws the texture into a new RGBA8 texture of the same size, so later changes to the original do
// not show in the copy.
TextureWithTransformPtr EffectsManager::copyTexture(const std::shared_ptr<TextureBase>& texture) {
    auto& d = *impl_;
    const int width = texture->getWidth();
    const int height = texture->getHeight();
    d.updateIntermediateImageSize(width, height);
    auto copy = std::make_shared<TextureWithTransform>(static_cast<unsigned>(width), static_cast<unsigned>(height),
                                                       TextureWithTransform::Format::RGBA8);
    d.intermediateFrameBuffer->bind(GL_FRAMEBUFFER);
    d.intermediateFrameBuffer->attachColorTexture(copy->getTextureID());
    OpenGL::renderTexture(texture->getTextureId(), Common::Graphics::TextureOrientation{}, 1.0f);
    d.intermediateFrameBuffer->unbind(GL_FRAMEBUFFER);
    copy->syncWithOpenGL();
    return copy;
}

namespace {

// Applies one lens, or reuses its last output for a still picture behind the same chain.
MultipleTextureOutput applyCached(EffectsManagerImpl& d, ComplexEffect& effect, const EffectInput& input,
                                  const std::string& chainKey, TrackingData* trackingData, const Timestamp& timestamp) {
    const std::string& id = effect.getEffectId();
    // Only a valid timestamp of exactly 0 counts as a still picture here. A layer drawn into part
    // of the frame has switched the cache off for what follows it.
    if (d.allowedOutputTexturesCaching && d.outputCacheValid && timestamp.valid && timestamp.seconds == 0.0) {
        auto cached = d.outputCache.find(id);
        // The key matches when the same lenses ran before this one. An output stored behind "|a|"
        // is not reused behind "|a|b|" but replaced below.
        if (cached != d.outputCache.end() && cached->second.chainKey == chainKey) {
            effect.onResourcesLoaded();
            return cached->second.output;
        }
        MultipleTextureOutput output = effect.apply(input, trackingData);
        d.outputCache[id] = {chainKey, output};
        return output;
    }
    // The stored output is stale once another kind of frame is drawn, so it is removed.
    d.outputCache.erase(id);
    return effect.apply(input, trackingData);
}

// Applies a special lens (watermark, overlay) to one output picture.
void applyOnTop(ComplexEffect& effect, TextureWithTransformPtr& texture, TrackingData* trackingData) {
    // The EffectInput constructor fails without a configuration, so a special lens needs tracking
    // data that carries one.
    EffectInput input(texture, trackingData ? trackingData->imageProcessingConfig : nullptr);
    // Just the first texture is kept, which is why the caller runs the lens once for each output
    // picture.
    texture = effect.apply(input, trackingData).firstTexture;
}

}  // namespace

// Draws one frame in fixed steps: crop, initialization lens, turning on and grouping the lenses,
// the chains, then the caller's targets, watermark, overlay and the way back into the input. The
// strategy carries the picture from one step to the next, and its givenInput keeps the caller's
// request for the end.
MultipleTextureOutput EffectsManager::applyActiveFilters(MultiEffectRenderStrategy&& strategy,
                                                         const Timestamp& timestamp) {
    auto& d = *impl_;
    AnalyticsEvent event(d.analyticsManager, 5);
    TrackingData* trackingData = strategy.trackingData;
    // The uncropped input is remembered, because the result is drawn back into it at the end.
    TextureWithTransformPtr initial = strategy.currentInput.backgroundTexture;
    if (initial)
        strategy.setCurrentTexture(buildInitialTexture(initial));

    // This lens is left out while recording. Otherwise its output becomes the input of the chains
    // below.
    if (!isRecording(d.recordingState) && d.initializationEffectEnabled && d.initializationEffect)
        strategy.takeOutput(
            applyCached(d, *d.initializationEffect, strategy.currentInput, "", trackingData, timestamp));

    mAssert(d.activeEffects.size() <= 8, "");
    Size<int> resolution = strategy.currentInput.getInputResolution();
    Size<std::uint32_t> turnOnSize{static_cast<std::uint32_t>(resolution.width),
                                   static_cast<std::uint32_t>(resolution.height)};

    // Chains: effects with the same second order element, numbered by first appearance.
    EffectsManagerImpl::FramePlan nestedPlan;
    // The outer frame is still iterating over the stored plan when a nested one starts, so
    // clearing that plan for the inner frame would break the outer loop.
    EffectsManagerImpl::FramePlan& plan = d.framePlan.inUse ? nestedPlan : d.framePlan;
    struct PlanClearer {
        EffectsManagerImpl::FramePlan& plan;
        // Also runs when a lens throws, so the lens references are dropped and the next frame can
        // use the stored plan again.
        ~PlanClearer() {
            plan.clear();
            plan.inUse = false;
        }
    } planClearer{plan};
    plan.clear();
    plan.inUse = true;
    auto& chainStore = plan.chains;
    std::size_t& chainCount = plan.chainCount;
    const auto chainsEnd = [&] { return chainStore.begin() + static_cast<std::ptrdiff_t>(chainCount); };
    bool allDirtyOnly = true;
    std::vector<EffectsManager::EffectPtr>& ordered = plan.ordered;
    // A snapshot with its own references: the loop below turns lenses on and must not depend on
    // the pack staying unchanged meanwhile.
    d.activeEffects.enumerateComplexEffects(
        [&](const EffectsManager::EffectPtr& effect) { ordered.push_back(effect); });
    for (const auto& effect : ordered) {
        // Lenses put directly into the active pack are turned on here once their resources are
        // there; those from the pending pack were turned on at their activation.
        if (!effect->isTurnedOn() && effect->checkIfResourcesLoaded()) {
            profileBeginEffectUsage(effect);
            effect->turnOn(turnOnSize, trackingData);
        }
        // Placed before the check of the active flag, so a lens that is switched off still has a
        // say in whether the frame is dirty-only.
        allDirtyOnly = allDirtyOnly && effect->isDirtyOnlyRenderingEnabled();
        if (!d.activeEffects.getIsActiveEffect(effect->getEffectId()))
            continue;
        std::int32_t key = effect->applyOrder.second;
        // Lenses visited with orders {0, 0}, {1, 0} and {2, 1} give two chains: 0 with the first
        // two and 1 with the third. The search stops at chainCount, as entries behind it can still
        // carry the keys of earlier frames.
        auto chain = std::find_if(chainStore.begin(), chainsEnd(), [key](const auto& c) { return c.first == key; });
        if (chain == chainsEnd()) {
            // The array has a fixed size, so the limit is checked before the write.
            if (chainCount == EffectsManager::MAX_CHAINS)
                throw std::out_of_range("[EffectsManager] More than 8 effect chains in one frame");
            chainStore[chainCount].first = key;
            chainStore[chainCount].second.push_back(effect);
            ++chainCount;
            continue;
        }
        // A chain is placed on the frame as one picture, using the shapes of its first lens, so
        // the others must agree with it.
        const auto& first = chain->second.front();
        mAssert(first->dstRenderShape == effect->dstRenderShape && first->srcRenderShape == effect->srcRenderShape,
                "Effects inside one chain have different shapes");
        chain->second.push_back(effect);
    }
    bool dirtyOnlyFrame = !ordered.empty() && allDirtyOnly;
    strategy.currentInput.isDirty = !dirtyOnlyFrame;
    // In a dirty-only frame the lenses do not get the caller's targets; the result is copied there
    // at the end, and only if it is reported dirty. One lens without dirty-only rendering is
    // enough to turn this off.
    if (dirtyOnlyFrame) {
        strategy.currentInput.firstRenderTarget.reset();
        strategy.currentInput.secondRenderTarget.reset();
    }

    std::string baseKey = "|";
    // Outputs of lenses that have left the active pack are dropped, so they neither hold on to
    // textures nor come back under a reused id.
    for (auto it = d.outputCache.begin(); it != d.outputCache.end();)
        it = d.activeEffects.hasComplexEffect(it->first) ? std::next(it) : d.outputCache.erase(it);
    d.outputCacheValid = true;

    MultipleTextureOutput frameOutput;
    // Without a single chain, the result of the frame starts out as the input picture itself.
    frameOutput.firstTexture = strategy.currentInput.backgroundTexture;
    std::optional<EffectInput> savedInput;
    // Chains that cover part of the frame are drawn into a canvas holding the picture so far.
    std::array<TextureWithTransformPtr, 2> canvas;
    const auto& chains = chainStore;
    for (std::size_t i = 0; i < chainCount; ++i) {
        const auto& first = chains[i].second.front();
        const EffectsManager::EffectPtr next = i + 1 < chainCount ? chains[i + 1].second.front() : nullptr;
        bool fullScreen = first->dstRenderShape.isFullScreen() && first->srcRenderShape.isFullScreen();
        // Neighbouring chains whose first lenses share the first order element form a layer, and
        // each starts from the same picture. For chains A {0, 0}, B {0, 1} and C {1, 2}, A and B
        // both read the saved input, and C reads the picture as it stands after B.
        if (!savedInput && next && next->applyOrder.first == first->applyOrder.first)
            savedInput = strategy.currentInput;
        // The canvas has to be separate from the background, which lenses of this layer may still
        // read. Normalising can return the same object, which is then copied. Later chains of the
        // layer go on with this canvas, so their pieces add up.
        if (!canvas[0] && !fullScreen && strategy.currentInput.backgroundTexture) {
            canvas[0] = TextureWithTransform::buildNormalizedTexture(strategy.currentInput.backgroundTexture);
            if (canvas[0] == strategy.currentInput.backgroundTexture)
                canvas[0] = TextureWithTransform::copy(canvas[0]);
        }
        // The key lists the lenses that came before: with a base of "|", the first lens of the
        // chain is looked up under "|" and the second, behind a lens a, under "|a|".
        std::string chainKey = baseKey;
        for (const auto& effect : chains[i].second) {
            const std::string& name = effect->getApplyMarkerName();
            // The CPU scope opens first and closes last, around the GL marker and the GPU markers.
            ProfilingMarkerScope cpuScope(ProfilingFilter::NativeCPU->isEnabled(), name.c_str(), name.size());
            cpuScope.begin();
            GLMarkerGroupScope glMarker(PascalStringRef(name.c_str(), name.size()));
            GPUMarkerScope gpuScope(ProfilingFilter::DetailedGPU->isEnabled(), name.c_str());
            // Only the chain's first lens reads the layer's saved input; the following ones
            // continue from the output passed to takeOutput.
            const EffectInput& input = (savedInput && effect == first) ? *savedInput : strategy.currentInput;
            frameOutput = applyCached(d, *effect, input, chainKey, trackingData, timestamp);
            strategy.takeOutput(frameOutput);
            chainKey += effect->getEffectId() + "|";
        }
        if (!fullScreen && canvas[0]) {
            // The second canvas is copied before this chain is drawn into the first, so both
            // outputs start from the same picture.
            if (frameOutput.secondTexture && !canvas[1])
                canvas[1] = TextureWithTransform::copy(canvas[0]);
            std::size_t slot = 0;
            for (TextureWithTransformPtr* output : {&frameOutput.firstTexture, &frameOutput.secondTexture}) {
                if (!*output || !canvas[slot])
                    continue;
                renderFromRectToRect(*output, first->srcRenderShape, canvas[slot], first->dstRenderShape);
                *output = canvas[slot++];
            }
            // The strategy is told again, since the picture is now the canvas and not the lens's
            // raw output.
            strategy.takeOutput(frameOutput);
        }
        // The layer ends here. A full-screen chain passes its key on, so later cached outputs
        // depend on its lenses. A partial one stops the caching for the rest of the frame and
        // gives up the canvas, so the next partial layer starts from the new picture.
        if (next && next->applyOrder.first != first->applyOrder.first) {
            savedInput.reset();
            if (fullScreen) {
                baseKey = chainKey;
            } else {
                d.outputCacheValid = false;
                canvas = {};
            }
        }
    }

    const EffectInput& given = strategy.givenInput;
    // The targets withheld above are filled now. A texture that already is the target is skipped,
    // as there is nothing to copy.
    if (frameOutput.isDirty && dirtyOnlyFrame) {
        auto copyInto = [](const std::optional<Graphics::RenderTarget>& target,
                           const TextureWithTransformPtr& texture) {
            if (target && target->texture && texture && texture->texture != target->texture) {
                // The copied wrapper is redirected to the caller's texture with an identity
                // transform, which leaves the lens's own output as it was.
                auto destination = std::make_shared<TextureWithTransform>(*texture);
                destination->texture = target->texture;
                destination->transform = glm::mat3(1.0f);
                destination->copyFrom(texture, true);
            }
        };
        copyInto(given.firstRenderTarget, frameOutput.firstTexture);
        copyInto(given.secondRenderTarget, frameOutput.secondTexture);
    }
    // A target without an output must not keep old content: the first is cleared to opaque black,
    // the second to fully transparent.
    if (given.firstRenderTarget && !frameOutput.firstTexture)
        clearTarget(*given.firstRenderTarget, 0, 0, 0, 1);
    if (given.secondRenderTarget && !frameOutput.secondTexture)
        clearTarget(*given.secondRenderTarget, 0, 0, 0, 0);

    bool recording = isRecording(d.recordingState);
    // The watermark needs a recording state, a lens in the pack that requires it and a watermark
    // lens that could be made.
    if (recording && !d.activeEffects.empty() && d.activeEffects.hasWatermark() && d.watermarkEffect) {
        applyOnTop(*d.watermarkEffect, frameOutput.firstTexture, trackingData);
        if (frameOutput.secondTexture)
            applyOnTop(*d.watermarkEffect, frameOutput.secondTexture, trackingData);
    }
    // Drawn after the watermark and so on top of it, in preview as well as while recording.
    if (d.overlayEffect) {
        applyOnTop(*d.overlayEffect, frameOutput.firstTexture, trackingData);
        if (frameOutput.secondTexture)
            applyOnTop(*d.overlayEffect, frameOutput.secondTexture, trackingData);
    }
    if (initial) {
        // Only the first output goes back into the input; the frame then counts as dirty even if
        // the lenses reported no change.
        frameOutput.firstTexture = renderResultBackToInput(initial, frameOutput.firstTexture);
        frameOutput.isDirty = true;
    }
    return frameOutput;
}

MultipleTextureOutput EffectsManager::apply(const EffectInput& input, TrackingData* trackingData,
                                            const Timestamp& timestamp) {
    auto& d = *impl_;
    // The recovery may run this work again, so the activation is part of it: lenses made anew
    // after a hit have to become active before they can be drawn.
    MultipleTextureOutput output = d.executeWithOOMHandling([&]() -> MultipleTextureOutput {
        AnalyticsEvent event(d.analyticsManager, 3);
        // The size comes first, because the activation below initialises and turns on the lenses
        // with inputImageSize.
        if (input.backgroundTexture && input.backgroundTexture->texture)
            updateInputImageSize(
                {input.backgroundTexture->texture->getWidth(), input.backgroundTexture->texture->getHeight()});
        tryActivateNewComplexEffect(trackingData);
        // The input is stored twice: one copy changes from lens to lens, the other keeps what the
        // caller gave.
        MultiEffectRenderStrategy strategy{input, input, trackingData};
        strategy.setCurrentTexture(strategy.currentInput.backgroundTexture);
        return applyActiveFilters(std::move(strategy), timestamp);
    });
    // Runs once the frame is drawn and the lenses have had their turn; a frame that throws does
    // not get here.
    d.touchPropagation.update();
    return output;
}

// Out of memory once per lens list: everything is released, the lenses are made
// again and the work is tried once more; a further hit is passed on.
template <class Work>
MultipleTextureOutput EffectsManagerImpl::executeWithOOMHandling(const Work& work) {
    // With one recovery allowed, the first hit raises the count to 1 and is recovered; a second
    // hit with the same list raises it to 2 and is passed on. Resources are released in both
    // cases.
    try {
        return work();
    } catch (const OutOfMemoryException& error) {
        ++oomHitCount;
        BV_LOG_WARNING("[EffectsManager] Caught OOM: %s\n\tHits %d, attempts to recover %d, action: ", error.what(),
                       oomHitCount, maxOomRecoveries);
        // Has to precede the rebuild, since it gives up the old lenses and pooled textures before
        // new ones are made.
        owner.clearOpenGlResources();
        if (oomHitCount > maxOomRecoveries) {
            BV_LOG_WARNING("\tToo many OOM hits, rethrow");
            throw OutOfMemoryException(error.what());
        }
        BV_LOG_WARNING("\tClear caches and recovering...");
        owner.useComplexEffects(lastDescriptors);
        BV_LOG_WARNING("\tRecovered");
    }
    // The retry stands outside the catch block, so the caught exception is gone before the work
    // runs again.
    return executeWithOOMHandling(work);
}

// Both callers bind the buffer right afterwards, so it must exist on return. Calls with
// alternating sizes make a new buffer each time.
void EffectsManagerImpl::updateIntermediateImageSize(int width, int height) {
    if (!intermediateFrameBuffer || intermediateFrameBuffer->getWidth() != width ||
        intermediateFrameBuffer->getHeight() != height)
        intermediateFrameBuffer = makeFrameBuffer(width, height);
}

void EffectsManager::processTouchEvent(const TouchEvent& event) { impl_->touchPropagation.processTouchEvent(event); }
void EffectsManager::processGestureEvent(const GestureEvent& event) {
    impl_->touchPropagation.processGestureEvent(event);
}
bool EffectsManager::shouldBlockTouch(float x, float y, std::uint32_t type) const {
    return impl_->touchPropagation.shouldBlockTouch(x, y, type);
}

}  // namespace BV
