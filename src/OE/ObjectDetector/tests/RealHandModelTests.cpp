// The hand system with the engine's default hand model folder's
// configuration and the converted palm detector and hand landmark network of
// the models folder, on real pictures. Skipped without the converted networks.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/videoio.hpp>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "Src/Common/Utils.h"
#include "src/OE/Common/Camera.h"
#include "src/OE/Common/testing/MemoryFileFactory.h"
#include "src/OE/ObjectDetector/ObjectDetectorSystem.h"
#include "src/OE/ObjectDetector/internal/HandClock.h"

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
                   readAll(std::string(QUOR_TEST_CORE_RESOURCES_DIR) + "TrackingData/objectdetection/hand_data.json"));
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
            files->Add("hand_data.json", readAll(std::string(QUOR_TEST_CORE_RESOURCES_DIR) +
                                                 "TrackingData/objectdetection/hand_data.json"));
            files->Add(NETWORK, readAll(network));
            files->Add(LANDMARKS, readAll(landmarks));
            System::Params params;
            params.asyncDetection = async;
            params.detectorRunPeriod = 0.2f;
            std::chrono::steady_clock::time_point now{std::chrono::hours(1)};
            System system(params);
            HandClockAccess::use(system, [&now] { return now; });
            ASSERT_TRUE(system.RegisterModel(files, false, false).get());
            int id = -1;
            for (int frame = 0; frame < 30; ++frame) {
                SCOPED_TRACE(::testing::Message() << "frame " << frame);
                system.SetFrameData(Camera(rgba.cols, rgba.rows, 60.0), rgba);
                system.Update();
                // The first run is collected by a later update of the same still frame, however
                // slow the machine; later runs are collected whenever they end.
                while (async && frame == 0 && system.GetDetectedObjects().empty()) {
                    std::this_thread::yield();
                    system.Update();
                }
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
                   readAll(std::string(QUOR_TEST_CORE_RESOURCES_DIR) + "TrackingData/objectdetection/hand_data.json"));
        files->Add(NETWORK, readAll(network));
        files->Add(LANDMARKS, readAll(landmarks));
        System::Params params;
        params.asyncDetection = false;
        params.detectorRunPeriod = 0.2f;
        std::chrono::steady_clock::time_point now{std::chrono::hours(1)};
        System system(params);
        HandClockAccess::use(system, [&now] { return now; });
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

// The framings a picture reaches the hand system in. The engine hands the camera's 1280x720 frame
// over at short side 360 (`camera`: the picture fitted on the grey 1280x720 frame, then reduced);
// the camera's frame before the reduction; the picture itself at short side 360 (a hand close to
// the camera); and the picture centred in a black square 1.4 times its longer side, which the
// detector's own square padding meets differently.
struct Framed {
    cv::Mat frame;
    cv::Rect2f picture;  // where the picture is on the frame, normalised to the frame
};

struct Framing {
    const char* name;
    Framed (*frame)(const cv::Mat& picture);
};

Framed fittedOnGrey(const cv::Mat& picture, int width, int height) {
    cv::Mat fitted(height, width, CV_8UC3, cv::Scalar(128, 128, 128)), scaled;
    const double fit = std::min(static_cast<double>(width) / picture.cols, static_cast<double>(height) / picture.rows);
    cv::resize(picture, scaled, cv::Size(), fit, fit, fit < 1 ? cv::INTER_AREA : cv::INTER_LINEAR);
    const cv::Rect place((width - scaled.cols) / 2, (height - scaled.rows) / 2, scaled.cols, scaled.rows);
    scaled.copyTo(fitted(place));
    const auto w = static_cast<float>(width), h = static_cast<float>(height);
    return {fitted, {place.x / w, place.y / h, place.width / w, place.height / h}};
}

const Framing FRAMINGS[] = {
    {"the camera's frame at short side 360",
     [](const cv::Mat& picture) {
         Framed framed = fittedOnGrey(picture, 1280, 720);
         cv::resize(framed.frame, framed.frame, cv::Size(640, 360), 0, 0, cv::INTER_AREA);
         return framed;
     }},
    {"the camera's 1280x720 frame", [](const cv::Mat& picture) { return fittedOnGrey(picture, 1280, 720); }},
    {"the whole picture at short side 360",
     [](const cv::Mat& picture) {
         Framed framed{cv::Mat(), {0, 0, 1, 1}};
         const double scale = 360.0 / picture.rows;
         cv::resize(picture, framed.frame, cv::Size(), scale, scale, scale < 1 ? cv::INTER_AREA : cv::INTER_LINEAR);
         return framed;
     }},
    {"padded into a square",
     [](const cv::Mat& picture) {
         const int side = std::max(picture.cols, picture.rows) * 7 / 5;
         const int top = (side - picture.rows) / 2, left = (side - picture.cols) / 2;
         Framed framed;
         cv::copyMakeBorder(picture, framed.frame, top, side - picture.rows - top, left, side - picture.cols - left,
                            cv::BORDER_CONSTANT);
         const auto s = static_cast<float>(side);
         framed.picture = {left / s, top / s, picture.cols / s, picture.rows / s};
         return framed;
     }},
};

