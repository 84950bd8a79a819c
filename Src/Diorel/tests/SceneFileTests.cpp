/*
 * Writes scenes built in code, reads them back through the binary and the flat reader and compares
 * the two scenes object by object. BuiltScene supplies the source, and expectSameScene() walks
 * both hierarchies in step, either demanding equal uids or demanding new ones. Further tests write
 * records by hand for older forms, broken input and repeated reads, and check that clear() makes a
 * scene readable again. The last part covers the registries a scene relies on: assets, outputs,
 * components released late and entity handles.
 */
#include <gtest/gtest.h>

#include <glm/gtc/quaternion.hpp>

#include <cstdio>
#include <fstream>

#include "Src/Common/Exceptions.h"
#include "Src/Diorel/Core/internal/AssetManager.h"
#include "Src/Diorel/Core/SceneConfig.h"
#include "Src/Diorel/Primitives/Texture.h"
#include "Src/Diorel/Rendering/RenderTargetProvider.h"
#include "Src/Diorel/Core/Serialization/BinaryDeserializer.h"
#include "Src/Diorel/Core/Serialization/BinarySerializer.h"
#include "Src/Diorel/Core/Transform.h"
#include "Src/Diorel/tests/support/FlatSceneTestWriter.h"
#include "Src/Diorel/tests/support/SceneTestSupport.h"
#include "testing/base/TempFolder.h"

using namespace BV::Diorel;
using Testing::RecordingComponent;

