// The platform face detector's frame search through the neural face search: the real-picture
// tables the Haar cascade search is held to (FrameSearchTables.h; skipped where set-up has not
// fetched and converted the trained network), and its registration with and without the network.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "Src/Common/FileUtils.h"
#include "Src/Common/Utils.h"
#include "Src/Image/BVImageBase.h"
#include "Src/Tracking/FaceTracking/NeuralFaceSearch/NeuralFaceSearch.h"
#include "Src/Tracking/FaceTracking/PlatformFaceDetector/FaceFeatureDetectorCIImage.h"
#include "platform/coreimage/FaceSearch.h"
#include "platform/coreimage/tests/FrameSearchTables.h"
#include "testing/base/TempFolder.h"

namespace BV::Tracking::Face {
namespace {

namespace CI = Platform::CoreImage;
using namespace CI::FrameSearchTables;

class NeuralFrameSearch : public ::testing::Test {
protected:
    void SetUp() override {
        Utils::setCoreResourcePath(QUOR_TEST_CORE_RESOURCES_DIR);
        if (!FileUtils::checkFileExist(defaultFaceSearchNetworksFolder() + "blazeface-back.dnn"))
            GTEST_SKIP() << "no blazeface-back.dnn in " << defaultFaceSearchNetworksFolder()
                         << " (tools/fetch-models.sh, tools/convert-models.sh)";
        ASSERT_TRUE(registerNeuralFaceSearch());
        detector_ = CI::createFaceDetector(CI::Accuracy::Low);
        ASSERT_TRUE(detector_);
        auto search = NeuralFaceSearchImpl::create(defaultFaceSearchConfigFolder(), defaultFaceSearchNetworksFolder());
        ASSERT_TRUE(search);
        searches_ = search->searchesToCover(SEARCH_WIDTH, SEARCH_HEIGHT, static_cast<int>(SMALLEST_FACE));
        std::printf("searches to cover a frame: %d\n", searches_);
    }
    void TearDown() override { CI::registerFaceSearch(nullptr); }

