/*
 * Points a crop provider at a 640 x 480 input, changes its crop window and reads size and
 * transform back. The window is edited in place through the shared crop info, and the next getter
 * call already reflects it, with no update step between. A second test compares the free functions
 * for the crop matrix and the crop corners with each other. The last test covers refused calls,
 * reading an empty record, and the way through the replay table and back.
 */
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include <glm/vec3.hpp>

#include "Src/Common/ExceptionBase.h"
#include "Src/Diorel/Features/NN/Providers/CropTextureProvider.h"
#include "Src/Diorel/Primitives/Texture.h"
#include "Src/Diorel/Primitives/tests/MaterialTestSupport.h"
#include "Src/Diorel/Core/Rect.h"
#include "Src/Diorel/Rendering/ProxyTextureProvider.h"

using namespace BV::Diorel;
using Features::NN::Providers::CropTextureProvider;

namespace {

// The appended 1 lets the matrix's third column act as a translation. The third component of the
// result is dropped without dividing by it, so this suits affine matrices only.
glm::vec2 apply(const glm::mat3& m, glm::vec2 p) { return glm::vec2(m * glm::vec3(p, 1.0f)); }

void expectNear(glm::vec2 actual, glm::vec2 expected) {
    EXPECT_NEAR(actual.x, expected.x, 1e-5f);
    EXPECT_NEAR(actual.y, expected.y, 1e-5f);
}

// A 640 x 480 input whose own texture transform flips y, as camera textures do.
struct CropFixture {
    // Declared first because the initialisers below take the raw scene pointer. Members are
    // destroyed in reverse order, so the fixture drops its providers and texture before the scene.
    std::unique_ptr<Scene> scene = Testing::makeScene();
    std::shared_ptr<Resources::ProxyTextureProvider> inputProvider =
        std::make_shared<Resources::ProxyTextureProvider>(scene.get());
    std::shared_ptr<Primitives::Texture> input;
    std::shared_ptr<CropTextureProvider> crop = std::make_shared<CropTextureProvider>(scene.get());

    CropFixture() {
        // The size is set by hand as no real texture stands behind the proxy. The 640 and 480
        // expected of the crop later come from here.
        inputProvider->overrideDimensions(640, 480, BV::Graphics::INativeTexture::Format::RGBA8);
        glm::mat3 flip(1.0f);
        // glm indexes columns first: [1][1] scales y and [2][1] moves it, so (u, v) becomes (u, 1
        // - v), and (0.3, 0.7) goes to (0.3, 0.3).
        flip[1][1] = -1.0f;
        flip[2][1] = 1.0f;
        inputProvider->setTransform(flip);
        input = std::make_shared<Primitives::Texture>(scene.get(), inputProvider);
    }
};

}  // namespace

TEST(CropTextureProvider, WindowsOfTheInput) {
    CropFixture f;
    // Without input: a unit size, idle, and the crop matrix (u, v) -> (u, -v).
    EXPECT_EQ(f.crop->getWidth(), 1u);
    EXPECT_EQ(f.crop->getHeight(), 1u);
    EXPECT_EQ(f.crop->getLoadStatus(), Resources::LoadStatus::Idle);
    expectNear(apply(f.crop->getTransform(), {0.25f, 0.5f}), {0.25f, -0.5f});
    // With no input there is nothing to combine with the crop matrix, so the two are equal to the
    // last bit.
    EXPECT_EQ(f.crop->getTransform(), f.crop->getCropTransform());

    f.crop->setInputTexture(f.input);
    EXPECT_EQ(f.crop->getLoadStatus(), Resources::LoadStatus::Loaded);
    EXPECT_EQ(f.crop->getWidth(), 640u);
    EXPECT_EQ(f.crop->getHeight(), 480u);
    // Three points that do not lie on one line fix an affine map, so agreement at these three
    // means that an untouched crop leaves the whole input transform as it was.
    for (glm::vec2 uv : {glm::vec2(0, 0), glm::vec2(1, 1), glm::vec2(0.3f, 0.7f)})
        expectNear(apply(f.crop->getTransform(), uv), apply(f.inputProvider->getTransform(), uv));

    // The upper right quarter, unmirrored.
    *f.crop->getCropInfo().cropRect = Rect(0, 0, 1, 1);
    // Rect takes left, bottom, right, top in a range of -1 to 1. A side of 1 is half of that
    // range: 640 * 1 / 2 = 320, and 480 * 1 / 2 = 240.
    EXPECT_EQ(f.crop->getWidth(), 320u);
    EXPECT_EQ(f.crop->getHeight(), 240u);
    const glm::mat3 flip = f.inputProvider->getTransform();
    // The rect's lower left corner 0 is (0 + 1) / 2 = 0.5 in texture coordinates. The input's flip
    // is applied after the crop, hence the expected value is the flip of that point.
    expectNear(apply(f.crop->getTransform(), {0, 0}), apply(flip, {0.5f, 0.5f}));
    expectNear(apply(f.crop->getTransform(), {1, 1}), apply(flip, {1, 1}));

    // A rect upside down reports its size; one without area is no crop.
    *f.crop->getCropInfo().cropRect = Rect(-0.5f, 0.5f, 0.5f, -0.5f);
    // Bottom 0.5 and top -0.5 give a height of -1. The size uses its magnitude, 480 * 1 / 2 = 240,
    // and the crop still counts as valid.
    EXPECT_EQ(f.crop->getHeight(), 240u);
    EXPECT_TRUE(f.crop->getCropInfo().isValid);
    const glm::mat3 before = f.crop->getTransform();
    *f.crop->getCropInfo().cropRect = Rect(0, 0, 0, 1);
    // A rect of zero width has no usable matrix, so the last good one stays in use, unchanged to
    // the bit.
    EXPECT_EQ(f.crop->getTransform(), before);
    // Writing through the rect pointer tells the provider nothing. Only a later call into it can
    // notice the flat rect and clear the flag.
    EXPECT_FALSE(f.crop->getCropInfo().isValid);
}

