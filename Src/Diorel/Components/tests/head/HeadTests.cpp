// The Head on frames made here in place of the face tracker: its settings and their
// rules, the scene-file form, what it asks of the tracker, where it puts its object, when
// it hides it, and the face queries of scripts.

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Src/BrevantTracking/Math/SimilarityTransform.h"
#include "Src/Common/ExceptionBase.h"
#include "Src/Diorel/Components/FaceVisuals/IFaceCounter.h"
#include "Src/Diorel/Components/Tracking/Head.h"
#include "Src/Diorel/Infrastructure/ClientInterfaceSystem.h"
#include "Src/Diorel/Infrastructure/SceneSystems.h"
#include "Src/Diorel/Primitives/TrackingFrame.h"
#include "Src/Diorel/Primitives/Texture.h"
#include "Src/Diorel/Primitives/TextureProvider.h"
#include "Src/Diorel/Resources/FaceLandmarksProvider.h"
#include "Src/Diorel/Core/Serialization/BinaryDeserializer.h"
#include "Src/Diorel/Core/Serialization/BinarySerializer.h"
#include "Src/Diorel/Core/Transform.h"
#include "Src/Diorel/tests/support/SceneTestSupport.h"
#include "Src/FaceModel/Candide/Candide.h"
#include "Src/FaceModel/FaceData.h"
#include "Src/FaceModel/Landmarks/Landmarks.h"
#include "Src/Tracking/Parameters/TrackingParameters.h"
#include "testing/engine/LogCapture.h"
#include "testing/facemodel/FaceCoreResources.h"

using namespace BV::Diorel;
using BV::Diorel::Components::Head;
using Requirement = BV::Tracking::Face::Parameters::Requirement;

namespace {

// Landmarks and face data are separate lists here, so a test has to size both to describe one
// complete face; filling just one makes a face that is known to some queries and unknown to
// others. Indexes past either list give null. The pointers handed out point into the vectors, so
// assigning or resizing a list ends their validity.
class FaceFrame final : public Infrastructure::ITrackingFrame {
public:
    int32_t getCameraType() const override { return 0; }
    // Counts landmarks, not face data: with one entry in `faces` and no landmarks this is 0 while
    // getFaceDataCount() is 1.
    std::size_t getFaceCount() const override { return landmarks.size(); }
    std::optional<Infrastructure::ExpressionState> getExpression(std::size_t, int32_t) const override {
        return std::nullopt;
    }
    std::size_t getFaceLandmarkCount() const override { return landmarks.size(); }
    const BV::Landmarks* getFaceLandmarks(std::size_t i) const override {
        return i < landmarks.size() ? &landmarks[i] : nullptr;
    }
    std::size_t getFaceDataCount() const override { return faces.size(); }
    const BV::FaceData* getFaceData(std::size_t i) const override { return i < faces.size() ? &faces[i] : nullptr; }
    // Null until a test sets a mesh, and that null is itself a case: HeadCenter then sits at a
    // fixed offset from the Candide instead of on the raw face shape.
    const BV::BaseFaceMesh* getBaseFaceMesh() const override { return baseMesh.get(); }

