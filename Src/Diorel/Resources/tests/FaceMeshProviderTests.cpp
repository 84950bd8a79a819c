// The tracked face's mesh provider over the faces of FaceMeshTestSupport.h.

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "Src/Common/ExceptionBase.h"
#include "Src/Diorel/Primitives/Texture.h"
#include "Src/Diorel/Resources/FaceRenderObjectProvider.h"
#include "Src/Diorel/Primitives/TextureProvider.h"
#include "Src/Diorel/Resources/FaceLandmarksProvider.h"
#include "Src/Diorel/Resources/tests/FaceMeshTestSupport.h"
#include "Src/Diorel/Scripting/Duk/Glue/TypedArray.h"
#include "Src/Diorel/Core/Serialization/BinaryDeserializer.h"
#include "Src/Diorel/Core/Serialization/BinarySerializer.h"
#include "Src/Diorel/tests/support/SceneTestSupport.h"
#include "Src/FaceModel/Landmarks/Landmarks.h"
#include "Src/Tracking/Parameters/TrackingParameters.h"
#include "testing/engine/LogCapture.h"

using namespace BV::Diorel;
using namespace BV::Diorel::FaceMeshTesting;

namespace {

TEST(FaceMeshProvider, NewProviderDefaultsAndRefusedIndices) {
    FaceScene s;
    EXPECT_EQ(s.provider->toString(),
              "FaceRenderObjectProvider { faceIndex: 0, faceGeometryEnabled: 1, eyeGeometryEnabled: 0, "
              "eyeCornerGeometryEnabled: 1, mouthGeometryEnabled: 0, skullGeometryEnabled: 0 }");
    EXPECT_EQ(s.provider->getTypeName(), "Provider.MeshRenderObjectProvider");
    EXPECT_TRUE(s.provider->isOfType("Provider.FaceRenderObjectProvider"));
    EXPECT_TRUE(s.provider->getExpressionNames().empty());
    // Before the first fill the expression weights are an array without elements, while the
    // fitting weights are still null, so a caller has to test the second for null. ASSERT stops
    // the test here because the next line goes through the pointer.
    ASSERT_TRUE(s.provider->getExpressionWeights());
    EXPECT_EQ(s.provider->getExpressionWeights()->count(), 0u);
    EXPECT_FALSE(s.provider->getFaceFittingWeights());
    {
        // The capture has its own block so that its count covers this lookup alone. A name asked
        // for before any frame gives 0 and one log line, not an exception.
        BV::Testing::LogCapture log;
        EXPECT_EQ(s.provider->getExpressionWeightByName("JawOpen"), 0.0f);
        EXPECT_EQ(log.count("Tracking data is not ready"), 1u);
    }

    // 127 is the last index taken. A refused one, above the range or below it, throws and leaves
    // the stored index as it was, so 127 is still there after both attempts.
    s.provider->setFaceIndex(127);
    EXPECT_EQ(s.provider->getFaceIndex(), 127);
    for (int32_t bad : {128, -1}) {
        try {
            s.provider->setFaceIndex(bad);
            ADD_FAILURE() << bad << " was taken";
        } catch (const BV::Exception& e) {
            EXPECT_STREQ(e.what(), "Face index is out of range");
        }
    }
    EXPECT_EQ(s.provider->getFaceIndex(), 127);
}

TEST(FaceMeshProvider, DefaultSwitchesDrawFaceAndEyeCornersAndToggleRebuilds) {
    FaceScene s;
    s.run();
    ASSERT_EQ(s.provider->getLoadStatus(), Resources::LoadStatus::Loaded);
    // "Face" and "LeftEyeCorner"; "Nose" belongs to no group, the mouth and skull are off.
    EXPECT_EQ(s.indices(), (std::vector<uint16_t>{0, 1, 2, 0, 2, 3}));
    EXPECT_EQ(s.provider->getMesh()->getTotalVertexCount(), 4u);
    EXPECT_EQ(s.provider->getMesh()->layout.getVertexSize(), 48u);

    // Face is on by default, so this call changes nothing and must not mark the parts dirty. The
    // next two calls do change a switch, and the flag then stays up until the run below rebuilds
    // the index list.
    s.provider->setGroupEnabled(Group::Face, true);
    EXPECT_FALSE(s.provider->arePartsDirty());
    s.provider->setGroupEnabled(Group::Mouth, true);
    s.provider->setGroupEnabled(Group::Face, false);
    EXPECT_TRUE(s.provider->arePartsDirty());
    s.run();
    EXPECT_FALSE(s.provider->arePartsDirty());
    EXPECT_EQ(s.indices(), (std::vector<uint16_t>{0, 2, 3, 0, 3, 1}));
}

// The five pairs of accessors look alike, so a setter wired to its neighbour's flag would be easy
// to miss. Each case flips one switch through its setter, reads it back through its getter and its
// group, then checks that the other four kept their values.
TEST(FaceMeshProvider, EachGeometrySwitchHasItsOwnSetterAndGetter) {
    using P = Resources::FaceRenderObjectProvider;
    struct Case {
        void (P::*set)(bool);
        bool (P::*get)() const;
        Group group;
    };
    const Case cases[] = {{&P::setFaceGeometryEnabled, &P::isFaceGeometryEnabled, Group::Face},
                          {&P::setEyeGeometryEnabled, &P::isEyeGeometryEnabled, Group::Eye},
                          {&P::setEyeCornerGeometryEnabled, &P::isEyeCornerGeometryEnabled, Group::EyeCorner},
                          {&P::setMouthGeometryEnabled, &P::isMouthGeometryEnabled, Group::Mouth},
                          {&P::setSkullGeometryEnabled, &P::isSkullGeometryEnabled, Group::Skull}};
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.group));
        FaceScene s;
        // The first run builds the parts and clears the dirty flag. Without it the check after the
        // same-value call could not tell an old mark from a new one.
        s.run();
        ASSERT_FALSE(s.provider->arePartsDirty());
        std::vector<bool> defaults;
        for (const Case& other : cases)
            defaults.push_back(s.provider->isGroupEnabled(other.group));
        const bool before = ((*s.provider).*c.get)();
        ((*s.provider).*c.set)(before);
        EXPECT_FALSE(s.provider->arePartsDirty()) << "the same value changes nothing";
        ((*s.provider).*c.set)(!before);
        EXPECT_EQ(((*s.provider).*c.get)(), !before);
        EXPECT_EQ(s.provider->isGroupEnabled(c.group), !before);
        EXPECT_TRUE(s.provider->arePartsDirty());
        for (std::size_t k = 0; k < std::size(cases); ++k) {
            if (cases[k].group != c.group) {
                EXPECT_EQ(s.provider->isGroupEnabled(cases[k].group), defaults[k]);
            }
        }
    }
}

