/*
 * Makes scene lenses in temporary folders, through EffectsManager or directly from their initial
 * data, and checks what a lens holds at each stage. Making a lens reads its lens information and
 * builds its host and scene, with the scene's systems already connected; initialize() then reads
 * the scene file and throws if it can't. Most folders here stay empty, which is enough for the
 * tests that stop before initialize(). A plain effect that records its input stands beside the
 * scene lenses, to show what being replaced, turned on or drawn does to an ordinary lens.
 */
#include <gtest/gtest.h>

#include "Src/Common/ExceptionBase.h"
#include "Src/Common/Exceptions.h"
#include "Src/Common/LensApiBinding.h"
#include "Src/Diorel/Core/Events/EventManager.h"
#include "Src/Diorel/Core/Scene.h"
#include "Src/Diorel/Infrastructure/ClientInterfaceSystem.h"
#include "Src/Diorel/Infrastructure/HintsSystem.h"
#include "Src/Diorel/Infrastructure/LensInfo.h"
#include "Src/Diorel/Infrastructure/PersistentStorageSystem.h"
#include "Src/Diorel/Infrastructure/TouchSystem.h"
#include "Src/Diorel/Scripting/ScriptManager.h"
#include "Src/Effects/EffectsManager.h"
#include "Src/Effects/Scene/DiorelComplexEffect.h"
#include "Src/Diorel/tests/support/TestAudioProcessor.h"
#include "Src/Effects/internal/ComplexEffectPack.h"
#include "Src/OpenGL/Textures/TextureBase.h"
#include "Src/Tracking/TrackingData.h"
#include "testing/base/TempFolder.h"
#include "testing/gl/GLTestContext.h"

