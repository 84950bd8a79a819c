// Which detector the hybrid detector runs, over stub detectors from a host
// factory and a clock of the test's own: the retry timer in hybrid and default
// modes, the default detector standing in while the accurate one loads, load
// order, chained detection, creation failures, and a completion for every
// launched detection.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>

#include "FakeFaceDetectors.h"
#include "Src/Tracking/FaceTracking/FaceDetector/HybridAccuracyFaceDetector.h"
#include "testing/engine/LogCapture.h"

namespace BV::Tracking::Face {
namespace {

using namespace Testing;
using Experiment::FaceDetectorExperiment;
using std::chrono::milliseconds;

using Params = FaceFeatureDetectorDetectionParams;

class HybridDetector : public ::testing::Test {
protected:
    std::shared_ptr<HybridAccuracyFaceDetector> make(const std::string& mode, const std::string& loadPriority = "") {
        auto experiments = std::make_shared<TextExperiments>();
        experiments->values[{FaceDetectorExperiment::NAME, "mode"}] = mode;
        experiments->values[{FaceDetectorExperiment::NAME, "retry_time"}] = "1";
        experiments->values[{FaceDetectorExperiment::NAME, "load_priority"}] = loadPriority;
        HybridAccuracyFaceDetector::Seams seams;
        seams.now = [this] { return HybridAccuracyFaceDetector::Clock::time_point(milliseconds(clock.load())); };
        return std::make_shared<HybridAccuracyFaceDetector>(std::make_shared<QualityProvider>(experiments), factory,
                                                            seams);
    }

    struct Outcome {
        bool succeeded = false;
        bool failed = false;
        std::size_t faces = 0;
        std::string error;
    };
    // One synchronous detection; which stub ran (none: no entry) and how it completed.
    Outcome detect(HybridAccuracyFaceDetector& detector, Params params = {}, bool wait = true) {
        Outcome outcome;
        detector.detectWithCompletion(
            FaceFeatureDetectorInput::ofImage(&picture), false,
            [&](FaceDetectorData data) {
                outcome.succeeded = true;
                outcome.faces = data.faces.size();
            },
            [&](std::exception_ptr error) {
                outcome.failed = true;
                outcome.error = ExceptionUtils::getExceptionMessage(error);
            },
            params, wait);
        return outcome;
    }
    std::vector<Quality> ran() {
        std::lock_guard lock(factory->log->mutex);
        return std::exchange(factory->log->ran, {});
    }
    std::vector<Quality> made() {
        std::lock_guard lock(factory->log->mutex);
        return factory->log->made;
    }

