/*
 * Checks how the tracker factory looks up creators by requirement bit, and which defaults the
 * tracker base class hands to trackers that override nothing. Creators are registered as
 * functions, so the factory's results depend on what each function returns, a new tracker or a
 * shared one. A small data provider shows that the base class passes the current frame on to it
 * and leaves the previous one alone. The last test covers the choice between loading at once and
 * loading in the background.
 */
#include "Src/Tracking/TrackerFactory.h"
#include "Src/Tracking/Parameters/TrackerOptions.h"
#include "Src/Tracking/Parameters/TrackingParameters.h"
#include "Src/Tracking/tests/TestTrackers.h"

#include <gtest/gtest.h>

#include <future>

namespace BV::Tracking {
namespace {

namespace Bit = TrackingRequirement;

TEST(TrackerFactoryTest, KnowsOnlySingleBitsWithCreators) {
    Factory factory;
    factory.addCreator(Bit::LIGHT, [](const TrackingParameters&) { return std::make_shared<BaseTracker>(); });
    factory.addCreator(Bit::DEPTH, [](const TrackingParameters&) { return std::make_shared<BaseTracker>(); });
    EXPECT_TRUE(factory.knowsTrackerForRequirement(Bit::LIGHT));
    EXPECT_FALSE(factory.knowsTrackerForRequirement(0));
    // Both bits have a creator, yet the combined mask is unknown: a lookup is for one bit, so
    // callers must split a mask first.
    EXPECT_FALSE(factory.knowsTrackerForRequirement(Bit::LIGHT | Bit::DEPTH));
    EXPECT_FALSE(factory.knowsTrackerForRequirement(Bit::NATURAL_FEATURE));
    // An unknown bit yields a null pointer and no exception, so callers have to check the result.
    EXPECT_EQ(factory.createTracker(Bit::NATURAL_FEATURE, TrackingParameters{}), nullptr);
}

TEST(TrackerFactoryTest, CreatorDecidesBetweenFreshAndSharedInstances) {
    Factory factory;
    auto shared = std::make_shared<BaseTracker>();
    factory.addCreator(Bit::DEPTH, [](const TrackingParameters&) { return std::make_shared<BaseTracker>(); });
    factory.addCreator(Bit::CAMERA_INFO, [shared](const TrackingParameters&) { return shared; });
    const TrackingParameters parameters;
    // Both temporary pointers live until the comparison is done, so the second tracker cannot
    // reuse the address of the first and make them look equal.
    EXPECT_NE(factory.createTracker(Bit::DEPTH, parameters), factory.createTracker(Bit::DEPTH, parameters));
    EXPECT_EQ(factory.createTracker(Bit::CAMERA_INFO, parameters), shared);
}

TEST(BaseTrackerTest, DefaultsPlaceATrackerAfterTheCameraInformation) {
    BaseTracker tracker;
    EXPECT_EQ(tracker.getDependencies(), Bit::CAMERA_INFO);
    EXPECT_EQ(tracker.getOptionalDependencies(), Bit::CAMERA_INFO);
    EXPECT_FALSE(tracker.shouldRunAsync());
    // The default area is a count of pixels: 640 * 360 = 230400.
    EXPECT_EQ(tracker.getSupportedResolutionArea(TrackingParameters{}), 230400u);
}

TEST(BaseTrackerTest, DefaultColorspacesAreOneSharedSet) {
    // The async policy forces a second thread, which may ask for the set at the same moment as
    // this one. Equal addresses show that the set is neither copied per call nor kept per thread.
    auto other = std::async(std::launch::async, [] { return &BaseTracker::getDefaultSupportedColorspaces(); });
    const ColorSpaceSet& here = BaseTracker::getDefaultSupportedColorspaces();
    EXPECT_EQ(other.get(), &here);
    EXPECT_EQ(here, (ColorSpaceSet{BV::ColorSpace::Grayscale, BV::ColorSpace::RGBY, BV::ColorSpace::RGBA}));
}

class RecordingProvider : public DataProvider {
public:
    TrackingRequirements getSupportedTrackingTypes(const Timestamp&, const TrackingParameters*) override {
        return Bit::CAMERA_INFO;
    }
    void provideTrackingData(const ImageObjC*, std::shared_ptr<TextureBase>, TrackingData* data,
                             const TrackingParameters&) override {
        // A mark to recognise the frame that was written; an untouched frame holds 0 here.
        data->cdfMin = 7;
    }
};

TEST(BaseTrackerTest, ProviderDependsOnNothingAndWritesOnlyTheCurrentFrame) {
    RecordingProvider provider;
    EXPECT_EQ(provider.getDependencies(), 0u);
    EXPECT_EQ(provider.getOptionalDependencies(), 0u);
    TrackingData previous;
    TrackingData current;
    // This overload takes the previous and the current frame. The provider is handed only the
    // current one, and null images are fine here because it does not read them.
    provider.track(nullptr, nullptr, &previous, &current, TrackingParameters{});
    EXPECT_EQ(current.cdfMin, 7u);
    EXPECT_EQ(previous.cdfMin, 0u);
}

TEST(BaseTrackerTest, LoadsSynchronouslyOnlyWhenUrgentOrRecordingAStill) {
    struct Case {
        TrackerOptions options;
        bool sync;
    };
    // Only the second and the fourth value differ between the cases. With 0 as the second value
    // loading is synchronous even though the fourth is 4; with 2 it depends on the fourth, where 1
    // and 3 load synchronously and 2 and 4 do not.
    for (const Case& c :
         {Case{{2, 0, 2, 4, false}, true}, Case{{2, 2, 2, 1, false}, true}, Case{{2, 2, 2, 3, false}, true},
          Case{{2, 2, 2, 4, false}, false}, Case{{2, 2, 2, 2, false}, false}})
        EXPECT_EQ(BaseTracker::shouldLoadSync(c.options), c.sync)
            << int(c.options.loadingMode) << "/" << int(c.options.recordingState);
}

}  // namespace
}  // namespace BV::Tracking