TEST(FaceMeshProvider, NormalsTangentsAndCoordinatesOfTheSquare) {
    FaceScene s;
    // Two base coordinates for four vertices, with second coordinates.
    s.frame.base = baseOf(3, 2, true);
    s.run();
    const Primitives::Mesh& mesh = *s.provider->getMesh();
    // Second coordinates add one pair of floats to each vertex: 48 + 8 = 56 bytes.
    ASSERT_EQ(mesh.layout.getVertexSize(), 56u);
    using K = Primitives::PredefinedAttribute;
    for (std::size_t v = 0; v < 4; ++v) {
        SCOPED_TRACE(v);
        // Face and LeftEyeCorner wind counter-clockwise seen from +z, which gives +z normals. Nose
        // and MouthPatch wind the other way, and vertex 1 lies in one Face triangle and in both of
        // those: a plain sum over all of them would give 1 - 2 = -1 there, so this check also
        // fails if hidden parts are counted that way.
        const glm::vec4 normal = attributeOf(mesh, v, K::Normal);
        EXPECT_NEAR(normal.z, 1.0f, 1e-5f);
        EXPECT_NEAR(std::abs(normal.x) + std::abs(normal.y), 0.0f, 1e-5f);
        // Tangents follow the topology's own uvs, where u grows with x, and not the base mesh's
        // coordinates, whose v is 0.2 throughout.
        const glm::vec4 tangent = attributeOf(mesh, v, K::Tangent);
        EXPECT_NEAR(tangent.x, 1.0f, 1e-5f);
        EXPECT_NEAR(std::abs(tangent.y) + std::abs(tangent.z), 0.0f, 1e-5f);
        EXPECT_EQ(glm::vec3(attributeOf(mesh, v, K::Position)), SQUARE[v]);
        EXPECT_EQ(glm::vec2(attributeOf(mesh, v, K::Texture1)), glm::vec2(0.5f, 0.5f));
    }
    EXPECT_EQ(glm::vec2(attributeOf(mesh, 1, K::Texture0)), glm::vec2(0.1f, 0.2f));
    // The base mesh has coordinates for vertices 0 and 1 only; a vertex past its list gets (-1,
    // -1).
    EXPECT_EQ(glm::vec2(attributeOf(mesh, 2, K::Texture0)), glm::vec2(-1.0f, -1.0f));
    EXPECT_EQ(glm::vec2(attributeOf(mesh, 3, K::Texture0)), glm::vec2(-1.0f, -1.0f));
    EXPECT_EQ(mesh.aabbMin, glm::vec3(0, 0, 0));
    EXPECT_EQ(mesh.aabbMax, glm::vec3(1, 1, 0));
}

