/*
 * Drives a tracking context with trackers and providers that only record what happens to them. The
 * fixture's factory builds a recording tracker for each bit, `use` selects trackers by mask, and
 * `track` runs one frame. Trackers and providers write to one shared list, so its content shows
 * both who ran and in which order. Trackers exist only after `use` has asked for them, while
 * providers are added to the context directly and live only as long as the test holds them.
 */
#include "Src/Tracking/TrackingContext.h"
#include "Src/Tracking/TrackingData.h"
#include "Src/Tracking/tests/TestTrackers.h"

#include <gtest/gtest.h>

#include <map>

namespace BV::Tracking {
namespace {

namespace Bit = TrackingRequirement;

// Counts what the context does to each tracker.
class LifecycleTracker : public BaseTracker {
public:
    // The list belongs to the fixture and is only borrowed. It has no lock, which is enough
    // because these trackers keep the default of not running asynchronously.
    LifecycleTracker(TrackingRequirements dependencies, std::vector<TrackingRequirements>* ran,
                     TrackingRequirements bit)
        : dependencies_(dependencies), ran_(ran), bit_(bit) {}
    TrackingRequirements getDependencies() const override { return dependencies_; }
    void startTracking() override { ++started; }
    void endTracking() override { ++ended; }
    // Keeps the last request; an empty optional means that the tracker was never restarted.
    void restartTracking(const TrackingRequestInfo& info) override { restartedWith = info; }
    void track(const ImageObjC*, std::shared_ptr<TextureBase>, TrackingData*, const TrackingParameters&) override {
        ran_->push_back(bit_);
    }

    int started = 0;
    int ended = 0;
    std::optional<TrackingRequestInfo> restartedWith;

private:
    TrackingRequirements dependencies_;
    std::vector<TrackingRequirements>* ran_;
    TrackingRequirements bit_;
};

class FixedProvider : public DataProvider {
public:
    // The supplied mask is both what the provider claims to support and the value it records, so a
    // run can be told from that of the tracker with the same bit.
    FixedProvider(TrackingRequirements supplied, std::vector<TrackingRequirements>* ran)
        : supplied_(supplied), ran_(ran) {}
    TrackingRequirements getSupportedTrackingTypes(const Timestamp&, const TrackingParameters*) override {
        return supplied_;
    }
    void provideTrackingData(const ImageObjC*, std::shared_ptr<TextureBase>, TrackingData*,
                             const TrackingParameters&) override {
        ran_->push_back(supplied_ | 0x80000000u);  // marks a provider's run
    }
    void startTracking() override { ++started; }
    void endTracking() override { ++ended; }
    int started = 0;
    int ended = 0;

private:
    TrackingRequirements supplied_;
    std::vector<TrackingRequirements>* ran_;
};

// The system's dependency shape: depth needs image, matting needs depth, and
// everything else the camera information.
class TrackingContextTest : public ::testing::Test {
protected:
    TrackingContextTest() {
        const std::map<TrackingRequirements, TrackingRequirements> dependencies{
            {Bit::CAMERA_INFO, 0},      {Bit::IMAGE, Bit::CAMERA_INFO}, {Bit::DEPTH, Bit::IMAGE},
            {Bit::MATTING, Bit::DEPTH}, {Bit::LIGHT, Bit::CAMERA_INFO}, {Bit::SLAM, Bit::CAMERA_INFO}};
        // The two values are copied into named variables because a lambda could not capture
        // structured bindings before C++20. The creators also hold `this`, so the factory must not
        // be used after the fixture is gone.
        for (const auto& entry : dependencies) {
            const TrackingRequirements bit = entry.first;
            const TrackingRequirements deps = entry.second;
            factory.addCreator(bit, [this, bit, deps](const TrackingParameters&) {
                auto tracker = std::make_shared<LifecycleTracker>(deps, &ran, bit);
                created.push_back(bit);
                // This second reference keeps a tracker readable after the context has dropped it,
                // which lets tests check its `ended` count. If a bit is created again the newer
                // tracker replaces the older one here.
                live[bit] = tracker;
                return tracker;
            });
        }
    }
    void use(TrackingRequirements mask) { context.setUseTrackers(mask, parameters, factory, timestamp); }
    // Each call uses the same two frame objects, so data written on one frame is still there on
    // the next.
    void track() { context.track(nullptr, nullptr, &previous, &current, 0, parameters); }

