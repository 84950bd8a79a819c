// The object-tracking crop on the GL back end (headless llvmpipe): the followed object's
// mask uploaded into a texture (in place while its size stays), and refined by the guided
// filter with the camera picture cropped to the object's box as guide.

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Src/Diorel/Features/NN/Providers/ObjectTrackingTextureProvider.h"
#include "Src/Diorel/Features/NN/Providers/RectCropTextureProvider.h"
#include "Src/Diorel/Primitives/TrackingFrame.h"
#include "Src/Diorel/Primitives/Material.h"
#include "Src/Diorel/Primitives/ObjectTrackingAsset.h"
#include "Src/Diorel/Core/Rect.h"
#include "Src/Diorel/Rendering/Effects/GuidedFilterGPU.h"
#include "Src/Diorel/Rendering/FlatContent.h"
#include "Src/Diorel/Rendering/FlatPass.h"
#include "Src/Diorel/Rendering/tests/EffectsTestSupport.h"
#include "Src/Diorel/Resources/BinFileProvider.h"
#include "Src/Diorel/Core/Serialization/FileLocation.h"
#include "Src/Diorel/tests/support/SceneTestSupport.h"
#include "Src/Image/BVImageBase.h"
#include "Src/OpenGL/EngineTexture/TextureWithTransform.h"
#include "testing/base/TempFolder.h"

namespace {

using namespace BV::Diorel;
using BV::Testing::Pixel;
using Features::NN::Providers::ObjectTrackingTextureProvider;

const Pixel BLACK{0, 0, 0, 255}, WHITE{255, 255, 255, 255};

// Stands in for the tracker: it reports no faces and answers each object query with the same
// `object`, whatever labels or number are passed in. The tests change the field between updates
// and pass the frame by pointer.
class OneObjectFrame final : public Infrastructure::ITrackingFrame {
public:
    int32_t getCameraType() const override { return 0; }
    std::size_t getFaceCount() const override { return 0; }
    std::optional<Infrastructure::ExpressionState> getExpression(std::size_t, int32_t) const override {
        return std::nullopt;
    }
    std::optional<Infrastructure::TrackedObjectState> getFilteredObject(const std::string&, const std::string&,
                                                                        int32_t) const override {
        return object;
    }
    // An empty optional plays the part of an object that is no longer tracked.
    std::optional<Infrastructure::TrackedObjectState> object;
};

// A grey mask of the given size, 0 left of `edge`, 255 from it.
std::shared_ptr<BV::ImageBase> stepMask(int width, int height, int edge) {
    // Only the pixels from `edge` on are written below, so the zeros to the left come from the
    // image as constructed. The row offset uses bytesPerRow, since a row may be longer than its
    // pixels. For example stepMask(4, 2, 1) gives two rows of 0, 255, 255, 255.
    auto image = std::make_shared<BV::ImageBase>(width, height, BV::ColorSpace::Grayscale, true);
    for (int y = 0; y < height; ++y)
        for (int x = edge; x < width; ++x)
            image->data[static_cast<std::size_t>(y) * image->bytesPerRow + static_cast<std::size_t>(x)] = 255;
    return image;
}

// Sets up a scene with a two-tone camera picture and a tracked "hand" whose mask has its step at
// the same relative place, so that a test can compare the mask's edge with the camera's.
class ObjectTrackingTextureRenderTest : public BV::Testing::EffectsTest {
protected:
    // Equal to the output size in filter(), so one column of the refined mask matches one camera
    // column.
    static constexpr std::uint32_t SIDE = 64;

