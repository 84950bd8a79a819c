// The faceless texture's skin samples: their defaults and record form, the script
// class, the head-turn blend between a cheek's samples, the sample points on the face
// model posed on a tracked face, and what it asks of tracking.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Src/Common/Utils.h"
#include "Src/Diorel/Primitives/TrackingFrame.h"
#include "Src/Diorel/Infrastructure/TrackingSystem.h"
#include "Src/Diorel/Primitives/tests/MaterialTestSupport.h"
#include "Src/Diorel/Resources/FacelessTextureProvider.h"
#include "Src/Diorel/Resources/tests/TextureTestSupport.h"
#include "Src/Diorel/Scripting/Duk/Glue/Pushers.h"
#include "Src/FaceModel/Candide/Candide.h"
#include "Src/FaceModel/Landmarks/Landmarks.h"
#include "Src/Tracking/Parameters/TrackingParameters.h"
#include "testing/facemodel/FaceCoreResources.h"

namespace {

using namespace BV::Diorel;
using Resources::FacelessTextureProvider;
using Sample = FacelessTextureProvider::Sample;

// One tracked face in a 400 x 200 picture whose model is posed at 100 px per model unit
// around (200, 100), and the frame's own posed model turned by `yaw` about y.
class FaceFrame final : public Infrastructure::ITrackingFrame {
public:
    explicit FaceFrame(float yaw = 0.0f) : candide(true) {
        BV::Landmarks face;
        face.size = {400, 200};
        face.points.assign(68, glm::vec2(200.0f, 100.0f));
        face.candideData.transform.m = {100, 0, 0, 200, 0, 100, 0, 100, 0, 0, 100, 0};
        faces.push_back(face);
        const float c = std::cos(yaw), s = std::sin(yaw);
        candide.pose.m = {c, 0, s, 0, 0, 1, 0, 0, -s, 0, c, 0};
    }
    std::int32_t getCameraType() const override { return 0; }
    std::size_t getFaceCount() const override { return faces.size(); }
    std::optional<Infrastructure::ExpressionState> getExpression(std::size_t, std::int32_t) const override {
        return std::nullopt;
    }
    std::size_t getFaceLandmarkCount() const override { return faces.size(); }
    const BV::Landmarks* getFaceLandmarks(std::size_t face) const override {
        return face < faces.size() ? &faces[face] : nullptr;
    }
    const BV::Candide* getFaceCandide() const override { return withModel ? &candide : nullptr; }