    std::shared_ptr<StubFactory> factory = std::make_shared<StubFactory>();
    std::atomic<std::int64_t> clock{100000};
    ImageObjC picture{32, 32, ::BV::ColorSpace::Grayscale, true};
};

constexpr Quality FAST = Quality::Default;
constexpr Quality ACCURATE = Quality::High;

TEST_F(HybridDetector, HybridModeRunsTheAccurateDetectorOncePerRetryInterval) {
    auto detector = make("hybrid");
    EXPECT_EQ(detector->getRetryInterval(), milliseconds(1000));
    ASSERT_TRUE(detector->getFaceRectDetector(true));
    EXPECT_EQ(made(), (std::vector<Quality>{FAST, ACCURATE}));

    struct Step {
        std::int64_t advanceMs;
        bool accurateFails;
        Quality expected;
    };
    const Step steps[] = {
        {0, false, ACCURATE},    // never ran: the timer has long passed
        {500, false, FAST},      // within the interval
        {499, false, FAST},      // 999 ms after
        {1, false, ACCURATE},    // 1000 ms after
        {1000, true, ACCURATE},  // fails: the timer is not restarted...
        {1, false, ACCURATE},    // ...so the accurate detector runs again
        {1, false, FAST},
    };
    for (const Step& step : steps) {
        clock += step.advanceMs;
        factory->log->failing = step.accurateFails ? std::set<Quality>{ACCURATE} : std::set<Quality>{};
        const Outcome outcome = detect(*detector);
        EXPECT_EQ(ran(), std::vector<Quality>{step.expected}) << "at " << clock.load();
        EXPECT_EQ(outcome.failed, step.accurateFails);
        EXPECT_EQ(outcome.succeeded, !step.accurateFails);
    }
    EXPECT_EQ(detector->minDetectableFaceHeightPixels(), 20 + 3);  // the larger of the two stubs
}

TEST_F(HybridDetector, DefaultModeTriesTheAccurateDetectorOnlyForSmallFaces) {
    auto detector = make("default");
    ASSERT_TRUE(detector->getFaceRectDetector(true));
    EXPECT_EQ(made(), std::vector<Quality>{FAST});  // the accurate one is not requested yet

    Params large;
    large.minFaceSize = 0.03f;  // 0.03 / 1 is not below 0.025
    for (int i = 0; i < 2; ++i) {
        detect(*detector, large);
        EXPECT_EQ(ran(), std::vector<Quality>{FAST});
    }
    EXPECT_EQ(made(), std::vector<Quality>{FAST});

    // Small faces: the accurate detector is requested; until it has loaded the fast one stands in.
    Params small;
    small.minFaceSize = 0.01f;
    small.scale = 0.5f;  // 0.02
    factory->holding = true;
    const Outcome standIn = detect(*detector, small, false);
    EXPECT_TRUE(standIn.succeeded);
    EXPECT_EQ(ran(), std::vector<Quality>{FAST});
    factory->open();
    ASSERT_TRUE(detector->getFaceRectDetector(true));
    detect(*detector, small);
    EXPECT_EQ(ran(), std::vector<Quality>{ACCURATE});
    detect(*detector, small);
    EXPECT_EQ(ran(), std::vector<Quality>{FAST});  // within the interval
    EXPECT_EQ(made(), (std::vector<Quality>{FAST, ACCURATE}));
}

TEST_F(HybridDetector, EveryDetectionCompletesEvenWithNoDetectorLoaded) {
    factory->holding = true;
    auto detector = make("hybrid");
    EXPECT_TRUE(detector->isReady());  // nothing exists yet, nothing is busy
    EXPECT_FALSE(detector->getFaceRectDetector(false));
    const Outcome outcome = detect(*detector, {}, false);
    EXPECT_TRUE(outcome.succeeded);
    EXPECT_EQ(outcome.faces, 0u);
    EXPECT_TRUE(ran().empty());
    EXPECT_EQ(detector->minDetectableFaceHeightPixels(), 0);
    factory->open();
    EXPECT_TRUE(detector->getFaceRectDetector(true));
}

// A detector dropped while its detectors are still being made waits for them, and they
// go with it, on its thread: neither the work nor what it made outlives the tracker (at the
// process's exit either would use what is torn down).
TEST_F(HybridDetector, ADetectorDroppedWhileItsDetectorsAreMadeWaitsForThem) {
    factory->holding = true;
    auto detector = make("hybrid");
    std::thread::id dropping;
    auto dropped = std::async(std::launch::async, [&] {
        dropping = std::this_thread::get_id();
        detector.reset();
    });
    EXPECT_EQ(dropped.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout)
        << "dropped before its detectors were made";
    factory->open();
    dropped.get();
    EXPECT_EQ(made(), (std::vector<Quality>{FAST, ACCURATE}));
    std::lock_guard lock(factory->log->mutex);
    EXPECT_EQ(factory->log->destroyedOn, (std::vector<std::thread::id>(2, dropping)));
}

TEST_F(HybridDetector, LoadOrderFollowsTheLoadPriority) {
    struct Case {
        std::string mode, priority;
        std::vector<Quality> order;
    };
    const Case cases[] = {
        {"hybrid", "", {FAST, ACCURATE}},
        {"hybrid", "accurate", {ACCURATE, FAST}},
        {"accurate", "", {ACCURATE}},
    };
    for (const Case& c : cases) {
        factory = std::make_shared<StubFactory>();
        auto detector = make(c.mode, c.priority);
        detector->getFaceRectDetector(true);
        EXPECT_EQ(made(), c.order) << c.mode << " " << c.priority;
    }
}

TEST_F(HybridDetector, ChainedDetectionWaitsForTheAccurateDetectorOrFails) {
    factory->holding = true;
    auto detector = make("default");
    Params chained;
    chained.chainedPreciseDetection = true;
    std::thread opener([&] {
        std::this_thread::yield();
        factory->open();
    });
    const Outcome outcome = detect(*detector, chained, false);  // the neural switch is off
    opener.join();
    EXPECT_TRUE(outcome.succeeded);
    EXPECT_EQ(ran(), std::vector<Quality>{ACCURATE});

    factory = std::make_shared<StubFactory>();
    factory->refused = {ACCURATE};
    auto without = make("default");
    ::BV::Testing::LogCapture capture;
    const Outcome failed = detect(*without, chained);
    EXPECT_TRUE(failed.failed);
    EXPECT_EQ(failed.error, "HybridAccuracyFaceDetector: detector is not loaded or ready yet!");
    EXPECT_TRUE(ran().empty());
}

TEST_F(HybridDetector, AFailedCreationIsRethrownAndRequestedAgain) {
    factory->throwing = {ACCURATE};
    auto detector = make("accurate");
    EXPECT_THROW(detector->getFaceRectDetector(true), Exception);
    EXPECT_FALSE(detector->getFaceRectDetector(true));  // the slot is empty again
    factory->throwing.clear();
    const Outcome outcome = detect(*detector);  // asks the factory once more
    EXPECT_TRUE(outcome.succeeded);
    EXPECT_EQ(ran(), std::vector<Quality>{ACCURATE});
    EXPECT_EQ(made(), (std::vector<Quality>{ACCURATE, ACCURATE}));
}

}  // namespace
}  // namespace BV::Tracking::Face
