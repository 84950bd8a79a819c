// The face inset provider over the test face model: the mesh's shape per subdivision, the
// rim gradient, the face's roll taken out, winding under flips, the pivot, and the scene
// form with its refusals of region indices past the model.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <numeric>
#include <vector>

#include <glm/gtc/quaternion.hpp>

#include "Src/Common/Exceptions.h"
#include "Src/Common/Utils.h"
#include "Src/Diorel/Resources/FaceInsetRenderObjectProvider.h"
#include "Src/Diorel/Serialization/BinaryDeserializer.h"
#include "Src/Diorel/Serialization/BinarySerializer.h"
#include "Src/Diorel/tests/support/SceneTestSupport.h"
#include "testing/base/TempFolder.h"
#include "testing/facemodel/FaceCoreResources.h"

using namespace BV::Diorel;
using Resources::FaceInsetRenderObjectProvider;

namespace {

struct InsetVertex {
    glm::vec3 position;
    glm::vec2 uv, gradient;
};

std::vector<InsetVertex> verticesOf(const FaceInsetRenderObjectProvider& provider) {
    const auto& bytes = provider.getServedMesh()->vertices;
    std::vector<InsetVertex> out(bytes.size() / 28);
    static_assert(sizeof(InsetVertex) == 28);
    if (!bytes.empty())
        std::memcpy(out.data(), bytes.data(), bytes.size());
    return out;
}

std::vector<uint16_t> indicesOf(const FaceInsetRenderObjectProvider& provider) {
    const auto& bytes = provider.getServedMesh()->indices;
    std::vector<uint16_t> out(bytes.size() / 2);
    if (!bytes.empty())
        std::memcpy(out.data(), bytes.data(), bytes.size());
    return out;
}

// A face of scale 40 in the middle of a square image, turned by `roll` in the image.
FaceInsetRenderObjectProvider::UpdateArgs face(float roll = 0.0f) {
    FaceInsetRenderObjectProvider::UpdateArgs args;
    args.screenWidth = 400;
    args.screenHeight = 400;
    args.faceScale = 40.0f;
    args.roll = roll;
    args.rotation = glm::angleAxis(roll, glm::vec3(0, 0, 1));
    args.translation = glm::vec3(200, 200, 0);
    return args;
}

class FaceInsetProvider : public ::testing::Test {
protected:
    void SetUp() override {
        // This program installs its own core folder (the shader tests): the model goes there.
        static const bool written = (BV::Testing::writeFaceCoreResources(BV::Utils::getCoreResourcesPath()), true);
        ASSERT_TRUE(written);
        scene = Testing::makeScene(25);
    }
    // Every model vertex: the region is the model's whole outline.
    void wholeFace(FaceInsetRenderObjectProvider& provider) {
        provider.indices.resize(Resources::FaceInsetConstants::MODEL_VERTICES);
        std::iota(provider.indices.begin(), provider.indices.end(), uint8_t{0});
    }
    std::vector<uint8_t> written(FaceInsetRenderObjectProvider& provider) {
        Serialization::BinarySerializer writer;
        writer.begin("inset");
        provider.write(&writer);
        writer.end();
        std::vector<uint8_t> bytes;
        writer.close(bytes);
        return bytes;
    }
    void readInto(FaceInsetRenderObjectProvider& provider, const std::vector<uint8_t>& bytes,
                  const std::string& base = {}) {
        Serialization::BinaryDeserializer reader(bytes, scene.get());
        if (!base.empty())
            reader.setBaseDirectoryPath(base);
        reader.begin("inset");
        provider.read(&reader);
        reader.end();
    }
    std::shared_ptr<Scene> scene;
};

TEST_F(FaceInsetProvider, MeshShapeAndRimGradientPerSubdivision) {
    for (uint8_t n : {uint8_t{64}, uint8_t{8}, uint8_t{0}}) {
        SCOPED_TRACE(int{n});
        FaceInsetRenderObjectProvider provider(scene.get());
        wholeFace(provider);
        provider.settings.numSubdivided = n;
        provider.updateInternal(face());
        const auto vertices = verticesOf(provider);
        const auto indices = indicesOf(provider);
        ASSERT_EQ(vertices.size(), 1u + 3u * n);
        ASSERT_EQ(indices.size(), 9u * n);
        for (uint16_t index : indices)
            EXPECT_LT(index, vertices.size());
        // Centre and inner ring 0; then inner (0) and outer (1) alternate.
        for (std::size_t i = 0; i < vertices.size(); ++i) {
            const bool outer = i > n && (i - n) % 2 == 0;
            EXPECT_EQ(vertices[i].gradient, glm::vec2(outer ? 1.0f : 0.0f, 0.5f)) << i;
        }
        EXPECT_EQ(vertices[0].position, glm::vec3(0.0f));
        if (n == 0)
            continue;
        // The outer point lies beyond its inner ring point along the same direction.
        for (std::size_t i = 0; i < n; ++i) {
            const glm::vec2 inner(vertices[n + 1 + 2 * i].position), outer(vertices[n + 2 + 2 * i].position);
            EXPECT_EQ(inner, glm::vec2(vertices[1 + i].position));
            EXPECT_GT(glm::length(outer), glm::length(inner));
            EXPECT_NEAR(glm::dot(glm::normalize(outer), glm::normalize(inner)), 1.0f, 0.02f);
        }
        // The centre samples the image at the region's mean point.
        const glm::vec2 centre = provider.getRegionCenter();
        EXPECT_NEAR(vertices[0].uv.x, 0.5f * centre.x + 0.5f, 1e-5f);
        EXPECT_NEAR(vertices[0].uv.y, 0.5f * centre.y + 0.5f, 1e-5f);
        const auto& mesh = *provider.getServedMesh();
        EXPECT_LT(mesh.aabbMin.x, 0.0f);
        EXPECT_GT(mesh.aabbMax.x, 0.0f);
    }
}

TEST_F(FaceInsetProvider, RollOfTheFaceIsTakenOut) {
    FaceInsetRenderObjectProvider upright(scene.get()), turned(scene.get());
    wholeFace(upright);
    wholeFace(turned);
    upright.updateInternal(face());
    turned.updateInternal(face(0.5f));
    const auto a = verticesOf(upright), b = verticesOf(turned);
    ASSERT_EQ(a.size(), b.size());
    // The model is a square grid: turned in the image by 0.5 rad its outline's box would
    // grow by cos + sin (1.36); with the roll taken out the inner ring's box stays.
    const auto innerBox = [](const std::vector<InsetVertex>& v) {
        glm::vec2 low(1e9f), high(-1e9f);
        for (std::size_t i = 1; i <= 64; ++i) {
            low = glm::min(low, glm::vec2(v[i].position));
            high = glm::max(high, glm::vec2(v[i].position));
        }
        return high - low;
    };
    const glm::vec2 boxA = innerBox(a), boxB = innerBox(b);
    EXPECT_NEAR(boxB.x / boxA.x, 1.0f, 0.05f);
    EXPECT_NEAR(boxB.y / boxA.y, 1.0f, 0.05f);
    // The image points it samples did turn.
    EXPECT_NEAR(glm::length(b[0].uv - a[0].uv), 0.0f, 1e-2f);
    float moved = 0.0f;
    for (std::size_t i = 1; i <= 64; ++i)
        moved = std::max(moved, std::min(glm::length(a[i].uv - b[i].uv), glm::length(a[1].uv - b[i].uv)));
    EXPECT_GT(moved, 0.01f);
}

TEST_F(FaceInsetProvider, FlipsReverseTheWindingAndThePivotShiftsTheInset) {
    const auto signedArea = [](const std::vector<InsetVertex>& v, const std::vector<uint16_t>& t) {
        const glm::vec2 a(v[t[0]].position), b(v[t[1]].position), c(v[t[2]].position);
        return (b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x);
    };
    FaceInsetRenderObjectProvider plain(scene.get());
    wholeFace(plain);
    plain.updateInternal(face());
    const float reference = signedArea(verticesOf(plain), indicesOf(plain));
    ASSERT_NE(reference, 0.0f);
    struct Case {
        bool flipX, flipY, reversed;
    };
    for (const Case& c : {Case{true, false, false}, Case{false, true, false}, Case{true, true, false}}) {
        SCOPED_TRACE(testing::Message() << c.flipX << c.flipY);
        FaceInsetRenderObjectProvider provider(scene.get());
        wholeFace(provider);
        provider.setFlipX(c.flipX);
        provider.setFlipY(c.flipY);
        provider.updateInternal(face());
        const auto indices = indicesOf(provider);
        // Exactly one flip mirrors the mesh and swaps two corners: the area keeps its sign.
        EXPECT_GT(signedArea(verticesOf(provider), indices) * reference, 0.0f);
        EXPECT_EQ(indices[0] == indicesOf(plain)[0], c.flipX == c.flipY);
    }

    FaceInsetRenderObjectProvider pivoted(scene.get());
    wholeFace(pivoted);
    pivoted.settings.pivot = glm::vec2(1.0f, 1.0f);
    pivoted.updateInternal(face());
    const auto& box = *plain.getServedMesh();
    const glm::vec2 half = 0.5f * (glm::vec2(box.aabbMax) - glm::vec2(box.aabbMin));
    EXPECT_NEAR(verticesOf(pivoted)[5].position.x, verticesOf(plain)[5].position.x - half.x, 1e-3f);
    EXPECT_NEAR(verticesOf(pivoted)[5].position.y, verticesOf(plain)[5].position.y - half.y, 1e-3f);
}

TEST_F(FaceInsetProvider, BarycentricRegionReplacesIndices) {
    FaceInsetRenderObjectProvider provider(scene.get());
    provider.indices = {0, 1, 2};
    using Point = FaceInsetRenderObjectProvider::BarycentricVertex;
    // Three model vertices by weight 1 each: the same region as the three indices.
    const std::vector<Point> points = {{glm::vec3(10, 0, 0), glm::vec3(1, 0, 0)},
                                       {glm::vec3(60, 0, 0), glm::vec3(1, 0, 0)},
                                       {glm::vec3(110, 0, 0), glm::vec3(1, 0, 0)}};
    provider.setCandideBarycentricVertices(points);
    provider.updateInternal(face());
    FaceInsetRenderObjectProvider same(scene.get());
    same.indices = {10, 60, 110};
    same.updateInternal(face());
    EXPECT_EQ(provider.getRegionCenter(), same.getRegionCenter());

    // An index rounding to 115 or more, or below 0 (−2 rounds to −1), is refused and the list stays.
    for (float bad : {114.5f, 200.0f, -2.0f}) {
        SCOPED_TRACE(bad);
        EXPECT_THROW(provider.setCandideBarycentricVertices({{glm::vec3(1, 2, bad), glm::vec3(1, 0, 0)}}),
                     BV::Exception);
        EXPECT_EQ(provider.getCandideBarycentricVertices(), points);
    }

    // Written and read back, the points are the same.
    FaceInsetRenderObjectProvider back(scene.get());
    readInto(back, written(provider));
    EXPECT_EQ(back.getCandideBarycentricVertices(), points);
}

TEST_F(FaceInsetProvider, SceneFormAndIndicesFile) {
    QuorTesting::TempFolder folder;
    folder.write("letters.txt", "A B\n\tC");
    folder.write("past.txt", "A ~");  // '~' is 126: past the model
    {
        Serialization::BinarySerializer writer;
        writer.begin("inset");
        writer.writeString("indicesFileName", "letters.txt");
        writer.writeUInt32("numSubdivided", 300);
        writer.writeBool("flipY", true);
        writer.end();
        std::vector<uint8_t> bytes;
        writer.close(bytes);
        FaceInsetRenderObjectProvider provider(scene.get());
        readInto(provider, bytes, folder.path());
        EXPECT_EQ(provider.indices, (std::vector<uint8_t>{65, 66, 67}));
        EXPECT_EQ(provider.settings.numSubdivided, 44);
        EXPECT_TRUE(provider.getFlipY());
        EXPECT_FALSE(provider.getFlipX());
        EXPECT_FLOAT_EQ(provider.settings.scaleFactor, 13.0f);
    }
    // Region indices past the model, from a file or stored bytes, fail the read and leave
    // the provider as it was.
    const auto withKey = [](const char* key, bool file) {
        Serialization::BinarySerializer writer;
        writer.begin("inset");
        if (file) {
            writer.writeString(key, "past.txt");
        } else {
            const uint8_t bytes[] = {3, 115};
            writer.writeBytes(key, bytes, 2);
        }
        writer.end();
        std::vector<uint8_t> out;
        writer.close(out);
        return out;
    };
    for (bool file : {true, false}) {
        SCOPED_TRACE(file);
        FaceInsetRenderObjectProvider provider(scene.get());
        provider.indices = {1, 2, 3};
        EXPECT_THROW(readInto(provider, withKey(file ? "indicesFileName" : "indices", file), folder.path()),
                     BV::Exception);
        EXPECT_EQ(provider.indices, (std::vector<uint8_t>{1, 2, 3}));
    }
}

}  // namespace
