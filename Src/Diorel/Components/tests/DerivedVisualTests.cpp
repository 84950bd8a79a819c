/*
 * Checks mesh visuals, sprites, billboards and images: how they are stored, copied, laid out and
 * seen by scripts, and what their geometry queries return. A typical test builds a scene, puts a
 * visual on an object, changes it and reads it back, directly, through a saved scene or through a
 * record written by hand. Failures are compared as text through messageOf, where an empty string
 * stands for success. References read from a record or carried by a copy settle in a separate
 * resolve step afterwards. Hand-made meshes need their layout first, then their vertices, and
 * their box measured last.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>

#include "Src/Common/ExceptionBase.h"
#include "Src/Diorel/Components/Animation/AnimationLinks.h"
#include "Src/Diorel/Components/EffectVisuals/BillboardVisual.h"
#include "Src/Diorel/Components/Visuals/Camera.h"
#include "Src/Diorel/Components/EffectVisuals/Image.h"
#include "Src/Diorel/Components/Visuals/RenderMeshVisual.h"
#include "Src/Diorel/Components/EffectVisuals/SpriteVisual.h"
#include "Src/Diorel/Components/tests/VisualTestSupport.h"
#include "Src/Diorel/Core/CoreVersionChecks.h"
#include "Src/Diorel/Primitives/Material.h"
#include "Src/Diorel/Primitives/Pass/Pass.h"
#include "Src/Diorel/Primitives/Quad.h"
#include "Src/Diorel/Primitives/RenderMesh.h"
#include "Src/Diorel/Primitives/Texture.h"
#include "Src/Diorel/Primitives/VertexLayout.h"
#include "Src/Diorel/Rendering/MeshRenderObjectProvider.h"
#include "Src/Diorel/Rendering/RenderObject.h"
#include "Src/Diorel/Core/Serialization/ReferenceSerializationContext.h"
#include "Src/Diorel/Scripting/Visibility.h"
#include "Src/Diorel/Core/Transform.h"

using namespace BV::Diorel;
using namespace BV::Diorel::Components;
using Testing::SceneForm;

namespace {
// Turns a failure into text, so one comparison covers both outcomes: "" means the action returned
// normally. An exception whose own text is empty would look the same as success, and one not
// derived from std::exception passes through to the test framework.
std::string messageOf(const std::function<void()>& action) {
    try {
        action();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "";
}

// The size comes from the provider, so a test picks the aspect it needs by numbers alone: 1920 x
// 1080 for a wide picture, or 0 x 0 for a texture that has no size to divide.
std::shared_ptr<Primitives::Texture> sizedTexture(Scene& scene, uint32_t width, uint32_t height) {
    return std::make_shared<Primitives::Texture>(
        &scene, std::make_shared<Testing::SizedTextureProvider>(&scene, width, height));
}

// The texture is bound under "mainTexture" on the material's first pass. That is the binding the
// sprites and billboards below take their aspect from, and the one the secondary texture test adds
// its other textures beside.
std::shared_ptr<Primitives::Material> texturedMaterial(Scene& scene, const std::shared_ptr<Primitives::Texture>& main) {
    auto material = std::make_shared<Primitives::Material>(&scene);
    material->createPass("sprite.glsl", false)->setTexture("mainTexture", main, Primitives::DataType(13));
    return material;
}

// A one-triangle mesh with positions, normals and texture coordinates.
std::shared_ptr<Primitives::Mesh> triangleMesh() {
    // The order of these steps matters. The attributes fix the vertex as position, normal and
    // texture coordinate, calculateVertexSize turns that into a size, and only then can
    // resizeVertices reserve the room that the raw copy below fills: 3 vertices of 8 floats, 96
    // bytes.
    auto mesh = std::make_shared<Primitives::Mesh>();
    mesh->layout.addAttribute(Primitives::defaultPositionAttribute());
    mesh->layout.addAttribute(Primitives::defaultNormalAttribute());
    mesh->layout.addAttribute(Primitives::defaultTexture0Attribute());
    mesh->layout.calculateVertexSize();
    mesh->resizeVertices(3);
    // Each row holds x, y, z, then the normal (0, 0, 1), then u, v. The texture coordinates equal
    // x and y, so a corner can be recognised by either. No indices are set, and corner 2 of
    // triangle 0 is simply vertex 2.
    const float data[3][8] = {{0, 0, 0, 0, 0, 1, 0, 0}, {1, 0, 0, 0, 0, 1, 1, 0}, {0, 1, 0, 0, 0, 1, 0, 1}};
    std::memcpy(mesh->vertices.data(), data, sizeof data);
    // The box is measured from the copied vertices, so this has to follow the copy. It spans (0,
    // 0, 0) to (1, 1, 0), with its centre at (0.5, 0.5, 0), which the world centre tests build on.
    mesh->updateAABBox();
    return mesh;
}
}  // namespace

// ---- material list ----

namespace {
// A scene whose visual's "materials" group holds [A, a null reference, C] and an element
// without a uid at the end, read by a lens of the given core version.
// The list as text: "A", "C" or "-" (null) per entry. The materials die with their scene.
std::string readMaterials(int32_t coreVersion) {
    // The scene is declared first and carries the exporter version, which must be set before the
    // read, since the reader is given this scene and the way the list is filled depends on that
    // version.
    auto scene = Testing::makeScene();
    scene->setExporterCoreVersion(coreVersion);
    auto a = std::make_shared<Primitives::Material>(scene.get());
    auto c = std::make_shared<Primitives::Material>(scene.get());
    auto object = scene->addSceneObject("o");
    auto visual = std::make_shared<RenderMeshVisual>();
    object->initComponent(visual);
    Serialization::BinarySerializer writer;
    writer.begin("materials");
    // The cast gives the null the same type as its neighbours, which the braced list needs to
    // deduce one element type. The three entries become elements with A's uid, a null reference
    // and C's uid.
    for (auto* material : {a.get(), static_cast<Primitives::Material*>(nullptr), c.get()}) {
        writer.begin();
        writer.writeReferenceGeneric(
            "material",
            material ? std::static_pointer_cast<Serialization::SerializableWithUID>(material->shared_from_this())
                     : nullptr,
            "Asset.Material");
        writer.end();
    }
    // An element that is opened and closed with nothing in it: unlike the null reference above, it
    // has no "material" entry at all. The outer end below it closes the list.
    writer.begin();
    writer.end();
    writer.end();
    std::vector<char> bytes;
    writer.close(bytes);
    Serialization::BinaryDeserializer reader(bytes, scene.get());
    // The two live materials are entered under their uids by hand, because the record holds the
    // visual alone and no asset section. Without these entries resolveReferences would have no
    // object to hand to the list.
    reader.getMappingContext()->getRegistry().emplace(a->getUid(), a);
    reader.getMappingContext()->getRegistry().emplace(c->getUid(), c);
    visual->read(&reader);
    reader.resolveReferences();
    std::string result;
    // Entries are told apart by pointer, not by name, so "?" would show a material that is neither
    // of the two registered ones.
    for (const auto& m : visual->getMaterials())
        result += !m ? "-" : m == a ? "A" : m == c ? "C" : "?";
    return result;
}
}  // namespace

TEST(MaterialMeshVisual, NewerLensesKeepSlotsOlderOnesAppendWhatResolves) {
    // From version 132 on, an entry keeps its place even when it is null, so four elements give
    // four slots. The version before appends only what resolves: the null reference vanishes, A
    // and C arrive late, and three entries remain.
    EXPECT_EQ(readMaterials(132), "A-C-");
    // The element without a uid adds its null while reading, before the references resolve.
    EXPECT_EQ(readMaterials(131), "-AC");
}

TEST(MaterialMeshVisual, ScriptAccessorsOfTheList) {
    auto scene = Testing::makeScene();
    MaterialMeshVisual visual;
    // An index into the empty list is an error, while the two main accessors below answer null for
    // the same empty list. The expected text is N, a backslash and A; the doubled backslash is
    // only the C++ escape.
    EXPECT_EQ(messageOf([&] { visual.getMaterialForScript(0); }), "N\\A");
    EXPECT_EQ(visual.getMainMaterialForScript(), nullptr);
    EXPECT_EQ(visual.getMainPassForScript(), nullptr);
    auto empty = std::make_shared<Primitives::Material>(scene.get());
    // Setting a main material on an empty list makes it the main one. As it has no pass, reading
    // the main pass now fails instead of giving null: the null answer is kept for a visual without
    // any material.
    visual.setMainMaterialForScript(empty);
    EXPECT_EQ(messageOf([&] { visual.getMainPassForScript(); }), "N\\A");
    EXPECT_EQ(messageOf([&] { visual.setMainPassForScript(nullptr); }), "Can't set pass.");
    // A null replacement empties the list and does not leave one null entry, so the count is 0 and
    // not 1.
    visual.replaceMaterialsWith(nullptr);
    EXPECT_EQ(visual.getMaterialCount(), 0u);
}

// ---- render mesh visual ----

class RenderMeshVisualSceneFile : public ::testing::TestWithParam<SceneForm> {};

TEST_P(RenderMeshVisualSceneFile, MeshSkinAndMaterialsRoundTrip) {
    auto scene = Testing::makeScene();
    auto object = scene->addSceneObject("o");
    auto skin = std::make_shared<Skin>();
    auto mesh = std::make_shared<Primitives::RenderMesh>(scene.get(), triangleMesh());
    mesh->setName("triangle");
    auto material = std::make_shared<Primitives::Material>(scene.get());
    material->setName("m");
    auto visual = std::make_shared<RenderMeshVisual>();
    visual->setRenderMesh(mesh);
    visual->addMaterial(material);
    object->addComponent(visual);

    // From here on the checks look only at the loaded scene, whose objects were rebuilt from the
    // chosen form. The ASSERTs guard the pointers that the lines after them follow.
    auto loaded = Testing::roundTrip(*scene, GetParam());
    auto read = Testing::findComponent<RenderMeshVisual>(*loaded, "o");
    ASSERT_TRUE(read);
    ASSERT_TRUE(read->getRenderMesh());
    EXPECT_EQ(read->getRenderMesh()->getName(), "triangle");
    // The name alone would not prove that the geometry was stored, so the mesh itself is loaded
    // from the rebuilt render mesh and its three vertices are counted.
    ASSERT_TRUE(read->getRenderMesh()->getOrLoadMesh());
    EXPECT_EQ(read->getRenderMesh()->getOrLoadMesh()->getTotalVertexCount(), 3u);
    EXPECT_EQ(read->getRenderMeshName(), "triangle");
    ASSERT_EQ(read->getMaterialCount(), 1u);
    EXPECT_EQ(read->getMaterials()[0]->getName(), "m");
    EXPECT_FALSE(read->getSkin());
    EXPECT_EQ(read->getVisualHandlerType(), Rendering::VisualHandlerType::RenderMeshVisual);
}

// Runs each test of the suite once for the binary and once for the flat form. The generator's
// result becomes part of the test name, so formName has to give distinct names made of letters,
// digits or underscores, as the framework demands.
INSTANTIATE_TEST_SUITE_P(Forms, RenderMeshVisualSceneFile, ::testing::Values(SceneForm::Binary, SceneForm::Flat),
                         [](const auto& info) { return std::string(Testing::formName(info.param)); });

TEST(RenderMeshVisual, ARecordWithoutMeshClearsTheMesh) {
    auto scene = Testing::makeScene();
    auto object = scene->addSceneObject("o");
    auto visual = std::make_shared<RenderMeshVisual>();
    // A mesh is set before the read on purpose: only then does the empty pointer afterwards show
    // that reading cleared it, and not that there was none to begin with.
    visual->setRenderMesh(std::make_shared<Primitives::RenderMesh>(scene.get(), triangleMesh()));
    object->initComponent(visual);
    Serialization::BinarySerializer writer;
    // One unrelated value keeps the record from being empty while leaving out the mesh entry,
    // which is the absence under test.
    writer.writeInt32("renderorder", 1);
    std::vector<char> bytes;
    writer.close(bytes);
    Serialization::BinaryDeserializer reader(bytes, scene.get());
    visual->read(&reader);
    EXPECT_FALSE(visual->getRenderMesh());
    EXPECT_EQ(messageOf([&] { visual->getRenderMeshName(); }), "Can't snap without mesh");
}

namespace {
// A render mesh visual with a mesh and all three deformers, on one scene object.
struct DeformedVisual {
    // Members are initialised in the order they are declared, so the scene has to stay first: the
    // source object is added to it and the render mesh is built with its raw pointer.
    std::shared_ptr<Scene> scene = Testing::makeScene();
    std::shared_ptr<SceneObject> source = scene->addSceneObject("source");
    std::shared_ptr<Skin> skin = std::make_shared<Skin>();
    std::shared_ptr<BlendShapes> blendShapes = std::make_shared<BlendShapes>();
    std::shared_ptr<VertexCache> vertexCache = std::make_shared<VertexCache>();
    std::shared_ptr<Primitives::RenderMesh> mesh =
        std::make_shared<Primitives::RenderMesh>(scene.get(), triangleMesh());
    std::shared_ptr<RenderMeshVisual> visual = std::make_shared<RenderMeshVisual>();

    // The deformers join the object before the visual that refers to them. The render order of 4
    // serves as a marker: expectLinks looks for it on each copy to see that plain settings travel
    // along with the links.
    DeformedVisual() {
        source->addComponent(skin);
        source->addComponent(blendShapes);
        source->addComponent(vertexCache);
        visual->setRenderMesh(mesh);
        visual->setSkin(skin);
        visual->setBlendShapes(blendShapes);
        visual->setVertexCache(vertexCache);
        visual->setRenderOrder(4);
        source->addComponent(visual);
    }

    // Copies the deformers onto `target` as a copy of the whole object would, before the visual.
    template <typename T>
    std::shared_ptr<T> copyAlong(const std::shared_ptr<T>& component, SceneObject& target,
                                 Serialization::ReferenceSerializationContext& context) {
        // The copy is a fresh component built on a new uid, with none of the original's data.
        // Registering it under the original's uid is what counts: when the visual's references are
        // resolved, the old uid then leads to this object and not to the source's deformer.
        auto copy = std::make_shared<T>(context.getNewUid(component->getUid()));
        target.initComponent(copy);
        context.registerReference(component->getUid(), copy);
        return copy;
    }
};
}  // namespace

TEST(RenderMeshVisual, CopiesFollowTheirCopiedDeformersAndKeepOthers) {
    DeformedVisual d;
    // Compares identities, not contents: a copy that pointed at an equal but different skin would
    // fail. The pointers are passed in because the expected owner changes from block to block.
    auto expectLinks = [&](const RenderMeshVisual& copy, const std::shared_ptr<Primitives::RenderMesh>& mesh,
                           const std::shared_ptr<Skin>& skin, const std::shared_ptr<BlendShapes>& blendShapes,
                           const std::shared_ptr<VertexCache>& vertexCache) {
        EXPECT_EQ(copy.getRenderMesh().get(), mesh.get());
        EXPECT_EQ(copy.getSkin().get(), skin.get());
        EXPECT_EQ(copy.getBlendShapes().get(), blendShapes.get());
        EXPECT_EQ(copy.getVertexCache().get(), vertexCache.get());
        EXPECT_EQ(copy.getRenderOrder(), 4);
    };

    {
        SCOPED_TRACE("without a context: the source's objects");
        // With a null context there is nothing to look uids up in and no resolve step; the links
        // must be in place as soon as copy returns.
        auto* copy = static_cast<RenderMeshVisual*>(d.visual->copy(d.scene->addSceneObject("plain").get(), nullptr));
        expectLinks(*copy, d.mesh, d.skin, d.blendShapes, d.vertexCache);
    }
    {
        SCOPED_TRACE("copied alone onto another object: the source's objects");
        // Only the visual is written into this context, so the deformers' uids have no copies
        // registered. After the resolve step the links must therefore still lead to the source's
        // objects, even though the copy sits on another object.
        Serialization::ReferenceSerializationContext alone(d.scene.get(), false);
        d.visual->write(&alone);
        auto* copy = static_cast<RenderMeshVisual*>(d.visual->copy(d.scene->addSceneObject("other").get(), &alone));
        alone.resolveReferences();
        expectLinks(*copy, d.mesh, d.skin, d.blendShapes, d.vertexCache);
    }
    // The order is the point of this block: everything is written into the context, then the
    // deformers are copied and registered, then the visual is copied, and only then are the
    // references resolved. Resolving earlier would leave the visual's copy without the finished
    // set of targets.
    for (bool copyAssets : {false, true}) {
        SCOPED_TRACE(copyAssets ? "with its deformers and assets" : "with its deformers");
        auto target = d.scene->addSceneObject("target");
        Serialization::ReferenceSerializationContext together(d.scene.get(), copyAssets);
        d.skin->write(&together);
        d.blendShapes->write(&together);
        d.vertexCache->write(&together);
        d.visual->write(&together);
        auto skin = d.copyAlong(d.skin, *target, together);
        auto blendShapes = d.copyAlong(d.blendShapes, *target, together);
        auto vertexCache = d.copyAlong(d.vertexCache, *target, together);
        auto* copy = static_cast<RenderMeshVisual*>(d.visual->copy(target.get(), &together));
        together.resolveReferences();
        // The mesh is taken from the copy itself, because a copied asset is a new object whose
        // address can't be known beforehand. The inequality below decides whether it had to be
        // new: false without assets, true with them.
        auto mesh = copy->getRenderMesh();
        ASSERT_TRUE(mesh);
        EXPECT_EQ(mesh != d.mesh, copyAssets) << "the mesh is an asset: copied only with the assets";
        expectLinks(*copy, mesh, skin, blendShapes, vertexCache);
        EXPECT_EQ(copy->getRenderingSpace(), Primitives::RenderingSpace::WorldSpace);
    }
}

TEST(RenderMeshVisual, OwnBlendShapeWeightsStayAfterUnset) {
    RenderMeshVisual visual;
    EXPECT_TRUE(visual.isBlendShapesEnabled()) << "the flag as stored";
    // The cast matters: the same name called through the const base class gives another answer
    // than on the visual itself. The base asks whether there is something to blend, so a stored
    // flag of true with no weights still reads as false there.
    EXPECT_FALSE(static_cast<const BaseMeshVisual&>(visual).isBlendShapesEnabled()) << "no weights to blend";
    visual.setBlendShapeWeight("a", 0.5f);
    EXPECT_TRUE(visual.hasBlendShape("a"));
    EXPECT_FLOAT_EQ(visual.getBlendShape("a"), 0.5f);
    // Unsetting puts the weight back to 0 but keeps the name in the visual's own state. That is
    // why "a" is still found afterwards with weight 0, while "b", which was never set, makes the
    // getter throw.
    visual.unsetBlendShape("a");
    EXPECT_TRUE(visual.hasBlendShape("a"));
    EXPECT_FLOAT_EQ(visual.getBlendShape("a"), 0.0f);
    EXPECT_EQ(messageOf([&] { visual.getBlendShape("b"); }), "BlendShape can not be found");
}

// ---- geometry queries ----

TEST(MeshVisualGeometry, TrianglesComeBackInWorldSpaceWithBlendShapes) {
    // Declared before the scene, so it is destroyed after the scene and the visual: locals go in
    // reverse order, and the objects below should not outlive the backend they run on.
    Testing::NoGpuBackend backend;
    auto scene = Testing::makeScene();
    auto object = scene->addSceneObject("o");
    // Position and scale together map a point to (10 + 2x, y, z). Vertex 1 at (1, 0, 0) is thus
    // expected at (12, 0, 0), and vertex 2 at (0, 1, 0) stays on x = 10.
    object->getTransform()->setLocalPosition({10, 0, 0});
    object->getTransform()->setLocalScale({2, 1, 1});
    auto mesh = triangleMesh();
    Primitives::BlendShape shape;
    shape.name = "lift";
    shape.vertices.resize(2);  // fewer deltas than vertices: the last vertex takes none
    shape.vertices[1].position = {0, 0, 1};
    mesh->blendShapes.push_back(shape);
    auto visual = std::make_shared<RenderMeshVisual>();
    visual->setRenderMesh(std::make_shared<Primitives::RenderMesh>(scene.get(), mesh));
    object->addComponent(visual);

    auto corners = visual->getTriangleVertsWorld(0);
    EXPECT_EQ(corners[1].position, glm::vec3(12, 0, 0));
    EXPECT_EQ(corners[2].texCoord, glm::vec2(0, 1));
    EXPECT_EQ(corners[2].index, 2u);
    // Half the weight adds half the delta: vertex 1 gains 0.5 * (0, 0, 1) and, with a z scale of
    // 1, ends at (12, 0, 0.5). Vertex 2 has no delta in the shape and must not move or read past
    // the list.
    visual->getOwnBlendShapesState().setBlendShape("lift", 0.5f, 0.0f);
    corners = visual->getTriangleVertsWorld(0);
    EXPECT_EQ(corners[1].position, glm::vec3(12, 0, 0.5f));
    EXPECT_EQ(corners[2].position, glm::vec3(10, 1, 0));
    // The mesh has one triangle, so 0 is the only valid number. Both neighbours have to throw; the
    // text itself is left open here.
    EXPECT_NE(messageOf([&] { visual->getTriangleVertsWorld(1); }), "");
    EXPECT_NE(messageOf([&] { visual->getTriangleVertsWorld(-1); }), "");
    // The centre of the mesh's box, placed by the object.
    EXPECT_EQ(visual->getWorldCenter(), glm::vec3(11, 0.5f, 0));
}

TEST(MeshVisualGeometry, TheRenderObjectIsLoadedOnlyWhenAsked) {
    Testing::NoGpuBackend backend;
    auto scene = Testing::makeScene();
    // A provider without a mesh reports Loaded until its first load: peeking at it then
    // fails, as any provider that reports Loaded and has nothing.
    auto empty = std::make_shared<Resources::MeshRenderObjectProvider>(scene.get());
    EXPECT_EQ(messageOf([&] { BaseMeshVisual::acquireRenderObjectProviderResource(*empty, false); }),
              "ResourceProvider of type BV::Diorel::Resources::MeshRenderObjectProvider cannot acquire resource "
              "despite its LoadStatus is Loaded. Please fix this provider.");
    // The second argument decides between loading and peeking. This load moves the provider from
    // Loaded to Idle, which is why the same peek that threw above returns quietly with a null
    // resource below.
    const auto none = BaseMeshVisual::acquireRenderObjectProviderResource(*empty, true);
    EXPECT_EQ(none.status, Resources::LoadStatus::Idle) << "the first load finds no mesh";
    EXPECT_EQ(none.resource, nullptr);
    const auto peeked = BaseMeshVisual::acquireRenderObjectProviderResource(*empty, false);
    EXPECT_EQ(peeked.status, Resources::LoadStatus::Idle);
    EXPECT_EQ(peeked.resource, nullptr) << "nothing is made without loading";

    // The provider below is held by reference only, so the render mesh has to stay alive for the
    // rest of the test.
    Primitives::RenderMesh triangle(scene.get(), triangleMesh());
    Resources::RenderObjectProvider& provider = *triangle.getProvider();
    const auto loaded = BaseMeshVisual::acquireRenderObjectProviderResource(provider, true);
    EXPECT_EQ(loaded.status, Resources::LoadStatus::Loaded);
    ASSERT_NE(loaded.resource, nullptr);
    // A peek after the load must return the very same render object; comparing addresses shows
    // that no second one was made.
    EXPECT_EQ(BaseMeshVisual::acquireRenderObjectProviderResource(provider, false).resource, loaded.resource);
}

// The centre is the drawn box's: a render object whose box moved away from the CPU mesh's
// (as a vertex-cache animation moves it) carries the centre with it.
TEST(MeshVisualGeometry, TheWorldCentreIsTheCentreOfTheRenderObjectsBox) {
    Testing::NoGpuBackend backend;
    auto scene = Testing::makeScene();
    auto object = scene->addSceneObject("o");
    object->getTransform()->setLocalPosition({10, 0, 0});
    object->getTransform()->setLocalScale({2, 1, 1});
    auto visual = std::make_shared<RenderMeshVisual>();
    object->addComponent(visual);
    EXPECT_EQ(visual->getWorldCenter(), glm::vec3(10, 0, 0)) << "no render mesh: the transform's position";

    // This render mesh has a provider that yields no mesh. The box is then empty with its centre
    // at the local origin, which the object places at (10, 0, 0), the same point as without any
    // render mesh.
    auto empty = std::make_shared<Resources::MeshRenderObjectProvider>(scene.get());
    visual->setRenderMesh(std::make_shared<Primitives::RenderMesh>(scene.get(), empty));
    EXPECT_EQ(visual->getWorldCenter(), glm::vec3(10, 0, 0)) << "nothing loaded: the empty box's centre";

    auto mesh = std::make_shared<Primitives::RenderMesh>(scene.get(), triangleMesh());
    visual->setRenderMesh(mesh);
    // The render object is made explicitly, since its box can only be replaced once it exists. The
    // test and the visual share it through the mesh's provider, so the change below is seen by the
    // visual.
    auto loaded = BaseMeshVisual::acquireRenderObjectProviderResource(*mesh->getProvider(), true);
    ASSERT_NE(loaded.resource, nullptr);
    // The first vector is the centre of the box and the second its extent: (1, 2, 3) is placed at
    // (10 + 2 * 1, 2, 3) = (12, 2, 3). The CPU mesh's own box would have given (11, 0.5, 0).
    loaded.resource->setAabb(BV::Aabb{glm::vec3(1, 2, 3), glm::vec3(1)});
    EXPECT_EQ(visual->getWorldCenter(), glm::vec3(12, 2, 3));
}

// Whatever form the texture coordinates are stored in: floats, half floats or normalised
// integers.
TEST(MeshVisualGeometry, SnapPutsTheViewCentreAtTheMiddleOfTheTexture) {
    // The tolerance follows the storage step of each type. A normalised byte moves in steps of
    // 1/255, about 0.0039, so it gets 4e-3, while a 16-bit integer with steps of 1/65535 can be
    // held to 1e-4.
    struct Case {
        Primitives::AttributeType type;
        bool normalized;
        float tolerance;
    };
    using T = Primitives::AttributeType;
    for (const Case& c : {Case{T::Float, false, 1e-6f}, Case{T::HalfFloat, false, 1e-3f},
                          Case{T::UnsignedShort, true, 1e-4f}, Case{T::UnsignedByte, true, 4e-3f}}) {
        SCOPED_TRACE(static_cast<int>(c.type));
        auto scene = Testing::makeScene();
        auto object = scene->addSceneObject("o");
        object->getTransform()->setLocalPosition({0, 0, -5});
        auto mesh = triangleMesh();
        // The mesh is built with float coordinates, so just the other types need converting. This
        // happens before the visual gets the mesh, and snap then has to write its results in the
        // converted form.
        if (c.type != T::Float)
            mesh->convertAttributePrecision(*mesh->layout.getAttribute(Primitives::PredefinedAttribute::Texture0),
                                            c.type, c.normalized);
        auto visual = std::make_shared<RenderMeshVisual>();
        visual->setRenderMesh(std::make_shared<Primitives::RenderMesh>(scene.get(), mesh));
        object->addComponent(visual);
        EXPECT_EQ(messageOf([&] { visual->snap(nullptr); }), "Can't snap with null camera");
        // The camera is on no object and set up no further, and the mesh lies 5 units in front of
        // it along negative z. Vertex 0 at the object's origin is then exactly on the view axis.
        visual->snap(std::make_shared<Camera>());
        // Snap changes the mesh's own texture coordinates, so they are read back from the mesh the
        // test still holds. Two floats for each of three vertices make six; indices 0 and 1 belong
        // to vertex 0, 2 and 3 to vertex 1.
        auto uv = mesh->getVerticesForAttribute(Primitives::defaultTexture0Semantic());
        ASSERT_EQ(uv.size(), 6u);
        EXPECT_NEAR(uv[0], 0.5f, c.tolerance);
        EXPECT_NEAR(uv[1], 0.5f, c.tolerance);
        // The vertex one unit to the right, five ahead of the camera.
        EXPECT_NEAR(uv[2], 0.5f + 0.5f / (5.0f * std::tan(0.5545f)), 1e-4f + c.tolerance);
        // Vertex 1 is moved to the right only, so its vertical coordinate stays in the middle.
        EXPECT_NEAR(uv[3], 0.5f, c.tolerance);
    }
}

// ---- sprite ----

TEST(SpriteVisual, MeshSizeFollowsTheTextureAspectByMode) {
    auto scene = Testing::makeScene();
    auto object = scene->addSceneObject("sprite");
    auto sprite = std::make_shared<SpriteVisual>();
    sprite->addMaterial(texturedMaterial(*scene, sizedTexture(*scene, 1920, 1080)));
    object->addComponent(sprite);
    struct Case {
        Primitives::TextureStretchMode mode;
        glm::vec2 size;
    };
    using M = Primitives::TextureStretchMode;
    // The texture's aspect is 1920 / 1080 = 1.7778. Fit keeps the width at 1 and lowers the height
    // to 1 / 1.7778 = 0.5625; FitHeight keeps the height at 1 and widens to 1.7778. The other
    // three modes leave the 1 x 1 base size alone.
    for (const Case& c : {Case{M::Fit, {1, 0.5625f}}, Case{M::Stretch, {1, 1}}, Case{M::Fill, {1, 1}},
                          Case{M::FitHeight, {1.7777778f, 1}}, Case{M::FillAndCut, {1, 1}}}) {
        SCOPED_TRACE(static_cast<int>(c.mode));
        // No updateRenderMesh follows: the setter alone must lay the quad out again. Both the
        // reported size and the quad's real box are checked, so the two can't drift apart.
        sprite->setTextureStretchMode(c.mode);
        EXPECT_NEAR(sprite->getMeshSize().x, c.size.x, 1e-5f);
        EXPECT_NEAR(sprite->getMeshSize().y, c.size.y, 1e-5f);
        EXPECT_NEAR(sprite->getQuad()->aabbMax.x - sprite->getQuad()->aabbMin.x, c.size.x, 1e-5f);
        EXPECT_NEAR(sprite->getQuad()->aabbMax.y - sprite->getQuad()->aabbMin.y, c.size.y, 1e-5f);
    }
    EXPECT_NE(messageOf([&] { sprite->setTextureStretchMode(static_cast<M>(6)); }).find("Such TextureStretchMode"),
              std::string::npos);
    // The refused value must leave the mode as it was, and the last one set by the loop is
    // FillAndCut.
    EXPECT_EQ(sprite->getTextureStretchMode(), M::FillAndCut);
    // The object's scale counts too.
    sprite->setTextureStretchMode(M::Fit);
    // The new scale counts only after updateRenderMesh. The box is now 2 wide and 1 high, wider
    // than the texture's 1.7778, so the height limits the fit: 1.7778 x 1 in scaled units, which
    // is 1.7778 / 2 = 0.8889 wide before the object's scale is applied.
    object->getTransform()->setLocalScale({2, 1, 1});
    sprite->updateRenderMesh();
    EXPECT_NEAR(sprite->getMeshSize().y, 1.0f, 1e-5f);
    EXPECT_NEAR(sprite->getMeshSize().x, 1.7777778f / 2.0f, 1e-5f);
}

TEST(SpriteVisual, PivotAndFlipsShapeTheQuad) {
    auto scene = Testing::makeScene();
    auto object = scene->addSceneObject("sprite");
    auto sprite = std::make_shared<SpriteVisual>();
    object->addComponent(sprite);
    // A pivot of (-1, -1) puts the lower left corner on the origin, so the unit quad spans 0 to 1
    // instead of lying around its centre. The flip mirrors the texture coordinates only and must
    // leave this box alone.
    sprite->setPivot({-1, -1});
    sprite->setFlipX(true);
    const auto& quad = *sprite->getQuad();
    EXPECT_EQ(quad.aabbMin, glm::vec3(0, 0, 0));
    EXPECT_EQ(quad.aabbMax, glm::vec3(1, 1, 0));
    auto uv = quad.getVerticesForAttribute(Primitives::defaultTexture0Semantic());
    ASSERT_EQ(uv.size(), 8u);
    EXPECT_EQ(uv[0], 1.0f);  // lower-left vertex, mirrored
    EXPECT_EQ(uv[1], 0.0f);
    // A single cell is drawn as a strip of its four vertices, which also explains the eight
    // coordinate floats above. Larger grids switch to separate triangles, as the quad test further
    // down shows.
    EXPECT_EQ(quad.topology, Primitives::Topology::TriangleStrip);
    EXPECT_NE(sprite->toString().find("pivot: vec2(-1.000000, -1.000000), flipX: true, flipY: false"),
              std::string::npos);

    // The alpha text: the main pass's "baseColor", none for a null main pass.
    auto material = std::make_shared<Primitives::Material>(scene.get());
    sprite->addMaterial(material);
    Primitives::Pass* pass = material->createPass("sprite.glsl", false);
    pass->setVec4Parameter(BV::PooledString("baseColor"), {1.0f, 1.0f, 1.0f, 0.25f});
    EXPECT_NE(sprite->toString().find(", alpha: 0.250000"), std::string::npos);
    // The same parameter now holds a single float where the alpha text needs the fourth component
    // of a vector. That is an error and makes toString throw, unlike a missing main pass, which is
    // only reported in the text.
    pass->setParameter(BV::PooledString("baseColor"), 1.0f);
    EXPECT_EQ(messageOf([&] { sprite->toString(); }), "invalid value type");
    material->setMainPass(nullptr);
    EXPECT_NE(sprite->toString().find(", alpha: baseColor is invalid"), std::string::npos);
}

class SpriteSceneFile : public ::testing::TestWithParam<SceneForm> {};

TEST_P(SpriteSceneFile, QuadSettingsRoundTripWithOneCell) {
    auto scene = Testing::makeScene();
    auto object = scene->addSceneObject("sprite");
    auto sprite = std::make_shared<SpriteVisual>();
    object->addComponent(sprite);
    // One flip is set and the other left alone, and the pivot's two numbers differ in sign, so
    // swapped axes or flags would show after loading.
    sprite->setFlipY(true);
    sprite->setPivot({0.5f, -0.5f});
    sprite->setTextureStretchMode(Primitives::TextureStretchMode::FitHeight);
    auto loaded = Testing::roundTrip(*scene, GetParam());
    auto read = Testing::findComponent<SpriteVisual>(*loaded, "sprite");
    ASSERT_TRUE(read);
    EXPECT_TRUE(read->getFlipY());
    EXPECT_FALSE(read->getFlipX());
    EXPECT_EQ(read->getPivot(), glm::vec2(0.5f, -0.5f));
    EXPECT_EQ(read->getTextureStretchMode(), Primitives::TextureStretchMode::FitHeight);
    ASSERT_TRUE(read->getRenderMesh());
    // The render mesh must lead to the very quad the sprite holds, not to an equal one: later
    // changes to the pivot or mode are made on that quad and would otherwise never reach what is
    // drawn.
    EXPECT_EQ(read->getRenderMesh()->getProvider()->getOrLoadMesh(), read->getQuad());
    // Loading a scene must enter the sprite in the registry once, with no second entry left behind
    // by the steps of reading it.
    EXPECT_EQ(loaded->getEntityRegistry()->list<BaseMeshVisual>().size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Forms, SpriteSceneFile, ::testing::Values(SceneForm::Binary, SceneForm::Flat),
                         [](const auto& info) { return std::string(Testing::formName(info.param)); });

TEST(SpriteVisual, ARecordWithoutAModeReadsAsStretch) {
    auto scene = Testing::makeScene();
    auto object = scene->addSceneObject("sprite");
    auto sprite = std::make_shared<SpriteVisual>();
    object->initComponent(sprite);
    Serialization::BinarySerializer writer;
    writer.begin("proceduralPlane");
    // The plane is present but names no stretch mode, so the fallback decides. The column count is
    // a decoy: a sprite stays at one cell and must not take 40000 from the record, whereas a
    // billboard does take its stored counts.
    writer.writeInt32("columns", 40000);
    writer.end();
    std::vector<char> bytes;
    writer.close(bytes);
    Serialization::BinaryDeserializer reader(bytes, scene.get());
    sprite->read(&reader);
    EXPECT_EQ(sprite->getTextureStretchMode(), Primitives::TextureStretchMode::Stretch);
    EXPECT_EQ(sprite->getQuad()->getConfig().columns, 1);
}

TEST(SpriteVisual, SecondaryTextureByExporterVersion) {
    for (int32_t version : {113, 114}) {
        SCOPED_TRACE(version);
        auto scene = Testing::makeScene();
        scene->setExporterCoreVersion(version);
        auto main = sizedTexture(*scene, 4, 4);
        auto b = sizedTexture(*scene, 2, 1);
        auto a = sizedTexture(*scene, 1, 2);
        auto material = texturedMaterial(*scene, main);
        // The textures are bound with "zeta" first and "alpha" second. An exporter version below
        // 114 gives the one named "alpha", so the choice does not follow the order of binding, and
        // it is not the main texture either.
        material->getPasses()[0]->setTexture("zeta", b, Primitives::DataType(13));
        material->getPasses()[0]->setTexture("alpha", a, Primitives::DataType(13));
        auto sprite = std::make_shared<SpriteVisual>();
        sprite->addMaterial(material);
        scene->addSceneObject("sprite")->addComponent(sprite);
        EXPECT_EQ(sprite->getSecondaryTexture(), version < 114 ? a : nullptr);
    }
}

TEST(Quad, GridsAndTheirLimits) {
    Primitives::Quad quad;
    EXPECT_EQ(quad.getTotalVertexCount(), 4u);
    // A new quad is already built, so an update that isn't forced finds nothing changed and
    // returns false. After the two setters below the same call has work to do and returns true.
    EXPECT_FALSE(quad.update(false));
    quad.setColumns(2);
    quad.setRows(3);
    EXPECT_TRUE(quad.update(false));
    // Two columns and three rows need (2 + 1) * (3 + 1) = 12 vertices, and 2 * 3 cells of two
    // triangles give 36 indices.
    EXPECT_EQ(quad.getTotalVertexCount(), 12u);
    EXPECT_EQ(quad.getTotalIndexCount(), 36u);
    EXPECT_EQ(quad.topology, Primitives::Topology::Triangles);
    auto indices = quad.getIndices();
    // A row holds three vertices, so vertex 3 lies directly above vertex 0. The first cell is
    // split into 0, 1, 3 and 1, 4, 3, both turning the same way.
    EXPECT_EQ(std::vector<uint16_t>(indices.begin(), indices.begin() + 6), (std::vector<uint16_t>{0, 1, 3, 1, 4, 3}));
    EXPECT_EQ(messageOf([&] { quad.setColumns(0); }), "Quad: Can't set columns count < 1");
    EXPECT_NE(messageOf([&] { quad.setColumns(70000); }), "");
    EXPECT_EQ(messageOf([&] { quad.setTextureAspect(0); }), "Quad: Texture aspect must be > 0");
    // The refused counts of 0 and 70000 must not stick: the value from the last accepted call is
    // still there.
    EXPECT_EQ(quad.getConfig().columns, 2);
}

// A triangle skinned to two bones: vertex 1 fully to bone slot 1, vertex 2 split 0.75/0.25.
TEST(MeshVisualGeometry, SkinnedTrianglesFollowTheirBonesInWorldSpace) {
    auto scene = Testing::makeScene();
    auto object = scene->addSceneObject("o");
    object->getTransform()->setLocalPosition({100, 0, 0});  // skinned results ignore the object
    auto boneA = scene->addSceneObject("a");
    auto boneB = scene->addSceneObject("b");
    boneA->getTransform()->setLocalPosition({0, 0, 1});
    boneB->getTransform()->setLocalPosition({0, 10, 0});

    // The four bone floats come last in the layout and bring a vertex to 12 floats. Each of them
    // holds a slot and a weight in one number: 1.25 is slot 1 with weight 0.25. The first float's
    // bone takes what the others leave, so vertex 2 has 0.75 on slot 0.
    auto mesh = std::make_shared<Primitives::Mesh>();
    mesh->layout.addAttribute(Primitives::defaultPositionAttribute());
    mesh->layout.addAttribute(Primitives::defaultNormalAttribute());
    mesh->layout.addAttribute(Primitives::defaultTexture0Attribute());
    mesh->layout.addAttribute(Primitives::defaultBoneDataAttribute());
    mesh->layout.calculateVertexSize();
    mesh->resizeVertices(6);
    const float data[6][12] = {{0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0},     {1, 0, 0, 0, 0, 1, 1, 0, 1, 0, 0, 0},
                               {0, 1, 0, 0, 0, 1, 0, 1, 0, 1.25f, 0, 0}, {5, 5, 5, 0, 0, 1, 0, 0, 0, 0, 0, 0},
                               {6, 5, 5, 0, 0, 1, 0, 0, 0, 0, 0, 0},     {5, 6, 5, 0, 0, 1, 0, 0, 0, 0, 0, 0}};
    std::memcpy(mesh->vertices.data(), data, sizeof data);
    mesh->indexType = Primitives::IndexType::UInt16;
    const uint16_t indices[6] = {0, 1, 2, 3, 4, 5};
    // The index buffer is raw bytes, so it is sized in bytes: six 16-bit indices take 12. The
    // index type has to say UInt16 for them to be read back as written.
    mesh->indices.resize(sizeof indices);
    std::memcpy(mesh->indices.data(), indices, sizeof indices);
    // The identity matrices leave the bones' own transforms as the only influence. The names link
    // the mesh to the skin: a slot goes through the group's remapping to an entry here, and that
    // entry's name picks the scene object in the skin's map.
    mesh->bones = {{"a", glm::mat4(1.0f)}, {"b", glm::mat4(1.0f)}};
    mesh->renderGroups = {{{0, 1}, 0, 3}};  // the first triangle only
    mesh->updateAABBox();

    auto skin = std::make_shared<Skin>();
    skin->bones = {{"a", boneA}, {"b", boneB}};
    object->addComponent(skin);
    auto visual = std::make_shared<RenderMeshVisual>();
    visual->setRenderMesh(std::make_shared<Primitives::RenderMesh>(scene.get(), mesh));
    visual->setSkin(skin);
    object->addComponent(visual);

    auto corners = visual->getTriangleVertsWorld(0);
    EXPECT_EQ(corners[0].position, glm::vec3(0, 0, 1));
    EXPECT_EQ(corners[1].position, glm::vec3(1, 10, 0));
    // Vertex 2 at (0, 1, 0) is blended from two places: bone a puts it at (0, 1, 1) and bone b at
    // (0, 11, 0). That makes y = 0.75 + 2.75 = 3.5 and z = 0.75; the object's offset of 100
    // appears nowhere.
    EXPECT_EQ(corners[2].position, glm::vec3(0, 0.75f * 1 + 0.25f * 11, 0.75f));
    // In no group: as read, and still counted as skinned (no object transform).
    EXPECT_EQ(visual->getTriangleVertsWorld(1)[0].position, glm::vec3(5, 5, 5));

    // A bone the mesh names but the skin no longer has is an error, not a vertex left in place. It
    // is put back right after, so the next failure can only come from the remapping.
    skin->bones.erase("b");
    EXPECT_NE(messageOf([&] { visual->getTriangleVertsWorld(0); }), "");
    skin->bones["b"] = boneB;
    mesh->renderGroups[0].boneRemapping = {0, 7};  // names a bone the mesh lacks
    EXPECT_EQ(messageOf([&] { visual->getTriangleVertsWorld(0); }), "Bone index out of range: 7");
    // Without its skin the triangle follows the object again: 1 + 100 = 101. The remapping to bone
    // 7 is still in the mesh, so this also shows that a disabled skin leaves the bone data unread.
    skin->setEnabled(false);
    EXPECT_EQ(visual->getTriangleVertsWorld(0)[1].position, glm::vec3(101, 0, 0));
}

// Triangle numbers come from scripts and indices and bone data from the lens's files: a number
// past the buffer it indexes is refused rather than read.
TEST(MeshVisualGeometry, NumbersPastTheMeshDataAreRefused) {
    auto scene = Testing::makeScene();
    auto object = scene->addSceneObject("o");
    auto bone = scene->addSceneObject("bone");
    auto skin = std::make_shared<Skin>();
    skin->bones = {{"a", bone}};
    object->addComponent(skin);

    // One skinned triangle, spoilt after its bounds are measured (measuring checks the data
    // too): its last corner becomes `lastCorner` and vertex 1 names bone slot `slot` with
    // weight `weight`.
    auto skinnedTriangle = [](uint16_t lastCorner, float slot, float weight) {
        // Each call builds its own mesh, so a value spoilt for one case can't leak into the next.
        auto mesh = std::make_shared<Primitives::Mesh>();
        mesh->layout.addAttribute(Primitives::defaultPositionAttribute());
        mesh->layout.addAttribute(Primitives::defaultNormalAttribute());
        mesh->layout.addAttribute(Primitives::defaultTexture0Attribute());
        mesh->layout.addAttribute(Primitives::defaultBoneDataAttribute());
        mesh->layout.calculateVertexSize();
        mesh->resizeVertices(3);
        float data[3][12] = {{0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0},
                             {1, 0, 0, 0, 0, 1, 1, 0, 0, 0, 0, 0},
                             {0, 1, 0, 0, 0, 1, 0, 1, 0, 0, 0, 0}};
        std::memcpy(mesh->vertices.data(), data, sizeof data);
        mesh->indexType = Primitives::IndexType::UInt16;
        uint16_t indices[3] = {0, 1, 2};
        mesh->indices.resize(sizeof indices);
        std::memcpy(mesh->indices.data(), indices, sizeof indices);
        mesh->bones = {{"a", glm::mat4(1.0f)}};
        mesh->renderGroups = {{{0}, 0, 3}};
        mesh->updateAABBox();
        // Bone data starts at float 8, so this is the second of vertex 1's four entries. Slot and
        // weight share one number, split at the whole number below: slot 1 with weight 0.5 is
        // stored as 1.5, and slot -2 with 0.5 as -1.5, which rounds down to -2 again.
        data[1][9] = slot + weight;
        std::memcpy(mesh->vertices.data(), data, sizeof data);
        indices[2] = lastCorner;
        std::memcpy(mesh->indices.data(), indices, sizeof indices);
        return mesh;
    };
    struct Case {
        const char* what;
        int32_t triangle;
        uint16_t lastCorner;
        float slot, weight;
        std::string message;
    };
    // An empty message means the triangle must be accepted. A slot matters only when it carries
    // weight: 4 and -3 with weight 0 name no bone and pass, and even 1e20, far beyond any integer
    // index, is harmless then. A value that is not a number can't be shown to be unweighted and is
    // refused.
    const Case cases[] = {
        {"a negative triangle", -1, 2, 0, 0, "Triangle index out of range: -1"},
        {"the triangle after the last", 1, 2, 0, 0, "Triangle index out of range: 1"},
        {"a corner past the vertices", 0, 3, 0, 0, "Triangle vertex index out of range: 3"},
        {"a weighted slot past the group's bones", 0, 2, 1, 0.5f, "Bone slot out of range: 1"},
        {"a weighted negative slot", 0, 2, -2, 0.5f, "Bone slot out of range: -2"},
        {"a slot of no number", 0, 2, std::nanf(""), 0, "Bone slot out of range: nan"},
        {"an unweighted slot past any size", 0, 2, 1e20f, 0, ""},
        {"an unweighted slot past them names no bone", 0, 2, 4, 0, ""},
        {"an unweighted negative slot names none either", 0, 2, -3, 0, ""},
        {"a slot inside the group", 0, 2, 0, 0.5f, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto visual = std::make_shared<RenderMeshVisual>();
        visual->setRenderMesh(
            std::make_shared<Primitives::RenderMesh>(scene.get(), skinnedTriangle(c.lastCorner, c.slot, c.weight)));
        visual->setSkin(skin);
        object->addComponent(visual);
        EXPECT_EQ(messageOf([&] { visual->getTriangleVertsWorld(c.triangle); }), c.message);
        if (c.message.empty()) {
            // The bone and the object both stand at the origin without a turn, so an accepted
            // vertex 1 has to come back at its stored place whatever its unweighted entry says.
            EXPECT_EQ(visual->getTriangleVertsWorld(c.triangle)[1].position, glm::vec3(1, 0, 0));
        }
    }
}

namespace {
// Packs the deltas tightly, three floats per vertex: two deltas make 24 bytes. The buffer has to
// be sized before the raw copy. A list shorter than the mesh is allowed, and the tests use that
// for vertices without data.
Primitives::VertexCacheKeyframe keyframe(float time, std::vector<glm::vec3> deltas) {
    Primitives::VertexCacheKeyframe frame;
    frame.time = time;
    frame.data.resize(deltas.size() * sizeof(glm::vec3));
    std::memcpy(frame.data.data(), deltas.data(), frame.data.size());
    return frame;
}
}  // namespace

// Keys at 0, 1 and again 1, then 3: vertex 1 rises along z, vertex 2 has no data.
TEST(MeshVisualGeometry, VertexCacheBlendsTheTwoKeysAroundTheCurrentTime) {
    auto scene = Testing::makeScene();
    auto object = scene->addSceneObject("o");
    auto mesh = triangleMesh();
    Primitives::VertexCacheChannel positions;
    positions.endTime = 3.0f;
    positions.stride = 3;
    positions.attributeSemantic = Primitives::defaultPositionSemantic();
    // Each frame has two deltas for a mesh of three vertices, so vertex 2 lies past the end of the
    // data. The repeated key at time 1 makes a jump from 2 to 6 with no time in between, where a
    // plain division by the distance of the keys would be by zero.
    positions.keyframes = {keyframe(0, {{0, 0, 0}, {0, 0, 0}}), keyframe(1, {{0, 0, 0}, {0, 0, 2}}),
                           keyframe(1, {{0, 0, 0}, {0, 0, 6}}), keyframe(3, {{0, 0, 0}, {0, 0, 10}})};
    // The copy takes over the end time and the stride, and then gets its own target and keys.
    // These frames do cover vertex 2, so one corner can be without a position delta and still have
    // a normal delta.
    Primitives::VertexCacheChannel normals = positions;
    normals.attributeSemantic = Primitives::defaultNormalSemantic();
    // Two keys at one time: always the second one's frame.
    normals.keyframes = {keyframe(0, {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}}),
                         keyframe(0, {{0, 0, 0}, {1, 0, 0}, {1, 0, 0}})};
    // The mesh's layout has no colour attribute. This channel carries the position keys along, so
    // if it were applied to the positions by mistake, time 1 would give a z of 12 instead of 6.
    Primitives::VertexCacheChannel colours = positions;
    colours.attributeSemantic = Primitives::defaultColorSemantic();
    mesh->vertexCacheChannels = {positions, normals, colours};
    auto cache = std::make_shared<VertexCache>();
    object->addComponent(cache);
    auto visual = std::make_shared<RenderMeshVisual>();
    visual->setRenderMesh(std::make_shared<Primitives::RenderMesh>(scene.get(), mesh));
    visual->setVertexCache(cache);
    object->addComponent(visual);

    struct Case {
        float time, weight, z;
    };
    const Case cases[] = {
        {0.5f, 1.0f, 1.0f},                                     // halfway between the first two keys
        {0.5f, 0.5f, 0.5f},                                     // scaled by the weight
        {1.0f, 1.0f, 6.0f},                                     // two keys at one time: the second one's frame
        {2.0f, 1.0f, 8.0f},                                     // between the repeated key and the last
        {9.0f, 1.0f, 10.0f},                                    // past the end: clamped to the channel's length
        {-4.0f, 1.0f, 0.0f},                                    // before the start: the first key
        {std::numeric_limits<float>::infinity(), 1.0f, 10.0f},  // clamped like any late time
        {std::numeric_limits<float>::quiet_NaN(), 1.0f, 0.0f},  // no time at all: the start
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.time);
        cache->setCurrentTime(c.time);
        // Time and weight are set on the component, and the next query must use them at once: no
        // frame is run between the change and the read.
        cache->setWeight(c.weight);
        const auto corners = visual->getTriangleVertsWorld(0);
        EXPECT_FLOAT_EQ(corners[1].position.z, c.z);
        EXPECT_EQ(corners[1].position.x, 1.0f);
        EXPECT_EQ(corners[2].position, glm::vec3(0, 1, 0));  // past the end of the position frames
        // The normal delta (1, 0, 0) is scaled by the weight and added to (0, 0, 1), and the sum
        // is not brought back to unit length: weight 0.5 gives (0.5, 0, 1).
        EXPECT_EQ(corners[2].normal, glm::vec3(c.weight, 0, 1));
    }
    // Switching the cache off must bring back the stored vertices, although the cache still holds
    // the time and weight of the last case.
    cache->setEnabled(false);
    EXPECT_EQ(visual->getTriangleVertsWorld(0)[1].position, glm::vec3(1, 0, 0));
}

// A mesh file decodes position frames to three floats per vertex whatever the channel's
// stride says; a stride-4 channel converted from an older file keeps four.
TEST(MeshVisualGeometry, VertexCacheFramesAreReadAtTheWidthTheyHold) {
    const std::vector<glm::vec3> deltas{{0, 0, 0}, {0, 0, 2}, {0, 0, 4}};
    Primitives::VertexCacheChannel channel;
    // The stride claims four floats while the keyframe helper packs three. This mismatch is the
    // subject of the test, so the width has to be worked out from the amount of data and the
    // number of vertices.
    channel.stride = 4;
    channel.attributeSemantic = Primitives::defaultPositionSemantic();
    channel.keyframes = {keyframe(0, deltas)};

    auto stored = triangleMesh();
    stored->vertexCacheChannels = {channel};
    Serialization::BinarySerializer writer;
    stored->write(&writer);
    std::vector<char> bytes;
    writer.close(bytes);
    Serialization::BinaryDeserializer reader(bytes);
    auto fromFile = std::make_shared<Primitives::Mesh>(&reader);
    // These checks secure the premise: after the trip through the file the stride is still 4, but
    // the frame holds 36 bytes, three floats for each of three vertices. If either changed, the
    // comparison below would test nothing.
    ASSERT_EQ(fromFile->vertexCacheChannels.size(), 1u);
    ASSERT_EQ(fromFile->vertexCacheChannels[0].stride, 4);
    ASSERT_EQ(fromFile->vertexCacheChannels[0].keyframes[0].data.size(), 3 * 3 * sizeof(float));

    auto converted = triangleMesh();
    Primitives::VertexCacheChannel wide = channel;
    // The wide frame has 3 * 4 floats, 48 bytes, filled with zeros first. The loop then writes
    // each delta at the start of its own 16 bytes, so the fourth float stays 0.
    wide.keyframes[0].data.assign(3 * 4 * sizeof(float), 0);
    for (std::size_t v = 0; v < deltas.size(); ++v)
        std::memcpy(wide.keyframes[0].data.data() + v * 4 * sizeof(float), &deltas[v], sizeof(glm::vec3));
    converted->vertexCacheChannels = {wide};

    for (const auto& mesh : {fromFile, converted}) {
        SCOPED_TRACE(mesh == fromFile ? "three floats from a file" : "four floats from a conversion");
        auto scene = Testing::makeScene();
        auto object = scene->addSceneObject("o");
        auto cache = std::make_shared<VertexCache>();
        object->addComponent(cache);
        auto visual = std::make_shared<RenderMeshVisual>();
        visual->setRenderMesh(std::make_shared<Primitives::RenderMesh>(scene.get(), mesh));
        visual->setVertexCache(cache);
        object->addComponent(visual);
        const auto corners = visual->getTriangleVertsWorld(0);
        // Both forms must give the same corners. Reading the file's frame four floats at a time
        // would start vertex 1 at (0, 2, 0) and lift it along y; reading the converted one by
        // threes would find (0, 0, 0) there.
        EXPECT_EQ(corners[1].position, glm::vec3(1, 0, 2));
        EXPECT_EQ(corners[2].position, glm::vec3(0, 1, 4));
    }
}

// ---- billboards ----

class BillboardSceneFile : public ::testing::TestWithParam<SceneForm> {};

TEST_P(BillboardSceneFile, TheQuadConfigurationRoundTripsAndAwakeMakesItFaceTheView) {
    auto scene = Testing::makeScene();
    auto billboard = std::make_shared<BillboardVisual>();
    scene->addSceneObject("b")->addComponent(billboard);
    billboard->setStoredRenderingSpace(Primitives::RenderingSpace::WorldSpace);  // as a file may hold
    billboard->setPivot({0.5f, -0.5f});
    billboard->setFlipX(true);
    billboard->setTextureStretchMode(Primitives::TextureStretchMode::Fill);
    billboard->getQuad()->setColumns(3);
    billboard->getQuad()->setBaseSize({2, 2});

    auto loaded = Testing::roundTrip(*scene, GetParam());
    auto read = Testing::findComponent<BillboardVisual>(*loaded, "b");
    ASSERT_TRUE(read);
    // The world space stored above does not survive loading: the billboard is switched to the
    // space that makes it face the view, whatever the record held.
    EXPECT_EQ(read->getRenderingSpace(), Primitives::RenderingSpace::ScreenSpaceMV);
    EXPECT_EQ(read->getPivot(), glm::vec2(0.5f, -0.5f));
    EXPECT_TRUE(read->getFlipX());
    EXPECT_FALSE(read->getFlipY());
    EXPECT_EQ(read->getTextureStretchMode(), Primitives::TextureStretchMode::Fill);
    EXPECT_EQ(read->getQuad()->getConfig().columns, 3);
    EXPECT_EQ(read->getQuad()->getConfig().baseSize, glm::vec2(2, 2));

    // A copy keeps the quad's settings but not its base size.
    auto target = loaded->addSceneObject("target");
    Serialization::ReferenceSerializationContext context(loaded.get(), false);
    // The cast gives null if the copy is of another kind, and the ASSERT below stops the test
    // before that pointer is used.
    auto* copy = dynamic_cast<BillboardVisual*>(read->copy(target.get(), &context));
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->getPivot(), glm::vec2(0.5f, -0.5f));
    EXPECT_TRUE(copy->getFlipX());
    EXPECT_EQ(copy->getTextureStretchMode(), Primitives::TextureStretchMode::Fill);
    EXPECT_EQ(copy->getQuad()->getConfig().columns, 3);
    // The source's base size is (2, 2) at this point, so (1, 1) can only be the default of a new
    // quad.
    EXPECT_EQ(copy->getQuad()->getConfig().baseSize, glm::vec2(1, 1));
}

INSTANTIATE_TEST_SUITE_P(Forms, BillboardSceneFile, ::testing::Values(SceneForm::Binary, SceneForm::Flat),
                         [](const auto& info) { return std::string(Testing::formName(info.param)); });

namespace {
// A record of the given visual kind with its "proceduralPlane" filled by `plane` (absent
// without one), read into a fresh visual on an object of `scene`; the failure text or "".
template <typename V>
std::string readPlaneRecord(Scene& scene, const std::function<void(Serialization::BinarySerializer&)>& plane,
                            std::shared_ptr<V>* out = nullptr) {
    auto visual = std::make_shared<V>();
    // The visual is attached with initComponent, as in the other tests that read a record by hand,
    // and is filled by the read afterwards.
    scene.addSceneObject("v")->initComponent(visual);
    Serialization::BinarySerializer writer;
    if (plane) {
        writer.begin("proceduralPlane");
        plane(writer);
        writer.end();
    }
    std::vector<char> bytes;
    writer.close(bytes);
    Serialization::BinaryDeserializer reader(bytes, &scene);
    // The failure is caught here, so the visual is still handed out through `out` after a read
    // that threw, in whatever state the read left it.
    std::string message = messageOf([&] { visual->read(&reader); });
    if (out)
        *out = visual;
    return message;
}
}  // namespace

// The billboard's quad takes what the file stores; only counts whose grid the quad could
// never build are refused.
TEST(BillboardVisual, TheQuadTakesItsSettingsAsStored) {
    auto scene = Testing::makeScene();
    std::shared_ptr<BillboardVisual> billboard;
    EXPECT_EQ(readPlaneRecord<BillboardVisual>(
                  *scene,
                  [](auto& w) {
                      w.writeInt32("textureStretchMode", 7);
                      w.writeInt32("columns", 0);
                      w.writeInt32("rows", 2);
                      w.writeVec2f("baseSize", {-1, 3});
                  },
                  &billboard),
              "");
    const auto& config = billboard->getQuad()->getConfig();
    EXPECT_EQ(static_cast<int>(config.textureStretchMode), 7);
    EXPECT_EQ(config.columns, 0);
    EXPECT_EQ(config.rows, 2);
    EXPECT_EQ(config.baseSize, glm::vec2(-1, 3));
    EXPECT_FALSE(billboard->getQuad()->update(false)) << "the read has built the grid already";
    // Zero columns and two rows still have (0 + 1) * (2 + 1) = 3 vertices, a line of points with
    // no cell to draw. The read accepts this, while the setter does not.
    EXPECT_EQ(billboard->getQuad()->getTotalVertexCount(), 3u);
    // Mode 7 lays out like Stretch: the base size whatever the texture's aspect.
    EXPECT_EQ(billboard->getQuad()->calculateSize(), glm::vec2(-1, 3));
    // A copy sets the counts through the quad's setters, which refuse them.
    auto target = scene->addSceneObject("target");
    EXPECT_EQ(messageOf([&] { billboard->copy(target.get(), nullptr); }), "Quad: Can't set columns count < 1");

    struct Case {
        const char* name;
        std::function<void(Serialization::BinarySerializer&)> plane;
        const char* message;
    };
    // Reading is more lenient than the setters, but not without limits. Zero passes, negative
    // counts don't, and 70000 columns would need 70001 * 2 = 140002 vertices where 16-bit indices
    // reach 65536. A null function leaves the plane out entirely, which is an error and not a
    // request for defaults.
    const Case refused[] = {
        {"negative columns", [](auto& w) { w.writeInt32("columns", -1); }, "Quad: Can't set columns count < 1"},
        {"negative rows", [](auto& w) { w.writeInt32("rows", -3); }, "Quad: Can't set rows count < 1"},
        {"past 16-bit indices", [](auto& w) { w.writeInt32("columns", 70000); },
         "Quad: the grid has more vertices than 16-bit indices reach"},
        {"no plane", nullptr, "cannot find header with name proceduralPlane"},
    };
    for (const Case& c : refused) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(readPlaneRecord<BillboardVisual>(*scene, c.plane), c.message);
    }
}

// The sprite takes the stored mode as it is, and like the billboard needs its plane.
TEST(SpriteVisual, TheQuadSettingsAreReadAsStored) {
    // Mode 7 is taken from a record although the sprite's setter refuses 6: the check of the mode
    // belongs to the setter and not to the read.
    auto scene = Testing::makeScene();
    std::shared_ptr<SpriteVisual> sprite;
    EXPECT_EQ(readPlaneRecord<SpriteVisual>(
                  *scene,
                  [](auto& w) {
                      w.writeInt32("textureStretchMode", 7);
                      w.writeVec2f("baseSize", {2, 3});
                  },
                  &sprite),
              "");
    EXPECT_EQ(static_cast<int>(sprite->getTextureStretchMode()), 7);
    sprite->getTransform()->setLocalScale({2, 1, 1});  // Fit would narrow the quad to (1, 3)
    sprite->updateRenderMesh();
    // With the object's scale of 2 along x, a mode that looked at the aspect would change the
    // width. The stored base size comes back untouched, so neither scale nor texture shape plays a
    // part.
    EXPECT_EQ(sprite->getMeshSize(), glm::vec2(2, 3)) << "an unnamed mode lays out like Stretch";
    EXPECT_EQ(readPlaneRecord<SpriteVisual>(*scene, nullptr), "cannot find header with name proceduralPlane");
}

TEST(BillboardVisual, TheQuadFollowsTheTexturesAspectAndTheObjectsScale) {
    struct Case {
        uint32_t width, height;
        glm::vec2 size;
    };
    // A tall and a wide texture must shrink opposite sides, which catches an aspect taken upside
    // down. The 0 x 0 texture has no aspect; it counts as 1, so the quad stays square and nothing
    // is divided by zero.
    const Case cases[] = {{1080, 1920, {0.5625f, 1.0f}}, {1920, 1080, {1.0f, 0.5625f}}, {0, 0, {1.0f, 1.0f}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.width);
        auto scene = Testing::makeScene();
        auto object = scene->addSceneObject("b");
        auto billboard = std::make_shared<BillboardVisual>();
        object->addComponent(billboard);
        billboard->addMaterial(texturedMaterial(*scene, sizedTexture(*scene, c.width, c.height)));
        billboard->updateRenderMesh();
        EXPECT_NEAR(billboard->getMainTextureAspect(), c.width ? float(c.width) / c.height : 1.0f, 1e-6f);
        const glm::vec2 size = billboard->getQuad()->calculateSize();
        EXPECT_NEAR(size.x, c.size.x, 1e-5f);
        EXPECT_NEAR(size.y, c.size.y, 1e-5f);
        object->getTransform()->setLocalScale({2, 1, 1});  // a wider box: Fit keeps the texture's shape
        billboard->updateRenderMesh();                     // as the billboard handler does each frame
        // The quad keeps its own copy of the object's scale, refreshed by updateRenderMesh. Only x
        // and y matter to a flat quad.
        EXPECT_EQ(billboard->getQuad()->getScale(), glm::vec2(2, 1));
    }
}

TEST(BillboardVisual, ScriptFaceAtTheInternalLevelOnly) {
    using namespace Infrastructure::VisibilityLevel;
    // The same script runs at both levels. At the lower one the property must be missing, not
    // merely refuse access, so typeof gives "undefined" and the remaining checks are skipped.
    for (int32_t level : {RESTRICTED, INTERNAL}) {
        SCOPED_TRACE(level);
        Testing::ScriptSceneFixture s(level);
        auto billboard = std::make_shared<BillboardVisual>();
        s.scene->addSceneObject("b")->addComponent(billboard);
        // Published as a function, so each script calls billboard() and gets the current object;
        // the C++ side keeps its own pointer for the last check.
        s.publish("billboard", [&] { return billboard; });
        EXPECT_EQ(s.eval("typeof billboard().fillMode"), level == INTERNAL ? "number" : "undefined");
        if (level != INTERNAL)
            continue;
        EXPECT_EQ(s.eval("(billboard().fillMode = 7, billboard().fillMode)"), "7");  // drawn like Stretch
        // Numbers are accepted even when they name no mode, but a string is not converted: the
        // error comes from the conversion of the argument.
        EXPECT_EQ(s.eval("billboard().fillMode = 'fit'"), "ERROR: Argument 0: Value is not a number (enum)");
        EXPECT_EQ(s.eval("(billboard().flipY = true, billboard().flipY)"), "true");
        // The script's change is followed through to the quad's configuration, since a getter that
        // only echoed the script value would pass the line above.
        EXPECT_EQ(billboard->getQuad()->getConfig().flipY, true);
    }
}

// ---- images ----

TEST(Image, LayoutWithoutAScreenTransform) {
    auto scene = Testing::makeScene();
    auto object = scene->addSceneObject("i");
    auto image = std::make_shared<Image>();
    object->addComponent(image);
    EXPECT_EQ(image->getSize(), glm::vec2(1, 1));
    EXPECT_EQ(image->getPivot(), glm::vec2(0, 0));
    EXPECT_EQ(image->getQuad()->getConfig().baseSize, glm::vec2(2, 2));
    // The internal transform is made by this step, so it is asked for only afterwards. The quad is
    // 2 x 2 and the image 1 x 1, hence a scale of 1 / 2 on each axis, while z keeps 1.
    image->processInternalTransform();
    ASSERT_NE(image->getInternalTransform(), nullptr);
    EXPECT_EQ(image->getInternalTransform()->getLocalScale(), glm::vec3(0.5f, 0.5f, 1));  // 2 x 2 onto 1 x 1
    EXPECT_EQ(image->getMeshSize(), glm::vec2(1, 1));

    // FillAndCut keeps the rectangle and crops the texture: the quad switches to mode 5 at once.
    image->setStretchMode(StretchMode::FillAndCut);
    EXPECT_EQ(image->getQuadConfig().textureStretchMode, Primitives::TextureStretchMode::FillAndCut);
    // Going back to Fit returns the quad to Stretch. The image does its fitting by scaling the
    // internal transform, so the quad must not fit the texture a second time.
    image->setStretchMode(StretchMode::Fit);
    EXPECT_EQ(image->getQuadConfig().textureStretchMode, Primitives::TextureStretchMode::Stretch);
}

// A pivoted picture under Fit with a wide texture: lenses after core version 96 place it by
// the stretched size, older ones by the rectangle.
TEST(Image, PivotPlacementFollowsTheCoreVersion) {
    Image::InternalTransformIn in;
    in.stretchMode = StretchMode::Fit;
    in.screenTransformConfig = {StretchMode::Fit, Alignment::Horizontal::Center, Alignment::Vertical::Center};
    in.rectSize = {2, 2};
    in.rectPivot = {1, 1};
    const Image::InternalTransformOut older = Image::getInternalTransformOut(in, 2.0f);
    // The first result was made with this flag at its default, which stands for the older lenses.
    // The two calls differ in nothing else, so the difference in the results comes from the flag
    // alone.
    in.pivotFollowsStretch = true;
    const Image::InternalTransformOut newer = Image::getInternalTransformOut(in, 2.0f);
    // The version changes the placement only: the picture is equally large in both cases.
    EXPECT_EQ(older.scale, newer.scale);
    EXPECT_NE(older.translation, newer.translation);
    // Fit of a 2:1 picture in a 2 x 2 rectangle: 2 x 1, so the pivot moves it by half of that.
    EXPECT_NEAR(newer.translation.x, -1.0f, 1e-5f);
    // The fitted picture is 2 x 1. A pivot of (1, 1) moves it by half its size in the opposite
    // direction, giving -2 / 2 = -1 and -1 / 2 = -0.5.
    EXPECT_NEAR(newer.translation.y, -0.5f, 1e-5f);
    EXPECT_EQ(newer.textureStretchMode, Primitives::TextureStretchMode::Stretch);
}

TEST(Image, SceneFileCopiesAndScripts) {
    auto scene = Testing::makeScene();
    auto image = std::make_shared<Image>();
    scene->addSceneObject("i")->addComponent(image);
    image->setFlipX(true);
    image->setPivot({0.5f, 0.5f});
    image->setSize({3, 2});
    auto loaded = Testing::roundTrip(*scene, SceneForm::Binary);
    auto read = Testing::findComponent<Image>(*loaded, "i");
    ASSERT_TRUE(read);
    EXPECT_TRUE(read->getFlipX());
    EXPECT_FALSE(read->getFlipY());
    EXPECT_EQ(read->getPivot(), glm::vec2(0.5f, 0.5f));
    EXPECT_EQ(read->getSize(), glm::vec2(3, 2));
    // The flip has to reach the quad as well as the image's own getter, because the quad's texture
    // coordinates are what the flip changes.
    EXPECT_TRUE(read->getQuad()->getConfig().flipX);
    auto target = loaded->addSceneObject("target");
    Serialization::ReferenceSerializationContext context(loaded.get(), false);
    auto* copy = dynamic_cast<Image*>(read->copy(target.get(), &context));
    ASSERT_NE(copy, nullptr);
    EXPECT_TRUE(copy->getFlipX());
    // A copy takes the flips but starts with the pivot and size of a new image: (0, 0) and (1, 1)
    // in place of the source's (0.5, 0.5) and (3, 2).
    EXPECT_EQ(copy->getPivot(), glm::vec2(0, 0));
    EXPECT_EQ(copy->getSize(), glm::vec2(1, 1));

    Testing::ScriptSceneFixture s(Infrastructure::VisibilityLevel::PUBLIC);
    auto scripted = std::make_shared<Image>();
    s.scene->addSceneObject("i")->addComponent(scripted);
    s.publish("image", [&] { return scripted; });
    EXPECT_EQ(s.eval("(image().flipY = true, image().flipY)"), "true");
    EXPECT_EQ(s.eval("(image().size = new vec2(4, 5), image().size.y)"), "5");
    // The value written by the script is read from the C++ object, so both sides are known to work
    // on the same image.
    EXPECT_EQ(scripted->getSize(), glm::vec2(4, 5));
}

TEST(Image, TheLowerLevelVariantsAreImagesUnderTheirOwnNames) {
    using namespace Infrastructure::VisibilityLevel;
    // Each variant is paired with the level at which its scene is made. The loop builds a new
    // script scene for every one, so the two levels don't mix.
    const struct {
        const char* name;
        int32_t level;
    } variants[] = {{"Component.PrivateImage", INTERNAL}, {"Component.DevImage", DEVELOPMENT}};
    for (const auto& variant : variants) {
        SCOPED_TRACE(variant.name);
        Testing::ScriptSceneFixture s(variant.level);
        auto object = s.scene->addSceneObject("i");
        std::shared_ptr<Component> made = object->createComponent(variant.name);
        ASSERT_NE(dynamic_cast<Image*>(made.get()), nullptr);
        EXPECT_EQ(made->getTypeName(), variant.name);
        EXPECT_TRUE(made->isOfType(variant.name));
        EXPECT_TRUE(made->isOfType("Component.MaterialMeshVisual"));
        EXPECT_TRUE(made->isOfType("Component.BaseMeshVisual"));
        // The object is an Image in C++, as the cast above proves, yet the type query denies it:
        // the variant's own name replaces "Component.Image", while the names of the base kinds
        // still hold. Code that looks for images by type name won't find it.
        EXPECT_FALSE(made->isOfType("Component.Image"));
        // Scripts see the image's members on it.
        s.publish("image", [&] { return made; });
        EXPECT_EQ(s.eval("(image().flipY = true, image().flipY)"), "true");
        EXPECT_EQ(s.eval("image().getTypeName()"), variant.name);
        // Its copy is a plain image.
        auto copy = s.scene->addSceneObject("c")->copyComponent(made);
        // The variant's name belongs to the created object and is not passed on: copying goes by
        // the image class, so the copy reports the plain name even in a lower-level scene.
        EXPECT_EQ(copy->getTypeName(), "Component.Image");
    }
    // Out of reach for a public lens.
    auto publicScene = Testing::makeScene(PUBLIC);
    // The query and the creation must agree: what canCreate denies, createComponent refuses with
    // an exception rather than by returning null.
    EXPECT_FALSE(publicScene->canCreate("Component.PrivateImage"));
    EXPECT_THROW(publicScene->addSceneObject("p")->createComponent("Component.PrivateImage"), std::exception);
}
