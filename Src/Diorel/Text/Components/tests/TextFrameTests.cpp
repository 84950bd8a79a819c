// The text's frame pipeline over the glyph loader: what each change redoes, pixel-exact
// sizes, the layout square, the mesh's quads in order, fill coordinates, and sizes that
// would break the arithmetic.

#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <cstring>
#include <functional>
#include <limits>

#include "Src/Diorel/Text/Components/tests/TextTestSupport.h"
#include "Src/Diorel/Components/Visuals/ScreenTransform.h"
#include "Src/Diorel/Primitives/Material.h"
#include "Src/Diorel/Primitives/Mesh.h"
#include "Src/Diorel/Primitives/Pass/Pass.h"
#include "Src/Diorel/Rendering/ProxyTextureProvider.h"
#include "Src/Diorel/Resources/tests/TextureTestSupport.h"

namespace BV::Diorel::Components {
namespace {

using Testing::TextScene;

// One vertex as the text mesh stores it, nine floats in a row. The tests copy raw mesh bytes into
// this struct and also point attribute cursors at its fields with offsetof, so the field order is
// part of the check: moving a field would make every later assertion read another attribute.
struct Vertex {
    glm::vec3 position;
    glm::vec2 atlas;
    glm::vec2 fill;
    float identifier;
    float distance;
};
// 3 + 2 + 2 + 1 + 1 floats with no padding. Any padding would shift each vertex after the first
// when the mesh bytes are copied over.
static_assert(sizeof(Vertex) == 9 * sizeof(float));

// Reinterprets the mesh's byte buffer as vertices. The byte count divided by the 36-byte vertex
// gives the length, and the memcpy avoids reading through a cast pointer. The result is a copy, so
// it stays as it was when the mesh is rebuilt.
std::vector<Vertex> verticesOf(const Primitives::Mesh& mesh) {
    std::vector<Vertex> out(mesh.vertices.size() / sizeof(Vertex));
    std::memcpy(out.data(), mesh.vertices.data(), out.size() * sizeof(Vertex));
    return out;
}

// Runs several frames per kind of change and compares the runtime's three work counters with
// running totals. Every first frame does all the work once, so each list starts at 1, and a number
// that repeats means the frame reused what was there.
TEST(TextFrame, RedoesOnlyWhatChangedSinceTheLastFrameThatCausedWork) {
    struct Case {
        const char* change;
        // Called before each frame with the frame number counted from 1, so a setter that tests
        // for 2 or more changes its value on the second frame and then holds it.
        std::function<void(Text&, int frame)> apply;
        std::vector<uint32_t> reloads, relayouts, rebuilds;  // totals after frames 1..n
    };
    // A colour change costs only a mesh rebuild, while a size change also reloads and lays out
    // again. Letter spacing is compared with the last frame that did work, not with the previous
    // one: frame 1 works at 4e-7, frame 3 is 8e-7 away and does nothing, frame 4 is 1.2e-6 away
    // and does. Frame 7 is then the next. Compared frame to frame, the drift would never reach the
    // tolerance.
    const Case cases[] = {
        {"nothing", [](Text&, int) {}, {1, 1, 1}, {1, 1, 1}, {1, 1, 1}},
        {"colour",
         [](Text& t, int f) { t.getTextFill()->setColor(glm::vec4(1.0f, 0.0f, 0.0f, f >= 2 ? 0.5f : 1.0f)); },
         {1, 1, 1},
         {1, 1, 1},
         {1, 2, 2}},
        {"size", [](Text& t, int f) { t.setSize(f >= 2 ? 40 : 48); }, {1, 2, 2}, {1, 2, 2}, {1, 2, 2}},
        // 4e-7 a frame crosses the 1e-6 tolerance every third frame.
        {"letter spacing",
         [](Text& t, int f) { t.setLetterSpacing(4e-7f * static_cast<float>(f)); },
         {1, 1, 1, 1, 1, 1, 1},
         {1, 1, 1, 2, 2, 2, 3},
         {1, 1, 1, 2, 2, 2, 3}},
    };
    for (const Case& c : cases) {
        // A new scene for each case starts the counters from zero.
        TextScene s;
        s.text->setText("Hi");
        // The length of the reloads list sets how many frames run, and the other two lists are
        // indexed by the same number, so all three must be equally long.
        for (std::size_t f = 0; f < c.reloads.size(); ++f) {
            c.apply(*s.text, static_cast<int>(f + 1));
            EXPECT_TRUE(s.frame(Testing::orthographicCamera())) << c.change;
            EXPECT_EQ(s.runtime.reloads, c.reloads[f]) << c.change << " frame " << f + 1;
            EXPECT_EQ(s.runtime.relayouts, c.relayouts[f]) << c.change << " frame " << f + 1;
            EXPECT_EQ(s.runtime.rebuilds, c.rebuilds[f]) << c.change << " frame " << f + 1;
        }
    }
}

// Checks the layout square used without a screen rectangle, then which model matrices and camera
// sizes keep a text with a screen rectangle pixel-exact. A pixel size of 0 stands for text that is
// not drawn pixel-exact.
TEST(TextFrame, LaysOutInItsSquareAndDrawsPixelExactOnlyUntransformed) {
    TextScene s;
    s.text->setText("Hi");
    // No screen transform: a square of half-side size / 32 / 2 (size / 64 / 2 legacy).
    for (auto [legacy, half] : {std::pair{false, 0.75f}, {true, 0.375f}}) {
        // At a text size of 48 the half side is 48 / 32 / 2 = 0.75, and 48 / 64 / 2 = 0.375 in
        // legacy mode. The bottom is negative because the square is centred on the origin.
        ASSERT_TRUE(s.frame(Testing::orthographicCamera(), glm::mat4(1.0f), nullptr, legacy));
        EXPECT_FLOAT_EQ(s.state.layoutRect.right, half);
        EXPECT_FLOAT_EQ(s.state.layoutRect.bottom, -half);
        EXPECT_EQ(s.state.pixelSize, 0u);
    }

    // Passing a rectangle is what makes the text a candidate for pixel-exact drawing. The frames
    // above passed null and got a pixel size of 0.
    const Rect screen(-4.0f, -1.0f, 4.0f, 1.0f);
    struct Case {
        const char* name;
        glm::mat4 model;
        float orthographicSize;
        uint32_t pixelSize;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Only translation keeps the glyphs aligned with the pixels. There the em is 48 / 32 = 1.5
    // units and the camera shows 20 units over 640 pixels, so 1.5 * 32 = 48 pixels. A camera size
    // of zero or NaN gives no usable ratio and turns pixel-exact drawing off, while a tiny one
    // asks for an enormous glyph and is held at 2048.
    const Case cases[] = {
        {"translation", glm::translate(glm::mat4(1.0f), glm::vec3(3.0f, -2.0f, 1.0f)), 20.0f, 48},
        {"rotation", glm::rotate(glm::mat4(1.0f), 0.1f, glm::vec3(0, 0, 1)), 20.0f, 0},
        {"scale", glm::scale(glm::mat4(1.0f), glm::vec3(2.0f)), 20.0f, 0},
        {"zero orthographic size", glm::mat4(1.0f), 0.0f, 0},
        {"NaN orthographic size", glm::mat4(1.0f), nan, 0},
        {"tiny orthographic size", glm::mat4(1.0f), 1e-6f, 2048},
    };
    for (const Case& c : cases) {
        // One scene goes through all the rows, so the pixel size has to be worked out again each
        // frame: a 48 left over from the translation row would fail the rotation row.
        s.frame(Testing::orthographicCamera(c.orthographicSize), c.model, &screen);
        EXPECT_EQ(s.state.pixelSize, c.pixelSize) << c.name;
        EXPECT_TRUE(std::isfinite(s.runtime.glyphScale)) << c.name;
    }
}

// Counts and orders the quads of a two-glyph text with every decoration on. The quads share one
// mesh and are drawn in index order, so whatever comes later covers what came before.
TEST(TextFrame, MeshHoldsBackgroundShadowsOutlinesAndGlyphsInOrder) {
    TextScene s;
    s.text->setText("Hi");
    s.text->getDropshadowSettings()->setEnabled(true);
    s.text->getOutlineSettings()->setEnabled(true);
    s.text->getBackgroundSettings()->setEnabled(true);
    ASSERT_TRUE(s.frame(Testing::orthographicCamera()));
    ASSERT_TRUE(s.runtime.mesh);
    const auto& mesh = *s.runtime.mesh;
    // One background quad plus two each for shadows, outlines and glyphs makes 7 quads: 7 * 4 = 28
    // vertices and 7 * 6 = 42 indices.
    EXPECT_EQ(mesh.getTotalVertexCount(), 28u);
    EXPECT_EQ(mesh.indexType, Primitives::IndexType::UInt16);
    const std::vector<uint16_t> indices = mesh.getIndices();
    ASSERT_EQ(indices.size(), 42u);
    // Each quad is two triangles sharing the diagonal from its first to its third vertex.
    EXPECT_EQ(std::vector<uint16_t>(indices.begin(), indices.begin() + 6), (std::vector<uint16_t>{0, 1, 2, 0, 2, 3}));
    // The last quad starts at vertex 6 * 4 = 24 and its last index is the fourth corner, 24 + 3 =
    // 27.
    EXPECT_EQ(indices[41], 27u);
    const auto vertices = verticesOf(mesh);
    // The identifier of each quad in mesh order: 0.4 for the background, 0.2 for the shadows, 0.3
    // for the outlines and 0 for the glyphs themselves. All four vertices of a quad carry the same
    // value, so it does not vary across the quad.
    const float order[] = {0.4f, 0.2f, 0.2f, 0.3f, 0.3f, 0.0f, 0.0f};
    for (std::size_t q = 0; q < 7; ++q)
        for (std::size_t v = 0; v < 4; ++v)
            EXPECT_FLOAT_EQ(vertices[q * 4 + v].identifier, order[q]) << q;
    // Vertices 12 to 19 are the two outline quads, after one background and two shadow quads. (v -
    // 12) / 4 turns the vertex into its glyph: 12 to 15 give glyph 0, 16 to 19 give glyph 1. Each
    // must carry its own glyph's outline distance.
    for (std::size_t v = 12; v < 20; ++v)
        EXPECT_FLOAT_EQ(vertices[v].distance, s.runtime.layout->glyphs[(v - 12) / 4].textures->outlineDistance);
}

TEST(TextFrame, ShadowMovesAQuarterEmPerUnitOfOffset) {
    // At size 48 an em is 1.5 units and a quarter of it 0.375, so the expected 0.09375 corresponds
    // to an offset of 0.25. Legacy units are half as large, which halves the shift.
    for (auto [legacy, shift] : {std::pair{false, 0.09375f}, {true, 0.046875f}}) {
        TextScene s;
        s.text->setText("I");
        s.text->getDropshadowSettings()->setEnabled(true);
        ASSERT_TRUE(s.frame(Testing::perspectiveCamera(), glm::mat4(1.0f), nullptr, legacy));
        const auto vertices = verticesOf(*s.runtime.mesh);
        // One shadow quad and one glyph quad. The size must be asserted first, since the loop
        // below indexes up to vertex 7.
        ASSERT_EQ(vertices.size(), 8u);
        // Vertex v of the shadow pairs with vertex 4 + v of the glyph. The subtractions are turned
        // round between x and y because the shadow moves right and down, so both differences come
        // out positive.
        for (std::size_t v = 0; v < 4; ++v) {
            EXPECT_NEAR(vertices[v].position.x - vertices[4 + v].position.x, shift, 1e-5f) << legacy;
            EXPECT_NEAR(vertices[4 + v].position.y - vertices[v].position.y, shift, 1e-5f) << legacy;
        }
    }
}

// Draws a pixel-exact text at a position off the grid and converts each corner back to pixels,
// where it must be a whole number.
TEST(TextFrame, PixelExactCornersLandOnThePixelGrid) {
    TextScene s;
    s.text->setText("Hg");
    const Rect screen(-4.0f, -1.0f, 4.0f, 1.0f);
    // 0.013 units is about 0.42 of a pixel and 0.0071 about 0.23, so corners that merely followed
    // the model matrix would miss the grid on both axes.
    const glm::mat4 model = glm::translate(glm::mat4(1.0f), glm::vec3(0.013f, 0.0071f, 0.0f));
    ASSERT_TRUE(s.frame(Testing::orthographicCamera(), model, &screen));
    // Without this the loop could be measuring text that was never meant to be snapped.
    ASSERT_NE(s.state.pixelSize, 0u);
    const float pixel = 20.0f / 640.0f;
    for (const Vertex& v : verticesOf(*s.runtime.mesh)) {
        // Undoes the vertex shader's part by hand: adding the model translation gives world space,
        // adding 10 moves the origin to the edge of the 20-unit view, and dividing by 0.03125
        // units per pixel gives pixels.
        const float x = (v.position.x + model[3][0] + 10.0f) / pixel;
        const float y = (v.position.y + model[3][1] + 10.0f) / pixel;
        EXPECT_NEAR(x, std::round(x), 2e-3f);
        EXPECT_NEAR(y, std::round(y), 2e-3f);
    }
}

// Calls the fill coordinate function directly with a zone 4 units wide and 2 high. Differences
// between corners are compared in most checks, so they hold wherever the tiling starts.
TEST(TextFrame, FillCoordinatesSpreadOverTheirZone) {
    Testing::MemoryBackend backend;
    const auto provider = [](uint32_t w, uint32_t h) {
        Rendering::TextureCreationDescriptor d;
        d.width = w;
        d.height = h;
        return std::make_shared<Resources::ProxyTextureProvider>(nullptr, std::make_shared<Testing::MemoryTexture>(d));
    };
    // Corners run top left, bottom left, bottom right, top right. Hence out[2] - out[1] measures
    // across the zone and out[0] - out[1] measures up it.
    const std::array<glm::vec2, 4> corners{glm::vec2(0, 2), glm::vec2(0, 0), glm::vec2(4, 0), glm::vec2(4, 2)};
    const glm::vec4 zone(0, 0, 4, 2);
    std::array<glm::vec2, 4> out{};
    // Rect, Stretch, one tile: the zone's edges at 0 and 1.
    auto square = provider(8, 8);
    computeFillTexCoords(0, square.get(), zone, corners, out, 2, 1.0f, 1.0f, glm::mat4(1.0f), glm::mat4(1.0f));
    EXPECT_FLOAT_EQ(out[1].x, 0.0f);
    EXPECT_FLOAT_EQ(out[2].x, 1.0f);
    EXPECT_FLOAT_EQ(out[0].y - out[1].y, 1.0f);
    // Fit Width over a 2:1 zone and a square texture: two tiles across, one high.
    computeFillTexCoords(0, square.get(), zone, corners, out, 4, 2.0f, 1.0f, glm::mat4(1.0f), glm::mat4(1.0f));
    // Two tiles over a width of 4 make each tile 2 units wide. A square texture makes it 2 units
    // high as well, which fills the zone's height of 2 exactly once.
    EXPECT_FLOAT_EQ(out[2].x - out[1].x, 2.0f);
    EXPECT_FLOAT_EQ(out[0].y - out[1].y, 1.0f);
    // A texture of no size keeps the tile count on both axes; no texture gives zeros.
    auto empty = provider(0, 0);
    computeFillTexCoords(0, empty.get(), zone, corners, out, 4, 3.0f, 1.0f, glm::mat4(1.0f), glm::mat4(1.0f));
    EXPECT_FLOAT_EQ(out[2].x - out[1].x, 3.0f);
    EXPECT_FLOAT_EQ(out[0].y - out[1].y, 3.0f);
    // The output array is shared by all these calls, so the zeros have to be written; returning
    // early would leave the previous coordinates in place.
    computeFillTexCoords(0, nullptr, zone, corners, out, 4, 3.0f, 1.0f, glm::mat4(1.0f), glm::mat4(1.0f));
    EXPECT_EQ(out[2], glm::vec2(0.0f));
}

// Writes one quad at a time through setupQuad into a plain array, with no scene or mesh around it,
// and checks every attribute of the four vertices.
TEST(TextFrame, QuadTakesAtlasCornersInWorldUnitsAndAlwaysFourVertices) {
    const glm::vec4 atlas(0.25f, 0.5f, 0.125f, 0.25f);
    // The atlas rectangle is a corner plus a size, so its far corner is (0.25 + 0.125, 0.5 + 0.25)
    // = (0.375, 0.75).
    const float u = atlas.x, v = atlas.y, du = atlas.z, dv = atlas.w;
    struct Case {
        const char* name;
        bool rotated;
        std::vector<glm::vec2> corners;
        std::array<glm::vec2, 4> uv;
        std::array<glm::vec2, 4> positions;
    };
    const std::vector<glm::vec2> box{glm::vec2(0, 4), glm::vec2(0, 0), glm::vec2(2, 0), glm::vec2(2, 4)};
    // The glyph's top takes v and its bottom v + dv, so v grows downwards in the atlas while y
    // grows upwards in the quad.
    const std::array<glm::vec2, 4> straight{glm::vec2(u, v), glm::vec2(u, v + dv), glm::vec2(u + du, v + dv),
                                            glm::vec2(u + du, v)};
    // In the rotated row the glyph lies on its side in the atlas: going from its bottom left to
    // its top left moves along u, from 0.25 to 0.375, and not along v. The positions stay those of
    // the upright glyph; only the coordinates turn.
    const Case cases[] = {
        {"unrotated", false, box, straight, {glm::vec2(0, 2), glm::vec2(0, 0), glm::vec2(1, 0), glm::vec2(1, 2)}},
        {"rotated",
         true,
         box,
         {glm::vec2(u + du, v), glm::vec2(u, v), glm::vec2(u, v + dv), glm::vec2(u + du, v + dv)},
         {glm::vec2(0, 2), glm::vec2(0, 0), glm::vec2(1, 0), glm::vec2(1, 2)}},
        // A short corner list is reported and still fills its four vertices.
        {"three corners",
         false,
         {glm::vec2(0, 4), glm::vec2(0, 0), glm::vec2(2, 0)},
         straight,
         {glm::vec2(0, 2), glm::vec2(0, 0), glm::vec2(1, 0), glm::vec2(0, 0)}},
    };
    Text::RuntimeState runtime;
    // Corners come in glyph units and are divided by this scale, so the 2 by 4 box becomes 1 by 2
    // in the expected positions.
    runtime.glyphScale = 2.0f;
    for (const Case& c : cases) {
        Infrastructure::GlyphTexture entry;
        // The reference has no live packer or texture behind it. The quad needs only its rotated
        // flag here, as the atlas coordinates are passed in separately.
        entry.texture = std::make_shared<Infrastructure::TexturePacker::PackedTextureRef>(
            std::weak_ptr<Infrastructure::TexturePacker>(), std::weak_ptr<Graphics::INativeTexture>(),
            BV::Rect<int>{8, 16, 4, 8}, c.rotated);
        // One vertex more than a quad needs, all zero, to show a write past the end.
        std::vector<Vertex> out(5);
        auto* base = reinterpret_cast<std::byte*>(out.data());
        const std::size_t stride = sizeof(Vertex);
        // Each cursor starts at its own field in the first vertex and steps a whole vertex at a
        // time, so five cursors fill the interleaved array side by side.
        AttributeCursor<glm::vec3> positions{base + offsetof(Vertex, position), stride};
        AttributeCursor<glm::vec2> texture0{base + offsetof(Vertex, atlas), stride};
        AttributeCursor<glm::vec2> texture1{base + offsetof(Vertex, fill), stride};
        AttributeCursor<float> identifiers{base + offsetof(Vertex, identifier), stride};
        AttributeCursor<float> distances{base + offsetof(Vertex, distance), stride};
        Text::setupQuad(runtime, glm::mat4(1.0f), &entry, atlas, nullptr, glm::vec4(0.0f), 1.0f, 2, 0, c.corners,
                        Text::CameraArgs(), false, 0.3f, 0.5f, positions, texture0, texture1, identifiers, distances);
        // The cursors must move on by exactly four vertices even when only three corners were
        // given, or all following quads would be out of step with the index buffer. The missing
        // corner lands at the origin and keeps its atlas coordinate.
        EXPECT_EQ(positions.at, base + 4 * stride) << c.name;
        EXPECT_EQ(distances.at, base + offsetof(Vertex, distance) + 4 * stride) << c.name;
        for (std::size_t i = 0; i < 4; ++i) {
            EXPECT_EQ(out[i].atlas, c.uv[i]) << c.name << ' ' << i;
            EXPECT_EQ(glm::vec2(out[i].position), c.positions[i]) << c.name << ' ' << i;
            EXPECT_EQ(out[i].position.z, 0.0f);
            EXPECT_EQ(out[i].fill, glm::vec2(0.0f)) << "no fill texture";
            EXPECT_FLOAT_EQ(out[i].identifier, 0.3f);
            EXPECT_FLOAT_EQ(out[i].distance, 0.5f);
        }
        EXPECT_EQ(out[4].identifier, 0.0f) << c.name << ": nothing past the quad";
    }
}

// Checks what updateMaterialState writes to the component's own pass, then switches the fill and
// updates the same pass again to see what is replaced and what stays.
TEST(TextFrame, PassStateFollowsTheComponentOnItsOwnPass) {
    TextScene s;
    s.text->onAwake();
    s.text->getOutlineSettings()->setEnabled(true);
    // An outline of size 0 still sets its define here, since this pass follows the enabled switch
    // and not the size.
    s.text->getOutlineSettings()->setSize(0.0f);
    // updateMaterialState takes its material from the runtime, and no frame has run to put one
    // there. The material exists only once onAwake has been called.
    s.runtime.material = s.text->getMaterials().front();
    auto& pass = *s.runtime.material->getPasses().front();
    // Turned on first so that the check below proves the update turns it off.
    pass.setDepthTest(true);
    s.text->updateMaterialState(s.runtime, true);
    EXPECT_TRUE(pass.hasDefine(PooledString("ENABLE_OUTLINE")));
    EXPECT_TRUE(pass.hasDefine(PooledString("ENABLE_SDF")));
    EXPECT_TRUE(pass.hasDefine(PooledString("MAIN_FILL_COLOR")));
    EXPECT_FALSE(pass.usesDepthTest());
    EXPECT_EQ(pass.getBlendMode(), Primitives::BlendMode::PremultipliedAlpha);
    EXPECT_EQ(pass.getName(), "GeneratedTextPass");
    // Colour to texture: the texture define replaces the colour one.
    s.text->getTextFill()->setMode(Text::FillMode::Texture);
    s.text->updateMaterialState(s.runtime, false);
    EXPECT_TRUE(pass.hasDefine(PooledString("MAIN_FILL_TEXTURE")));
    EXPECT_FALSE(pass.hasDefine(PooledString("MAIN_FILL_COLOR")));
    EXPECT_TRUE(pass.hasTexture(PooledString("mainFillTexture")));
    // The colour property remains after the switch; only the defines decide which fill is used.
    EXPECT_TRUE(pass.hasProperty(PooledString("mainColor")));
    // A passless material fails with the documented message.
    s.runtime.material = std::make_shared<Primitives::Material>(nullptr);
    EXPECT_THROW(s.text->updateMaterialState(s.runtime, false), Exception);
}

// Separates the two passes involved: the material's own, and the flat copy in the frame content
// that is drawn. Values that depend on the camera or the frame must appear only in the copy.
TEST(TextFrame, DrawnPassTakesTheFrameStateAndLeavesTheMaterialAlone) {
    TextScene s;
    s.text->setText("Hi");
    s.text->onAwake();
    s.runtime.material = s.text->getMaterials().front();
    auto& material = *s.runtime.material;
    // Looks the pass up again at every use, so no reference is carried from one frame to the next.
    const auto drawn = [&]() -> Rendering::FlatPass& {
        return s.content.getWritablePass(s.content.findOrAddMaterialPasses(material));
    };
    // Distance-field glyphs blend their antialiasing by their height on screen: 64, 96 and
    // 200 pixels at these camera distances.
    const std::pair<float, float> blends[] = {{13.728f, 1.0f}, {9.152f, 0.5f}, {4.3928f, 0.0f}};
    // Height on screen is inversely proportional to distance: 13.728 * 64, 9.152 * 96 and 4.3928 *
    // 200 all come to about 878.6. Dividing 878.6 by a wanted pixel height gives the distance for
    // a new row.
    for (auto [distance, blend] : blends) {
        ASSERT_TRUE(s.frame(Testing::perspectiveCamera(distance)));
        const auto& parameters = *drawn().parameters;
        const auto found = parameters.find(PooledString("multisampleBlend"));
        ASSERT_NE(found, parameters.end());
        EXPECT_NEAR(found->second->getValue<float>(), blend, 2e-3f) << distance;
        EXPECT_TRUE(drawn().defines->count(PooledString("ENABLE_SDF")));
    }
    // The blend depends on the camera, so storing it in the material would carry one view's value
    // into another.
    EXPECT_FALSE(material.getPasses().front()->hasProperty(PooledString("multisampleBlend")))
        << "the material's own pass keeps its parameters";
    const auto sampler = [&](const char* name) {
        for (const auto& slot : drawn().textures)
            if (slot.name == PooledString(name))
                return slot.sampler.filteringMode;
        // Trilinear is neither of the modes expected below, so a missing texture slot fails the
        // comparison and does not pass by chance.
        return Primitives::FilteringMode::Trilinear;
    };
    EXPECT_EQ(sampler("mainTexture"), Primitives::FilteringMode::Bilinear);

    // An enabled outline of size 0 is on the component's pass, not on the drawn one; the
    // drawn pass's depth test follows the component every frame.
    s.text->getOutlineSettings()->setEnabled(true);
    s.text->getOutlineSettings()->setSize(0.0f);
    s.text->updateMaterialState(s.runtime, false);
    // Set by hand on the drawn pass, so that finding it clear after the next frame shows the frame
    // wrote it.
    drawn().flags |= Rendering::FlatPass::DepthTest;
    const Rect screen(-4.0f, -1.0f, 4.0f, 1.0f);
    // The screen rectangle and the untransformed model make this frame pixel-exact. That is why
    // the distance-field define goes and the atlas is sampled with Nearest.
    ASSERT_TRUE(s.frame(Testing::orthographicCamera(), glm::mat4(1.0f), &screen));
    EXPECT_TRUE(material.getPasses().front()->hasDefine(PooledString("ENABLE_OUTLINE")));
    EXPECT_FALSE(drawn().defines->count(PooledString("ENABLE_OUTLINE")));
    EXPECT_FALSE(drawn().defines->count(PooledString("ENABLE_SDF")));
    EXPECT_FALSE(drawn().flags & Rendering::FlatPass::DepthTest);
    EXPECT_EQ(drawn().colorMask, 7u);
    EXPECT_EQ(sampler("mainTexture"), Primitives::FilteringMode::Nearest) << "pixel-exact glyphs";
}

// Drives updateMaterialForRender alone, with a frame state edited by hand, to follow a fill that
// changes from colour to texture on a pass already set up.
TEST(TextFrame, DrawnPassFollowsAFillSwitchedToATexture) {
    TextScene s;
    Rendering::TextureCreationDescriptor d;
    d.width = d.height = 4;
    // The frame state and the drawn pass hold this provider by plain pointer, so it has to outlive
    // both uses below.
    Resources::ProxyTextureProvider fill(nullptr, std::make_shared<Testing::MemoryTexture>(d));
    s.text->onAwake();
    s.runtime.material = s.text->getMaterials().front();
    Text::FrameState frame = s.text->prepareFrameState();
    const auto drawn = [&]() -> Rendering::FlatPass& {
        return s.content.getWritablePass(s.content.findOrAddMaterialPasses(*s.runtime.material));
    };
    Text::updateMaterialForRender(s.runtime, frame, &s.renderer, false);
    EXPECT_TRUE(drawn().defines->count(PooledString("MAIN_FILL_COLOR")));
    // Mode 1 selects the texture fill. Mode and provider change together before the next update.
    frame.mainFill.mode = 1;
    frame.mainFill.provider = &fill;
    Text::updateMaterialForRender(s.runtime, frame, &s.renderer, false);
    EXPECT_TRUE(drawn().defines->count(PooledString("MAIN_FILL_TEXTURE")));
    EXPECT_FALSE(drawn().defines->count(PooledString("MAIN_FILL_COLOR")));
    // Points into the pass's own texture list, so it is read before the next update can alter that
    // list.
    const Rendering::FlatTexParam* slot = nullptr;
    for (const auto& t : drawn().textures)
        if (t.name == PooledString("mainFillTexture"))
            slot = &t;
    ASSERT_TRUE(slot);
    EXPECT_EQ(slot->provider, &fill);
    EXPECT_EQ(slot->sampler.wrapModeU, Primitives::WrapMode::Repeat);
    EXPECT_EQ(slot->sampler.wrapModeW, Primitives::WrapMode::Repeat);
    EXPECT_EQ(slot->sampler.filteringMode, Primitives::FilteringMode::Bilinear);
    EXPECT_TRUE(drawn().parameters->count(PooledString("mainColor"))) << "the colour set before stays";
    EXPECT_NO_THROW(Text::updateMaterialForRender(s.runtime, frame, nullptr, false)) << "no renderer, nothing drawn";
}

// Replays find the captured fill's record under the text's type name.
TEST(TextFrame, CapturedFillRegistersItsReplaySchema) {
    // Starts empty, so the schema found below can only come from this one registration.
    ReplayReflect reflect;
    Text::FlatTextFill::registerSchema(reflect);
    const auto* schema = reflect.find("Component.Text.FlatTextFill");
    ASSERT_TRUE(schema);
    EXPECT_FALSE(schema->primitiveType);
}

// Sizes of zero where the pipeline divides: what it stores or draws stays a number.
TEST(TextFrame, ZeroSizesDivideIntoNoNaNOrInfinity) {
    // Takes a list so that several values can be tested at once; the loop at the end passes them
    // singly to name the one that failed.
    const auto finite = [](std::initializer_list<float> values) {
        for (float v : values)
            if (!std::isfinite(v))
                return false;
        return true;
    };
    // Flattens the anchors in the order left, bottom, right, top, which the expected lists below
    // follow.
    const auto anchorsOf = [](const ScreenTransform& target) {
        const Rect& a = *target.getAnchors();
        return std::vector<float>{a.left, a.bottom, a.right, a.top};
    };
    // Fill coordinates over an 8 by 8 texture, outside any scene; a lens font of no height
    // gives a glyph scale of 0.
    const auto fillOver = [](uint8_t tileZone, const glm::vec4& zone, uint8_t stretch, const glm::mat4& viewProjection,
                             const std::array<glm::vec2, 4>& corners, float glyphScale = 1.0f) {
        Testing::MemoryBackend backend;
        Rendering::TextureCreationDescriptor d;
        d.width = d.height = 8;
        Resources::ProxyTextureProvider texture(nullptr, std::make_shared<Testing::MemoryTexture>(d));
        std::array<glm::vec2, 4> out{};
        computeFillTexCoords(tileZone, &texture, zone, corners, out, stretch, 1.0f, glyphScale, viewProjection,
                             glm::mat4(1.0f));
        // Only the two bottom corners are returned, left then right, as x and y pairs.
        return std::vector<float>{out[1].x, out[1].y, out[2].x, out[2].y};
    };
    const std::array<glm::vec2, 4> corners{glm::vec2(0, 2), glm::vec2(0, 0), glm::vec2(4, 0), glm::vec2(4, 2)};
    // The row for a scale of 0 expects the result at a scale of 1, because dividing by 1 also
    // leaves the corners as they are.
    const auto screenFillAt = [&](float glyphScale) {
        return fillOver(3, glm::vec4(0, 0, 1, 1), 2, glm::mat4(1.0f), corners, glyphScale);
    };

    // Each row builds its own situation inside run, so rows share no scene and can be added or
    // reordered freely.
    struct Case {
        const char* name;
        std::function<std::vector<float>()> run;
        std::vector<float> expected;
    };
    const Case cases[] = {
        // The extents target falls back to its column, here of no height.
        {"layout rectangle of no width",
         [&] {
             TextScene s;
             s.glyphs.scene().setExporterCoreVersion(93);
             auto own = std::make_shared<ScreenTransform>();
             s.object->addComponent(own);
             *own->getAnchors() = Rect(-1.0f, -1.0f, 1.0f, 1.0f);
             auto target = std::make_shared<ScreenTransform>();
             s.glyphs.scene().addSceneObject("target")->addComponent(target);
             s.text->setExtentsTarget(target);
             s.text->setText("Hi");
             // Left and right are both 1, so a position expressed as a fraction of the width would
             // divide by zero. The column is 1.5 units high about the middle, hence -0.75 to 0.75.
             const Rect screen(1.0f, -1.0f, 1.0f, 1.0f);
             s.frame(Testing::orthographicCamera(), glm::mat4(1.0f), &screen);
             s.text->updateExtentsTarget(s.runtime);
             return anchorsOf(*target);
         },
         {0.0f, -0.75f, 0.0f, 0.75f}},
        {"owner rectangle of no height",
         [&] {
             TextScene s;
             auto own = std::make_shared<ScreenTransform>();
             s.object->addComponent(own);
             *own->getAnchors() = Rect(-1.0f, 0.0f, 1.0f, 0.0f);
             auto target = std::make_shared<ScreenTransform>();
             s.glyphs.scene().addSceneObject("target")->addComponent(target);
             s.text->setExtentsTarget(target);
             // Neither the owner nor the layout has any height to measure the text against, and
             // the anchors collapse to zero on all sides.
             const Rect flat(-1.0f, 0.0f, 1.0f, 0.0f);
             s.frame(Testing::orthographicCamera(), glm::mat4(1.0f), &flat);
             s.text->updateExtentsTarget(s.runtime);
             return anchorsOf(*target);
         },
         {0.0f, 0.0f, 0.0f, 0.0f}},
        // No height at the camera's own depth: no pixels, full antialiasing weight.
        {"text of no height at the camera",
         [&] {
             TextScene s;
             s.text->setText("Hi");
             s.text->onAwake();
             s.runtime.material = s.text->getMaterials().front();
             // The model flattens the text and the camera sits at its depth, so the height on
             // screen would be zero divided by zero.
             s.frame(Testing::perspectiveCamera(0.0f), glm::scale(glm::mat4(1.0f), glm::vec3(1.0f, 0.0f, 1.0f)));
             const auto& pass = s.content.getWritablePass(s.content.findOrAddMaterialPasses(*s.runtime.material));
             return std::vector<float>{pass.parameters->at(PooledString("multisampleBlend"))->getValue<float>()};
         },
         {1.0f}},
        // Glyphs whose atlas is gone measure 0 by 0: their atlas rectangle is empty.
        {"glyph atlas that does not exist",
         [&] {
             TextScene s;
             s.text->setText("Hi");
             s.frame(Testing::orthographicCamera());
             // The frame before this built a valid layout, which still refers to the glyphs.
             // Dropping the packer afterwards and calling updateMesh directly runs only the mesh
             // step over those references.
             s.runtime.mainPacker.reset();
             Text::updateMesh(s.environment(), s.runtime, s.state, s.runtime.layout->rect,
                              Testing::orthographicCamera(), false);
             const auto vertices = verticesOf(*s.runtime.mesh);
             return std::vector<float>{vertices[0].atlas.x, vertices[0].atlas.y, vertices[2].atlas.x,
                                       vertices[2].atlas.y};
         },
         {0.0f, 0.0f, 0.0f, 0.0f}},
        {"fill zone of no width",
         [&] { return fillOver(0, glm::vec4(0, 0, 0, 2), 4, glm::mat4(1.0f), corners); },
         {0.0f, 0.0f, 0.0f, 0.0f}},
        // A corner in the camera's plane has clip w 0: its coordinate is taken undivided.
        {"screen fill corner with clip w of 0",
         [&] {
             glm::mat4 flatW(1.0f);
             // Clears the only entry that feeds clip w, so w is 0 for every corner. The undivided
             // x is then mapped by x / 2 + 0.5: 0 gives 0.5 and 4 gives 2.5.
             flatW[3][3] = 0.0f;
             return fillOver(3, glm::vec4(0, 0, 1, 1), 2, flatW, corners);
         },
         {0.5f, 0.5f, 2.5f, 0.5f}},
        // A glyph scale of 0 leaves the corners in glyph units rather than dividing by it.
        {"screen fill at a glyph scale of 0", [&] { return screenFillAt(0.0f); }, screenFillAt(1.0f)},
        // A render target N by 0 has no pixel grid to land on.
        {"pixel-exact quad on a target 640 by 0",
         [&] {
             Text::RuntimeState runtime;
             runtime.glyphScale = 2.0f;
             auto camera = Testing::orthographicCamera();
             // With no width, the size of a pixel cannot be computed, so the corners are only
             // divided by the glyph scale of 2: (4, 0) becomes (2, 0) and (0, 2) becomes (1 high)
             // at x 0.
             camera.width = 0;
             std::vector<Vertex> out(4);
             auto* base = reinterpret_cast<std::byte*>(out.data());
             const std::size_t stride = sizeof(Vertex);
             AttributeCursor<glm::vec3> positions{base + offsetof(Vertex, position), stride};
             AttributeCursor<glm::vec2> texture0{base + offsetof(Vertex, atlas), stride};
             AttributeCursor<glm::vec2> texture1{base + offsetof(Vertex, fill), stride};
             AttributeCursor<float> identifiers{base + offsetof(Vertex, identifier), stride};
             AttributeCursor<float> distances{base + offsetof(Vertex, distance), stride};
             Text::setupQuad(runtime, glm::mat4(1.0f), nullptr, glm::vec4(0.0f), nullptr, glm::vec4(0.0f), 1.0f, 2, 0,
                             corners, camera, true, 0.0f, 0.0f, positions, texture0, texture1, identifiers, distances);
             return std::vector<float>{out[2].position.x, out[2].position.y, out[0].position.x, out[0].position.y};
         },
         {2.0f, 0.0f, 0.0f, 1.0f}},
    };
    for (const Case& c : cases) {
        const std::vector<float> got = c.run();
        // Must stop the test on a mismatch, since the loop indexes both lists by the same number.
        ASSERT_EQ(got.size(), c.expected.size()) << c.name;
        for (std::size_t i = 0; i < got.size(); ++i) {
            // Checked apart from the value, so a failure tells a NaN or infinity from a number
            // that is merely wrong.
            EXPECT_TRUE(finite({got[i]})) << c.name << ' ' << i;
            EXPECT_NEAR(got[i], c.expected[i], 1e-5f) << c.name << ' ' << i;
        }
    }
}

// Covers both ends of the range: texts that leave nothing to draw, where the frame returns false,
// and one too long for 16-bit indices.
TEST(TextFrame, EmptyZeroSizedAndHugeTextsDrawSafely) {
    TextScene s;
    // Spaces alone count as nothing to draw, just like the empty string, and neither leaves a mesh
    // behind.
    for (const char* empty : {"", "   "}) {
        s.text->setText(empty);
        EXPECT_FALSE(s.frame(Testing::orthographicCamera())) << '"' << empty << '"';
        EXPECT_FALSE(s.runtime.mesh);
    }
    s.text->setText("Hi");
    s.text->setSize(0);
    EXPECT_FALSE(s.frame(Testing::orthographicCamera()));
    const Rect screen(-4.0f, -1.0f, 4.0f, 1.0f);
    // Size 0 is tried again with a screen rectangle, because that takes the pixel-exact route to
    // the glyph size.
    EXPECT_FALSE(s.frame(Testing::orthographicCamera(), glm::mat4(1.0f), &screen));

    // 20,000 glyphs with shadow and outline pass 65,536 vertices: 32-bit indices.
    s.text->setSize(6);
    // Three quads per glyph make 12 vertices, so 20,000 glyphs would come to 240,000. The check
    // below asks only that the 16-bit limit is passed.
    s.text->setText(std::string(20000, 'x'));
    s.text->getDropshadowSettings()->setEnabled(true);
    s.text->getOutlineSettings()->setEnabled(true);
    ASSERT_TRUE(s.frame(Testing::perspectiveCamera()));
    const auto& mesh = *s.runtime.mesh;
    EXPECT_EQ(mesh.indexType, Primitives::IndexType::UInt32);
    const std::size_t vertices = mesh.getTotalVertexCount();
    EXPECT_GT(vertices, 65536u);
    // The index buffer is raw bytes, and reading it as 32-bit values is right only for the index
    // type checked above.
    const auto* indices = reinterpret_cast<const uint32_t*>(mesh.indices.data());
    // The final index must name the final vertex. An index cut to 16 bits would have wrapped round
    // to a low number.
    EXPECT_EQ(indices[mesh.getTotalIndexCount() - 1], vertices - 1);
}

}  // namespace
}  // namespace BV::Diorel::Components