// The hands followed on each frame as a line of digits, and how many tracks were started.
struct Followed {
    std::string shown;
    std::vector<int> ids;
    void add(const std::vector<ObjectDetector::ObjectInfo>& hands) {
        shown += static_cast<char>('0' + std::min<std::size_t>(hands.size(), 9));
        for (const ObjectDetector::ObjectInfo& hand : hands)
            if (std::find(ids.begin(), ids.end(), hand.id) == ids.end())
                ids.push_back(hand.id);
    }
};

// People's hands in dlib's example photographs (a hand on a shoulder, groups, a man's two hands)
// in every framing; 30 frames at 30 a second, the detector in the update every 0.2 s. Each hand
// the palm network finds in a view is held from its first frame on by a track of its own, not
// started again at each run and lost a frame or two later (the hand on 2008_002506.jpg's shoulder
// blinked on frames 0-1, 7-8, 14-15, 21-22 and 28-29 with five ids when padded; on the camera's
// frame it got no track at all). 2009_004587.jpg's two hands (one on the woman's head, one on
// his hip) had one track in the padded square and on the camera's frame while the grouping took
// the palm network's two best candidates, both of the hand on her head; the hands of the other
// groups were found and dropped by one look of the landmark network scoring them under its bar.
TEST_F(RealHandModel, PeoplesHandsAreHeldAcrossDetectorRuns) {
    const std::string DLIB = "/usr/share/doc/libdlib19.1/examples/faces/";
    // A picture and the hands the palm network finds in it in each framing of the table (small
    // hands far from the camera only where the picture fills the frame).
    const struct {
        const char* name;
        std::size_t hands[std::size(FRAMINGS)];
    } PICTURES_OF_PEOPLE[] = {
        {"2008_002506.jpg", {1, 1, 1, 1}}, {"2008_007676.jpg", {2, 2, 2, 1}}, {"2009_004587.jpg", {2, 2, 2, 2}},
        {"2008_004176.jpg", {2, 2, 2, 1}}, {"2007_007763.jpg", {0, 0, 1, 1}},
    };
    int pictures = 0;
    for (const auto& people : PICTURES_OF_PEOPLE) {
        const cv::Mat picture = cv::imread(DLIB + people.name, cv::IMREAD_COLOR);
        if (picture.empty()) {
            std::printf("skipped: %s%s is not installed\n", DLIB.c_str(), people.name);
            continue;
        }
        ++pictures;
        for (std::size_t f = 0; f < std::size(FRAMINGS); ++f) {
            const Framing& framing = FRAMINGS[f];
            const std::size_t hands = people.hands[f];
            SCOPED_TRACE(std::string(people.name) + ", " + framing.name);
            cv::Mat rgba;
            cv::cvtColor(framing.frame(picture).frame, rgba, cv::COLOR_BGR2RGBA);
            auto files = std::make_shared<OE::Testing::MemoryFileFactory>();
            files->Add("hand_data.json", readAll(std::string(QUOR_TEST_CORE_RESOURCES_DIR) +
                                                 "TrackingData/objectdetection/hand_data.json"));
            files->Add(NETWORK, readAll(network));
            files->Add(LANDMARKS, readAll(landmarks));
            System::Params params;
            params.asyncDetection = false;
            params.detectorRunPeriod = 0.2f;
            std::chrono::steady_clock::time_point now{std::chrono::hours(1)};
            System system(params);
            HandClockAccess::use(system, [&now] { return now; });
            ASSERT_TRUE(system.RegisterModel(files, false, false).get());
            Followed followed;
            for (int i = 0; i < 30; ++i) {
                system.SetFrameData(Camera(rgba.cols, rgba.rows, 60.0), rgba);
                system.Update();
                now += std::chrono::milliseconds(33);
                followed.add(system.GetTrackedObjects());
            }
            std::printf("%s, %s: hands per frame %s, %zu tracks\n", people.name, framing.name, followed.shown.c_str(),
                        followed.ids.size());
            EXPECT_EQ(followed.shown, std::string(30, static_cast<char>('0' + hands)))
                << "hands per frame (each hand from the first frame on)";
            EXPECT_EQ(followed.ids.size(), hands) << "tracks";
        }
    }
    EXPECT_GT(pictures, 0);
}

