// The neural face detector over a tiny detector model written by the vision core's test
// writer: coefficients, boxes as face rectangles, networks by aspect ratio, the upper
// bound, the face-count classifier's score, refusals and initialisations running together.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "Src/Common/Experiment.h"
#include "Src/Image/BVImageBase.h"
#include "Src/Tracking/FaceTracking/FaceFeatureDetectorNeural/FaceFeatureDetectorNeural.h"
#include "src/OE/ObjectTracker2D/testing/NeuralTestModels.h"
#include "testing/base/TempFolder.h"

namespace BV::Tracking::Face {
namespace {

// Answers by parameter name alone, whatever experiment is asked for, and gives an empty string for
// a parameter that is not set.
class Experiments final : public Experiment::ExperimentProvider {
public:
    std::string getString(const std::string&, const std::string& parameter) const override {
        const auto found = values.find(parameter);
        return found == values.end() ? std::string() : found->second;
    }
    std::map<std::string, std::string> values;
};

// Returns the message of a standard exception, or an empty string when nothing was thrown, so a
// test can compare the exact refusal. Exceptions of other types pass through.
std::string failureOf(const std::function<void()>& action) {
    try {
        action();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "";
}

// A model folder as the resource manager hands it over: "config.json" and the network.
struct ModelFolder {
    ModelFolder() {
        // One anchor of area 1024 with ratio 1 and scale 1 is a 32x32 square, the size of the red
        // square the detection test draws.
        nlohmann::json detector = {{"image_width", 128},
                                   {"image_height", 96},
                                   {"inference_mean", {0, 0, 0}},
                                   {"inference_scale", 1.0 / 255.0},
                                   {"labels", {"face"}},
                                   {"anchor_area", {1024}},
                                   {"anchor_ratio", {1}},
                                   {"anchor_scale", {1}},
                                   {"layers", {{"classification_head", {"scores"}}, {"localization_head", {"boxes"}}}}};
        // The settings sit under "detector" here and under "classifier" in the classifier's test.
        // No model name is given, and the network is stored as model.dnn.
        folder.write("config.json", nlohmann::json{{"detector", detector}}.dump());
        folder.write("model.dnn", OE::ObjectTracker2D::Fixtures::detectorModel(128, 96));
    }
    // Hands out only the path, so the ModelFolder must live until the initialisation has read it.
    Resource resource() const { return Resource{folder.path(), nullptr}; }
    QuorTesting::TempFolder folder;
};

// Builds a face detector, not the classifier. It is shared from the start because asynchronous
// initialisation needs a weak pointer to it.
std::shared_ptr<FaceFeatureDetectorNeural> detector(std::map<std::string, std::string> values = {}) {
    auto experiments = std::make_shared<Experiments>();
    experiments->values = std::move(values);
    return std::make_shared<FaceFeatureDetectorNeural>(IFaceFeatureDetector::DetectionQuality::Default, nullptr,
                                                       experiments, false);
}

TEST(FaceFeatureDetectorNeural, RectCoefficientsKeepTheDefaultsOfWhatDoesNotParse) {
    struct Case {
        const char* text;
        float width, height;
    };
    // The first number of each text is read but not used. In "0.0 x 0.5" the 0.5 is valid, yet
    // reading stops at x; in "1,5 2 3" it stops at the comma after 1.
    const Case cases[] = {
        {"0.0 1.2 0.8", 1.2f, 0.8f}, {"0.0 1.07 0.74", 1.07f, 0.74f},
        {"0.0 1.5 x", 1.5f, 0.74f},  {"0.0 x 0.5", 1.07f, 0.74f},
        {"", 1.07f, 0.74f},          {"1,5 2 3", 1.07f, 0.74f},
    };
    for (const Case& c : cases) {
        const auto coefficients = FaceFeatureDetectorNeural::parseRectCoefficients(c.text);
        EXPECT_FLOAT_EQ(coefficients.width, c.width) << c.text;
        EXPECT_FLOAT_EQ(coefficients.height, c.height) << c.text;
    }
    // The same parsing reached through the constructor, which checks the parameter's name as well.
    EXPECT_FLOAT_EQ(detector({{"face_rect_coefs", "0 1.2 0.8"}})->getFaceRectCoefficients().width, 1.2f);
}

TEST(FaceFeatureDetectorNeural, BoxesBecomeScaledRectanglesFromTheBottomLeft) {
    // Vertically, the box covers rows 25 to 75 of 100. Its lower edge is 25 from the bottom, and
    // the factor 0.74 takes 13 off the height of 50, 6.5 on each side, which gives a bottom of
    // 31.5 and a height of 37.
    const Rect<float> rect = FaceFeatureDetectorNeural::faceRectangle({0.25f, 0.25f, 0.5f, 0.5f}, {200, 100}, {});
    EXPECT_NEAR(rect.x, 46.5f, 1e-3f);
    EXPECT_NEAR(rect.y, 31.5f, 1e-3f);
    EXPECT_NEAR(rect.width, 107.0f, 1e-3f);
    EXPECT_NEAR(rect.height, 37.0f, 1e-3f);
    // The pixel products are floats, the sums doubles: 16777215 + 0.5 is not a float, and
    // summed in float the bottom of this box would come out as 0.
    const float top = 1.0f - 0x1p-24f;  // 16777215 of 16777216 rows
    // With 2^24 rows the box starts at 16777215 and is 0.5 high, so its lower edge is 16777215.5
    // and the distance from the bottom 0.5. Factors of 1 keep the scaling out of the result.
    const Rect<float> edge =
        FaceFeatureDetectorNeural::faceRectangle({0.0f, top, 1.0f, 0x1p-25f}, {1, 1 << 24}, {1.0f, 1.0f});
    EXPECT_EQ(edge.y, 0.5f);
}

// Follows one detector through its states in order: no model, model set, initialised, detecting.
// The later checks depend on the earlier steps.
TEST(FaceFeatureDetectorNeural, NetworksByAspectUpperBoundAndDetections) {
    ModelFolder model;
    auto neural = detector({{"enable_rotated", "true"}});
    EXPECT_FALSE(neural->isReady());
    // The bound is enabled here, so asking without networks throws instead of returning none.
    EXPECT_EQ(failureOf([&] { neural->getDetectorUpperBoundSize(); }), "No detectors to use");
    neural->initializeDetector({128, 96}, true);
    EXPECT_FALSE(neural->isReady()) << "no model yet";

    neural->setModelResources(model.resource());
    // The same call as before now succeeds: without a model the first one returned early and left
    // nothing behind that could block this one.
    neural->initializeDetector({128, 96}, true);
    ASSERT_TRUE(neural->isReady());
    // The requested 128x96 and its rotated 96x128.
    EXPECT_EQ(neural->networkCount(), 2u);
    EXPECT_EQ(neural->networkSizeFor({480, 640}), (Size<int>{96, 128}));
    // 1280x720 has aspect 1.78, which is 0.44 from the 128x96 network and 1.03 from the rotated
    // one.
    EXPECT_EQ(neural->networkSizeFor({1280, 720}), (Size<int>{128, 96}));
    EXPECT_EQ(neural->getDetectorUpperBoundSize(), 128);
    // This detector has no networks either, but the disabled bound is answered before that is
    // checked.
    EXPECT_EQ(detector({{"enable_upperbound_size", "false"}})->getDetectorUpperBoundSize(), std::nullopt);

    // A red square on whole cells of the model: a face, scaled about the detector's box.
    const cv::Mat frame = OE::ObjectTracker2D::Fixtures::redDotFrame(128, 96, 64.0f, 48.0f, 32);
    // The image borrows the pixels of the frame and frees nothing, so the frame must outlive it.
    // The cast only fits the constructor's pointer type.
    ImageBase image(const_cast<unsigned char*>(frame.data), 128, 96, frame.step, ::BV::ColorSpace::RGBA,
                    ImageBase::doNothingDeallocator);
    FaceFeatureDetectorInternalData data;
    data.input = FaceFeatureDetectorInput::ofImage(&image);
    const FaceDetectorData found = neural->detectFeaturesOnImageOrTexture(data, false);
    // Has to stop the test on failure, because the first face is read further down.
    ASSERT_FALSE(found.faces.empty());
    EXPECT_FALSE(found.classifierScore.has_value());
    // Every face centre lies on the square (x 48-80, y 32-64 from the bottom).
    for (const Rect<float>& face : found.faces) {
        EXPECT_GE(face.x + face.width / 2, 48.0f);
        EXPECT_LE(face.x + face.width / 2, 80.0f);
        EXPECT_GE(face.y + face.height / 2, 32.0f);
        EXPECT_LE(face.y + face.height / 2, 64.0f);
    }
    const Rect<float>& face = found.faces.front();
    EXPECT_NEAR(face.height / face.width, 0.74f / 1.07f, 0.05f) << "a square box scaled by the factors";

    // The same pixels under another colour space: the refusal comes from the label alone, before
    // any network runs.
    ImageBase gray(const_cast<unsigned char*>(frame.data), 128, 96, frame.step, ::BV::ColorSpace::RY,
                   ImageBase::doNothingDeallocator);
    data.input = FaceFeatureDetectorInput::ofImage(&gray);
    EXPECT_EQ(failureOf([&] { neural->detectFeaturesOnImageOrTexture(data, false); }), "Not supported colorspace");
}

// A configuration naming a network that neither its folder nor the models folder holds
// leaves the detector not ready, once, for the hybrid detector to use its others.
TEST(FaceFeatureDetectorNeural, AMissingNetworkLeavesTheDetectorNotReady) {
    // Starts from a complete model folder and changes just the network's name, so the missing file
    // is the one thing that can fail.
    ModelFolder model;
    nlohmann::json config = nlohmann::json::parse(QuorTesting::TempFolder::read(model.folder.path() + "/config.json"));
    config["detector"]["model_name"] = "absent-network.dnn";
    model.folder.write("config.json", config.dump());
    auto neural = detector();
    neural->setModelResources(model.resource());
    // A missing network is logged and not thrown, unlike a detector whose set-up fails.
    EXPECT_NO_THROW(neural->initializeDetector({128, 96}, true));
    EXPECT_FALSE(neural->isReady());
    EXPECT_EQ(neural->networkCount(), 0u);
    // The file now exists, yet the next call returns at once because the failure cleared the
    // model's ready flag. Only a new setModelResources would start another try.
    model.folder.write("absent-network.dnn", OE::ObjectTracker2D::Fixtures::detectorModel(128, 96));
    neural->initializeDetector({128, 96}, true);
    EXPECT_FALSE(neural->isReady()) << "the model was dropped with the first failure";
}

// The face-count classifier finds no faces; its score is what the network gives the
// count class "2+" (two faces or more), wherever that label stands.
TEST(FaceFeatureDetectorNeural, TheClassifierScoresTwoFacesOrMoreWithoutRectangles) {
    struct Case {
        std::vector<std::string> labels;
        float score;
    };
    // One value for each label, by position: "2+" gets 0.6 when it stands last and 0.1 when it
    // stands first. Without such a label the sum stays 0.
    const std::vector<float> values{0.1f, 0.3f, 0.6f};
    const Case cases[] = {{{"0", "1", "2+"}, 0.6f}, {{"2+", "1", "0"}, 0.1f}, {{"0", "1", "none"}, 0.0f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.labels.front());
        // A fresh folder for each case, removed at the end of the round, after the network has
        // been set up from it.
        QuorTesting::TempFolder folder;
        nlohmann::json classifier = {{"image_width", 32},           {"image_height", 24},
                                     {"inference_mean", {0, 0, 0}}, {"inference_scale", 1.0 / 255.0},
                                     {"labels", c.labels},          {"net_output_name", "count"}};
        folder.write("config.json", nlohmann::json{{"classifier", classifier}}.dump());
        folder.write("model.dnn", OE::ObjectTracker2D::Fixtures::classifierModel(32, 24, values));
        auto experiments = std::make_shared<Experiments>();
        auto neural = std::make_shared<FaceFeatureDetectorNeural>(IFaceFeatureDetector::DetectionQuality::Default,
                                                                  nullptr, experiments, true);
        neural->setModelResources(Resource{folder.path(), nullptr});
        neural->initializeDetector({32, 24}, true);
        ASSERT_TRUE(neural->isReady());

        const cv::Mat frame = OE::ObjectTracker2D::Fixtures::redDotFrame(32, 24, 16.0f, 12.0f, 8);
        ImageBase image(const_cast<unsigned char*>(frame.data), 32, 24, frame.step, ::BV::ColorSpace::RGBA,
                        ImageBase::doNothingDeallocator);
        FaceFeatureDetectorInternalData data;
        data.input = FaceFeatureDetectorInput::ofImage(&image);
        const FaceDetectorData found = neural->detectFeaturesOnImageOrTexture(data, false);
        EXPECT_TRUE(found.faces.empty());
        // The score must be present even in the case where it is 0, since its presence marks a
        // classifier's result.
        ASSERT_TRUE(found.classifierScore.has_value());
        EXPECT_NEAR(*found.classifierScore, c.score, 1e-3f) << "half-float weights";
    }
}

// The worker's initialisation and the tracking thread's may run together.
TEST(FaceFeatureDetectorNeural, ConcurrentInitialisationsLeaveOneConsistentSet) {
    // Several rounds give different interleavings a chance. The model folder is shared by all of
    // them and is only read.
    ModelFolder model;
    for (int round = 0; round < 4; ++round) {
        auto neural = detector();
        neural->setModelResources(model.resource());
        // The worker is queued first, but either thread may take the mutex first. That one builds
        // the network and empties the resource; the other then finds no model and returns, so one
        // network remains.
        neural->initializeDetector({128, 96}, false);
        std::thread sync([&] { neural->initializeDetector({128, 96}, true); });
        sync.join();
        // Waits on the ready flag because the asynchronous call gives nothing to join. A task
        // still queued when the round ends holds only a weak pointer and does nothing once the
        // detector is gone.
        while (!neural->isReady())
            std::this_thread::yield();
        EXPECT_EQ(neural->networkCount(), 1u);
        EXPECT_EQ(neural->networkSizeFor({640, 480}), (Size<int>{128, 96}));
    }
}

}  // namespace
}  // namespace BV::Tracking::Face
