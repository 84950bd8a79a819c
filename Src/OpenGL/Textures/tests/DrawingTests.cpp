/*
 * Checks texture orientations as plain corner arithmetic, then checks the drawers by rendering
 * tiny textures and comparing the pixels read back. The Drawing fixture supplies a GL context and
 * a 2x2 texture of four different colours, so that a wrong turn or mirror shows as a misplaced
 * colour. Corners run bottom left, bottom right, top right, top left, while pixels run row by row
 * from the bottom; the expected values rest on both orders. The later tests cover the array
 * overloads, the lifetime of drawers and programs, draws that are refused, and the weights of the
 * blur kernels.
 */
#include "GLTestPixels.h"

#include "Src/Common/BrevantCoreContext.h"
#include "Src/Common/Exceptions.h"
#include "Src/Common/Geometry/Glh.h"
#include "Src/OpenGL/CommonShaders/ShDrawTexture.h"
#include "Src/OpenGL/Textures/OpenGLDraw.h"
#include "Src/OpenGL/Textures/TextureOrientation.h"
#include "Src/PlatformSpecific/ObjectiveC/BVImageObjC.h"
#include "testing/engine/LogCapture.h"
#include "testing/gl/GLCallCounter.h"
#include "testing/gl/GLTestContext.h"

#include <glm/mat3x3.hpp>
#include <glm/vec2.hpp>
#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <functional>
#include <utility>
#include <vector>

using namespace GLTestPixels;
using BV::Common::Graphics::Mirroring;
using BV::Common::Graphics::Rotation;
using BV::Common::Graphics::TexCoord;
using BV::Common::Graphics::TextureOrientation;

namespace {

// Packs a flat list of x, y pairs into four corners. The list must hold at least eight values: the
// loop reads two per corner without looking for the end.
std::array<TexCoord, 4> corners(std::initializer_list<float> v) {
    std::array<TexCoord, 4> out{};
    auto it = v.begin();
    for (auto& c : out) {
        c.x = *it++;
        c.y = *it++;
    }
    return out;
}

struct Drawing : ::testing::Test {
    void SetUp() override { BV_REQUIRE_GL(); }
    // Declared before the texture, so the context exists when makeTexture runs and is destroyed
    // only after the texture has gone.
    BV::Testing::GLTestContext context;
    // Rows from the bottom: [R G] then [B W].
    std::unique_ptr<BV::TextureOpenGL> source = makeTexture(2, 2, {RED, GREEN, BLUE, WHITE});
};

}  // namespace

// The low two bits of the transform count quarter turns, 4 flips vertically and 8 horizontally.
// Flipping both ways equals half a turn, so row 12 repeats row 2 and row 14 repeats row 0.
TEST(TextureOrientation, RectTransformsMatchTheTable) {
    const float table[16][8] = {
        {0, 0, 1, 0, 1, 1, 0, 1}, {1, 0, 1, 1, 0, 1, 0, 0}, {1, 1, 0, 1, 0, 0, 1, 0}, {0, 1, 0, 0, 1, 0, 1, 1},
        {0, 1, 1, 1, 1, 0, 0, 0}, {1, 1, 1, 0, 0, 0, 0, 1}, {1, 0, 0, 0, 0, 1, 1, 1}, {0, 0, 0, 1, 1, 1, 1, 0},
        {1, 0, 0, 0, 0, 1, 1, 1}, {0, 0, 0, 1, 1, 1, 1, 0}, {0, 1, 1, 1, 1, 0, 0, 0}, {1, 1, 1, 0, 0, 0, 0, 1},
        {1, 1, 0, 1, 0, 0, 1, 0}, {0, 1, 0, 0, 1, 0, 1, 1}, {0, 0, 1, 0, 1, 1, 0, 1}, {1, 0, 1, 1, 0, 1, 0, 0}};
    for (std::uint32_t t = 0; t < 16; ++t) {
        const TextureOrientation orientation{BV::RectTransform(t)};
        for (int i = 0; i < 8; ++i)
            EXPECT_EQ(orientation.data()[i], table[t][i]) << "transform " << t << " value " << i;
    }
    // The constructor undoes the turn that the transform describes, so one quarter turn matches
    // Rotate270 and three match Rotate90.
    EXPECT_EQ(TextureOrientation(BV::RectTransform(1)), TextureOrientation().rotate(Rotation::Rotate270));
    EXPECT_EQ(TextureOrientation(BV::RectTransform(3)), TextureOrientation().rotate(Rotation::Rotate90));
    // Transforms in an array add up: one quarter turn and then three make a full circle, which is
    // the upright orientation. An empty array gives the same.
    BV::RectTransformArray both;
    both.values[0] = BV::RectTransform(1);
    both.values[1] = BV::RectTransform(3);
    both.count = 2;
    EXPECT_EQ(TextureOrientation(both), TextureOrientation());
    EXPECT_EQ(TextureOrientation(BV::RectTransformArray{}), TextureOrientation());
}