    std::shared_ptr<CI::IFaceDetector> detector_;
    int searches_ = 1;
};

// Every face over the searches that cover the frame (one network run each): 158 of the 162
// faces shown, 4 of the Haar cascade's 150 missed (the Haar cascade search: 137, 13 missed).
TEST_F(NeuralFrameSearch, FindsTheFacesTheHaarCascadeFindsOnTheFrame) {
    const Recall recall = recallAgainstTheHaarCascade(*detector_, searches_);
    EXPECT_GE(recall.searchFound, recall.haarFound);
    EXPECT_LE(recall.missed, 0.05 * recall.haarFound);
}

TEST_F(NeuralFrameSearch, FindsTheFaceOfMegamindsStills) {
    const int checked = checkMegamindStills(*detector_, searches_);
    if (checked == 0)
        GTEST_SKIP() << "opencv-doc's Megamind.avi is not installed";
    EXPECT_EQ(checked, 3);
}

TEST_F(NeuralFrameSearch, FindsNoFaceInFacelessPictures) { expectNoFaceInFacelessPictures(*detector_, searches_); }

// messi5 in a corner of a grey frame, its face (227, 94, 37, 37) made 44 pixels of the frame
// (21 of the searched picture): a face of the smallest size, which only a tile shows.
// False when opencv-doc's picture is not installed.
bool cornerFaceFrame(cv::Mat& frame, cv::Rect2f& face) {
    const std::string path = OPENCV_DATA + "messi5.jpg";
    if (!std::filesystem::exists(path))
        return false;
    const cv::Mat picture = cv::imread(path, cv::IMREAD_COLOR);
    const double fit = 44.0 / 37;
    frame = cv::Mat(FRAME_HEIGHT, FRAME_WIDTH, CV_8UC3, cv::Scalar(128, 128, 128));
    cv::Mat scaled;
    cv::resize(picture, scaled, cv::Size(), fit, fit, cv::INTER_LINEAR);
    const cv::Point at(FRAME_WIDTH - scaled.cols - 40, 30);
    scaled.copyTo(frame(cv::Rect(at, scaled.size())));
    face = cv::Rect2f(float(at.x + 227 * fit), float(at.y + 94 * fit), 44.0f, 44.0f);
    return true;
}

// A still picture is searched once: the first search of a picture size runs every pass, so it
// finds a face of the smallest size, which only the tiles show, in a corner of the frame.
TEST_F(NeuralFrameSearch, TheFirstSearchOfAPictureSizeFindsTheSmallestFaces) {
    cv::Mat frame;
    cv::Rect2f face;
    if (!cornerFaceFrame(frame, face))
        GTEST_SKIP() << "opencv-doc's messi5.jpg is not installed";
    EXPECT_TRUE(anyIsTheFace(frameSearch(*detector_, frame), face));
}

// Searches at camera rate run one pass each, so the small face shows only when its tile's turn
// comes; after a pause (a lens without faces ran) the next search finds it wherever the cycle
// stood, since it looks where the face was found last.
TEST_F(NeuralFrameSearch, AfterAPauseTheNextSearchLooksWhereTheFaceWasLastFound) {
    cv::Mat frame;
    cv::Rect2f face;
    if (!cornerFaceFrame(frame, face))
        GTEST_SKIP() << "opencv-doc's messi5.jpg is not installed";
    cv::Mat small, rgba;
    cv::resize(frame, small, cv::Size(SEARCH_WIDTH, SEARCH_HEIGHT), 0, 0, cv::INTER_AREA);
    cv::cvtColor(small, rgba, cv::COLOR_BGR2RGBA);
    const CI::ImageView view{rgba.data, rgba.cols, rgba.rows, rgba.step[0], CI::ImageFormat::RGBA8};
    const float sx = float(FRAME_WIDTH) / SEARCH_WIDTH, sy = float(FRAME_HEIGHT) / SEARCH_HEIGHT;
    const cv::Rect2f searchedFace(face.x / sx, face.y / sy, face.width / sx, face.height / sy);
    const int smallest = static_cast<int>(SMALLEST_FACE);

    // Each cycle position in turn: that many searches a frame apart, then a pause.
    int foundAtRate = 0;
    for (int position = 0; position < searches_; ++position) {
        auto search = NeuralFaceSearchImpl::create(defaultFaceSearchConfigFolder(), defaultFaceSearchNetworksFolder());
        ASSERT_TRUE(search);
        auto now = NeuralFaceSearchImpl::Clock::time_point{};
        search->useClock([&now] { return now; });
        const auto found = [&] {
            std::vector<cv::Rect2f> boxes;
            for (const CI::Rect& r : search->search(view, smallest))
                boxes.emplace_back(r.x, r.y, r.width, r.height);
            return anyIsTheFace(boxes, searchedFace);
        };
        ASSERT_TRUE(found()) << "the first search runs every pass";
        for (int i = 0; i < position; ++i) {
            now += std::chrono::milliseconds(33);
            foundAtRate += found() ? 1 : 0;
        }
        now += std::chrono::seconds(3);
        EXPECT_TRUE(found()) << "after " << position << " searches at camera rate and a pause";
    }
    // The face is in one tile: most searches at camera rate run other passes.
    EXPECT_LT(foundAtRate, searches_ * (searches_ - 1) / 2);

    // A tile that found nothing when it ran again is not gone back to: after the face left for a
    // whole cycle, the search after a pause is the cycle's (here the whole picture's, which does
    // not show so small a face).
    auto search = NeuralFaceSearchImpl::create(defaultFaceSearchConfigFolder(), defaultFaceSearchNetworksFolder());
    ASSERT_TRUE(search);
    auto now = NeuralFaceSearchImpl::Clock::time_point{};
    search->useClock([&now] { return now; });
    const cv::Mat grey(rgba.size(), rgba.type(), cv::Scalar(128, 128, 128, 255));
    const CI::ImageView empty{grey.data, grey.cols, grey.rows, grey.step[0], CI::ImageFormat::RGBA8};
    EXPECT_FALSE(search->search(view, smallest).empty());
    for (int i = 0; i < searches_; ++i) {
        now += std::chrono::milliseconds(33);
        EXPECT_TRUE(search->search(empty, smallest).empty());
    }
    now += std::chrono::seconds(3);
    EXPECT_TRUE(search->search(view, smallest).empty());
}

// The engine's platform detector through its base (a 1280x720 RGBA camera frame brought to the
// search picture, colour while the search is registered) finds messi5's face with the search.
TEST_F(NeuralFrameSearch, TheEnginesPlatformDetectorFindsAFaceThroughIt) {
    const std::string path = OPENCV_DATA + "messi5.jpg";
    if (!std::filesystem::exists(path))
        GTEST_SKIP() << "opencv-doc's messi5.jpg is not installed";
    cv::Mat rgba;
    cv::cvtColor(fittedOnGrey(cv::imread(path, cv::IMREAD_COLOR)), rgba, cv::COLOR_BGR2RGBA);
    // messi5 (548x342) fitted: its face about (227, 94, 37, 37) of the picture.
    const double fit = double(FRAME_HEIGHT) / 342;
    const cv::Rect2f face(float((FRAME_WIDTH - 548 * fit) / 2 + 227 * fit), float(94 * fit), float(37 * fit),
                          float(37 * fit));
    ImageBase frame(rgba.data, rgba.cols, rgba.rows, static_cast<int>(rgba.step), ::BV::ColorSpace::RGBA,
                    ImageBase::doNothingDeallocator);
    auto detector =
        std::make_shared<FaceFeatureDetectorCIImage>(IFaceFeatureDetector::DetectionQuality::Default, nullptr, nullptr);
    ASSERT_EQ(detector->getPreferredColorSpace(), ::BV::ColorSpace::RGBA);
    FaceFeatureDetectorDetectionParams params;
    params.scale = float(SEARCH_HEIGHT) / FRAME_HEIGHT;
    bool found = false;
    for (int i = 0; i < searches_ && !found; ++i)
        for (const Rect<float>& r : detector->detectSync(FaceFeatureDetectorInput::ofImage(&frame), params).faces)
            found |= isTheFace(
                cv::Rect2f(r.x * FRAME_WIDTH, r.y * FRAME_HEIGHT, r.width * FRAME_WIDTH, r.height * FRAME_HEIGHT),
                face);
    EXPECT_TRUE(found);
}

// Without the network the platform detector keeps the Haar cascade, also after a registration
// that found it; a configuration naming a missing network, or no configuration, gives no search.
TEST(NeuralFaceSearchRegistration, LeavesTheHaarCascadeWithoutTheNetwork) {
    Utils::setCoreResourcePath(QUOR_TEST_CORE_RESOURCES_DIR);
    const QuorTesting::TempFolder empty;
    if (FileUtils::checkFileExist(defaultFaceSearchNetworksFolder() + "blazeface-back.dnn")) {
        EXPECT_TRUE(registerNeuralFaceSearch());
        EXPECT_TRUE(CI::hasRegisteredFaceSearch());
    }
    EXPECT_FALSE(registerNeuralFaceSearch(defaultFaceSearchConfigFolder(), empty.path() + "/"));
    EXPECT_FALSE(CI::hasRegisteredFaceSearch());
    EXPECT_FALSE(NeuralFaceSearchImpl::create(empty.path(), defaultFaceSearchNetworksFolder()));
    empty.write("config.json", R"({"detector": {"model_name": "nowhere.dnn", "labels": ["face"]}})");
    EXPECT_FALSE(NeuralFaceSearchImpl::create(empty.path(), defaultFaceSearchNetworksFolder()));
    CI::registerFaceSearch(nullptr);
}

// The trial load on a worker: a detector made before the trial ends waits for it and gets its
// network (or the cascade scan when it fails); a failed trial takes its registration back, but
// not one made after it.
TEST(NeuralFaceSearchRegistration, TheTrialOnAWorkerDecidesTheSearchOfDetectorsMadeMeanwhile) {
    Utils::setCoreResourcePath(QUOR_TEST_CORE_RESOURCES_DIR);
    const QuorTesting::TempFolder empty;
    const bool haveNetwork = FileUtils::checkFileExist(defaultFaceSearchNetworksFolder() + "blazeface-back.dnn");
    struct Case {
        std::string networks;
        bool newerRegistration;
        bool searches;
        bool registeredAfter;
    };
    std::vector<Case> cases = {{empty.path() + "/", false, false, false}};
    if (haveNetwork) {
        cases.push_back({defaultFaceSearchNetworksFolder(), false, true, true});
        cases.push_back({empty.path() + "/", true, false, true});  // the newer one is the network's
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.networks + (c.newerRegistration ? " with a newer registration" : ""));
        std::function<void()> pending;
        registerNeuralFaceSearch(defaultFaceSearchConfigFolder(), c.networks,
                                 [&](std::function<void()> trial) { pending = std::move(trial); });
        ASSERT_TRUE(pending);
        EXPECT_TRUE(CI::hasRegisteredFaceSearch());
        // Made before the trial ran: it waits for it.
        std::future<std::unique_ptr<CI::IFaceSearch>> early =
            std::async(std::launch::async, [] { return CI::makeRegisteredFaceSearch(); });
        if (c.newerRegistration) {
            ASSERT_TRUE(registerNeuralFaceSearch());
        }
        pending();
        const std::unique_ptr<CI::IFaceSearch> search = early.get();
        if (!c.newerRegistration) {  // else it may have been made by either registration
            EXPECT_EQ(static_cast<bool>(search), c.searches);
        }
        EXPECT_EQ(CI::hasRegisteredFaceSearch(), c.registeredAfter);
        if (c.registeredAfter) {
            EXPECT_TRUE(CI::makeRegisteredFaceSearch());  // later detectors load their own network
        }
        CI::registerFaceSearch(nullptr);
    }
}

}  // namespace
}  // namespace BV::Tracking::Face
