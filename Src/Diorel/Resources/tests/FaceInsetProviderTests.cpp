// The face inset provider over the test face model (a 115-vertex grid): the mesh per
// subdivision with its rim gradient, the face's roll taken out, the winding under flips,
// the pivot, the scene form with its indices file, and replay; and the spline its contour
// follows.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <numeric>
#include <optional>
#include <utility>
#include <vector>

#include <glm/gtc/quaternion.hpp>

#include "Src/Common/ExceptionBase.h"
#include "Src/Common/Utils.h"
#include "Src/Diorel/Primitives/Mesh.h"
#include "Src/Diorel/Primitives/TrackingFrame.h"
#include "Src/Diorel/Resources/FaceInsetRenderObjectProvider.h"
#include "Src/Diorel/Core/Serialization/BinaryDeserializer.h"
#include "Src/Diorel/Core/Serialization/BinarySerializer.h"
#include "Src/Diorel/Core/Tweens/SplineTween.h"
#include "Src/Diorel/tests/support/SceneTestSupport.h"
#include "Src/FaceModel/Landmarks/Landmarks.h"
#include "testing/base/TempFolder.h"
#include "testing/facemodel/FaceCoreResources.h"

using namespace BV::Diorel;
using Resources::FaceInsetRenderObjectProvider;

namespace {

// Mirrors one vertex of the mesh's byte buffer: three floats of position, two of texture
// coordinate and two of gradient, 28 bytes without padding. A change to the provider's vertex
// layout must be made here too, or every field after it is misread.
struct InsetVertex {
    glm::vec3 position;
    glm::vec2 uv, gradient;
};

std::vector<InsetVertex> verticesOf(FaceInsetRenderObjectProvider& provider) {
    const auto& bytes = provider.getOrLoadMesh()->vertices;
    static_assert(sizeof(InsetVertex) == 28);
    std::vector<InsetVertex> out(bytes.size() / sizeof(InsetVertex));
    // An empty vector may give a null data pointer, which memcpy must not get even for zero bytes.
    // The replay test reads such an empty mesh.
    if (!bytes.empty())
        std::memcpy(out.data(), bytes.data(), bytes.size());
    return out;
}

std::vector<uint16_t> indicesOf(FaceInsetRenderObjectProvider& provider) {
    return provider.getOrLoadMesh()->getIndices();
}

// A face of scale 40 in the middle of a 400 x 400 image, turned by `roll` in the image.
FaceInsetRenderObjectProvider::UpdateArgs face(float roll = 0.0f) {
    // Roll and rotation carry the same angle and must agree, as they would for a tracked face. The
    // translation puts the face at pixel (200, 200), the middle of the image.
    FaceInsetRenderObjectProvider::UpdateArgs args;
    args.screenWidth = 400;
    args.screenHeight = 400;
    args.faceScale = 40.0f;
    args.roll = roll;
    args.rotation = glm::angleAxis(roll, glm::vec3(0, 0, 1));
    args.translation = glm::vec3(200, 200, 0);
    return args;
}

// The same face as tracking data gives it.
BV::Landmarks trackedFace(float roll) {
    BV::Landmarks face;
    face.size = {400, 400};
    // The matrix is written row by row, with the translation in the fourth column. Its first
    // column is (40 cos, 40 sin, 0), whose length is 40 at any roll, which is the face scale the
    // replay test expects back.
    const float c = 40.0f * std::cos(roll), sn = 40.0f * std::sin(roll);
    auto& m = face.candideData.transform;
    m.m = {c, -sn, 0, 200, sn, c, 0, 200, 0, 0, 40, 0};
    // The rigid transform holds the same turn without scale or translation.
    auto& r = face.rigidBodyTransform;
    r.m = {std::cos(roll), -std::sin(roll), 0, 0, std::sin(roll), std::cos(roll), 0, 0, 0, 0, 1, 0};
    return face;
}

// A frame of tracked faces, in the order given.
class Faces final : public Infrastructure::ITrackingFrame {
public:
    explicit Faces(std::vector<BV::Landmarks> faces) : faces_(std::move(faces)) {}
    int32_t getCameraType() const override { return 0; }
    std::size_t getFaceCount() const override { return faces_.size(); }
    std::optional<Infrastructure::ExpressionState> getExpression(std::size_t, int32_t) const override {
        return std::nullopt;
    }
    std::size_t getFaceLandmarkCount() const override { return faces_.size(); }
    // Null past the last face is what lets a provider be asked for a face number the frame does
    // not have.
    const BV::Landmarks* getFaceLandmarks(std::size_t i) const override {
        return i < faces_.size() ? &faces_[i] : nullptr;
    }

private:
    std::vector<BV::Landmarks> faces_;
};

class FaceInsetProvider : public ::testing::Test {
protected:
    void SetUp() override {
        // This program installs its own core folder: the model goes there.
        static const bool written = (BV::Testing::writeFaceCoreResources(BV::Utils::getCoreResourcesPath()), true);
        ASSERT_TRUE(written);
        scene = Testing::makeScene(25);
    }
    // The model's whole grid: the region's hull is its outline.
    static void wholeFace(FaceInsetRenderObjectProvider& provider) {
        // The indices run from 0 to 114, one for each vertex of the model, and fit in a byte.
        std::vector<uint8_t> all(115);
        std::iota(all.begin(), all.end(), uint8_t{0});
        provider.setIndices(all);
    }
    static std::vector<char> written(FaceInsetRenderObjectProvider& provider) {
        Serialization::BinarySerializer writer;
        writer.begin("faceinset");
        provider.write(&writer);
        writer.end();
        std::vector<char> bytes;
        writer.close(bytes);
        return bytes;
    }
    // The base directory is set before the read because the name of an indices file is resolved
    // against it while reading. Blocks that name no file can leave it empty.
    void readInto(FaceInsetRenderObjectProvider& provider, const std::vector<char>& bytes,
                  const std::string& base = {}) {
        Serialization::BinaryDeserializer reader(bytes, scene.get());
        reader.setBaseDirectoryPath(base);
        reader.begin("faceinset");
        provider.read(&reader);
        reader.end();
    }
    // Builds a block holding only the fields that fill writes, so a test can leave fields out or
    // store values a provider would not write itself.
    template <typename F>
    std::vector<char> block(F&& fill) {
        Serialization::BinarySerializer writer;
        writer.begin("faceinset");
        fill(writer);
        writer.end();
        std::vector<char> bytes;
        writer.close(bytes);
        return bytes;
    }
    std::unique_ptr<Scene> scene;
};

}  // namespace