    std::vector<BV::Landmarks> landmarks;
    std::vector<BV::FaceData> faces;
    std::shared_ptr<BV::BaseFaceMesh> baseMesh;
};

// A face whose perspective Candide sits at `pose`, with two landmarks in a 200 × 100 image.
BV::Landmarks faceAt(const BV::SimilarityTransform3D<float>& pose, bool perspective = true) {
    BV::Landmarks landmarks;
    // Points are in pixels, and the script queries divide them by the image size: {20, 10} reads
    // as (0.1, 0.1) and {60, 30} as (0.3, 0.3).
    landmarks.points = {{20, 10}, {60, 30}};
    landmarks.size = {200, 100};
    // With false the pose is still filled in, so a Head that hides its object does so because of
    // this flag and not for want of a transform.
    landmarks.isPerspectiveCandideSet = perspective;
    landmarks.perspectiveCandideData.transform = pose;
    return landmarks;
}

BV::SimilarityTransform3D<float> translation(glm::vec3 t) {
    BV::SimilarityTransform3D<float> pose;
    // Indexes are row, then column, so the offset goes in the last column. The other entries keep
    // their defaults, and the CandideCenter case relies on those giving an identity rotation.
    pose.at(0, 3) = t.x;
    pose.at(1, 3) = t.y;
    pose.at(2, 3) = t.z;
    return pose;
}

BV::RawShape3D shapeAt(glm::vec3 t) {
    BV::RawShape3D shape;
    // Just the transform is set. The shape carries no expression weights, which the expression
    // query test needs to reach its "too big index" warning.
    shape.transform3D() = translation(t);
    return shape;
}

void expectNear(glm::vec3 got, glm::vec3 want, const std::string& what) {
    EXPECT_NEAR(got.x, want.x, 1e-4) << what;
    EXPECT_NEAR(got.y, want.y, 1e-4) << what;
    EXPECT_NEAR(got.z, want.z, 1e-4) << what;
}

// Turns a throw into a comparable string: the message of the exception, or "" when the action
// finishes. Matching a message therefore also proves that the call threw. Anything not derived
// from std::exception passes through and fails the test.
std::string failureOf(const std::function<void()>& action) {
    try {
        action();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "";
}

// A scene with one object carrying one Head, plus the frame to feed it. Members are destroyed in
// reverse order, so the scene goes last, after the references to the head and its object are
// dropped.
struct HeadScene {
    HeadScene() {
        BV::Testing::registerFaceCoreResources();
        object = scene->addSceneObject("Head");
        head = std::make_shared<Head>(BV::uid());
        object->addComponent(head);
    }
    // One frame: the tracked test, then the placement while the object is on.
    void run(bool withData = true) {
        // The system gets the frame before the head does, because the head's face queries look the
        // frame up there. Both must be given the same pointer, or the queries and the placement
        // would speak of different frames.
        scene->getSystem<Infrastructure::TrackingSystem>()->update(withData ? &frame : nullptr);
        head->onTrackingDataUpdated(withData ? &frame : nullptr);
        // onTrackingDataUpdated has just decided whether the object is on, so a face that returns
        // is placed in the same run, and a lost one skips onUpdate and leaves the transform
        // untouched.
        if (object->isSystemEnabled())
            head->onUpdate();
    }
    glm::vec3 position() const { return head->getTransform()->getLocalPosition(); }

    std::unique_ptr<Scene> scene = Testing::makeScene(25);
    std::shared_ptr<SceneObject> object;
    std::shared_ptr<Head> head;
    FaceFrame frame;
};

// A texture provider without a picture; with the face base, a picked picture's face.
class PlainTexture : public Resources::TextureProvider {
public:
    explicit PlainTexture(Scene* scene) : TextureProvider(scene) {}
    void write(Serialization::ISerializationContext*) override {}
    void clear() override {}
    void visit(Resources::IResourceProviderVisitor*) override {}
    void load(Resources::LoadHint) override {}
    BV::Graphics::INativeTexture* acquireInternal() override { return nullptr; }
};
// The landmarks base is all that sets this apart from PlainTexture, so it is what makes
// setExternalFaceTexture accept this provider and refuse the plain one.
class PickedFace final : public PlainTexture, public Resources::FaceLandmarksProvider {
public:
    using PlainTexture::PlainTexture;
};

// Gives the bytes of one "head" block, the name readInto opens again. Head::write checks the
// barycentric weights, so a bad sum throws out of here and no bytes are returned.
std::vector<char> written(Head& head) {
    Serialization::BinarySerializer writer;
    writer.begin("head");
    head.write(&writer);
    writer.end();
    std::vector<char> bytes;
    writer.close(bytes);
    return bytes;
}

// Fills an existing head from bytes. Rules checked while reading throw from here, so callers
// expecting a refusal wrap this call in failureOf.
void readInto(Head& head, const std::vector<char>& bytes, Scene* scene) {
    Serialization::BinaryDeserializer reader(bytes, scene);
    reader.begin("head");
    head.read(&reader);
    reader.end();
}

}  // namespace

TEST(Head, SettersKeepTheirRanges) {
    HeadScene s;
    Head& head = *s.head;
    EXPECT_EQ(head.getFaceIndex(), 0);
    EXPECT_EQ(head.getAttachmentPointType(), AttachmentPointType::HeadCenter);
    EXPECT_EQ(head.getFaceMeshVersion(), -1);
    // The starting -1 lies outside the 0 to 1 that the setter can store, so once a scale has been
    // set, this value cannot be reached again through the setter.
    EXPECT_EQ(head.getMinFaceScale(), -1.0f);
    EXPECT_FALSE(head.getHeadDebugRendering());
    EXPECT_FALSE(head.getEnhanceWithNativeAR());
    EXPECT_EQ(head.getFaceMeshSource(), BV::BaseFaceMesh::Source::FaceMorph);

    head.setFaceIndex(127);
    EXPECT_EQ(head.getFaceIndex(), 127);
    // Valid indexes run from 0 to 127. Both neighbours of that range throw, and the check after
    // the loop shows that a refused index leaves the earlier 127 in place.
    for (int bad : {128, -1})
        EXPECT_EQ(failureOf([&] { head.setFaceIndex(bad); }), "Face index is out of range") << bad;
    EXPECT_EQ(head.getFaceIndex(), 127);
    // Unlike the face index, a scale out of range is clamped silently: 2.0 becomes 1.0 and -0.5
    // becomes 0.0.
    head.setMinFaceScale(2.0f);
    EXPECT_EQ(head.getMinFaceScale(), 1.0f);
    head.setMinFaceScale(-0.5f);
    EXPECT_EQ(head.getMinFaceScale(), 0.0f);
    // An unknown name throws before anything is stored, so the type remains HeadCenter.
    EXPECT_EQ(failureOf([&] { head.setAttachmentPointTypeStr("Nose"); }), "N\\A");
    EXPECT_EQ(head.getAttachmentPointType(), AttachmentPointType::HeadCenter);
    head.setAttachmentPointTypeStr("TriangleBarycentric");
    EXPECT_EQ(head.getAttachmentPointType(), AttachmentPointType::TriangleBarycentric);
}

TEST(Head, AttachmentTypesAskForTheirFaceMeshVersion) {
    {
        HeadScene s;
        // The version starts unknown at -1, and this type fixes it at 2. From then on a type that
        // needs another version is refused.
        s.head->setAttachmentPointType(AttachmentPointType::FaceMeshCenter);
        EXPECT_EQ(s.head->getFaceMeshVersion(), 2);
        EXPECT_EQ(failureOf([&] { s.head->setAttachmentPointType(AttachmentPointType::LeftEyeballCenter); }),
                  "Eyeballs aren't supported for legacy Face Mesh");
        // The refused call has still stored the new type; what stays as it was is the mesh
        // version. Callers that catch the exception cannot assume the head is unchanged.
        EXPECT_EQ(s.head->getAttachmentPointType(), AttachmentPointType::LeftEyeballCenter);
        EXPECT_EQ(s.head->getFaceMeshVersion(), 2);
    }
    {
        HeadScene s;
        // Chosen first, an eyeball type fixes version 3 and asks the tracker for eyeballs alone.
        // The later switch to FaceMeshCenter would need version 2, so it throws.
        s.head->setAttachmentPointType(AttachmentPointType::RightEyeballCenter);
        EXPECT_EQ(s.head->getFaceMeshVersion(), 3);
        BV::TrackingParameters parameters;
        s.head->updateTrackingParameters(parameters);
        EXPECT_EQ(parameters.faceParameters.requirementMask, Requirement::EYEBALLS);
        EXPECT_EQ(parameters.faceParameters.faceMeshVersion, 3);
        EXPECT_EQ(failureOf([&] { s.head->setAttachmentPointType(AttachmentPointType::FaceMeshCenter); }),
                  "Face Mesh version can be changed only from unknown value");
        EXPECT_EQ(s.head->getFaceMeshVersion(), 3);
    }
    // CandideCenter needs no face mesh and leaves the version at -1. A need for expression weights
    // adds the FACE_MESH bit and version 2, and both bits must then survive together in the mask.
    for (bool expressions : {true, false}) {
        HeadScene s;
        if (expressions)
            s.head->setNeedsExpressionWeights();
        s.head->setAttachmentPointType(AttachmentPointType::CandideCenter);
        EXPECT_EQ(s.head->getFaceMeshVersion(), expressions ? 2 : -1);
        BV::TrackingParameters parameters;
        s.head->updateTrackingParameters(parameters);
        EXPECT_EQ(
            parameters.faceParameters.requirementMask,
            expressions ? Requirement::FACE_MESH | Requirement::CANDIDE_PERSPECTIVE : Requirement::CANDIDE_PERSPECTIVE);
    }
}

TEST(Head, TrackingParametersGetEnoughFacesAndTheSmallestScale) {
    struct Case {
        int32_t faceIndex;
        uint64_t before;
        uint64_t after;
    };
    // The last index comes only from a scene file; it asks for 128 faces, not 4 billion.
    for (const Case& c : {Case{1, 3, 3}, Case{4, 3, 5}, Case{-2, 1, 128}}) {
        HeadScene s;
        Head fromFile{BV::uid()};
        // The setter refuses -2, so that case uses a head read from bytes. It belongs to no
        // object, which updateTrackingParameters does not need.
        Head& head = c.faceIndex >= 0 ? *s.head : fromFile;
        BV::TrackingParameters parameters;
        parameters.faceParameters.numberOfFaces = c.before;
        if (c.faceIndex >= 0) {
            s.head->setFaceIndex(c.faceIndex);
        } else {
            Serialization::BinarySerializer writer;
            writer.begin("head");
            writer.writeUInt32(Serialization::Key("faceIndex"), static_cast<uint32_t>(c.faceIndex));
            writer.end();
            std::vector<char> raw;
            writer.close(raw);
            readInto(fromFile, raw, s.scene.get());
        }
        head.updateTrackingParameters(parameters);
        EXPECT_EQ(parameters.faceParameters.numberOfFaces, c.after) << c.faceIndex;
    }
    HeadScene s;
    BV::TrackingParameters parameters;
    // Several components may write to the same parameters, so the smaller height wins: 0.04
    // replaces 0.06. The scene-file test covers the other direction.
    parameters.faceParameters.minFaceHeight = 0.06f;
    s.head->setMinFaceScale(0.04f);
    s.head->updateTrackingParameters(parameters);
    EXPECT_FLOAT_EQ(parameters.faceParameters.minFaceHeight, 0.04f);
    EXPECT_EQ(s.head->getTrackingRequirement(), 1u);
}

TEST(Head, SceneFileFormKeepsTheRulesOfItsFields) {
    struct Case {
        float w0, w1, w2;
        bool passes;
    };
    // The weights are checked with some slack when the head is written, not when they are set. 0.3
    // + 0.3 + 0.395 = 0.995 passes, 0.9 does not, and neither do weights of all zeros.
    for (const Case& c : {Case{0.3f, 0.3f, 0.395f, true}, Case{0.3f, 0.3f, 0.3f, false}, Case{0, 0, 0, false}}) {
        HeadScene s;
        s.head->setAttachmentPointType(AttachmentPointType::TriangleBarycentric);
        s.head->setAttachedBarycentricVertexIndexes(1, 2, 3);
        s.head->setAttachedBarycentricVertexWeights(c.w0, c.w1, c.w2);
        const std::string failure = failureOf([&] { written(*s.head); });
        EXPECT_EQ(failure, c.passes ? "" : "Head Binding: sum of weights should be equal to 1.0") << c.w2;
    }

    HeadScene s;
    s.head->setAttachmentPointType(AttachmentPointType::TriangleBarycentric);
    s.head->setAttachedBarycentricVertexIndexes(4, 5, 6);
    s.head->setAttachedBarycentricVertexWeights(0.5f, 0.25f, 0.25f);
    s.head->setFaceIndex(3);
    s.head->setMinFaceScale(0.5f);
    s.head->setHeadDebugRendering(true);
    Head copy{BV::uid()};
    readInto(copy, written(*s.head), s.scene.get());
    EXPECT_EQ(copy.getFaceIndex(), 3);
    EXPECT_EQ(copy.getAttachmentPointType(), AttachmentPointType::TriangleBarycentric);
    // The getter fills these through references, so they need no starting values.
    int32_t i0, i1, i2;
    copy.getAttachedBarycentricVertexIndexes(i0, i1, i2);
    EXPECT_EQ(std::vector<int32_t>({i0, i1, i2}), std::vector<int32_t>({4, 5, 6}));
    EXPECT_EQ(copy.getMinFaceScale(), 0.5f);
    EXPECT_TRUE(copy.getHeadDebugRendering());
    // The triangle type asks for no mesh version, so the unknown value makes the round trip too.
    EXPECT_EQ(copy.getFaceMeshVersion(), -1);

    // Read without clamping, handed to the tracker as the smaller of the two.
    Serialization::BinarySerializer writer;
    writer.begin("head");
    writer.writeFloat(Serialization::Key("minFaceScale"), 2.0f);
    // This type together with mesh version 2 breaks the eyeball rule. The setters are not involved
    // here, so the throw shows that reading enforces the rule by itself.
    writer.writeInt32(Serialization::Key("attachmentPointType"), 4);
    writer.writeInt32(Serialization::Key("faceMeshVersion"), 2);
    writer.end();
    std::vector<char> bytes;
    writer.close(bytes);
    Head legacy{BV::uid()};
    EXPECT_EQ(failureOf([&] { readInto(legacy, bytes, s.scene.get()); }),
              "Eyeballs aren't supported for legacy Face Mesh");
    Head scaled{BV::uid()};
    Serialization::BinarySerializer scaleWriter;
    scaleWriter.begin("head");
    scaleWriter.writeFloat(Serialization::Key("minFaceScale"), 2.0f);
    scaleWriter.end();
    std::vector<char> scaleBytes;
    scaleWriter.close(scaleBytes);
    readInto(scaled, scaleBytes, s.scene.get());
    // The setter would have made this 1.0. The raw 2.0 does no harm to the request, since the
    // smaller of 2.0 and 0.06 is 0.06.
    EXPECT_EQ(scaled.getMinFaceScale(), 2.0f);
    BV::TrackingParameters parameters;
    parameters.faceParameters.minFaceHeight = 0.06f;
    scaled.updateTrackingParameters(parameters);
    EXPECT_FLOAT_EQ(parameters.faceParameters.minFaceHeight, 0.06f);
}

TEST(Head, PlacesItsObjectOnTheFace) {
    const float t = 3.0f;
    {
        HeadScene s;
        s.frame.landmarks = {faceAt(translation({0, 0, t}))};
        s.frame.faces.resize(1);
        s.run();
        EXPECT_TRUE(s.object->isSystemEnabled());
        // The pose is scaled by 10.4 and then shifted by (0, -7.5, -9): with z = 3 that gives 31.2
        // - 9 = 22.2.
        expectNear(s.position(), {0, -7.5f, 10.4f * t - 9}, "HeadCenter");
        s.head->setAttachmentPointType(AttachmentPointType::CandideCenter);
        s.run();
        // CandideCenter uses the same scale without the shift, so z is 31.2.
        expectNear(s.position(), {0, 0, 10.4f * t}, "CandideCenter");
        const glm::quat r = s.head->getRotation();
        // A quaternion and its negative are the same rotation, so the sign of w is ignored.
        EXPECT_NEAR(std::abs(r.w), 1.0f, 1e-5) << "identity rotation";
    }
    {
        // A pose whose rotation block is zero gives the identity rotation.
        HeadScene s;
        BV::SimilarityTransform3D<float> flat = translation({1, 2, 3});
        // Clears the rotation and scale but keeps the offset in the last column. No direction can
        // be taken from such a block, so the head must answer with exactly the identity, while the
        // position is still 10.4 times (1, 2, 3).
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c)
                flat.at(r, c) = 0;
        s.frame.landmarks = {faceAt(flat)};
        s.frame.faces.resize(1);
        s.head->setAttachmentPointType(AttachmentPointType::CandideCenter);
        s.run();
        const glm::quat r = s.head->getRotation();
        EXPECT_EQ(r, glm::quat(1, 0, 0, 0));
        expectNear(s.position(), {10.4f, 20.8f, 31.2f}, "origin");
    }
    {
        HeadScene s;
        s.frame.landmarks = {faceAt(translation({0, 0, t}))};
        s.frame.faces.resize(1);
        s.head->setAttachmentPointType(AttachmentPointType::TriangleBarycentric);
        s.head->setAttachedBarycentricVertexIndexes(0, 1, 2);
        s.head->setAttachedBarycentricVertexWeights(0.5f, 0.25f, 0.25f);
        s.run();
        // The expected point is built from the same fitted Candide that the head reads: the
        // weighted sum of three vertices, times 10.4, with no HeadCenter shift.
        const auto candide = s.frame.landmarks[0].getCandideWithPerspectiveParams();
        const glm::vec3 want =
            10.4f * (0.5f * candide->getVertex3DPosition(0) + 0.25f * candide->getVertex3DPosition(1) +
                     0.25f * candide->getVertex3DPosition(2));
        expectNear(s.position(), want, "barycentric");
        // Indexes outside the model leave the transform as it was.
        s.head->setAttachedBarycentricVertexIndexes(0, 1, 100000);
        // The face moves to twice the distance, so a head that ignored the bad index and placed
        // itself anyway would land somewhere else. The object stays on and keeps its earlier
        // place.
        s.frame.landmarks = {faceAt(translation({0, 0, 2 * t}))};
        s.run();
        expectNear(s.position(), want, "kept");
    }
    struct ShapeCase {
        AttachmentPointType type;
        glm::vec3 want;
    };
    // These types take the shape's own transform as it is, without the 10.4 scale or any shift: a
    // shape at (1, 2, 3) puts the object at (1, 2, 3).
    for (const ShapeCase& c : {ShapeCase{AttachmentPointType::FaceMeshCenter, {1, 2, 3}},
                               ShapeCase{AttachmentPointType::LeftEyeballCenter, {4, 5, 6}},
                               ShapeCase{AttachmentPointType::RightEyeballCenter, {7, 8, 9}}}) {
        HeadScene s;
        s.frame.landmarks = {faceAt(translation({0, 0, t}))};
        s.frame.faces.resize(1);
        // Each shape has its own place, so reading the wrong one cannot pass by chance.
        s.frame.faces[0].rawMesh = shapeAt({1, 2, 3});
        s.frame.faces[0].leftEye = shapeAt({4, 5, 6});
        s.frame.faces[0].rightEye = shapeAt({7, 8, 9});
        s.head->setAttachmentPointType(c.type);
        s.run();
        expectNear(s.position(), c.want, "shape " + std::to_string(static_cast<int>(c.type)));
    }
    {
        // A new mesh moves the head centre to the raw face shape.
        HeadScene s;
        s.frame.landmarks = {faceAt(translation({0, 0, t}))};
        s.frame.faces.resize(1);
        s.frame.faces[0].rawMesh = shapeAt({1, 2, 3});
        s.frame.baseMesh = std::make_shared<BV::BaseFaceMesh>();
        // The raw shape alone does not change HeadCenter; the base mesh of version 3 does. The
        // Candide formula would have given (0, -7.5, 22.2).
        s.frame.baseMesh->version = 3;
        s.run();
        expectNear(s.position(), {1, 2, 3}, "HeadCenter on the new mesh");
    }
}

