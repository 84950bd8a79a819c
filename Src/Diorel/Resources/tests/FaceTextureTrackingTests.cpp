// The face texture driven by tracking: the crop from a tracked face's landmarks and pose
// for each region, the head-turn offset, the tracking it asks for, faces it cannot see,
// and custom regions in the scene form.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>
#include <vector>

#include "Src/Diorel/Core/ISceneServices.h"
#include "Src/Diorel/Core/TypedEntityList.h"
#include "Src/Diorel/Primitives/TrackingFrame.h"
#include "Src/Diorel/Primitives/tests/MaterialTestSupport.h"
#include "Src/Diorel/Resources/FaceTextureProvider.h"
#include "Src/Diorel/Resources/tests/TextureTestSupport.h"
#include "Src/Diorel/tests/support/SceneTestSupport.h"
#include "Src/FaceModel/Landmarks/Landmarks.h"
#include "Src/Tracking/Parameters/TrackingParameters.h"

namespace {

using namespace BV::Diorel;
using Resources::FaceRegion;
using Resources::FaceRegionIndex;
using Resources::FaceTextureProvider;

// A frame that carries landmarks and no other face data. Tests change `faces` between updates, and
// an index past them gives null.
class FacesFrame final : public Infrastructure::ITrackingFrame {
public:
    std::int32_t getCameraType() const override { return 0; }
    std::size_t getFaceCount() const override { return faces.size(); }
    std::optional<Infrastructure::ExpressionState> getExpression(std::size_t, std::int32_t) const override {
        return std::nullopt;
    }
    std::size_t getFaceLandmarkCount() const override { return faces.size(); }
    const BV::Landmarks* getFaceLandmarks(std::size_t face) const override {
        return face < faces.size() ? &faces[face] : nullptr;
    }
    std::vector<BV::Landmarks> faces;
};

// 68 landmarks in a 400 x 200 picture, each at (10 + index, 20 + 2 index) pixels, and a
// pose of 80 px per face unit turned by `yaw` about y, placed at (200, 120).
BV::Landmarks face(float yaw = 0.0f) {
    BV::Landmarks landmarks;
    landmarks.size = {400, 200};
    for (int i = 0; i < 68; ++i)
        landmarks.points.emplace_back(10.0f + static_cast<float>(i), 20.0f + 2.0f * static_cast<float>(i));
    const float c = std::cos(yaw), s = std::sin(yaw), scale = 80.0f;
    // Three rows of four, with the translation in the fourth place of each: (200, 120, 0). At yaw
    // 0 the rest is 80 on the diagonal; a turn moves part of that into the x and z cross terms.
    landmarks.rigidBodyTransform.m = {scale * c, 0, scale * s, 200, 0, scale, 0, 120, -scale * s, 0, scale * c, 0};
    return landmarks;
}

// The transform maps the unit square of the crop into the picture, so the image of (0.5, 0.5) is
// where the crop is centred.
glm::vec2 centreOf(const FaceTextureProvider& provider) {
    const glm::vec3 p = provider.getFaceTransform() * glm::vec3(0.5f, 0.5f, 1.0f);
    return {p.x, p.y};
}

TEST(FaceTextureTracking, TheCropCentresOnTheRegionOfTheTrackedFace) {
    auto scene = Testing::makeScene();
    FaceTextureProvider provider(scene.get(), true);
    FacesFrame frame;
    frame.faces.push_back(face());
    // The sum of weight x landmark over the region, in picture coordinates with y up.
    auto expected = [](float x, float y) { return glm::vec2(x / 400.0f, 1.0f - y / 200.0f); };
    // Landmark i lies at (10 + i, 20 + 2i), so a centre can be read as a mean index: headCenter at
    // (37, 74) is landmark 27, nose at (40, 80) is landmark 30, and leftEye stands at 38.5,
    // between two landmarks. In picture coordinates headCenter becomes (0.0925, 0.63).
    const struct {
        FaceRegion region;
        glm::vec2 centre;
    } rows[] = {
        {FaceRegion::headCenter, expected(37.0f, 74.0f)},
        {FaceRegion::leftEye, expected(10.0f + 38.5f, 20.0f + 77.0f)},
        {FaceRegion::rightEye, expected(10.0f + 44.5f, 20.0f + 89.0f)},
        {FaceRegion::mouth, expected(10.0f + 63.5f, 20.0f + 127.0f)},
        {FaceRegion::nose, expected(40.0f, 80.0f)},
        {FaceRegion::custom, expected(200.0f, 120.0f)},  // no custom list: the pose's translation
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(static_cast<int>(row.region));
        provider.setFaceRegion(row.region);
        provider.onTrackingDataUpdated(&frame);
        EXPECT_TRUE(provider.hasFace());
        const glm::vec2 centre = centreOf(provider);
        EXPECT_NEAR(centre.x, row.centre.x, 1e-4f);
        EXPECT_NEAR(centre.y, row.centre.y, 1e-4f);
    }
    // 2.4 face scales across at scale (1, 1): 80 / 400 x 2.4 of the width, square in pixels.
    const glm::vec3 right = provider.getFaceTransform() * glm::vec3(1.0f, 0.5f, 1.0f);
    EXPECT_NEAR(right.x - centreOf(provider).x, 0.5f * 0.2f * 2.4f, 1e-4f);
    const glm::vec3 top = provider.getFaceTransform() * glm::vec3(0.5f, 1.0f, 1.0f);
    // The picture is half as high as it is wide, hence the factor 2: half the crop is 0.24 of the
    // width and 0.48 of the height, 96 pixels both ways.
    EXPECT_NEAR(top.y - centreOf(provider).y, 0.5f * 0.2f * 2.0f * 2.4f, 1e-4f);
    // The landmarks in the provider's own square: the head centre lands in the middle.
    provider.setFaceRegion(FaceRegion::headCenter);
    provider.onTrackingDataUpdated(&frame);
    ASSERT_EQ(provider.getFaceLandmarksCoords().size(), 68u);
    EXPECT_NEAR(provider.getFaceLandmarksCoords()[27].x, 0.5f, 1e-3f);
    EXPECT_NEAR(provider.getFaceLandmarksCoords()[27].y, 0.5f, 1e-3f);
    EXPECT_EQ(provider.getWidth(), 512u);

    // Custom indices past the landmarks are skipped, the others count with their weights.
    provider.setFaceRegion(FaceRegion::custom);
    // Landmarks 0 and 2, at (10, 20) and (12, 24), weigh half each and give (11, 22). 68 is the
    // first index past the end; 4000000000 does not fit a signed 32-bit integer and would turn
    // negative if it were compared as one.
    provider.setFaceRegionCustomIndices({{0, 0.5f}, {2, 0.5f}, {68, 1.0f}, {4000000000u, 1.0f}});
    provider.onTrackingDataUpdated(&frame);
    const glm::vec2 centre = centreOf(provider);
    EXPECT_NEAR(centre.x, expected(11.0f, 22.0f).x, 1e-4f);
    EXPECT_NEAR(centre.y, expected(11.0f, 22.0f).y, 1e-4f);
}

TEST(FaceTextureTracking, TheHeadTurnMovesTheOffsetUpToAQuarterTurn) {
    auto scene = Testing::makeScene();
    FaceTextureProvider provider(scene.get(), true);
    provider.setAdjustOffsetMax({0.2f, 0.1f});
    provider.setAdjustOffset(1);
    FacesFrame frame;
    // The offset is the maximum times the sine of the yaw, with the yaw held to 45 degrees either
    // way: 30 gives 0.2 x 0.5 = 0.1, while 60 and -80 both reach 0.2 x 0.7071 = 0.1414 in size.
    const struct {
        float yawDegrees, offsetX;
    } rows[] = {{0.0f, 0.0f}, {30.0f, 0.2f * 0.5f}, {60.0f, 0.2f * std::sin(0.7853982f)}, {-80.0f, -0.1414214f}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.yawDegrees);
        frame.faces = {face(row.yawDegrees * 3.14159265f / 180.0f)};
        provider.onTrackingDataUpdated(&frame);
        // Sizes are compared, not signs, so this does not pin the direction in which a turn moves
        // the crop. y stays 0 although its maximum is 0.1, because the pose turns about the y axis
        // alone.
        EXPECT_NEAR(std::abs(provider.getOffset().x), std::abs(row.offsetX), 1e-4f);
        EXPECT_NEAR(provider.getOffset().y, 0.0f, 1e-5f);
    }
}

