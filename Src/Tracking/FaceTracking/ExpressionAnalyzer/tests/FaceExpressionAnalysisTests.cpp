// Whole frames through the analyzer: state clearing, the tracking data's copy
// and triggers, handlers, failures, and the emotions of the neural system.

#include "Src/Tracking/FaceTracking/ExpressionAnalyzer/tests/AnalyzerFixture.h"

#include "Src/PlatformSpecific/ObjectiveC/BVImageObjC.h"

#include <cstring>

namespace BV::Testing {
namespace {

using Requirement = Tracking::Face::Parameters::Requirement;

const std::vector<std::string> UNTOUCHED_EMOTIONS = {"neutralEmotionDeactivated", "happyEmotionDeactivated",
                                                     "surprisedEmotionDeactivated"};

FaceMeasures mouthOpen() {
    FaceMeasures m;
    m.mouthOpen = 0.2f;
    return m;
}

TEST_F(AnalyzerTest, FramesFillEachFaceAndTheFirstFacesCopyAndClearOnCountChanges) {
    frame(FaceMeasures{});
    // Nothing changes on a neutral face; the untouched emotions read as just deactivated.
    EXPECT_EQ(face().triggers, UNTOUCHED_EMOTIONS);
    EXPECT_EQ(record(ExpressionType::MouthOpen).framesInState, 2);
    EXPECT_EQ(data.faceTrackingData.expressions, face());
    EXPECT_EQ(analyzer.lastAnalysisTime(), now);

    frame(mouthOpen());
    frame(mouthOpen());
    EXPECT_EQ(record(ExpressionType::MouthOpen).framesInState, 2);

    // A second face clears the state: the first face's mouth opens afresh.
    frame(std::vector<Landmarks>{scriptedFace(mouthOpen()), scriptedFace({})});
    EXPECT_TRUE(record(ExpressionType::MouthOpen).isActive);
    EXPECT_EQ(record(ExpressionType::MouthOpen).framesInState, 1);
    EXPECT_FALSE(record(ExpressionType::MouthOpen, 1).isActive);
    EXPECT_EQ(analyzer.faceStates().size(), 2u);
    EXPECT_EQ(data.faceTrackingData.expressions, face(0));

    // So does a re-initialised face.
    frame(std::vector<Landmarks>{scriptedFace(mouthOpen()), scriptedFace({})});
    EXPECT_EQ(record(ExpressionType::MouthOpen).framesInState, 2);
    data.faceTrackingData.faceWasJustInitialised = true;
    frame(std::vector<Landmarks>{scriptedFace(mouthOpen()), scriptedFace({})});
    EXPECT_EQ(record(ExpressionType::MouthOpen).framesInState, 1);
    data.faceTrackingData.faceWasJustInitialised = false;

    // No faces: the copy returns to the default record; the time still moves.
    frame(std::vector<Landmarks>{});
    EXPECT_EQ(data.faceTrackingData.expressions, FaceExpressions());
    EXPECT_TRUE(analyzer.faceStates().empty());
    EXPECT_EQ(analyzer.lastAnalysisTime(), now);
}

TEST_F(AnalyzerTest, NothingIsAnalysedWithoutTrackingDataOrWhenAStepThrows) {
    analyzer.analyzeFaceExpressions(nullptr, nullptr, parameters);
    EXPECT_EQ(analyzer.lastAnalysisTime(), Clock::time_point{});

    frame(FaceMeasures{});
    const Clock::time_point analysed = now;
    ImageObjC image = greyPicture(HAPPY_GREY);
    parameters.requirementMask |= Requirement::EXPRESSIONS;
    // A network of two input channels: no picture converts to it, so the system throws.
    nlohmann::json config = emotionConfig();
    config["inputChannelCount"] = 2;
    writeModel(config);
    EXPECT_THROW(frame(std::vector<Landmarks>{scriptedFace(mouthOpen())}, &image), std::runtime_error);
    EXPECT_FALSE(face().expressions[0].isActive);
    EXPECT_EQ(analyzer.lastAnalysisTime(), analysed);
}

TEST_F(AnalyzerTest, HandlersHearTheFirstFacesMouthAndBrowEdgesInRegistrationOrder) {
    std::vector<std::pair<int, ExpressionTriggerType>> calls;
    analyzer.addFaceExpressionHandler([&](ExpressionTriggerType t) { calls.emplace_back(1, t); });
    analyzer.addFaceExpressionHandler([&](ExpressionTriggerType t) { calls.emplace_back(2, t); });

    for (int i = 0; i < 5; ++i)
        frame(FaceMeasures{});
    EXPECT_TRUE(calls.empty());

    FaceMeasures openAndRaised = mouthOpen();
    openAndRaised.brows = 0.3f;
    frame(openAndRaised);
    using T = ExpressionTriggerType;
    const std::vector<std::pair<int, T>> expected = {
        {1, T::MouthOpened}, {1, T::BrowsRaised}, {2, T::MouthOpened}, {2, T::BrowsRaised}};
    EXPECT_EQ(calls, expected);
    EXPECT_EQ(face().triggers[0], "mouthWasJustOpened");
    EXPECT_EQ(face().triggers[1], "browsWereJustRaised");

    // The second face's edges are not passed on.
    calls.clear();
    frame(std::vector<Landmarks>{scriptedFace(openAndRaised), scriptedFace({})});
    calls.clear();
    frame(std::vector<Landmarks>{scriptedFace(openAndRaised), scriptedFace(mouthOpen())});
    EXPECT_TRUE(calls.empty());

    // A handler may clear the list while it is being called.
    analyzer.clearFaceExpessionHandlers();
    analyzer.addFaceExpressionHandler([&](ExpressionTriggerType t) {
        calls.emplace_back(3, t);
        analyzer.clearFaceExpessionHandlers();
    });
    analyzer.addFaceExpressionHandler([&](ExpressionTriggerType t) { calls.emplace_back(4, t); });
    frame(std::vector<Landmarks>{scriptedFace({}), scriptedFace(mouthOpen())});
    EXPECT_EQ(calls, (std::vector<std::pair<int, T>>{{3, T::MouthClosed}}));
}

TEST_F(AnalyzerTest, EmotionsRunWhileAnActiveOrAccompanyingConsumerAsks) {
    struct Case {
        std::uint32_t requirements;
        std::uint32_t inactive;
        bool runs;
    };
    const Case cases[] = {
        {Requirement::EXPRESSIONS, 0, true},
        {Requirement::LANDMARKS, Requirement::EXPRESSIONS, true},
        {0, Requirement::EXPRESSIONS, false},
        {Requirement::LANDMARKS | Requirement::CANDIDE, 0, false},
    };
    ImageObjC image = greyPicture(SURPRISED_GREY);
    for (const Case& c : cases) {
        // A system of its own each time: it loads the model folder once.
        FaceExpressionAnalyzer fresh{[this] { return now; }, inlineSystem()};
        parameters.requirementMask = c.requirements;
        parameters.inactiveRequirementMask = c.inactive;
        data.faceTrackingData.faceLandmarks = {scriptedFace({})};
        fresh.analyzeFaceExpressions(&image, &data, parameters);
        // Run: the system loaded the named folder and classified the face as surprised.
        EXPECT_EQ(record(ExpressionType::SurprisedEmotion).isActive, c.runs) << c.requirements << " " << c.inactive;
        EXPECT_EQ(fresh.modelFileFactory() != nullptr, c.runs) << c.requirements << " " << c.inactive;
        if (c.runs) {
            EXPECT_EQ(fresh.modelFileFactory()->GetBasePath(), models.path());
        }
    }
}

TEST_F(AnalyzerTest, EmotionAnswersSetTheThreeEmotionRecordsOfTheFacesAnswered) {
    parameters.requirementMask = Requirement::EXPRESSIONS;
    struct Case {
        FacialExpressionType answer;
        int activeRecord;  // -1: the records are left as they were
    };
    const Case cases[] = {
        {FacialExpressionType::Neutral, 14},
        {FacialExpressionType::Happiness, 15},
        {FacialExpressionType::Surprise, 16},
        {FacialExpressionType::None, -1},
    };
    ImageObjC pictures[] = {greyPicture(NEUTRAL_GREY), greyPicture(HAPPY_GREY), greyPicture(SURPRISED_GREY)};
    // The answer to the frame's face, through the brightness of the picture; the system
    // gives none (no classification) to a face mostly outside it.
    const auto answering = [&](FacialExpressionType answer) {
        if (answer == FacialExpressionType::None)
            frame(std::vector<Landmarks>{scriptedFace({}, {64, 48})}, &pictures[2]);
        else
            frame(std::vector<Landmarks>{scriptedFace({})}, &pictures[static_cast<int>(answer) - 1]);
    };
    for (const Case& c : cases) {
        analyzer.reset();
        answering(FacialExpressionType::Surprise);  // starts surprised
        answering(c.answer);
        for (int r = 14; r <= 16; ++r) {
            const Expression& e = face().expressions[static_cast<std::size_t>(r)];
            if (c.activeRecord < 0) {
                EXPECT_EQ(e.isActive, r == 16) << int(c.answer) << " record " << r;
                EXPECT_EQ(e.framesInState, r == 16 ? 1 : 2) << int(c.answer) << " record " << r;
            } else {
                EXPECT_EQ(e.isActive, r == c.activeRecord) << int(c.answer) << " record " << r;
            }
        }
    }
    EXPECT_TRUE(face().emotionChangedTo(EmotionType::Surprised));

    // Fewer answers than faces (those of a frame with one face, before frames without a
    // picture): the others are not touched.
    answering(FacialExpressionType::Happiness);
    frame(std::vector<Landmarks>{scriptedFace({}), scriptedFace({})});
    EXPECT_TRUE(record(ExpressionType::HappyEmotion, 0).isActive);
    frame(std::vector<Landmarks>{scriptedFace({}), scriptedFace({})});
    EXPECT_TRUE(record(ExpressionType::HappyEmotion, 0).isActive);
    EXPECT_EQ(record(ExpressionType::HappyEmotion, 0).framesInState, 2);
    EXPECT_FALSE(record(ExpressionType::HappyEmotion, 1).isActive);
    EXPECT_EQ(record(ExpressionType::HappyEmotion, 1).framesInState, 1);
}

// A 6×4 RGBA picture whose pixel (x, y) holds (x, y, 7, 255).
ImageObjC numberedImage() {
    ImageObjC image(6, 4, ColorSpace::RGBA, true);
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x) {
            unsigned char* p = image.data + y * image.bytesPerRow + x * 4;
            p[0] = static_cast<unsigned char>(x);
            p[1] = static_cast<unsigned char>(y);
            p[2] = 7;
            p[3] = 255;
        }
    return image;
}

TEST_F(AnalyzerTest, EmotionInputIsTheUprightImageWithEachFacesFirst68PointsScaledToIt) {
    parameters.requirementMask = Requirement::EXPRESSIONS;
    ImageObjC image = numberedImage();
    struct Case {
        std::uint32_t transform;
        int width;
        int height;
        // Where the source pixel (5, 0) lands.
        int cornerX;
        int cornerY;
    };
    const Case cases[] = {
        {0, 6, 4, 5, 0},
        {1, 4, 6, 3, 5},  // a quarter turn clockwise
        {2, 6, 4, 0, 3},
        {4, 6, 4, 5, 0},  // a flip alone is not undone: the picture is copied
    };
    Landmarks unplaced = scriptedFace({}, {0, 480});
    for (const Case& c : cases) {
        data.cameraInfo.setInputTransform(RectTransform(c.transform));
        data.faceTrackingData.faceLandmarks = {scriptedFace({}, {640, 480}), unplaced};
        const OE::FacialExpression::InputData input = FaceExpressionAnalyzer::emotionInput(image, data);
        ASSERT_EQ(input.image.cols, c.width) << c.transform;
        ASSERT_EQ(input.image.rows, c.height) << c.transform;
        EXPECT_NE(input.image.data, image.data) << c.transform;
        // The system's worker reads the picture after the frame has gone: it owns its pixels.
        EXPECT_NE(input.image.u, nullptr) << c.transform;
        const cv::Vec4b corner = input.image.at<cv::Vec4b>(c.cornerY, c.cornerX);
        EXPECT_EQ(corner, cv::Vec4b(5, 0, 7, 255)) << c.transform;

        ASSERT_EQ(input.facePoints.size(), 2u);
        ASSERT_EQ(input.facePoints[0].size(), 68u) << "the forehead points stay behind";
        // Bridge (50, 60) and chin-line end (100, 100) of the 640×480 face, rounded.
        const double sx = c.width / 640.0, sy = c.height / 480.0;
        EXPECT_EQ(input.facePoints[0][27],
                  cv::Point(static_cast<int>(std::lround(50 * sx)), static_cast<int>(std::lround(60 * sy))));
        EXPECT_EQ(input.facePoints[0][16],
                  cv::Point(static_cast<int>(std::lround(100 * sx)), static_cast<int>(std::lround(100 * sy))));
        EXPECT_TRUE(input.facePoints[1].empty()) << "a set without an image size is not placed";
    }
}

TEST_F(AnalyzerTest, LargeFaceInputPointsRoundToTheNearestPixel) {
    parameters.requirementMask = Requirement::EXPRESSIONS;
    ImageObjC image(1280, 720, ColorSpace::Grayscale, true);
    data.faceTrackingData.faceLandmarks = {scriptedFace({}, {640, 480})};
    const OE::FacialExpression::InputData input = FaceExpressionAnalyzer::emotionInput(image, data);
    ASSERT_EQ(input.facePoints.size(), 1u);
    // 1280 / 640 = 2 and 720 / 480 = 1.5: the bridge (50, 60) lands on (100, 90),
    // the upper lid (25, 45) on (50, 67.5), rounded up.
    EXPECT_EQ(input.facePoints[0][27], cv::Point(100, 90));
    EXPECT_EQ(input.facePoints[0][37], cv::Point(50, 68));
}

TEST_F(AnalyzerTest, RestartAndResetClearTheFacesButOnlyRestartClearsTheSystem) {
    parameters.requirementMask |= Requirement::EXPRESSIONS;
    ImageObjC happy = greyPicture(HAPPY_GREY);
    frame(std::vector<Landmarks>{scriptedFace(mouthOpen())}, &happy);
    EXPECT_TRUE(record(ExpressionType::HappyEmotion).isActive);
    analyzer.reset();
    EXPECT_TRUE(analyzer.faceStates().empty());
    // A frame without a picture: the system's kept answer applies again.
    frame(mouthOpen());
    EXPECT_EQ(record(ExpressionType::MouthOpen).framesInState, 1);
    EXPECT_TRUE(record(ExpressionType::HappyEmotion).isActive) << "reset leaves the system's answers";
    analyzer.restart();
    EXPECT_TRUE(analyzer.faceStates().empty());
    frame(mouthOpen());
    EXPECT_FALSE(record(ExpressionType::HappyEmotion).isActive) << "restart empties the system's answers";
}

TEST(FaceExpressionAnalyzer, TheBuildsSystemNeverAnswersSoEmotionsStayUntouched) {
    FaceExpressionAnalyzer analyzer;
    TrackingData data;
    Tracking::Face::Parameters parameters;
    parameters.requirementMask = Tracking::Face::Parameters::Requirement::EXPRESSIONS;
    parameters.expressionModelPath = "/no/model";
    ImageObjC image(32, 24, ColorSpace::RGBA, true);
    for (int i = 0; i < 3; ++i) {
        data.faceTrackingData.faceLandmarks = {scriptedFace({})};
        analyzer.analyzeFaceExpressions(&image, &data, parameters);
    }
    const FaceExpressions& e = data.faceTrackingData.faceLandmarks[0].expressions;
    for (std::size_t r = 14; r <= 16; ++r) {
        EXPECT_FALSE(e.expressions[r].isActive);
        EXPECT_EQ(e.expressions[r].framesInState, 1);
    }
    EXPECT_EQ(e.triggers, UNTOUCHED_EMOTIONS);
}

}  // namespace
}  // namespace BV::Testing