TEST(Head, HidesItsObjectWhileItsFaceIsLost) {
    HeadScene s;
    auto child = s.scene->addSceneObject("Quad");
    child->setParent(s.object.get(), false);
    s.frame.landmarks = {faceAt(translation({0, 0, 3}))};
    s.frame.faces.resize(1);
    s.run();
    EXPECT_TRUE(s.object->isSystemEnabled());
    const glm::vec3 placed = s.position();

    // Landmarks and face data go together, as when the tracker finds nobody. Without a face
    // onUpdate is not run, so the place from the earlier frame remains.
    s.frame.landmarks.clear();
    s.frame.faces.clear();
    s.run();
    EXPECT_FALSE(s.object->isSystemEnabled());
    expectNear(s.position(), placed, "keeps its last place");
    s.run(false);
    EXPECT_FALSE(s.object->isSystemEnabled()) << "no tracking data";

    s.frame.landmarks = {faceAt(translation({0, 0, 3}), false)};
    s.frame.faces.resize(1);
    s.run();
    EXPECT_FALSE(s.object->isSystemEnabled()) << "no perspective fit";

    // The face comes back at a new depth, so a stale transform would show: 10.4 * 4 - 9 = 32.6
    // instead of the earlier 22.2.
    s.frame.landmarks = {faceAt(translation({0, 0, 4}))};
    s.run();
    EXPECT_TRUE(s.object->isSystemEnabled());
    expectNear(s.position(), {0, -7.5f, 10.4f * 4 - 9}, "placed in the frame it returns");

    // The face is still tracked and fitted, but its data has no rawMesh. A type that needs the
    // shape hides the object, although HeadCenter worked on this very frame.
    s.head->setAttachmentPointType(AttachmentPointType::FaceMeshCenter);
    s.run();
    EXPECT_FALSE(s.object->isSystemEnabled()) << "no raw face shape";
    s.head->setFaceIndex(1);
    // Going back to HeadCenter removes the missing shape as a reason, so the object is off solely
    // because index 1 has no face.
    s.head->setAttachmentPointType(AttachmentPointType::HeadCenter);
    s.run();
    EXPECT_FALSE(s.object->isSystemEnabled()) << "no second face";
}

