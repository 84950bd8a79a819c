// The hybrid detector's neural path, switched on for this whole program (the
// switch is read once per process): neural detectors reached only through the
// detector interface, initialised when not ready, the face-count classifier,
// chained neural-then-accurate detection, and their release.
#include <gtest/gtest.h>

#include "Src/Tracking/FaceTracking/FaceDetector/tests/FakeFaceDetectors.h"
#include "Src/Tracking/FaceTracking/FaceDetector/FaceDetectionExperiments.h"
#include "Src/Tracking/FaceTracking/FaceDetector/HybridAccuracyFaceDetector.h"

namespace BV::Tracking::Face {
namespace {

using namespace Testing;
using Experiment::NNFaceDetectionExperiment;
using Params = FaceFeatureDetectorDetectionParams;

// Not ready until initialised; answers `faces` rectangles, the classifier a score.
class NeuralStub : public FaceFeatureDetectorBase {
public:
    // The log is the fixture's own vector, held by reference, so making, initialising and running
    // end up in one sequence whose order can be checked. The fixture has to outlive the stub.
    NeuralStub(bool classifier, std::vector<std::string>& log)
        : FaceFeatureDetectorBase(Quality::Default, nullptr, nullptr), classifier_(classifier), log_(log) {}
    // Both conditions must hold: the stub has been initialised and the base class is not reporting
    // itself as busy or otherwise unready.
    bool isReady() const override { return initialised_ && FaceFeatureDetectorBase::isReady(); }
    void initializeDetector(Size<int> size, bool) override {
        // The size goes into the text, so a test can check which dimensions the hybrid detector
        // worked out for the network.
        log_.push_back(name() + " init " + std::to_string(size.width) + "x" + std::to_string(size.height));
        initialised_ = true;
    }
    // Differs from the 23 of the high-quality platform stub, so the answer shows which detector it
    // came from.
    int minDetectableFaceHeightPixels() const override { return 40; }
    FaceDetectorData detectFeaturesOnImageOrTexture(InternalData, bool) override {
        log_.push_back(name() + " ran");
        // The classifier gives a score and no rectangles; the neural detector gives rectangles and
        // no score.
        if (classifier_)
            return {{}, 0.75f};
        return {std::vector<Rect<float>>(faces, Rect<float>{0, 0, 8, 8}), std::nullopt};
    }
    std::size_t faces = 1;

private:
    std::string name() const { return classifier_ ? "classifier" : "neural"; }
    bool classifier_;
    bool initialised_ = false;
    std::vector<std::string>& log_;
};

// Joins two records: log for the neural stubs and the factory's log for the platform ones.
// Together they show which path a detection took.
class NeuralPath : public ::testing::Test {
protected:
    // The neural experiment is always enabled here; the arguments decide only whether a classifier
    // exists and whether it displaces the neural detector. The platform mode stays at default.
    std::shared_ptr<HybridAccuracyFaceDetector> make(bool classifier, bool disableNN) {
        auto experiments = std::make_shared<TextExperiments>();
        const std::string nn = NNFaceDetectionExperiment::NAME;
        experiments->values[{nn, "enable"}] = "true";
        experiments->values[{nn, "enable_classifier"}] = classifier ? "true" : "false";
        experiments->values[{nn, "disable_nn_on_classifier"}] = disableNN ? "true" : "false";
        experiments->values[{Experiment::FaceDetectorExperiment::NAME, "mode"}] = "default";
        HybridAccuracyFaceDetector::Seams seams;
        // Called by the hybrid detector whenever it needs a neural detector or classifier. The
        // face count is copied into the stub at that moment, so a test must set neuralFaces before
        // calling make; a later change doesn't reach stubs already made.
        seams.makeNeuralDetector = [this](bool isClassifier, std::shared_ptr<Experiment::ExperimentProvider>) {
            log.push_back(isClassifier ? "made classifier" : "made neural");
            auto stub = std::make_shared<NeuralStub>(isClassifier, log);
            stub->faces = neuralFaces;
            return stub;
        };
        return std::make_shared<HybridAccuracyFaceDetector>(std::make_shared<QualityProvider>(experiments), factory,
                                                            seams);
    }
    // An empty result means that the detection failed, as the error itself is dropped. Waiting for
    // completion lets the callback write to the local result by reference.
    std::optional<FaceDetectorData> detect(HybridAccuracyFaceDetector& detector, Params params) {
        std::optional<FaceDetectorData> result;
        detector.detectWithCompletion(
            FaceFeatureDetectorInput::ofImage(&picture), false, [&](FaceDetectorData data) { result = data; },
            [](std::exception_ptr) {}, params, true);
        return result;
    }
    // Reading also empties the record, so the next call reports only detections made since this
    // one.
    std::vector<Quality> platformRan() {
        std::lock_guard lock(factory->log->mutex);
        return std::exchange(factory->log->ran, {});
    }