TEST(TextureOrientation, TheSharedPointTransformTurnsClockwiseThenFlips) {
    // The NV21 converters' quad: the routine itself takes the quarter turns as
    // given; only the orientation constructors undo them.
    struct Case {
        std::uint32_t code;
        std::array<float, 8> expected;
    };
    // Code 5 pins the order of the steps. The first point (0, 1) turns clockwise to (1, 1) and
    // then flips vertically to (1, 0); flipping first would end at (0, 1).
    for (const Case& c :
         {Case{0, {0, 1, 0, 0, 1, 0, 1, 1}}, Case{1, {1, 1, 0, 1, 0, 0, 1, 0}}, Case{2, {1, 0, 1, 1, 0, 1, 0, 0}},
          Case{3, {0, 0, 1, 0, 1, 1, 0, 1}}, Case{5, {1, 0, 0, 0, 0, 1, 1, 1}}, Case{8, {1, 1, 1, 0, 0, 0, 0, 1}}}) {
        // transformPoints works in place, so each case starts from a fresh copy of the quad.
        std::array<float, 8> points{0, 1, 0, 0, 1, 0, 1, 1};
        TextureOrientation::transformPoints(BV::RectTransform(c.code), points.data(), points.size());
        EXPECT_EQ(points, c.expected) << "code " << c.code;
    }
}

TEST(TextureOrientation, RotateMirrorAndCrop) {
    const TextureOrientation upright;
    EXPECT_EQ(upright.rotate(Rotation::Rotate90).corners(), corners({0, 1, 0, 0, 1, 0, 1, 1}));
    EXPECT_EQ(upright.mirror(Mirroring::Horizontal).corners(), corners({1, 0, 0, 0, 0, 1, 1, 1}));
    EXPECT_EQ(upright.mirror(Mirroring::Vertical).corners(), corners({0, 1, 1, 1, 1, 0, 0, 0}));
    // Rotation 9 and mirroring 2 match no handled case and leave the corners as they were.
    EXPECT_EQ(upright.rotate(static_cast<Rotation>(9)), upright);
    EXPECT_EQ(upright.mirror(static_cast<Mirroring>(2)), upright);
    // Aspect fill scales 1280x720 by 1280/720 to cover the height, making it about 2275.6 wide.
    // The 720 visible columns are 0.3164 of that, which leaves a margin of 0.3418 on either side;
    // the height is used in full.
    const auto cropped = upright.cropTextureWithScreen(1280, 720, 720, 1280);
    EXPECT_NEAR(cropped.corners()[0].x, 0.341796875f, 1e-6f);
    EXPECT_NEAR(cropped.corners()[1].x, 0.658203125f, 1e-6f);
    EXPECT_EQ(cropped.corners()[2].y, 1.0f);
    EXPECT_EQ(BV::OpenGL::getRotation(0), Rotation::Rotate0);
    // Negative angles are not wrapped round: -90 gives no turn rather than 270.
    EXPECT_EQ(BV::OpenGL::getRotation(-90), Rotation::Rotate0);
    EXPECT_EQ(BV::OpenGL::getRotation(270), Rotation::Rotate270);
}