TEST(FaceTextureTracking, AskedTrackingAndFacesOutOfReach) {
    auto scene = Testing::makeScene();
    FaceTextureProvider provider(scene.get(), true);
    EXPECT_EQ(provider.getTrackingRequirement(), 0x1u);
    // The request is the index plus one, and a large index is not cut back: 400 asks for 401
    // faces. A negative index still asks for one.
    const struct {
        std::int32_t index;
        std::uint64_t asked;
    } rows[] = {{0, 1}, {1, 2}, {127, 128}, {400, 401}, {-1, 1}};
    FacesFrame frame;
    frame.faces.push_back(face());
    for (const auto& row : rows) {
        SCOPED_TRACE(row.index);
        provider.setFaceIndex(row.index);
        BV::TrackingParameters parameters;
        provider.updateTrackingParameters(parameters);
        EXPECT_EQ(parameters.faceParameters.numberOfFaces, row.asked);
        EXPECT_EQ(parameters.faceParameters.requirementMask & 0x9u, 0x9u);
        provider.onTrackingDataUpdated(&frame);
        // The frame has a single face, so index 0 alone finds one. The others, -1 included, must
        // end Idle and without a face.
        EXPECT_EQ(provider.hasFace(), row.index == 0);
        if (row.index != 0) {
            EXPECT_EQ(provider.getLoadStatus(), Resources::LoadStatus::Idle);
        }
    }
    // Made without registration, it registers once it is given its scene.
    FaceTextureProvider later(scene.get(), false);
    const auto& users = servicesOf(*scene).getEntityRegistry()->list<Infrastructure::IUseTracking>();
    const auto registered = [&] {
        // The list holds IUseTracking pointers, and a base class part may lie at another address
        // than the whole object, hence the cast before comparing.
        return std::count(users.begin(), users.end(), static_cast<Infrastructure::IUseTracking*>(&later));
    };
    EXPECT_EQ(registered(), 0);
    later.init(scene.get());
    EXPECT_EQ(registered(), 1);

    // No frame, or a face without a picture size: no face.
    provider.setFaceIndex(0);
    provider.onTrackingDataUpdated(nullptr);
    EXPECT_FALSE(provider.hasFace());
    // Landmarks and pose are still there, but pixels are divided by the picture size, so a zero
    // size has to count as no face.
    frame.faces[0].size = {0, 0};
    provider.onTrackingDataUpdated(&frame);
    EXPECT_FALSE(provider.hasFace());
}