    std::shared_ptr<StubFactory> factory = std::make_shared<StubFactory>();
    std::vector<std::string> log;
    std::size_t neuralFaces = 1;
    ImageObjC picture{64, 32, ::BV::ColorSpace::Grayscale, true};
};

TEST_F(NeuralPath, TheNeuralDetectorIsInitialisedAndRunsInsteadOfThePlatformOnes) {
    auto detector = make(false, false);
    // Must come after make, whose experiments say "true". A null provider has no texts to offer,
    // so a true answer here can only come from that earlier reading.
    ASSERT_TRUE(NNFaceDetectionExperiment::isEnabled(nullptr));  // kept from the first reading
    // The neural detector is made along with the hybrid one, before any detection, but it is not
    // initialised yet.
    EXPECT_EQ(log, std::vector<std::string>{"made neural"});
    Params params;
    // The picture is 64x32. Half scale makes it 32x16, and the quarter turn below exchanges the
    // sides, which gives the 16x32 in the log.
    params.scale = 0.5f;
    params.imageRotation = 1;  // a turned camera image: the sides are exchanged
    const auto result = detect(*detector, params);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->faces.size(), 1u);
    EXPECT_EQ(log, (std::vector<std::string>{"made neural", "neural init 16x32", "neural ran"}));
    EXPECT_TRUE(platformRan().empty());
    EXPECT_TRUE(detector->isReady());
    EXPECT_EQ(detector->minDetectableFaceHeightPixels(), 40);

    // Released, it is made again on next use.
    detector->releaseOpenGLResources(true);
    detect(*detector, params);
    // One was made at construction and the second by the detection after the release.
    EXPECT_EQ(std::count(log.begin(), log.end(), "made neural"), 2);
}

TEST_F(NeuralPath, TheClassifierAnswersWhenAskedAndCanReplaceTheNeuralDetector) {
    struct Case {
        bool disableNN;
        bool runClassifier;
        std::vector<std::string> log;
        bool platform;
    };
    // The log lists what was made, then what was initialised and run. A detector that is made but
    // not used is never initialised: in the second case the classifier appears only as made. In
    // the third the classifier exists but is not asked for, so no neural entry follows and the
    // platform detector answers.
    const Case cases[] = {
        {false, true, {"made neural", "made classifier", "classifier init 64x32", "classifier ran"}, false},
        {false, false, {"made neural", "made classifier", "neural init 64x32", "neural ran"}, false},
        {true, false, {"made classifier"}, true},  // no neural detector: the platform one runs
        {true, true, {"made classifier", "classifier init 64x32", "classifier ran"}, false},
    };
    for (const Case& c : cases) {
        // Cleared before make, because making the detectors already writes the first entries each
        // case expects.
        log.clear();
        factory = std::make_shared<StubFactory>();
        auto detector = make(true, c.disableNN);
        Params params;
        params.runClassifier = c.runClassifier;
        const auto result = detect(*detector, params);
        ASSERT_TRUE(result);
        EXPECT_EQ(log, c.log) << c.disableNN << c.runClassifier;
        EXPECT_EQ(platformRan().size(), c.platform ? 1u : 0u);
        // Only the classifier fills in a score; results from the neural and platform stubs leave
        // it empty.
        EXPECT_EQ(result->classifierScore.has_value(), !c.platform && c.runClassifier);
    }
}

TEST_F(NeuralPath, ChainedDetectionFallsBackToTheAccurateDetectorWhenTheNetworkFindsNothing) {
    Params chained;
    chained.chainedPreciseDetection = true;
    // With one face the network's answer is final and no platform detector runs. With none, the
    // accurate detector runs and its single rectangle becomes the result. Both rounds therefore
    // end with one face, and only the platform record tells them apart.
    for (std::size_t faces : {1u, 0u}) {
        // Set before make, since the stub receives its face count when it is made.
        neuralFaces = faces;
        log.clear();
        factory = std::make_shared<StubFactory>();
        auto detector = make(false, false);
        const auto result = detect(*detector, chained);
        ASSERT_TRUE(result);
        EXPECT_EQ(result->faces.size(), 1u);
        EXPECT_EQ(platformRan(), faces ? std::vector<Quality>{} : std::vector<Quality>{Quality::High});
    }
}

}  // namespace
}  // namespace BV::Tracking::Face