TEST(SplineTween, CatmullRomBetweenKeysAndClampedAtTheEnds) {
    // Key times run 0, 1, 2, 3, so a time's whole part picks the segment and its fraction the
    // place within it. The two middle keys are equal, yet the curve swells between them: at 1.5 x
    // is 0.5 (1.125 + 1.125) = 1.125, not 1.
    const std::vector<Tweens::TimeValue<glm::vec2>> keys{
        {0.0f, {0, 0}}, {1.0f, {1, 2}}, {2.0f, {1, 2}}, {3.0f, {0, 0}}};
    Tweens::SplineTween<glm::vec2> spline(keys);
    struct Case {
        float time;
        glm::vec2 value;
    };
    // Halfway between the two middle keys: 0.5 (-0.125 v0 + 1.125 v1 + 1.125 v2 - 0.125 v3).
    // In the first segment the first key stands in for the one before it:
    // 0.5 (-0.125 v0 + 1.125 v0 + 1.125 v1 - 0.125 v2).
    const Case cases[] = {{-1.0f, {0, 0}},      {0.0f, {0, 0}}, {1.0f, {1, 2}}, {1.5f, {1.125f, 2.25f}},
                          {0.5f, {0.5f, 1.0f}}, {3.0f, {0, 0}}, {7.0f, {0, 0}}};
    // At 0.5 x is 0.5 (1.125 - 0.125) = 0.5. The times -1 and 7 lie outside the keys and must give
    // the first and last value.
    for (const Case& c : cases) {
        const glm::vec2 v = spline.getValueForTime(c.time);
        EXPECT_NEAR(v.x, c.value.x, 1e-6f) << c.time;
        EXPECT_NEAR(v.y, c.value.y, 1e-6f) << c.time;
    }
    // A spline without keys gives zero and must not reach into its empty list.
    EXPECT_EQ(Tweens::SplineTween<glm::vec2>().evaluate(0.5f), glm::vec2(0.0f));
}