TEST(TextureOrientation, InputToOutputCropsOnlyWhenTheRatiosDiffer) {
    auto input = std::make_shared<BV::ImageObjC>(1280, 720, BV::ColorSpace::Red, false);
    auto portrait = std::make_shared<BV::ImageObjC>(720, 1280, BV::ColorSpace::Red, false);
    // A quarter turn makes the 1280x720 input 720x1280, the exact shape of the output, so nothing
    // is cropped and only the rotation remains.
    BV::OpenGL::Transform turn{Rotation::Rotate90, Mirroring::None};
    EXPECT_EQ(BV::OpenGL::getInputToOutputOrientation(input, portrait, turn),
              TextureOrientation().rotate(Rotation::Rotate90));
    // Without the turn the landscape input has to be cropped to fill the portrait output, so the
    // corners must differ from the upright ones.
    BV::OpenGL::Transform straight{Rotation::Rotate0, Mirroring::None};
    EXPECT_NE(BV::OpenGL::getInputToOutputOrientation(input, portrait, straight), TextureOrientation());
}

TEST_F(Drawing, OrientationsTurnAndMirrorTheDrawnTexture) {
    struct Case {
        TextureOrientation orientation;
        std::vector<Pixel> expected;
    };
    const TextureOrientation upright;
    // With Rotate90 the bottom left corner samples (0, 1), the source's top left, so BLUE is read
    // first and the picture turns anticlockwise.
    for (const Case& c : {Case{upright, {RED, GREEN, BLUE, WHITE}},
                          Case{upright.mirror(Mirroring::Horizontal), {GREEN, RED, WHITE, BLUE}},
                          Case{upright.mirror(Mirroring::Vertical), {BLUE, WHITE, RED, GREEN}},
                          Case{upright.rotate(Rotation::Rotate90), {BLUE, RED, WHITE, GREEN}},
                          Case{upright.rotate(Rotation::Rotate180), {WHITE, BLUE, GREEN, RED}}}) {
        const auto pixels = drawAndRead(2, 2, [&] { BV::OpenGL::renderTexture(source->getId(), c.orientation, 1.0f); });
        EXPECT_EQ(pixels, c.expected);
    }
}

TEST_F(Drawing, CroppingKeepsTheMiddleOfTheWiderSource) {
    // 4x1 source [R G B W] onto 2x1: aspect fill keeps the middle two columns.
    auto wide = makeTexture(4, 1, {RED, GREEN, BLUE, WHITE});
    // The crop keeps u from 0.25 to 0.75. The two output pixels then sample at 0.375 and 0.625,
    // the exact centres of the second and third texels, so filtering cannot mix in a neighbour.
    const auto orientation = TextureOrientation().cropTextureWithScreen(4, 1, 2, 1);
    const auto pixels = drawAndRead(2, 1, [&] { BV::OpenGL::renderTexture(wide->getId(), orientation, 1.0f); });
    EXPECT_EQ(pixels, (std::vector<Pixel>{GREEN, BLUE}));
}

TEST_F(Drawing, TransformMatrixAndSwappedDrawer) {
    glm::mat3 identity(1.0f);
    EXPECT_EQ(BV::ShDrawTexture::transformedCorners(identity), TextureOrientation());
    // glm matrices are indexed by column first: [0][0] scales x and [2][0] shifts it, so u becomes
    // 1 - u. The shift brings the result back into the range 0 to 1.
    glm::mat3 mirrorX(1.0f);
    mirrorX[0][0] = -1.0f;
    mirrorX[2][0] = 1.0f;
    auto pixels = drawAndRead(2, 2, [&] { BV::OpenGL::renderTexture(source->getId(), mirrorX, 1.0f); });
    EXPECT_EQ(pixels, (std::vector<Pixel>{GREEN, RED, WHITE, BLUE}));
    // The drawer for swapped channels exchanges red and blue and leaves the picture's geometry
    // alone.
    pixels = drawAndRead(
        2, 2, [&] { BV::OpenGL::getShDrawTexture(true)->renderTexture(source->getId(), TextureOrientation(), 1.0f); });
    EXPECT_EQ(pixels[0], BLUE);  // red drawn as blue
    EXPECT_EQ(pixels[2], RED);
}

