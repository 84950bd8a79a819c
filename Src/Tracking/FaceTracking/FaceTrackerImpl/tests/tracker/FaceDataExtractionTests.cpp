/*
 * Tests the step that turns a tracked frame's sessions into the face data handed to the rest of
 * the program. A test fills session slots on a frame with small hand-made shapes, runs the
 * extraction through the fixture, and reads back the landmark list, the face list, the shared base
 * mesh and the posed Candide. The frame is the input and the data the output; both live in the
 * fixture and outlast one extraction, so a test can run several in a row and see what is replaced,
 * cleared or left from before. Tests that want a clean input assign a new frame themselves.
 */
#include "Src/BrevantTracking/Processing/MeshTopology.h"
#include "Src/BrevantTracking/Processing/Shape2D.h"
#include "Src/BrevantTracking/Processing/ShapeUtils.h"
#include "Src/BrevantTracking/Face3D/internal/EyeballInspection.h"
#include "Src/BrevantTracking/Tracking/Stages/TrackingSession.h"
#include "Src/FaceModel/Candide/Candide.h"
#include "Src/Tracking/FaceTracking/FaceTrackerImpl/BaseMeshAttachment.h"
#include "Src/Tracking/FaceTracking/FaceTrackerImpl/FaceDataExtraction.h"
#include "testing/facemodel/FaceCoreResources.h"

#include <glm/gtc/matrix_transform.hpp>
#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

namespace BV::Tracking::Face {
namespace {

using Requirement = Parameters::Requirement;

// The sides differ so that a quarter turn of the input shows as swapped sizes in the results.
constexpr int IMAGE_WIDTH = 640;
constexpr int IMAGE_HEIGHT = 480;

// 68 points on a grid inside the image.
Shape2D landmarkShape(float offset = 0) {
    std::vector<Point<float>> points;
    // Four rows of 17 points: the remainder gives the column, the quotient the row. Point 20 is
    // column 3 of row 1, at (212, 170). Without an offset x runs from 200 to 264, and an offset of
    // 100 still keeps it inside the 640 wide image.
    for (int i = 0; i < 68; ++i)
        points.push_back(
            {200.0f + offset + 4.0f * static_cast<float>(i % 17), 150.0f + 20.0f * static_cast<float>(i / 17)});
    Shape2D shape;
    shape.setLocalLandmarks(points);
    return shape;
}

// A two-vertex model whose second vertex lies in the left eye patch, with one
// identity and `expressionUnits` expression units.
Shape3D modelShape(int expressionUnits = 2) {
    MeshTopologyBuilder topology;
    // One triangle that names vertex 0 twice, since the model has only two vertices. The single
    // part covers all three of these indices.
    topology.meshFaces() = {0, 1, 0};
    topology.partNames() = {String("LeftEyePatch")};
    topology.partFacesSeparators() = {0, 3};
    // No vertex positions are given, so both vertices rest at the local origin and a shape's place
    // comes from its transform alone.
    MeshModelBuilder builder(3, 2, expressionUnits, 1);
    builder.setTopology(object_cast<MeshTopology>(topology.build()));
    Shape3D shape;
    shape.setModel(object_cast<MeshModel>(builder.build()));
    return shape;
}

// An eyeball with its single landmark at the local origin. The centre is held only in the
// transform's translation, so comparing transforms is enough to tell where an eye ended up.
RawShape3D eyeball(glm::vec3 centre) {
    RawShape3D eye;
    eye.setLocalLandmarks3D(std::vector<glm::vec3>{glm::vec3(0)});
    eye.transform3D().at(0, 3) = centre.x;
    eye.transform3D().at(1, 3) = centre.y;
    eye.transform3D().at(2, 3) = centre.z;
    EyeballInspection::setRadius(eye, 2.0);
    return eye;
}

RawShape3D computedFrom(const Shape3D& mesh) { return ShapeUtils::computeMesh(mesh); }

// The translation is the fourth column, addressed as row, then column.
glm::vec3 translationOf(const SimilarityTransform3D<float>& t) { return {t.at(0, 3), t.at(1, 3), t.at(2, 3)}; }

// A camera whose pose is a pure shift. It is set up against a scratch frame, so that the fixture's
// own frame, the input of the extraction, is not touched.
TrackerCamera cameraAt(glm::vec3 translation, std::uint32_t inputTransform = 0) {
    CameraInfo info;
    info.setInputTransform(RectTransform(inputTransform));
    info.setPose(glm::translate(glm::mat4(1.0f), translation));
    TrackerCamera camera;
    Frame scratch;
    camera.updateCameraInfo(info, scratch);
    return camera;
}

// The version defaults to 3, which differs from the 0 an unstamped base mesh keeps, so a test can
// see whether the extraction wrote it.
Parameters requiring(Parameters::RequirementMask mask, std::int32_t version = 3) {
    Parameters parameters;
    parameters.requirementMask = mask;
    parameters.faceMeshVersion = version;
    return parameters;
}

class FaceDataExtraction : public ::testing::Test {
protected:
    void SetUp() override { Testing::registerFaceCoreResources(); }