// What the provider asks of the tracker, and which frames it then leaves unused. Bit 0x40 is asked
// for with the default switches; turning the skull on adds 0x100, so the pair reads 0x140.
TEST(FaceMeshProvider, TrackingParametersAndSkippedFrames) {
    FaceScene s;
    BV::TrackingParameters parameters;
    s.provider->updateTrackingParameters(parameters);
    EXPECT_EQ(parameters.faceParameters.requirementMask & 0x140u, 0x40u);
    EXPECT_EQ(parameters.faceParameters.faceMeshVersion, 3);

    // The second face with one tracked: nothing is filled, yet two faces are asked for.
    s.provider->setFaceIndex(1);
    s.provider->setGroupEnabled(Group::Skull, true);
    BV::TrackingParameters more;
    s.provider->updateTrackingParameters(more);
    EXPECT_EQ(more.faceParameters.requirementMask & 0x140u, 0x140u);
    EXPECT_GE(more.faceParameters.numberOfFaces, 2u);
    s.run();
    EXPECT_EQ(s.provider->getLoadStatus(), Resources::LoadStatus::Idle);

    // Skull on, but the tracker sent no skull vertices: skipped; with them, all six.
    s.provider->setFaceIndex(0);
    s.run();
    EXPECT_EQ(s.provider->getLoadStatus(), Resources::LoadStatus::Idle);
    // getMesh hands out the mesh object even while it is empty, whereas loadMesh gives null until
    // a fill has succeeded and the same object after that.
    EXPECT_EQ(s.provider->loadMesh(), nullptr) << "no mesh to serve before a fill";
    s.frame.faces[0] = faceOf(DEFAULT_PARTS, true);
    s.run();
    ASSERT_EQ(s.provider->getLoadStatus(), Resources::LoadStatus::Loaded);
    EXPECT_EQ(s.provider->loadMesh(), s.provider->getMesh());
    // Four points of the square plus two of the skull. In the index list Nose and MouthPatch are
    // passed over, so Skull {4, 5, 0} follows LeftEyeCorner directly.
    EXPECT_EQ(s.provider->getMesh()->getTotalVertexCount(), 6u);
    EXPECT_EQ(s.indices(), (std::vector<uint16_t>{0, 1, 2, 0, 2, 3, 4, 5, 0}));
}

// The base mesh carries version 2 while a new provider expects 3. The warning is not limited to
// the first time: two runs give two lines, and the mesh stays empty.
TEST(FaceMeshProvider, LegacyVersionWarnsEveryFrameAndFillsNothing) {
    FaceScene s;
    s.frame.base = baseOf(2, 4, false);
    BV::Testing::LogCapture log;
    s.run();
    s.run();
    EXPECT_EQ(log.count("Cannot use both legacy facemesh and new facemesh in the same project."), 2u);
    EXPECT_EQ(s.provider->getLoadStatus(), Resources::LoadStatus::Idle);
    EXPECT_EQ(s.provider->getMesh()->getTotalVertexCount(), 0u);

    // The direct call reaches the check inside the fill, which has its own message. A count of one
    // over the whole capture shows that the two runs above did not get that far.
    s.provider->fillMeshFromTrackingData(&s.frame, *s.provider->getMesh());
    EXPECT_EQ(log.count("[FaceRenderObjectProvider] Wrong face mesh version in tracking data."), 1u);
}

// Eleven parts, one over the limit. All are named Face and would be drawn, so the empty index list
// shows that the topology is refused as a whole and not cut to its first ten parts.
TEST(FaceMeshProvider, TooManyTopologyPartsAreRefused) {
    FaceScene s;
    std::vector<Part> parts(11, Part{"Face", {0, 1, 2}});
    s.frame.faces[0] = faceOf(parts, false);
    BV::Testing::LogCapture log;
    s.run();
    EXPECT_EQ(log.count("at most 10 are supported"), 1u);
    EXPECT_TRUE(s.indices().empty());
}