TEST(FaceTextureTracking, CustomWeightsAreStoredAsWholeNumbers) {
    auto scene = Testing::makeScene();
    FaceTextureProvider provider(scene.get(), true);
    provider.setFaceRegion(FaceRegion::custom);
    // The stored form drops the fraction and keeps to the range of an unsigned 32-bit integer: 0.5
    // becomes 0, 2.7 becomes 2, -1.5 becomes 0 and 5e9 becomes 4294967295. Order and indices are
    // kept.
    provider.setFaceRegionCustomIndices({{3, 0.5f}, {7, 2.7f}, {9, -1.5f}, {11, 5e9f}});
    const std::vector<char> bytes = Testing::sceneBytes([&](Serialization::BinarySerializer& w) {
        w.begin("record");
        provider.write(&w);
        w.end();
    });
    Serialization::BinaryDeserializer stored(bytes, scene.get());
    stored.begin("record");
    // The key is part of the stored form and has to be spelled exactly as the provider writes it.
    // begin(1) then opens the second entry, index 7 with weight 2.7; each begin is matched by an
    // end.
    stored.begin("faceRegionCustomIndicies");
    stored.begin(1);
    EXPECT_EQ(stored.readUInt32("weight"), 2u) << "the key holds an unsigned integer";
    stored.end();
    stored.end();
    stored.end();

    auto read = std::dynamic_pointer_cast<FaceTextureProvider>(
        Testing::readProviderRecord(scene.get(), [&](auto& w) { provider.write(&w); }));
    ASSERT_TRUE(read);
    EXPECT_EQ(read->getFaceRegion(), FaceRegion::custom);
    EXPECT_EQ(read->getReplayResourceKind(), 19);
    const auto& entries = read->getFaceRegionCustomIndices();
    ASSERT_EQ(entries.size(), 4u);
    // 4294967295 has no exact float: the literal rounds to 4294967296, and so does the stored
    // integer when it is turned into a float weight.
    const float expected[] = {0.0f, 2.0f, 0.0f, 4294967295.0f};
    for (std::size_t i = 0; i < entries.size(); ++i) {
        EXPECT_EQ(entries[i].index, provider.getFaceRegionCustomIndices()[i].index) << i;
        EXPECT_EQ(entries[i].weight, expected[i]) << i;
    }
}

