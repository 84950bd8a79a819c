/*
 * Checks the generated face fixtures by reading them back through the runtime's own classes: first
 * the files themselves, then the pipeline compiled from them. Most of the tests share one small
 * fit, written on the first call of coreResources(), which also points the runtime's resource path
 * at it. track() feeds single pictures to a compiled pipeline and hands the sessions on through
 * the caller's frame, so consecutive calls on one frame behave like a video. Accuracy is measured
 * on renders whose true landmarks are known, and the last test uses a real photograph with the
 * models made by the build.
 */
#include "Src/BrevantTracking/ComputationGraph/Detail/GraphImpl.h"
#include "Src/BrevantTracking/Data/ObjectHelper.h"
#include "Src/BrevantTracking/IO/BinaryFormatter.h"
#include "Src/BrevantTracking/IO/MemoryStream.h"
#include "Src/BrevantTracking/Processing/Frame.h"
#include "Src/BrevantTracking/Processing/PipelineCompiler.h"
#include "Src/BrevantTracking/Processing/ShapeUtils.h"
#include "Src/BrevantTracking/Tracking/ShapeRegressors/Face3D/NnRegressor.h"
#include "Src/BrevantTracking/Tracking/ShapeRegressors/ShapeInitializationRegressor.h"
#include "Src/BrevantTracking/Tracking/Stages/FaceDetectorStage.h"
#include "Src/BrevantTracking/Tracking/Stages/TrackingSession.h"
#include "Src/BrevantTracking/Tracking/Stages/TrackingStage.h"
#include "Src/Common/Utils.h"
#include "Src/FaceModel/Candide/Candide.h"
#include "Src/FaceModel/FaceData.h"
#include "Src/Tracking/FaceTracking/BaseFaceMeshStage/BaseFaceMeshStage.h"
#include "Src/FaceModel/Landmarks/Landmarks.h"
#include "testing/base/TempFolder.h"
#include "tools/face-fixtures/FaceRenderer.h"
#include "tools/face-fixtures/FixtureWriters.h"
#include "tools/face-fixtures/TrackingDataPipeline.h"

#include <gtest/gtest.h>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/objdetect.hpp>