TEST_F(FaceInsetProvider, MeshShapeAndRimGradientPerSubdivision) {
    // Zero is the edge case: the mesh is then the centre vertex alone, with no indices, and the
    // loops over ring points do not run.
    for (uint8_t n : {uint8_t{64}, uint8_t{8}, uint8_t{0}}) {
        SCOPED_TRACE(int{n});
        FaceInsetRenderObjectProvider provider(scene.get());
        EXPECT_EQ(provider.getOrLoadMesh()->aabbMax, glm::vec3(1, 1, 0)) << "the box before any update";
        wholeFace(provider);
        provider.numSubdivided = n;
        provider.updateInternal(face());
        const auto vertices = verticesOf(provider);
        const auto indices = indicesOf(provider);
        // Vertex 0 is the centre, 1 to n the inner ring, and from n + 1 on come n pairs of an
        // inner copy and its outer point. With n = 8 that makes 25 vertices, where vertex 9
        // repeats vertex 1 and vertex 10 is the outer point beyond it.
        ASSERT_EQ(vertices.size(), 1u + 3u * n);
        // Each step around the ring has one fan triangle and two rim triangles, nine indices in
        // all, so 64 steps give 576.
        ASSERT_EQ(indices.size(), 9u * n);
        for (uint16_t index : indices)
            EXPECT_LT(index, vertices.size());
        // The rim repeats each inner point before its outer one; only outer points have gradient 1.
        for (std::size_t i = 0; i < vertices.size(); ++i)
            EXPECT_EQ(vertices[i].gradient, glm::vec2(i > n && (i - n) % 2 == 0 ? 1.0f : 0.0f, 0.5f)) << i;
        EXPECT_EQ(vertices[0].position, glm::vec3(0.0f));
        // The centre samples the image at the region's mean point (v from the bottom).
        const glm::vec2 centre = provider.getRegionCenter();
        // The region centre is in coordinates from -1 to 1 and the texture's from 0 to 1. A centre
        // at x = 0 samples u = 0.5, while y = 1 samples v = 0 because v runs the other way.
        EXPECT_NEAR(vertices[0].uv.x, 0.5f * centre.x + 0.5f, 1e-5f);
        EXPECT_NEAR(vertices[0].uv.y, 0.5f - 0.5f * centre.y, 1e-5f);
        EXPECT_NEAR(centre.x, 0.0f, 0.05f) << "the face sits in the image's middle";
        for (std::size_t i = 0; i < n; ++i) {
            // Inner points are the contour shrunk by the contraction; outer ones lie beyond
            // them in the same direction.
            const glm::vec2 inner(vertices[1 + i].position), outer(vertices[n + 2 + 2 * i].position);
            EXPECT_EQ(vertices[n + 1 + 2 * i].position, vertices[1 + i].position) << "the rim repeats it";
            // Dividing by 0.8 undoes the shrinking at the default contraction and gives the
            // contour's own distance. The outer point must lie beyond that, with 1e-4 allowed for
            // rounding.
            EXPECT_GT(glm::length(outer), glm::length(inner) / 0.8f - 1e-4f);
            // The dot product of two unit vectors is the cosine of their angle, so 0.02 allows
            // about 11 degrees between them.
            EXPECT_NEAR(glm::dot(glm::normalize(outer), glm::normalize(inner)), 1.0f, 0.02f);
        }
    }
}

TEST_F(FaceInsetProvider, FanOverTheInnerRingThenTwoTrianglesPerRimStep) {
    FaceInsetRenderObjectProvider provider(scene.get());
    wholeFace(provider);
    provider.numSubdivided = 3;
    provider.updateInternal(face());
    // With three steps the inner ring is 1 to 3 and the rim pairs are (4, 5), (6, 7) and (8, 9).
    // The last fan triangle, 0 3 1, and the last rim step, 8 9 4 and 4 9 5, wrap round to the
    // start and close the shape.
    EXPECT_EQ(indicesOf(provider),
              (std::vector<uint16_t>{0, 1, 2, 0, 2, 3, 0, 3, 1, 4, 5, 6, 6, 5, 7, 6, 7, 8, 8, 7, 9, 8, 9, 4, 4, 9, 5}));
}

