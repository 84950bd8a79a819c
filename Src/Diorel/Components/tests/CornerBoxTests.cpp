// The box the manipulation takes into other spaces: corners in their fixed order, and a
// transform that maps them as points and bounds them again.
#include <gtest/gtest.h>

#include <vector>

#include <glm/gtc/matrix_transform.hpp>

#include "Src/Diorel/Components/Interaction/CornerBox.h"

namespace {

using BV::Diorel::Components::CornerBox;

TEST(CornerBox, CornersComeTopFirstInTheirFixedOrder) {
    const CornerBox box({-1, -2, -3}, {1, 2, 3});
    const std::vector<glm::vec3> expected{{1, 2, 3},  {1, 2, -3},  {-1, 2, -3},  {-1, 2, 3},
                                          {1, -2, 3}, {1, -2, -3}, {-1, -2, -3}, {-1, -2, 3}};
    EXPECT_EQ(box.getCorners(), expected);
}

TEST(CornerBox, TransformsBoundTheMappedCornersAndForgetTheOldOnes) {
    struct Case {
        const char* name;
        glm::mat4 matrix;
        glm::vec3 min, max;
    };
    // The last matrix scales w along with the axes: mat4(0.5f) sends (1, 1, 1, 1) to (0.5, 0.5,
    // 0.5, 0.5), and dividing by w brings back (1, 1, 1), so the box must come out unchanged.
    const Case cases[] = {
        {"a move", glm::translate(glm::mat4(1.0f), {10, 0, 0}), {9, -1, -1}, {11, 1, 1}},
        {"a scale", glm::scale(glm::mat4(1.0f), {2, 3, 4}), {-2, -3, -4}, {2, 3, 4}},
        {"a quarter turn about y",
         glm::rotate(glm::mat4(1.0f), glm::radians(90.0f), {0, 1, 0}),
         {-1, -1, -1},
         {1, 1, 1}},
        {"a division by w", glm::mat4(0.5f), {-1, -1, -1}, {1, 1, 1}},
    };
    for (const Case& c : cases) {
        // Asking for the corners before the transform gives a stored list the chance to exist; the
        // front corner checked at the end of the loop would still carry the old box's x if the
        // transform kept that list.
        CornerBox box({-1, -1, -1}, {1, 1, 1});
        (void)box.getCorners();
        box.transform(c.matrix);
        for (int axis = 0; axis < 3; ++axis) {
            EXPECT_NEAR(box.getMin()[axis], c.min[axis], 1e-5f) << c.name << " axis " << axis;
            EXPECT_NEAR(box.getMax()[axis], c.max[axis], 1e-5f) << c.name << " axis " << axis;
        }
        EXPECT_NEAR(box.getCorners().front().x, c.max.x, 1e-5f) << c.name << ": the corners of the new box";
    }

    // A turn by 45 degrees bounds the turned corners: the box grows.
    CornerBox turned({-1, -1, -1}, {1, 1, 1});
    turned.transform(glm::rotate(glm::mat4(1.0f), glm::radians(45.0f), {0, 1, 0}));
    // The corner (1, 1, 1) lands at x = cos 45 + sin 45 = 1.4142, while y is the axis of the turn
    // and keeps its extent of 1.
    EXPECT_NEAR(turned.getMax().x, 1.41421356f, 1e-5f);
    EXPECT_NEAR(turned.getMax().y, 1.0f, 1e-6f);
}

}  // namespace