    std::vector<BV::Landmarks> faces;
    BV::Candide candide;
    bool withModel = true;
};

struct FacelessScene {
    FacelessScene() {
        // This program installs its own core folder: the model goes there.
        static const bool written = (BV::Testing::writeFaceCoreResources(BV::Utils::getCoreResourcesPath()), true);
        (void)written;
        scene = Testing::makeScene();
        provider = std::make_shared<FacelessTextureProvider>(scene.get());
    }
    void track(const Infrastructure::ITrackingFrame& frame) {
        scene->getSystem<Infrastructure::TrackingSystem>()->update(&frame);
    }
    std::unique_ptr<Scene> scene;
    std::shared_ptr<FacelessTextureProvider> provider;
};

// The test model is a grid of 11 columns, 0.1 apart around the origin: vertex i sits at
// ((i % 11 - 5) / 10, (i / 11 - 5) / 10), here posed into device coordinates.
glm::vec2 deviceOf(int vertex) {
    const glm::vec2 model{static_cast<float>(vertex % 11 - 5) * 0.1f, static_cast<float>(vertex / 11 - 5) * 0.1f};
    const glm::vec2 pixels = 100.0f * model + glm::vec2(200.0f, 100.0f);
    return {2.0f * pixels.x / 400.0f - 1.0f, -(2.0f * pixels.y / 200.0f - 1.0f)};
}

TEST(SkinSample, DefaultsRecordFormAndScripts) {
    FacelessScene s;
    const struct {
        Sample sample;
        glm::vec3 indices, weights;
        glm::vec2 size;
    } rows[] = {
        {Sample::LEFT_SMALL, {24, 25, 25}, {0.4f, 0.6f, 0.0f}, {0.2f, 0.2f}},
        {Sample::LEFT_MEDIUM, {24, 26, 27}, {0.2f, 0.4f, 0.4f}, {1.1f, 1.1f}},
        {Sample::LEFT_LARGE, {24, 26, 27}, {0.2f, 0.4f, 0.4f}, {1.5f, 1.5f}},
        {Sample::RIGHT_SMALL, {57, 58, 58}, {0.4f, 0.6f, 0.0f}, {0.2f, 0.2f}},
        {Sample::RIGHT_MEDIUM, {57, 59, 60}, {0.2f, 0.4f, 0.4f}, {1.1f, 1.1f}},
        {Sample::RIGHT_LARGE, {57, 59, 60}, {0.2f, 0.4f, 0.4f}, {1.5f, 1.5f}},
    };
    for (const auto& row : rows) {
        const BV::Diorel::SkinSample& sample = *s.provider->getSample(row.sample);
        EXPECT_EQ(sample.getSkinSampleIndices(), row.indices);
        EXPECT_EQ(sample.getSkinSampleWeights(), row.weights);
        EXPECT_EQ(sample.getSkinSampleSize(), row.size);
    }

    // A sample lacking values takes the defaults for exactly those; the objects stay. Both
    // cheeks and their three samples must be there.
    const auto held = s.provider->getSample(Sample::RIGHT_LARGE);
    const auto record = [&](const char* missing) {
        return Testing::readProviderRecord(s.scene.get(), [missing](auto& w) {
            w.writeString("type", FacelessTextureProvider::typeNameString);
            w.begin("faceless");
            w.writeInt32("faceIndex", 2);
            for (const char* cheek : {"leftCheek", "rightCheek"}) {
                if (std::string_view(cheek) == missing)
                    continue;
                w.begin(cheek);
                for (const char* size : {"little", "normal", "big"}) {
                    if (std::string_view(size) == missing)
                        continue;
                    w.begin(size);
                    if (std::string_view(cheek) == "rightCheek" && std::string_view(size) == "big") {
                        w.writeUInt32("vert1", 61);
                        w.writeFloat("height", 0.75f);
                    }
                    w.end();
                }
                w.end();
            }
            w.end();
        });
    };
    for (const char* missing : {"leftCheek", "rightCheek", "normal"})
        EXPECT_EQ(Testing::failureOf([&] { record(missing); }), std::string("cannot find header with name ") + missing);
    auto read = std::dynamic_pointer_cast<FacelessTextureProvider>(record(""));
    ASSERT_TRUE(read);
    EXPECT_EQ(read->getFaceIndex(), 2);
    const BV::Diorel::SkinSample& big = *read->getSample(Sample::RIGHT_LARGE);
    EXPECT_EQ(big.getSkinSampleIndices(), glm::vec3(57, 61, 60));
    EXPECT_EQ(big.getSkinSampleSize(), glm::vec2(1.5f, 0.75f));
    EXPECT_EQ(read->getSample(Sample::LEFT_SMALL)->getSkinSampleWeights(), glm::vec3(0.4f, 0.6f, 0.0f));
    auto again = std::dynamic_pointer_cast<FacelessTextureProvider>(Testing::roundTrip(s.scene.get(), *read));
    ASSERT_TRUE(again);
    EXPECT_EQ(again->getSample(Sample::RIGHT_LARGE)->getSkinSampleIndices(), glm::vec3(57, 61, 60));
    EXPECT_EQ(again->getFaceIndex(), 2);
    // Reading into a provider keeps its sample objects.
    {
        auto bytes = Testing::sceneBytes([&](auto& w) { read->write(&w); });
        BV::Diorel::Serialization::BinaryDeserializer reader(bytes, s.scene.get());
        s.provider->read(&reader);
    }
    EXPECT_EQ(s.provider->getSample(Sample::RIGHT_LARGE), held);
    EXPECT_EQ(held->getSkinSampleIndices(), glm::vec3(57, 61, 60));

    // Scripts: indices truncate toward zero, the sample properties are read-only.
    duk_context* c = s.scene->getScriptManager()->getEngine()->getContext();
    dukglue::detail::Pusher<std::shared_ptr<FacelessTextureProvider>>::push(c, s.provider);
    duk_put_global_string(c, "faceless");
    auto eval = [&](const std::string& source) { return Testing::evalScript(*s.scene, source); };
    const struct {
        const char* set;
        glm::vec3 stored;
    } indices[] = {{"new vec3(24.9, 25.2, 26)", {24, 25, 26}},
                   {"new vec3(-0.7, 3.5, 7.99)", {0, 3, 7}},
                   {"new vec3(1e20, NaN, -1e20)", {2147483647.0f, 0.0f, -2147483648.0f}}};
    for (const auto& row : indices) {
        SCOPED_TRACE(row.set);
        EXPECT_EQ(eval(std::string("(faceless.leftSmall.indices = ") + row.set + ", faceless.leftSmall.indices.y)"),
                  std::to_string(static_cast<int>(row.stored.y)));
        EXPECT_EQ(s.provider->getSample(Sample::LEFT_SMALL)->getSkinSampleIndices(), row.stored);
    }
    EXPECT_EQ(eval("(faceless.rightMedium.weights = new vec3(1, 1, 1), faceless.rightMedium.weights.z)"), "1");
    EXPECT_EQ(eval("(faceless.rightMedium.size = new vec2(0, 0), faceless.rightMedium.size.x)"), "0");
    EXPECT_EQ(eval("(faceless.leftLarge = faceless.leftSmall, 1)"), "ERROR: Property is read-only");
    EXPECT_EQ(eval("faceless.leftLarge.isOfType('SkinSample')"), "true");
}

TEST(FacelessTexture, TheHeadTurnBlendsEachCheekTowardsItsTarget) {
    FacelessScene s;  // first: its core folder holds the face model
    const struct {
        float yaw, turn;
    } turns[] = {{0.0f, 0.0f},  {-0.3f, 0.3f}, {0.3f, -0.3f},
                 {-1.0f, 0.6f}, {1.0f, -0.6f}, {std::numeric_limits<float>::quiet_NaN(), -0.6f}};
    for (const auto& row : turns) {
        SCOPED_TRACE(row.yaw);
        FaceFrame frame(row.yaw);
        EXPECT_NEAR(FacelessTextureProvider::headTurn(frame.candide), row.turn, 1e-5f);
    }

    FaceFrame frame;
    s.track(frame);
    ASSERT_TRUE(s.provider->prepareTrackingData());
    EXPECT_FLOAT_EQ(s.provider->getScreenAspect(), 2.0f);
    // 100 px per model unit, a model one unit high, in a 400 px wide picture.
    EXPECT_NEAR(s.provider->getSampleScale(), 100.0f / 400.0f * 0.25f * 9.0f * 0.0625f, 1e-6f);

    // The medium samples' points: the plain weighted sums of their vertices.
    const glm::vec2 leftMedium = 0.2f * deviceOf(24) + 0.4f * deviceOf(26) + 0.4f * deviceOf(27);
    const glm::vec2 leftLarge = leftMedium, leftSmall = 0.4f * deviceOf(24) + 0.6f * deviceOf(25);
    const glm::vec2 rightMedium = 0.2f * deviceOf(57) + 0.4f * deviceOf(59) + 0.4f * deviceOf(60);
    const glm::vec2 rightSmall = 0.4f * deviceOf(57) + 0.6f * deviceOf(58);
    const struct {
        float turn;
        glm::vec4 left, right;
    } rows[] = {
        {0.0f, {leftMedium, 1.1f, 1.1f}, {rightMedium, 1.1f, 1.1f}},
        {0.3f, {(leftMedium + leftLarge) / 2.0f, 1.3f, 1.3f}, {(rightMedium + rightSmall) / 2.0f, 0.65f, 0.65f}},
        {-0.3f, {(leftMedium + leftSmall) / 2.0f, 0.65f, 0.65f}, {rightMedium, 1.3f, 1.3f}},
        {0.6f, {leftLarge, 1.5f, 1.5f}, {rightSmall, 0.2f, 0.2f}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.turn);
        const auto regions = s.provider->buildSkinSamplesAdaptively(row.turn);
        for (int i = 0; i < 4; ++i) {
            EXPECT_NEAR(regions[0][i], row.left[i], 1e-5f) << i;
            EXPECT_NEAR(regions[1][i], row.right[i], 1e-5f) << i;
        }
    }

    // Weights that do not sum to one are used as they are; vertices outside the model are left out.
    BV::Diorel::SkinSampleData sample;
    sample.indices = {24, -3, 115};
    sample.weights[0] = 2.0f;
    sample.weights[1] = sample.weights[2] = 1.0f;
    const glm::vec2 p = s.provider->calcWeightedCandidePos(sample);
    const glm::vec2 pixels = 2.0f * (100.0f * glm::vec2(-0.3f, -0.3f) + glm::vec2(200.0f, 100.0f));
    EXPECT_NEAR(p.x, 2.0f * pixels.x / 400.0f - 1.0f, 1e-5f);
    EXPECT_NEAR(p.y, -(2.0f * pixels.y / 200.0f - 1.0f), 1e-5f);
}

TEST(FacelessTexture, FaceTrackingAskedAndFacesOutOfReach) {
    FacelessScene s;
    EXPECT_EQ(s.provider->getTrackingRequirement(), 0x1u);
    for (const char* name : {"Provider", "ScriptObject", "TextureProvider", "Provider.FacelessTextureProvider"})
        EXPECT_TRUE(s.provider->isOfType(name)) << name;
    const struct {
        std::int32_t index;
        std::uint64_t asked;
        bool sampled;
    } rows[] = {{0, 1, true}, {1, 2, false}, {500, 128, false}, {-1, 1, false}};
    FaceFrame frame;
    s.track(frame);
    for (const auto& row : rows) {
        SCOPED_TRACE(row.index);
        s.provider->setFaceIndex(row.index);
        BV::TrackingParameters parameters;
        s.provider->updateTrackingParameters(parameters);
        EXPECT_EQ(parameters.faceParameters.numberOfFaces, row.asked);
        EXPECT_EQ(parameters.faceParameters.requirementMask & 0x9u, 0x9u);
        EXPECT_EQ(s.provider->prepareTrackingData(), row.sampled);
    }
    // A degenerate pose samples nothing.
    s.provider->setFaceIndex(0);
    frame.faces[0].candideData.transform.m = {0, 0, 0, 200, 0, 0, 0, 100, 0, 0, 0, 0};
    EXPECT_FALSE(s.provider->prepareTrackingData());
}

}  // namespace