    // The reference points into the frame's session list: finish filling one session before adding
    // the next or replacing the frame.
    TrackingSession& addSession() { return TrackingSession::getOrCreateSessions(frame).emplace_back(); }
    // The scale is a divisor: landmarks and image size come out divided by it, so 2 halves them.
    void extract(const Parameters& parameters, const TrackerCamera& camera = TrackerCamera(), double scale = 1.0) {
        extractFaceTrackingData(frame, {IMAGE_WIDTH, IMAGE_HEIGHT}, scale, data, parameters, camera);
    }

    Frame frame;
    FaceTrackingData data;
};

// Walks a table of requirement masks against filled slots. A missing landmark set, or a missing
// mesh or base mesh when the scene mesh is required, drops the whole face; a missing skull or
// eyeball only leaves that field empty.
TEST_F(FaceDataExtraction, SessionsGiveFacesByTheirSlotsAndTheRequirements) {
    enum Slots : unsigned {
        LANDMARKS = 1u << 0,
        MESH = 1u << 1,
        LEFT = 1u << 2,
        RIGHT = 1u << 3,
        SKULL = 1u << 4,
        // Fills the same slot as LANDMARKS, but with a shape that has no points, so a case sets
        // one of the two bits and not both.
        EMPTY_LANDMARKS = 1u << 5,
    };
    struct Case {
        const char* name;
        Parameters::RequirementMask requirements;
        unsigned slots;
        bool baseMeshOnFrame;
        bool face;
        bool mesh;
        // 0 none, 1 the skull slot's shape, 2 computed from the mesh fit
        int rawMesh;
        // One flag serves both eyes because they come as a pair: with only the left eyeball
        // present, neither is given.
        bool eyes;
    };
    const Case cases[] = {
        {"landmarks only", Requirement::LANDMARKS, LANDMARKS | MESH | LEFT | RIGHT | SKULL, true, true, false, 0,
         false},
        {"no landmark slot", Requirement::LANDMARKS, MESH, true, false, false, 0, false},
        {"landmark slot without points", Requirement::LANDMARKS, EMPTY_LANDMARKS, true, false, false, 0, false},
        {"scene mesh without the mesh slot", Requirement::SCENE_FACE_MESH, LANDMARKS, true, false, false, 0, false},
        {"scene mesh", Requirement::SCENE_FACE_MESH, LANDMARKS | MESH, true, true, true, 2, false},
        {"scene mesh without a base mesh", Requirement::SCENE_FACE_MESH, LANDMARKS | MESH, false, false, false, 0,
         false},
        {"skull without the skull slot", Requirement::SKULL | Requirement::EYEBALLS, LANDMARKS | MESH | LEFT | RIGHT,
         true, true, true, 0, true},
        {"skull", Requirement::SKULL, LANDMARKS | MESH | SKULL, true, true, true, 1, false},
        {"eyes with one eyeball", Requirement::EYEBALLS, LANDMARKS | LEFT, true, true, false, 0, false},
        {"eyes", Requirement::EYEBALLS, LANDMARKS | LEFT | RIGHT, true, true, false, 0, true},
        {"eyes and face mesh", Requirement::EYEBALLS | Requirement::FACE_MESH, LANDMARKS | MESH | LEFT | RIGHT, true,
         true, true, 2, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Both are renewed so that no session or face of the case before can satisfy this one.
        frame = Frame();
        data = FaceTrackingData();
        TrackingSession& session = addSession();
        const Shape3D mesh = modelShape();
        // Three points against the model's two vertices, so the landmark count alone tells a skull
        // from a mesh computed from the fit.
        RawShape3D skull;
        skull.setLocalLandmarks3D(std::vector<glm::vec3>(3, glm::vec3(1)));
        const RawShape3D left = eyeball({1, 0, 0});
        const RawShape3D right = eyeball({-1, 0, 0});
        if (c.slots & LANDMARKS)
            session.setShape(SessionSlot::LANDMARKS, landmarkShape());
        if (c.slots & EMPTY_LANDMARKS)
            session.setShape(SessionSlot::LANDMARKS, Shape2D());
        if (c.slots & MESH)
            session.setShape(SessionSlot::FACE_MESH, mesh);
        if (c.slots & LEFT)
            session.setShape(SessionSlot::LEFT_EYEBALL, left);
        if (c.slots & RIGHT)
            session.setShape(SessionSlot::RIGHT_EYEBALL, right);
        if (c.slots & SKULL)
            session.setShape(SessionSlot::SKULL, skull);
        const auto frameMesh = std::make_shared<BaseFaceMesh>();
        if (c.baseMeshOnFrame)
            BaseMeshAttachment::setBaseMesh(frame, frameMesh);
        // Stands for a mesh left by an earlier frame. It separates a field that was left alone
        // from one that was cleared to null.
        const auto earlierMesh = std::make_shared<BaseFaceMesh>();
        data.baseFaceMesh = earlierMesh;

        extract(requiring(c.requirements));

        const bool meshRequired = (c.requirements & Requirement::BASE_FACE_MESH_USERS) != 0;
        // Three outcomes: a requirement that uses the base mesh takes the frame's, or null if the
        // frame has none, while any other requirement leaves the earlier mesh in place.
        EXPECT_EQ(data.baseFaceMesh, meshRequired ? (c.baseMeshOnFrame ? frameMesh : nullptr) : earlierMesh);
        // The requested version is written into the frame's own mesh object, which is shared and
        // not copied.
        EXPECT_EQ(frameMesh->version, meshRequired && c.baseMeshOnFrame ? 3 : 0);
        ASSERT_EQ(data.faceLandmarks.size(), c.face ? 1u : 0u);
        // The two lists run in parallel: the same index means the same face.
        ASSERT_EQ(data.faces.size(), data.faceLandmarks.size());
        EXPECT_EQ(data.isCandideFound, c.face);
        if (!c.face)
            continue;
        const FaceData& face = data.faces[0];
        // The fit is passed on as the very object in the slot, unlike the raw mesh and eyes, which
        // are placed by the camera pose.
        EXPECT_EQ(face.mesh.isSameObject(mesh), c.mesh);
        EXPECT_EQ(face.mesh.isNone(), !c.mesh);
        // Placed shapes are the slots' shapes moved by the pose, which is identity here.
        EXPECT_EQ(face.rawMesh.isNone(), c.rawMesh == 0);
        if (c.rawMesh != 0) {
            EXPECT_EQ(face.rawMesh.getLandmarkCount(),
                      (c.rawMesh == 1 ? skull : computedFrom(mesh)).getLandmarkCount());
        }
        EXPECT_EQ(face.leftEye.isNone(), !c.eyes);
        EXPECT_EQ(face.rightEye.isNone(), !c.eyes);
        if (c.eyes) {
            EXPECT_EQ(face.leftEye.getTransform3D(), left.getTransform3D());
            EXPECT_EQ(face.rightEye.getTransform3D(), right.getTransform3D());
        }
    }
}

// With the camera shifted by 10.4, the raw mesh and eyes take the shift whole: the left eye goes
// from 1 to 11.4, the right from -1 to 9.4. The perspective fit does not: it starts at 5 and is
// expected at 6.
TEST_F(FaceDataExtraction, CameraPosePlacesMeshesEyesAndThePerspectiveFit) {
    TrackingSession& session = addSession();
    session.setShape(SessionSlot::LANDMARKS, landmarkShape());
    Shape3D perspective = modelShape();
    perspective.transform3D().at(0, 3) = 5;
    session.setShape(SessionSlot::PERSPECTIVE_CANDIDE, perspective);
    session.setShape(SessionSlot::FACE_MESH, modelShape());
    session.setShape(SessionSlot::LEFT_EYEBALL, eyeball({1, 2, 3}));
    session.setShape(SessionSlot::RIGHT_EYEBALL, eyeball({-1, 2, 3}));
    BaseMeshAttachment::setBaseMesh(frame, std::make_shared<BaseFaceMesh>());

    extract(requiring(Requirement::FACE_MESH | Requirement::EYEBALLS), cameraAt({10.4f, 0, 0}));

    ASSERT_EQ(data.faces.size(), 1u);
    const Landmarks& landmarks = data.faceLandmarks[0];
    EXPECT_TRUE(landmarks.isPerspectiveCandideSet);
    const glm::vec3 perspectiveAt = translationOf(landmarks.perspectiveCandideData.transform);
    EXPECT_NEAR(perspectiveAt.x, 6.0f, 1e-5f);
    EXPECT_EQ(perspectiveAt.y, 0.0f);
    const FaceData& face = data.faces[0];
    EXPECT_NEAR(translationOf(face.rawMesh.getTransform3D()).x, 10.4f, 1e-5f);
    EXPECT_NEAR(translationOf(face.leftEye.getTransform3D()).x, 11.4f, 1e-5f);
    EXPECT_NEAR(translationOf(face.rightEye.getTransform3D()).x, 9.4f, 1e-5f);
    // The eye-patch vertex (local origin) is pushed onto the left eyeball's sphere.
    const glm::vec3 eyelid = applySimilarity(face.rawMesh.getTransform3D(), face.rawMesh.getLocalLandmarks3D()[1]);
    // Left where the mesh puts it, the vertex would be offset by (1, 2, 3) from the eyeball's
    // centre, about 3.74 away. A distance of 2, the radius set in eyeball, shows that it was
    // moved.
    EXPECT_NEAR(glm::length(eyelid - translationOf(face.leftEye.getTransform3D())), 2.0f, 1e-4f);
    // Without a perspective fit the flag stays down.
    frame = Frame();
    // The data still holds the face from above with its flag raised, so this also checks that the
    // old entry is not reused.
    addSession().setShape(SessionSlot::LANDMARKS, landmarkShape());
    extract(requiring(Requirement::LANDMARKS));
    EXPECT_FALSE(data.faceLandmarks.at(0).isPerspectiveCandideSet);
}

TEST_F(FaceDataExtraction, LandmarksAreScaledToTheTextureOnTheUprightSize) {
    struct Case {
        std::uint32_t inputTransform;
        double scale;
        Size<int> size;
    };
    // Scale 2 turns 640x480 into 320x240; transform 1 swaps the sides, transform 2 keeps them.
    const Case cases[] = {
        {0, 1.0, {IMAGE_WIDTH, IMAGE_HEIGHT}},
        {0, 2.0, {IMAGE_WIDTH / 2, IMAGE_HEIGHT / 2}},
        {1, 1.0, {IMAGE_HEIGHT, IMAGE_WIDTH}},
        {2, 1.0, {IMAGE_WIDTH, IMAGE_HEIGHT}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.scale);
        SCOPED_TRACE(c.inputTransform);
        frame = Frame();
        TrackingSession& session = addSession();
        session.setShape(SessionSlot::LANDMARKS, landmarkShape());
        session.setShape(SessionSlot::CANDIDE, modelShape());
        extract(requiring(Requirement::LANDMARKS), cameraAt(glm::vec3(0), c.inputTransform), c.scale);
        ASSERT_EQ(data.faceLandmarks.size(), 1u);
        const Landmarks& landmarks = data.faceLandmarks[0];
        EXPECT_EQ(landmarks.size, c.size);
        // Point 0 lies at (200, 150), so scale 2 must give (100, 75).
        const Point<float> first = landmarkShape().getLandmark2D(0);
        EXPECT_FLOAT_EQ(landmarks.points[0].x, first.x / static_cast<float>(c.scale));
        EXPECT_FLOAT_EQ(landmarks.points[0].y, first.y / static_cast<float>(c.scale));
        // The fit's origin moves to the bottom of the upright image.
        const float uprightHeight = static_cast<float>(c.inputTransform & 1u ? IMAGE_WIDTH : IMAGE_HEIGHT);
        // The fit starts with no vertical shift, so the expected value is the upright height
        // itself: 480, then 240 at scale 2, then 640 for the swapped sides.
        EXPECT_FLOAT_EQ(landmarks.candideData.transform.at(1, 3), uprightHeight / static_cast<float>(c.scale));
    }
}

TEST_F(FaceDataExtraction, FitsBecomeCandideBlocksWithRepairedActionUnits) {
    struct Case {
        int expressionUnits;
        std::size_t actionUnits;
    };
    // Thirteen units are an older layout and gain the missing one; other lengths stay.
    const Case cases[] = {{13, NonrigidModelConstants::ACTION_UNIT_COUNT}, {14, 14}, {2, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expressionUnits);
        Shape3D fit = modelShape(c.expressionUnits);
        fit.identityWeights()[0] = 0.5f;
        // Every weight equals its index, so unit 1 reading 1 below shows that filling up a list of
        // thirteen does not push the leading units along.
        for (std::size_t i = 0; i < fit.expressionWeights().size(); ++i)
            fit.expressionWeights()[i] = static_cast<float>(i);
        fit.transform3D().at(2, 3) = 7;
        const NonrigidModelData block = nonrigidModelDataOf(fit);
        EXPECT_EQ(block.transform, fit.getTransform3D());
        EXPECT_EQ(block.shapeUnits, std::vector<float>{0.5f});
        ASSERT_EQ(block.actionUnits.size(), c.actionUnits);
        EXPECT_EQ(block.actionUnits[1], 1.0f);
    }
    // A fit that is none gives a default block instead of failing.
    const NonrigidModelData none = nonrigidModelDataOf(Shape3D(None{}));
    EXPECT_EQ(none, NonrigidModelData());
}

TEST_F(FaceDataExtraction, FirstFacePosesTheCandideAndAnEmptyFrameLeavesItAlone) {
    const auto candide = Candide::allocSharedCandide(true);
    const std::vector<glm::vec2> unposed = candide->getOrthogonalProjection();
    data.candide = candide;
    // Leftovers of an earlier frame, which an extraction without sessions must clear while the
    // Candide keeps both its identity and its pose.
    data.faceLandmarks.resize(2);
    data.faces.resize(2);
    data.isCandideFound = true;

    extract(requiring(Requirement::LANDMARKS));
    EXPECT_FALSE(data.isCandideFound);
    EXPECT_TRUE(data.faceLandmarks.empty());
    EXPECT_TRUE(data.faces.empty());
    EXPECT_EQ(data.candide, candide);
    EXPECT_EQ(candide->getOrthogonalProjection(), unposed);

    for (float offset : {0.0f, 100.0f}) {
        TrackingSession& session = addSession();
        session.setShape(SessionSlot::LANDMARKS, landmarkShape(offset));
        Shape3D fit = modelShape();
        // The two fits sit at 50 and 150, so posing the Candide from the second face would give
        // another projection.
        fit.transform3D().at(0, 3) = 50 + offset;
        session.setShape(SessionSlot::CANDIDE, fit);
    }
    extract(requiring(Requirement::LANDMARKS));
    ASSERT_EQ(data.faceLandmarks.size(), 2u);
    EXPECT_EQ(data.faces.size(), 2u);
    // Faces keep the order of their sessions: first points at x 200 and 300.
    EXPECT_LT(data.faceLandmarks[0].points[0].x, data.faceLandmarks[1].points[0].x);
    // The caller's Candide object is posed in place, not exchanged for a new one, so whoever
    // shares it sees the new pose.
    EXPECT_EQ(data.candide, candide);
    EXPECT_EQ(candide->getOrthogonalProjection(),
              data.faceLandmarks[0].getCandideWithParams()->getOrthogonalProjection());
    // Guards the comparison above, which would also hold if neither Candide had been posed.
    EXPECT_NE(candide->getOrthogonalProjection(), unposed);
}

// A mesh operation that throws leaves the extraction: the faces appended so far stay, the
// landmark list is the last frame's, and the next extraction starts afresh.
TEST_F(FaceDataExtraction, AFailedExtractionKeepsTheLastFramesLandmarks) {
    // The offset puts the first point at x 300, against 200 in the next frame, so old and new
    // landmarks cannot be confused.
    addSession().setShape(SessionSlot::LANDMARKS, landmarkShape(100.0f));
    extract(requiring(Requirement::LANDMARKS));
    ASSERT_EQ(data.faceLandmarks.size(), 1u);
    const Landmarks last = data.faceLandmarks[0];

    frame = Frame();
    // Needed to reach the failure: without a base mesh this requirement yields no face at all.
    BaseMeshAttachment::setBaseMesh(frame, std::make_shared<BaseFaceMesh>());
    TrackingSession& good = addSession();
    good.setShape(SessionSlot::LANDMARKS, landmarkShape());
    good.setShape(SessionSlot::FACE_MESH, modelShape());
    TrackingSession& broken = addSession();
    broken.setShape(SessionSlot::LANDMARKS, landmarkShape());
    broken.setShape(SessionSlot::FACE_MESH, Shape3D());  // no model: its mesh cannot be computed
    EXPECT_THROW(extract(requiring(Requirement::SCENE_FACE_MESH)), std::logic_error);
    // The broken session's face is already in the list when its mesh fails, so two faces stand
    // beside one landmark set. After a throw the lists must not be paired by index.
    EXPECT_EQ(data.faces.size(), 2u);
    ASSERT_EQ(data.faceLandmarks.size(), 1u);
    EXPECT_EQ(data.faceLandmarks[0].points, last.points);

    // Only the broken session goes. The data keeps its two leftover faces, so a count of one below
    // proves that the list was restarted and not appended to.
    TrackingSession::getOrCreateSessions(frame).pop_back();
    extract(requiring(Requirement::SCENE_FACE_MESH));
    ASSERT_EQ(data.faceLandmarks.size(), 1u);
    EXPECT_EQ(data.faces.size(), 1u);
    EXPECT_EQ(data.faceLandmarks[0].points[0].x, landmarkShape().getLandmark2D(0).x);
}

}  // namespace
}  // namespace BV::Tracking::Face