TEST(Head, AnswersTheFaceQueriesOfScripts) {
    HeadScene s;
    // Before any frame has reached the tracking system the query fails with its own message,
    // different from the one for a frame without faces.
    EXPECT_EQ(failureOf([&] { s.head->getPosition2d(0); }), "Head tracking data is not enabled");
    // Only the system is updated, with an empty frame. The list and count queries then answer with
    // empty and 0, while asking for a single point throws.
    s.scene->getSystem<Infrastructure::TrackingSystem>()->update(&s.frame);
    EXPECT_TRUE(s.head->getLandmarks().empty());
    EXPECT_EQ(s.head->getLandmarkCount(), 0);
    EXPECT_EQ(failureOf([&] { s.head->getPosition2d(0); }), "Head is not tracked!");
    EXPECT_EQ(s.head->getFacesCount(), 0);

    s.frame.landmarks = {faceAt(translation({0, 0, 3}))};
    s.frame.faces.resize(1);
    s.run();
    EXPECT_EQ(s.head->getFacesCount(), 1);
    EXPECT_EQ(s.head->getLandmarkCount(), 2);
    EXPECT_EQ(s.head->getPosition2d(1), glm::vec2(0.3f, 0.3f));
    EXPECT_EQ(s.head->getLandmarks(), (std::vector<glm::vec2>{{0.1f, 0.1f}, {0.3f, 0.3f}}));
    // The index equal to the count is the first one refused.
    EXPECT_EQ(failureOf([&] { s.head->getPosition2d(2); }), "index = 2 is out of range = 2!");
    // Each pair is a landmark index and its weight: 0.5 * 0.1 + 0.5 * 0.3 = 0.2 on both axes.
    const glm::vec2 middle = s.head->getBarycentricPos2d({{0, 0.5f}, {1, 0.5f}});
    EXPECT_NEAR(middle.x, 0.2f, 1e-6);
    EXPECT_NEAR(middle.y, 0.2f, 1e-6);
    // Indexes arrive as floats and lose their fraction, they are not rounded: 1.9 means landmark
    // 1, where rounding would give the invalid 2.
    EXPECT_EQ(s.head->getBarycentricPos2d({{1.9f, 1.0f}}), glm::vec2(0.3f, 0.3f));
    // No pairs make an empty sum, which is zero and not an error.
    EXPECT_EQ(s.head->getBarycentricPos2d({}), glm::vec2(0.0f));

    const auto candide = s.frame.landmarks[0].getCandideWithPerspectiveParams();
    const auto count = static_cast<int32_t>(candide->getVerticesCount());
    expectNear(s.head->getPosition(0), 10.4f * candide->getVertex3DPosition(0), "vertex 0");
    EXPECT_EQ(failureOf([&] { s.head->getPosition(count); }),
              "index = " + std::to_string(count) + " is out of range = " + std::to_string(count) + "!");
    // Two weights of 0.5 times the scale of 10.4 leave a factor of 5.2 on the sum of the two
    // vertices.
    expectNear(s.head->getBarycentricPos({{0, 0.5f}, {1, 0.5f}}),
               5.2f * (candide->getVertex3DPosition(0) + candide->getVertex3DPosition(1)), "barycentric");

    // Switched off while the face entry stays: positions read zero.
    s.head->setAttachmentPointType(AttachmentPointType::FaceMeshCenter);
    s.run();
    ASSERT_FALSE(s.object->isSystemEnabled());
    // The same call gave vertex 0 a moment ago, and the landmarks are still in the frame, so the
    // zero comes from the object being off.
    expectNear(s.head->getPosition(0), glm::vec3(0.0f), "switched off");

    // Expressions read the face mesh shape of the frame's face.
    EXPECT_EQ(s.head->getExpressionWeight(-1), 0.0f);
    EXPECT_EQ(s.head->getExpressionWeight(0), 0.0f) << "no raw face shape";
    // No further run is needed: the tracking system keeps pointing at this frame, so changes made
    // to it show in the next query.
    s.frame.baseMesh = std::make_shared<BV::BaseFaceMesh>();
    s.frame.baseMesh->expressionIndices = {{"smile", 0}};
    s.frame.baseMesh->version = 3;
    // Names are looked up just for mesh version 2. With version 3 even a listed name is reported
    // missing, and its weight is 0 without a throw.
    EXPECT_FALSE(s.head->hasExpressionWithName("smile")) << "another version than 2";
    EXPECT_EQ(s.head->getExpressionWeightByName("smile"), 0.0f);
    s.frame.baseMesh->version = 2;
    EXPECT_TRUE(s.head->hasExpressionWithName("smile"));
    // Once the version is 2, an unknown name throws, in contrast to the quiet 0 above. Callers
    // should ask hasExpressionWithName first.
    EXPECT_EQ(failureOf([&] { s.head->getExpressionWeightByName("frown"); }), "unordered_map::at: key not found");
}