    void SetUp() override {
        // A skip in the base set-up does not end this method by itself, hence the check before
        // anything touches the scene or the renderer.
        EffectsTest::SetUp();
        if (IsSkipped())
            return;
        scene = Testing::makeScene();
        // The camera: black left of the middle, white from it.
        std::vector<Pixel> pixels;
        for (std::uint32_t y = 0; y < SIDE; ++y)
            for (std::uint32_t x = 0; x < SIDE; ++x)
                pixels.push_back(x < SIDE / 2 ? BLACK : WHITE);
        camera = std::make_shared<BV::TextureWithTransform>(texture(SIDE, SIDE, pixels), glm::mat3(1.0f));
        scene->updateCameraAndBackgroundTexture(camera, camera);
        frame.object.emplace();
        frame.object->label = "hand";
        // The mask steps at column 4 of 8 and the camera at 32 of 64, both half way across. Moving
        // one without the other breaks the filter test's expected columns.
        frame.object->maskRight = 1.0f;
        frame.object->maskTop = 1.0f;
        frame.object->mask = stepMask(8, 8, 4);
    }
    void TearDown() override {
        // The provider was built with a raw pointer to the scene, so it goes first. The base class
        // is torn down last, after the objects that hold textures are released.
        provider.reset();
        scene.reset();
        camera.reset();
        EffectsTest::TearDown();
    }
    std::shared_ptr<ObjectTrackingTextureProvider> makeProvider(const std::string& filter) {
        // The filter text is spliced in right after the last array, so it must be empty or start
        // with a comma. Each call writes the same path again, and the asset made below reads the
        // configuration of that call.
        temp.write(
            "model/ot_config.json",
            R"({"labels": ["hand"], "event_labels": [], "landmark_labels": [], "rotation_labels": [])" + filter + "}");
        auto model = std::make_shared<Primitives::ObjectTrackingAsset>(
            scene.get(), BV::uid(),
            std::make_shared<Resources::BinFileProvider>(
                scene.get(), BV::IO::FileInfo("model", temp.path() + "/", Serialization::FileLocation::LENS_RELATIVE)));
        auto made = std::make_shared<ObjectTrackingTextureProvider>(scene.get());
        made->setModel(model);
        // The label has to match both the configuration's "labels" entry and the label of the
        // frame's object.
        made->setObjectLabel("hand");
        return made;
    }
    // Gives the fragment that makeProvider splices in: it opens with a comma and closes only its
    // own object, as makeProvider adds the outer brace.
    static std::string filter(const std::string& type) {
        return R"(, "guided_filter": {"min_processing_width": 64, "min_processing_height": 64,
                  "output_texture_width": 64, "output_texture_height": 64, "epsilon_sq": 0.1,
                  "mask_processing_multiplier": 1.0, "mask_processing_type": ")" +
               type + "\"}";
    }
    // The red channel of a texture's middle row.
    std::vector<int> middleRow(const std::shared_ptr<BV::Graphics::INativeTexture>& source) {
        const auto pixels = read(source);
        // Rows are packed by width in the read-back, so a pixel is at row * width + x. A texture 8
        // high is sampled at row 4, one 2 high at row 1.
        const std::uint32_t width = source->getWidth(), row = source->getHeight() / 2;
        std::vector<int> values;
        for (std::uint32_t x = 0; x < width; ++x)
            values.push_back(pixels[row * width + x][0]);
        return values;
    }

