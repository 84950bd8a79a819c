/*
 * Exercises the point mappings on small inputs with known answers: between pixels and centred,
 * focal-scaled coordinates, through a projective transform, and through a transform applied in a
 * levelled camera frame. The context supplies the frame size, whose integer half is the centre
 * added or removed on the way. Several calls write over their own input, so those tests also pin
 * that a point is read before it is replaced. What happens to points marked invalid differs
 * between the functions and is checked for each case.
 */
#include <gtest/gtest.h>

#include <vector>

#include "SurfaceFixtures.h"
#include "orv/SurfaceTracker/CameraModel.h"
#include "orv/SurfaceTracker/PointTransforms.h"

using namespace orv;

namespace {

TEST(SurfacePointTransforms, PixelsNormalisedAndBackKeepValidPointsAndCentreTheOthers) {
    auto ctx = CreateOrvalisContext();
    ctx->frameWidth = 641;  // centre (320, 240): integer halves
    ctx->frameHeight = 481;
    // The second point lies outside the frame but is flagged valid, so it must survive the round
    // trip; the flag decides, not the position.
    const sPos in[3] = {{100, 50, 1}, {700, -20, 1}, {33, 44, 0}};
    sPos rads[3], back[3];
    TranslateCoordsPxlsToRads(*ctx, in, rads, 500.0f, 3);
    EXPECT_FLOAT_EQ(rads[0].x, (100.0f - 320.0f) / 500.0f);
    EXPECT_FLOAT_EQ(rads[0].y, (50.0f - 240.0f) / 500.0f);
    // An invalid point becomes (0, 0) in normalised coordinates, which is why it comes back as the
    // frame centre instead of its old (33, 44).
    EXPECT_EQ(rads[2].x, 0.0f);
    EXPECT_EQ(rads[2].valid, 0);
    TranslateCoordsRadsToPxls(*ctx, rads, back, 500.0f, 3);
    for (int i = 0; i < 2; ++i) {
        EXPECT_NEAR(back[i].x, in[i].x, 1e-3f);
        EXPECT_NEAR(back[i].y, in[i].y, 1e-3f);
        EXPECT_EQ(back[i].valid, 1);
    }
    EXPECT_EQ(back[2].x, 320.0f);
    EXPECT_EQ(back[2].y, 240.0f);
    EXPECT_EQ(back[2].valid, 0);
}

TEST(SurfacePointTransforms, ProjectiveMapsWithTheLineAtInfinity) {
    // The nine values are rows. For (2, 1) the numerators are 2·2 + 1 = 5 and 3·1 − 1 = 2, and the
    // divisor is 0.5·2 + 1 = 2.
    const sTrns H{2, 0, 1, 0, 3, -1, 0.5f, 0, 1};
    const sPos p{2, 1, 1};
    sPos out;
    TransformPointPrj(&p, &H, &out);
    EXPECT_FLOAT_EQ(out.x, 5.0f / 2.0f);
    EXPECT_FLOAT_EQ(out.y, 2.0f / 2.0f);
    // s = 0.5·(−2) + 1 = 0: numerators × 2²³.
    const sPos atInfinity{-2, 1, 7};
    TransformPointPrj(&atInfinity, &H, &out);
    EXPECT_EQ(out.x, -3.0f * 8388608.0f);
    EXPECT_EQ(out.y, 2.0f * 8388608.0f);
    // The valid word is passed through unchanged, not reduced to 0 or 1.
    EXPECT_EQ(out.valid, 7);
    // In place over an array.
    sPos many[2] = {{2, 1, 1}, {0, 0, 0}};
    TransformArrayPrj(many, &H, 2, many);
    EXPECT_FLOAT_EQ(many[0].x, 2.5f);
    // The invalid (0, 0) is mapped all the same, to 1 / 1 = 1; this function carries the flag
    // along without acting on it.
    EXPECT_FLOAT_EQ(many[1].x, 1.0f);
    EXPECT_EQ(many[1].valid, 0);
}

TEST(SurfacePointTransforms, LevelFrameRoundTripAndTranslation) {
    auto ctx = CreateOrvalisContext();
    ctx->frameWidth = 1280;
    ctx->frameHeight = 720;
    sEulerData tilted{};
    tilted.focalLen = 1000.0f;
    CreateRotationMatrixEuler(-0.4f, 0.2f, 0.0f, tilted.rotXY);
    InvMat3x3(tilted.rotXY, tilted.rotXYInv);
    const sPos in[3] = {{100, 100, 1}, {640, 360, 1}, {1100, 650, 1}};
    sPos out[3];
    sTrns identity;
    SetTrnsTo3x3Eye(&identity);
    // With the same tilt on both sides and an identity in between, levelling and its reverse must
    // cancel. The tolerance is wider than for the flat case because two rotations and their
    // divisions add float error.
    TransformArrayRotAff(*ctx, in, &tilted, &identity, &tilted, 3, out);
    for (int i = 0; i < 3; ++i) {
        EXPECT_NEAR(out[i].x, in[i].x, 0.02f);
        EXPECT_NEAR(out[i].y, in[i].y, 0.02f);
    }
    sEulerData flat{};
    flat.focalLen = 1000.0f;
    CreateRotationMatrixEuler(0, 0, 0, flat.rotXY);
    // With zero angles the rotation is its own inverse, so the same call can fill both matrices.
    CreateRotationMatrixEuler(0, 0, 0, flat.rotXYInv);
    // The shift is in focal-scaled units: 0.01 times the focal length 1000 moves a point by 10
    // pixels.
    const sTrns shift{1, 0, 0.01f, 0, 1, 0, 0, 0, 1};
    TransformArrayRotAff(*ctx, in, &flat, &shift, &flat, 3, out);
    for (int i = 0; i < 3; ++i) {
        EXPECT_NEAR(out[i].x, in[i].x + 10.0f, 1e-3f);
        EXPECT_NEAR(out[i].y, in[i].y, 1e-3f);
    }
}

TEST(SurfacePointTransforms, CompositeMapsTakeTheScratchsPointsInPlace) {
    auto ctx = CreateOrvalisContext();
    ctx->frameWidth = 1280;
    ctx->frameHeight = 720;
    // Every third point, starting with slot 0, is invalid, so both treatments appear throughout
    // the array.
    std::vector<sPos> points(400);
    for (int i = 0; i < 400; ++i)
        points[i] = sPos{static_cast<float>(i % 1280), static_cast<float>(i % 700), i % 3 ? 1 : 0};
    const std::vector<sPos> original = points;
    const sTrns shift{1, 0, 0.02f, 0, 1, 0, 0, 0, 1};
    // Here 0.02 · 500 gives the 10 pixels. Input and output are one array, hence the copy kept in
    // original.
    TransformArrayRot(*ctx, points.data(), &shift, 500.0f, 400, points.data());
    for (int i = 0; i < 360; ++i) {
        EXPECT_EQ(points[i].valid, original[i].valid);
        if (original[i].valid)
            EXPECT_NEAR(points[i].x, original[i].x + 10.0f, 1e-3f) << i;
        else
            EXPECT_EQ(points[i].x, 640.0f);
    }
    // Past the scratch's 360 points nothing is mapped.
    for (int i = 360; i < 400; ++i)
        EXPECT_EQ(points[i].x, original[i].x) << i;
}

TEST(SurfacePointTransforms, SquaredErrorAndValidIndices) {
    sPos src[100] = {}, dst[100] = {};
    float w[100] = {};
    const sTrns I{1, 0, 0, 0, 1, 0, 0, 0, 1};
    src[3] = {1, 1, 1};
    dst[3] = {4, 5, 1};
    EXPECT_EQ(CalcPrjTransSqErr(src, dst, w, &I), 0.0f);
    // The weight multiplies the residual before squaring: (3, 4) has squared length 25, and weight
    // 2 contributes 2² · 25 = 100.
    w[3] = 2.0f;
    EXPECT_FLOAT_EQ(CalcPrjTransSqErr(src, dst, w, &I), 4.0f * 25.0f);

    const sPos p[5] = {{0, 0, 1}, {0, 0, 0}, {0, 0, 1}, {0, 0, 1}, {0, 0, 0}};
    // Filling with 9 shows that the tail is overwritten with zeros. Since 0 is also a real index,
    // the count is what tells a caller where the list ends.
    int idx[5] = {9, 9, 9, 9, 9};
    int count = -1;
    EXPECT_EQ(FindValidIndices(p, 5, idx, &count), 3);
    EXPECT_EQ(count, 3);
    const int expected[5] = {0, 2, 3, 0, 0};
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(idx[i], expected[i]);
    // The mask drops index 2, which is valid, and leaves 0 and 3.
    const int mask[5] = {1, 1, 0, 1, 1};
    EXPECT_EQ(FindValidIndices(p, 5, mask, idx, &count), 2);
}

}  // namespace