// The expression query finds its face as every face query does: warned of a frame not there yet
// and of a face index past the tracked faces, and answered with 0.
TEST(Head, TheExpressionQueryWarnsOfAMissingFrameOrFace) {
    HeadScene s;
    // Landmarks stay empty on purpose: the query counts face data, which is why the second warning
    // speaks of one face.
    s.frame.faces.resize(1);
    struct Case {
        bool withFrame;
        std::int32_t faceIndex;
        const char* warning;
    };
    // The cases fail at successive steps: no frame, no such face, and then a face whose shape has
    // no weight at index 0. The result is 0 each time, so the log alone tells them apart.
    for (const Case& c : {Case{false, 0, "Tracking data is not ready\n"},
                          Case{true, 1, "Querying face with too large index. Faces count 1, querying face 1\n"},
                          Case{true, 0, "Trying to get expression value with too big index"}}) {
        SCOPED_TRACE(c.warning);
        s.scene->getSystem<Infrastructure::TrackingSystem>()->update(c.withFrame ? &s.frame : nullptr);
        s.head->setFaceIndex(c.faceIndex);
        s.frame.faces[0].rawMesh = shapeAt({0, 0, 3});
        // The capture starts after the setup, so the single line counted below must come from the
        // query.
        BV::Testing::LogCapture log;
        EXPECT_EQ(s.head->getExpressionWeight(0), 0.0f);
        ASSERT_EQ(log.lines().size(), 1u);
        EXPECT_EQ(log.count(c.warning), 1u);
    }
}

