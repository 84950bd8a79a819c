// The hand system with the engine's default hand model folder's
// configuration and the converted palm detector and hand landmark network of
// the models folder, on real pictures. Skipped without the converted networks.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/videoio.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "Src/Common/Utils.h"
#include "src/OE/Common/Camera.h"
#include "src/OE/Common/testing/MemoryFileFactory.h"
#include "src/OE/ObjectDetector/ObjectDetectorSystem.h"

namespace OE::ObjectDetector {
namespace {

namespace fs = std::filesystem;

const std::string PICTURES = "/usr/share/doc/opencv-doc/opencv4/html/";
const std::string NETWORK = "handdetect.dnn";
const std::string LANDMARKS = "handlandmark-full.dnn";

std::string readAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

float iou(const cv::Rect2f& a, const cv::Rect2f& b) {
    const float overlap = (a & b).area();
    return overlap / (a.area() + b.area() - overlap);
}

class RealHandModel : public ::testing::Test {
protected:
    void SetUp() override {
        network = BV::Utils::getModelsPath() + "engine/" + NETWORK;
        landmarks = BV::Utils::getModelsPath() + "engine/" + LANDMARKS;
        for (const std::string& path : {network, landmarks})
            if (!fs::exists(path))
                GTEST_SKIP() << "no " << path << " (tools/fetch-models.sh, tools/convert-models.sh)";
    }

    // The hands the system detects on the picture centred in a black frame
    // 1.4 times its longer side, as boxes of the picture's pixels.
    // Detected or, with `tracking`, followed by the landmark network on the
    // same frame.
    std::vector<cv::Rect2f> detect(const std::string& path, bool tracking = false) const {
        const cv::Mat picture = cv::imread(path, cv::IMREAD_COLOR);
        EXPECT_FALSE(picture.empty()) << path << " (opencv-doc)";
        if (picture.empty())
            return {};
        const int side = std::max(picture.cols, picture.rows) * 7 / 5;
        const int top = (side - picture.rows) / 2, left = (side - picture.cols) / 2;
        cv::Mat padded, rgba;
        cv::copyMakeBorder(picture, padded, top, side - picture.rows - top, left, side - picture.cols - left,
                           cv::BORDER_CONSTANT);
        cv::cvtColor(padded, rgba, cv::COLOR_BGR2RGBA);

        auto files = std::make_shared<OE::Testing::MemoryFileFactory>();
        files->Add("hand_data.json",
                   readAll(std::string(QUOR_TEST_CORE_RESOURCES_DIR) + "HandDetector/hand_data.json"));
        files->Add(NETWORK, readAll(network));
        files->Add(LANDMARKS, readAll(landmarks));
        System::Params params;
        params.asyncDetection = false;
        params.enableTracking = tracking;
        System system(params);
        EXPECT_TRUE(system.RegisterModel(files, false, false).get());
        system.SetFrameData(Camera(rgba.cols, rgba.rows, 60.0), rgba);
        system.Update();
        std::vector<cv::Rect2f> boxes;
        const auto s = static_cast<float>(side);
        for (const ObjectDetector::ObjectInfo& hand :
             tracking ? system.GetTrackedObjects() : system.GetDetectedObjects())
            boxes.emplace_back(hand.box.x * s - static_cast<float>(left), hand.box.y * s - static_cast<float>(top),
                               hand.box.width * s, hand.box.height * s);
        return boxes;
    }