TEST_F(FaceInsetProvider, RollIsTakenOutAndScaleFollowsTheSetting) {
    // A band of the model's grid, five times as wide as high: its long axis shows how the
    // inset lies.
    std::vector<uint8_t> band;
    // Takes the points 0 to 10 and 22 to 32, 22 in all, alternating between the two rows. The
    // order does not matter, since the region is the hull of its points.
    for (uint8_t i = 0; i < 11; ++i)
        band.insert(band.end(), {i, static_cast<uint8_t>(22 + i)});
    // Finds the angle of the long axis from the second moments of the ring about its mean. The
    // half is needed because an axis looks the same after half a turn: points spread along a line
    // tilted by 0.5 give atan2 an angle of 1.0, and so 0.5.
    const auto axisAngle = [](const std::vector<InsetVertex>& v) {
        glm::vec2 mean(0.0f);
        // Vertices 1 to 64 are the inner ring at the default subdivision, which these providers
        // keep. The centre and the rim are left out, so each contour point counts once.
        for (std::size_t i = 1; i <= 64; ++i)
            mean += glm::vec2(v[i].position) / 64.0f;
        float sxx = 0, syy = 0, sxy = 0;
        for (std::size_t i = 1; i <= 64; ++i) {
            const glm::vec2 d = glm::vec2(v[i].position) - mean;
            sxx += d.x * d.x;
            syy += d.y * d.y;
            sxy += d.x * d.y;
        }
        return 0.5f * std::atan2(2.0f * sxy, sxx - syy);
    };
    // Measures the inner ring's extent along x, which stands for the band's length once the roll
    // is gone.
    const auto width = [](const std::vector<InsetVertex>& v) {
        float low = 1e9f, high = -1e9f;
        for (std::size_t i = 1; i <= 64; ++i) {
            low = std::min(low, v[i].position.x);
            high = std::max(high, v[i].position.x);
        }
        return high - low;
    };
    FaceInsetRenderObjectProvider upright(scene.get()), turned(scene.get()), larger(scene.get());
    for (auto* p : {&upright, &turned, &larger})
        p->setIndices(band);
    // Twice the default scale factor, which is why the widths below must have a ratio of 2.
    // Comparing a ratio keeps the check free of the inset's actual size.
    larger.scaleFactor = 26.0f;
    upright.updateInternal(face());
    turned.updateInternal(face(0.5f));
    larger.updateInternal(face());
    // The clamped spline ends bend the contour a little; kept, the roll would tilt it 0.5.
    EXPECT_NEAR(axisAngle(verticesOf(upright)), 0.0f, 0.1f);
    EXPECT_NEAR(axisAngle(verticesOf(turned)), 0.0f, 0.1f) << "the face's roll is taken out";
    EXPECT_NEAR(width(verticesOf(larger)) / width(verticesOf(upright)), 2.0f, 1e-3f);
    // The aspect is that of the 400 x 400 image, not of the wide band.
    EXPECT_FLOAT_EQ(upright.getAspect(), 1.0f);
    EXPECT_EQ(upright.getOutline().size(), band.size());
    for (const glm::vec2& p : turned.getOutline())
        EXPECT_EQ(p, glm::trunc(p)) << "region points are whole pixels";
}