// Megamind.avi's frames in order, as they come and in every framing, the detector in the update
// every 0.2 s: the palm network also finds palms in the lit tablecloth and in an ear, which the
// landmark network scores below a real hand; only hands are followed: the woman's hand holding a
// glass (frames 0 to 101 and 150 to 209, on the left of the picture), nothing while the man talks
// with no hand in sight. The hand is held across detector runs, not started again at each: 123 to
// 134 of its 162 frames, 63 to 66 in a row, 3 or 4 tracks (12 to 36, 7 to 18 in a row and 3 to 7
// tracks while each run's crop about the landmarks came out smaller than the last; 97 to 119
// frames while one look of the landmark network in the palm's crop decided on a detection).
// The video as it comes, then in each framing of the table: one case each, so that each
// runs on its own.
const Framing AS_IT_COMES{"as it comes", [](const cv::Mat& picture) { return Framed{picture, {0, 0, 1, 1}}; }};
class RealHandModelMegamind : public RealHandModel, public ::testing::WithParamInterface<int> {};

TEST_P(RealHandModelMegamind, OnlyTheHandsOfMegamindAreFollowed) {
    const std::string VIDEO = "/usr/share/doc/opencv-doc/examples/data/Megamind.avi";
    ASSERT_TRUE(cv::VideoCapture(VIDEO).isOpened()) << "Megamind.avi (opencv-doc)";
    const Framing* framing = GetParam() == 0 ? &AS_IT_COMES : &FRAMINGS[GetParam() - 1];
    {
        SCOPED_TRACE(framing->name);
        cv::VideoCapture video(VIDEO);
        auto files = std::make_shared<OE::Testing::MemoryFileFactory>();
        files->Add("hand_data.json",
                   readAll(std::string(QUOR_TEST_CORE_RESOURCES_DIR) + "TrackingData/objectdetection/hand_data.json"));
        files->Add(NETWORK, readAll(network));
        files->Add(LANDMARKS, readAll(landmarks));
        System::Params params;
        params.asyncDetection = false;
        params.detectorRunPeriod = 0.2f;
        std::chrono::steady_clock::time_point now{std::chrono::hours(1)};
        System system(params);
        HandClockAccess::use(system, [&now] { return now; });
        ASSERT_TRUE(system.RegisterModel(files, false, false).get());
        cv::Mat picture, rgba;
        int held = 0, longest = 0, run = 0;
        Followed followed;
        for (int frame = 0; video.read(picture); ++frame) {
            const Framed framed = framing->frame(picture);
            cv::cvtColor(framed.frame, rgba, cv::COLOR_BGR2RGBA);
            system.SetFrameData(Camera(rgba.cols, rgba.rows, 24.0), rgba);
            system.Update();
            now += std::chrono::milliseconds(42);
            const bool handInSight = frame < 102 || (frame >= 150 && frame < 210);
            const std::vector<ObjectDetector::ObjectInfo> hands = system.GetTrackedObjects();
            for (const ObjectDetector::ObjectInfo& hand : hands) {
                const float centre = (hand.box.x + 0.5f * hand.box.width - framed.picture.x) / framed.picture.width;
                EXPECT_TRUE(handInSight) << "frame " << frame << ": " << hand.box;
                EXPECT_LT(centre, 0.35f) << "frame " << frame << ": " << hand.box;
            }
            followed.add(hands);
            held += hands.empty() ? 0 : 1;
            run = hands.empty() ? 0 : run + 1;
            longest = std::max(longest, run);
        }
        std::printf("Megamind.avi, %s: %d frames with the hand, the longest %d, %zu tracks\n", framing->name, held,
                    longest, followed.ids.size());
        EXPECT_GE(held, 85) << "frames with the hand followed";
        EXPECT_GE(longest, 50) << "frames in a row with the hand followed";
        EXPECT_LE(followed.ids.size(), 4u) << "tracks";
    }
}
INSTANTIATE_TEST_SUITE_P(Framings, RealHandModelMegamind,
                         ::testing::Range(0, 1 + static_cast<int>(std::size(FRAMINGS))));

}  // namespace
}  // namespace OE::ObjectDetector