TEST_F(Drawing, AlphaZeroKeepsTheTexturesAlpha) {
    auto translucent = makeTexture(1, 1, {Pixel{200, 100, 50, 64}});
    // The overload taking an orientation and an opacity of 1 writes full alpha, although the
    // texel's own alpha is 64.
    auto opaque =
        drawAndRead(1, 1, [&] { BV::OpenGL::renderTexture(translucent->getId(), TextureOrientation(), 1.0f); });
    EXPECT_EQ(opaque[0][3], 255);
    const float uv[] = {0, 0, 1, 0, 1, 1, 0, 1};
    const float positions[] = {-1, -1, 1, -1, 1, 1, -1, 1, 7};  // the odd fifth pair is not drawn
    auto kept = drawAndRead(1, 1, [&] {
        BV::OpenGL::renderTexture(translucent->getId(), BV::Span<const float>(positions, 9),
                                  BV::Span<const float>(uv, 8), GL_TRIANGLE_FAN, true);
    });
    // The colour must stay as it was too: had it been blended over an empty target by alpha 64,
    // the 200 would have come out near 50.
    EXPECT_EQ(kept[0], (Pixel{200, 100, 50, 64}));
}

// Every array form draws the quad given by the positions with the texture
// part given by the coordinates: here the right texel over the left half.
TEST_F(Drawing, ArrayFormsTakePositionsThenTextureCoordinates) {
    auto stripes = makeTexture(2, 1, {RED, GREEN});
    // The quad covers only the left half of the target, and its u range of 0.5 to 1 covers only
    // the green texel. If an overload took the two arrays in the wrong order, the quad would miss
    // the left pixel.
    const float positions[] = {-1, -1, 0, -1, 0, 1, -1, 1};
    const float uvs[] = {0.5f, 0, 1, 0, 1, 1, 0.5f, 1};
    const std::vector<glm::vec2> glmPositions = {{-1, -1}, {0, -1}, {0, 1}, {-1, 1}};
    const std::vector<glm::vec2> glmUvs = {{0.5f, 0}, {1, 0}, {1, 1}, {0.5f, 1}};
    const std::vector<glh::vec2> glhPositions = {{-1, -1}, {0, -1}, {0, 1}, {-1, 1}};
    const std::vector<glh::vec2> glhUvs = {{0.5f, 0}, {1, 0}, {1, 1}, {0.5f, 1}};
    const std::pair<const char*, std::function<void()>> forms[] = {
        {"floats",
         [&] {
             BV::OpenGL::renderTexture(stripes->getId(), BV::Span<const float>(positions, 8),
                                       BV::Span<const float>(uvs, 8), GL_TRIANGLE_FAN, false);
         }},
        {"glm",
         [&] {
             // Span lengths count elements, so four vectors here describe the same quad as the
             // eight floats above.
             BV::OpenGL::renderTexture(stripes->getId(), BV::Span<const glm::vec2>(glmPositions.data(), 4),
                                       BV::Span<const glm::vec2>(glmUvs.data(), 4), GL_TRIANGLE_FAN, false);
         }},
        {"glh",
         [&] {
             BV::OpenGL::renderTexture(stripes->getId(), BV::Span<const glh::vec2>(glhPositions.data(), 4),
                                       BV::Span<const glh::vec2>(glhUvs.data(), 4), GL_TRIANGLE_FAN, false);
         }},
    };
    for (const auto& [name, draw] : forms) {
        SCOPED_TRACE(name);
        const auto pixels = drawAndRead(2, 1, draw);
        EXPECT_EQ(pixels[0], GREEN);
        // The right pixel lies outside the quad and keeps the cleared value.
        EXPECT_EQ(pixels[1], (Pixel{0, 0, 0, 0}));
    }
}

TEST_F(Drawing, ContextDrawersAreSharedAndReleasedByClear) {
    // The context owns one drawer for each swap setting and hands out the same pointer every time,
    // so callers must not delete it.
    BV::ShDrawTexture* plain = BV::OpenGL::getShDrawTexture(false);
    EXPECT_EQ(plain, BV::OpenGL::getShDrawTexture(false));
    EXPECT_NE(plain, BV::OpenGL::getShDrawTexture(true));
    EXPECT_NE(plain->getProgram(), 0u);
    // After this call the pointer in plain dangles; only the context's slot may be looked at.
    BV::OpenGL::clearResources();
    EXPECT_FALSE(BV::BrevantCoreContext::getContext(true)->textureDrawerSlot(false));
}