TEST(FaceTextureTracking, ReplayKeepsTheCropAndTheStateBits) {
    auto scene = Testing::makeScene();
    auto tracked = std::make_shared<FaceTextureProvider>(scene.get(), true);
    FacesFrame frame;
    frame.faces.push_back(face());
    tracked->onTrackingDataUpdated(&frame);
    ASSERT_TRUE(tracked->hasFace());
    FaceTextureProvider idle(scene.get(), true);
    EXPECT_EQ(idle.getReplayResourceKind(), 19);

    FaceTextureProvider::ReplayTable table;
    BV::Diorel::ReplayResourceRegistry registry;
    // A provider with a face, an absent one and one that never saw a frame. Entries match the
    // resources by position, so null still takes up its place.
    const BV::Diorel::IReplayResource* resources[] = {tracked.get(), nullptr, &idle};
    FaceTextureProvider::recordResourcesToReplay(&table, resources, registry);
    ASSERT_EQ(table.entries.size(), 3u);
    EXPECT_EQ(table.entries[0].state, FaceTextureProvider::ReplayEntry::HAS_FACE);
    EXPECT_EQ(table.entries[0].slot, -1);
    EXPECT_EQ(table.entries[1].faceTransform, glm::mat3(1.0f)) << "an absent resource keeps its entry";
    EXPECT_EQ(table.entries[2].state, 0);

    // A list with one provider already: it is reused, the others are made without a scene.
    auto kept = std::make_shared<FaceTextureProvider>(scene.get(), true);
    std::vector<std::shared_ptr<FaceTextureProvider>> restored{kept};
    BV::Diorel::ReplayResourceLoader loader;
    // The list grows from one provider to three. The first object is kept and takes over the face
    // and the crop from entry 0, so pointers to it stay valid; the absent resource comes back as a
    // provider without a face.
    FaceTextureProvider::updateResourcesFromReplay(&table, restored, loader);
    ASSERT_EQ(restored.size(), 3u);
    EXPECT_EQ(restored[0], kept);
    EXPECT_TRUE(kept->hasFace());
    EXPECT_EQ(kept->getFaceTransform(), tracked->getFaceTransform());
    EXPECT_FALSE(restored[1]->hasFace());
    EXPECT_EQ(restored[2]->getScene(), nullptr);

    BV::Diorel::ReplayReflect reflect;
    FaceTextureProvider::ReplayTable::registerSchema(reflect);
    ASSERT_EQ(reflect.schemas().size(), 2u);
    EXPECT_EQ(reflect.schemas()[0].name, "Provider.FaceTextureProvider.ReplayTable");
    EXPECT_EQ(reflect.schemas()[1].name, "Provider.FaceTextureProvider.ReplayEntry");
}

}  // namespace