namespace BV {
namespace {

// A scene lens sets up its own rendering back end: only a GL context is made here.
class EffectsManagerSceneLens : public ::testing::Test {
protected:
    void SetUp() override {
        // Skipping in SetUp keeps the test body from running, so no test reaches GL calls without
        // a context.
        if (!Testing::GLTestContext::available())
            GTEST_SKIP() << "no headless OpenGL context on this machine";
        context_ = std::make_unique<Testing::GLTestContext>();
    }
    // Held by the fixture so that it outlives the managers and lenses of a test body, which are
    // locals and may free GL objects when they go.
    std::unique_ptr<Testing::GLTestContext> context_;
};

// The smallest lens that can be turned on and drawn: it passes its background on as the result and
// remembers the two textures it was last given.
class PlainEffect : public ComplexEffect {
public:
    PlainEffect() : ComplexEffect(data()) {}
    TextureWithTransformPtr background, camera;

private:
    // Static because it runs as the argument of the base constructor, before there is an object to
    // call it on.
    static ComplexEffectInitialData data() {
        ComplexEffectInitialData initial;
        initial.effectId = "before";
        return initial;
    }
    // The pointers are kept as received, so a test can tell the very same texture from an equal
    // one.
    MultipleTextureOutput applyInternal(const EffectInput& input, TrackingData*) override {
        background = input.backgroundTexture;
        camera = input.cameraTexture;
        return {input.backgroundTexture, nullptr, nullptr, true};
    }
};

// A scene lens made directly replaces every active lens, which is turned off, and waits
// turned off itself until a frame finds its resources loaded.
TEST_F(EffectsManagerSceneLens, ASceneLensMadeDirectlyIsTheOnlyActiveLens) {
    QuorTesting::TempFolder folder;
    EffectsManager manager;
    manager.setAudioProcessorDelegate(Diorel::Testing::testAudioProcessor());
    auto before = std::make_shared<PlainEffect>();
    // The pack comes back const; casting that away puts the plain effect among the active ones
    // without the manager having to load it from files.
    const_cast<ComplexEffectPack&>(manager.activeEffects()).addComplexEffect(before);
    before->initialize({4, 4});
    before->turnOn();
    ASSERT_TRUE(before->isTurnedOn());

    // The folder is empty, and the lens is made all the same: the scene file is not looked for
    // until initialize().
    auto scene = manager.createDiorelComplexEffect(folder.path(), "scene", false, 25, nullptr);
    ASSERT_TRUE(scene);
    EXPECT_FALSE(before->isTurnedOn());
    EXPECT_EQ(manager.getComplexEffectsCount(), 1u);
    EXPECT_EQ(manager.getComplexEffect(), scene);
    // The old lens must be gone from the pack and not merely turned off, so the lookup by its id
    // finds nothing.
    EXPECT_EQ(manager.getComplexEffectForId("before"), nullptr);
    EXPECT_EQ(scene->getEffectId(), "scene");
    EXPECT_FALSE(scene->isTurnedOn());
}

// Before its scene file is read, a scene lens's scene already has the lens's hints and touch managers.
TEST_F(EffectsManagerSceneLens, TheScenesHintsAndTouchManagersAreSetBeforeLoading) {
    QuorTesting::TempFolder folder;
    EffectsManager manager;
    manager.setAudioProcessorDelegate(Diorel::Testing::testAudioProcessor());
    // The manager returns the general effect type; the cast reaches the scene lens's own methods
    // and gives null if another kind was made.
    auto lens = std::dynamic_pointer_cast<Diorel::Infrastructure::DiorelComplexEffect>(
        manager.createDiorelComplexEffect(folder.path(), "configured", false, 25, nullptr));
    ASSERT_TRUE(lens);
    Diorel::Scene* scene = lens->getDiorelScene();
    ASSERT_TRUE(scene);
    auto* hints = scene->getSystem<Diorel::Infrastructure::HintsSystem>();
    ASSERT_TRUE(hints);
    // The hints manager shows through the result of a call, the touch manager further down by
    // comparing its pointer with the lens's.
    EXPECT_TRUE(hints->hideCurrentHint()) << "the effect handed the scene its hints manager";
    auto* touch = Diorel::Infrastructure::findTouchSystem(*scene);
    ASSERT_TRUE(touch);
    EXPECT_EQ(touch->getTouchManager(), lens->getTouchManager());
    // Confirms that the checks above ran before initialize(), so the managers can't have been put
    // in place by loading.
    EXPECT_FALSE(lens->isInitialized());
}

// Making the lens reads its lens information; a file that cannot be read makes no lens.
TEST_F(EffectsManagerSceneLens, MakingTheLensReadsItsLensInformation) {
    QuorTesting::TempFolder folder;
    EffectsManager manager;
    manager.setAudioProcessorDelegate(Diorel::Testing::testAudioProcessor());
    // Each call makes a new lens over the same folder, so the file's content at that moment
    // decides the result.
    const auto make = [&] {
        return std::dynamic_pointer_cast<Diorel::Infrastructure::DiorelComplexEffect>(
            manager.createDiorelComplexEffect(folder.path(), "info", false, 25, nullptr));
    };
    auto lens = make();
    ASSERT_TRUE(lens);
    ASSERT_TRUE(lens->getLensInfo());
    EXPECT_FALSE(lens->getLensInfo()->metalSupported) << "no file: the defaults";
    EXPECT_TRUE(lens->getDiorelScene()) << "the host and its scene come with the lens";

    // Written while the first lens is alive, to show that a lens keeps the information it was made
    // with; only the lens from the next make() sees metalSupported as true.
    folder.write("lensinfo.json", R"({"lens": {"config": {"metal_supported": true, "opengles20_supported": true}}})");
    EXPECT_FALSE(lens->getLensInfo()->metalSupported) << "read once, when the lens is made";
    lens = make();
    EXPECT_TRUE(lens->getLensInfo()->metalSupported);

    folder.write("lensinfo.json", "lens: yes");
    // The try block checks the message as well as the type. If make() returns, the ADD_FAILURE
    // after it reports the missing exception; an exception of another type leaves the test and
    // fails it too.
    try {
        make();
        ADD_FAILURE() << "a file that is not JSON";
    } catch (const Exception& error) {
        EXPECT_STREQ(error.what(), "Invalid lensinfo.json file");
    }
}

// The configuration must be a scene file: its extension is compared in lower case, and any
// other one is refused with a single prefix.
TEST_F(EffectsManagerSceneLens, OnlyAScnConfigurationLoads) {
    QuorTesting::TempFolder folder;
    EffectsManager manager;
    manager.setAudioProcessorDelegate(Diorel::Testing::testAudioProcessor());
    // Builds the lens without the manager's factory method, because the configuration path has to
    // be chosen freely. The data points at the local manager, which outlives each temporary lens.
    const auto make = [&](const std::string& configName) {
        ComplexEffectInitialData data;
        data.effectsManagerDelegate = &manager;
        data.effectId = configName;
        data.lensPath = folder.path();
        data.configPath = folder.path() + "/" + configName;
        data.visibility = 25;
        return std::make_shared<Diorel::Infrastructure::DiorelComplexEffect>(data);
    };
    try {
        // Making the lens must succeed here; it is initialize() that looks at the extension, and
        // does so before it tries to open the file, or the message would be the one for a missing
        // file.
        make("scene.json")->initialize({4, 4});
        ADD_FAILURE() << "a configuration that is not a scene file";
    } catch (const Diorel::LensSideException& error) {
        EXPECT_STREQ(error.what(), "[Diorel] Unknown scene file type.");
    }
    try {
        // No such file exists, so success isn't possible; which error arrives is the evidence. The
        // complaint about opening shows that ".SCN" got past the extension check.
        make("SCENE.SCN")->initialize({4, 4});
        ADD_FAILURE() << "no scene file in the folder";
    } catch (const Diorel::LensSideException& error) {
        EXPECT_STREQ(error.what(), "[Diorel] Cannot open scene file.") << "the upper-case extension was read";
    }
}

// A lens whose scene file was not read (no path, another extension, no such file) never
// reports its resources loaded: the engine does not turn it on over an empty scene.
TEST_F(EffectsManagerSceneLens, ALensWhoseSceneFileWasNotReadIsNeverLoaded) {
    QuorTesting::TempFolder folder;
    EffectsManager manager;
    manager.setAudioProcessorDelegate(Diorel::Testing::testAudioProcessor());
    struct Case {
        const char* configPath;
        const char* message;
    };
    // Kept in a named string because the table stores a bare character pointer into it, which has
    // to stay valid through the loop.
    const std::string missing = folder.path() + "/scene.scn";
    // The rows fail at three successive points of initialize(): no path at all, a path with the
    // wrong extension, and a proper path with no file behind it.
    const Case cases[] = {{"", "DiorelComplexEffect::scriptName cannot be empty!"},
                          {"scene.json", "[Diorel] Unknown scene file type."},
                          {missing.c_str(), "[Diorel] Cannot open scene file."}};
    for (const Case& c : cases) {
        ComplexEffectInitialData data;
        data.effectsManagerDelegate = &manager;
        data.effectId = "unread";
        data.lensPath = folder.path();
        data.configPath = c.configPath;
        data.visibility = 25;
        auto lens = std::make_shared<Diorel::Infrastructure::DiorelComplexEffect>(data);
        try {
            lens->initialize({4, 4});
            ADD_FAILURE() << c.configPath;
        } catch (const std::exception& error) {
            EXPECT_STREQ(error.what(), c.message);
        }
        // The lens survives its failed initialize() and can still be asked. Asking twice makes
        // sure that the first query doesn't change the answer, as a result remembered on the first
        // call could.
        EXPECT_FALSE(lens->checkIfResourcesLoaded()) << c.configPath;
        EXPECT_FALSE(lens->checkIfResourcesLoaded()) << c.configPath << ", asked again";
    }
}

// A scene made by the lens besides its host's is configured as the host's is.
TEST_F(EffectsManagerSceneLens, ASceneMadeByTheLensIsConfiguredLikeItsHostsScene) {
    QuorTesting::TempFolder folder;
    EffectsManager manager;
    manager.setAudioProcessorDelegate(Diorel::Testing::testAudioProcessor());
    auto lens = std::dynamic_pointer_cast<Diorel::Infrastructure::DiorelComplexEffect>(
        manager.createDiorelComplexEffect(folder.path(), "extra", false, 25, nullptr));
    ASSERT_TRUE(lens);
    // A second scene next to the host's, held by this test through its own pointer; the comparison
    // below makes sure that it isn't the host's scene handed out again.
    auto scene = lens->createScene();
    ASSERT_TRUE(scene);
    EXPECT_NE(scene.get(), lens->getDiorelScene());
    auto* hints = scene->getSystem<Diorel::Infrastructure::HintsSystem>();
    ASSERT_TRUE(hints);
    EXPECT_TRUE(hints->hideCurrentHint()) << "the effect handed the scene its hints manager";
    auto* touch = Diorel::Infrastructure::findTouchSystem(*scene);
    ASSERT_TRUE(touch);
    // Both scenes share the lens's one touch manager, so a scene made later must not bring its
    // own.
    EXPECT_EQ(touch->getTouchManager(), lens->getTouchManager());
}

// A scene lens's persistent storage is its scene's storage system, not the default manager,
// and its client interface system is the scene's; a plain lens has the manager and none.
TEST_F(EffectsManagerSceneLens, TheScenesStorageAndClientInterfaceSystemsAreTheLenssOwn) {
    QuorTesting::TempFolder folder;
    EffectsManager manager;
    manager.setAudioProcessorDelegate(Diorel::Testing::testAudioProcessor());
    auto lens = std::dynamic_pointer_cast<Diorel::Infrastructure::DiorelComplexEffect>(
        manager.createDiorelComplexEffect(folder.path(), "stored", false, 25, nullptr));
    ASSERT_TRUE(lens);
    Diorel::Scene* scene = lens->getDiorelScene();
    ASSERT_TRUE(scene);
    auto* storage = scene->getSystem<Diorel::Infrastructure::PersistentStorageSystem>();
    ASSERT_TRUE(storage);
    // The cast brings the system to the base type the lens returns, so the same object compares
    // equal even where that base lies at another address inside it.
    EXPECT_EQ(lens->persistenceManager(), static_cast<PersistentStorageBase*>(storage));
    EXPECT_TRUE(lens->persistenceManager()->usesPersistenceApi());
    ASSERT_TRUE(lens->getExternalImageManager());
    EXPECT_EQ(lens->getExternalImageManager(),
              static_cast<IExternalImageManager*>(scene->getSystem<Diorel::Infrastructure::ClientInterfaceSystem>()));
    EXPECT_TRUE(lens->getExternalImageManager()->usesExternalImageApi());

    // Made outside any manager and without a scene, so it shows what a lens has by default: a
    // persistence manager that doesn't use the API, and no external image manager.
    PlainEffect plain;
    ASSERT_TRUE(plain.persistenceManager());
    EXPECT_FALSE(plain.persistenceManager()->usesPersistenceApi());
    EXPECT_FALSE(plain.getExternalImageManager());
}

// The newest device generation hands the lenses the tracking data's camera picture beside
// the picture they draw over; the others see the one picture as both.
TEST_F(EffectsManagerSceneLens, TheNewestDevicesHandTheLensesTheTrackedCameraPicture) {
    using Format = Graphics::INativeTexture::Format;
    // Manager and lens are new for each generation, so a texture recorded in the first round can't
    // satisfy the second.
    for (auto generation : {ImageProcessingConfig::TARNWICK, ImageProcessingConfig::SOLVANE}) {
        EffectsManager manager;
        manager.setAudioProcessorDelegate(Diorel::Testing::testAudioProcessor());
        auto lens = std::make_shared<PlainEffect>();
        const_cast<ComplexEffectPack&>(manager.activeEffects()).addComplexEffect(lens);
        lens->initialize({4, 4});
        lens->turnOn();
        auto config = std::make_shared<ImageProcessingConfig>();
        config->specsVer = generation;
        config->outputSize = {4, 4};
        TrackingData tracking;
        tracking.imageProcessingConfig = config;
        // Given a texture of its own, apart from the picture drawn over, so the two can be told
        // apart by id.
        auto tracked = TextureWithTransform::buildNormalizedSharedTexture(
            std::make_shared<TextureWithTransform>(4u, 4u, Format::RGBA8));
        // The tracking data wraps the tracked texture anew. The check for SOLVANE therefore
        // compares texture ids, since comparing wrappers would demand one particular wrapper
        // object.
        tracking.imageTrackingData.cameraTexture = std::make_shared<TextureWithTransform>(tracked);
        auto picture = std::make_shared<TextureWithTransform>(4u, 4u, Format::RGBA8);
        // The same tracking data is passed for both generations; only specsVer decides whether its
        // camera texture is used.
        manager.apply(EffectInput(picture, config), &tracking, Timestamp{});
        ASSERT_TRUE(lens->camera);
        EXPECT_EQ(lens->background, picture);
        if (generation == ImageProcessingConfig::SOLVANE)
            EXPECT_EQ(lens->camera->getTextureID(), tracked->getTextureId()) << generation;
        else
            EXPECT_EQ(lens->camera, picture) << generation;
    }
}

// Counts the frames it is told of, so a test can see that the scene really calls the binder the
// lens keeps.
struct FrameCounter final : LensApiBinder {
    void onFrame() override { ++frames; }
    int frames = 0;
};

// Remembers what it was asked with and binds a counter.
struct CountingFactory final : LensApiBindingFactory {
    std::shared_ptr<LensApiBinder> createBinding(const std::string& lensId, Diorel::Scene& scene,
                                                 JavaScriptEngine* engine) override {
        // A list and not a single id, so that a second request for the same lens, or one for a
        // lens made earlier, would show as an extra entry.
        asked.push_back(lensId);
        askedScene = &scene;
        askedEngine = engine;
        return std::make_shared<FrameCounter>();
    }
    std::vector<std::string> asked;
    Diorel::Scene* askedScene = nullptr;
    JavaScriptEngine* askedEngine = nullptr;
};

// Starts without a factory, so one host can first bind nothing and then, once a test sets the
// member, bind the lenses made after that.
struct BindingHost final : LensApiBindingDelegate {
    std::shared_ptr<LensApiBindingFactory> getFactory() const override { return factory; }
    std::shared_ptr<CountingFactory> factory;
};

// A scene lens asks the host's factory once, when it is made, with its id, scene and script
// engine; the binder it keeps hears of the scene's frames. Without a factory nothing binds.
TEST_F(EffectsManagerSceneLens, ASceneLensKeepsTheBindingTheHostMadeForIt) {
    QuorTesting::TempFolder folder;
    EffectsManager manager;
    manager.setAudioProcessorDelegate(Diorel::Testing::testAudioProcessor());
    auto host = std::make_shared<BindingHost>();
    // Set before any lens is made, because the binding is asked for while the lens is being made.
    manager.setLensApiBindingDelegate(host);

    auto unbound = std::dynamic_pointer_cast<Diorel::Infrastructure::DiorelComplexEffect>(
        manager.createDiorelComplexEffect(folder.path(), "unbound", false, 25, nullptr));
    ASSERT_TRUE(unbound);
    EXPECT_EQ(unbound->getLensApiBinding(), nullptr);
    EXPECT_EQ(unbound->getLensApiBinder(), nullptr);

    // The delegate is not set again: the manager asks it for its factory anew with each lens, so
    // the change takes effect for the next one.
    host->factory = std::make_shared<CountingFactory>();
    auto lens = std::dynamic_pointer_cast<Diorel::Infrastructure::DiorelComplexEffect>(
        manager.createDiorelComplexEffect(folder.path(), "bound", false, 25, nullptr));
    ASSERT_TRUE(lens);
    Diorel::Scene* scene = lens->getDiorelScene();
    ASSERT_NE(scene, nullptr);
    // Exactly one entry: "bound" was asked for once, and the earlier "unbound" lens wasn't asked
    // for late.
    EXPECT_EQ(host->factory->asked, std::vector<std::string>{"bound"});
    EXPECT_EQ(host->factory->askedScene, scene);
    EXPECT_EQ(host->factory->askedEngine, scene->getScriptManager()->getEngine().get());
    auto* binder = dynamic_cast<FrameCounter*>(lens->getLensApiBinding().get());
    ASSERT_NE(binder, nullptr);
    EXPECT_EQ(lens->getLensApiBinder(), binder);

    // Compared as a difference, so frames counted before this point don't matter; one run of the
    // callbacks must add exactly one.
    const int before = binder->frames;
    scene->getEventManager()->runCallbacks();
    EXPECT_EQ(binder->frames, before + 1);

    // Drops this test's reference to the host. The manager must not keep the host alive, or its
    // factory would still be there and bind the next lens.
    host.reset();
    auto orphan = std::dynamic_pointer_cast<Diorel::Infrastructure::DiorelComplexEffect>(
        manager.createDiorelComplexEffect(folder.path(), "gone", false, 25, nullptr));
    EXPECT_EQ(orphan->getLensApiBinding(), nullptr) << "a delegate that has gone binds nothing";
}

}  // namespace
}  // namespace BV