TEST_F(Drawing, BlurAveragesAndLinesDraw) {
    EXPECT_EQ(BV::ShDrawBlurredTexture::fileNameFor(BV::ShDrawBlurredTexture::Average, 1),
              "/shaders/common/drawTextureBlurAverage1x1.glsl");
    // A blur type outside the enum is refused in the constructor, before there is a drawer to use.
    EXPECT_THROW(BV::ShDrawBlurredTexture(static_cast<BV::ShDrawBlurredTexture::BlurType>(5), 3, false),
                 BV::FilterException);
    // Radius 2 averages three texels along the step, the texel itself and one on either side.
    BV::ShDrawBlurredTexture blur(BV::ShDrawBlurredTexture::AverageTwoPasses, 2, false);
    ASSERT_NE(blur.getProgram(), 0u);
    auto stripes = makeTexture(3, 1, {Pixel{0, 0, 0, 255}, Pixel{255, 0, 0, 255}, Pixel{0, 0, 0, 255}});
    // The step is in texture coordinates, so one texel of a texture three wide is 1/3.
    blur.step = {1.0f / 3.0f, 0.0f};
    const auto pixels = drawAndRead(3, 1, [&] { blur.renderTexture(stripes->getId(), TextureOrientation(), 1.0f); });
    EXPECT_NEAR(pixels[1][0], 85, 2);  // (0 + 255 + 0) / 3

    // On a target four rows high, y = 0.1 lands at 2.2, inside the third row; y = 0 would fall on
    // the border between two rows. Three of the four pixels are enough, because GL's line rules
    // may leave out an end pixel.
    const auto lines = drawAndRead(4, 4, [&] {
        BV::OpenGL::renderLines({glh::vec2{-1, 0.1f}, glh::vec2{1, 0.1f}}, glh::vec3{0, 1, 0});
    });
    int green = 0;
    for (const Pixel& p : lines)
        green += p[1] == 255;
    EXPECT_GE(green, 3);
    // Switched off first, so the check below shows that renderLines3D itself turns the depth test
    // on and leaves it on. A caller who needs it off must disable it again.
    glDisable(GL_DEPTH_TEST);
    glh::matrix4 identity;
    BV::OpenGL::renderLines3D({glh::vec3{-1, 0, 0}, glh::vec3{1, 0, 0}}, {glh::vec3{1, 0, 0}, glh::vec3{1, 0, 0}},
                              identity);
    EXPECT_TRUE(glIsEnabled(GL_DEPTH_TEST));
}

TEST_F(Drawing, ABlurDrawerDeletesEveryProgramItLinks) {
    // Built from the plain file first, then from the blur file: neither
    // program may outlive the drawer.
    BV::Testing::GLCallCounter calls;
    {
        BV::ShDrawBlurredTexture blur(BV::ShDrawBlurredTexture::Average, 2, true);
        ASSERT_NE(blur.getProgram(), 0u);
        EXPECT_EQ(calls.counts().createProgram, 2u);
        EXPECT_EQ(calls.counts().deleteProgram, 1u) << "the plain program is still alive";
    }
    EXPECT_EQ(calls.counts().deleteProgram, calls.counts().createProgram);
}

// Draws that cannot be made draw nothing and leave no GL error: a colour list shorter than
// its points, a quad whose attribute the program does not have, and a crop of an empty size
// (which keeps the orientation as it was).
TEST_F(Drawing, DrawsThatCannotBeMadeDrawNothing) {
    BV::Testing::LogCapture log;
    const glh::matrix4 identity;
    // -1 is what GL reports as the location of an attribute that a program lacks. Passed on as an
    // unsigned index it would raise GL_INVALID_VALUE, which the error check in the loop would
    // catch.
    const std::pair<const char*, std::function<void()>> draws[] = {
        {"fewer colours than points",
         [&] {
             BV::OpenGL::renderLines3D({glh::vec3{-1, 0, 0}, glh::vec3{1, 0, 0}}, {glh::vec3{1, 0, 0}}, identity);
         }},
        {"quad without a position attribute", [] { BV::OpenGL::renderQuad(-1); }},
        {"UV quad without a UV attribute", [] { BV::OpenGL::renderUVQuad(0, -1); }},
    };
    for (const auto& [name, draw] : draws) {
        SCOPED_TRACE(name);
        for (const Pixel& pixel : drawAndRead(4, 4, draw))
            EXPECT_EQ(pixel, (Pixel{0, 0, 0, 0}));
        // Read after each draw, so that an error is reported under the name of the draw that
        // caused it.
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    }
    EXPECT_EQ(log.count("CORE: renderLines3D needs one colour per point"), 1u);
    // Each set is source width and height, then screen width and height. They cover a zero source
    // width, an empty screen and a negative source height, none of which gives a usable ratio.
    for (const auto& sizes : {std::array{0, 1, 2, 1}, std::array{4, 1, 0, 0}, std::array{4, -1, 2, 1}})
        EXPECT_EQ(TextureOrientation().cropTextureWithScreen(sizes[0], sizes[1], sizes[2], sizes[3]).corners(),
                  TextureOrientation().corners());
}

