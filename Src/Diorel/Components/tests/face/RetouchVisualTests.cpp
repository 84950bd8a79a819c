// The retouch visual on frames made here in place of the face tracker: its settings and
// refusals, the defines and parameters its pass gets, when it draws, the teeth weight and
// the skin reach in the frame's pass copy, the scene-file rules and the auto-retouch prefab
// from a fake host.

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Src/Common/RemoteAssetsDelegate.h"
#include "Src/Diorel/Components/FaceVisuals/RetouchVisual.h"
#include "Src/Diorel/Infrastructure/AssetSystem.h"
#include "Src/Diorel/Core/CoreVersionChecks.h"
#include "Src/Diorel/Primitives/TrackingFrame.h"
#include "Src/Diorel/Infrastructure/TrackingSystem.h"
#include "Src/Diorel/Primitives/Material.h"
#include "Src/Diorel/Primitives/Pass/Pass.h"
#include "Src/Diorel/Primitives/Prefab.h"
#include "Src/Diorel/Primitives/Texture.h"
#include "Src/Diorel/Rendering/FlatContent.h"
#include "Src/Diorel/Resources/LandmarksRenderObjectProvider.h"
#include "Src/Diorel/Scripting/Binder.h"
#include "Src/Diorel/Scripting/ScriptManager.h"
#include "Src/Diorel/Core/Serialization/BinaryDeserializer.h"
#include "Src/Diorel/Core/Serialization/BinarySerializer.h"
#include "Src/Diorel/tests/support/FakeLensEffect.h"
#include "Src/Diorel/tests/support/SceneTestSupport.h"
#include "Src/FaceModel/Landmarks/Landmarks.h"
#include "Src/Tracking/Parameters/TrackingParameters.h"
#include "testing/base/TempFolder.h"
#include "testing/facemodel/FaceCoreResources.h"

using namespace BV::Diorel;
using BV::Diorel::Components::RetouchVisual;

namespace {

// A tracking frame whose face count a test can change. Every index below the count gets the same
// landmarks object and any other index gets null; expressions, face data and the base mesh are
// reported as absent.
class Faces final : public Infrastructure::ITrackingFrame {
public:
    int32_t getCameraType() const override { return 0; }
    std::size_t getFaceCount() const override { return count; }
    std::optional<Infrastructure::ExpressionState> getExpression(std::size_t, int32_t) const override {
        return std::nullopt;
    }
    std::size_t getFaceLandmarkCount() const override { return count; }
    const BV::Landmarks* getFaceLandmarks(std::size_t i) const override { return i < count ? &face : nullptr; }
    std::size_t getFaceDataCount() const override { return 0; }
    const BV::FaceData* getFaceData(std::size_t) const override { return nullptr; }
    const BV::BaseFaceMesh* getBaseFaceMesh() const override { return nullptr; }