    Factory factory;
    TrackingContext context;
    TrackingParameters parameters;
    Timestamp timestamp{};
    TrackingData previous;
    TrackingData current;
    std::vector<TrackingRequirements> created;
    std::vector<TrackingRequirements> ran;
    std::map<TrackingRequirements, std::shared_ptr<LifecycleTracker>> live;
};

TEST_F(TrackingContextTest, CreatesDependenciesTransitivelyAndDropsWhatNobodyNeeds) {
    use(Bit::CAMERA_INFO | Bit::DEPTH);
    // The camera information is requested directly and also needed by the image tracker, yet it is
    // created once, after the trackers that depend on it.
    EXPECT_EQ(created, (std::vector<TrackingRequirements>{Bit::DEPTH, Bit::IMAGE, Bit::CAMERA_INFO}));
    // The first mask holds what was asked for. The second adds what those trackers need, here the
    // image that depth depends on.
    EXPECT_EQ(context.getTrackersMask(), Bit::CAMERA_INFO | Bit::DEPTH);
    EXPECT_EQ(context.usedTrackersMask, Bit::CAMERA_INFO | Bit::DEPTH | Bit::IMAGE);
    for (const auto& [bit, tracker] : live)
        EXPECT_EQ(tracker->started, 1) << bit;

    // The same mask again must not create anything: the count stays at three.
    use(Bit::CAMERA_INFO | Bit::DEPTH);
    EXPECT_EQ(created.size(), 3u);

    // Without depth nobody needs the image any more, so both end, although only depth was ever
    // requested by name.
    use(Bit::CAMERA_INFO);
    EXPECT_EQ(live[Bit::DEPTH]->ended, 1);
    EXPECT_EQ(live[Bit::IMAGE]->ended, 1);
    EXPECT_EQ(live[Bit::CAMERA_INFO]->ended, 0);
    EXPECT_EQ(context.getTrackerMap().size(), 1u);
}

TEST_F(TrackingContextTest, SharedDependencyLivesUntilNoUserIsLeft) {
    use(Bit::LIGHT | Bit::SLAM);
    // Light goes, but the world tracker still depends on the camera information, so that must not
    // end.
    use(Bit::SLAM);
    EXPECT_EQ(live[Bit::CAMERA_INFO]->ended, 0);
    use(Bit::NATURAL_FEATURE);  // no creator: kept in the masks, creates nothing
    EXPECT_EQ(live[Bit::CAMERA_INFO]->ended, 1);
    EXPECT_TRUE(context.getTrackerMap().empty());
    EXPECT_EQ(context.usedTrackersMask, Bit::NATURAL_FEATURE);
}

TEST_F(TrackingContextTest, ProviderReplacesTheTrackerOfItsBit) {
    use(Bit::CAMERA_INFO | Bit::DEPTH);
    auto provider = std::make_shared<FixedProvider>(Bit::DEPTH, &ran);
    context.addTrackingDataProvider(provider);
    // Adding the same provider twice leaves one entry; otherwise it would run twice per frame.
    context.addTrackingDataProvider(provider);
    EXPECT_EQ(context.dataProviders.size(), 1u);

    // Matting needs depth, which the provider supplies, so the depth tracker ends. Its own
    // dependencies are then not needed either, which is why only two runs are recorded below and
    // neither the image nor the camera information appears.
    use(Bit::MATTING);
    EXPECT_EQ(live[Bit::DEPTH]->ended, 1);
    EXPECT_FALSE(context.getTrackerMap().contains(Bit::DEPTH));
    EXPECT_TRUE(context.getTrackerMap().contains(Bit::MATTING));
    EXPECT_EQ(provider->started, 1);

    track();
    // The provider runs first (no dependencies), then matting after it.
    ASSERT_EQ(ran.size(), 2u);
    EXPECT_EQ(ran.front(), Bit::DEPTH | 0x80000000u);
    EXPECT_EQ(ran.back(), Bit::MATTING);
}

TEST_F(TrackingContextTest, ProviderAddedAfterSetUpRunsInsteadOfTheTrackerOfItsBit) {
    // The light tracker already exists when the provider arrives, and `use` is not called again.
    // The replacement therefore has to happen while the frame is tracked.
    use(Bit::LIGHT);
    auto provider = std::make_shared<FixedProvider>(Bit::LIGHT, &ran);
    context.addTrackingDataProvider(provider);
    track();
    EXPECT_EQ(ran, (std::vector<TrackingRequirements>{Bit::CAMERA_INFO, Bit::LIGHT | 0x80000000u}));
}

TEST_F(TrackingContextTest, ReleasedProviderIsForgottenOnTheNextFrame) {
    auto provider = std::make_shared<FixedProvider>(Bit::LIGHT, &ran);
    context.addTrackingDataProvider(provider);
    // This was the only owning reference, as the context does not keep providers alive. The stale
    // entry stays in the list until the next frame clears it.
    provider.reset();
    track();
    EXPECT_TRUE(context.dataProviders.empty());
    EXPECT_TRUE(ran.empty());
}

TEST_F(TrackingContextTest, EachFrameRunsOnlyItsOwnTrackersAndKeepsNoProviderAlive) {
    use(Bit::LIGHT);
    auto provider = std::make_shared<FixedProvider>(Bit::LIGHT, &ran);
    context.addTrackingDataProvider(provider);
    track();
    const std::weak_ptr<FixedProvider> released = provider;
    provider.reset();
    // A frame has already run with this provider, so this also shows that nothing prepared for
    // that frame still owns it.
    EXPECT_TRUE(released.expired());

    ran.clear();
    track();
    // With the provider gone, the tracker it stood in for takes over again without a new call to
    // `use`.
    EXPECT_EQ(ran, (std::vector<TrackingRequirements>{Bit::CAMERA_INFO, Bit::LIGHT}));

    // What ran on earlier frames must not linger: light is left out as soon as the mask no longer
    // contains it.
    use(Bit::SLAM);
    ran.clear();
    track();
    EXPECT_EQ(ran, (std::vector<TrackingRequirements>{Bit::CAMERA_INFO, Bit::SLAM}));
}

TEST_F(TrackingContextTest, ClearAllResourcesDropsTrackersWithoutEndingThem) {
    use(Bit::LIGHT);
    context.clearAllResources();
    EXPECT_TRUE(context.getTrackerMap().empty());
    // The requested mask survives the clearing, but tracking a frame does not create trackers from
    // it, so nothing runs below.
    EXPECT_EQ(context.getTrackersMask(), Bit::LIGHT);
    EXPECT_EQ(live[Bit::LIGHT]->ended, 0);
    track();
    EXPECT_TRUE(ran.empty());
}

TEST_F(TrackingContextTest, ReplayStartRestartsOnlyTheWorldTracker) {
    // With no world tracker in use the call has to pass quietly.
    context.handleStartOfReplayInPostCapture();  // nothing to restart
    use(Bit::SLAM | Bit::LIGHT);
    context.handleStartOfReplayInPostCapture();
    ASSERT_TRUE(live[Bit::SLAM]->restartedWith.has_value());
    // The restart carries FLT_MAX as x instead of a position within the image.
    EXPECT_EQ(live[Bit::SLAM]->restartedWith->x, FLT_MAX);
    EXPECT_FALSE(live[Bit::LIGHT]->restartedWith.has_value());
}

}  // namespace
}  // namespace BV::Tracking