    std::string network;
    std::string landmarks;
};

// The hand's box read off each picture; the wrist leaves the picture on the
// left, so the detector's box (the palm's square grown) is taken inside the
// picture.
TEST_F(RealHandModel, FindsAndFollowsTheHandOfEachPictureAndNoneWithoutHands) {
    const struct {
        const char* picture;
        cv::Rect2f hand;
    } CASES[] = {
        {"handSrc.jpg", {0, 0, 550, 455}},
        {"handDst.jpg", {0, 0, 600, 465}},
    };
    for (const auto& c : CASES)
        for (const bool tracking : {false, true}) {
            SCOPED_TRACE(std::string(c.picture) + (tracking ? ", followed" : ", detected"));
            const std::vector<cv::Rect2f> hands = detect(PICTURES + c.picture, tracking);
            ASSERT_EQ(hands.size(), 1u);
            const cv::Rect2f inPicture = hands[0] & cv::Rect2f(0, 0, 640, 480);
            EXPECT_GE(iou(inPicture, c.hand), 0.5f) << hands[0];
            // The landmarks hold the hand tightly.
            if (tracking) {
                EXPECT_GE(iou(hands[0], c.hand), 0.8f) << hands[0];
            }
        }
    for (const bool tracking : {false, true})
        EXPECT_TRUE(detect("/usr/share/doc/opencv-doc/examples/data/building.jpg", tracking).empty()) << "building.jpg";
}

// A still hand followed through 30 frames at 30 a second, the detector running every
// 0.2 s as the engine's hand tracking runs it (on the worker) and inside the update:
// every frame holds one track, always the same one, through every detector run.
TEST_F(RealHandModel, AStillHandKeepsOneTrackThroughDetectorRuns) {
    for (const char* name : {"handDst.jpg", "handSrc.jpg"}) {
        SCOPED_TRACE(name);
        const cv::Mat picture = cv::imread(PICTURES + name, cv::IMREAD_COLOR);
        ASSERT_FALSE(picture.empty());
        const int side = std::max(picture.cols, picture.rows) * 7 / 5;
        const int top = (side - picture.rows) / 2, left = (side - picture.cols) / 2;
        cv::Mat padded, rgba;
        cv::copyMakeBorder(picture, padded, top, side - picture.rows - top, left, side - picture.cols - left,
                           cv::BORDER_CONSTANT);
        cv::cvtColor(padded, rgba, cv::COLOR_BGR2RGBA);
        for (const bool async : {true, false}) {
            SCOPED_TRACE(async ? "detector on the worker" : "detector in the update");
            auto files = std::make_shared<OE::Testing::MemoryFileFactory>();
            files->Add("hand_data.json",
                       readAll(std::string(QUOR_TEST_CORE_RESOURCES_DIR) + "HandDetector/hand_data.json"));
            files->Add(NETWORK, readAll(network));
            files->Add(LANDMARKS, readAll(landmarks));
            System::Params params;
            params.asyncDetection = async;
            params.detectorRunPeriod = 0.2f;
            std::chrono::steady_clock::time_point now{std::chrono::hours(1)};
            System system(params, [&now] { return now; });
            ASSERT_TRUE(system.RegisterModel(files, false, false).get());
            int id = -1;
            for (int frame = 0; frame < 30; ++frame) {
                SCOPED_TRACE(::testing::Message() << "frame " << frame);
                system.SetFrameData(Camera(rgba.cols, rgba.rows, 60.0), rgba);
                system.Update();
                // The worker's run is collected by the next update, however slow the machine.
                system.WaitForDetection();
                now += std::chrono::milliseconds(33);
                const std::vector<ObjectDetector::ObjectInfo>& hands = system.GetTrackedObjects();
                if (hands.empty() && id < 0)
                    continue;  // before the first detection is collected
                ASSERT_EQ(hands.size(), 1u);
                if (id < 0)
                    id = hands[0].id;
                EXPECT_EQ(hands[0].id, id);
            }
            EXPECT_GE(id, 0) << "the hand was never followed";
        }
    }
}

// The tutorial pictures that show a hand (open, turned, pointing, dark, holding a clock) and
// the candle picture, fitted whole on the file camera's grey 1280x720 frame and, as a hand
// close to the camera, the picture itself as the frame: 30 frames at 30 a second, the
// detector in the update every 0.2 s. Every frame of a hand picture holds one track, always
// the same one, however the hand is turned (a palm box overlapping a turned or pointing
// hand's own track too little started a second one at each run); a hand filling the frame is
// found (`close`; the palm network alone misses palms that large); the candles never get a
// track.
struct TutorialPicture {
    const char* picture;
    bool hand;
    bool close;
};

void PrintTo(const TutorialPicture& picture, std::ostream* out) { *out << picture.picture; }

// One case per picture, so each runs as a test of its own (the whole table under the
// sanitizers on a busy machine outlasts one test's time).
class RealHandModelTutorial : public RealHandModel, public ::testing::WithParamInterface<TutorialPicture> {};

TEST_P(RealHandModelTutorial, EachTutorialHandIsHeldByOneTrackAndTheCandlesByNone) {
    const TutorialPicture& c = GetParam();
    const cv::Mat picture = cv::imread(PICTURES + c.picture, cv::IMREAD_COLOR);
    ASSERT_FALSE(picture.empty()) << c.picture << " (opencv-doc)";
    cv::Mat fitted(720, 1280, CV_8UC3, cv::Scalar(128, 128, 128)), scaled;
    const double fit = std::min(1280.0 / picture.cols, 720.0 / picture.rows);
    cv::resize(picture, scaled, cv::Size(), fit, fit, cv::INTER_LINEAR);
    scaled.copyTo(fitted(cv::Rect((1280 - scaled.cols) / 2, (720 - scaled.rows) / 2, scaled.cols, scaled.rows)));
    for (const bool whole : {false, true}) {
        SCOPED_TRACE(std::string(c.picture) + (whole ? ", the whole frame" : ", fitted on grey"));
        cv::Mat rgba;
        cv::cvtColor(whole ? picture : fitted, rgba, cv::COLOR_BGR2RGBA);
        auto files = std::make_shared<OE::Testing::MemoryFileFactory>();
        files->Add("hand_data.json",
                   readAll(std::string(QUOR_TEST_CORE_RESOURCES_DIR) + "HandDetector/hand_data.json"));
        files->Add(NETWORK, readAll(network));
        files->Add(LANDMARKS, readAll(landmarks));
        System::Params params;
        params.asyncDetection = false;
        params.detectorRunPeriod = 0.2f;
        std::chrono::steady_clock::time_point now{std::chrono::hours(1)};
        System system(params, [&now] { return now; });
        ASSERT_TRUE(system.RegisterModel(files, false, false).get());
        int held = 0, doubled = 0;
        std::vector<int> ids;
        for (int i = 0; i < 30; ++i) {
            system.SetFrameData(Camera(rgba.cols, rgba.rows, 60.0), rgba);
            system.Update();
            now += std::chrono::milliseconds(33);
            const std::vector<ObjectDetector::ObjectInfo> hands = system.GetTrackedObjects();
            held += hands.empty() ? 0 : 1;
            doubled += hands.size() > 1 ? 1 : 0;
            for (const ObjectDetector::ObjectInfo& hand : hands)
                if (std::find(ids.begin(), ids.end(), hand.id) == ids.end())
                    ids.push_back(hand.id);
        }
        EXPECT_EQ(doubled, 0) << "frames with more than one track";
        if (!c.hand) {
            EXPECT_EQ(held, 0) << "frames with a track";
        } else if (!whole || c.close) {
            EXPECT_EQ(held, 30) << "frames with a track";
            EXPECT_EQ(ids.size(), 1u) << "tracks";
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Pictures, RealHandModelTutorial,
                         ::testing::Values(TutorialPicture{"Back_Projection1_Source_Image.jpg", true, false},
                                           TutorialPicture{"Back_Projection_Theory0.jpg", true, true},
                                           TutorialPicture{"Back_Projection_Theory2.jpg", true, false},
                                           TutorialPicture{"Histogram_Comparison_Source_1.jpg", true, false},
                                           TutorialPicture{"Histogram_Comparison_Source_2.jpg", true, true},
                                           TutorialPicture{"Hull_Original_Image.jpg", true, true},
                                           TutorialPicture{"Threshold_inRange_Tutorial_Result_input.jpeg", true, true},
                                           TutorialPicture{"handDst.jpg", true, true},
                                           TutorialPicture{"handSrc.jpg", true, true},
                                           TutorialPicture{"HDRtoneMapping_candleSample.jpg", false, false}),
                         [](const ::testing::TestParamInfo<TutorialPicture>& info) {
                             std::string name;
                             for (const char* p = info.param.picture; *p && *p != '.'; ++p)
                                 if (std::isalnum(static_cast<unsigned char>(*p)))
                                     name += *p;
                             return name;
                         });

// People's hands in dlib's example photographs (a hand on a shoulder, a group), as the engine
// hands the file camera's frame over (short side 360): the picture itself and the picture fitted
// on grey 640x360; 30 frames at 30 a second, the detector in the update every 0.2 s. A hand the
// detector finds at every run is held by one track from its first frame on, not started again
// at each run and lost a frame or two later (the hand on 2008_002506.jpg's shoulder blinked on
// frames 0-1, 7-8, 14-15, 21-22 and 28-29 with five ids).
TEST_F(RealHandModel, PeoplesHandsAreHeldAcrossDetectorRuns) {
    const std::string DLIB = "/usr/share/doc/libdlib19.1/examples/faces/";
    const char* const PICTURES_OF_PEOPLE[] = {"2008_002506.jpg", "2008_001322.jpg", "2008_007676.jpg",
                                              "2009_004587.jpg", "2007_007763.jpg", "2008_002079.jpg"};
    int pictures = 0, heldViews = 0;
    for (const char* name : PICTURES_OF_PEOPLE) {
        const cv::Mat picture = cv::imread(DLIB + name, cv::IMREAD_COLOR);
        if (picture.empty()) {
            std::printf("skipped: %s%s is not installed\n", DLIB.c_str(), name);
            continue;
        }
        ++pictures;
        cv::Mat fitted(360, 640, CV_8UC3, cv::Scalar(128, 128, 128)), scaled, whole;
        const double fit = std::min(640.0 / picture.cols, 360.0 / picture.rows);
        cv::resize(picture, scaled, cv::Size(), fit, fit, fit < 1 ? cv::INTER_AREA : cv::INTER_LINEAR);
        scaled.copyTo(fitted(cv::Rect((640 - scaled.cols) / 2, (360 - scaled.rows) / 2, scaled.cols, scaled.rows)));
        cv::resize(picture, whole, cv::Size(), 360.0 / picture.rows, 360.0 / picture.rows, cv::INTER_AREA);
        for (const bool onGrey : {false, true}) {
            SCOPED_TRACE(std::string(name) + (onGrey ? ", fitted on grey" : ", the whole frame"));
            cv::Mat rgba;
            cv::cvtColor(onGrey ? fitted : whole, rgba, cv::COLOR_BGR2RGBA);
            auto files = std::make_shared<OE::Testing::MemoryFileFactory>();
            files->Add("hand_data.json",
                       readAll(std::string(QUOR_TEST_CORE_RESOURCES_DIR) + "HandDetector/hand_data.json"));
            files->Add(NETWORK, readAll(network));
            files->Add(LANDMARKS, readAll(landmarks));
            System::Params params;
            params.asyncDetection = false;
            params.detectorRunPeriod = 0.2f;
            std::chrono::steady_clock::time_point now{std::chrono::hours(1)};
            System system(params, [&now] { return now; });
            ASSERT_TRUE(system.RegisterModel(files, false, false).get());
            std::vector<int> ids;
            std::string shown;
            for (int i = 0; i < 30; ++i) {
                system.SetFrameData(Camera(rgba.cols, rgba.rows, 60.0), rgba);
                system.Update();
                now += std::chrono::milliseconds(33);
                const std::vector<ObjectDetector::ObjectInfo> hands = system.GetTrackedObjects();
                shown += static_cast<char>('0' + std::min<std::size_t>(hands.size(), 9));
                for (const ObjectDetector::ObjectInfo& hand : hands)
                    if (std::find(ids.begin(), ids.end(), hand.id) == ids.end())
                        ids.push_back(hand.id);
            }
            std::printf("%s%s: hands per frame %s, %zu tracks\n", name, onGrey ? " on grey" : "", shown.c_str(),
                        ids.size());
            const std::size_t first = shown.find_first_not_of('0');
            if (first == std::string::npos)
                continue;
            ++heldViews;
            EXPECT_EQ(shown.find('0', first), std::string::npos) << "a hand lost: hands per frame " << shown;
            const std::size_t most = static_cast<std::size_t>(*std::max_element(shown.begin(), shown.end()) - '0');
            EXPECT_LE(ids.size(), most) << "tracks started again: hands per frame " << shown;
        }
    }
    EXPECT_GT(pictures, 0);
    std::printf("%d of %d views with a hand held\n", heldViews, 2 * pictures);
}

// Megamind.avi's frames as they come, the detector in the update every 0.2 s: the palm network
// also finds palms in the lit tablecloth and in an ear, which the landmark network scores below
// a real hand; only hands are followed: the woman's hand holding a glass (frames 0 to 101 and
// 150 to 209, on the left of the picture), nothing while the man talks with no hand in sight.
TEST_F(RealHandModel, OnlyTheHandsOfMegamindAreFollowed) {
    cv::VideoCapture video("/usr/share/doc/opencv-doc/examples/data/Megamind.avi");
    ASSERT_TRUE(video.isOpened()) << "Megamind.avi (opencv-doc)";
    auto files = std::make_shared<OE::Testing::MemoryFileFactory>();
    files->Add("hand_data.json", readAll(std::string(QUOR_TEST_CORE_RESOURCES_DIR) + "HandDetector/hand_data.json"));
    files->Add(NETWORK, readAll(network));
    files->Add(LANDMARKS, readAll(landmarks));
    System::Params params;
    params.asyncDetection = false;
    params.detectorRunPeriod = 0.2f;
    std::chrono::steady_clock::time_point now{std::chrono::hours(1)};
    System system(params, [&now] { return now; });
    ASSERT_TRUE(system.RegisterModel(files, false, false).get());
    cv::Mat picture, rgba;
    int held = 0;
    for (int frame = 0; video.read(picture); ++frame) {
        cv::cvtColor(picture, rgba, cv::COLOR_BGR2RGBA);
        system.SetFrameData(Camera(rgba.cols, rgba.rows, 24.0), rgba);
        system.Update();
        now += std::chrono::milliseconds(42);
        const bool handInSight = frame < 102 || (frame >= 150 && frame < 210);
        for (const ObjectDetector::ObjectInfo& hand : system.GetTrackedObjects()) {
            EXPECT_TRUE(handInSight) << "frame " << frame << ": " << hand.box;
            EXPECT_LT(hand.box.x + 0.5f * hand.box.width, 0.35f) << "frame " << frame << ": " << hand.box;
        }
        held += system.GetTrackedObjects().empty() ? 0 : 1;
    }
    EXPECT_GE(held, 15) << "frames with the hand followed";
}

}  // namespace
}  // namespace OE::ObjectDetector