TEST(FaceMeshProvider, WeightsFollowTheFaceAndAreCutToTheFirstModel) {
    FaceScene s;
    s.run();
    EXPECT_EQ(s.provider->getExpressionNames(), (std::vector<std::string>{"JawOpen", "Expression1"}));
    const auto weights = s.provider->getExpressionWeights();
    ASSERT_EQ(weights->count(), 2u);
    EXPECT_EQ(weights->data[1], 0.5f);
    ASSERT_EQ(s.provider->getFaceFittingWeights()->count(), 1u);
    EXPECT_EQ(s.provider->getFaceFittingWeights()->data[0], 0.75f);
    // A lookup goes from the name to an index in the base mesh's table and from there into the
    // weights: JawOpen is 0, and weight 0 is 0.25.
    EXPECT_EQ(s.provider->getExpressionWeightByName("JawOpen"), 0.25f);
    {
        BV::Testing::LogCapture log;
        EXPECT_EQ(s.provider->getExpressionWeightByName("Nothing"), 0.0f);
        EXPECT_EQ(log.count("Expression with name Nothing doesn't exist"), 1u);
    }
    // The base table names an index past the arrays.
    EXPECT_EQ(s.provider->getExpressionWeightByName("Beyond"), 0.0f);
    {
        BV::Testing::LogCapture log;
        s.provider->setFaceMeshVersion(2);
        EXPECT_EQ(s.provider->getExpressionWeightByName("JawOpen"), 0.0f) << "a base mesh of another version";
        EXPECT_EQ(log.count("Wrong face mesh version in tracking data. Expected 2, actual 3"), 1u);
        // Back to the version of the frame's base mesh, or the run below would meet the mismatch
        // again.
        s.provider->setFaceMeshVersion(3);
    }

    // A face of a bigger model: the same arrays, rewritten in place up to their ends.
    s.frame.faces[0] = faceOf(DEFAULT_PARTS, false, {0.125f, 0.0625f, 1, 1, 1}, {0.5f, 1, 1});
    s.run();
    // The same pointer as before, and still two elements: of the five new weights 0.125 and 0.0625
    // are kept. Code that holds the array sees new values without asking again, and a bigger model
    // does not make it grow.
    EXPECT_EQ(s.provider->getExpressionWeights(), weights);
    EXPECT_EQ(weights->data[0], 0.125f);
    EXPECT_EQ(weights->count(), 2u);
    EXPECT_EQ(s.provider->getFaceFittingWeights()->data[0], 0.5f);
    // Script sees each expression as a string equal to its own name, so + joins the two.
    // MouthClose is in none of the models built here, so these constants do not depend on the
    // tracked face.
    EXPECT_EQ(Testing::evalScript(*s.scene, "Expressions.JawOpen + Expressions.MouthClose"), "JawOpenMouthClose");
}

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
// Texture takes it as a TextureProvider; the FaceLandmarksProvider base beside it is what the
// plain texture lacks, and it is where the face data is put.
class PickedFace final : public PlainTexture, public Resources::FaceLandmarksProvider {
public:
    using PlainTexture::PlainTexture;
};

TEST(FaceMeshProvider, ExternalFaceTextureTakesTheImagesFace) {
    FaceScene s;
    auto plain = std::make_shared<Primitives::Texture>(s.scene.get(), std::make_shared<PlainTexture>(s.scene.get()));
    try {
        s.provider->setExternalFaceTexture(plain);
        ADD_FAILURE() << "a plain texture was taken";
    } catch (const BV::Exception& e) {
        EXPECT_STREQ(e.what(), "Wrong texture set. External image texture was expected.");
    }
    EXPECT_EQ(s.provider->getTrackingRequirement(), 1u);

    auto picked = std::make_shared<PickedFace>(s.scene.get());
    auto texture = std::make_shared<Primitives::Texture>(s.scene.get(), picked);
    s.provider->setExternalFaceTexture(texture);
    EXPECT_EQ(s.provider->getExternalFaceTexture(), texture);
    EXPECT_EQ(s.provider->getTrackingRequirement(), 0u);
    BV::TrackingParameters parameters;
    const BV::TrackingParameters before;
    s.provider->updateTrackingParameters(parameters);
    EXPECT_EQ(parameters.faceParameters.requirementMask, before.faceParameters.requirementMask);
    EXPECT_EQ(parameters.faceParameters.numberOfFaces, before.faceParameters.numberOfFaces);

    // No face in the picture yet: Idle, although the camera's face is tracked.
    s.run();
    EXPECT_EQ(s.provider->getLoadStatus(), Resources::LoadStatus::Idle);

    BV::Landmarks landmarks;
    landmarks.points = {{0, 0}, {100, 50}};
    landmarks.size = {200, 100};
    picked->updateFaceCoordsFromLandmarks(landmarks, glm::mat3(1.0f));
    picked->setFaceData(faceOf(DEFAULT_PARTS, false));
    picked->setBaseFaceMesh(baseOf(3, 4, false));
    // No frame is needed, since the face, the base mesh and the landmarks now come from the
    // picture's provider. They have to be set before this call, which does the fill.
    s.provider->onTrackingDataUpdated(nullptr);
    EXPECT_EQ(s.provider->getLoadStatus(), Resources::LoadStatus::Loaded);
    EXPECT_EQ(s.provider->getMesh()->getTotalVertexCount(), 4u);

    // Null returns the provider to camera tracking, yet the getter goes on giving the last
    // texture, so it does not tell which source is active.
    s.provider->setExternalFaceTexture(nullptr);
    EXPECT_EQ(s.provider->getTrackingRequirement(), 1u);
    EXPECT_EQ(s.provider->getExternalFaceTexture(), texture);
}