#include <algorithm>
#include <cstdint>
#include <sstream>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace QuorFaceFixtures {
namespace {

using namespace FaceLayoutConstants;
namespace fs = std::filesystem;

// Not among the default pictures of FitSettings, so the confidence model was not fitted on this
// face.
constexpr const char* REAL_PICTURE = "/usr/share/doc/opencv-doc/examples/data/messi5.jpg";
// The same cascade file FitSettings uses by default, so the box comes from the same kind of
// detector that picked the real training faces.
constexpr const char* FRONTAL_CASCADE = "/usr/share/opencv4/haarcascades/haarcascade_frontalface_default.xml";

// Small enough to fit in seconds under the sanitizers, large enough to learn the face.
FitSettings testSettings() {
    // Whatever is not set here keeps its default, notably seed 1, which the held-out renders must
    // not reuse, and a render side of 160, which the tests' own 160×160 renders match.
    FitSettings s;
    s.renders = 160;
    s.levels = 4;
    s.treesPerLevel = 30;
    s.featurePoints = 160;
    s.confidenceStumps = 100;
    return s;
}

// Binary mode keeps the bytes unchanged on every platform. A file that cannot be opened reads as
// an empty string.
std::string bytesOf(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Fixtures written once for the whole program: the core resources the landmark tables
// and the Candide cache read; the folder goes at the program's exit.
const std::string& coreResources() {
    // Declared before `installed` because the initializer of that one writes into the folder. Both
    // are function statics, so the costly fit runs once, however many tests ask for it.
    static const QuorTesting::TempFolder folder;
    static const bool installed = [] {
        writeFaceFixtures(folder.path(), testSettings());
        // The slash is added because folder.path() is used elsewhere as a plain folder name, while
        // this call gets a prefix ending in a separator.
        BV::Utils::setCoreResourcePath(folder.path() + "/");
        return true;
    }();
    (void)installed;
    return folder.path();
}

// The tracking data of `resources` (the small fit by default), compiled for the face
// tracker's 0x1 requirement.
BV::CompiledPipeline compiledPipeline(const std::string& resources = coreResources()) {
    std::string error;
    BV::CompiledPipeline pipeline =
        compileTrackingData((fs::path(resources) / FixtureNames::TRACKING_DATA).string(), &error);
    // EXPECT rather than ASSERT, since an ASSERT can only return from a void function. The callers
    // therefore assert the returned pipeline again before they run it.
    EXPECT_TRUE(pipeline) << error;
    return pipeline;
}

// What one call of track() saw. `landmarks` stays empty when there is no session or the first one
// has no shape in slot 0, so an empty vector is how the tests recognise a lost face.
struct Tracked {
    std::size_t sessions = 0;
    std::vector<BV::Point<float>> landmarks;
};

// One frame through the pipeline, with a detector hint on `box` when it is not empty;
// `frame` carries the sessions on to the next call.
Tracked track(const BV::CompiledPipeline& pipeline, BV::Frame& frame, const cv::Mat& grey, cv::Rect2f box) {
    // The decorator and the image are made from the same grey picture; both are set before the
    // pipeline runs on the frame.
    frame.setImageDecorator(0, pictureDecorator(grey));
    frame.setImage(0, grey);
    BV::TrackingStage::setTimeLimit(frame, 0);
    // A default rectangle `{}` has area 0 and sets no hint, so a face can then only come from the
    // sessions the frame already carries.
    if (box.area() > 0) {
        BV::List<BV::Shape2D> hints;
        hints.add(BV::ShapeUtils::buildInitialShapeFromFaceRect({box.x, box.y, box.width, box.height}));
        BV::FaceDetectorStage::setHint(frame, hints);
    }
    EXPECT_TRUE(pipeline(frame));
    Tracked result;
    auto& sessions = BV::TrackingSession::getOrCreateSessions(frame);
    result.sessions = sessions.size();
    if (!sessions.empty() && sessions[0].hasShape(0))
        result.landmarks = BV::object_cast<BV::Shape2D>(sessions[0].getShape(0)).getLandmarks2D();
    // Hands over to the next picture. The new frame is linked to the finished one before
    // propagateSessions() is called on it, and the finished frame drops its own predecessor, so
    // the chain stays one frame long instead of growing with every call.
    BV::Frame next;
    next.setPrevFrame(frame);
    frame.setPrevFrame(BV::Frame());
    BV::TrackingSession::propagateSessions(next);
    frame = next;
    return result;
}

// Mean distance in pixels between points of equal index: offsets of (3, 4) and (0, 0) give 5 and
// 0, so 2.5. `found` needs at least as many points as `truth`, and `truth` must not be empty,
// which is why callers compare the landmark count with TRACKED_LANDMARKS first.
double meanError(const std::vector<BV::Point<float>>& found, const std::vector<cv::Point2f>& truth) {
    double sum = 0;
    for (std::size_t i = 0; i < truth.size(); ++i)
        sum += std::hypot(found[i].x - truth[i].x, found[i].y - truth[i].y);
    return sum / static_cast<double>(truth.size());
}

TEST(FaceFixtureModel, CandideFileParsesWithItsUnitsOutlineAndSkin) {
    const std::string path = fs::path(coreResources()) / FixtureNames::CANDIDE;
    EXPECT_EQ(bytesOf(path).find("VERTEX"), std::string::npos) << "the model file is stored enciphered";
    auto model = BV::Candide::candideForFilePath(path);
    EXPECT_EQ(model->getVerticesCount(), VERTICES);
    // The counts are asserted, not just expected, because the next checks index the action units
    // and would read past a shorter table.
    ASSERT_EQ(model->getActionUnitsCount(), ACTION_UNITS);
    ASSERT_EQ(model->getShapeUnitsCount(), SHAPE_UNITS);
    EXPECT_STREQ(model->actionUnitsInfo[1].unitName, "Jaw_drop");
    EXPECT_EQ(model->getBounds().size(), 30u);
    EXPECT_GT(model->skinPlaneIndices.size(), 50u);
    EXPECT_EQ(model->getPlanes()[0].size(), faceModel().planes.size());
    EXPECT_GT(model->getPlanes()[0].size(), 150u);

    // Face-like: as wide as its height's golden part, the chin below the forehead.
    const glm::vec2 size = model->getSize();
    EXPECT_GT(size.x, 1.5f);
    EXPECT_GT(size.y, 2.0f);
    // Vertex 0 lies at the top of the head and vertex 10 is the chin, so a larger y means higher
    // up.
    EXPECT_GT(model->getNormalVertices()[0].y, model->getNormalVertices()[10].y);
    // Opening the jaw lowers the chin and nothing above the nose.
    std::vector<float> actions(ACTION_UNITS, 0.0f);
    // Action unit 1 is the "Jaw_drop" checked above; at full weight it has to move the chin down
    // by more than 0.1 model units.
    actions[1] = 1.0f;
    const std::vector<glm::vec3> open = deformedVertices(faceModel(), {}, actions);
    EXPECT_LT(open[10].y, faceModel().vertices[10].y - 0.1f);
    // Exact comparison is intended: a vertex the unit does not touch must come out unchanged, not
    // merely close.
    EXPECT_EQ(open[0], faceModel().vertices[0]);
    // The model's landmark vertices are 86 different vertices.
    std::vector<int> vertices(faceModel().landmarkVertices.begin(), faceModel().landmarkVertices.end());
    // std::unique only drops equal neighbours, so the indices are sorted first: 3, 7, 3 becomes 3,
    // 3, 7, and the returned iterator then stops short of the end.
    std::sort(vertices.begin(), vertices.end());
    EXPECT_EQ(std::unique(vertices.begin(), vertices.end()), vertices.end());
}

TEST(FaceFixtureModel, TriangulationsCoverTheLandmarkLayout) {
    // Called for its effect: it writes the fixtures and sets the resource path, which has to
    // happen before the landmark tables are read.
    coreResources();
    const auto& face = BV::Landmarks::getTrianglesFromResources();
    const auto& withMouth = BV::Landmarks::getTrianglesWithMouthFromResources();
    const auto& border = BV::Landmarks::getBorderTriangles();
    for (const auto* table : {&face, &withMouth, &border}) {
        // An empty table must end the test here, since max_element would return the end iterator
        // and the dereference below would be invalid.
        ASSERT_FALSE(table->empty());
        EXPECT_EQ(table->size() % 3, 0u);
        // Three indices make a triangle, and each index must be a point of the layout. The bound
        // also keeps the `used[i]` writes further down inside the vector.
        EXPECT_LT(*std::max_element(table->begin(), table->end()), BV::LandmarkConstants::BASE_POINTS);
    }
    EXPECT_GT(withMouth.size(), face.size());
    EXPECT_LT(border.size(), face.size());
    std::vector<bool> used(BV::LandmarkConstants::BASE_POINTS, false);
    for (std::uint16_t i : withMouth)
        used[i] = true;
    EXPECT_EQ(std::count(used.begin(), used.end(), false), 0) << "every point of the layout is in a triangle";
}

// A file's bytes; for the graph models, what its reader makes of it (its graph record
// scrambles operation names with a fresh key on every write).
std::string contentOf(const fs::path& path) {
    if (path.filename() != FixtureNames::PERSPECTIVE_CANDIDE_MODEL &&
        path.filename() != FixtureNames::FACE_MESH_POSE_MODEL)
        return bytesOf(path);
    // Reading the model back also shows that the runtime accepts the file. On failure the
    // expectation is recorded and an empty string returned, so the caller's loop goes on to the
    // other files.
    const auto model = BV::object_cast<BV::NnRegressor>(BV::ObjectHelper::deserializeFile(BV::String(path.string())));
    EXPECT_FALSE(model.isNone()) << path;
    if (model.isNone())
        return "";
    // Its payload: the version, the graph's record, then the state count, the input and
    // output indices, the further nodes and the unit counts, which are written plainly.
    BV::IO::MemoryStream payload;
    BV::IO::BinaryFormatter writer;
    // Serializes the loaded model again into memory, without the wrapping of the file, so that the
    // position of each part of the payload can be followed by reading it in order.
    model.onSerialized(payload, writer);
    BV::IO::MemoryStream in(payload.data(), static_cast<int>(payload.size()));
    std::uint16_t version = 0;
    EXPECT_EQ(in.readBuffer(&version, 2, 1), 1u) << path;
    BV::IO::BinaryFormatter reader;
    // Deserializing the graph moves the stream to the end of its record. That position is where
    // the plainly written part starts, whatever length the scrambled names gave the record.
    const auto graph = BV::object_cast<BV::CG::Graph>(reader.deserialize(in));
    EXPECT_FALSE(graph.isNone()) << path;
    if (graph.isNone())
        return "";
    std::ostringstream text;
    // The graph is represented by its node count, and the bytes after its record are appended as
    // they are: with a payload of 1000 bytes and a position of 900, the last 100 are copied.
    text << version << " " << graph.getImpl().nodes.size() << " ";
    text.write(reinterpret_cast<const char*>(payload.data()) + in.position(),
               static_cast<std::streamsize>(payload.size()) - in.position());
    return text.str();
}

TEST(FaceFixtureModel, SameSeedGivesTheSameBytesAndAnotherSeedOtherModels) {
    // As small as the fit can usefully be, because it runs three times here; only repeatability
    // matters, not how well the models find a face.
    FitSettings tiny;
    tiny.renders = 12;
    tiny.levels = 2;
    tiny.treesPerLevel = 4;
    tiny.featurePoints = 40;
    QuorTesting::TempFolder first, second, third;
    writeFaceFixtures(first.path(), tiny);
    writeFaceFixtures(second.path(), tiny);
    tiny.seed = 2;
    writeFaceFixtures(third.path(), tiny);
    std::size_t files = 0;
    for (const auto& entry : fs::recursive_directory_iterator(first.path())) {
        if (!entry.is_regular_file())
            continue;
        ++files;
        // The path relative to the first folder finds the counterpart in the second one,
        // subfolders included.
        const fs::path relative = fs::relative(entry.path(), first.path());
        EXPECT_EQ(contentOf(entry.path()), contentOf(fs::path(second.path()) / relative)) << relative;
    }
    // Pins the number of files, so that a fixture that is no longer written cannot slip through
    // the loop unnoticed. Adding a fixture means raising this number.
    EXPECT_EQ(files, 10u);
    // The seed reaches the fitted landmark model but not the Candide file, whose geometry is
    // fixed: the first pair must differ and the second must be equal.
    EXPECT_NE(bytesOf(fs::path(first.path()) / FixtureNames::TRACKING_DATA / FixtureNames::FACE_LANDMARKS_MODEL),
              bytesOf(fs::path(third.path()) / FixtureNames::TRACKING_DATA / FixtureNames::FACE_LANDMARKS_MODEL));
    EXPECT_EQ(bytesOf(fs::path(first.path()) / FixtureNames::CANDIDE),
              bytesOf(fs::path(third.path()) / FixtureNames::CANDIDE));
}

// Each case spoils one setting of an otherwise valid fit. In the first, only the last of several
// face pictures is missing, so the remaining ones must not hide the error.
TEST(FaceFixtureModel, MissingPicturesFailWithTheirPath) {
    struct Case {
        const char* what;
        void (*spoil)(FitSettings&);
    };
    const Case cases[] = {
        {"real face", [](FitSettings& s) { s.realFacePictures.back() = "/nonexistent/face.png"; }},
        {"background", [](FitSettings& s) { s.realBackgroundPictures.front() = "/nonexistent/face.png"; }},
        {"cascade", [](FitSettings& s) { s.faceCascade = "/nonexistent/face.png"; }},
        // A picture without a face the cascade finds gives the confidence no real face.
        {"faceless", [](FitSettings& s) { s.realFacePictures = {s.realBackgroundPictures.front()}; }},
    };
    for (const Case& c : cases) {
        FitSettings settings = testSettings();
        c.spoil(settings);
        try {
            // Called directly, without writing any fixtures. Another exception type is not caught
            // here and fails the test through the framework.
            fitLandmarkModels(settings);
            ADD_FAILURE() << c.what << ": no error";
        } catch (const std::runtime_error& error) {
            const std::string message = error.what();
            // The three missing files are reported by path, while the faceless picture exists and
            // is reported as having no face.
            EXPECT_TRUE(message.find("/nonexistent/face.png") != std::string::npos ||
                        message.find("no face found") != std::string::npos)
                << c.what << ": " << message;
        }
    }
}

// Held-out renders (another seed than the fit's): the pipeline's landmarks against the
// initial shape the detector box alone gives.
TEST(FaceFixturePipeline, CascadeBeatsTheInitialShapeOnHeldOutRenders) {
    const BV::CompiledPipeline pipeline = compiledPipeline();
    ASSERT_TRUE(pipeline);
    // With levels = 0 the fit trains no cascade level but still computes the initial shape, from
    // the same seed and number of renders as the models in the pipeline.
    const BV::Shape2D initialShape = BV::object_cast<BV::Shape2D>(fitLandmarkModels([] {
                                                                      FitSettings s = testSettings();
                                                                      s.levels = 0;
                                                                      return s;
                                                                  }())
                                                                      .initialShape);
    const BV::ShapeInitializationRegressor initialization(initialShape);
    // Differs from the fit's seed 1; with the same seed the renders could repeat training faces
    // and the comparison would say little.
    SeededRandom random(977);
    double initialError = 0, trackedError = 0;
    int kept = 0;
    constexpr int RENDERS = 24;
    for (int r = 0; r < RENDERS; ++r) {
        const FaceRender face = renderFace(faceModel(), {160, 160}, random);
        const cv::Rect2f box = detectorBoxOf(face.landmarks);
        // Both sides start from the same detector box: `start` is moved in place by the
        // initialization alone, while the pipeline gets the box as its hint.
        BV::Shape2D start = BV::ShapeUtils::buildInitialShapeFromFaceRect({box.x, box.y, box.width, box.height});
        BV::ShapeRegressionContext context;
        initialization.process(pictureDecorator(face.image), start, context);
        // A new frame for each render, so no session from the previous face can help or disturb
        // this one.
        BV::Frame frame;
        const Tracked tracked = track(pipeline, frame, face.image, box);
        // A dropped face enters neither sum, so both errors cover exactly the same renders.
        // Dropping too many is caught separately: at least 24 * 3 / 4 = 18 must be kept.
        if (tracked.landmarks.size() != TRACKED_LANDMARKS)
            continue;
        ++kept;
        initialError += meanError(start.getLandmarks2D(), face.landmarks);
        trackedError += meanError(tracked.landmarks, face.landmarks);
    }
    EXPECT_GE(kept, RENDERS * 3 / 4) << "faces dropped by the confidence";
    ASSERT_GT(kept, 0);
    // Comparing sums is the same as comparing means, as both cover `kept` renders. With 20 kept
    // and an initial sum of 100 px, the tracked sum must stay below 75, a mean under 3.75 px
    // against 5.
    EXPECT_LT(trackedError, 0.75 * initialError)
        << "mean errors " << trackedError / kept << " px after, " << initialError / kept << " px before";
}

TEST(FaceFixturePipeline, FollowsAFaceAndDropsItOnAGreyPicture) {
    const BV::CompiledPipeline pipeline = compiledPipeline();
    ASSERT_TRUE(pipeline);
    SeededRandom random(31);
    const FaceRender face = renderFace(faceModel(), {160, 160}, random);
    // One frame object serves all three calls, as the sessions travel in it; a new frame would
    // lose the face between them.
    BV::Frame frame;
    const Tracked found = track(pipeline, frame, face.image, detectorBoxOf(face.landmarks));
    ASSERT_EQ(found.landmarks.size(), TRACKED_LANDMARKS);
    const Tracked followed = track(pipeline, frame, face.image, {});
    ASSERT_EQ(followed.landmarks.size(), TRACKED_LANDMARKS) << "a followed face needs no new hint";
    // The tolerance grows with the face: 6 px for a box 100 px wide.
    EXPECT_LT(meanError(followed.landmarks, face.landmarks), 0.06 * detectorBoxOf(face.landmarks).width);
    const Tracked lost = track(pipeline, frame, cv::Mat(160, 160, CV_8UC1, cv::Scalar(128)), {});
    EXPECT_TRUE(lost.landmarks.empty()) << "a grey picture holds no face";
}

TEST(FaceFixturePipeline, PerspectiveStagePutsTheCandideInFrontOfTheCameraOnTheFace) {
    std::string error;
    const BV::CompiledPipeline pipeline = compileTrackingData(
        (fs::path(coreResources()) / FixtureNames::TRACKING_DATA).string(), &error, {"CandidePerspective"});
    ASSERT_TRUE(pipeline) << error;
    SeededRandom random(31);
    const FaceRender face = renderFace(faceModel(), {160, 160}, random);
    const cv::Rect2f box = detectorBoxOf(face.landmarks);
    // The principal point is deliberately off the middle (80, 80) of the 160×160 picture, so the
    // projection checked at the end depends on the camera that was set.
    constexpr float FOCAL = 200.0f, CX = 70.0f, CY = 90.0f;
    BV::BoxBlurInterpolation decorator = pictureDecorator(face.image);
    // The camera belongs to the decorator and is set before the decorator is handed to the frame.
    decorator.setCamera(BV::Tracking::Camera{FOCAL, FOCAL, CX, CY});
    BV::Frame frame;
    frame.setImageDecorator(0, decorator);
    frame.setImage(0, face.image);
    BV::TrackingStage::setTimeLimit(frame, 0);
    BV::List<BV::Shape2D> hints;
    hints.add(BV::ShapeUtils::buildInitialShapeFromFaceRect({box.x, box.y, box.width, box.height}));
    BV::FaceDetectorStage::setHint(frame, hints);
    ASSERT_TRUE(pipeline(frame));
    auto& sessions = BV::TrackingSession::getOrCreateSessions(frame);
    ASSERT_EQ(sessions.size(), 1u);
    ASSERT_TRUE(sessions[0].hasShape(2));
    const BV::Shape3D fit = BV::object_cast<BV::Shape3D>(sessions[0].getShape(2));
    ASSERT_FALSE(fit.isNone());
    const BV::SimilarityTransform3D<float>& pose = fit.getTransform3D();
    // The fourth column of the transform is its translation, here the model's origin in camera
    // space. The sign of z is asserted before it serves as a divisor below.
    const float x = pose.at(0, 3), y = pose.at(1, 3), z = pose.at(2, 3);
    ASSERT_LT(z, 0.0f) << "in front of a camera looking down -z";
    // Through the camera (y up) onto the middle of the landmarks.
    cv::Point2f centre(0, 0);
    for (const cv::Point2f& p : face.landmarks)
        centre += p / static_cast<float>(face.landmarks.size());
    // Pinhole projection with depth -z: x = 1 and z = -10 give 70 + 200 / 10 = 90. The vertical
    // line subtracts instead, because camera y points up and picture rows run down, so y = 1 lands
    // at 90 - 20 = 70.
    EXPECT_NEAR(CX + FOCAL * x / -z, centre.x, 0.1f * box.width);
    EXPECT_NEAR(CY - FOCAL * y / -z, centre.y, 0.1f * box.width);
}

TEST(FaceFixturePipeline, FaceMeshStagesPlaceTheModelAndAttachTheNeutralMesh) {
    std::string error;
    // Both results are requested, so one run yields the Candide fit in slot 2 and the face mesh in
    // slot 5, and the two can be compared on the same frame.
    const BV::CompiledPipeline pipeline =
        compileTrackingData((fs::path(coreResources()) / FixtureNames::TRACKING_DATA).string(), &error,
                            {"CandidePerspective", "FaceMesh_V2"});
    ASSERT_TRUE(pipeline) << error;
    SeededRandom random(31);
    const FaceRender face = renderFace(faceModel(), {160, 160}, random);
    const cv::Rect2f box = detectorBoxOf(face.landmarks);
    BV::BoxBlurInterpolation decorator = pictureDecorator(face.image);
    decorator.setCamera(BV::Tracking::Camera{200.0f, 200.0f, 80.0f, 80.0f});
    BV::Frame frame;
    frame.setImageDecorator(0, decorator);
    frame.setImage(0, face.image);
    BV::TrackingStage::setTimeLimit(frame, 0);
    BV::List<BV::Shape2D> hints;
    hints.add(BV::ShapeUtils::buildInitialShapeFromFaceRect({box.x, box.y, box.width, box.height}));
    BV::FaceDetectorStage::setHint(frame, hints);
    ASSERT_TRUE(pipeline(frame));

    const std::shared_ptr<BV::BaseFaceMesh> neutral = BV::BaseFaceMeshStage::getBaseMesh(frame);
    ASSERT_TRUE(neutral);
    EXPECT_EQ(neutral->vertices.size(), faceModel().vertices.size());
    EXPECT_EQ(neutral->uvs.size(), faceModel().vertices.size());
    // Exact again: the mesh must hold the model's vertex times the one scale factor, with no
    // expression or pose mixed in.
    EXPECT_EQ(neutral->vertices[10], PerspectiveFitConstants::SCENE_UNITS_PER_CANDIDE_UNIT * faceModel().vertices[10])
        << "the chin at rest, in scene units";
    // Expression names must map to their position in EXPRESSION_NAMES, as the weights are
    // addressed by that index.
    EXPECT_EQ(neutral->expressionIndices.at(FaceMeshConstants::EXPRESSION_NAMES[0]), 0);
    EXPECT_EQ(neutral->expressionIndices.at(FaceMeshConstants::EXPRESSION_NAMES[1]), 1);

    auto& sessions = BV::TrackingSession::getOrCreateSessions(frame);
    ASSERT_EQ(sessions.size(), 1u);
    ASSERT_TRUE(sessions[0].hasShape(5) && sessions[0].hasShape(2));
    // The two translations should differ only by the unit scale. The allowed gap is a thousandth
    // of the mesh's depth, so 0.5 at a depth of 500, since float error grows with the distance.
    const BV::Shape3D mesh = BV::object_cast<BV::Shape3D>(sessions[0].getShape(5));
    const BV::Shape3D candide = BV::object_cast<BV::Shape3D>(sessions[0].getShape(2));
    ASSERT_FALSE(mesh.isNone());
    EXPECT_EQ(mesh.getExpressionWeights().size(), 2u) << "the face mesh model, not the pose's";
    // The same place as the Candide fit, in scene units.
    for (int row = 0; row < 3; ++row)
        EXPECT_NEAR(mesh.getTransform3D().at(row, 3),
                    PerspectiveFitConstants::SCENE_UNITS_PER_CANDIDE_UNIT * candide.getTransform3D().at(row, 3),
                    1e-3f * std::abs(mesh.getTransform3D().at(2, 3)))
            << row;
}

// The real face of the opencv-doc picture, on the box the frontal Haar cascade finds,
// through the models the build fitted into the core resources.
TEST(FaceFixturePipeline, BuiltModelsAcceptARealFaceInsideItsDetectorBox) {
    const cv::Mat picture = cv::imread(REAL_PICTURE, cv::IMREAD_GRAYSCALE);
    ASSERT_FALSE(picture.empty()) << REAL_PICTURE;
    cv::CascadeClassifier cascade(FRONTAL_CASCADE);
    ASSERT_FALSE(cascade.empty());
    std::vector<cv::Rect> faces;
    cascade.detectMultiScale(picture, faces, 1.1, 5);
    // Exactly one detection is required, as the box of the first one is used for everything that
    // follows.
    ASSERT_EQ(faces.size(), 1u);
    const cv::Rect2f box(faces[0]);
    // Uses the resources fitted by the build instead of the small test fit, which was only sized
    // to learn the renders quickly.
    const BV::CompiledPipeline pipeline = compiledPipeline(QUOR_FACE_FIXTURES_BUILT_RESOURCES);
    ASSERT_TRUE(pipeline);
    BV::Frame frame;
    const Tracked found = track(pipeline, frame, picture, box);
    ASSERT_EQ(found.landmarks.size(), TRACKED_LANDMARKS) << "the confidence refused the real face";
    // The engine's landmark set of the face: 93 points with the forehead and irises.
    std::vector<float> coordinates;
    // Flattened to x, y, x, y, so the vector holds twice as many floats as there are landmarks.
    for (const BV::Point<float>& p : found.landmarks) {
        coordinates.push_back(p.x);
        coordinates.push_back(p.y);
    }
    const BV::Landmarks set(coordinates, BV::NonrigidModelData{}, BV::Size<int>{picture.cols, picture.rows});
    ASSERT_EQ(set.points.size(), 93u);
    // The box widened by a tenth on every side: x = 100 and width 50 become 95 and 60, so the
    // range 95 to 155. Landmarks on the chin or the outline may fall slightly outside the
    // detector's box.
    const cv::Rect2f grown(box.x - 0.1f * box.width, box.y - 0.1f * box.height, 1.2f * box.width, 1.2f * box.height);
    for (std::size_t i = 0; i < set.points.size(); ++i)
        EXPECT_TRUE(grown.contains({set.points[i].x, set.points[i].y}))
            << "point " << i << " at " << set.points[i].x << ", " << set.points[i].y;

    // Followed on the same picture, then lost on a grey one.
    for (int n = 0; n < 5; ++n) {
        // No hint is given, so each round starts from the session left by the one before, and a
        // drift would build up over the five rounds until a landmark leaves the grown box.
        const Tracked followed = track(pipeline, frame, picture, {});
        ASSERT_EQ(followed.landmarks.size(), TRACKED_LANDMARKS) << "lost the face after " << n << " frames";
        for (std::size_t i = 0; i < TRACKED_LANDMARKS; ++i)
            EXPECT_TRUE(grown.contains({followed.landmarks[i].x, followed.landmarks[i].y})) << n << ": landmark " << i;
    }
    // Keeps the size of the photograph, so that only the content changes between the frames and
    // the loss is due to the missing face.
    const Tracked lost = track(pipeline, frame, cv::Mat(picture.size(), CV_8UC1, cv::Scalar(128)), {});
    EXPECT_TRUE(lost.landmarks.empty()) << "the face stays on a grey picture";
}

}  // namespace
}  // namespace QuorFaceFixtures
