// The colour eye provider over landmark sets made here: how many iris vertices each eye
// gives, their weights as the eye closes, the screen placement, the shared normal, the
// texture scale and the scene form.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "Src/Diorel/Rendering/FlatScene.h"
#include "Src/Diorel/Resources/ColorEyeRenderObjectProvider.h"
#include "Src/Diorel/Core/Serialization/BinaryDeserializer.h"
#include "Src/Diorel/Core/Serialization/BinarySerializer.h"
#include "Src/Diorel/tests/support/SceneTestSupport.h"
#include "testing/allocation/AllocationCounter.h"

using namespace BV::Diorel;
using Resources::ColorEyeRenderObjectProvider;

namespace {

// Two irises of nine points each (centre, then eight around at radius 10) in 200 × 100.
Rendering::FlatLandmarks eyes(float leftClosing = 0.0f, float rightClosing = 0.0f) {
    Rendering::FlatLandmarks set;
    set.width = 200;
    set.height = 100;
    for (glm::vec2 centre : {glm::vec2(60, 50), glm::vec2(140, 50)}) {
        set.points.push_back(centre);
        for (int k = 0; k < 8; ++k) {
            const float a = static_cast<float>(k) * 0.785398f;
            set.points.push_back(centre + 10.0f * glm::vec2(std::cos(a), std::sin(a)));
        }
    }
    set.irisStart = {0, 9};
    set.irisCount = {9, 9};
    set.expressionWeights.assign(7, 0.0f);
    set.expressionWeights[5] = leftClosing;
    set.expressionWeights[6] = rightClosing;
    return set;
}

struct IrisVertex {
    glm::vec3 position, normal;
    glm::vec4 tangent;
    glm::vec2 uv;
    glm::vec4 colour;
};

IrisVertex vertexOf(const Primitives::Mesh& mesh, std::size_t i) {
    static_assert(sizeof(IrisVertex) == 64);
    IrisVertex v;
    std::memcpy(&v, mesh.vertices.data() + i * 64, 64);
    return v;
}

TEST(ColorEyeProvider, EyesWeightsAndPlacement) {
    auto scene = Testing::makeScene(25);
    ColorEyeRenderObjectProvider provider(scene.get());
    provider.update(eyes(1.0f, 0.5f), 2.0f);
    const Primitives::Mesh& mesh = *provider.getServedMesh();
    ASSERT_EQ(mesh.getTotalVertexCount(), 360u);
    EXPECT_EQ(mesh.indexType, Primitives::IndexType::None);
    const auto& weights = provider.getWeights();
    // The closed left eye weighs nothing; the half-closed right eye's centre carries 0.5.
    EXPECT_TRUE(std::all_of(weights.begin(), weights.begin() + 180, [](float w) { return w == 0.0f; }));
    EXPECT_FLOAT_EQ(weights[180], 0.5f);
    EXPECT_FLOAT_EQ(weights[184], 0.0f);  // an outer-ring corner
    const IrisVertex centre = vertexOf(mesh, 180);
    // (140 / 200, 50 / 100) → x (2·0.7 − 1)·2 = 0.8, y 1 − 2·0.5 = 0.
    EXPECT_NEAR(centre.position.x, 0.8f, 1e-5f);
    EXPECT_NEAR(centre.position.y, 0.0f, 1e-5f);
    EXPECT_EQ(centre.normal, glm::vec3(0, 0, 1));
    EXPECT_EQ(centre.tangent, glm::vec4(1, 0, 0, 1));
    EXPECT_FLOAT_EQ(centre.colour.w, 0.5f);

    // One eye only, and an eye with too few iris points is skipped.
    provider.settings().flags = 2;
    provider.update(eyes(), 1.0f);
    EXPECT_EQ(provider.getServedMesh()->getTotalVertexCount(), 180u);
    Rendering::FlatLandmarks few = eyes();
    few.irisCount = {9, 5};
    provider.update(few, 1.0f);
    EXPECT_EQ(provider.getServedMesh()->getTotalVertexCount(), 0u);
}

// Once its lists have grown, a frame's update allocates nothing, whichever eyes it draws.
TEST(ColorEyeProvider, ASteadyFrameAllocatesNothing) {
    auto scene = Testing::makeScene(25);
    ColorEyeRenderObjectProvider provider(scene.get());
    const Rendering::FlatLandmarks set = eyes(0.25f);
    for (const uint8_t flags : {uint8_t{0}, uint8_t{1}, uint8_t{2}, uint8_t{3 | 4}}) {
        SCOPED_TRACE(int(flags));
        provider.settings().flags = flags;
        for (int warm = 0; warm < 3; ++warm)
            provider.update(set, 1.0f);
        QuorTesting::AllocationCounter counter;
        provider.update(set, 1.0f);
        EXPECT_EQ(counter.allocations(), 0u);
    }
}

// Eye corners in line with the iris centre: the cosine of their angle rounds just past
// ±1 in float, and the arc must still be a line of finite points, not NaN.
TEST(ColorEyeProvider, ArcBetweenCornersInLineWithTheCentreStaysFinite) {
    auto scene = Testing::makeScene(25);
    ColorEyeRenderObjectProvider provider(scene.get());
    const glm::vec2 centre(0.0f, 0.0f);
    const struct {
        glm::vec2 u;
        float scale;
    } cases[] = {{{0.1f, 0.5f}, 3.0f}, {{0.1f, 0.8f}, 2.0f}, {{0.1f, 0.8f}, -1.0f}, {{0.1f, 1.2f}, -2.5f}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.scale);
        const auto& arc = provider.generateIrisLandmarks(centre, c.u, c.u * c.scale);
        ASSERT_EQ(arc.size(), 9u);
        for (const glm::vec2& p : arc)
            ASSERT_TRUE(std::isfinite(p.x) && std::isfinite(p.y)) << p.x << ", " << p.y;
        EXPECT_NEAR(arc.front().x, c.u.x * 1.05f, 1e-5f);
        EXPECT_NEAR(arc.front().y, c.u.y * 1.05f, 1e-5f);
    }
}