TEST_F(FaceInsetProvider, FlipsMirrorAndKeepTheWindingAndPivotShifts) {
    FaceInsetRenderObjectProvider plain(scene.get());
    wholeFace(plain);
    plain.numSubdivided = 8;
    plain.updateInternal(face());
    // Copies of the unflipped mesh, against which the flipped and the pivoted ones are compared
    // vertex by vertex.
    const auto base = verticesOf(plain);
    const auto baseIndices = indicesOf(plain);
    struct Case {
        uint8_t flags;
        glm::vec2 mirror;
        bool swapped;
    };
    // Mirroring one axis turns every triangle's winding round, so two of its indices must be
    // swapped to keep it facing the same way. Mirroring both axes is a half turn, which keeps the
    // winding, so flags 3 must leave the indices alone.
    for (const Case c : {Case{1, {-1, 1}, true}, Case{2, {1, -1}, true}, Case{3, {-1, -1}, false}}) {
        SCOPED_TRACE(int{c.flags});
        FaceInsetRenderObjectProvider flipped(scene.get());
        wholeFace(flipped);
        flipped.numSubdivided = 8;
        flipped.flags = c.flags;
        flipped.updateInternal(face());
        const auto vertices = verticesOf(flipped);
        ASSERT_EQ(vertices.size(), base.size());
        for (std::size_t i = 0; i < vertices.size(); ++i) {
            EXPECT_NEAR(vertices[i].position.x, c.mirror.x * base[i].position.x, 1e-4f) << i;
            EXPECT_NEAR(vertices[i].position.y, c.mirror.y * base[i].position.y, 1e-4f) << i;
        }
        const auto indices = indicesOf(flipped);
        ASSERT_EQ(indices.size(), baseIndices.size());
        // Goes triangle by triangle. The swap exchanges the first two indices and leaves the
        // third, so 0 1 2 becomes 1 0 2.
        for (std::size_t t = 0; t < indices.size(); t += 3) {
            EXPECT_EQ(indices[t], c.swapped ? baseIndices[t + 1] : baseIndices[t]);
            EXPECT_EQ(indices[t + 1], c.swapped ? baseIndices[t] : baseIndices[t + 1]);
            EXPECT_EQ(indices[t + 2], baseIndices[t + 2]);
        }
    }
    // Pivot (1, 1): every vertex moves by minus half the inset's extent.
    FaceInsetRenderObjectProvider pivoted(scene.get());
    // A fresh provider without flips, so the pivot is the one setting that differs from the base
    // mesh.
    wholeFace(pivoted);
    pivoted.numSubdivided = 8;
    pivoted.pivot = {1.0f, 1.0f};
    pivoted.updateInternal(face());
    std::vector<glm::vec2> points;
    for (const InsetVertex& v : base)
        points.emplace_back(v.position);
    // The extent covers all vertices, the outer rim included, not just the inner ring. An inset 2
    // wide and 1 high would move by (-1, -0.5).
    const glm::vec2 half = 0.5f * FaceInsetRenderObjectProvider::computeBounds(points);
    const auto moved = verticesOf(pivoted);
    for (std::size_t i = 0; i < moved.size(); ++i) {
        EXPECT_NEAR(moved[i].position.x, base[i].position.x - half.x, 1e-4f) << i;
        EXPECT_NEAR(moved[i].position.y, base[i].position.y - half.y, 1e-4f) << i;
    }
}