TEST(FaceLandmarksProvider, CoordinatesGoThroughTheTextureTransform) {
    BV::Landmarks landmarks;
    // Normalised (-1, -1), (0, 0) and (1, 1) in a 200 × 100 picture.
    landmarks.points = {{0, 0}, {100, 50}, {200, 100}};
    landmarks.size = {200, 100};
    struct Case {
        glm::mat3 transform;
        std::vector<glm::vec2> expected;
    };
    glm::mat3 shift(1.0f);
    // glm stores columns, so [2] is the translation. It acts with y up while the coordinates have
    // y down: y is flipped, moved and flipped back. For (100, 50), y goes from 0.5 to 0.5, then
    // 0.7, then 0.3, while x simply goes from 0.5 to 0.6.
    shift[2] = glm::vec3(0.1f, 0.2f, 1.0f);
    const std::vector<Case> cases{
        {glm::mat3(1.0f), {{0, 0}, {0.5f, 0.5f}, {1, 1}}},
        {shift, {{0.1f, -0.2f}, {0.6f, 0.3f}, {1.1f, 0.8f}}},
    };
    for (const Case& c : cases) {
        Resources::FaceLandmarksProvider provider;
        provider.updateFaceCoordsFromLandmarks(landmarks, c.transform);
        const auto& coords = provider.getFaceLandmarksCoords();
        ASSERT_EQ(coords.size(), c.expected.size());
        for (std::size_t i = 0; i < coords.size(); ++i) {
            EXPECT_NEAR(coords[i].x, c.expected[i].x, 1e-5f) << i;
            EXPECT_NEAR(coords[i].y, c.expected[i].y, 1e-5f) << i;
        }
    }
    Resources::FaceLandmarksProvider empty;
    empty.updateFaceCoordsFromLandmarks(BV::Landmarks{}, glm::mat3(1.0f));
    EXPECT_TRUE(empty.getFaceLandmarksCoords().empty());
}

// The bytes of one record named "provider", which the reader has to open by the same name. close()
// comes last, as it is the call that fills the vector.
std::vector<char> written(FaceRenderObjectProvider& provider) {
    Serialization::BinarySerializer writer;
    writer.begin("provider");
    provider.write(&writer);
    writer.end();
    std::vector<char> bytes;
    writer.close(bytes);
    return bytes;
}

TEST(FaceMeshProvider, SceneFormRoundTripAndClampedFaceIndex) {
    FaceScene s;
    s.provider->setGroupEnabled(Group::Skull, true);
    s.provider->setFaceMeshVersion(5);
    const std::vector<char> bytes = written(*s.provider);

    FaceRenderObjectProvider copy(s.scene.get(), false);
    Serialization::BinaryDeserializer reader(bytes, s.scene.get());
    reader.begin("provider");
    copy.read(&reader);
    reader.end();
    // The string covers the face index and the switches only, so the version, scale and UV map are
    // compared one by one.
    EXPECT_EQ(copy.toString(), s.provider->toString());
    EXPECT_EQ(copy.getFaceMeshVersion(), 5);
    EXPECT_EQ(copy.getExternalScale(), 1.0f);
    EXPECT_EQ(copy.getMapUV(), 4);

    // A scene file's face index past the setter's range is kept inside it.
    Serialization::BinarySerializer writer;
    writer.begin("provider");
    // Written by hand as the record's single key, because setFaceIndex would refuse 1000.
    writer.writeUInt32("faceIndex", 1000);
    writer.end();
    std::vector<char> far;
    writer.close(far);
    Serialization::BinaryDeserializer farReader(far, s.scene.get());
    farReader.begin("provider");
    // This reads into the object that already holds version 5. The version comes back as 3, so a
    // missing key restores the default and does not keep the old value.
    copy.read(&farReader);
    farReader.end();
    EXPECT_EQ(copy.getFaceIndex(), 127);
    EXPECT_EQ(copy.getFaceMeshVersion(), 3);
    EXPECT_EQ(copy.getMapUV(), 4);
}

}  // namespace
