/*
 * Exercises Transformer, which builds a matrix that places a picture of one aspect ratio in an
 * input of another, along with its inverse. The tests set rotation, alignment, flips or stretch
 * first and then build, since the matrices are computed by that call. They compare matrix entries,
 * scale flags and output sizes with hand-worked numbers, and check that a failed build changes
 * nothing. The last test follows the settings through serialization and cloning, and the matrices
 * into a script.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "Src/Diorel/Features/NN/Primitives/Transformer.h"
#include "Src/Diorel/Primitives/tests/MaterialTestSupport.h"

using namespace BV::Diorel;
using Horizontal = Alignment::Horizontal;
using Vertical = Alignment::Vertical;
using Features::NN::Primitives::Transformer;
using Features::NN::Primitives::TransformerRotation;

namespace {

// Entry in row `row` and column `column`, both 1-based, as placements are written down.
float entry(const glm::mat3& m, int row, int column) { return m[column - 1][row - 1]; }

}  // namespace

TEST(Transformer, FitsFlipsAndTurnsThePicture) {
    struct Case {
        const char* what;
        float source, target;
        TransformerRotation rotation;
        Vertical vertical;
        Horizontal horizontal;
        bool flipX, stretch;
        // The entries m11 and m22 are the scales in x and y, m13 and m23 the shifts.
        float m11, m13, m22, m23;
        bool widthScaled, heightScaled;
    };
    // The ratios are about 1.7778 and exactly 0.5625, each the other's reciprocal.
    const float landscape = 1280.0f / 720.0f, portrait = 720.0f / 1280.0f;
    // A landscape picture in a square input keeps its full width and shrinks in height to 720 /
    // 1280 = 0.5625. That leaves 1 - 0.5625 = 0.4375 for the alignment: top shifts by +0.4375,
    // bottom by the negative, and centre by 0. Portrait pictures do the same in x. Stretching
    // fills both axes, so the bottom alignment in that row has no effect.
    const std::vector<Case> cases{
        {"landscape centred", landscape, 1, TransformerRotation::None, Vertical::Center, Horizontal::Center, false,
         false, 1, 0, 0.5625f, 0, false, true},
        {"landscape at the bottom", landscape, 1, TransformerRotation::None, Vertical::Bottom, Horizontal::Center,
         false, false, 1, 0, 0.5625f, -0.4375f, false, true},
        {"landscape at the top", landscape, 1, TransformerRotation::None, Vertical::Top, Horizontal::Center, false,
         false, 1, 0, 0.5625f, 0.4375f, false, true},
        {"portrait centred", portrait, 1, TransformerRotation::None, Vertical::Center, Horizontal::Center, false, false,
         0.5625f, 0, 1, 0, true, false},
        {"portrait on the right", portrait, 1, TransformerRotation::None, Vertical::Center, Horizontal::Right, false,
         false, 0.5625f, 0.4375f, 1, 0, true, false},
        {"mirrored", 1, 1, TransformerRotation::None, Vertical::Center, Horizontal::Center, true, false, -1, 0, 1, 0,
         false, false},
        {"stretched", landscape, 1, TransformerRotation::None, Vertical::Bottom, Horizontal::Center, false, true, 1, 0,
         1, 0, false, false},
        {"an unknown turn acts as none", landscape, 1, static_cast<TransformerRotation>(7), Vertical::Center,
         Horizontal::Center, false, false, 1, 0, 0.5625f, 0, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new object for each case, so no setting carries over from the one before.
        Transformer transformer;
        transformer.setRotation(c.rotation);
        transformer.setVerticalAlignment(c.vertical);
        transformer.setHorizontalAlignment(c.horizontal);
        transformer.setFlipX(c.flipX);
        transformer.setUseStretch(c.stretch);
        // The build comes after the setters. If it failed, the entries below would not belong to
        // this case.
        ASSERT_TRUE(transformer.buildTransformMatrix(c.source, c.target));
        const glm::mat3& t = transformer.getTransform();
        EXPECT_NEAR(entry(t, 1, 1), c.m11, 1e-6f);
        EXPECT_NEAR(entry(t, 1, 3), c.m13, 1e-6f);
        EXPECT_NEAR(entry(t, 2, 2), c.m22, 1e-6f);
        EXPECT_NEAR(entry(t, 2, 3), c.m23, 1e-6f);
        EXPECT_EQ(transformer.isWidthScaled(), c.widthScaled);
        EXPECT_EQ(transformer.isHeightScaled(), c.heightScaled);
        // A matrix times its inverse must be the identity. The looser tolerance below allows for
        // the rounding of both the inversion and the product.
        const glm::mat3 identity = t * transformer.getInverseTransform();
        for (int row = 1; row <= 3; ++row)
            for (int column = 1; column <= 3; ++column)
                EXPECT_NEAR(entry(identity, row, column), row == column ? 1.0f : 0.0f, 1e-5f);
        // Without stretch the placeholder matrix carries half the vertical shift: -0.4375 becomes
        // -0.21875 for the bottom case. With stretch it is the transform itself.
        if (c.stretch)
            EXPECT_EQ(transformer.getInverseForPlaceholder(), t);
        else
            EXPECT_NEAR(entry(transformer.getInverseForPlaceholder(), 2, 3), c.m23 / 2, 1e-6f);
    }

    // A quarter turn enters the picture's aspect inverted: a turned landscape picture fills
    // the input's height; the turn's cosine is the single-precision one.
    Transformer turned;
    turned.setRotation(TransformerRotation::Rotate90);
    ASSERT_TRUE(turned.buildTransformMatrix(landscape, 1));
    EXPECT_TRUE(turned.isHeightScaled());
    // The float nearest to a quarter turn is not exact, so its cosine is about -4.4e-8. A
    // comparison with 0 would fail, because EXPECT_FLOAT_EQ allows only a few representable steps.
    EXPECT_FLOAT_EQ(entry(turned.getRotationMatrix(), 1, 1), std::cos(1.5707964f));
    // The positive sign also fixes the direction of the turn; the opposite turn would give -1.
    EXPECT_NEAR(entry(turned.getTransform(), 2, 1), 1.0f, 1e-6f) << "x of the picture becomes y of the input";
}

TEST(Transformer, OutputSizesAndTexelCorrection) {
    Transformer transformer;
    ASSERT_TRUE(transformer.buildTransformMatrix(1280.0f / 720.0f, 1));
    // Only the height is scaled: 256 * 0.5625 = 144.
    const auto size = transformer.getTransformedWidthHeight(256, 256, transformer.getTransform());
    EXPECT_EQ(size, (std::pair<uint32_t, uint32_t>{256, 144}));
    // Coordinates from 0 to 1 are mapped to 0.5 / 144 up to 143.5 / 144, the centres of the first
    // and last rows of texels. The width fills its 256 texels unscaled, so x stays as it is.
    const glm::mat3 z = transformer.scaleShiftCorrection(256, 144);
    EXPECT_FLOAT_EQ(entry(z, 2, 2), 143.0f / 144.0f);
    EXPECT_FLOAT_EQ(entry(z, 2, 3), 0.5f / 144.0f);
    EXPECT_FLOAT_EQ(entry(z, 1, 1), 1.0f);

    transformer.setUseStretch(true);
    // The stretch flag acts here without another build. The scale of 0.5 in the matrix is ignored;
    // applied, it would give 128 x 100.
    EXPECT_EQ(transformer.getTransformedWidthHeight(256, 200, glm::mat3(0.5f)),
              (std::pair<uint32_t, uint32_t>{256, 200}));
    EXPECT_EQ(transformer.scaleShiftCorrection(256, 144), glm::mat3(1.0f));
}

TEST(Transformer, ASingularPlacementKeepsThePreviousMatrices) {
    Transformer transformer;
    ASSERT_TRUE(transformer.buildTransformMatrix(2, 1));
    // A copy, not a reference, since a reference to the stored matrix would only be compared with
    // itself later.
    const glm::mat3 before = transformer.getTransform();
    // An all-zero crop makes the combined matrix singular, so no inverse exists and the build
    // reports false.
    transformer.setCropAffine(glm::mat3(0.0f));
    EXPECT_FALSE(transformer.buildTransformMatrix(2, 1));
    EXPECT_EQ(transformer.getTransform(), before);
    // Inverting with a zero determinant would leave infinities or NaN here.
    EXPECT_TRUE(std::isfinite(entry(transformer.getInverseTransform(), 1, 1)));
    // Still the result of the first build, which fitted aspect 2 into 1.
    EXPECT_TRUE(transformer.isHeightScaled());
}

TEST(Transformer, SceneFormCloneAndScript) {
    auto scene = Testing::makeScene();
    auto transformer = std::make_shared<Transformer>(BV::uid());
    transformer->setFlipY(true);
    transformer->setRotation(TransformerRotation::Rotate270);
    transformer->setVerticalAlignment(Vertical::Top);
    transformer->setHorizontalAlignment(Horizontal::Left);
    transformer->setFillColor({0.1f, 0.2f, 0.3f, 0.4f});
    auto bytes = Testing::sceneBytes([&](Serialization::BinarySerializer& w) { transformer->write(&w); });
    // Reads the stored fields by name, without a scene. The second reader below is a new one, so
    // it starts again at the beginning of the same bytes.
    Serialization::BinaryDeserializer names(bytes, nullptr);
    EXPECT_EQ(names.readString("type"), "Transformer");
    EXPECT_EQ(names.readEnum("RotationMode", {{"none", 0}, {"rotate270", 3}}), 3);
    EXPECT_EQ(names.readEnum("VertAlignment", {{"Top", 2}}), 2);

    Serialization::BinaryDeserializer reader(bytes, scene.get());
    // The cast gives null if another type was created, so the result is checked before it is used.
    auto read = std::dynamic_pointer_cast<Transformer>(reader.deserializeSerializable(nullptr));
    ASSERT_TRUE(read);
    EXPECT_EQ(read->getUid(), transformer->getUid());
    EXPECT_TRUE(read->getFlipY());
    EXPECT_EQ(read->getRotation(), TransformerRotation::Rotate270);
    EXPECT_EQ(read->getVerticalAlignment(), Vertical::Top);
    EXPECT_EQ(read->getHorizontalAlignment(), Horizontal::Left);
    EXPECT_EQ(read->getFillColor(), glm::vec4(0.1f, 0.2f, 0.3f, 0.4f));
    EXPECT_EQ(read->getTransform(), glm::mat3(1.0f)) << "identity until the first build";

    auto clone = transformer->clone();
    // A clone is a new object with its own identifier, while reading from bytes restores the
    // stored one.
    EXPECT_NE(clone->getUid(), transformer->getUid());
    EXPECT_TRUE(clone->getFlipY());
    EXPECT_EQ(clone->getRotation(), TransformerRotation::Rotate270);

    // Until this call the matrix is the identity, whose off-diagonal entries are zero and would
    // tell the script check little.
    transformer->buildTransformMatrix(2, 1);
    auto& binder = scene->getScriptManager()->getBinder();
    Transformer::bindScript(binder);
    // The lambda holds its own shared pointer, so the object lives as long as the function is
    // registered.
    binder.addNativeFunction(
        "transformer", [transformer] { return transformer; }, Infrastructure::VisibilityLevel::PUBLIC);
    const glm::mat3& t = transformer->getTransform();
    // Script columns count from 0 and entry counts from 1, so column0.y is row 2, column 1. Both
    // sides are evaluated as script, which gives the numbers the same text form. As std::to_string
    // keeps six decimals, the entries must be values that survive this, such as 0.5.
    EXPECT_EQ(
        Testing::evalScript(*scene, "[transformer().matrix.column0.y, transformer().matrix.column1.x].join(',')"),
        Testing::evalScript(*scene, std::to_string(entry(t, 2, 1)) + " + ',' + " + std::to_string(entry(t, 1, 2))));
    EXPECT_EQ(Testing::evalScript(*scene, "transformer().matrix = transformer().inverseMatrix"),
              "ERROR: Property is read-only");
}
