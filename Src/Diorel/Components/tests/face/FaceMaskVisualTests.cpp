// The face mask on faces made here in place of the face tracker: the mesh its provider
// builds from each coordinate source, the fixes it drives from the frame, its settings and
// their refusals, what it asks of the tracker, its scene-file form and its copies.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <glm/vec4.hpp>

#include "Src/Diorel/Components/FaceVisuals/FaceMaskVisual.h"
#include "Src/Diorel/Primitives/TrackingFrame.h"
#include "Src/Diorel/Infrastructure/TrackingSystem.h"
#include "Src/Diorel/Primitives/FaceSubFixes.h"
#include "Src/Diorel/Primitives/Material.h"
#include "Src/Diorel/Primitives/Pass/Pass.h"
#include "Src/Diorel/Primitives/Texture.h"
#include "Src/Diorel/Rendering/FlatScene.h"
#include "Src/Diorel/Resources/LandmarksRenderObjectProvider.h"
#include "Src/Diorel/Core/Serialization/BinaryDeserializer.h"
#include "Src/Diorel/Core/Serialization/BinarySerializer.h"
#include "Src/Diorel/tests/support/SceneTestSupport.h"
#include "Src/FaceModel/Landmarks/Landmarks.h"
#include "Src/Tracking/Parameters/TrackingParameters.h"
#include "testing/base/TempFolder.h"
#include "testing/engine/LogCapture.h"
#include "testing/facemodel/FaceCoreResources.h"

using namespace BV::Diorel;
using BV::Diorel::Components::FaceMaskVisual;
using Resources::LandmarksRenderObjectProvider;
using Resources::TextureCoordsSource;

namespace {

// A tracking frame backed by one list. Its size answers both as the face count and as the landmark
// count, so pushing landmarks is enough to make a face appear. Expressions, face data and the base
// mesh are reported as absent, so nothing tested here may depend on them.
class FaceFrame final : public Infrastructure::ITrackingFrame {
public:
    int32_t getCameraType() const override { return 0; }
    std::size_t getFaceCount() const override { return landmarks.size(); }
    std::optional<Infrastructure::ExpressionState> getExpression(std::size_t, int32_t) const override {
        return std::nullopt;
    }
    std::size_t getFaceLandmarkCount() const override { return landmarks.size(); }
    const BV::Landmarks* getFaceLandmarks(std::size_t i) const override {
        // Null past the end is how a test gives an untracked face, as when a mask follows face 1
        // while the list holds one entry.
        return i < landmarks.size() ? &landmarks[i] : nullptr;
    }
    std::size_t getFaceDataCount() const override { return 0; }
    const BV::FaceData* getFaceData(std::size_t) const override { return nullptr; }
    const BV::BaseFaceMesh* getBaseFaceMesh() const override { return nullptr; }