TEST_F(FaceInsetProvider, SceneFormIndicesFileAndRefusals) {
    QuorTesting::TempFolder lens;
    lens.write("region.txt", "A B\nC");
    lens.write("far.txt", "AB~");  // '~' is 126, past the 115 vertices
    FaceInsetRenderObjectProvider provider(scene.get());
    // The count 300 does not fit the provider's byte and wraps to 300 - 256 = 44. The vertical
    // flip is stored as a bool of its own and becomes a bit in flags.
    readInto(provider, block([](auto& w) {
                 w.writeFilename("indicesFileName", "region.txt");
                 w.writeUInt32("numSubdivided", 300);
                 w.writeBool("flipY", true);
             }),
             lens.path());
    // The space and the line break in the file are skipped, while A, B and C give 65, 66 and 67.
    EXPECT_EQ(provider.getIndices(), (std::vector<uint8_t>{65, 66, 67})) << "character codes";
    EXPECT_EQ(provider.numSubdivided, 44);
    EXPECT_EQ(provider.flags, Resources::FaceInsetConstants::FLIP_Y);
    // Written back by its file name.
    FaceInsetRenderObjectProvider copy(scene.get());
    // The copy needs the lens path as well, because the block holds the file's name and the
    // indices are read from the file again.
    readInto(copy, written(provider), lens.path());
    EXPECT_EQ(copy.indicesFileName, "region.txt");
    EXPECT_EQ(copy.getIndices(), provider.getIndices());

    // Barycentric points survive the round trip and replace the indices.
    FaceInsetRenderObjectProvider barycentric(scene.get());
    barycentric.setIndices({1, 2, 3});
    barycentric.setCandideBarycentricVertices({{{1, 2, 3}, {0.2f, 0.3f, 0.5f}}, {{4.4f, 5, 6}, {1, 0, 0}}});
    barycentric.pivot = {0.5f, -0.5f};
    barycentric.uvOffset = {0.1f, 0.2f};
    FaceInsetRenderObjectProvider back(scene.get());
    readInto(back, written(barycentric));
    // Compared with what the first provider holds after its setter, so this checks writing and
    // reading together. No base directory is passed, as this block names no indices file.
    EXPECT_EQ(back.getCandideBarycentricVertices(), barycentric.getCandideBarycentricVertices());
    EXPECT_EQ(back.pivot, glm::vec2(0.5f, -0.5f));
    EXPECT_EQ(back.uvOffset, glm::vec2(0.1f, 0.2f));

    struct Bad {
        const char* name;
        std::vector<char> bytes;
    };
    // The first two are valid and 120 lies past the last vertex, 114, so a single bad index must
    // refuse the whole block.
    const std::vector<uint8_t> far{1, 2, 120};
    const Bad bad[] = {
        {"file index past the model", block([](auto& w) { w.writeFilename("indicesFileName", "far.txt"); })},
        {"stored index past the model", block([&](auto& w) { w.writeBytes("indices", far.data(), 3); })},
        {"missing file", block([](auto& w) { w.writeFilename("indicesFileName", "absent.txt"); })},
        {"file outside the lens", block([](auto& w) { w.writeFilename("indicesFileName", "../region.txt"); })},
        {"no region at all", block([](auto& w) { w.writeFloat("scaleFactor", 2.0f); })},
    };
    // The blocks are read into the provider that already holds the good region. Its old values
    // must still be there after each throw, so a block has to be checked in full before any of it
    // is applied.
    for (const Bad& b : bad) {
        SCOPED_TRACE(b.name);
        EXPECT_ANY_THROW(readInto(provider, b.bytes, lens.path()));
        EXPECT_EQ(provider.getIndices(), (std::vector<uint8_t>{65, 66, 67})) << "a refused block changes nothing";
        EXPECT_EQ(provider.numSubdivided, 44);
    }
}

// The visual hands over the frame and its face number; the region it writes straight into
// the provider may name points the model lacks, which the outline leaves out.
TEST_F(FaceInsetProvider, FramesGiveTheirFaceByIndexAndWrittenIndicesPastTheModelAreSkipped) {
    FaceInsetRenderObjectProvider provider(scene.get());
    // The type name reported is the general mesh provider's, while isOfType must also answer to
    // the provider's own name.
    EXPECT_EQ(provider.getTypeName(), "Provider.MeshRenderObjectProvider");
    EXPECT_TRUE(provider.isOfType("Provider.FaceInsetRenderObjectProvider"));
    wholeFace(provider);
    // The two faces differ only in their roll, 0 and 0.2, so the roll taken over tells which face
    // was used.
    const Faces frame({trackedFace(0.0f), trackedFace(0.2f)});
    provider.update(frame, 1);
    EXPECT_NEAR(provider.getUpdateArgs().roll, 0.2f, 1e-6f);
    const auto second = verticesOf(provider);
    ASSERT_EQ(second.size(), 1u + 3u * 64u);
    // The frame has faces 0 and 1 only, so it returns null for 2. The provider must then keep its
    // last arguments and mesh.
    provider.update(frame, 2);
    EXPECT_NEAR(provider.getUpdateArgs().roll, 0.2f, 1e-6f) << "no third face: nothing changes";
    EXPECT_EQ(verticesOf(provider).size(), second.size());

    FaceInsetRenderObjectProvider widened(scene.get());
    wholeFace(widened);
    // Written straight into the public list, past the setter. Index 200 has no vertex in the model
    // and must be dropped when the outline is built, without changing the rest of the hull.
    widened.indices.push_back(200);
    widened.update(frame, 1);
    const auto withStray = verticesOf(widened);
    // The sizes must match before the loop, which indexes both meshes by the same number.
    ASSERT_EQ(withStray.size(), second.size());
    for (std::size_t i = 0; i < second.size(); ++i)
        EXPECT_EQ(withStray[i].position, second[i].position) << i;
}