// The hair visual restarts its simulation when the head on its object counts other faces;
// it finds the head by type name and reads it through the counter it implements.
TEST(Head, ComponentsOfItsObjectReadItsFaceCountThroughTheCounter) {
    HeadScene s;
    // Looks the head up as a neighbouring component would, by type name and then by interface,
    // without knowing the Head class. The plain pointer stays valid because the object and the
    // test both hold the head.
    const auto* counter = dynamic_cast<const Components::IFaceCounter*>(
        s.object->getComponent(Components::FaceCounterConstants::HEAD_TYPE_NAME).get());
    ASSERT_NE(counter, nullptr);
    // An empty frame is enough for the counter to answer 0, and no placement has to run first.
    s.scene->getSystem<Infrastructure::TrackingSystem>()->update(&s.frame);
    EXPECT_EQ(counter->getFacesCount(), 0);
    s.frame.landmarks = {faceAt(translation({0, 0, 3})), faceAt(translation({1, 0, 3}))};
    s.frame.faces.resize(2);
    s.run();
    EXPECT_EQ(counter->getFacesCount(), 2);
}

TEST(Head, ScriptsSeeTheMembersOfTheirLevel) {
    struct Case {
        int32_t level;
        const char* expression;
        const char* value;
    };
    // A lower level shows more: FaceMeshCenter is missing at 100 and there at 50, and
    // FaceMeshSource appears at 25. `typeof` gives the string "undefined" for a missing name,
    // where using a missing global directly would throw.
    const Case cases[] = {
        {100, "AttachmentPointType.HeadCenter", "HeadCenter"},
        {100, "typeof AttachmentPointType.FaceMeshCenter", "undefined"},
        {50, "AttachmentPointType.FaceMeshCenter", "FaceMeshCenter"},
        {50, "typeof FaceMeshSource", "undefined"},
        {25, "FaceMeshSource.ARKit", "1"},
    };
    for (const Case& c : cases) {
        // The level is given when the scene is made, so every case needs a scene of its own.
        auto scene = Testing::makeScene(c.level);
        EXPECT_EQ(Testing::evalScript(*scene, c.expression), c.value) << c.level << " " << c.expression;
    }
}