    std::vector<BV::Landmarks> landmarks;
};

// Turns a refusal into its message so a test can compare exact texts. An empty result means the
// action finished without throwing. Exceptions that do not derive from std::exception pass through
// and fail the test.
std::string failureOf(const std::function<void()>& action) {
    try {
        action();
    } catch (const std::exception& e) {
        // The text is copied into the returned string before the exception object is destroyed.
        return e.what();
    }
    return "";
}

// Four points of a 200 × 100 picture, moved by `dx`.
Rendering::FlatLandmarks quadFace(float dx = 0.0f) {
    // Divided by the picture size, the points become (0, 0), (0.5, 0), (0.5, 0.5) and (1, 1). A
    // shift of 20 pixels adds 20 / 200 = 0.1 to each u and leaves v alone.
    Rendering::FlatLandmarks face;
    face.width = 200;
    face.height = 100;
    face.points = {{0 + dx, 0}, {100 + dx, 0}, {100 + dx, 50}, {200 + dx, 100}};
    return face;
}

struct Vertex {
    glm::vec3 position;
    glm::vec2 uv0;
    glm::vec2 uv1;
};

// Gathers the mesh's separate flat arrays into one record per vertex. Positions take three floats
// and each coordinate set two, hence the strides 3 * i and 2 * i. The provider must have had a
// successful update first, since the mesh pointer is dereferenced unchecked.
std::vector<Vertex> verticesOf(LandmarksRenderObjectProvider& provider) {
    const auto& mesh = *provider.getOrLoadMesh();
    const auto positions = mesh.getVerticesForAttribute(Primitives::defaultPositionSemantic());
    const auto uv0 = mesh.getVerticesForAttribute(Primitives::defaultTexture0Attribute().semantic);
    const auto uv1 = mesh.getVerticesForAttribute(Primitives::defaultTexture1Attribute().semantic);
    std::vector<Vertex> out(mesh.getTotalVertexCount());
    for (std::size_t i = 0; i < out.size(); ++i)
        out[i] = {{positions[3 * i], positions[3 * i + 1], positions[3 * i + 2]},
                  {uv0[2 * i], uv0[2 * i + 1]},
                  {uv1[2 * i], uv1[2 * i + 1]}};
    return out;
}

// A face 100 pixels wide and high in a 640 × 480 picture whose lip points lie `opening`
// face heights apart.
BV::Landmarks faceWithMouthOpening(float opening) {
    BV::Landmarks face;
    face.size = {640, 480};
    // Points that are not set below all lie at (300, 200), so the face has the full 93 landmarks
    // while a few of them decide the measurements.
    face.points.assign(93, glm::vec2(300, 200));
    // Points 0 and 16 are 100 pixels apart across, and points 71 and 8 are 100 apart down. An
    // opening is therefore a plain fraction of either size.
    face.points[0] = {250, 200};
    face.points[16] = {350, 200};
    face.points[8] = {300, 300};
    face.points[71] = {300, 200};
    face.points[63] = {300, 250};
    // For an opening of 0.155 this point lies at y = 265.5, which is 15.5 pixels below point 63,
    // or 0.155 of the face height of 100.
    face.points[67] = {300, 250 + 100 * opening};
    return face;
}

const BV::PooledString MAIN_COLOR("mainColor");
const BV::PooledString MASK_TEXTURE("maskTexture");

// One scene object carrying one face mask, with two textures to tell the open and closed mouth
// apart. Materials are added by each test, because when they arrive relative to onAwake and
// onStart matters to the lips fix.
struct MaskScene {
    MaskScene() {
        BV::Testing::registerFaceCoreResources();
        object = scene->addSceneObject("Mask");
        visual = std::make_shared<FaceMaskVisual>(BV::uid());
        object->addComponent(visual);
    }
    // A material of `passes` passes, each with the mask input and a colour.
    void addMaterial(int passes) {
        // Every pass shares the same openMask texture, so a swap shows up as a change of pointer.
        // The colour's alpha of 0.9 differs from the alphas the tests expect, so a value left
        // untouched cannot pass for one that was set.
        auto material = std::make_shared<Primitives::Material>(scene.get());
        for (int i = 0; i < passes; ++i) {
            Primitives::Pass* pass = material->createPass("shaders/face.glsl", false);
            pass->setTexture(MASK_TEXTURE, openMask, Primitives::DataType::Texture2D);
            pass->setVec4Parameter(MAIN_COLOR, glm::vec4(0.2f, 0.4f, 0.6f, 0.9f));
        }
        visual->addMaterial(material);
    }
    Primitives::Pass& pass(std::size_t material, std::size_t index) {
        return *visual->getMaterials().at(material)->getPasses().at(index);
    }
    void run() {
        // The tracking system takes the frame before the visual updates, so the visual works from
        // this frame's face. In the other order it would see the previous one.
        scene->getSystem<Infrastructure::TrackingSystem>()->update(&frame);
        visual->onUpdate();
    }

    // Declared before the textures because their initialisers call scene.get(), and members are
    // initialised in order of declaration. Members are destroyed in reverse, so the scene also
    // outlives the references held here.
    std::unique_ptr<Scene> scene = Testing::makeScene(25);
    std::shared_ptr<SceneObject> object;
    std::shared_ptr<FaceMaskVisual> visual;
    std::shared_ptr<Primitives::Texture> openMask = std::make_shared<Primitives::Texture>(scene.get());
    std::shared_ptr<Primitives::Texture> closedMask = std::make_shared<Primitives::Texture>(scene.get());
    FaceFrame frame;
};

// Wraps the visual in a "mask" block, which readInto opens under the same name.
std::vector<char> written(FaceMaskVisual& visual) {
    Serialization::BinarySerializer writer;
    writer.begin("mask");
    visual.write(&writer);
    writer.end();
    std::vector<char> bytes;
    writer.close(bytes);
    return bytes;
}

void readInto(FaceMaskVisual& visual, const std::vector<char>& bytes, Scene* scene) {
    Serialization::BinaryDeserializer reader(bytes, scene);
    reader.begin("mask");
    visual.read(&reader);
    reader.end();
}

// Landmark data as a scene file gives it, with `fill` adding or overriding keys.
std::vector<char> landmarksBlock(const std::function<void(Serialization::BinarySerializer&)>& fill) {
    Serialization::BinarySerializer writer;
    writer.begin("landmarks");
    fill(writer);
    writer.end();
    std::vector<char> bytes;
    writer.close(bytes);
    return bytes;
}

void readProvider(LandmarksRenderObjectProvider& provider, const std::vector<char>& bytes) {
    // The reader has no scene, so these blocks must hold nothing that needs one to be read.
    Serialization::BinaryDeserializer reader(bytes, nullptr);
    reader.begin("landmarks");
    provider.read(&reader);
    reader.end();
}

}  // namespace