TEST_F(FaceInsetProvider, ReplayRebuildsTheRecordedMesh) {
    FaceInsetRenderObjectProvider source(scene.get());
    wholeFace(source);
    // Subdivision, flip and contraction differ from the defaults, so a setting lost on the way
    // through the recording would change the rebuilt mesh.
    source.numSubdivided = 12;
    source.flags = Resources::FaceInsetConstants::FLIP_X;
    source.contraction = 0.3f;
    source.update(trackedFace(0.2f));
    EXPECT_EQ(source.getReplayResourceKind(), 5);
    // These values are derived from the tracked face's matrices: the scale from the length of a
    // column, roll and rotation from the rigid transform.
    const auto& args = source.getUpdateArgs();
    EXPECT_EQ(args.screenWidth, 400);
    EXPECT_NEAR(args.faceScale, 40.0f, 1e-4f);
    EXPECT_NEAR(args.roll, 0.2f, 1e-6f);
    EXPECT_NEAR(glm::angle(args.rotation), 0.2f, 1e-4f);
    EXPECT_EQ(args.translation, glm::vec3(200, 200, 0));
    // Through the tracking data the inset is the one the same arguments give.
    FaceInsetRenderObjectProvider direct(scene.get());
    wholeFace(direct);
    direct.numSubdivided = 12;
    direct.flags = source.flags;
    direct.contraction = 0.3f;
    direct.updateInternal(face(0.2f));
    ASSERT_EQ(verticesOf(direct).size(), verticesOf(source).size());
    EXPECT_NEAR(verticesOf(direct)[3].position.x, verticesOf(source)[3].position.x, 1e-4f);

    FaceInsetRenderObjectProvider::ReplayTable table;
    // A null resource still takes an entry, so positions in the table match those in the list that
    // was recorded.
    const IReplayResource* resources[] = {&source, nullptr};
    ReplayResourceRegistry registry;
    FaceInsetRenderObjectProvider::recordResourcesToReplay(&table, resources, registry);
    ASSERT_EQ(table.entries.size(), 2u);
    std::vector<std::shared_ptr<FaceInsetRenderObjectProvider>> providers;
    ReplayResourceLoader loader;
    // Fills the empty list with one new provider per entry, rebuilt from the table and not from
    // the source.
    FaceInsetRenderObjectProvider::updateResourcesFromReplay(&table, providers, loader);
    ASSERT_EQ(providers.size(), 2u);
    // The provider without a recorded update keeps its empty mesh.
    EXPECT_EQ(providers[1]->getOrLoadMesh()->getTotalVertexCount(), 0u);
    // The recorded update's arguments are not the replayed provider's own.
    EXPECT_EQ(providers[0]->getUpdateArgs().screenWidth, 0);
    const auto expected = verticesOf(source);
    const auto actual = verticesOf(*providers[0]);
    // Twelve steps give 1 + 3 x 12 = 37 vertices.
    ASSERT_EQ(actual.size(), 37u);
    for (std::size_t i = 0; i < actual.size(); ++i) {
        EXPECT_NEAR(actual[i].position.x, expected[i].position.x, 1e-5f) << i;
        EXPECT_NEAR(actual[i].position.y, expected[i].position.y, 1e-5f) << i;
        EXPECT_EQ(actual[i].uv, expected[i].uv) << i;
    }
    // The source is flipped in x alone, so equal indices show that the swapped winding was
    // restored as well.
    EXPECT_EQ(indicesOf(*providers[0]), indicesOf(source));

    // Both the table and its entry must be registered, and as composite types, not primitive ones.
    ReplayReflect reflect;
    FaceInsetRenderObjectProvider::ReplayTable::registerSchema(reflect);
    for (const char* name :
         {"Provider.FaceInsetRenderObjectProvider.ReplayTable", "Provider.FaceInsetRenderObjectProvider.ReplayEntry"}) {
        const auto* schema = reflect.find(name);
        ASSERT_NE(schema, nullptr) << name;
        EXPECT_FALSE(schema->primitiveType);
    }
}