    QuorTesting::TempFolder temp;
    std::unique_ptr<Scene> scene;
    std::shared_ptr<BV::TextureWithTransform> camera;
    std::shared_ptr<ObjectTrackingTextureProvider> provider;
    OneObjectFrame frame;
};

TEST_F(ObjectTrackingTextureRenderTest, WithoutAFilterTheRawMaskIsUploadedInPlace) {
    provider = makeProvider("");
    // Setting the model and label alone loads nothing; the status changes once a frame has
    // delivered a mask.
    EXPECT_EQ(provider->getLoadStatus(), Resources::LoadStatus::Idle);
    provider->onTrackingDataUpdated(&frame);
    const auto mask = provider->getMaskTexture();
    ASSERT_TRUE(mask);
    EXPECT_EQ(mask->getWidth(), 8u);
    EXPECT_EQ(mask->getHeight(), 8u);
    EXPECT_EQ(middleRow(mask), (std::vector<int>{0, 0, 0, 0, 255, 255, 255, 255}));
    // With no filtered mask, the provider hands out the raw mask texture itself.
    EXPECT_EQ(provider->acquireInternal(), mask.get());
    EXPECT_EQ(provider->getLoadStatus(), Resources::LoadStatus::Loaded);

    // The same size goes into the same texture; another size makes a new one.
    frame.object->mask = stepMask(8, 8, 6);
    provider->onTrackingDataUpdated(&frame);
    // Pointer equality proves the reuse, and the row read next proves that the new pixels reached
    // that texture.
    EXPECT_EQ(provider->getMaskTexture(), mask);
    EXPECT_EQ(middleRow(mask), (std::vector<int>{0, 0, 0, 0, 0, 0, 255, 255}));
    frame.object->mask = stepMask(4, 2, 1);
    provider->onTrackingDataUpdated(&frame);
    // `mask` still holds the first texture here, so its address cannot be taken by the new one and
    // the comparison is meaningful.
    EXPECT_NE(provider->getMaskTexture(), mask);
    EXPECT_EQ(middleRow(provider->getMaskTexture()), (std::vector<int>{0, 255, 255, 255}));

    // Nothing to filter with: rendering leaves the raw mask as the texture.
    provider->render(*renderer);
    EXPECT_FALSE(provider->getFilteredMaskTexture());
    EXPECT_EQ(provider->acquireInternal(), provider->getMaskTexture().get());

    // The object gone: the last mask stays and the provider stays loaded.
    frame.object.reset();
    provider->onTrackingDataUpdated(&frame);
    EXPECT_TRUE(provider->getMaskTexture());
    EXPECT_EQ(provider->getLoadStatus(), Resources::LoadStatus::Loaded);
}

// The coarse mask steps at its fourth of eight columns, which the filter samples into a
// ramp; the guide (the camera under the object's box) steps at column 32 of 64. The
// refined mask steps where the guide does.
TEST_F(ObjectTrackingTextureRenderTest, TheFilterSharpensTheMaskAlongTheCameraCropsEdge) {
    provider = makeProvider(filter("none"));
    // Rendering before the first tracking update must be harmless even with a filter configured.
    provider->render(*renderer);
    EXPECT_FALSE(provider->getFilteredMaskTexture()) << "no mask yet: nothing runs";
    provider->onTrackingDataUpdated(&frame);
    provider->render(*renderer);
    const auto filtered = provider->getFilteredMaskTexture();
    ASSERT_TRUE(filtered);
    EXPECT_EQ(filtered->getWidth(), SIDE);
    EXPECT_EQ(filtered->getHeight(), SIDE);
    // Once a filtered mask exists it takes the place of the raw one as the provider's texture.
    EXPECT_EQ(provider->acquireInternal(), filtered.get());
    ASSERT_TRUE(provider->getCameraCropProvider());
    // The guide has to be cut by the same rectangle that the provider reports for the mask, or the
    // two would not line up.
    EXPECT_EQ(provider->getCameraCropProvider()->getCropRect(), provider->getCropInfo().cropRect);
    const std::vector<int> row = middleRow(filtered);
    std::string text;
    int soft = 0;
    for (int v : row) {
        text += std::to_string(v) + " ";
        // Counts the values from 65 to 190, those that are neither clearly off nor clearly on. A
        // ramp left by plain upsampling would give many of them.
        soft += v > 64 && v < 191;
    }
    SCOPED_TRACE(text);
    EXPECT_LE(soft, 2);
    // The guide turns white at column 32. Column 29 is three before it and 34 two after it, which
    // leaves the filter a little room around the step.
    EXPECT_LT(row[29], 64);
    EXPECT_GT(row[34], 191);

    // Kept while the configured size stays.
    provider->render(*renderer);
    EXPECT_EQ(provider->getFilteredMaskTexture(), filtered);
}

TEST_F(ObjectTrackingTextureRenderTest, EachMaskProcessingTypeSetsItsDefine) {
    // A null define means that the type must set none of the three mask defines.
    const struct {
        const char* type;
        const char* define;
    } rows[] = {{"scale", "MASK_PROCESSING_SCALE"},
                {"smooth", "MASK_PROCESSING_SMOOTH_STEP"},
                {"multiplication", "MASK_PROCESSING_MULTIPLICATION"},
                {"sharpen", nullptr}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.type);
        // A new provider per row reads the configuration just rewritten for its type, so no define
        // carries over from the row before.
        provider = makeProvider(filter(row.type));
        provider->onTrackingDataUpdated(&frame);
        provider->render(*renderer);
        ASSERT_TRUE(provider->getGuidedFilter());
        Rendering::FlatContent& content = renderer->getFlatContent();
        // Looks up the pass through the filter's own mixer material, after render has run, to see
        // the defines it was given.
        const Rendering::FlatPass& pass =
            content.getWritablePass(content.findOrAddMaterialPasses(*provider->getGuidedFilter()->getMixerMaterial()));
        ASSERT_TRUE(pass.defines);
        // Adds up how many of the three defines are present. A total of 1 rules out two being set
        // together, and the check after it tells which one it is.
        int masks = 0;
        for (const char* name :
             {"MASK_PROCESSING_SCALE", "MASK_PROCESSING_SMOOTH_STEP", "MASK_PROCESSING_MULTIPLICATION"})
            masks += static_cast<int>(pass.defines->count(BV::PooledString(name)));
        EXPECT_EQ(masks, row.define ? 1 : 0);
        if (row.define) {
            EXPECT_EQ(pass.defines->count(BV::PooledString(row.define)), 1u);
        }
    }
}

}  // namespace
