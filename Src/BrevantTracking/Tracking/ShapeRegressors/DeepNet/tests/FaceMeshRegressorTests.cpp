// The coordinate decoding of trained landmark networks and the face mesh regressor's
// payload and loading errors. The regressor's landmarks on real faces are checked by the
// face tracker's trained-landmark tests (the networks are too large for a fixture).

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <vector>

#include "Src/BrevantTracking/Regressors/tests/RegressorFixtures.h"
#include "Src/BrevantTracking/Tracking/ShapeRegressors/DeepNet/AttentionFaceMesh.h"
#include "Src/BrevantTracking/Tracking/ShapeRegressors/DeepNet/AttentionFaceScore.h"
#include "Src/BrevantTracking/Tracking/ShapeRegressors/DeepNet/CoordinateLandmarks.h"
#include "Src/BrevantTracking/Tracking/ShapeRegressors/DeepNet/FaceMeshRegressor.h"
#include "Src/BrevantTracking/Tracking/Stages/TrackingSession.h"
#include "Src/BrevantTracking/Tracking/ShapeRegressors/DeepNet/tests/DeepNetFixtures.h"
#include "testing/base/TempFolder.h"

namespace BV {
namespace {

using namespace Detail;

TEST(CoordinateLandmarks, PointsAreReadFromPixelCentresThroughThePatch) {
    // Twice as large, moved by (10, 20): input pixel centre x = u + 0.5 is patch pixel u.
    const AffineTransform2D<float> patch{10, 20, 2, 0, 0, 2};
    const std::vector<float> values{0.5f, 0.5f, 7, 4.5f, 2.5f, -1};
    const std::vector<Point<float>> points = decodeCoordinatePoints(values, 2, patch);
    ASSERT_EQ(points.size(), 2u);
    EXPECT_FLOAT_EQ(points[0].x, 10);
    EXPECT_FLOAT_EQ(points[0].y, 20);
    EXPECT_FLOAT_EQ(points[1].x, 18);
    EXPECT_FLOAT_EQ(points[1].y, 24);
    EXPECT_THROW(decodeCoordinatePoints(values, 3, patch), std::invalid_argument);
}

TEST(CoordinateLandmarks, TheLandmarkTableIsReadInOrderAndBadLinesAreNamed) {
    EXPECT_EQ(parseMeshLandmarkMap("# comment\n0 12\n\n1 3 # chin\r\n2 467\n", 468),
              (std::vector<std::int32_t>{12, 3, 467}));
    struct Bad {
        const char* text;
        const char* line;
    };
    for (const Bad& bad : {Bad{"0 1\n2 3\n", "line 2"}, Bad{"0 468\n", "line 1"}, Bad{"0 -1\n", "line 1"},
                           Bad{"0\n", "line 1"}, Bad{"0 1 2\n", "line 1"}, Bad{"0 1\nzero 2\n", "line 2"}}) {
        SCOPED_TRACE(bad.text);
        try {
            parseMeshLandmarkMap(bad.text, 468);
            ADD_FAILURE() << "accepted";
        } catch (const std::invalid_argument& e) {
            EXPECT_NE(std::string(e.what()).find(bad.line), std::string::npos) << e.what();
        }
    }
    const std::vector<Point<float>> mesh{{0, 0}, {1, 1}, {2, 2}};
    EXPECT_EQ(pickMeshLandmarks(mesh, std::vector<std::int32_t>{2, 0})[0].x, 2);
    EXPECT_THROW(pickMeshLandmarks(mesh, std::vector<std::int32_t>{3}), std::invalid_argument);
}

TEST(CoordinateLandmarks, IrisRingsMirrorEachOtherAndTheIrisIsTheEyeNetworksCircle) {
    const auto left = irisRing({10, 10}, 2, false);
    const auto right = irisRing({30, 10}, 2, true);
    EXPECT_FLOAT_EQ(left[0].x, 10);
    EXPECT_NEAR(left[1].x, 12, 1e-5);  // first around: towards +x
    EXPECT_NEAR(left[3].y, 8, 1e-5);   // a quarter turn on: up the picture
    for (std::size_t j = 0; j < left.size(); ++j) {
        EXPECT_NEAR(right[j].x - 30, -(left[j].x - 10), 1e-5);
        EXPECT_NEAR(right[j].y, left[j].y, 1e-5);
    }
    // One contour point, then the iris centre (4, 4) and four points 1 away, in input pixels.
    const std::vector<float> eye{0, 0, 0, 4.5f, 4.5f, 0, 5.5f, 4.5f, 0, 4.5f, 3.5f, 0, 3.5f, 4.5f, 0, 4.5f, 5.5f, 0};
    const IrisCircle iris = irisFromEyeNetwork(eye, 1, {0, 0, 3, 0, 0, 3});
    EXPECT_FLOAT_EQ(iris.centre.x, 12);
    EXPECT_FLOAT_EQ(iris.centre.y, 12);
    EXPECT_FLOAT_EQ(iris.radius, 3);
}

FaceMeshRegressor meshRegressor(const std::string& meshFile) {
    FaceMeshRegressor r;
    r.setMeshNetwork({meshFile, Testing::PATCH, "data", "heat", "", 2});
    r.setLandmarkMap({1, 0});
    r.setMeanShape(Testing::shapeOf({{0, 0}, {1, 0}}));
    r.setScaleFactor(1.25f);
    r.setBoxScaleFactor(1.5f);
    r.setEyeScaleFactor(2);
    return r;
}

// meshRegressor on the attention mesh written into `models`, initialized in `context`.
FaceMeshRegressor attentionMeshRegressor(const QuorTesting::TempFolder& models, Object& context) {
    FaceMeshRegressor::setModelsFolder(context, String(models.path() + "/"));
    FaceMeshRegressor regressor = meshRegressor("mesh.dnn");
    FaceMeshNetwork mesh = regressor.getMeshNetwork();
    mesh.inputSide = AttentionFaceMeshConstants::INPUT_SIDE;
    regressor.setMeshNetwork(mesh);
    regressor.setAttentionMeshPreferred(true);
    regressor.initialize(context);
    return regressor;
}

TEST(FaceMeshRegressor, ThePayloadKeepsNetworksTableAndFactors) {
    FaceMeshRegressor written = meshRegressor("engine/mesh.dnn");
    written.setIrisNetwork({"engine/iris.dnn", 8, "in", "out", "", 7});
    written.setEyeCorners({0, 1, 1, 0});
    written.setAttentionMeshPreferred(true);
    const FaceMeshRegressor read = object_cast<FaceMeshRegressor>(Testing::roundTrip(written));
    ASSERT_FALSE(read.isNone());
    EXPECT_EQ(read.getMeshNetwork().fileName, "engine/mesh.dnn");
    EXPECT_EQ(read.getMeshNetwork().pointsLayerName, "heat");
    EXPECT_EQ(read.getIrisNetwork().inputSide, 8);
    EXPECT_EQ(read.getIrisNetwork().points, 7);
    EXPECT_EQ(read.getLandmarkMap(), (std::vector<std::int32_t>{1, 0}));
    EXPECT_EQ(read.getEyeCorners(), (std::vector<std::int32_t>{0, 1, 1, 0}));
    EXPECT_FLOAT_EQ(read.getScaleFactor(), 1.25f);
    EXPECT_FLOAT_EQ(read.getBoxScaleFactor(), 1.5f);
    EXPECT_FLOAT_EQ(read.getEyeScaleFactor(), 2);
    EXPECT_TRUE(read.getAttentionMeshPreferred());
    EXPECT_EQ(read.getMeanShape().getLandmarkCount(), 2);
}

TEST(FaceMeshRegressor, AMissingNetworkIsNamedAndABadTableRefused) {
    QuorTesting::TempFolder models;
    Object context = Testing::contextWith();
    FaceMeshRegressor::setModelsFolder(context, String(models.path() + "/"));
    try {
        meshRegressor("engine/mesh.dnn").initialize(context);
        ADD_FAILURE() << "initialized without its network";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find(models.path() + "/engine/mesh.dnn"), std::string::npos) << e.what();
    }
    // The table names a mesh point the network does not give.
    models.write("mesh.dnn", Testing::heatNetwork());
    FaceMeshRegressor outside = meshRegressor("mesh.dnn");
    outside.setLandmarkMap({0, 2});
    EXPECT_THROW(outside.initialize(context), std::invalid_argument);
    FaceMeshRegressor good = meshRegressor("mesh.dnn");
    EXPECT_NO_THROW(good.initialize(context));
}

// A preferred attention mesh that the models folder lacks, or holds damaged, leaves the
// mesh network to place the landmarks: initialize succeeds without it.
TEST(FaceMeshRegressor, APreferredAttentionMeshMissingOrDamagedFallsBackToTheMeshNetwork) {
    QuorTesting::TempFolder models;
    models.write("mesh.dnn", Testing::heatNetwork());
    Object context = Testing::contextWith();
    FaceMeshRegressor::setModelsFolder(context, String(models.path() + "/"));
    auto preferring = [] {
        FaceMeshRegressor r = meshRegressor("mesh.dnn");
        FaceMeshNetwork mesh = r.getMeshNetwork();
        mesh.inputSide = AttentionFaceMeshConstants::INPUT_SIDE;
        r.setMeshNetwork(mesh);
        r.setAttentionMeshPreferred(true);
        return r;
    };
    FaceMeshRegressor missing = preferring();
    EXPECT_NO_THROW(missing.initialize(context));
    EXPECT_FALSE(missing.usesAttentionMesh());
    std::filesystem::create_directories(models.path() + "/engine");
    for (const char* file : AttentionFaceMeshFiles::ALL)
        std::ofstream(models.path() + "/" + file, std::ios::binary) << "not what it should be";
    FaceMeshRegressor damaged = preferring();
    EXPECT_NO_THROW(damaged.initialize(context));
    EXPECT_FALSE(damaged.usesAttentionMesh());
    // Neither read: a FIFO would block the open, /dev/zero never end.
    const std::string backbone = models.path() + "/" + AttentionFaceMeshFiles::BACKBONE;
    const std::string constants = models.path() + "/" + AttentionFaceMeshFiles::CONSTANTS;
    std::filesystem::remove(backbone);
    std::filesystem::remove(constants);
    ASSERT_EQ(::symlink("/dev/zero", backbone.c_str()), 0);
    ASSERT_EQ(::mkfifo(constants.c_str(), 0600), 0);
    FaceMeshRegressor hostile = preferring();
    EXPECT_NO_THROW(hostile.initialize(context));
    EXPECT_FALSE(hostile.usesAttentionMesh());
}

// The regressions of one run (one session, one context start time, one picture) share
// their passes: regressing the same start again takes the first pass (shown here by
// changing the pixels under the picture in between), while a later run, another picture
// or a context without a session runs the network on what it is given.
TEST(FaceMeshRegressor, ASecondRegressionAtTheSamePatchOfOneRunReusesTheFirstPass) {
    QuorTesting::TempFolder models;
    models.write("mesh.dnn", Testing::heatNetwork());
    Object context = Testing::contextWith();
    FaceMeshRegressor::setModelsFolder(context, String(models.path() + "/"));
    FaceMeshRegressor regressor = meshRegressor("mesh.dnn");
    regressor.initialize(context);
    cv::Mat pixels(100, 100, CV_8UC3), other(100, 100, CV_8UC3), third(100, 100, CV_8UC3);
    cv::RNG(1).fill(pixels, cv::RNG::UNIFORM, 0, 256);
    cv::RNG(2).fill(other, cv::RNG::UNIFORM, 0, 256);
    cv::RNG(4).fill(third, cv::RNG::UNIFORM, 0, 256);
    const NnInterpolation picture = Testing::allChannelsOver(pixels);
    const NnInterpolation thirdPicture = Testing::allChannelsOver(third);
    TrackingSession session;
    auto regress = [&](ImageDecorator const& image, std::int64_t startTime, TrackingSession* in) {
        Shape2D face = Testing::faceOverPatch();
        ShapeRegressionContext c;
        c.startTime = startTime;
        c.session = in;
        regressor.process(image, face, c);
        return face.getLandmarks2D();
    };
    const std::vector<Point<float>> once = regress(picture, 1, &session);
    other.copyTo(pixels);
    const std::vector<Point<float>> again = regress(picture, 1, &session);
    const std::vector<Point<float>> own = regress(picture, 0, nullptr);
    ASSERT_EQ(once.size(), 2u);
    ASSERT_FALSE(std::isnan(once[0].x) || std::isnan(own[0].x));
    EXPECT_EQ(again, once) << "the same run takes the first pass";
    EXPECT_NE(own, once);
    EXPECT_EQ(regress(picture, 2, &session), own) << "a later run";
    const std::vector<Point<float>> thirdOwn = regress(thirdPicture, 0, nullptr);
    EXPECT_NE(thirdOwn, own);
    EXPECT_EQ(regress(thirdPicture, 2, &session), thirdOwn) << "another picture in the run";
}

// With an iris network: a later start of the same run whose mesh scores no higher than
// the first one's (the fixture's mesh always scores 1) is not ringed by the iris network,
// since its caller keeps the first; the first is, as a lone regression is, and so is the
// same start in a later run.
TEST(FaceMeshRegressor, ALaterStartThatDoesNotOutscoreTheFirstRunsNoIrisNetwork) {
    QuorTesting::TempFolder models;
    models.write("mesh.dnn", Testing::heatNetwork());
    Object context = Testing::contextWith();
    FaceMeshRegressor::setModelsFolder(context, String(models.path() + "/"));
    FaceMeshRegressor regressor = meshRegressor("mesh.dnn");
    // The heat network again as the eye network: 2 contour points, then the iris's 5.
    regressor.setIrisNetwork({"mesh.dnn", Testing::PATCH, "data", "heat", "", 7});
    regressor.setEyeCorners({0, 1, 1, 0});
    std::vector<Point<float>> mean{{0, 0}, {1, 0}};
    for (int i = 0; i < 2 * CoordinateLandmarkConstants::IRIS_RING_POINTS; ++i)
        mean.push_back({0.1f * static_cast<float>(i % 5), 0.2f + 0.1f * static_cast<float>(i / 5)});
    regressor.setMeanShape(Testing::shapeOf(mean));
    regressor.initialize(context);
    cv::Mat picture(100, 100, CV_8UC3);
    cv::RNG(3).fill(picture, cv::RNG::UNIFORM, 0, 256);
    const NnInterpolation image = Testing::allChannelsOver(picture);
    TrackingSession session;
    auto regress = [&](Shape2D face, std::int64_t startTime, TrackingSession* in) {
        ShapeRegressionContext c;
        c.startTime = startTime;
        c.session = in;
        regressor.process(image, face, c);
        return face.getLandmarks2D();
    };
    Shape2D moved = Testing::faceOverPatch();
    moved.transform2D().tx += 3;
    const std::vector<Point<float>> first = regress(Testing::faceOverPatch(), 1, &session);
    const std::vector<Point<float>> later = regress(moved, 1, &session);
    ASSERT_EQ(first, regress(Testing::faceOverPatch(), 0, nullptr));
    const std::vector<Point<float>> ringed = regress(moved, 0, nullptr);
    ASSERT_EQ(later.size(), ringed.size());
    EXPECT_NE(later, ringed);
    EXPECT_EQ(regress(moved, 2, &session), ringed);
}

// The attention mesh's face flag takes up a new face from a logit of 14 and keeps a
// followed one from about 10.8: a flag of 12.5 drops the face when it is new (the stage's
// confidence 0) and keeps it once followed.
TEST(FaceMeshRegressor, AnAttentionFlagBetweenTheBarsKeepsOnlyAFollowedFace) {
    QuorTesting::TempFolder models;
    models.write("mesh.dnn", Testing::heatNetwork());
    Testing::writeAttentionMesh(models.path(), 12.5f);
    Object context = Testing::contextWith();
    FaceMeshRegressor regressor = attentionMeshRegressor(models, context);
    ASSERT_TRUE(regressor.usesAttentionMesh());
    cv::Mat picture(200, 200, CV_8UC3);
    cv::RNG(4).fill(picture, cv::RNG::UNIFORM, 0, 256);
    const NnInterpolation image = Testing::allChannelsOver(picture);
    Shape2D face;  // as the detector gives it: placed, without landmarks
    face.transform2D() = {40, 0, 100, 100};
    const double score = 1.0 / (1.0 + std::exp(-12.5));
    ShapeRegressionContext asNew;
    regressor.process(image, face, asNew);
    EXPECT_EQ(asNew.confidence, 0.0);
    ASSERT_FALSE(face.getLocalLandmarks().empty());
    ShapeRegressionContext followed;
    regressor.process(image, face, followed);
    EXPECT_NEAR(followed.confidence, score, 1e-6);
    EXPECT_GT(followed.confidence, AttentionFaceScore::FOLLOWED_FACE);
    EXPECT_LT(followed.confidence, AttentionFaceScore::NEW_FACE);
}

// A new face is taken up only when the settling pass scores it as one: a face that scores
// as new on the patch the settling ends at, but not on the patch before it, is not (a face
// at the edge of detection would otherwise come and go from frame to frame). The fixture's
// face flag rises with the patch's brightness; the patches close in on the picture's middle.
TEST(FaceMeshRegressor, ANewFaceIsTakenUpOnlyWhenItsSettlingPassScoresItAsNew) {
    QuorTesting::TempFolder models;
    models.write("mesh.dnn", Testing::heatNetwork());
    // A flag of 34 on a white patch, 14 (the new face's bar) at 90 % white, -6 at 80 %.
    Testing::writeAttentionMesh(models.path(), -166.0f, 200.0f);
    Object context = Testing::contextWith();
    FaceMeshRegressor regressor = attentionMeshRegressor(models, context);
    ASSERT_TRUE(regressor.usesAttentionMesh());
    struct Case {
        int whiteSide;  // of the white square about the face's centre on black
        bool takenUp;
    };
    // The settling pass's patch (99 px) reaches past a white square of 84 px, the patch it asks
    // for next (81 px) lies within it.
    for (const Case& c : {Case{84, false}, Case{200, true}}) {
        SCOPED_TRACE(c.whiteSide);
        cv::Mat picture(200, 200, CV_8UC3, cv::Scalar(0, 0, 0));
        const int from = 100 - c.whiteSide / 2;
        picture(cv::Rect(from, from, c.whiteSide, c.whiteSide)).setTo(cv::Scalar(255, 255, 255));
        Shape2D face;  // as the detector gives it: placed, without landmarks
        face.transform2D() = {40, 0, 100, 100};
        ShapeRegressionContext asNew;
        regressor.process(Testing::allChannelsOver(picture), face, asNew);
        if (c.takenUp)
            EXPECT_GT(asNew.confidence, AttentionFaceScore::NEW_FACE);
        else
            EXPECT_EQ(asNew.confidence, 0.0);
    }
}

}  // namespace
}  // namespace BV