namespace {
// GoogleTest makes a new fixture for each test, so the files of one test aren't seen by another
// even where the names are the same.
class SceneFile : public ::testing::Test {
protected:
    void SetUp() override { Testing::registerTestTypes(); }
    std::string path(const char* name) const { return folder_.file(name); }
    void writeBytes(const char* name, const std::vector<char>& bytes) const {
        // The stream is a temporary that closes at the end of this statement, so the bytes are in
        // the file before a test opens it for reading.
        std::ofstream(path(name), std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    QuorTesting::TempFolder folder_;
};

// A scene with a hierarchy, components with references and a render output.
struct BuiltScene {
    std::unique_ptr<Scene> scene = Testing::makeScene();
    std::shared_ptr<SceneObject> root;
    std::shared_ptr<SceneObject> child;
    std::shared_ptr<RecordingComponent> first;
    std::shared_ptr<RecordingComponent> second;
    std::shared_ptr<Primitives::Texture> output;

    BuiltScene() {
        // Settings are given values that a new scene wouldn't have, so that one lost on the way
        // shows up in the comparison. The lifecycle mode of a cleared scene, for instance, is
        // Legacy.
        scene->setLensLifecycleMode(LensLifecycleMode::Fixed);
        scene->getSceneConfig()->renderTargetStrategy =
            Infrastructure::SceneConfig::RenderTargetStrategy::RenderTargetInCamera;
        root = scene->addSceneObject("root");
        child = scene->addSceneObject("child");
        child->setParent(root.get(), false);
        root->setLayer(6);
        child->getTransform()->setLocalPosition({1, 2, 3});
        child->getTransform()->setLocalRotation(glm::angleAxis(0.3f, glm::vec3(0, 0, 1)));
        child->getTransform()->setLocalScale({2, 2, 2});
        // Disabling the child gives the comparison an object whose own flag is off while its
        // parent stays enabled. Its component is still expected to be awake after loading.
        child->setUserEnabled(false);
        first = std::make_shared<RecordingComponent>();
        first->setName("first");
        first->payload = 11;
        first->setBaseUpdatePriority(3);
        root->addComponent(first);
        second = std::make_shared<RecordingComponent>();
        second->setName("second");
        second->payload = 22;
        // Together with first->target below this forms a cycle. Whichever component is read first,
        // its target doesn't exist yet, so loading works only if references are resolved
        // afterwards. The links are weak, so the cycle keeps nothing alive.
        second->target = first;
        child->addComponent(second);
        first->target = second;
        output = std::make_shared<Primitives::Texture>(scene.get(),
                                                       std::make_shared<Resources::RenderTargetProvider>(scene.get()));
        output->setName("output");
        scene->setRenderOutput(output);
    }
};

// The sameUids flag is compared with the result of the uid comparison, so false doesn't mean
// "don't care": it demands that the uids differ.
void expectSameScene(Scene& a, Scene& b, bool sameUids) {
    auto rootsA = a.getSceneObjects();
    auto rootsB = b.getSceneObjects();
    ASSERT_EQ(rootsA.size(), rootsB.size());
    EXPECT_EQ(a.getLensLifecycleMode(), b.getLensLifecycleMode());
    // Restored from the file, then advanced by every component read after it.
    EXPECT_GE(b.getInSceneUpdateOrder(), a.getInSceneUpdateOrder());
    EXPECT_EQ(a.getSceneConfig()->renderTargetStrategy, b.getSceneConfig()->renderTargetStrategy);
    ASSERT_TRUE(b.getRenderOutput());
    EXPECT_EQ(b.getRenderOutput()->getName(), a.getRenderOutput()->getName());
    EXPECT_EQ(sameUids, b.getRenderOutput()->getUid() == a.getRenderOutput()->getUid());
    // Pairs of matching objects still to be compared, used as a stack. The child counts are
    // asserted equal before children are pushed, so both sides of a pair keep the same place in
    // their trees.
    std::vector<std::pair<SceneObject*, SceneObject*>> pending;
    for (std::size_t i = 0; i < rootsA.size(); ++i)
        pending.emplace_back(rootsA[i].get(), rootsB[i].get());
    while (!pending.empty()) {
        // The pair is copied out before pop_back(), which would leave a reference to the vector's
        // last element dangling.
        auto [x, y] = pending.back();
        pending.pop_back();
        EXPECT_EQ(x->getName(), y->getName());
        EXPECT_EQ(x->getLayer(), y->getLayer());
        EXPECT_EQ(x->isUserEnabled(), y->isUserEnabled());
        EXPECT_EQ(x->isEnabledInHierarchy(), y->isEnabledInHierarchy());
        EXPECT_EQ(sameUids, x->getUid() == y->getUid());
        EXPECT_EQ(x->getTransform()->getLocalPosition(), y->getTransform()->getLocalPosition());
        EXPECT_EQ(x->getTransform()->getLocalRotation(), y->getTransform()->getLocalRotation());
        EXPECT_EQ(x->getTransform()->getLocalScale(), y->getTransform()->getLocalScale());
        ASSERT_EQ(x->getComponentList().size(), y->getComponentList().size());
        for (std::size_t i = 0; i < x->getComponentList().size(); ++i) {
            auto* cx = dynamic_cast<RecordingComponent*>(x->getComponentList()[i]);
            auto* cy = dynamic_cast<RecordingComponent*>(y->getComponentList()[i]);
            // Null on either side means a component of another type, and the members read below
            // would then be accessed through a null pointer.
            ASSERT_TRUE(cx && cy);
            EXPECT_EQ(cx->getName(), cy->getName());
            EXPECT_EQ(cx->payload, cy->payload);
            EXPECT_EQ(cx->getBaseUpdatePriority(), cy->getBaseUpdatePriority());
            EXPECT_EQ(cx->getInScenePriority(), cy->getInScenePriority());
            EXPECT_TRUE(cy->isAwake());
            auto tx = std::dynamic_pointer_cast<RecordingComponent>(cx->target.lock());
            auto ty = std::dynamic_pointer_cast<RecordingComponent>(cy->target.lock());
            // Either both targets resolve or neither does. The targets are then matched by name,
            // which also works when the copy has been given new uids.
            ASSERT_EQ(static_cast<bool>(tx), static_cast<bool>(ty));
            if (ty) {
                EXPECT_EQ(tx->getName(), ty->getName());
                EXPECT_EQ(ty->getScene(), &b);  // resolved to the copy, not the source
            }
        }
        ASSERT_EQ(x->getChildren().size(), y->getChildren().size());
        for (std::size_t i = 0; i < x->getChildren().size(); ++i)
            pending.emplace_back(x->getChildren()[i], y->getChildren()[i]);
    }
}
}  // namespace

TEST_F(SceneFile, SceneBuiltInCodeSavesToSceneScnAndLoadsBackEqual) {
    BuiltScene built;
    Serialization::BinarySerializer writer;
    built.scene->write(&writer);
    ASSERT_TRUE(writer.writeToFile(path("scene.scn")));

    auto loaded = Testing::makeScene();
    {
        // The inner scope ends the reader before the loaded scene is compared and updated, so
        // nothing there can depend on the reader still being around.
        auto reader = loaded->createDeserializationContext(path("scene.scn"));
        loaded->read(reader.get());
    }
    EXPECT_EQ(loaded->getExporterCoreVersion(), 134);
    expectSameScene(*built.scene, *loaded, true);
    // The loaded scene runs.
    loaded->update();
}

// The flat form of the same scene loads through the scene's own reader choice.
TEST_F(SceneFile, FlatSceneFileLoadsLikeTheBinaryOne) {
    BuiltScene built;
    // Runs once with the writer's unalignedBlobs option off and once with it on; the loaded scene
    // has to be the same either way.
    for (bool unaligned : {false, true}) {
        Testing::FlatSceneTestWriter::Options options;
        options.unalignedBlobs = unaligned;
        Testing::FlatSceneTestWriter writer(options);
        built.scene->write(&writer);
        writeBytes("flat.scn", writer.closeToVector());

        auto loaded = Testing::makeScene();
        {
            auto reader = loaded->createDeserializationContext(path("flat.scn"));
            // The file name says nothing to the scene about the format. This check proves that the
            // flat reader was picked, which an equal scene alone wouldn't show.
            ASSERT_TRUE(dynamic_cast<Serialization::FlatDeserializer*>(reader.get()));
            loaded->read(reader.get());
        }
        EXPECT_EQ(loaded->getExporterCoreVersion(), 134);
        expectSameScene(*built.scene, *loaded, true);
        loaded->update();
    }
}

TEST_F(SceneFile, ReadWithUidMappingGivesFreshIdentitiesAndRedirectsReferences) {
    BuiltScene built;
    Serialization::BinarySerializer writer;
    built.scene->write(&writer);
    std::vector<char> bytes;
    writer.close(bytes);
    auto copy = Testing::makeScene();
    Serialization::BinaryDeserializer reader(bytes, copy.get());
    // Has to be switched on before read(), since uids are replaced while the records are being
    // read.
    reader.setUseIdMapping(true);
    copy->read(&reader);
    expectSameScene(*built.scene, *copy, false);
    // The mapping is keyed by the uid stored in the file, so the source component's uid is the one
    // to look up, not the copy's.
    EXPECT_EQ(reader.getIdMapping().count(built.first->getUid()), 1u);
}

TEST_F(SceneFile, MetaBlockChoosesTheReader) {
    struct Case {
        const char* name;
        std::vector<char> bytes;
        std::string message;
    };
    // A block of 72 zero bytes in which byte 8 decides the outcome. With 1 the flat reader is
    // chosen and then rejects the version it finds; with 2 no reader fits. The file of 3 bytes is
    // too short to get that far.
    std::vector<char> flat(72, 0);
    flat[8] = 1;
    std::vector<char> other(72, 0);
    other[8] = 2;
    const Case cases[] = {
        {"short.scn", {0, 0, 0}, "bad access"},
        {"flat.scn", flat, "[FlatDeserializer] invalid version"},
        {"other.scn", other, "Unsupported serialization type"},
    };
    for (const auto& c : cases) {
        writeBytes(c.name, c.bytes);
        auto scene = Testing::makeScene();
        try {
            scene->createDeserializationContext(path(c.name));
            ADD_FAILURE() << c.name;
        } catch (const std::exception& e) {
            EXPECT_EQ(std::string(e.what()), c.message) << c.name;
        }
    }
    auto scene = Testing::makeScene();
    // A file that can't be found has its own exception type, unlike the cases above, which are
    // told apart by message.
    EXPECT_THROW(scene->createDeserializationContext(path("absent.scn")), LensSideException);
}

TEST_F(SceneFile, DefaultsOlderFormsAndASingleReadPerScene) {
    Serialization::BinarySerializer writer;
    // The render output is nested here under a manager, an unnamed entry and a texture, and
    // consists of a uid alone. The asset it refers to comes later in the file.
    writer.begin("rendertargetmanager");
    writer.begin("renderOutput");
    writer.begin();
    writer.begin("texture");
    writer.writeUid("uid", BV::uid(1, 1));
    writer.end();
    writer.end();
    writer.end();
    writer.end();
    writer.begin("assets");
    writer.begin();
    writer.writeUid("uid", BV::uid(1, 1));
    writer.writeString("type", "Asset.Texture");
    writer.writeString("name", "old");
    writer.end();
    // A scene object among the assets, without name or uid. It has to be created and must not
    // upset the reading of the list.
    writer.begin();
    writer.writeString("type", "SceneObject");
    writer.end();
    writer.end();
    // The preview output names the same uid as the render output, so both refer to the one texture
    // called "old".
    writer.begin("previewOutput");
    writer.writeUid("uid", BV::uid(1, 1));
    writer.end();
    writer.begin("sceneobjects");
    writer.end();
    std::vector<char> bytes;
    writer.close(bytes);

    auto scene = Testing::makeScene();
    {
        Serialization::BinaryDeserializer reader(bytes, scene.get());
        scene->read(&reader);
        // The file states no version and the scene then reports 64, while files written by the
        // scene itself report 134.
        EXPECT_EQ(scene->getExporterCoreVersion(), 64);
        ASSERT_TRUE(scene->getRenderOutput());
        EXPECT_EQ(scene->getRenderOutput()->getName(), "old");
        EXPECT_TRUE(scene->getPreviewOutput());
        // The asset list's scene object was made as usual.
        EXPECT_EQ(scene->getAllSceneObjects().size(), 1u);
    }
    // A new reader over the same bytes shows that it is the scene that refuses the second read,
    // not a reader that has run out of data. A repeated read would raise the count to 2.
    Serialization::BinaryDeserializer again(bytes, scene.get());
    EXPECT_THROW(scene->read(&again), BV::Exception);
    EXPECT_EQ(scene->getAllSceneObjects().size(), 1u);
}

TEST_F(SceneFile, FailedReadKeepsWhatWasReadAndRefusesARetry) {
    Serialization::BinarySerializer writer;
    // The first record is valid and the second names an unknown component type, so reading breaks
    // off after one object has already been made.
    writer.begin("sceneobjects");
    writer.begin();
    writer.writeString("type", "SceneObject");
    writer.writeString("name", "kept");
    writer.end();
    writer.begin();
    writer.writeString("type", "Component.NoSuchThing");
    writer.end();
    writer.end();
    std::vector<char> bytes;
    writer.close(bytes);
    auto scene = Testing::makeScene();
    Serialization::BinaryDeserializer reader(bytes, scene.get());
    EXPECT_THROW(scene->read(&reader), LensSideException);
    // Nothing is rolled back: "kept" stays in the scene. The failed attempt also counts as the
    // scene's one read, so the retry is refused instead of adding a second "kept".
    EXPECT_EQ(scene->getAllSceneObjects().size(), 1u);
    Serialization::BinaryDeserializer retry(bytes, scene.get());
    EXPECT_THROW(scene->read(&retry), BV::Exception);
    EXPECT_EQ(scene->getAllSceneObjects().size(), 1u);
}

// The complete written form of a scene, used to compare two scenes byte by byte. It catches
// leftover state that has no getter in the tests.
std::vector<char> writtenBytes(Scene& scene) {
    Serialization::BinarySerializer writer;
    scene.write(&writer);
    std::vector<char> bytes;
    writer.close(bytes);
    return bytes;
}

TEST_F(SceneFile, AClearedSceneIsLikeANewOneAndReadsAFileAgain) {
    BuiltScene built;
    Serialization::BinarySerializer writer;
    built.scene->write(&writer);
    ASSERT_TRUE(writer.writeToFile(path("scene.scn")));
    auto fresh = Testing::makeScene();
    const std::vector<char> newState = writtenBytes(*fresh);

    auto scene = Testing::makeScene();
    // The second round starts from a scene that has already been read, cleared and used, so
    // something that survives clear() and disturbs a read would show there.
    for (int round = 0; round < 2; ++round) {
        {
            auto reader = scene->createDeserializationContext(path("scene.scn"));
            scene->read(reader.get());
        }
        // Created so that clear() has a physics world to remove; without it the check for a null
        // world below would prove nothing.
        scene->createPhysicsWorld();
        (void)scene->addSceneObject("");  // numbered from the scene's naming counter
        scene->clear();
        EXPECT_TRUE(scene->getAllSceneObjects().empty());
        EXPECT_TRUE(scene->getComponents().empty());
        EXPECT_TRUE(scene->getAssetManager()->getAssets().empty());
        EXPECT_FALSE(scene->getRenderOutput());
        EXPECT_FALSE(scene->getPhysicsWorld());
        EXPECT_EQ(scene->getLensLifecycleMode(), LensLifecycleMode::Legacy);
        EXPECT_EQ(scene->getInSceneUpdateOrder(), fresh->getInSceneUpdateOrder());
        EXPECT_EQ(scene->getExporterCoreVersion(), fresh->getExporterCoreVersion());
        EXPECT_EQ(writtenBytes(*scene), newState);
        // Unnamed objects get a name from the counter, so equal names mean that it went back to
        // its starting point. The reference scene moves its own counter by this call, hence both
        // scenes are cleared before the next round.
        EXPECT_EQ(scene->addSceneObject("")->getName(), fresh->addSceneObject("")->getName());
        scene->clear();
        fresh->clear();
    }
    auto reader = scene->createDeserializationContext(path("scene.scn"));
    scene->read(reader.get());
    expectSameScene(*built.scene, *scene, true);
    scene->update();
}

TEST(AssetManager, RegisterOrderAndDuplicateUids) {
    auto scene = Testing::makeScene();
    auto provider = std::make_shared<Resources::RenderTargetProvider>(scene.get());
    auto a = std::make_shared<Primitives::Texture>(scene.get(), provider);
    auto b = std::make_shared<Primitives::Texture>(scene.get(), provider);
    auto hidden = std::make_shared<Primitives::Texture>(scene.get(), provider);
    hidden->setDoNotSave(true);
    // Made without a scene, so there is no manager to register with and it is absent from the list
    // below.
    Primitives::Texture unlisted(nullptr, provider);
    auto* manager = scene->getAssetManager();
    // Assets are listed in the order they were constructed. The doNotSave flag doesn't hide an
    // asset here: it stays listed and can be found by uid.
    EXPECT_EQ(manager->getAssets(), (std::vector<Primitives::Asset*>{a.get(), b.get(), hidden.get()}));
    EXPECT_EQ(manager->find(hidden->getUid()), hidden.get());

    // A second live asset with the first one's uid: the first stays listed while the
    // second comes and goes, and the second survives the first one's end.
    auto shortLived = std::make_shared<Primitives::Texture>(scene.get(), b->getUid());
    // Its end must not remove the entry under the shared uid, which belongs to b. Unregistering by
    // uid alone would lose b.
    shortLived.reset();
    EXPECT_EQ(manager->find(b->getUid()), b.get());
    auto twin = std::make_shared<Primitives::Texture>(scene.get(), a->getUid());
    EXPECT_EQ(manager->find(a->getUid()), a.get());
    // With the first holder gone, a lookup by the same uid has to yield the twin. When the twin
    // goes as well, b and hidden remain in their old order.
    a.reset();
    EXPECT_EQ(manager->find(twin->getUid()), twin.get());
    twin.reset();
    EXPECT_EQ(manager->getAssets(), (std::vector<Primitives::Asset*>{b.get(), hidden.get()}));
}

// An asset kept past its scene (a script or provider still holds it) forgets the
// scene, and its own end touches nothing of it.
TEST(AssetManager, AnAssetThatOutlivesItsSceneForgetsIt) {
    auto scene = Testing::makeScene();
    auto provider = std::make_shared<Resources::RenderTargetProvider>(scene.get());
    auto kept = std::make_shared<Primitives::Texture>(scene.get(), provider);
    // Shares the uid of kept, so a lookup by uid can reach just one of the two. Both still have to
    // lose their scene pointer when the scene ends.
    auto twin = std::make_shared<Primitives::Texture>(scene.get(), kept->getUid());
    scene.reset();
    EXPECT_EQ(kept->getScene(), nullptr);
    EXPECT_EQ(twin->getScene(), nullptr);
    // Releasing the assets now runs their destructors without a scene. A pointer left over from
    // before would make them unregister from a manager that is gone.
    kept.reset();
    twin.reset();
}

TEST(SceneRegistries, OutputsDeferredReleaseAndEntityHandles) {
    auto scene = Testing::makeScene();
    EXPECT_THROW(scene->setRenderOutput(nullptr), BV::Exception);
    // Built from a uid without a provider, which makes it unfit as a preview output. Null is
    // accepted there and clears it, whereas the render output refuses null.
    auto loose = std::make_shared<Primitives::Texture>(scene.get(), BV::uid());
    EXPECT_THROW(scene->setPreviewOutput(loose), BV::Exception);
    EXPECT_NO_THROW(scene->setPreviewOutput(nullptr));
    // The value is stored as given and comes back as 5, and the scene still has a lifecycle
    // strategy for it.
    scene->setLensLifecycleMode(static_cast<LensLifecycleMode>(5));
    EXPECT_EQ(static_cast<int>(scene->getLensLifecycleMode()), 5);
    EXPECT_NE(scene->getLifecycleStrategy(), nullptr);
    EXPECT_EQ(scene->getSceneInfrastructure(), scene->getSceneInfrastructure());

    auto object = scene->addSceneObject("o");
    // The strong pointer is confined to the block below, so from then on the weak one shows
    // whether the scene itself still holds the component.
    std::weak_ptr<RecordingComponent> weak;
    {
        auto c = std::make_shared<RecordingComponent>();
        object->addComponent(c);
        weak = c;
    }
    // Between begin and end a destroyed component leaves the scene's list at once, but the object
    // itself is kept. Code still running in it therefore doesn't lose it until the matching end
    // call.
    scene->beginDeferredComponentRelease();
    weak.lock()->destroy();
    EXPECT_TRUE(scene->getComponents().empty());
    EXPECT_FALSE(weak.expired());
    scene->endDeferredComponentRelease();
    EXPECT_TRUE(weak.expired());

    // Unregistering one of three entities removes exactly that one at the next lookup,
    // also after earlier removals shifted the list.
    auto& registry = *scene->getEntityRegistry();
    int x = 1, y = 2, z = 3;
    // The returned handle stands for the registration: resetting it unregisters the entity. The
    // integers have to outlive their handles' use, as the registry lists their addresses.
    auto hx = registry.add<int>(&x);
    auto hy = registry.add<int>(&y);
    auto hz = registry.add<int>(&z);
    hx.reset();
    EXPECT_EQ(registry.list<int>(), (std::vector<int*>{&y, &z}));
    const auto& walked = registry.list<int>();
    // By now z stands second in the list although it was added third. Removal by the original
    // position would miss it or hit another entry.
    hz.reset();
    EXPECT_EQ(walked.size(), 2u);  // still listed for a walk in progress
    EXPECT_EQ(registry.list<int>(), (std::vector<int*>{&y}));
}

TEST(SceneFileLimits, HierarchyTooDeepToReadBackIsRefusedOnSave) {
    auto scene = Testing::makeScene();
    auto deepest = scene->addSceneObject("deepest");
    SceneObject* top = deepest.get();
    // The chain grows upwards: each new object becomes the parent of the current top. With the
    // starting object that makes 2001 levels, built without nesting any calls in the test.
    for (int i = 0; i < 2000; ++i) {
        auto next = scene->addSceneObject("n");
        top->setParent(next.get(), false);
        top = next.get();
    }
    Serialization::BinarySerializer writer;
    // The depth is checked while saving, so the caller learns of it while the scene still exists,
    // and not later from a file that can't be loaded.
    EXPECT_THROW(scene->write(&writer), BV::Exception);
}