TEST(Head, APickedPictureFaceStandsInForTheCamerasFaces) {
    HeadScene s;
    // This provider has no face landmarks, so the texture is refused and nothing is stored: the
    // getter stays null and the tracking requirement stays 1.
    auto plain = std::make_shared<Primitives::Texture>(s.scene.get(), std::make_shared<PlainTexture>(s.scene.get()));
    EXPECT_EQ(failureOf([&] { s.head->setExternalFaceTexture(plain); }),
              "Wrong texture set. External image texture was expected.");
    EXPECT_EQ(s.head->getExternalFaceTexture(), nullptr);
    EXPECT_EQ(s.head->getTrackingRequirement(), 1u) << "still follows the camera";

    auto picker = std::make_shared<PickedFace>(s.scene.get());
    auto picked = std::make_shared<Primitives::Texture>(s.scene.get(), picker);
    s.head->setExternalFaceTexture(picked);
    EXPECT_EQ(s.head->getExternalFaceTexture(), picked);
    // With a picked picture the head asks nothing of the camera: requirement 0 and an empty mask.
    // The need for a face mesh is reported through the client interface system instead.
    EXPECT_EQ(s.head->getTrackingRequirement(), 0u);
    EXPECT_TRUE(s.scene->getSystem<Infrastructure::ClientInterfaceSystem>()->getFaceMeshRequirements());
    BV::TrackingParameters parameters;
    s.head->updateTrackingParameters(parameters);
    EXPECT_EQ(parameters.faceParameters.requirementMask, 0u);

    // No face in the picture yet: hidden, whatever the camera shows.
    s.frame.landmarks = {faceAt(translation({0, 0, 3}))};
    s.frame.faces.resize(1);
    s.run();
    EXPECT_FALSE(s.object->isSystemEnabled());

    // The picture's face has no raw face shape: the face mesh centre falls back to the
    // barycentric point.
    const BV::Landmarks face = faceAt(translation({0, 0, 2}));
    picker->updateFaceCoordsFromLandmarks(face, glm::mat3(1.0f));
    s.head->setAttachmentPointType(AttachmentPointType::FaceMeshCenter);
    s.head->setAttachedBarycentricVertexIndexes(0, 0, 0);
    // All the weight is on vertex 0, so the expected place is that vertex times 10.4. On a camera
    // face the missing raw shape would have hidden the object.
    s.head->setAttachedBarycentricVertexWeights(1.0f, 0.0f, 0.0f);
    s.run();
    ASSERT_TRUE(s.object->isSystemEnabled());
    const auto candide = picker->getFaceLandmarks().getCandideWithPerspectiveParams();
    expectNear(s.position(), 10.4f * candide->getVertex3DPosition(0), "picked face");
    EXPECT_EQ(s.head->getLandmarkCount(), 2);

    // Null is accepted and takes the picture away, after which the head requires tracking again.
    s.head->setExternalFaceTexture(nullptr);
    EXPECT_EQ(s.head->getExternalFaceTexture(), nullptr);
    EXPECT_EQ(s.head->getTrackingRequirement(), 1u);
}