TEST(CropTextureProvider, CornersAreTheInverseCropOfTheUnitCorners) {
    Features::NN::Providers::CropInfo info;
    info.cropRect = std::make_shared<Rect>(-0.2f, -0.4f, 0.6f, 0.3f);
    info.rotation = 0.4f;
    // A rotation together with an aspect other than 1 makes a mix-up of axes or a missing aspect
    // factor show in the numbers.
    const float aspect = 4.0f / 3.0f;
    const auto corners = Features::NN::Providers::computeCropCorners(info, aspect, 0.0f);
    const glm::mat3 inverse = glm::inverse(Features::NN::Providers::computeCropMatrix(info, aspect, 0.0f));
    // The order has to match that of computeCropCorners: x changes last, so both left corners come
    // before the right ones.
    const glm::vec2 unit[4] = {{-1, -1}, {-1, 1}, {1, -1}, {1, 1}};
    for (int i = 0; i < 4; ++i) {
        const glm::vec2 corner = corners[static_cast<std::size_t>(i)];
        // The matrix works in a space where y is stretched by the aspect, the corners do not: a
        // corner y of 0.3 is 0.3 * 4 / 3 = 0.4 there.
        expectNear(glm::vec2(corner.x, corner.y * aspect), apply(inverse, unit[i]));
    }
}

TEST(CropTextureProvider, RefusalsSceneFormAndReplay) {
    CropFixture f;
    f.crop->setInputTexture(f.input);
    // A texture backed by the crop itself would make the provider its own input, an endless chain.
    auto own = std::make_shared<Primitives::Texture>(f.scene.get(), f.crop);
    EXPECT_EQ(Testing::failureOf([&] { f.crop->setInputTexture(own); }),
              "CropTextureProvider setting texture with provider same as this provider\n");
    // The refusal comes before anything is stored, so the earlier input is still in place.
    EXPECT_EQ(f.crop->getInputTexture(), f.input);
    EXPECT_EQ(Testing::failureOf([&] { f.crop->acquireInternal(); }),
              "MLComponent CropTexture Provider acquireInternal should never be called");

    // A record without "textureRef" clears the input; one with it restores it on resolution.
    auto empty = Testing::sceneBytes([](Serialization::BinarySerializer&) {});
    Serialization::BinaryDeserializer emptyReader(empty, f.scene.get());
    f.crop->read(&emptyReader);
    EXPECT_EQ(f.crop->getInputTexture(), nullptr);
    EXPECT_EQ(f.crop->getChainedProvider(), nullptr);

    // Replay: what is recorded comes back; an empty slot keeps its entry.
    auto other = std::make_shared<CropTextureProvider>(f.scene.get());
    *other->getCropInfo().cropRect = Rect(-0.5f, -0.25f, 0.5f, 0.75f);
    other->getCropInfo().rotation = 0.3f;
    other->getCropInfo().isValid = false;
    other->getCropInfo().fullAffine[1][0] = 0.2f;
    CropTextureProvider::ReplayTable table;
    BV::Diorel::ReplayResourceRegistry registry;
    std::vector<const BV::Diorel::IReplayResource*> recorded{other.get(), nullptr};
    CropTextureProvider::recordResourcesToReplay(&table, recorded, registry);
    // The table gets one entry per slot, also for the null one, which is marked by the index -1.
    ASSERT_EQ(table.entries.size(), 2u);
    EXPECT_EQ(table.entries[1].replayIndex, -1);
    // A value that no provider here has, so any rewrite of the entry by the next recording would
    // be seen.
    table.entries[1].rotation = 9.0f;
    std::vector<const BV::Diorel::IReplayResource*> again{nullptr, nullptr};
    CropTextureProvider::recordResourcesToReplay(&table, again, registry);
    EXPECT_EQ(table.entries[1].rotation, 9.0f) << "an empty slot leaves its entry";
    std::vector<std::shared_ptr<CropTextureProvider>> restored;
    BV::Diorel::ReplayResourceLoader loader;
    // Slot 0 was null in the second recording, so its entry still holds what the first one stored,
    // and that is what gets restored.
    CropTextureProvider::updateResourcesFromReplay(&table, restored, loader);
    ASSERT_EQ(restored.size(), 2u);
    const auto& info = restored[0]->getCropInfo();
    EXPECT_EQ(info.cropRect->getTop(), 0.75f);
    EXPECT_EQ(info.rotation, 0.3f);
    EXPECT_FALSE(info.isValid);
    EXPECT_EQ(info.fullAffine[1][0], 0.2f);
}
