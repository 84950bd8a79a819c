/*
 * Runs ARmotionalTrackLogic against a small test detector model, an in-memory file store and a
 * clock that moves when a test advances it. The fixture builds a configuration, sets up a logic
 * from it and feeds it a textured frame in which the model finds one person. Because the model,
 * the frame and the time are fixed, the tests can check exact boxes, the moment of a re-detection
 * and the number of followed targets. They also cover refused configurations, taps, box limits and
 * frame rescaling.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <nlohmann/json.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "src/OE/Common/Utility/JsonFileReader.h"
#include "src/OE/Common/testing/MemoryFileFactory.h"
#include "src/OE/Debug/testing/VisionLogCapture.h"
#include "src/OE/ObjectTracker2D/Core/Errors.h"
#include "src/OE/ObjectTracker2D/TrackLogic/ARmotionalTrackLogic.h"
#include "src/OE/ObjectTracker2D/testing/NeuralTestModels.h"

namespace OE::ObjectTracker2D {
namespace {

using nlohmann::json;

// Searches for a part of a line, so prefixes added by the logger don't matter.
bool logged(const OE::Testing::VisionLogCapture& log, const std::string& text) {
    const auto texts = log.texts();
    return std::any_of(texts.begin(), texts.end(),
                       [&](const std::string& t) { return t.find(text) != std::string::npos; });
}

// The file must be installed on the test machine; without it imread gives an empty image and the
// resize in `frame` throws.
const std::string TEXTURE = "/usr/share/doc/opencv-doc/examples/data/baboon.jpg";

class ARmotional : public ::testing::Test {
protected:
    // `extra` replaces whole top-level entries: a "detector" passed in it would drop the default
    // model name and labels instead of merging with them.
    json document(json extra = json::object()) const {
        json d = {{"track_logic_type", "ARmotionalTrackLogic"},
                  {"detector", {{"model_name", "ssd.dnn"}, {"labels", {"person"}}}}};
        d.update(extra);
        return d;
    }
    // Adds the model to the shared file store before Setup, which loads it. A wrong Setup result
    // marks the test as failed but still returns the logic, so tests for refusals can go on.
    std::shared_ptr<ARmotionalTrackLogic> make(const json& d, bool expectSetup = true, bool withModel = true) {
        if (withModel)
            files->Add("ssd.dnn", Fixtures::ssdModel(2, 1, 0.0f));
        auto system = std::make_shared<SystemConfig>();
        system->jsonReader = std::make_shared<JsonFileReader>(d);
        // The lambda holds its own reference to the clock, so the logic sees each later advance
        // and the clock lives as long as the logic.
        auto logic = std::make_shared<ARmotionalTrackLogic>([now = now] { return now->load(); });
        EXPECT_EQ(logic->Setup(files, system, static_cast<TargetDeviceClass>(2), ""), expectSetup);
        return logic;
    }
    // The texture in red and green, blue 230: the test network sees a person
    // in the prior (0.1, 0.1, 0.4, 0.4) and the sticker tracker has texture.
    FrameData frame(int width = 640, int height = 480) const {
        const cv::Mat texture = cv::imread(TEXTURE, cv::IMREAD_GRAYSCALE);
        cv::Mat grey;
        cv::resize(texture, grey, cv::Size(width, height));
        std::vector<cv::Mat> planes{grey, grey, cv::Mat(grey.size(), CV_8UC1, cv::Scalar(230)),
                                    cv::Mat(grey.size(), CV_8UC1, cv::Scalar(255))};
        FrameData f;
        cv::merge(planes, f.image);
        f.format = FrameFormat::RGBA;
        return f;
    }
    void step(ARmotionalTrackLogic& logic, std::shared_ptr<IUpdateParameters> update = nullptr) {
        logic.SetFrameData(frame());
        logic.Update(update ? update : std::make_shared<IUpdateParameters>());
    }
    // One count of the test clock stands for one microsecond, so 500900 is 500.9 ms.
    void advanceMicroseconds(std::int64_t us) { *now += us; }

    std::shared_ptr<std::atomic<std::int64_t>> now = std::make_shared<std::atomic<std::int64_t>>(1000000000);
    std::shared_ptr<OE::Testing::MemoryFileFactory> files = std::make_shared<OE::Testing::MemoryFileFactory>();
};

TEST_F(ARmotional, ConfigurationDefaultsAndRefusals) {
    ARmotionalTrackLogicConfig defaults;
    ASSERT_TRUE(defaults.Load(std::make_shared<JsonFileReader>(json::object()), static_cast<TargetDeviceClass>(2)));
    EXPECT_EQ(defaults.detector_type, "SSDDetector");
    EXPECT_EQ(defaults.tracker_type, "Sticker3DTracker");
    EXPECT_EQ(defaults.redetection_interval_ms, 0);
    EXPECT_FLOAT_EQ(defaults.redetection_iou_threshold, 0.6f);
    ARmotionalTrackLogicConfig shortList;
    // The size limit needs a width and a height; a list with one number is refused.
    EXPECT_FALSE(shortList.Load(std::make_shared<JsonFileReader>(json{{"redetection_min_bounding_box_size", {0.1}}}),
                                static_cast<TargetDeviceClass>(2)));
    // The capture has to exist before `make`, because the line looked for is written during Setup.
    OE::Testing::VisionLogCapture log;
    make(document({{"detector_type", "NoSuchDetector"}}), false);
    EXPECT_TRUE(logged(log, "Unable to create detector of type: NoSuchDetector"));
}

// The tracker's name is only tried when a target is added: the scheduled
// detection that finds the test person throws out of that update.
TEST_F(ARmotional, AnUnknownTrackerTypeThrowsWhenTheFirstTargetIsAdded) {
    OE::Testing::VisionLogCapture log;
    const auto logic = make(document({{"tracker_type", "NoSuchTracker"}}));
    logic->SetFrameData(frame());
    EXPECT_THROW(logic->Update(std::make_shared<IUpdateParameters>()), UnknownTypeError);
    EXPECT_TRUE(logged(log, "Unable to create tracker of type: NoSuchTracker"));
    // The failed creation must leave no half-added target behind.
    EXPECT_EQ(logic->TrackerCount(), 0u);
}

TEST_F(ARmotional, DetectorSetupFailuresAreTheDetectorsOwn) {
    // A model naming only the background: the detector refuses, the logic still sets up and finds nothing.
    files->Add("ssd.dnn.json", R"({"labels": ["background"]})");
    OE::Testing::VisionLogCapture log;
    const auto refused = make(document());
    EXPECT_TRUE(logged(log, "SSDDetector: could not initialize model ssd.dnn from disk"));
    for (const auto& line : log.lines())  // the logic adds no error line of its own
        if (line.level == 1) {
            EXPECT_NE(line.text.find("SSDDetector"), std::string::npos) << line.function << ": " << line.text;
        }
    EXPECT_NO_THROW(step(*refused));
    EXPECT_TRUE(refused->GetObjects().empty());

    // A package without its model: the load's error leaves Setup.
    files = std::make_shared<OE::Testing::MemoryFileFactory>();
    auto system = std::make_shared<SystemConfig>();
    system->jsonReader = std::make_shared<JsonFileReader>(document());
    ARmotionalTrackLogic missing;
    EXPECT_ANY_THROW(missing.Setup(files, system, static_cast<TargetDeviceClass>(2), ""));
}

TEST_F(ARmotional, DetectsWhenNothingIsFollowedThenTracks) {
    const auto logic = make(document({{"redetection_interval_ms", 500}}));
    step(*logic);
    auto objects = logic->GetObjects();
    ASSERT_EQ(objects.size(), 1u);
    EXPECT_EQ(objects[0]->label, "person");
    EXPECT_NEAR(objects[0]->boundingBox.x, 0.1f, 1e-3);
    EXPECT_EQ(logic->TrackerCount(), 1u);
    const std::int64_t detected = logic->LastDetectionTime();

    advanceMicroseconds(500900);  // 500 whole milliseconds: not yet
    step(*logic);
    ASSERT_EQ(logic->GetObjects().size(), 1u);
    // Compares the pointers: tracking must update the object the caller already holds, not replace
    // it.
    EXPECT_EQ(logic->GetObjects()[0], objects[0]);  // tracked, the same object
    EXPECT_EQ(logic->LastDetectionTime(), detected);
    // The interval is counted in whole milliseconds and must be exceeded. 500900 gives 500, which
    // isn't above 500; 100 more gives 501000, so 501, and the detector runs.
    advanceMicroseconds(100);  // 501
    step(*logic);
    EXPECT_GT(logic->LastDetectionTime(), detected);
    EXPECT_EQ(logic->GetObjects().size(), 1u);  // the re-detection overlaps the followed target

    // A threshold no overlap exceeds makes every re-detection a new target.
    const auto eager = make(document({{"redetection_interval_ms", 1}, {"redetection_iou_threshold", 1.0}}));
    step(*eager);
    advanceMicroseconds(5000);
    step(*eager);
    EXPECT_EQ(eager->GetObjects().size(), 2u);
}

TEST_F(ARmotional, TapsTakeOverTheDetectionUnderThem) {
    const auto logic = make(document());
    logic->SetFrameData(frame());
    Object tap;
    tap.id = 5;
    // The tap's centre is (0.30, 0.30), inside the detected box that spans 0.1 to 0.5 on both
    // axes. Box and label are taken from the detection, while the id stays the caller's.
    tap.boundingBox = {0.29f, 0.29f, 0.02f, 0.02f};
    logic->getDetectionOnTap(logic->Frame().image, tap);
    EXPECT_NEAR(tap.boundingBox.x, 0.1f, 1e-3);
    EXPECT_NEAR(tap.boundingBox.width, 0.4f, 1e-3);
    EXPECT_EQ(tap.label, "person");
    EXPECT_EQ(tap.id, 5);
    Object edge;
    // The centre is at 0.49 + 0.01 = 0.50, exactly where the detected box ends. The right edge
    // counts as outside, so the tap keeps its own box and gets no label.
    edge.boundingBox = {0.49f, 0.29f, 0.02f, 0.02f};  // its centre on the right edge
    logic->getDetectionOnTap(logic->Frame().image, edge);
    EXPECT_FLOAT_EQ(edge.boundingBox.width, 0.02f);
    EXPECT_TRUE(edge.label.empty());

    // Through an update the tapped object becomes a followed target.
    auto update = std::make_shared<IUpdateParameters>();
    update->targetsToAdd = {std::make_shared<Object>(tap)};
    step(*logic, update);
    EXPECT_GE(logic->GetObjects().size(), 1u);
}

TEST_F(ARmotional, BoxLimitsAndRescaledFrames) {
    const auto logic = make(document({{"redetection_min_bounding_box_size", {0.1, 0.1}},
                                      {"redetection_max_bounding_box_size", {0.5, 0.5}},
                                      {"rescale_width", 320}}));
    struct Case {
        cv::Rect_<float> in, out;
    };
    // Boxes are resized around their centre. The first has its centre at (0.31, 0.32) and grows to
    // 0.1 x 0.1, so it starts at (0.26, 0.27). The second is cut from 0.8 to 0.5 in width, while
    // its height is within the limits and stays. The third would start at x = -0.06 and is moved
    // to 0 with its full width kept.
    for (const Case& c : {Case{{0.3f, 0.3f, 0.02f, 0.04f}, {0.26f, 0.27f, 0.1f, 0.1f}},
                          Case{{0.1f, 0.2f, 0.8f, 0.3f}, {0.25f, 0.2f, 0.5f, 0.3f}},
                          Case{{-0.02f, 0.5f, 0.02f, 0.02f}, {0.0f, 0.46f, 0.1f, 0.1f}}}) {
        cv::Rect_<float> box = c.in;
        logic->resizeBoxForDetectionOnTap(box);
        EXPECT_NEAR(box.x, c.out.x, 1e-6);
        EXPECT_NEAR(box.y, c.out.y, 1e-6);
        EXPECT_NEAR(box.width, c.out.width, 1e-6);
        EXPECT_NEAR(box.height, c.out.height, 1e-6);
    }
    logic->SetFrameData(frame(1280, 720));
    // The height follows the width's factor: 320 / 1280 = 0.25, and 720 * 0.25 = 180. The RGBA
    // input also comes out as three-channel BGR.
    EXPECT_EQ(logic->Frame().image.size(), cv::Size(320, 180));
    EXPECT_EQ(logic->Frame().image.channels(), 3);
    EXPECT_EQ(logic->Frame().format, FrameFormat::BGR);
    // A width above the frame's scales it up.
    const auto wide = make(document({{"rescale_width", 2000}}));
    wide->SetFrameData(frame(640, 480));
    // The factor is 2000 / 640 = 3.125, and 480 * 3.125 = 1500.
    EXPECT_EQ(wide->Frame().image.size(), cv::Size(2000, 1500));
}

}  // namespace
}  // namespace OE::ObjectTracker2D