TEST(Head, CopiesCarryThePlacementButNotTheMeshRequest) {
    HeadScene s;
    s.head->setFaceIndex(2);
    // This fixes mesh version 2 on the source, which gives the -1 found on the copy below its
    // meaning: the request is dropped, not merely unset from the start.
    s.head->setNeedsExpressionWeights();
    s.head->setAttachmentPointType(AttachmentPointType::TriangleBarycentric);
    s.head->setAttachedBarycentricVertexIndexes(7, 8, 9);
    s.head->setAttachedBarycentricVertexWeights(0.2f, 0.3f, 0.5f);
    s.head->setHeadDebugRendering(true);
    s.head->setMinFaceScale(0.5f);
    auto target = s.scene->addSceneObject("Copy");
    auto* copy = dynamic_cast<Head*>(s.head->copy(target.get(), nullptr));
    ASSERT_NE(copy, nullptr);
    // The copy needs its own uid, since both heads live in the same scene.
    EXPECT_NE(copy->getUid(), s.head->getUid());
    EXPECT_EQ(copy->getFaceIndex(), 2);
    EXPECT_EQ(copy->getAttachmentPointType(), AttachmentPointType::TriangleBarycentric);
    float w0, w1, w2;
    copy->getAttachedBarycentricVertexWeights(w0, w1, w2);
    // Compared exactly: the weights are carried over as they are, not normalised or recomputed.
    EXPECT_EQ(std::vector<float>({w0, w1, w2}), std::vector<float>({0.2f, 0.3f, 0.5f}));
    EXPECT_TRUE(copy->getHeadDebugRendering());
    EXPECT_EQ(copy->getFaceMeshVersion(), -1);
    // The source has 0.5, yet the copy starts from the default, so a caller that wants the smaller
    // scale has to set it again.
    EXPECT_EQ(copy->getMinFaceScale(), -1.0f);
    // No frame was ever given, so the text must cope without tracking data and report a face count
    // of 0.
    EXPECT_NE(copy->toString().find(", faceIndex: 2, facesCount: 0, head rotations X: 0.000000"), std::string::npos)
        << copy->toString();
}