TEST(ColorEyeProvider, TextureCoordinatesSpanTheIris) {
    auto scene = Testing::makeScene(25);
    ColorEyeRenderObjectProvider legacy(scene.get());
    legacy.settings().flags = 1;
    legacy.update(eyes(), 1.0f);
    // Legacy form: u runs over the iris from 0 to 1.
    float low = 1.0f, high = 0.0f;
    for (const glm::vec2& t : legacy.getTexCoords()) {
        low = std::min(low, t.x);
        high = std::max(high, t.x);
    }
    EXPECT_NEAR(low, 0.0f, 1e-5f);
    EXPECT_NEAR(high, 1.0f, 1e-5f);

    // Rotation form: the iris centre maps near the texture's centre.
    ColorEyeRenderObjectProvider rotated(scene.get());
    rotated.settings().flags = 1;
    rotated.setRotationEnabled(true);
    rotated.update(eyes(), 1.0f);
    EXPECT_NEAR(rotated.getTexCoords()[0].x, 0.5f, 0.02f);
    EXPECT_NEAR(rotated.getTexCoords()[0].y, 0.5f, 0.05f);
}

TEST(ColorEyeProvider, SceneFormOfTheEyeChoice) {
    auto scene = Testing::makeScene(25);
    struct Case {
        int32_t stored;
        std::size_t vertices;
        int32_t written;
    };
    for (const Case& c : {Case{1, 180, 1}, Case{7, 360, 2}, Case{0, 180, 0}}) {
        SCOPED_TRACE(c.stored);
        Serialization::BinarySerializer writer;
        writer.begin("eye");
        writer.writeInt32("eyeIndex", c.stored);
        writer.end();
        std::vector<char> bytes;
        writer.close(bytes);
        ColorEyeRenderObjectProvider provider(scene.get());
        Serialization::BinaryDeserializer reader(bytes, scene.get());
        reader.begin("eye");
        provider.read(&reader);
        reader.end();
        provider.update(eyes(), 1.0f);
        EXPECT_EQ(provider.getServedMesh()->getTotalVertexCount(), c.vertices);

        Serialization::BinarySerializer back;
        back.begin("eye");
        provider.write(&back);
        back.end();
        std::vector<char> again;
        back.close(again);
        Serialization::BinaryDeserializer check(again, scene.get());
        check.begin("eye");
        EXPECT_EQ(check.readInt32("eyeIndex"), c.written);
        check.end();
    }
}

}  // namespace
