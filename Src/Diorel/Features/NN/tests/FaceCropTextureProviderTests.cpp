/*
 * Feeds made-up landmarks to a face crop provider and checks the rect, rotation and points it
 * derives for the different alignment types. A layout in face units is turned, scaled and moved
 * into pixels, put into a fake tracking frame and handed over with onTrackingDataUpdated. The
 * resulting crop rect is then turned back into pixels for comparison. Settings are made before
 * that update, since the crop is computed in it. Further tests cover unusable faces, tracking
 * requests, inputs that bring their own landmarks, the cropped landmark array, and the stored and
 * scripted forms.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <optional>
#include <vector>

#include <glm/gtc/matrix_transform.hpp>

#include "Src/Diorel/Features/NN/Providers/FaceCropTextureProvider.h"
#include "Src/Diorel/Primitives/TrackingFrame.h"
#include "Src/Diorel/Primitives/Texture.h"
#include "Src/Diorel/Primitives/tests/MaterialTestSupport.h"
#include "Src/Diorel/Core/Rect.h"
#include "Src/Diorel/Rendering/ProxyTextureProvider.h"
#include "Src/Diorel/Resources/FaceTextureProvider.h"
#include "Src/Diorel/Core/Serialization/BinaryDeserializer.h"
#include "Src/Diorel/Core/Serialization/BinarySerializer.h"
#include "Src/FaceModel/Landmarks/Landmarks.h"
#include "Src/Tracking/Parameters/TrackingParameters.h"

using namespace BV::Diorel;
using Features::NN::Providers::FaceCropTextureProvider;
using Alignment = FaceCropTextureProvider::AlignmentType;

namespace {

// A frontal 68-point layout in face units (x right, y down): the eye at 36-41 centred on
// (-1, 0) with corners 36 (-1.5, 0) and 39; the eye at 42-47 on (1, 0) with corner 45
// (1.5, 0); the outer mouth 48-59 a ring on (0, 2) from 48 (-1, 2) to 54 (1, 2); every
// other point on the box x -2.5..2.5, y -1.5..2.5.
std::vector<glm::vec2> frontalLayout() {
    // Points not set below stay on the upper left corner of the box, so they never widen it.
    std::vector<glm::vec2> p(68, glm::vec2(-2.5f, -1.5f));
    // The offsets add up to zero in x and y, so the average of the six points is exactly the eye's
    // centre. The expected crops below rely on that.
    const glm::vec2 eye[6] = {{-0.5f, 0}, {-0.25f, -0.3f}, {0.25f, -0.3f}, {0.5f, 0}, {0.25f, 0.3f}, {-0.25f, 0.3f}};
    for (int i = 0; i < 6; ++i) {
        p[36 + i] = glm::vec2(-1, 0) + eye[i] * glm::vec2(-1, 1);  // 36 is the outer corner
        p[42 + i] = glm::vec2(1, 0) + eye[i];
    }
    // These must come after the loop. Mirroring there leaves 36 at x -0.5 and 39 at -1.5; the
    // assignments put 36 at -1.5 and 39 at -0.5. The average of the eye does not change.
    p[36] = {-1.5f, 0}, p[39] = {-0.5f, 0}, p[42] = {0.5f, 0}, p[45] = {1.5f, 0};
    for (int i = 0; i < 12; ++i) {
        // Steps of 30 degrees, with y down: i = 0 is the left corner (-1, 2), i = 3 the lowest
        // point (0, 2.5), i = 9 the highest (0, 1.5). The ring averages to (0, 2).
        const float a = float(i) * 3.14159265f / 6.0f;
        p[48 + i] = {-std::cos(a), 2.0f + 0.5f * std::sin(a)};
    }
    // Replaces the values from cos and sin by exact ones, free of the rounding of the written pi.
    p[48] = {-1, 2}, p[54] = {1, 2};
    // The other three corners of the box. Their indices lie below 36, so the eyes and the mouth
    // are untouched. The box is 5 wide and 4 high in face units.
    p[1] = {2.5f, 2.5f};
    p[2] = {-2.5f, 2.5f};
    p[3] = {2.5f, -1.5f};
    return p;
}

// The layout turned by `angle` (image coordinates), scaled and moved, with the face scale
// as the length of the pose's first axis.
BV::Landmarks landmarksOf(float angle, glm::vec2 scale, glm::vec2 offset, std::size_t count = 68,
                          float faceScale = 50.0f) {
    // The scale is applied before the turn, so it acts along the face's own axes. With angle 0,
    // scale 20 and offset (200, 150), the mouth centre (0, 2) lands on (200, 190).
    BV::Landmarks set;
    const float c = std::cos(angle), s = std::sin(angle);
    for (const glm::vec2& q : frontalLayout()) {
        const glm::vec2 v = q * scale;
        set.points.push_back(offset + glm::vec2(c * v.x - s * v.y, s * v.x + c * v.y));
    }
    // Cuts from the end: 40 points keep the first eye but lose the second and the mouth, 50 keep
    // both eyes and only two mouth points.
    set.points.resize(count);
    // pixelEdges has this image size built in as its factors 200 and 150, so the two must change
    // together.
    set.size = {400, 300};
    // The axis (0.6, 0, 0.8) has length 1, so the vector's length is faceScale: for 50 it is (30,
    // 0, 40). As its weight lies in two components, reading one of them alone would give a wrong
    // scale.
    set.rigidBodyTransform.m[0] = faceScale * 0.6f;
    set.rigidBodyTransform.m[1] = 0.0f;
    set.rigidBodyTransform.m[2] = faceScale * 0.8f;
    return set;
}

// A tracking frame whose faces the test sets directly. Only the landmarks carry data; there are no
// expressions.
class FaceFrame final : public Infrastructure::ITrackingFrame {
public:
    std::int32_t getCameraType() const override { return 0; }
    std::size_t getFaceCount() const override { return faces.size(); }
    std::optional<Infrastructure::ExpressionState> getExpression(std::size_t, std::int32_t) const override {
        return std::nullopt;
    }
    std::size_t getFaceLandmarkCount() const override { return faces.size(); }
    // The pointer leads into the vector, so it is good only until faces is assigned again. An
    // index past the end gives null, the frame's way to say that there is no such face.
    const BV::Landmarks* getFaceLandmarks(std::size_t i) const override {
        return i < faces.size() ? &faces[i] : nullptr;
    }
    std::vector<BV::Landmarks> faces;
};

// Packs the rect as left, bottom, right, top, the order used by the expected values throughout.
glm::vec4 edges(const FaceCropTextureProvider& crop) {
    const Rect& r = *crop.getCropInfo().cropRect;
    return {r.getLeft(), r.getBottom(), r.getRight(), r.getTop()};
}

// Pixel edges back from the normalised rect of a 400 x 300 image.
glm::vec4 pixelEdges(const FaceCropTextureProvider& crop) {
    // The rect runs from -1 to 1 with y up, pixels run down from the top: y = 1 is row 0, y = 0 is
    // row 150, and x = 0 is column 200.
    const glm::vec4 e = edges(crop);
    return {(e.x + 1) * 200, (1 - e.y) * 150, (e.z + 1) * 200, (1 - e.w) * 150};
}

void expectNear(glm::vec4 actual, glm::vec4 expected, float tolerance) {
    for (int i = 0; i < 4; ++i)
        EXPECT_NEAR(actual[i], expected[i], tolerance) << i;
}

// The provider is built from the raw scene pointer, so the scene has to be the first member.
struct CropScene {
    std::unique_ptr<Scene> scene = Testing::makeScene();
    std::shared_ptr<FaceCropTextureProvider> crop = std::make_shared<FaceCropTextureProvider>(scene.get());
    FaceFrame frame;
};

}  // namespace

TEST(FaceCropTextureProvider, CelebAHQFollowsTheEyesTowardTheMouth) {
    CropScene s;
    EXPECT_EQ(s.crop->getAlignmentType(), Alignment::CelebAHQ);
    // The turned case shows that the shift toward the mouth follows the face and not the image's
    // vertical.
    for (const float angle : {0.0f, 0.4f}) {
        s.frame.faces = {landmarksOf(angle, {20, 20}, {200, 150})};
        s.crop->onTrackingDataUpdated(&s.frame);
        EXPECT_TRUE(s.crop->getCropInfo().isValid);
        EXPECT_EQ(s.crop->getLoadStatus(), Resources::LoadStatus::Loaded);
        EXPECT_NEAR(s.crop->getCropInfo().rotation, angle, 1e-5);
        // The eye centre (200, 150) moved 0.1 of the way to the mouth, 40 px further along
        // the face's down axis; half-size the face scale 50.
        const glm::vec2 centre = glm::vec2(200, 150) + 0.1f * 40.0f * glm::vec2(-std::sin(angle), std::cos(angle));
        // For angle 0 the centre is (200, 154), so the edges are 150, 204, 250 and 104. The crop
        // size comes from the pose's scale, not from the extent of the landmarks.
        expectNear(pixelEdges(*s.crop), {centre.x - 50, centre.y + 50, centre.x + 50, centre.y - 50}, 1e-3f);
        EXPECT_LT(edges(*s.crop).y, edges(*s.crop).w) << "bottom below top";
    }
    // The scale multiplies the half-size per axis: 50 * 2 = 100 and 50 * 0.5 = 25. With weight 0
    // the centre is the eye centre itself, which gives x 100..300 and y 125..175.
    s.crop->setTextureScale({2.0f, 0.5f});
    s.crop->setAhqFaceCenterMouthWeight(0.0f);
    s.frame.faces = {landmarksOf(0, {20, 20}, {200, 150})};
    s.crop->onTrackingDataUpdated(&s.frame);
    expectNear(pixelEdges(*s.crop), {100, 175, 300, 125}, 1e-3f);
}

TEST(FaceCropTextureProvider, RotationAlignmentsBoxTheUprightFace) {
    CropScene s;
    // Level eyes: the box of x 150..250 and y 120..200 (OpenCV's box: 101 x 81).
    s.frame.faces = {landmarksOf(0, {20, 20}, {200, 150})};
    struct Case {
        Alignment alignment;
        glm::vec2 scale;
        glm::vec4 pixels;  // left, bottom, right, top in pixels (y down)
    };
    // The box counts both border pixels: 150..250 is 101 wide, so right is 251. The square adds
    // the missing 101 - 81 = 20 rows, 10 above and 10 below. A scale of 1.2 gives 121.2 x 97.2,
    // kept as whole pixels 121 x 97, starting 10 further left and 8 further up.
    const Case cases[] = {
        {Alignment::RotationRect, {1, 1}, {150, 120, 251, 201}},
        {Alignment::RotationSquare, {1, 1}, {150, 110, 251, 211}},  // y decreased by 10
        {Alignment::RotationRect, {1.2f, 1.2f}, {140, 112, 261, 209}},
    };
    for (const Case& c : cases) {
        s.crop->setAlignmentType(c.alignment);
        s.crop->setTextureScale(c.scale);
        s.crop->onTrackingDataUpdated(&s.frame);
        // The outer eye corners 36 and 45 have the same y here, so the angle is exactly zero and
        // no tolerance is needed.
        EXPECT_EQ(s.crop->getCropInfo().rotation, 0.0f);
        expectNear(pixelEdges(*s.crop), c.pixels, 1e-3f);
        // In these alignments the rect's bottom is the smaller pixel row, the reverse of CelebAHQ.
        // Code that uses the rect must cope with both directions.
        EXPECT_GT(edges(*s.crop).y, edges(*s.crop).w) << "bottom above top";
    }
    // A turned face: the angle of the outer eye corners, and an upright box of the same size.
    s.crop->setAlignmentType(Alignment::RotationRect);
    // The scale of 1.2 from the last case is still set and would spoil the expected size.
    s.crop->setTextureScale({1, 1});
    s.frame.faces = {landmarksOf(0.5f, {20, 20}, {200, 150})};
    s.crop->onTrackingDataUpdated(&s.frame);
    // The tolerances here are far wider than for level eyes, leaving room for points and boxes on
    // whole pixels.
    EXPECT_NEAR(s.crop->getCropInfo().rotation, 0.5f, 0.02f);
    const glm::vec4 px = pixelEdges(*s.crop);
    EXPECT_NEAR(px.z - px.x, 101, 3);
    // Top minus bottom, because top is the larger pixel row in this alignment.
    EXPECT_NEAR(px.w - px.y, 81, 3);
    EXPECT_EQ(s.crop->getLandmarkPoints().size(), 68u);
}

TEST(FaceCropTextureProvider, SegmentationAlignmentsApplyMargins) {
    CropScene s;
    s.frame.faces = {landmarksOf(0, {20, 20}, {200, 150})};
    s.crop->setAlignmentType(Alignment::FaceSegmentation);
    // Margins are fractions of the box: 0.1 * 101 = 10.1 on the left and on the right, 0.2 * 81 =
    // 16.2 above and 0.5 * 81 = 40.5 below. Three different values keep the sides from being mixed
    // up unnoticed.
    s.crop->setHorizontalMargin(0.1f);
    s.crop->setUpMargin(0.2f);
    s.crop->setDownMargin(0.5f);
    s.crop->onTrackingDataUpdated(&s.frame);
    // Box x 150, y 120, 101 x 81.
    expectNear(pixelEdges(*s.crop), {150 - 10.1f, 201 + 40.5f, 251 + 10.1f, 120 - 16.2f}, 1e-3f);
    // The segmentation rect has its bottom below its top, as CelebAHQ has and unlike the rotation
    // alignments.
    EXPECT_LT(edges(*s.crop).y, edges(*s.crop).w);

    // The second eye (42-47): x 210..230, y 144..156, turned by the angle of 42 -> 45.
    s.crop->setAlignmentType(Alignment::EyeSegmentation);
    s.crop->setEyeIndex(1);
    // Margins outlast a change of alignment, so they are cleared to leave the bare box of the eye.
    s.crop->setHorizontalMargin(0);
    s.crop->setUpMargin(0);
    s.crop->setDownMargin(0);
    s.crop->onTrackingDataUpdated(&s.frame);
    // Counting both border pixels again, 210..230 is 21 wide and 144..156 is 13 high, so right is
    // 231 and bottom is 157.
    expectNear(pixelEdges(*s.crop), {210, 157, 231, 144}, 1e-3f);
    // The provider keeps the points its alignment worked on: the eye's six, not the whole face.
    EXPECT_EQ(s.crop->getLandmarkPoints().size(), 6u);
    EXPECT_EQ(s.crop->getCropInfo().rotation, 0.0f);
    EXPECT_EQ(Testing::failureOf([&] { s.crop->setEyeIndex(2); }), "Eye index must be 0 or 1, got 2");
    // The index is checked before it is stored, so the last good one remains.
    EXPECT_EQ(s.crop->getEyeIndex(), 1);
}

TEST(FaceCropTextureProvider, FullAffineOfTheTargetFaceIsTheIdentity) {
    CropScene s;
    // Eyes averaging (300, 450) and (100, 450), mouth (200, 150): normalised, the targets.
    s.frame.faces = {landmarksOf(0, {100, -150}, {200, 450})};
    // Two eye centres and the mouth centre are three points, enough to fix an affine map with
    // shear. As they already lie on their targets, the map has nothing to do.
    s.crop->setAlignmentType(Alignment::NeutralityClassifier);
    s.crop->onTrackingDataUpdated(&s.frame);
    const auto& info = s.crop->getCropInfo();
    EXPECT_NEAR(info.rotation, 0.0f, 1e-5);
    for (int c = 0; c < 3; ++c)
        for (int r = 0; r < 3; ++r)
            EXPECT_NEAR(info.fullAffine[c][r], c == r ? 1.0f : 0.0f, 1e-4) << c << r;
    // The window is the full range with bottom and top swapped.
    expectNear(edges(*s.crop), {-1, 1, 1, -1}, 1e-4f);

    // A sheared face: the full affine is a pure horizontal shear.
    BV::Landmarks sheared = landmarksOf(0, {100, -150}, {200, 450});
    // The shear is zero at y 300, halfway between eyes and mouth: the eyes at 450 move by +45, the
    // mouth at 150 by -45. Both eyes move alike, so their distance and every y stay the same.
    for (auto& p : sheared.points)
        p.x += 0.3f * (p.y - 300.0f);
    s.frame.faces = {sheared};
    s.crop->setAlignmentType(Alignment::NeutralityGenerator);
    s.crop->onTrackingDataUpdated(&s.frame);
    const glm::mat3& m = s.crop->getCropInfo().fullAffine;
    // glm indexes columns first: m[1][0] is the share of y in the new x, the shear, while m[0][1]
    // is the share of x in the new y, which has to be zero. The sign of the shear is left open.
    EXPECT_NEAR(m[0][0], 1.0f, 1e-4);
    EXPECT_NEAR(m[1][1], 1.0f, 1e-4);
    EXPECT_NEAR(m[0][1], 0.0f, 1e-4);
    EXPECT_GT(std::abs(m[1][0]), 0.05f);
}

TEST(FaceCropTextureProvider, MissingOrShortFacesAreNoFace) {
    CropScene s;
    s.frame.faces = {landmarksOf(0, {20, 20}, {200, 150})};
    s.crop->onTrackingDataUpdated(&s.frame);
    // Kept from one good update, since a failed one has to leave the last rect alone.
    const glm::vec4 before = edges(*s.crop);
    struct Case {
        const char* name;
        std::int32_t faceIndex;
        std::size_t points;
        Alignment alignment;
    };
    // The short faces end before points their alignment reads: 40 points lack the second eye, 50
    // lack most of the mouth. The value 9 lies past the last alignment type.
    const Case cases[] = {
        {"second face of one", 1, 68, Alignment::CelebAHQ},
        {"index -1", -1, 68, Alignment::CelebAHQ},
        {"index -5", -5, 68, Alignment::CelebAHQ},
        {"40 points for CelebAHQ", 0, 40, Alignment::CelebAHQ},
        {"40 points for a rotation", 0, 40, Alignment::RotationSquare},
        {"50 points for a full affine", 0, 50, Alignment::NeutralityClassifier},
        {"unknown alignment", 0, 68, static_cast<Alignment>(9)},
    };
    for (const Case& c : cases) {
        s.crop->setFaceIndex(c.faceIndex);
        s.crop->setAlignmentType(c.alignment);
        s.frame.faces = {landmarksOf(0, {20, 20}, {200, 150}, c.points)};
        // Set by hand in each round. The round before left it false, and without this the check
        // could pass though the update did nothing.
        s.crop->getCropInfo().isValid = true;
        s.crop->onTrackingDataUpdated(&s.frame);
        EXPECT_FALSE(s.crop->getCropInfo().isValid) << c.name;
        // Loading is the provider's answer while it has no usable face; it is no error and ends
        // with the next good update.
        EXPECT_EQ(s.crop->getLoadStatus(), Resources::LoadStatus::Loading) << c.name;
        EXPECT_EQ(edges(*s.crop), before) << c.name;
    }
    // Tracking requests: the face model's features, and one more face than the index (none
    // for negative indices); a larger count already asked for stays.
    const struct {
        std::int32_t index;
        std::uint64_t before, faces;
    } requests[] = {{0, 0, 1}, {2, 0, 3}, {2, 5, 5}, {-1, 0, 0}, {-7, 0, 0}};
    // The result is the larger of the count already there and index + 1: index 2 turns 0 into 3
    // but leaves 5.
    for (const auto& r : requests) {
        BV::TrackingParameters parameters;
        parameters.faceParameters.numberOfFaces = r.before;
        // A bit set beforehand shows that the provider adds 0x8 to the mask and does not overwrite
        // what others asked for.
        parameters.faceParameters.requirementMask = 0x2;
        s.crop->setFaceIndex(r.index);
        s.crop->updateTrackingParameters(parameters);
        EXPECT_EQ(parameters.faceParameters.numberOfFaces, r.faces) << r.index;
        EXPECT_EQ(parameters.faceParameters.requirementMask, 0x2u | 0x8u) << r.index;
        EXPECT_EQ(s.crop->getTrackingRequirement(), 1u) << r.index;
    }
    std::vector<glm::vec2> few(10);
    // The range reaches past the ten points, so the call throws instead of reading behind the end.
    // The message names the number of points given.
    EXPECT_EQ(Testing::failureOf([&] { s.crop->getAveragePoint(few, 8, 12); }),
              "Insufficient amount of landmarks - 10");
}

TEST(FaceCropTextureProvider, InputsWithTheirOwnLandmarksReplaceTheTracker) {
    CropScene s;
    auto faceTexture = std::make_shared<Resources::FaceTextureProvider>(s.scene.get(), false);
    s.crop->setInputTexture(std::make_shared<Primitives::Texture>(s.scene.get(), faceTexture));
    BV::TrackingParameters parameters;
    // The same parameters go through both requests in this test, so they have to be untouched
    // after the first for the last checks to mean anything.
    parameters.faceParameters.numberOfFaces = 0;
    s.crop->updateTrackingParameters(parameters);
    EXPECT_EQ(parameters.faceParameters.numberOfFaces, 0u);
    EXPECT_EQ(parameters.faceParameters.requirementMask, 0u) << "nothing asked of the face tracker";
    // The tracker's faces are not read: without the input's own face there is none.
    s.frame.faces = {landmarksOf(0, {20, 20}, {200, 150})};
    s.crop->onTrackingDataUpdated(&s.frame);
    EXPECT_FALSE(s.crop->getCropInfo().isValid);
    // Eye centre (100, 100) and mouth 40 px below put the crop centre at (100, 104), and 50 to
    // each side give the edges below. The identity matrix leaves the landmarks where they are.
    faceTexture->updateFaceCoordsFromLandmarks(landmarksOf(0, {20, 20}, {100, 100}), glm::mat3(1.0f));
    // A null frame is fine here because the face comes from the input, not from the tracker.
    s.crop->onTrackingDataUpdated(nullptr);
    EXPECT_TRUE(s.crop->getCropInfo().isValid);
    expectNear(pixelEdges(*s.crop), {50, 154, 150, 54}, 1e-3f);
    // Another input: the tracker again.
    auto plain = std::make_shared<Resources::ProxyTextureProvider>(s.scene.get());
    s.crop->setInputTexture(std::make_shared<Primitives::Texture>(s.scene.get(), plain));
    s.crop->updateTrackingParameters(parameters);
    // Both values were still zero, so the one face and the bit come from this call alone.
    EXPECT_EQ(parameters.faceParameters.numberOfFaces, 1u);
    EXPECT_EQ(parameters.faceParameters.requirementMask, 0x8u);
}

TEST(FaceCropTextureProvider, CroppedLandmarksArePixelsOfTheCrop) {
    CropScene s;
    auto inputProvider = std::make_shared<Resources::ProxyTextureProvider>(s.scene.get());
    // The same size as the landmarks' image. It is also the size to which the cropped points are
    // scaled.
    inputProvider->overrideDimensions(400, 300, BV::Graphics::INativeTexture::Format::RGBA8);
    s.crop->setInputTexture(std::make_shared<Primitives::Texture>(s.scene.get(), inputProvider));
    s.crop->setAlignmentType(Alignment::EyeSegmentation);
    s.frame.faces = {landmarksOf(0, {20, 20}, {200, 150})};
    s.crop->onTrackingDataUpdated(&s.frame);
    const auto& array = s.crop->getCroppedLandmarks();
    // Six points as x, y pairs in one flat array.
    ASSERT_EQ(array->count(), 12u);
    // The eye's box is the crop: its corners' points land on the crop's borders.
    const glm::vec4 px = pixelEdges(*s.crop);
    const auto& points = s.crop->getLandmarkPoints();
    for (std::size_t i = 0; i < points.size(); ++i) {
        // The offset from the crop's left edge is scaled to the input's width, not to the few
        // pixels of the crop: 20 px into a 21 px wide box gives 20 / 21 * 400, about 381.
        EXPECT_NEAR(array->data[2 * i], (points[i].x - px.x) / (px.z - px.x) * 400.0f, 1e-2) << i;
        // Rows count from the crop's top edge, which is px.w here.
        EXPECT_NEAR(array->data[2 * i + 1], (points[i].y - px.w) / (px.y - px.w) * 300.0f, 1e-2) << i;
    }
    // The array keeps its length when more points come: only the first six pairs are written.
    s.crop->setAlignmentType(Alignment::FaceSegmentation);
    s.crop->onTrackingDataUpdated(&s.frame);
    EXPECT_EQ(s.crop->getLandmarkPoints().size(), 68u);
    // 68 points would take 136 numbers. Anyone reading the array must go by its own count and not
    // by the number of landmark points.
    EXPECT_EQ(s.crop->getCroppedLandmarks()->count(), 12u);
}

TEST(FaceCropTextureProvider, SceneFormAndScriptNames) {
    CropScene s;
    s.crop->setAlignmentType(Alignment::NeutralityGenerator);
    s.crop->setAhqFaceCenterMouthWeight(0.3f);
    s.crop->setTextureScale({1.5f, 2.0f});
    s.crop->setFaceIndex(1);
    s.crop->setEyeIndex(1);
    s.crop->setHorizontalMargin(0.1f);
    s.crop->setUpMargin(0.2f);
    s.crop->setDownMargin(0.3f);
    auto bytes = Testing::sceneBytes([&](Serialization::BinarySerializer& writer) { s.crop->write(&writer); });
    auto copy = std::make_shared<FaceCropTextureProvider>(s.scene.get());
    Serialization::BinaryDeserializer reader(bytes, s.scene.get());
    copy->read(&reader);
    EXPECT_EQ(copy->getAlignmentType(), Alignment::NeutralityGenerator);
    // Compared without tolerance: the binary form has to return the same float that was stored.
    EXPECT_EQ(copy->getAhqFaceCenterMouthWeight(), 0.3f);
    EXPECT_EQ(copy->getTextureScale(), glm::vec2(1.5f, 2.0f));
    EXPECT_EQ(copy->getFaceIndex(), 1);
    EXPECT_EQ(copy->getEyeIndex(), 1);
    EXPECT_EQ(glm::vec3(copy->getHorizontalMargin(), copy->getUpMargin(), copy->getDownMargin()),
              glm::vec3(0.1f, 0.2f, 0.3f));

    // Without the optional keys: zeros; a fractional face index is cut.
    auto partial = Testing::sceneBytes([](Serialization::BinarySerializer& writer) {
        // The key has to keep this spelling, as it is the one the provider reads.
        writer.writeEnum(Serialization::Key("aligmentType"), 1, {{1, "RotationSquare"}});
        writer.writeFloat(Serialization::Key("ahqFCMW"), 0.1f);
        writer.writeVec2f(Serialization::Key("textureScale"), {1, 1});
        // The face index is stored as a float, so the reader has to turn it into an integer: 1.7
        // becomes 1 and is not rounded to 2.
        writer.writeFloat(Serialization::Key("faceIndex"), 1.7f);
    });
    Serialization::BinaryDeserializer partialReader(partial, s.scene.get());
    // The same object is read into again. It held eye index 1 and a lower margin of 0.3, so the
    // zeros below show that missing keys reset a value instead of leaving the old one.
    copy->read(&partialReader);
    EXPECT_EQ(copy->getAlignmentType(), Alignment::RotationSquare);
    EXPECT_EQ(copy->getFaceIndex(), 1);
    EXPECT_EQ(copy->getEyeIndex(), 0);
    EXPECT_EQ(copy->getDownMargin(), 0.0f);

    Testing::ScriptScene internal(25);
    EXPECT_EQ(internal.eval("MachineLearning.AlignmentType.CelebAHQ + ',' + "
                            "MachineLearning.AlignmentType.NeutralityGenerator"),
              "2,6");
    auto scripted = std::make_shared<FaceCropTextureProvider>(internal.scene.get());
    internal.publish("crop", [scripted] { return scripted; });
    // No tracking update has reached this provider, so its landmark array is still empty. The
    // number 4 is EyeSegmentation, as checked on the native object afterwards.
    EXPECT_EQ(internal.eval("(function(){ var c = crop(); c.alignmentType = 4; c.faceIndex = 2;"
                            " c.faceCenterMouthWeight = 0.5; return c.getCroppedLandmarks().length; })()"),
              "0");
    EXPECT_EQ(scripted->getAlignmentType(), Alignment::EyeSegmentation);
    EXPECT_EQ(scripted->getFaceIndex(), 2);
    Testing::ScriptScene lens(100);
    // The enumeration is hidden at level 100 though shown at 25. The namespace itself exists at
    // both, or this expression would throw instead of giving "undefined".
    EXPECT_EQ(lens.eval("typeof MachineLearning.AlignmentType"), "undefined");
}