    std::size_t count = 1;
    BV::Landmarks face;
};

// Answers every download at once, from inside the request, with `path` (none: failure).
class InstantHost final : public BV::RemoteAssetsDelegate {
public:
    void downloadAsset(const AssetDescriptor& descriptor, DownloadCallback completion) override {
        // The request is recorded before the answer goes out, so it is counted even when the
        // completion throws. Since the completion runs inside this call, whatever it does happens
        // before the requester continues.
        requests.push_back(descriptor);
        DownloadResponse response;
        response.success = path.has_value();
        response.path = path.value_or("");
        completion(std::move(response));
    }
    std::string uploadAsset(const std::string&, const std::string&, const std::string&, const std::string&,
                            const std::string&, bool, AssetType,
                            BV::Common::Callable<void(UploadResponse&&)>) override {
        // Uploads play no part in these tests: the completion is dropped and the returned id is
        // empty.
        return {};
    }
    // Without a value every download fails, which is the state a new host starts in.
    std::optional<std::string> path;
    std::vector<AssetDescriptor> requests;
};

// Gives the message of a thrown std::exception, or an empty string when the action succeeds.
std::string failureOf(const std::function<void()>& action) {
    try {
        action();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "";
}

// 93 points of a face 100 pixels wide and high in a 640 × 480 picture whose lip points lie
// `opening` face heights apart.
Rendering::FlatLandmarks flatFace(float opening) {
    Rendering::FlatLandmarks face;
    face.width = 640;
    face.height = 480;
    // Puts all points on one spot first; the six assignments below then place the ones that matter
    // for the mouth measurement.
    face.points.assign(93, glm::vec2(300, 200));
    // Points 0 and 16 span the face width, 350 - 250 = 100 pixels. Points 8 and 71 span its
    // height, 300 - 200 = 100 pixels.
    face.points[0] = {250, 200};
    face.points[16] = {350, 200};
    face.points[8] = {300, 300};
    face.points[71] = {300, 200};
    face.points[63] = {300, 250};
    // The lip points 63 and 67 are 100 × opening pixels apart, so an opening of 0.155 puts them
    // 15.5 pixels from each other.
    face.points[67] = {300, 250 + 100 * opening};
    return face;
}

// Sorted, so that the expected lists do not depend on the order in which the pass keeps its
// defines.
std::vector<std::string> definesOf(const Primitives::Pass& pass) {
    std::vector<std::string> out;
    for (const auto& d : pass.getDefines())
        out.push_back(d.str());
    std::sort(out.begin(), out.end());
    return out;
}

// Reads a float from the pass that the material owns. The values a single frame uses are in that
// frame's content and have to be read from there.
float parameter(const Primitives::Pass& pass, const char* name) {
    return pass.getParameters().at(BV::PooledString(name))->getValue<float>();
}

// Builds a lens around a fake effect and an instant host, with one visual attached and one tracked
// face. A test changes the host's path or the frame's count to steer it.
struct RetouchScene {
    RetouchScene() {
        BV::Testing::registerFaceCoreResources();
        // The host and the visibility are set before the lens context is created from the effect.
        effect.remoteAssets = host;
        effect.visibility = 25;
        scene = std::make_unique<Scene>(LensContext::create(&effect, "/lens"));
        // Well above 74, the version at which the visual still needs both textures to draw, so
        // tests without textures can expect it to be active.
        scene->getCoreVersionChecks()->coreVersion = 100;
        object = scene->addSceneObject("Retouch");
        visual = std::make_shared<RetouchVisual>(BV::uid());
        object->addComponent(visual);
        // The frame is handed over by address and consulted later: a test that changes its count
        // sees the effect without another update.
        scene->getSystem<Infrastructure::TrackingSystem>()->update(&frame);
    }

    // The host and the effect are declared before the scene, so they outlive it. The lens context
    // is created from the effect's address, which makes this order matter.
    std::shared_ptr<InstantHost> host = std::make_shared<InstantHost>();
    Testing::FakeLensEffect effect;
    std::unique_ptr<Scene> scene;
    std::shared_ptr<SceneObject> object;
    std::shared_ptr<RetouchVisual> visual;
    Faces frame;
};

// Returns the bytes of one "retouch" block, the name that readInto below opens again.
std::vector<char> written(const std::function<void(Serialization::BinarySerializer&)>& fill) {
    Serialization::BinarySerializer writer;
    writer.begin("retouch");
    fill(writer);
    writer.end();
    std::vector<char> bytes;
    writer.close(bytes);
    return bytes;
}

// Reads through a reader of its own, so a read that throws leaves nothing behind for the next call
// but what it did to the visual.
void readInto(RetouchVisual& visual, const std::vector<char>& bytes, Scene* scene) {
    Serialization::BinaryDeserializer reader(bytes, scene);
    reader.begin("retouch");
    visual.read(&reader);
    reader.end();
}

// The component's own keys after an empty material list.
void retouchKeys(Serialization::BinarySerializer& w, bool withSoftSkin = true) {
    // The value 30 is 2 + 4 + 8 + 16, which switches on all four effects.
    w.writeInt32("shaderFlags", 30);
    w.writeFloat("teethWhiteningIntensity", 0.5f);
    w.writeFloat("eyeWhiteningIntensity", 0.5f);
    w.writeFloat("sharpenEyeIntensity", 0.5f);
    // Can be left out to show that this key is required.
    if (withSoftSkin)
        w.writeFloat("softSkinIntensity", 0.5f);
    // Both coordinate arrays are present but empty, zero bytes from a null pointer.
    w.begin("landmarks");
    w.writeBytes("texCoords", nullptr, 0);
    w.writeBytes("maskCoords", nullptr, 0);
    w.end();
}

}  // namespace

TEST(RetouchVisual, OnlyTheFaceIndexIsRefusedOtherValuesReachTheShaderUnchanged) {
    RetouchScene s;
    RetouchVisual& r = *s.visual;
    // The highest index allowed. The two refused values after it must leave it in place.
    r.setFaceIndex(127);
    for (int bad : {128, -1})
        EXPECT_EQ(failureOf([&] { r.setFaceIndex(bad); }), "Face index is out of range") << bad;
    EXPECT_EQ(r.getFaceIndex(), 127);

    r.setShaderFlags(Components::RetouchConstants::ALL_EFFECTS);
    // The pass is created before the setters run, so the loop checks that they update an existing
    // pass.
    Primitives::Pass* pass = r.getOrCreatePass();
    const float inf = std::numeric_limits<float>::infinity();
    // Above one, below zero and infinite: none of these is clamped or refused, either in the field
    // or in the pass.
    for (float value : {2.0f, -0.5f, inf}) {
        SCOPED_TRACE(value);
        r.setSoftSkinIntensity(value);
        r.setTeethWhiteningIntensity(value);
        EXPECT_EQ(r.getSoftSkinIntensity(), value);
        EXPECT_EQ(parameter(*pass, "softSkinIntensity"), value);
        EXPECT_EQ(parameter(*pass, "teethWhiteningIntensity"), value);
    }
    r.setSoftSkinRadius(-0.1f);
    EXPECT_FLOAT_EQ(r.getSoftSkinRadius(), -0.1f);
    // The radius is part of a define, printed with four decimals. Changing it after the pass was
    // created therefore has to replace the define text, not a parameter.
    EXPECT_EQ(definesOf(*pass), (std::vector<std::string>{"EYE_SHARPEN", "EYE_WHITENING", "SOFTSKIN_RADIUS -0.1000",
                                                          "SOFT_SKIN", "TEETH_WHITENING"}));
}

// Scripts reach the setters through the binding layer's own argument checks.
TEST(RetouchVisual, ScriptSettersCheckTheirArgumentKinds) {
    RetouchScene s;
    // Gives scripts a function that returns the visual, so each case can reach its properties.
    s.scene->getScriptManager()->getBinder().addNativeFunction(
        "retouch", [visual = s.visual] { return visual; }, Infrastructure::VisibilityLevel::PUBLIC);
    // The cases in parentheses use the comma operator to assign first and then read the property
    // back, so the result is the stored value.
    const struct {
        const char* script;
        const char* expected;
    } cases[] = {
        {"retouch().shaderFlags = 'x'", "ERROR: Argument 0: Value is not a number (enum)"},
        {"(retouch().shaderFlags = 6, retouch().shaderFlags)", "6"},
        {"retouch().softSkinIntensity = 'x'", "ERROR: Argument 0: Value is not a number"},
        {"(retouch().softSkinRadius = -0.25, retouch().softSkinRadius)", "-0.25"},
        {"retouch().autoMode = 1", "ERROR: Argument 0: Value is not a boolean"},
        {"retouch().faceIndex = 128", "ERROR: Face index is out of range"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Testing::evalScript(*s.scene, c.script), c.expected) << c.script;
    // The refused 'x' and the later cases have not disturbed the 6 set by the second one.
    EXPECT_EQ(s.visual->getShaderFlags(), 6);
}

// Both textures take a texture; any other value clears them, as null does.
TEST(RetouchVisual, ScriptTexturesTakeAnyOtherValueAsNull) {
    RetouchScene s;
    auto texture = std::make_shared<Primitives::Texture>(s.scene.get());
    auto& binder = s.scene->getScriptManager()->getBinder();
    using Infrastructure::VisibilityLevel::PUBLIC;
    binder.addNativeFunction(
        "retouch", [visual = s.visual] { return visual; }, PUBLIC);
    binder.addNativeFunction(
        "texture", [texture] { return texture; }, PUBLIC);
    // The temporary texture dies at the end of this statement, so the pointer starts out expired.
    // The function below captures it by reference and therefore returns whatever is assigned to it
    // later.
    std::weak_ptr<Primitives::Texture> watch = std::make_shared<Primitives::Texture>(s.scene.get());
    binder.addNativeFunction(
        "gone", [&watch] { return watch; }, PUBLIC);
    for (const std::string property : {"maskTexture", "lookupTexture"}) {
        const std::string member = "retouch()." + property;
        const auto stored = [&] {
            return property == "maskTexture" ? s.visual->getMaskTexture() : s.visual->getLookupTexture();
        };
        // The last value is a native object of another type, which counts as "any other value"
        // just like a number or a plain object.
        for (const char* value : {"null", "undefined", "3", "{}", "retouch()"}) {
            SCOPED_TRACE(property + " = " + value);
            // Both textures are filled before every value. Without this the null read back could
            // be left over from the previous round.
            s.visual->setMaskTexture(texture);
            s.visual->setLookupTexture(texture);
            EXPECT_EQ(Testing::evalScript(*s.scene, "(" + member + " = " + value + ", " + member + ")"), "null");
            EXPECT_FALSE(stored());
        }
        EXPECT_EQ(Testing::evalScript(*s.scene, "(" + member + " = texture(), " + member + " !== null)"), "true");
        EXPECT_EQ(stored(), texture);

        // A texture whose native object is gone is still refused.
        auto held = std::make_shared<Primitives::Texture>(s.scene.get());
        // Points the script function at a texture that is still alive, so that the next line can
        // store a valid wrapper in a global.
        watch = held;
        Testing::evalScript(*s.scene, "globalThis.held = gone()");
        // Drops the last strong reference. The script got the texture through a weak pointer, so
        // its wrapper does not keep it alive.
        held.reset();
        EXPECT_EQ(Testing::evalScript(*s.scene, member + " = held"), "ERROR: Argument 0: Native object was null");
        // The refused assignment leaves the earlier texture in place instead of clearing it,
        // unlike the values in the loop above.
        EXPECT_EQ(stored(), texture);
    }
}

TEST(RetouchVisual, FlagsAndRadiusMakeTheDefines) {
    struct Case {
        int32_t flags;
        float radius;
        std::vector<std::string> defines;
    };
    // The radius define is present even when soft skin is off, and bit 1 adds no define: flags 0
    // and 1 give the same list. Bit 2 adds SOFT_SKIN alone.
    const std::vector<Case> cases{
        {0, 0.1f, {"SOFTSKIN_RADIUS 0.1000"}},
        {1, 0.1f, {"SOFTSKIN_RADIUS 0.1000"}},
        {30, 0.1f, {"EYE_SHARPEN", "EYE_WHITENING", "SOFTSKIN_RADIUS 0.1000", "SOFT_SKIN", "TEETH_WHITENING"}},
        {2, 0.25f, {"SOFTSKIN_RADIUS 0.2500", "SOFT_SKIN"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.flags);
        // A new scene for each case, so the flags and the radius are set before the pass is first
        // created.
        RetouchScene s;
        s.visual->setShaderFlags(static_cast<Components::RetouchFlags>(c.flags));
        s.visual->setSoftSkinRadius(c.radius);
        Primitives::Pass* pass = s.visual->getOrCreatePass();
        EXPECT_EQ(definesOf(*pass), c.defines);
        // No material was supplied, so the visual has made its own, and it is the first in the
        // list.
        EXPECT_EQ(s.visual->getMaterials().front()->getName(), "GeneratedRetouchMaterial");
    }
}

TEST(RetouchVisual, IntensitiesReachThePassOnlyWithTheirFlag) {
    RetouchScene s;
    s.visual->setShaderFlags(Components::RetouchNone);
    s.visual->setSoftSkinIntensity(0.5f);
    Primitives::Pass* pass = s.visual->getOrCreatePass();
    // The pass still has its initial 0.9 while the field already holds 0.5. With the flag clear
    // the setter does not touch the pass.
    EXPECT_FLOAT_EQ(parameter(*pass, "softSkinIntensity"), 0.9f) << "flag clear: only the field";
    s.visual->onStart();
    // Start copies the fields to the pass whatever the flags are, so the 0.5 stored earlier
    // arrives now.
    EXPECT_FLOAT_EQ(parameter(*pass, "softSkinIntensity"), 0.5f) << "start writes every intensity";
    EXPECT_FALSE(pass->usesDepthWrite());
    // With the flag set, the setter below writes to the field and the pass at once.
    s.visual->setShaderFlags(Components::SoftSkin);
    s.visual->setSoftSkinIntensity(0.25f);
    EXPECT_FLOAT_EQ(parameter(*pass, "softSkinIntensity"), 0.25f);
}

TEST(RetouchVisual, TeethWeightGoesToTheFramesPassCopyOnly) {
    RetouchScene s;
    // Start has to come first, since it makes the generated material that the next line takes from
    // the list.
    s.visual->onStart();
    auto& material = *s.visual->getMaterials().front();
    struct Case {
        float opening;
        float value;
    };
    // The weight rises from zero at an opening of 0.12 to the full 0.9 at 0.19. The middle, 0.155,
    // gives half of it, 0.45. Values outside this span stay at its ends, as 0.11 and 0.2 show.
    for (const Case& c :
         {Case{0.11f, 0.0f}, Case{0.12f, 0.0f}, Case{0.155f, 0.45f}, Case{0.19f, 0.9f}, Case{0.2f, 0.9f}}) {
        SCOPED_TRACE(c.opening);
        Rendering::FlatContent content;
        content.getSrc().trackingData.faces = {flatFace(c.opening)};
        // Registers the material's passes with the frame and keeps the id, through which the
        // frame's own parameters are read after the update.
        const Rendering::FlatPassId id = content.findOrAddMaterialPasses(material);
        s.visual->updateTrackingDataForRender(content);
        const auto& parameters = *content.getPass(id).parameters;
        EXPECT_NEAR(parameters.at(BV::PooledString("teethWhiteningIntensity"))->getValue<float>(), c.value, 1e-4f);
        // The scaled weight must not reach the material or the field. If it did, the next frame
        // would scale an already scaled value and the whitening would fade with every frame.
        EXPECT_FLOAT_EQ(parameter(*material.getPasses().front(), "teethWhiteningIntensity"), 0.9f);
        EXPECT_FLOAT_EQ(s.visual->getTeethWhiteningIntensity(), 0.9f);
        EXPECT_EQ(s.visual->getProvider()->getOrLoadMesh()->getTotalVertexCount(), 93u) << "the face mesh follows";
    }
}

// A face whose mouth cannot be measured (too few points for point 71, no picture size, no
// face extent) leaves the frame's pass as the material shares it, with no NaN weight.
TEST(RetouchVisual, UnmeasurableFacesLeaveTheFramesPassShared) {
    RetouchScene s;
    s.visual->onStart();
    auto& material = *s.visual->getMaterials().front();
    // An opening of 0.3 is well past 0.19 and would give the full weight, so each face below
    // differs from a measurable one in just the property that is spoiled.
    Rendering::FlatLandmarks shortList = flatFace(0.3f);
    // Leaves 71 points, numbered 0 to 70, one short of the point 71 that the face height needs.
    shortList.points.resize(72 - 1);
    Rendering::FlatLandmarks noWidth = flatFace(0.3f);
    noWidth.width = 0;
    Rendering::FlatLandmarks noHeight = flatFace(0.3f);
    noHeight.height = 0;
    Rendering::FlatLandmarks noExtent = flatFace(0.3f);
    // With every point on one spot the face width and height are zero, and dividing by them would
    // give NaN.
    noExtent.points.assign(93, glm::vec2(300, 200));
    for (const auto& face : {shortList, noWidth, noHeight, noExtent}) {
        // Packs the three distinguishing numbers into one label: 71 points at 640 × 480 give
        // 71640480, and the face without a width gives 93000480.
        SCOPED_TRACE(face.points.size() * 1000000 + face.width * 1000 + face.height);
        Rendering::FlatContent content;
        content.getSrc().trackingData.faces = {face};
        const Rendering::FlatPassId id = content.findOrAddMaterialPasses(material);
        // Kept as an address. If the update gave the frame its own parameter copy, the pointer
        // would differ afterwards, even with equal values.
        const Primitives::PassParameterMap* shared = content.getPass(id).parameters;
        s.visual->updateTrackingDataForRender(content);
        EXPECT_EQ(content.getPass(id).parameters, shared);
        EXPECT_FLOAT_EQ(parameter(*material.getPasses().front(), "teethWhiteningIntensity"), 0.9f);
    }
}

// Without teeth whitening only the face mesh follows the frame: the frame's pass is left as
// the material shares it, whatever else is compiled in.
TEST(RetouchVisual, WithoutTeethWhiteningTheFramesPassIsLeftShared) {
    RetouchScene s;
    s.visual->onStart();
    // Every effect except teeth whitening. The opening of 0.3 used below would otherwise lead to a
    // parameter copy.
    s.visual->setShaderFlags(static_cast<Components::RetouchFlags>(Components::SoftSkin | Components::EyeWhitening |
                                                                   Components::EyeSharpen));
    auto& material = *s.visual->getMaterials().front();
    Rendering::FlatContent content;
    content.getSrc().trackingData.faces = {flatFace(0.3f)};
    const Rendering::FlatPassId id = content.findOrAddMaterialPasses(material);
    const Primitives::PassParameterMap* shared = content.getPass(id).parameters;
    s.visual->updateTrackingDataForRender(content);
    EXPECT_EQ(content.getPass(id).parameters, shared);
    EXPECT_EQ(s.visual->getProvider()->getOrLoadMesh()->getTotalVertexCount(), 93u) << "the face mesh follows";
}

TEST(RetouchVisual, DrawsOnlyForItsFaceAndWithOldLensesOnlyWithBothTextures) {
    RetouchScene s;
    EXPECT_TRUE(s.visual->isActive());
    // Two faces have the indices 0 and 1, so index 2 has no face to draw on while index 1 has.
    s.frame.count = 2;
    s.visual->setFaceIndex(2);
    EXPECT_FALSE(s.visual->isActive());
    s.visual->setFaceIndex(1);
    EXPECT_TRUE(s.visual->isActive());

    auto texture = std::make_shared<Primitives::Texture>(s.scene.get());
    // Version 74 is the last that needs both textures: the mask alone is not enough, and adding
    // the lookup texture makes the visual active.
    s.scene->getCoreVersionChecks()->coreVersion = 74;
    s.visual->setMaskTexture(texture);
    EXPECT_FALSE(s.visual->isActive());
    s.visual->setLookupTexture(texture);
    EXPECT_TRUE(s.visual->isActive());
    // Takes one texture away again, so that being active at version 75 cannot be due to having
    // both.
    s.visual->setMaskTexture(nullptr);
    s.scene->getCoreVersionChecks()->coreVersion = 75;
    EXPECT_TRUE(s.visual->isActive());

    BV::TrackingParameters parameters;
    s.visual->updateTrackingParameters(parameters);
    // Face index 1 needs two tracked faces, one more than the index.
    EXPECT_EQ(parameters.faceParameters.numberOfFaces, 2u);
    EXPECT_EQ(parameters.faceParameters.requirementMask & 1u, 1u);
}

TEST(RetouchVisual, SceneFileRules) {
    RetouchScene s;
    auto fromFile = std::make_shared<RetouchVisual>(BV::uid());
    // An older file with a numeric asset id and the type "Static". Reading it must replace both:
    // the id becomes the default asset and the type DeviceDependent, although the file says
    // otherwise.
    auto legacy = written([](auto& w) {
        retouchKeys(w);
        w.writeString("prefabAssetId", "18112347238");
        w.writeEnum("prefabAssetType", 1, {{1, "Static"}, {3, "DeviceDependent"}});
    });
    readInto(*fromFile, legacy, s.scene.get());
    EXPECT_EQ(fromFile->getPrefabAssetId(), "VISTREL_DEFAULT_RETOUCH_ASSET");
    EXPECT_EQ(fromFile->getPrefabAssetType(), BV::RemoteAssetsDelegate::AssetType::DeviceDependent);
    EXPECT_FLOAT_EQ(fromFile->getSoftSkinIntensity(), 0.5f);

    auto plain = std::make_shared<RetouchVisual>(BV::uid());
    // Checked before reading, because the missing type below must change this value and not just
    // leave the default.
    EXPECT_EQ(plain->getPrefabAssetType(), BV::RemoteAssetsDelegate::AssetType::DeviceDependent);
    readInto(*plain, written([](auto& w) {
        retouchKeys(w);
        w.writeString("prefabAssetId", "other");
    }),
             s.scene.get());
    EXPECT_EQ(plain->getPrefabAssetType(), BV::RemoteAssetsDelegate::AssetType::Standard) << "\"Static\" when absent";

    // The error has to name the missing key, so the message is searched for it and not compared as
    // a whole.
    EXPECT_NE(failureOf([&] {
                  readInto(*plain, written([](auto& w) { retouchKeys(w, false); }), s.scene.get());
              }).find("softSkinIntensity"),
              std::string::npos);
    readInto(*plain, written([](auto& w) {
        retouchKeys(w);
        w.writeFloat("softSkinRadius", -2.0f);
    }),
             s.scene.get());
    EXPECT_EQ(plain->getSoftSkinRadius(), -2.0f) << "a scene file's radius is taken as it is";

    // Written and read back, with the generated pass left out of the file.
    s.visual->setShaderFlags(static_cast<Components::RetouchFlags>(6));
    s.visual->setFaceIndex(3);
    // Creates the generated material first. Without it the empty material list checked after
    // reading would prove nothing.
    s.visual->getOrCreatePass();
    auto copy = std::make_shared<RetouchVisual>(BV::uid());
    readInto(*copy, written([&](auto& w) { s.visual->write(&w); }), s.scene.get());
    EXPECT_EQ(copy->getShaderFlags(), 6);
    EXPECT_EQ(copy->getFaceIndex(), 3);
    EXPECT_TRUE(copy->getMaterials().empty());

    // Comparing from the radius to the end of the text also checks that nothing follows the auto
    // mode entry.
    const std::string text = RetouchVisual(BV::uid()).toString();
    EXPECT_EQ(text.substr(text.find(", softSkinRadius: ")), ", softSkinRadius: 0.100000, isAutoModeEnabled: false");
}

TEST(RetouchVisual, AutoModeInstantiatesTheDownloadedPrefabOnce) {
    RetouchScene s;
    // Auto mode with a failing host: one request, then the visual retouches itself.
    s.visual->setAutoModeEnabled(true);
    EXPECT_TRUE(s.host->requests.empty()) << "nothing is asked before start";
    // The host answers inside the request, so the download has already ended when start returns.
    s.visual->onStart();
    ASSERT_EQ(s.host->requests.size(), 1u);
    EXPECT_EQ(s.host->requests[0].id, "VISTREL_DEFAULT_RETOUCH_ASSET");
    EXPECT_EQ(s.host->requests[0].assetType, BV::RemoteAssetsDelegate::AssetType::DeviceDependent);
    // Finished means that an answer came, not that it was good. A separate query tells whether a
    // prefab was instantiated, and since none was, the visual stays active and does the work
    // itself.
    EXPECT_EQ(s.visual->getDownloadState(), RetouchVisual::DownloadState::Finished);
    EXPECT_FALSE(s.visual->hasAutoRetouchInstantiated());
    EXPECT_TRUE(s.visual->isActive());
    s.visual->setAutoModeEnabled(false);
    s.visual->setAutoModeEnabled(true);
    EXPECT_EQ(s.host->requests.size(), 1u) << "no retry";

    // A host answering at once with a prefab's own folder, which the asset system reads as a
    // binary asset: the start fails.
    QuorTesting::TempFolder folder;
    // Saves an object named AutoRetouch as a prefab in the given folder, then destroys the object
    // so that a later search by name cannot find this template. The placeholder file makes the
    // folder exist before the prefab is written.
    auto writePrefab = [&](const std::string& at) {
        auto root = s.scene->addSceneObject("AutoRetouch");
        folder.write(at + "/.keep", "");
        Serialization::BinarySerializer writer;
        Primitives::Prefab::createAtPath(root.get(), folder.file(at), writer);
        root->destroy();
    };
    writePrefab("loose");
    // The host returns the very folder that holds the prefab's files.
    s.host->path = folder.file("loose");
    auto loose = std::make_shared<RetouchVisual>(BV::uid());
    s.object->addComponent(loose);
    loose->setPrefabAssetId("loose");
    loose->setAutoModeEnabled(true);
    // The error is raised while the answer is handled, and as the answer comes within the request
    // it travels out through onStart to the caller.
    EXPECT_EQ(failureOf([&] { loose->onStart(); }), "Asset should be of Prefab type.");
    EXPECT_FALSE(loose->hasAutoRetouchInstantiated());
    EXPECT_EQ(loose->getDownloadState(), RetouchVisual::DownloadState::Finished);
    // Removes the failed visual from the shared object before the next one is added to it.
    loose->destroy();

    // A host answering at once with a folder the asset system reads as a prefab: instantiated
    // within the start.
    writePrefab("retouch/Content");
    s.host->path = folder.file("retouch");
    auto visual = std::make_shared<RetouchVisual>(BV::uid());
    s.object->addComponent(visual);
    visual->setPrefabAssetId("retouch");
    visual->setAutoModeEnabled(true);
    visual->onStart();
    ASSERT_TRUE(visual->hasAutoRetouchInstantiated());
    EXPECT_FALSE(visual->isActive()) << "the prefab retouches instead";
    std::shared_ptr<SceneObject> child;
    // The instance is expected as a child of the visual's own object and is found by the name its
    // template had.
    for (std::size_t i = 0; i < s.object->getChildrenCount(); ++i)
        if (s.object->getChild(i)->getName() == "AutoRetouch")
            child = s.object->getChild(i);
    ASSERT_TRUE(child);

    // The flag and the callback are both driven by hand, as no scene update runs here. The
    // instance must follow the visual when it is switched off and on again.
    visual->setEnabled(false);
    visual->onDisabled();
    EXPECT_FALSE(child->isUserEnabled());
    visual->setEnabled(true);
    visual->onEnabled();
    EXPECT_TRUE(child->isUserEnabled());
    // Leaving auto mode hides the instance and lets the visual draw again, so the face is not
    // retouched twice.
    visual->setAutoModeEnabled(false);
    EXPECT_FALSE(child->isUserEnabled());
    EXPECT_TRUE(visual->isActive());
}
