/*
 * Drives LightSource through its setters, scene files, the tracking system, copies and scripts,
 * and checks the state that comes out. Most tests put lights into a scene of their own, because
 * the rule of one shadow caster, the shadow camera and the light estimate all work through the
 * scene. Turning shadows on for a directional light creates an internal camera, which then follows
 * the light's settings until the light is destroyed. Estimated values come from a tracking frame
 * handed to the scene's TrackingSystem and replace the light's own while they are valid. Setters
 * report refused values by throwing, so many checks compare the exception's text.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "Src/Diorel/Components/Visuals/Camera.h"
#include "Src/Diorel/Components/Visuals/LightSource.h"
#include "Src/Diorel/Components/tests/VisualTestSupport.h"
#include "Src/Diorel/Infrastructure/SceneSystems.h"
#include "Src/Diorel/Primitives/TrackingFrame.h"
#include "Src/Diorel/Primitives/BinFile.h"
#include "Src/Diorel/Primitives/Texture.h"
#include "Src/Diorel/Resources/BinFileProvider.h"
#include "Src/Tracking/Parameters/TrackingParameters.h"
#include "Src/Diorel/Rendering/RenderTargetProvider.h"
#include "Src/Diorel/Scripting/Visibility.h"
#include "Src/Diorel/Core/Serialization/ReferenceSerializationContext.h"
#include "Src/Diorel/Core/Transform.h"

using namespace BV::Diorel;
using namespace BV::Diorel::Components;
using Testing::SceneForm;

namespace {

// Returns the text of the std::exception that the action throws, or an empty string when it throws
// nothing, so a comparison with "" means the call was accepted. Exceptions of other types pass
// through and fail the test.
std::string messageOf(const std::function<void()>& action) {
    try {
        action();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "";
}

// A scene plus a helper that adds a light on an object of the same name. The type is set before
// the light joins the scene, and the shared name lets a test look up either the object or the
// component after loading.
struct Lights {
    std::unique_ptr<Scene> scene = Testing::makeScene();
    std::shared_ptr<LightSource> add(const std::string& name, LightType type = LightType::Directional) {
        auto light = std::make_shared<LightSource>();
        light->lightType = type;
        light->setName(name);
        scene->addSceneObject(name)->addComponent(light);
        return light;
    }
};

// Runs its tests once for each scene file form, so a setting that is lost in just one of them
// shows up under that form's name.
class LightSceneFile : public ::testing::TestWithParam<SceneForm> {};

TEST_P(LightSceneFile, SettingsRoundTripAndTheShadowCameraIsNotSaved) {
    Lights s;
    auto light = s.add("sun");
    light->setColor({1, 0.5f, 0});
    light->setIntensity(2.0f);
    light->setShadowColor({0, 0, 0, 0.5f});
    light->setShadowBlurRadius(3.0f);
    light->setShadowTextureSize(1024);
    light->setShadowFrustumSize(12.0f);
    light->setRenderLayer(Layer(0x6));
    light->setUseEnvmap(true);
    light->setEnvmapRotation(0.5f);
    // The scene is saved while the light casts shadows and so has its camera, which is what the
    // camera count after loading depends on.
    light->setCastsShadows(true);
    auto ambient = s.add("sky", LightType::AmbientDeprecated);
    // The decay type is stored for an ambient light as well, independent of the light type.
    ambient->decayType = DecayType::Quadratic;

    auto loaded = Testing::roundTrip(*s.scene, GetParam());
    auto read = Testing::findComponent<LightSource>(*loaded, "sun");
    ASSERT_TRUE(read);
    EXPECT_EQ(read->lightType, LightType::Directional);
    EXPECT_EQ(read->getColor(), glm::vec3(1, 0.5f, 0));
    EXPECT_FLOAT_EQ(read->getIntensity(), 2.0f);
    EXPECT_EQ(read->getShadowColor(), glm::vec4(0, 0, 0, 0.5f));
    EXPECT_FLOAT_EQ(read->getShadowBlurRadius(), 3.0f);
    EXPECT_EQ(read->getShadowTextureSize(), 1024u);
    EXPECT_FLOAT_EQ(read->getShadowFrustumSize(), 12.0f);
    // Not set above: this is the default that DefaultsAndText checks, and it has to come through
    // the file unchanged.
    EXPECT_FLOAT_EQ(read->getShadowFrustumFarClipPlane(), 1000.0f);
    EXPECT_EQ(read->getRenderLayer().bits(), 0x6u);
    EXPECT_TRUE(read->getUseEnvmap());
    EXPECT_FLOAT_EQ(read->getEnvmapRotation(), 0.5f);
    EXPECT_TRUE(read->getCastsShadows());
    // The shadow camera comes from the light, not from the file: exactly one on the object.
    auto cameras = loaded->find("sun")->getComponents(Camera::typeNameString);
    // A camera written to the file would make two here, the one read back and the one the light
    // creates for itself.
    ASSERT_EQ(cameras.size(), 1u);
    EXPECT_EQ(read->getShadowCamera(), cameras.front());
    auto sky = Testing::findComponent<LightSource>(*loaded, "sky");
    ASSERT_TRUE(sky);
    EXPECT_EQ(sky->lightType, LightType::AmbientDeprecated);
    EXPECT_EQ(sky->decayType, DecayType::Quadratic);
    EXPECT_EQ(loaded->getEntityRegistry()->list<LightSource>().size(), 2u);
}

// The model is an asset of the scene file: the light's reference to it resolves once the
// file has been read, and a second write and read keeps it.
TEST_P(LightSceneFile, TheEstimationModelResolvesAfterReadingAndIsWrittenAgain) {
    Lights s;
    auto light = s.add("sun");
    // The provider just names a file. The test compares names and uids, so no model data is
    // needed.
    auto model = std::make_shared<Primitives::BinAsset>(
        s.scene.get(), std::make_shared<Resources::BinFileProvider>(
                           s.scene.get(), BV::IO::FileInfo("light", "", Serialization::FileLocation::LENS_RELATIVE)));
    model->setName("light model");
    light->setEstimationModel(model);

    auto loaded = Testing::roundTrip(*s.scene, GetParam());
    auto read = Testing::findComponent<LightSource>(*loaded, "sun");
    ASSERT_TRUE(read);
    ASSERT_TRUE(read->getEstimationModel()) << "the reference resolves to the asset read from the file";
    EXPECT_EQ(read->getEstimationModel()->getUid(), model->getUid());
    EXPECT_EQ(read->getEstimationModel()->getName(), "light model");
    ASSERT_TRUE(read->getEstimationModel()->getProvider());
    EXPECT_EQ(read->getEstimationModel()->getProvider()->getFileName(), "light");

    // The second trip starts from the loaded scene, so the asset and the reference are written
    // from what was read, not from the objects made above.
    auto reloaded = Testing::roundTrip(*loaded, GetParam());
    auto again = Testing::findComponent<LightSource>(*reloaded, "sun");
    ASSERT_TRUE(again);
    ASSERT_TRUE(again->getEstimationModel());
    EXPECT_EQ(again->getEstimationModel()->getUid(), model->getUid());
}

// The names become part of the test names, which GoogleTest requires to be unique within the suite
// and made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Forms, LightSceneFile, ::testing::Values(SceneForm::Binary, SceneForm::Flat),
                         [](const auto& info) { return std::string(Testing::formName(info.param)); });

// Light and decay types without a name are kept and written back; the light makes no
// shadow camera for a type that is not Directional.
TEST(LightSource, UnnamedTypesFromTheFileAreStoredAsRead) {
    auto scene = Testing::makeScene();
    auto light = std::make_shared<LightSource>();
    scene->addSceneObject("l")->initComponent(light);
    // Reads a light from raw bytes without a scene file around it. References are resolved after
    // the read, in the same order as for a whole scene.
    const auto readInto = [&](LightSource& into, const std::vector<char>& bytes) {
        Serialization::BinaryDeserializer reader(bytes, scene.get());
        into.read(&reader);
        reader.resolveReferences();
    };
    Serialization::BinarySerializer writer;
    // Three keys are written and no others, so read() has to manage without the rest. 259 does not
    // fit in one byte: 259 - 256 = 3, the value expected below. 9 fits and comes back as it is.
    writer.writeInt32("lighttype", 259);
    writer.writeInt32("decaytype", 9);
    writer.writeBool("castsShadows", true);
    std::vector<char> bytes;
    writer.close(bytes);
    readInto(*light, bytes);
    EXPECT_EQ(static_cast<int>(light->lightType), 3);
    EXPECT_EQ(static_cast<int>(light->decayType), 9);
    EXPECT_TRUE(light->getCastsShadows());
    // The flag is kept as read, but type 3 is not Directional, so no camera is made.
    EXPECT_FALSE(light->getShadowCamera());

    Serialization::BinarySerializer rewriter;
    light->write(&rewriter);
    std::vector<char> rewritten;
    rewriter.close(rewritten);
    // A new light starts from the defaults, so 3 and 9 can reach it through the rewritten bytes
    // alone.
    auto again = std::make_shared<LightSource>();
    scene->addSceneObject("again")->initComponent(again);
    readInto(*again, rewritten);
    EXPECT_EQ(static_cast<int>(again->lightType), 3);
    EXPECT_EQ(static_cast<int>(again->decayType), 9);
}

TEST(LightSource, DefaultsAndText) {
    // This light has no scene and no object, so the getters used here must work without either.
    LightSource light;
    EXPECT_EQ(light.lightType, LightType::Point);
    EXPECT_FLOAT_EQ(light.getShadowFrustumFarClipPlane(), 1000.0f);
    EXPECT_EQ(light.getShadowTextureSize(), 512u);
    // One entry per layer, 1 for on: a new light is on all 32 layers.
    EXPECT_EQ(light.getAllRenderLayerIds(), std::vector<int32_t>(32, 1));
    EXPECT_EQ(light.toString(), "Component.LightSource (Enabled), intensity: 1.000000, isCastingShadow: false");
    EXPECT_TRUE(light.isOfType("Component.LightSource"));
    EXPECT_TRUE(light.isOfType("SerializableWithUID"));
    EXPECT_FALSE(light.isOfType("Component.Visual"));
    EXPECT_EQ(light.getTrackingRequirement(), 0u);
    // Estimation alone raises the requirement, even with no model set; switching it on is what
    // makes the light ask for tracking.
    light.setUseEstimation(true);
    EXPECT_EQ(light.getTrackingRequirement(), 4u);
}

TEST(LightSource, SettersRefuseOutOfRangeValues) {
    Lights s;
    auto light = s.add("l");
    struct Case {
        const char* name;
        std::function<void()> action;
        const char* message;
    };
    // The table below keeps c_str() pointers into these two strings, so they have to live as long
    // as it does and must not be changed.
    const std::string size = "[LightSource] Shadow texture size should be power of two number and less or equal 2048.";
    const std::string blur = "[LightSource] Blur radius should be in [0..16] inclusive";
    // The sizes cover three separate reasons: 0 is no size, 1000 is not a power of two, and 4096
    // is one but exceeds 2048. NaN needs its own case because it compares false with both ends of
    // the blur range. Layer ids run from 0 to 31, so 32 and -1 sit just outside.
    const Case cases[] = {
        {"blur below", [&] { light->setShadowBlurRadius(-0.5f); }, blur.c_str()},
        {"blur above", [&] { light->setShadowBlurRadius(16.5f); }, blur.c_str()},
        {"blur NaN", [&] { light->setShadowBlurRadius(NAN); }, blur.c_str()},
        {"size 0", [&] { light->setShadowTextureSize(0); }, size.c_str()},
        {"size 1000", [&] { light->setShadowTextureSize(1000); }, size.c_str()},
        {"size 4096", [&] { light->setShadowTextureSize(4096); }, size.c_str()},
        {"layer 32", [&] { light->addRenderLayerId(32); }, "Invalid id provided"},
        {"layer -1", [&] { light->removeRenderLayerId(-1); }, "Invalid id provided"},
        {"layer 40", [&] { light->checkRenderLayerId(40); }, "Invalid id provided"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(messageOf(c.action), c.message) << c.name;
    // The refused calls left the defaults in place.
    EXPECT_FLOAT_EQ(light->getShadowBlurRadius(), 0.0f);
    EXPECT_EQ(light->getShadowTextureSize(), 512u);
    EXPECT_EQ(messageOf([&] { light->setShadowTextureSize(1024); }), "");
    // 16 is the upper end of the range and belongs to it.
    EXPECT_EQ(messageOf([&] { light->setShadowBlurRadius(16.0f); }), "");
    light->removeRenderLayerId(3);
    EXPECT_EQ(light->getAllRenderLayerIds()[3], 0);
    EXPECT_FALSE(light->checkRenderLayerId(3));
    // The legacy blur parameters recompute the radius on every change: 2 - 1 + max(5/2 + 1, min(5, 3)).
    light->setGaussianBlurKernelSize(5);
    light->setGaussianBlurSigma(3.0f);
    light->setGaussianBlurStep(2.0f);
    EXPECT_FLOAT_EQ(light->getShadowBlurRadius(), 4.0f);
    light->setGaussianBlurKernelSize(100);  // 51 + 1: past what the blur takes
    EXPECT_FLOAT_EQ(light->getShadowBlurRadius(), 16.0f);
    // The radius comes from the stored parameters, not from the 16 it was limited to: -40 - 1 + 51
    // = 10.
    light->setGaussianBlurStep(-40.0f);
    EXPECT_FLOAT_EQ(light->getShadowBlurRadius(), 10.0f);
    // -100 - 1 + 51 = -50 is raised to 0. This path limits the result to 0..16, whereas
    // setShadowBlurRadius throws for the same values.
    light->setGaussianBlurStep(-100.0f);
    EXPECT_FLOAT_EQ(light->getShadowBlurRadius(), 0.0f);

    // Older lenses may have any size up to 2048, powers of two or not.
    s.scene->setExporterCoreVersion(81);
    // With this version the rule about powers of two falls away, but 0 and sizes above 2048 are
    // still refused, with the same text.
    EXPECT_EQ(messageOf([&] { light->setShadowTextureSize(1000); }), "");
    EXPECT_EQ(messageOf([&] { light->setShadowTextureSize(4096); }), size);
    EXPECT_EQ(messageOf([&] { light->setShadowTextureSize(0); }), size);
    EXPECT_EQ(light->getShadowTextureSize(), 1000u);
}

TEST(LightSource, OneShadowCasterPerScene) {
    Lights s;
    auto first = s.add("first");
    auto second = s.add("second");
    auto point = s.add("point", LightType::Point);
    // The script setter refuses while another light casts shadows; the plain setter takes over and
    // turns the other light off. Both are tried against the same first caster, so the refusal has
    // to come first.
    first->setCastsShadows(true);
    EXPECT_EQ(messageOf([&] { second->setCastsShadowsScript(true); }),
              "[LightSource] There are other shadow caster lights in scene. Disable them first as only one instance "
              "is supported now.");
    EXPECT_TRUE(first->getCastsShadows());
    EXPECT_FALSE(second->getCastsShadows());
    second->setCastsShadows(true);  // from code: the other one gives way
    EXPECT_FALSE(first->getCastsShadows());
    EXPECT_TRUE(second->getCastsShadows());
    // Losing the role disables the camera but does not remove it.
    ASSERT_TRUE(first->getShadowCamera());
    EXPECT_FALSE(first->getShadowCamera()->isEnabled());
    // A point light counts as the caster but gets no camera.
    point->setCastsShadows(true);
    EXPECT_TRUE(point->getCastsShadows());
    EXPECT_FALSE(point->getShadowCamera());
    // The point light has no camera, yet it still takes the role away from the directional one.
    EXPECT_FALSE(second->getCastsShadows());
}

TEST(LightSource, TheShadowCameraAndItsMapFollowTheLight) {
    Lights s;
    auto light = s.add("sun");
    // These values are set while there is no camera, so they show that a new camera takes over the
    // light's settings; the changes further down show that an existing one is kept up to date.
    light->setShadowFrustumSize(8.0f);
    light->setShadowFrustumNearClipPlane(2.0f);
    light->setShadowFrustumFarClipPlane(50.0f);
    light->setShadowTextureSize(256);
    light->setRenderLayer(Layer(0x5));
    light->setCastsShadows(true);
    auto camera = light->getShadowCamera();
    ASSERT_TRUE(camera);
    EXPECT_EQ(camera->getName(), "sunShadowCamera");
    EXPECT_TRUE(camera->getIsShadowCamera());
    EXPECT_TRUE(camera->isInternal());
    EXPECT_TRUE(camera->doNotSave());
    EXPECT_EQ(camera->getShadowLight(), light);
    EXPECT_EQ(camera->getCameraType(), CameraType::Orthographic);
    EXPECT_EQ(camera->getDevicePropertyUsage(), DeviceProperty::None);
    EXPECT_FLOAT_EQ(camera->getAspect(), 1.0f);
    EXPECT_FLOAT_EQ(camera->getSize(), 8.0f);
    EXPECT_FLOAT_EQ(camera->getNear(), 2.0f);
    EXPECT_FLOAT_EQ(camera->getFar(), 50.0f);
    EXPECT_EQ(camera->getRenderLayer().bits(), 0x5u);
    // No camera can have a lower render order than this.
    EXPECT_EQ(camera->getRenderOrder(), std::numeric_limits<int32_t>::min());
    EXPECT_EQ(camera->getClearColor(), glm::vec4(1, 1, 1, 0));
    ASSERT_TRUE(camera->getShadowTexture());
    const auto& provider = light->getShadowTargetProvider();
    ASSERT_TRUE(provider);
    EXPECT_EQ(provider->getWidth(), 256u);
    EXPECT_EQ(provider->getCamera(), camera);

    // The size reaches the existing target provider, so the map changes without a new provider or
    // camera.
    light->setShadowTextureSize(512);
    EXPECT_EQ(provider->getWidth(), 512u);
    light->setShadowFrustumSize(4.0f);
    EXPECT_FLOAT_EQ(camera->getSize(), 4.0f);
    // A frustum the shadow camera refuses leaves the light and its camera as they were.
    const std::pair<std::function<void()>, const char*> refused[] = {
        {[&] { light->setShadowFrustumSize(0.0f); },
         "[Camera] Size must be a finite number other than zero : 0.000000"},
        {[&] { light->setShadowFrustumNearClipPlane(50.0f); },
         "[Camera] Near must be a finite number other than far : 50.000000"},
        {[&] { light->setShadowFrustumFarClipPlane(2.0f); },
         "[Camera] Far must be a finite number other than near : 2.000000"},
    };
    for (const auto& [action, message] : refused)
        EXPECT_EQ(messageOf(action), message);
    // The light keeps its own values too, not just the camera's: after a refusal the two must
    // still agree. 50 was refused as near because far is 50, and 2 as far because near is 2.
    EXPECT_FLOAT_EQ(light->getShadowFrustumSize(), 4.0f);
    EXPECT_FLOAT_EQ(light->getShadowFrustumNearClipPlane(), 2.0f);
    EXPECT_FLOAT_EQ(light->getShadowFrustumFarClipPlane(), 50.0f);
    EXPECT_FLOAT_EQ(camera->getNear(), 2.0f);
    // 0x5 has bits 0 and 2 set; layer 1 adds bit 1, which makes 0x7, and the camera takes the same
    // mask.
    light->addRenderLayerId(1);
    EXPECT_EQ(camera->getRenderLayer().bits(), 0x7u);
    light->setEnabled(false);
    EXPECT_FALSE(camera->isEnabled());
    light->setEnabled(true);
    EXPECT_TRUE(camera->isEnabled());
    // Turning shadows off disables the camera, just as disabling the light does, and leaves it
    // there for the next time.
    light->setCastsShadows(false);
    EXPECT_FALSE(camera->isEnabled());
    light->setCastsShadows(true);  // the camera and its map are reused
    EXPECT_EQ(light->getShadowCamera(), camera);
    EXPECT_EQ(light->getShadowTargetProvider(), provider);
    // The light owns the fate of its camera. The pointer held by the test keeps the object
    // readable after that.
    light->destroy();
    EXPECT_TRUE(camera->isDestroyed());
}

// A frame whose light estimate the test sets.
struct EstimatedFrame final : Infrastructure::ITrackingFrame {
    std::int32_t getCameraType() const override { return 0; }
    std::size_t getFaceCount() const override { return 0; }
    std::optional<Infrastructure::ExpressionState> getExpression(std::size_t, std::int32_t) const override {
        return std::nullopt;
    }
    const Infrastructure::LightEstimate* getLightEstimate() const override { return &estimate; }
    Infrastructure::LightEstimate estimate;
};

TEST(LightSource, EstimatedValuesReplaceTheLightsOwnWhileValid) {
    Lights s;
    auto sun = s.add("sun");
    auto sky = s.add("sky", LightType::Ambient);
    auto bulb = s.add("bulb", LightType::Point);
    // The lights get the same settings, so the differences below come from their types. The factor
    // 0.5 multiplies the estimated intensity, not the light's own 3.0.
    for (auto* light : {sun.get(), sky.get(), bulb.get()}) {
        light->setUseEstimation(true);
        light->setEstimationIntensity(0.5f);
        light->setIntensity(3.0f);
        light->setColor({0, 0, 1});
    }
    // Without an estimate this flag decides the ambient mode; valid spherical harmonics take
    // precedence over it later.
    sky->setUseEnvmap(true);
    // No tracking data yet: the lights' own values.
    EXPECT_FLOAT_EQ(sun->getIntensity(), 3.0f);
    EXPECT_EQ(sky->getAmbientLightMode(), AmbientLightMode::EnvironmentMap);
    // Without an estimate there are still nine coefficients, all zero, not an empty list.
    EXPECT_EQ(sun->getSphericalHarmonics(), std::vector<glm::vec3>(9, glm::vec3(0.0f)));

    EstimatedFrame frame;
    frame.estimate.ambientValid = true;
    frame.estimate.ambientIntensity = 4.0f;
    frame.estimate.ambientColor = {1, 1, 0};
    frame.estimate.directionalValid = true;
    frame.estimate.directionalIntensity = 2.0f;
    frame.estimate.direction = {0, 1, 0};
    frame.estimate.directionalColor = {1, 0, 0};
    frame.estimate.sphericalHarmonicsValid = true;
    frame.estimate.sphericalHarmonics.assign(9, glm::vec3(0.25f));
    // The frame is first given to the system and then passed on to the lights; the checks on
    // estimated values rely on both steps.
    s.scene->getSystem<Infrastructure::TrackingSystem>()->update(&frame);
    s.scene->getSystem<Infrastructure::TrackingSystem>()->updateTrackingDataConsumers();
    // 2.0 estimated * 0.5 = 1.0; the ambient light below gets 4.0 * 0.5 = 2.0 from the ambient
    // part of the estimate.
    EXPECT_FLOAT_EQ(sun->getIntensity(), 1.0f);
    EXPECT_EQ(sun->getColor(), glm::vec3(1, 0, 0));
    // The estimate's direction (0, 1, 0) is negated for the light.
    EXPECT_EQ(sun->getDirection(), glm::vec3(0, -1, 0));
    EXPECT_FLOAT_EQ(sky->getIntensity(), 2.0f);
    EXPECT_EQ(sky->getColor(), glm::vec3(1, 1, 0));
    EXPECT_EQ(sky->getAmbientLightMode(), AmbientLightMode::SphericalHarmonics);
    EXPECT_EQ(sky->getSphericalHarmonics().front(), glm::vec3(0.25f));
    // The mode and the coefficients agree whatever the estimate's length.
    frame.estimate.sphericalHarmonics.assign(4, glm::vec3(0.5f));
    EXPECT_EQ(sky->getAmbientLightMode(), AmbientLightMode::SphericalHarmonics);
    EXPECT_EQ(sky->getSphericalHarmonics(), std::vector<glm::vec3>(4, glm::vec3(0.5f)));
    EXPECT_FLOAT_EQ(bulb->getIntensity(), 3.0f);           // no estimate for point lights
    EXPECT_EQ(bulb->getDirection(), glm::vec3(0, -1, 0));  // ... but the direction follows it
    // Switching estimation off brings back the light's own intensity and the direction of its
    // transform, even though the frame is still there.
    sun->setUseEstimation(false);
    EXPECT_FLOAT_EQ(sun->getIntensity(), 3.0f);
    EXPECT_EQ(sun->getDirection(), sun->getTransform()->forward());
    // With estimation on but this part of the estimate not valid, the light falls back to its own
    // intensity.
    frame.estimate.directionalValid = false;
    sun->setUseEstimation(true);
    EXPECT_FLOAT_EQ(sun->getIntensity(), 3.0f);
    // The frame is a local declared after the scene and is destroyed before it, so the system has
    // to let go of it here.
    s.scene->getSystem<Infrastructure::TrackingSystem>()->releaseTrackingData();
}

// The estimation model's file reaches the light-estimation tracker through the frame's
// parameters; without a model the parameters stay as they were.
TEST(LightSource, TheEstimationModelNamesItsFileToTheTracker) {
    Lights s;
    auto light = s.add("sun");
    BV::TrackingParameters untouched;
    // A path that was already there shows that a light without a model leaves the parameters
    // alone; an empty one would not tell.
    untouched.lightParameters->modelPath = "earlier.bin";
    light->updateTrackingParameters(untouched);
    EXPECT_EQ(untouched.lightParameters->modelPath, "earlier.bin");
    EXPECT_EQ(light->getTrackingRequirement(), 0u);

    // The root and the file name are joined into the path expected below, "/lens/" +
    // "models/light.bin".
    auto provider = std::make_shared<Resources::BinFileProvider>(
        s.scene.get(), BV::IO::FileInfo("models/light.bin", "/lens/", Serialization::FileLocation::ABSOLUTE));
    light->setEstimationModel(std::make_shared<Primitives::BinAsset>(s.scene.get(), provider));
    light->setUseEstimation(true);
    EXPECT_EQ(light->getTrackingRequirement(), 4u);
    BV::TrackingParameters parameters;
    // Goes through the system instead of calling the light, so it also shows that the light is
    // reached there.
    s.scene->getSystem<Infrastructure::TrackingSystem>()->updateTrackingParameters(parameters);
    EXPECT_EQ(parameters.lightParameters->modelPath, "/lens/models/light.bin");

    // Copies leave the model behind.
    Serialization::ReferenceSerializationContext context(s.scene.get(), false);
    auto* copy = dynamic_cast<LightSource*>(light->copy(s.scene->addSceneObject("copy").get(), &context));
    ASSERT_NE(copy, nullptr);
    EXPECT_FALSE(copy->getEstimationModel());
    // After null the light behaves as if it had no model, and the path of the new parameters stays
    // empty.
    light->setEstimationModel(nullptr);
    BV::TrackingParameters cleared;
    light->updateTrackingParameters(cleared);
    EXPECT_TRUE(cleared.lightParameters->modelPath.empty());
}

// The copy takes the shadow settings but not the camera: sharing one would tie both lights to the
// same frustum. Since the copy casts shadows as well, it takes the role from the original, as
// setCastsShadows does.
TEST(LightSource, CopiesMakeTheirOwnShadowCamera) {
    Lights s;
    auto light = s.add("sun");
    light->setShadowFrustumSize(6.0f);
    light->setCastsShadows(true);
    light->setUseEstimation(true);
    auto target = s.scene->addSceneObject("target");
    Serialization::ReferenceSerializationContext context(s.scene.get(), false);
    auto* copy = dynamic_cast<LightSource*>(light->copy(target.get(), &context));
    ASSERT_NE(copy, nullptr);
    EXPECT_TRUE(copy->getCastsShadows());
    EXPECT_FALSE(light->getCastsShadows());  // one caster per scene
    ASSERT_TRUE(copy->getShadowCamera());
    EXPECT_NE(copy->getShadowCamera(), light->getShadowCamera());
    EXPECT_FLOAT_EQ(copy->getShadowCamera()->getSize(), 6.0f);
    EXPECT_TRUE(copy->getUseEstimation());
}

TEST(LightSource, CopiesCarryTheEnvironmentTexturesThroughTheCopyContext) {
    Lights s;
    auto light = s.add("sky");
    auto diffuse = std::make_shared<Primitives::Texture>(s.scene.get(), BV::uid());
    light->setDiffuseEnvTexture(diffuse);
    // With false the copy refers to the same texture object as the original.
    Serialization::ReferenceSerializationContext shared(s.scene.get(), false);
    auto* same = dynamic_cast<LightSource*>(light->copy(s.scene->addSceneObject("same").get(), &shared));
    ASSERT_NE(same, nullptr);
    EXPECT_EQ(same->getDiffuseEnvTexture(), diffuse);
    EXPECT_FALSE(same->getSpecularEnvTexture());

    // With true the copy gets a texture of its own. The light is written into the context before
    // it is copied, and the copy's texture is read after resolveReferences(), so the order of
    // these steps matters.
    Serialization::ReferenceSerializationContext withAssets(s.scene.get(), true);
    light->write(&withAssets);
    auto* deep = dynamic_cast<LightSource*>(light->copy(s.scene->addSceneObject("deep").get(), &withAssets));
    ASSERT_NE(deep, nullptr);
    withAssets.resolveReferences();
    ASSERT_TRUE(deep->getDiffuseEnvTexture());
    EXPECT_NE(deep->getDiffuseEnvTexture(), diffuse);
    // A texture that was not set stays unset in both kinds of copy.
    EXPECT_FALSE(deep->getSpecularEnvTexture());
}

TEST(LightSourceScriptFace, MembersByLevelAndStrictShadows) {
    using namespace Infrastructure::VisibilityLevel;
    // A new fixture for each level, so no light or shadow caster carries over from one pass to the
    // next.
    for (int32_t level : {PUBLIC, INTERNAL}) {
        SCOPED_TRACE(level);
        Testing::ScriptSceneFixture f(level);
        auto light = std::make_shared<LightSource>();
        light->lightType = LightType::Directional;
        f.scene->addSceneObject("a")->addComponent(light);
        auto other = std::make_shared<LightSource>();
        other->lightType = LightType::Directional;
        f.scene->addSceneObject("b")->addComponent(other);
        f.publish("light", [&] { return light; });
        f.publish("other", [&] { return other; });
        // One digit for each member in the order listed, 1 where the script sees it. At PUBLIC
        // these are intensity, diffuseEnvmapTexture and renderLayer, which gives 1100001.
        std::string seen;
        for (const char* member : {"intensity", "diffuseEnvmapTexture", "shadowTextureSize", "useEstimation",
                                   "diffuseEnvTexture", "addRenderLayer", "renderLayer"})
            seen += f.eval(std::string("typeof light().") + member) == "undefined" ? "0" : "1";
        EXPECT_EQ(seen, level == PUBLIC ? "1100001" : "1111111");
        // The model property reads null until a model is set; null clears it.
        EXPECT_EQ(f.eval("light().estimationModel === null"), level == INTERNAL ? "true" : "false");
        if (level == INTERNAL) {
            EXPECT_EQ(f.eval("(function() { light().estimationModel = null; return light().estimationModel; })()"),
                      "null");
        }
        if (level == INTERNAL) {
            // A model set natively reaches the script as the binary asset itself.
            auto model = std::make_shared<Primitives::BinAsset>(f.scene.get(), nullptr);
            model->setName("light model");
            light->setEstimationModel(model);
            EXPECT_EQ(f.eval("light().estimationModel.isOfType('Asset.BinAsset')"), "true");
            EXPECT_EQ(f.eval("light().estimationModel.name"), "light model");
            // The other light has no model yet, so this assigns null and clears the one just set.
            // The comma expression returns the value read back after the assignment, not the one
            // assigned.
            EXPECT_EQ(f.eval("(light().estimationModel = other().estimationModel, light().estimationModel)"), "null");
            EXPECT_FALSE(light->getEstimationModel());
            other->setEstimationModel(model);
            EXPECT_EQ(f.eval("(light().estimationModel = other().estimationModel, light().estimationModel.name)"),
                      "light model");
            // The model that went through the script is the same native object, not a copy.
            EXPECT_EQ(light->getEstimationModel(), model);
        }
        EXPECT_EQ(f.eval("(light().intensity = 0.5, light().intensity)"), "0.5");
        // Set from code, so it takes effect at once; the script assignment that follows has to
        // fail because of it.
        other->setCastsShadows(true);
        // The script property uses the strict rule of setCastsShadowsScript: it reports an error
        // and does not take over the role.
        EXPECT_EQ(f.eval("light().castsShadows = true"),
                  "ERROR: [LightSource] There are other shadow caster lights in scene. Disable them first as only "
                  "one instance is supported now.");
        EXPECT_EQ(f.eval("light().shadowBlurRadius = 17"),
                  "ERROR: [LightSource] Blur radius should be in [0..16] inclusive");
        if (level == INTERNAL) {
            EXPECT_EQ(f.eval("light().getAllRenderLayers().length"), "32");
        }
    }
}

}  // namespace