// Every blur file the drawer names spreads a one-texel impulse over exactly its
// kernel: a box of k x k texels, or k texels along the step for the two-pass
// form, each getting 1/k^2 or 1/k of the impulse; channel swapping still applies.
TEST_F(Drawing, EachBlurFileAveragesItsOwnKernel) {
    using Blur = BV::ShDrawBlurredTexture;
    struct Case {
        Blur::BlurType type;
        int radius;
        bool swapRedBlue;
    };
    const Case cases[] = {{Blur::Average, 1, false},          {Blur::Average, 2, false},
                          {Blur::Average, 3, false},          {Blur::AverageTwoPasses, 1, false},
                          {Blur::AverageTwoPasses, 2, false}, {Blur::AverageTwoPasses, 3, true}};
    // The widest kernel, at radius 3, reaches two texels from the centre and covers 1 to 5 of 0 to
    // 6, so the texture's edges never affect the result.
    constexpr int SIDE = 7, CENTRE = 3;
    std::vector<Pixel> impulse(SIDE * SIDE, Pixel{0, 0, 0, 255});
    impulse[CENTRE * SIDE + CENTRE] = RED;
    auto source = makeTexture(SIDE, SIDE, impulse);
    for (const Case& c : cases) {
        SCOPED_TRACE(Blur::fileNameFor(c.type, c.radius) + (c.swapRedBlue ? " swapped" : ""));
        Blur blur(c.type, c.radius, c.swapRedBlue);
        ASSERT_NE(blur.getProgram(), 0u);
        const bool twoPasses = c.type == Blur::AverageTwoPasses;
        // The two-pass form blurs along its step only, so a horizontal step spreads the impulse
        // along one row; the box form needs the texel size in both directions.
        blur.step = {1.0f / SIDE, twoPasses ? 0.0f : 1.0f / SIDE};
        const auto pixels =
            drawAndRead(SIDE, SIDE, [&] { blur.renderTexture(source->getId(), TextureOrientation(), 1.0f); });
        // Radius 3 gives half = 2 and k = 5: a share of 51 for the two-pass form and 10.2 for the
        // box. Radius 1 gives k = 1, which copies the impulse unchanged.
        const int half = c.radius - 1, k = 2 * half + 1;
        const double share = 255.0 / (twoPasses ? k : k * k);
        // Swapping moves the red impulse to blue, so its share is looked for in channel 2.
        const int channel = c.swapRedBlue ? 2 : 0;
        for (int y = 0; y < SIDE; ++y)
            for (int x = 0; x < SIDE; ++x) {
                const bool covered =
                    std::abs(x - CENTRE) <= half && (twoPasses ? y == CENTRE : std::abs(y - CENTRE) <= half);
                const Pixel& p = pixels[y * SIDE + x];
                // The tolerance of 1 allows for rounding to 8 bits: a share of 10.2 can be stored
                // only as a whole number.
                EXPECT_NEAR(p[channel], covered ? share : 0.0, 1.0) << x << ", " << y;
                // 2 - channel is the other one of red and blue; together with green it must stay
                // at zero, so nothing leaks between channels.
                EXPECT_EQ(p[2 - channel] + p[1], 0) << x << ", " << y;
                EXPECT_EQ(p[3], 255);
            }
    }
}