TEST(LandmarksMesh, VerticesFollowTheFaceWithEachCoordinateSource) {
    BV::Testing::registerFaceCoreResources();
    // The two lists share no pair with each other or with the quad's own normalised points, so the
    // coordinates found in the mesh show which source was used. The custom case fills both lists
    // to prove that the source setting decides, not which list happens to be filled.
    const std::vector<float> scene{0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f, 0.7f, 0.8f};
    const std::vector<float> custom{0.9f, 0.1f, 0.8f, 0.2f, 0.7f, 0.3f, 0.6f, 0.4f};
    struct Case {
        const char* name;
        std::function<void(LandmarksRenderObjectProvider&)> setUp;
        // The number of faces matters as well as their shape. With originalFaceIndex at 1 and two
        // faces, the coordinates come from face 1, reaching u = 220 / 200 = 1.1 without being
        // clamped. With one face the original is absent and the drawn face supplies its own.
        std::vector<Rendering::FlatLandmarks> faces;
        std::vector<float> expectedUv;  // before the v flip
    };
    // Face 1 at dx = 20 normalises to u = 0.1 more than face 0.
    const std::vector<Case> cases{
        {"scene set", [&](auto& p) { p.texCoords = scene; }, {quadFace()}, scene},
        {"custom set",
         [&](auto& p) {
             p.texCoords = scene;
             p.customTexCoords = custom;
             p.textureCoordsSource = TextureCoordsSource::Custom;
         },
         {quadFace()},
         custom},
        {"original face",
         [](auto& p) { p.originalFaceIndex = 1; },
         {quadFace(), quadFace(20)},
         {0.1f, 0.0f, 0.6f, 0.0f, 0.6f, 0.5f, 1.1f, 1.0f}},
        {"own face without the original",
         [](auto& p) { p.originalFaceIndex = 1; },
         {quadFace()},
         {0.0f, 0.0f, 0.5f, 0.0f, 0.5f, 0.5f, 1.0f, 1.0f}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LandmarksRenderObjectProvider provider(nullptr);
        c.setUp(provider);
        // The second argument is the aspect ratio, which stretches x and leaves y alone.
        provider.update(c.faces, 2.0f);
        const auto vertices = verticesOf(provider);
        ASSERT_EQ(vertices.size(), 4u);
        // Normalised points map to x = (2u - 1) * 2 and y = 1 - 2v. The last point, (1, 1),
        // becomes (2, -1), and the middle one, (0.5, 0.5), lands on the origin.
        const glm::vec3 positions[4] = {{-2, 1, 0}, {0, 1, 0}, {0, 0, 0}, {2, -1, 0}};
        for (std::size_t i = 0; i < 4; ++i) {
            EXPECT_EQ(vertices[i].position, positions[i]) << i;
            EXPECT_NEAR(vertices[i].uv0.x, c.expectedUv[2 * i], 1e-5f) << i;
            // Picture rows run downwards while texture v runs upwards, so a stored v of 0.2 is
            // expected in the mesh as 0.8.
            EXPECT_NEAR(vertices[i].uv0.y, 1.0f - c.expectedUv[2 * i + 1], 1e-5f) << i;
            EXPECT_EQ(vertices[i].uv1, vertices[i].uv0) << "the mask set falls back to the texture set";
        }
        // The standard table (1-based "1 2 3 / 2 3 4") with each triangle's winding turned.
        EXPECT_EQ(provider.getOrLoadMesh()->getIndices(), (std::vector<uint16_t>{0, 2, 1, 1, 3, 2}));
        // The bounds stay the normalised screen although aspect 2 puts x at -2 and 2.
        EXPECT_EQ(provider.getOrLoadMesh()->aabbMin, glm::vec3(-1.0f, -1.0f, 0.0f));
        EXPECT_EQ(provider.getOrLoadMesh()->aabbMax, glm::vec3(1.0f, 1.0f, 0.0f));
    }
}

TEST(LandmarksMesh, OriginalFaceCoordinatesAreTakenOnceUnlessAskedEveryFrame) {
    BV::Testing::registerFaceCoreResources();
    // The original face stands at dx = 0 in the first update and at dx = 20 in the second.
    // Coordinates taken once keep u = 0 for the first vertex, while those taken every frame move
    // to 20 / 200 = 0.1.
    for (bool everyFrame : {false, true}) {
        SCOPED_TRACE(everyFrame);
        LandmarksRenderObjectProvider provider(nullptr);
        provider.originalFaceIndex = 1;
        provider.useOriginalTextureCoords = everyFrame;
        provider.update({quadFace(), quadFace(0)}, 1.0f);
        provider.update({quadFace(), quadFace(20)}, 1.0f);
        // No source was chosen by the test. Naming an original face is what moves it to
        // FromLandmarks, in both modes.
        EXPECT_EQ(provider.textureCoordsSource, TextureCoordsSource::FromLandmarks);
        EXPECT_NEAR(verticesOf(provider)[0].uv0.x, everyFrame ? 0.1f : 0.0f, 1e-5f);
    }
}

TEST(LandmarksMesh, MaskSetTrianglesAndRefusals) {
    BV::Testing::registerFaceCoreResources();
    LandmarksRenderObjectProvider provider(nullptr);
    // Four texture pairs against three mask pairs: the shorter list sets the vertex count, so the
    // fourth landmark gets no vertex.
    provider.texCoords = {0, 0, 1, 0, 1, 1, 0, 1};
    provider.maskCoords = {0.25f, 0.75f, 0, 0, 0, 0};  // shorter: three vertices
    provider.drawMouth = true;
    provider.update({quadFace()}, 1.0f);
    auto vertices = verticesOf(provider);
    ASSERT_EQ(vertices.size(), 3u);
    // The mask set has its v flipped like the texture set: 1 - 0.75 = 0.25.
    EXPECT_EQ(vertices[0].uv1, glm::vec2(0.25f, 0.25f));
    EXPECT_EQ(provider.getOrLoadMesh()->getIndices(), (std::vector<uint16_t>{0, 2, 1})) << "the mouth table";

    // Custom triangles take the place of the mouth table although drawMouth is still on. Their
    // winding is not turned, unlike that of the built-in tables.
    provider.setActiveTriangleIndices({2, 1, 0});
    provider.update({quadFace()}, 1.0f);
    EXPECT_EQ(provider.getOrLoadMesh()->getIndices(), (std::vector<uint16_t>{2, 1, 0})) << "custom, as given";

    // The setter accepts index 3 because it is a valid landmark. Whether a vertex exists for it
    // depends on the coordinate lists, so that check has to wait for the update.
    provider.setActiveTriangleIndices({0, 1, 3});  // vertex 3 is past the three vertices
    EXPECT_EQ(failureOf([&] { provider.update({quadFace()}, 1.0f); }), "Triangle index is past the landmarks");
    // The check comes before the mesh is replaced, so a refused update leaves the last good
    // triangles to draw.
    EXPECT_EQ(provider.getOrLoadMesh()->getIndices(), (std::vector<uint16_t>{2, 1, 0})) << "the mesh stays";

    // Three floats make one and a half pairs. The bad triangle from above is still set, yet the
    // size message comes back, so the list sizes are checked before the triangles.
    provider.maskCoords = {0, 0, 1};
    EXPECT_EQ(failureOf([&] { provider.update({quadFace()}, 1.0f); }), "Wrong vertices coordinate array size");

    // Both faults, the odd list and the triangle past the vertices, are still in place. No error
    // comes back because a provider whose face is missing stops before it looks at either.
    provider.setFaceIndex(1);
    EXPECT_EQ(failureOf([&] { provider.update({quadFace()}, 1.0f); }), "") << "an absent face is no error";
}

TEST(LandmarksMesh, SceneFileRoundTripAndRefusedIndices) {
    LandmarksRenderObjectProvider source(nullptr);
    source.texCoords = {0.1f, 0.2f};
    source.maskCoords = {0.3f, 0.4f};
    source.setFaceIndex(3);
    source.setOriginalFaceIndex(5);
    source.drawMouth = true;
    source.useOriginalTextureCoords = true;
    source.setActiveTriangleIndices({0, 1, 2});
    auto bytes = landmarksBlock([&](auto& w) { source.write(&w); });
    // This provider is reused for all the refusals below, so the values read here are what each
    // refused block must leave in place.
    LandmarksRenderObjectProvider copy(nullptr);
    readProvider(copy, bytes);
    EXPECT_EQ(copy.texCoords, source.texCoords);
    EXPECT_EQ(copy.maskCoords, source.maskCoords);
    EXPECT_EQ(copy.faceIndex, 3);
    EXPECT_EQ(copy.originalFaceIndex, 5);
    EXPECT_TRUE(copy.drawMouth);
    EXPECT_TRUE(copy.useOriginalTextureCoords);
    EXPECT_TRUE(copy.useCustomIndices);
    EXPECT_EQ(copy.activeTriangleIndices, (std::vector<uint16_t>{0, 1, 2}));

    // The byte counts passed with this list choose what is read: 6 bytes hold all three 16-bit
    // indices, 4 bytes hold two, which is not a whole triangle.
    const std::vector<uint16_t> farTriangle{0, 1, 500};
    const std::vector<float> pair{0.5f, 0.5f};
    // Eight bytes are two floats, one coordinate pair. Each list has its own writer so that a case
    // can leave one out and show that the other does not make up for it.
    const auto texCoords = [&](auto& w) { w.writeBytes("texCoords", pair.data(), 8); };
    const auto maskCoords = [&](auto& w) { w.writeBytes("maskCoords", pair.data(), 8); };
    const auto coords = [&](auto& w) {
        texCoords(w);
        maskCoords(w);
    };
    struct Bad {
        const char* name;
        std::function<void(Serialization::BinarySerializer&)> fill;
        const char* message;
    };
    const std::vector<Bad> bad{
        {"face index",
         [&](auto& w) {
             coords(w);
             w.writeInt32("faceIndex", 200);
         },
         "Face index is out of range"},
        {"negative face index",
         [&](auto& w) {
             coords(w);
             w.writeInt32("faceIndex", -1);
         },
         "Face index is out of range"},
        {"original face index", [](auto& w) { w.writeUInt32("originalFaceIndex", 70000); },
         "Face index is out of range"},
        {"no texture coordinates", maskCoords, "Header 'texCoords' is not found during deserialization"},
        {"no mask coordinates", texCoords, "Header 'maskCoords' is not found during deserialization"},
        {"custom indices missing",
         [&](auto& w) {
             coords(w);
             // The file stores the opposite of useCustomIndices. A false value here promises a
             // triangle list, and its absence is then an error instead of a return to the standard
             // table.
             w.writeBool("useStandardIndices", false);
         },
         "Header 'activeTriangleIndices' is not found during deserialization"},
        {"triangle past the landmarks",
         [&](auto& w) {
             coords(w);
             w.writeBool("useStandardIndices", false);
             w.writeBytes("activeTriangleIndices", farTriangle.data(), 6);
         },
         "Triangle index is past the landmarks"},
        {"partial triangle",
         [&](auto& w) {
             coords(w);
             w.writeBool("useStandardIndices", false);
             w.writeBytes("activeTriangleIndices", farTriangle.data(), 4);
         },
         "Indices count should be at least 3"},
    };
    for (const auto& b : bad) {
        SCOPED_TRACE(b.name);
        // Each block is read over the same filled provider. Values must be checked before they are
        // stored, or a refusal halfway through would leave a mix of old and new settings.
        EXPECT_EQ(failureOf([&] { readProvider(copy, landmarksBlock(b.fill)); }), b.message);
        EXPECT_EQ(copy.faceIndex, 3) << "a refused block changes nothing";
        EXPECT_EQ(copy.activeTriangleIndices, (std::vector<uint16_t>{0, 1, 2}));
    }
}

TEST(LandmarksMesh, CoordinateFilesLieInTheSceneFolderAndReload) {
    BV::Testing::registerFaceCoreResources();
    QuorTesting::TempFolder lens;
    // Spaces and line breaks both separate numbers. Eight values come before "end", giving four
    // pairs, and the two nines after it are never taken.
    lens.write("uv.txt", "0.1 0.2\n 0.3 0.4 0.5 0.6 0.7 0.8 end 9 9");
    lens.write("mask.txt", "0 0 1 0 1 1 0 1");
    // File names stand in for the inline lists, so a block without "texCoords" and "maskCoords" is
    // accepted here.
    const auto block = landmarksBlock([](auto& w) {
        w.writeFilename("texCoordsFileName", "uv.txt");
        w.writeFilename("maskCoordsFileName", "mask.txt");
    });
    LandmarksRenderObjectProvider provider(nullptr);
    {
        Serialization::BinaryDeserializer reader(block, nullptr);
        // Set before the read, because the names in the block are relative to the scene's folder.
        reader.setBaseDirectoryPath(lens.path());
        reader.begin("landmarks");
        provider.read(&reader);
        reader.end();
    }
    provider.update({quadFace()}, 1.0f);
    EXPECT_EQ(provider.textureCoordsSource, TextureCoordsSource::Custom);
    EXPECT_EQ(provider.customTexCoords, (std::vector<float>{0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f, 0.7f, 0.8f}))
        << "a token that is no number ends the list";
    auto vertices = verticesOf(provider);
    ASSERT_EQ(vertices.size(), 4u);
    EXPECT_NEAR(vertices[3].uv0.y, 1.0f - 0.8f, 1e-6f);
    // The third mask pair is (1, 1), which the flip turns into (1, 0).
    EXPECT_EQ(vertices[2].uv1, glm::vec2(1.0f, 0.0f));

    // A reload reads both files again, even over coordinates a handler set.
    lens.write("uv.txt", "1 1 1 1 1 1 1 1");
    lens.write("mask.txt", "0.5 0.5 0.5 0.5 0.5 0.5 0.5 0.5");
    // A filled list must not keep the reload from reading the file, so it is given a value that
    // neither version of the file contains.
    provider.customTexCoords = {0, 0};
    provider.reloadTextureCoordinatesFromFile();
    EXPECT_EQ(provider.customTexCoords, std::vector<float>(8, 1.0f));
    EXPECT_EQ(provider.maskCoords, std::vector<float>(8, 0.5f));

    // A file that cannot be opened throws; the sets stay empty for the next try.
    LandmarksRenderObjectProvider missing(nullptr, "absent.txt");
    // The constructor takes the name without opening the file; the failure appears at the update.
    // The source stays at Default because it changes to Custom after a successful load, not
    // before.
    EXPECT_NE(failureOf([&] { missing.update({quadFace()}, 1.0f); }), "");
    EXPECT_TRUE(missing.customTexCoords.empty());
    EXPECT_EQ(missing.textureCoordsSource, TextureCoordsSource::Default);

    // Long files are cut where 16-bit indices end.
    std::string many;
    // Four numbers more than the limit, so the list must end exactly at the limit and the four
    // extras go.
    for (std::size_t i = 0; i < Resources::LandmarksMeshConstants::MAX_FILE_COORDINATES + 4; ++i)
        many += "0.5 ";
    lens.write("uv.txt", many);
    // Created before the reload so that it sees the warning. The mask file still holds eight
    // numbers and adds no warning of its own, which leaves a count of one.
    BV::Testing::LogCapture log;
    provider.reloadTextureCoordinatesFromFile();
    EXPECT_EQ(provider.customTexCoords.size(), Resources::LandmarksMeshConstants::MAX_FILE_COORDINATES);
    EXPECT_EQ(log.count("the rest is dropped"), 1u);
}

TEST(LandmarksMesh, ReplayRecordsSettingsAndStoredLists) {
    BV::Testing::registerFaceCoreResources();
    LandmarksRenderObjectProvider source(nullptr, "ignored.txt");
    source.texCoords = {0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f, 0.7f, 0.8f};
    source.customTexCoords = {0.9f, 0.1f, 0.8f, 0.2f, 0.7f, 0.3f, 0.6f, 0.4f};
    source.maskCoords = {0, 0, 1, 0, 1, 1, 0, 1};
    source.textureCoordsSource = TextureCoordsSource::Custom;
    source.setFaceIndex(1);
    source.setOriginalFaceIndex(0);
    source.drawMouth = true;
    source.setActiveTriangleIndices({2, 1, 0});
    EXPECT_EQ(source.getReplayResourceKind(), 7);

    LandmarksRenderObjectProvider::ReplayTable table;
    table.entries.resize(2);
    // A marker value: the null resource in slot 1 must not overwrite it, and it must later reach
    // the second provider made from the table.
    table.entries[1].faceIndex = 9;
    const IReplayResource* resources[] = {&source, nullptr};
    ReplayResourceRegistry registry;
    LandmarksRenderObjectProvider::recordResourcesToReplay(&table, resources, registry);
    ASSERT_EQ(table.entries.size(), 2u);
    EXPECT_EQ(table.entries[0].flags, 1 | 4);
    EXPECT_EQ(table.entries[1].faceIndex, 9) << "a null resource's entry keeps what it held";

    std::vector<std::shared_ptr<LandmarksRenderObjectProvider>> providers;
    // The list starts empty, so the update has to create one provider per entry, including the
    // entry whose resource was null.
    ReplayResourceLoader loader;
    LandmarksRenderObjectProvider::updateResourcesFromReplay(&table, providers, loader);
    ASSERT_EQ(providers.size(), 2u);
    LandmarksRenderObjectProvider& replayed = *providers[0];
    EXPECT_TRUE(replayed.texCoordsFileName.empty()) << "file names are not recorded";
    EXPECT_EQ(replayed.customTexCoords, source.customTexCoords);
    EXPECT_EQ(replayed.activeTriangleIndices, source.activeTriangleIndices);
    // The replayed provider draws what the recorded one drew.
    const std::vector<Rendering::FlatLandmarks> faces{quadFace(), quadFace(20)};
    // With the file name gone, both providers work from their stored lists alone, which is what
    // the recording carries.
    source.texCoordsFileName.clear();
    // Face index 1 draws the shifted quad, so equal positions also show that the face index was
    // replayed, not just the lists.
    source.update(faces, 1.0f);
    replayed.update(faces, 1.0f);
    const auto expected = verticesOf(source);
    const auto actual = verticesOf(replayed);
    ASSERT_EQ(actual.size(), expected.size());
    for (std::size_t i = 0; i < actual.size(); ++i) {
        EXPECT_EQ(actual[i].position, expected[i].position) << i;
        EXPECT_EQ(actual[i].uv0, expected[i].uv0) << i;
        EXPECT_EQ(actual[i].uv1, expected[i].uv1) << i;
    }
    // The custom triangles win over drawMouth after replay too; the mouth table would have given
    // 0, 2, 1.
    EXPECT_EQ(replayed.getOrLoadMesh()->getIndices(), (std::vector<uint16_t>{2, 1, 0}));
    EXPECT_EQ(providers[1]->faceIndex, 9);

    ReplayReflect reflect;
    LandmarksRenderObjectProvider::ReplayTable::registerSchema(reflect);
    for (const char* name :
         {"Provider.LandmarksRenderObjectProvider.ReplayTable", "Provider.LandmarksRenderObjectProvider.ReplayEntry"}) {
        const auto* schema = reflect.find(name);
        ASSERT_NE(schema, nullptr) << name;
        EXPECT_FALSE(schema->primitiveType);
    }
}

TEST(FaceMaskVisual, SettersKeepTheirRanges) {
    MaskScene s;
    FaceMaskVisual& mask = *s.visual;
    // Both setters share one range, 0 to 127. Each is given the highest allowed value and then the
    // first value outside either end, and the getters below show that a refusal keeps 127.
    for (auto set : {&FaceMaskVisual::setFaceIndex, &FaceMaskVisual::setOriginalFaceIndex}) {
        (mask.*set)(127);
        for (int bad : {128, -1})
            EXPECT_EQ(failureOf([&] { (mask.*set)(bad); }), "Face index is out of range") << bad;
    }
    EXPECT_EQ(mask.getFaceIndex(), 127);
    EXPECT_EQ(mask.getOriginalFaceIndex(), 127);

    mask.setActiveTriangleIndices({0, 1, 2});
    // Four indices are more than three but not a whole number of triangles, and get the same
    // message as too few.
    EXPECT_EQ(failureOf([&] { mask.setActiveTriangleIndices({0, 1, 2, 3}); }), "Indices count should be at least 3");
    // Landmarks are numbered 0 to 92, so 93 is the first index refused.
    EXPECT_EQ(failureOf([&] { mask.setActiveTriangleIndices({0, 1, 93}); }), "Triangle index is past the landmarks");
    EXPECT_EQ(mask.getActiveTriangleIndices(), (std::vector<uint16_t>{0, 1, 2}));
    EXPECT_TRUE(mask.getProvider()->useCustomIndices);
    // An empty list is not an error: it clears the custom triangles and goes back to the standard
    // ones.
    mask.setActiveTriangleIndices({});
    EXPECT_FALSE(mask.getProvider()->useCustomIndices);

    // Giving coordinates through the visual also switches the source to Custom; without that the
    // new list would be stored but not drawn.
    mask.setTextureCoords({0.5f, 0.5f});
    EXPECT_EQ(mask.getProvider()->textureCoordsSource, TextureCoordsSource::Custom);
    EXPECT_EQ(mask.getTextureCoords(), (std::vector<float>{0.5f, 0.5f}));
}

TEST(FaceMaskVisual, AsksForEnoughFaces) {
    MaskScene s;
    s.visual->setFaceIndex(2);
    s.visual->setOriginalFaceIndex(0);
    EXPECT_EQ(s.visual->getTrackingRequirement(), 1u);
    // Faces are counted from 0, so following face 2 needs 2 + 1 = 3 of them. A request of 1 is
    // raised to 3, while 5 stays, because another component may need more than this mask does.
    for (auto [before, after] : {std::pair<uint64_t, uint64_t>{1, 3}, {5, 5}}) {
        BV::TrackingParameters parameters;
        parameters.faceParameters.numberOfFaces = before;
        s.visual->updateTrackingParameters(parameters);
        EXPECT_EQ(parameters.faceParameters.numberOfFaces, after) << before;
        EXPECT_EQ(parameters.faceParameters.requirementMask & 1u, 1u);
    }
}

TEST(FaceMaskVisual, TeethFixFadesEveryPassWithTheMouth) {
    MaskScene s;
    s.addMaterial(2);
    s.visual->onAwake();
    s.visual->setEnabledTeethFix(true);
    s.visual->setTeethFixAlpha(0.8f);
    // The alpha runs from 0 for a nearly closed mouth to the set 0.8 for an open one, and 0.155
    // falls halfway at 0.4. It replaces the pass's own 0.9 instead of multiplying it, which would
    // give 0.72 at the open end.
    for (auto [opening, alpha] : {std::pair{0.10f, 0.0f}, {0.155f, 0.4f}, {0.25f, 0.8f}}) {
        s.frame.landmarks = {faceWithMouthOpening(opening)};
        s.run();
        for (std::size_t p = 0; p < 2; ++p)
            EXPECT_NEAR(s.pass(0, p).getParameters().at(MAIN_COLOR)->getValue<glm::vec4>().w, alpha, 1e-3f)
                << opening << " pass " << p;
    }
    s.visual->setFaceIndex(1);
    // A mouth this closed would bring the alpha to 0 if it were applied to the missing face 1. The
    // 0.8 that remains is from the last tracked frame.
    s.frame.landmarks = {faceWithMouthOpening(0.10f)};
    s.run();
    EXPECT_NEAR(s.pass(0, 0).getParameters().at(MAIN_COLOR)->getValue<glm::vec4>().w, 0.8f, 1e-3f)
        << "an untracked face leaves the passes alone";
}

TEST(FaceMaskVisual, LipsFixSwapsOnlyWhileTheMaskCountHolds) {
    MaskScene s;
    // Both materials are in place before onAwake and onStart, so their masks are among those
    // remembered for the open mouth, one for each pass.
    s.addMaterial(1);
    s.addMaterial(1);
    s.visual->onAwake();
    s.visual->onStart();
    ASSERT_EQ(s.visual->getLipsFix().getMasksOnMouthOpened().size(), 2u);
    s.visual->setEnabledLipsFix(true);
    auto bound = [&](std::size_t m) { return s.pass(m, 0).getTextures().at(MASK_TEXTURE)->texture; };

    s.frame.landmarks = {faceWithMouthOpening(0.05f)};
    s.run();
    EXPECT_EQ(bound(0), s.openMask) << "no mouth-closed texture: nothing changes";

    // The setter takes a raw pointer but keeps shared ownership, so the texture must already
    // belong to a shared_ptr.
    s.visual->setMaskOnMouthClosed(s.closedMask.get());
    EXPECT_EQ(s.visual->getMaskOnMouthClosed(), s.closedMask) << "shares the texture's own owner";
    s.run();
    EXPECT_EQ(bound(0), s.closedMask);
    EXPECT_EQ(bound(1), s.closedMask);
    // Openings below 0.135 count as closed, so this value brings back the textures remembered at
    // the start.
    s.frame.landmarks = {faceWithMouthOpening(0.135f)};
    s.run();
    EXPECT_EQ(bound(0), s.openMask) << "the threshold itself counts as open";

    // Three masked passes now face two remembered textures. They can no longer be paired by
    // position, so the swap is skipped and the open mask stays even with the mouth closed.
    s.addMaterial(1);  // a third masked pass after start: counts differ
    s.frame.landmarks = {faceWithMouthOpening(0.05f)};
    s.run();
    EXPECT_EQ(bound(0), s.openMask);

    // A texture on the stack has no shared owner to join. The setter throws before it changes
    // anything, so the earlier closed mask survives.
    Primitives::Texture unowned(s.scene.get());
    EXPECT_THROW(s.visual->setMaskOnMouthClosed(&unowned), std::bad_weak_ptr);
    EXPECT_EQ(s.visual->getMaskOnMouthClosed(), s.closedMask);
    s.visual->setMaskOnMouthClosed(nullptr);
    EXPECT_EQ(s.visual->getMaskOnMouthClosed(), nullptr);
}

TEST(FaceMaskVisual, SceneFileStartsFromDefaultFixes) {
    MaskScene s;
    s.visual->setEnabledTeethFix(true);
    s.visual->setTeethFixAlpha(0.3f);
    s.visual->setEnabledLipsFix(true);
    s.visual->setUseTextureFacePosition(true);
    s.visual->setFaceIndex(4);
    const auto bytes = written(*s.visual);

    auto copy = std::make_shared<FaceMaskVisual>(BV::uid());
    readInto(*copy, bytes, s.scene.get());
    EXPECT_TRUE(copy->isEnabledTeethFix());
    EXPECT_FLOAT_EQ(copy->getTeethFixAlpha(), 0.3f);
    EXPECT_TRUE(copy->isEnabledLipsFix());
    EXPECT_TRUE(copy->isUseTextureFacePosition());
    EXPECT_EQ(copy->getFaceIndex(), 4);

    // Without "fixes" both fixes are back to their defaults.
    Serialization::BinarySerializer writer;
    writer.begin("mask");
    writer.begin("landmarks");
    // The lists are empty but their headers must be there, since a landmarks block with neither
    // lists nor file names is refused.
    writer.writeBytes("texCoords", nullptr, 0);
    writer.writeBytes("maskCoords", nullptr, 0);
    writer.end();
    writer.end();
    std::vector<char> plain;
    writer.close(plain);
    // Read into the copy that already holds changed fixes. On a new object the defaults would be
    // there anyway and the test would prove nothing about resetting them.
    readInto(*copy, plain, s.scene.get());
    EXPECT_FALSE(copy->isEnabledTeethFix());
    EXPECT_FLOAT_EQ(copy->getTeethFixAlpha(), 1.0f);
    EXPECT_FALSE(copy->isEnabledLipsFix());
    EXPECT_EQ(copy->getLipsFix().getMaskTextureName().str(), "maskTexture");
}

TEST(FaceMaskVisual, CopyKeepsTheFaceButNotTheOriginalFaceOrTriangles) {
    MaskScene s;
    s.visual->setFaceIndex(2);
    s.visual->setOriginalFaceIndex(1);
    s.visual->setActiveTriangleIndices({0, 1, 2});
    s.visual->setTextureCoords({0.5f, 0.25f});
    s.visual->setEnabledTeethFix(true);
    auto target = s.scene->addSceneObject("Copy");
    auto* copy = dynamic_cast<FaceMaskVisual*>(s.visual->copy(target.get(), nullptr));
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->getFaceIndex(), 2);
    // The source has 1 here, so 0 shows the default and not a copied value.
    EXPECT_EQ(copy->getOriginalFaceIndex(), 0);
    EXPECT_FALSE(copy->getProvider()->useCustomIndices);
    EXPECT_EQ(copy->getTextureCoords(), (std::vector<float>{0.5f, 0.25f}));
    EXPECT_TRUE(copy->isEnabledTeethFix());
    // Each visual needs its own provider, or changing the face or coordinates of one would change
    // the other.
    EXPECT_NE(copy->getProvider(), s.visual->getProvider());
    EXPECT_TRUE(copy->isOfType("Component.BaseMeshVisual"));
}

// A scene holding a face mask reads back from its own file: the mask's face mesh is made
// again on reading and never saved as an asset of its own.
TEST(FaceMaskVisual, ASceneWithAFaceMaskReadsBackFromItsFile) {
    MaskScene s;
    s.addMaterial(1);
    s.visual->setFaceIndex(2);
    Serialization::BinarySerializer writer;
    s.scene->write(&writer);
    std::vector<char> bytes;
    writer.close(bytes);

    auto copy = Testing::makeScene(25);
    Serialization::BinaryDeserializer reader(bytes, copy.get());
    ASSERT_NO_THROW(copy->read(&reader));
    FaceMaskVisual* mask = nullptr;
    // The mask is found by its type among all components, so the pointer stays null if reading
    // dropped it or made something else in its place.
    for (const auto& component : copy->getComponents())
        if (auto* found = dynamic_cast<FaceMaskVisual*>(component.get()))
            mask = found;
    ASSERT_NE(mask, nullptr);
    EXPECT_EQ(mask->getFaceIndex(), 2);
    EXPECT_EQ(mask->getMaterials().size(), 1u);
    ASSERT_TRUE(mask->getProvider());
}
