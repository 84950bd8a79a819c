/*
 * Checks the maths that carries a model-view pose between the GL, vision-camera and engine axis
 * conventions, plus the matrix inverse and the shared model handle that go with it. Many checks
 * are round trips: a pose or point goes through a conversion and back and must return unchanged
 * within a tolerance. Absolute checks beside them pin down signs and directions, which a round
 * trip alone can't see. Each test builds its own objects, so no state passes between tests; within
 * a test, the setters for turn, offset and orientation run before the conversions that depend on
 * them.
 */
#include "Src/Tracking/SLAM/MatrixInverse.h"
#include "Src/Tracking/SLAM/SLAMCoordinateTransformHelper.h"
#include "Src/Tracking/SLAMTrackingData.h"

#include <gtest/gtest.h>

#include <glm/gtc/matrix_transform.hpp>

namespace BV {
namespace {

using Frame = SLAMCoordinateTransformHelper::OrvalisCoordinateFrame;

// glm indexes a matrix as [column][row]. The tolerance is absolute and applies to each entry, so
// large translations get no extra slack.
void expectNear(const glm::mat4& a, const glm::mat4& b, float tolerance = 1e-5f) {
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 4; ++r)
            EXPECT_NEAR(a[c][r], b[c][r], tolerance) << "row " << r << " column " << c;
}

// A model-view pose with every kind of entry.
glm::mat4 somePose() {
    glm::mat4 m = glm::rotate(glm::mat4(1.0f), 0.7f, glm::normalize(glm::vec3(1, 2, 3)));
    // Column 3 is the translation; its w of 1 keeps the pose affine and therefore invertible.
    m[3] = glm::vec4(0.3f, -1.2f, -2.5f, 1.0f);
    return m;
}

TEST(SLAMCoordinateTransformHelper, TheAxesMapLensConventionsOntoTheVisionCameraAndTheEngineWorld) {
    const SLAMCoordinateTransformHelper helper;
    // The GL camera looks down −z with y up; the vision camera looks down +z with y down.
    const glm::vec3 forward = glm::vec3(helper.getGLToCameraAxes() * glm::vec4(0, 0, -1, 0));
    // With w = 0 the vector is a direction, which a translation could not change.
    const glm::vec3 up = glm::vec3(helper.getGLToCameraAxes() * glm::vec4(0, 1, 0, 0));
    EXPECT_NEAR(forward.z, 1.0f, 1e-6f);
    EXPECT_NEAR(up.y, -1.0f, 1e-6f);
    // The engine's world is z up: GL up goes to engine z.
    EXPECT_NEAR((helper.getGLToOrvalisAxes() * glm::vec4(0, 1, 0, 0)).z, 1.0f, 1e-6f);
    expectNear(helper.getCameraToGLAxes() * helper.getGLToCameraAxes(), glm::mat4(1.0f));
    expectNear(helper.getOrvalisToGLAxes() * helper.getGLToOrvalisAxes(), glm::mat4(1.0f));
    // No input transform: the camera conversions leave a pose as it is.
    expectNear(helper.transformGLToCamera(somePose()), somePose());
    expectNear(helper.transformCameraToGL(somePose()), somePose());
}

TEST(SLAMCoordinateTransformHelper, ConversionsInvertEachOtherUnderTurnsAndOffsets) {
    for (float turns : {0.0f, 1.0f, 2.0f, 3.0f}) {
        SLAMCoordinateTransformHelper helper;
        const glm::mat4 turn = glm::rotate(glm::mat4(1.0f), turns * glm::half_pi<float>(), glm::vec3(0, 0, 1));
        helper.setInputImageTransform(turn);
        expectNear(helper.getInverseInputImageTransform() * turn, glm::mat4(1.0f));
        // The same conversion runs twice, so this holds only if it is its own inverse. Two quarter
        // turns simply added would end at 180° instead.
        expectNear(helper.transformGLToCamera(helper.transformGLToCamera(somePose())), somePose());
        helper.setWorldTranslationOffset(glm::vec3(0.4f, -0.2f, 1.5f));
        expectNear(helper.transformOrvalisToGL(helper.transformGLToOrvalis(somePose(), Frame::TrackingPoint)),
                   somePose());
        // The lens world frame carries no offset: its translation differs by A·offset.
        const glm::mat4 world = helper.transformGLToOrvalis(somePose(), Frame::World);
        const glm::mat4 tracking = helper.transformGLToOrvalis(somePose(), Frame::TrackingPoint);
        // The mat3 keeps only the rotation, so the offset is turned like a direction before it is
        // compared with the gap between the two translations.
        const glm::vec3 shift = glm::mat3(world) * helper.getWorldTranslationOffset();
        EXPECT_NEAR(tracking[3].x - world[3].x, shift.x, 1e-5f);
        EXPECT_NEAR(tracking[3].z - world[3].z, shift.z, 1e-5f);
    }
}

TEST(SLAMCoordinateTransformHelper, TheOffsetIsTheCameraPositionsDifference) {
    SLAMCoordinateTransformHelper helper;
    // Equal poses must cancel exactly, hence the comparison without a tolerance.
    helper.setTranslationOffset(somePose(), somePose());
    EXPECT_EQ(helper.getWorldTranslationOffset(), glm::vec3(0.0f));
    // Cameras at (1, 2, 3) and (0, 0, 1) with different headings.
    const glm::mat4 p = glm::inverse(glm::translate(glm::mat4(1.0f), glm::vec3(1, 2, 3)) *
                                     glm::rotate(glm::mat4(1.0f), 0.5f, glm::vec3(0, 1, 0)));
    const glm::mat4 q = glm::inverse(glm::translate(glm::mat4(1.0f), glm::vec3(0, 0, 1)));
    // The poses are view matrices, so the camera positions come from their inverses: (1, 2, 3) −
    // (0, 0, 1) = (1, 2, 2). Subtracting the translation columns directly would mix in p's 0.5 rad
    // heading.
    helper.setTranslationOffset(p, q);
    const glm::vec3 offset = helper.getWorldTranslationOffset();
    EXPECT_NEAR(offset.x, 1.0f, 1e-5f);
    EXPECT_NEAR(offset.y, 2.0f, 1e-5f);
    EXPECT_NEAR(offset.z, 2.0f, 1e-5f);

    glm::mat4 m = somePose();
    SLAMCoordinateTransformHelper::applyWorldTranslationOffset(m, glm::vec3(1, 0, 0));
    // The offset acts before the pose, so its rotated form is subtracted; for (1, 0, 0) that is
    // the rotation's first column. m was changed in place, so the expectation starts from a fresh
    // pose.
    const glm::vec3 expected = glm::vec3(somePose()[3]) - glm::mat3(somePose()) * glm::vec3(1, 0, 0);
    EXPECT_NEAR(m[3].x, expected.x, 1e-6f);
    EXPECT_NEAR(m[3].y, expected.y, 1e-6f);
}

TEST(SLAMCoordinateTransformHelper, ScreenPointsAndCameraPixelsInBothOrientations) {
    // Not rotated: (0.5 · 1280, 0.65 · 720) = (640, 468). Rotated, the axes swap: (0.65 · 1280,
    // 0.5 · 720) = (832, 360).
    struct Case {
        bool notRotated;
        glm::vec2 pixel;
    } cases[] = {{true, {640.0f, 468.0f}}, {false, {832.0f, 360.0f}}};
    const glm::vec2 size(1280.0f, 720.0f), point(0.5f, 0.65f);
    for (const Case& c : cases) {
        SLAMCoordinateTransformHelper helper;
        helper.setNotRotated(c.notRotated);
        const glm::vec2 pixel = helper.transformNormalizedScreenCoordinatesToCameraPixels(point, size);
        EXPECT_NEAR(pixel.x, c.pixel.x, 1e-3f) << c.notRotated;
        EXPECT_NEAR(pixel.y, c.pixel.y, 1e-3f) << c.notRotated;
        const glm::vec2 back = helper.transformCameraPixelsToNormalizedScreenCordinates(pixel, size);
        EXPECT_NEAR(back.x, point.x, 1e-6f) << c.notRotated;
        EXPECT_NEAR(back.y, point.y, 1e-6f) << c.notRotated;
    }
}

TEST(SLAMMatrixInverse, InvertsWithPivotingAndGivesIdentityForAZeroRow) {
    glm::mat4 needsPivot(0.0f);  // a zero on the diagonal
    // Row 0 becomes (0, 2, 0, 5) and row 1 (1, 0, 0, 0), so elimination has to swap rows before it
    // can divide by a pivot.
    needsPivot[1][0] = 2.0f;
    needsPivot[0][1] = 1.0f;
    needsPivot[2][2] = 4.0f;
    needsPivot[3][3] = 1.0f;
    needsPivot[3][0] = 5.0f;
    expectNear(SLAM::invertMatrix(needsPivot) * needsPivot, glm::mat4(1.0f));
    expectNear(SLAM::invertMatrix(somePose()), glm::inverse(somePose()));
    // Clearing row 2 in all four columns makes the matrix singular; the result must then be
    // exactly the identity.
    glm::mat4 zeroRow = somePose();
    for (int c = 0; c < 4; ++c)
        zeroRow[c][2] = 0.0f;
    EXPECT_EQ(SLAM::invertMatrix(zeroRow), glm::mat4(1.0f));
}

TEST(SLAMModel, CopiesShareOneIdentity) {
    SLAMModel model;
    EXPECT_EQ(model.getId(), -1);
    // A copy is a handle to the same state, so whatever is written through it shows in the
    // original.
    SLAMModel copy = model;
    copy.setId(7);
    EXPECT_EQ(model.getId(), 7);
    copy.impl().update(8, {glm::vec3(1, 2, 3)});
    EXPECT_EQ(model.getId(), 8);
    ASSERT_EQ(model.getLandmarks().size(), 1u);
    copy.impl().update(9);
    EXPECT_EQ(model.getLandmarks().size(), 1u);  // the id alone
}

}  // namespace
}  // namespace BV
