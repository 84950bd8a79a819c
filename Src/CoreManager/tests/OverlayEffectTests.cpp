// The overlay picture drawn over the frame through the facade: the overlay lens of the
// core resources (written by the build) shows a picture file in each stretch mode.

#include <gtest/gtest.h>

#include <epoxy/gl.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "Src/OpenGL/EngineTexture/IGLTexture.h"
#include "Src/Common/ImageProcessingConfig.h"
#include "Src/CoreManager/CoreManager.h"
#include "Src/Diorel/Primitives/Quad.h"
#include "Src/Effects/EffectsManager.h"
#include "Src/Effects/Scene/OverlayEffect.h"
#include "Src/Image/ImageFileWriter.h"
#include "Src/OpenGL/FrameBuffer/FrameBuffer.h"
#include "Src/PlatformSpecific/ObjectiveC/BVImageObjC.h"
#include "testing/base/TempFolder.h"
#include "testing/gl/GLTestContext.h"

namespace BV {
namespace {

using Pixel = std::array<std::uint8_t, 4>;
using Mode = Diorel::Primitives::TextureStretchMode;
// At 64 by 36 the 2:1 picture scales to whole pixels: 64 x 32 when fitted, leaving two rows free
// above and below, and 72 x 36 when filling, losing four columns on each side.
constexpr int WIDTH = 64;
constexpr int HEIGHT = 36;
const Pixel CAMERA{0, 0, 255, 255}, RED{255, 0, 0, 255}, GREEN{0, 255, 0, 255};

// Values 0 to 4 each have a mode of their own. Numbers outside that range, negative or too large,
// fall back to Fit, so a host value is not cast straight to the enum.
TEST(OverlayStretch, HostValuesMapToTheSpritesModes) {
    const std::pair<std::int32_t, Mode> cases[] = {{0, Mode::Stretch},  {1, Mode::Fit},       {2, Mode::Fill},
                                                   {3, Mode::FitWidth}, {4, Mode::FitHeight}, {-1, Mode::Fit},
                                                   {5, Mode::Fit},      {7, Mode::Fit}};
    for (const auto& [value, mode] : cases)
        EXPECT_EQ(Diorel::Infrastructure::OverlayEffect::stretchModeOf(value), mode) << value;
}

class OverlayEffectTest : public ::testing::Test {
protected:
    // A skip leaves SetUp early, yet gtest still calls TearDown, which therefore has to cope with
    // members that were never filled.
    void SetUp() override {
        if (!Testing::GLTestContext::available())
            GTEST_SKIP() << "no headless OpenGL context on this machine";
        // The GL context has to exist before the core manager, which is built on the context's
        // handle further down.
        host_ = std::make_unique<Testing::GLTestContext>();
        folder_.emplace();
        work_ = folder_->path();
        for (int i = 0; i < WIDTH * HEIGHT; ++i)
            std::copy(CAMERA.begin(), CAMERA.end(), bytes_.begin() + 4 * i);
        // The image is a view on bytes_ with a deallocator that does nothing, so the fixture keeps
        // ownership and the vector must not be resized while frames run.
        image_ = ImageObjC(bytes_.data(), WIDTH, HEIGHT, WIDTH * 4, ColorSpace::RGBA, ImageBase::doNothingDeallocator);
        config_ = std::make_shared<ImageProcessingConfig>(
            CameraInfo(CameraType::Front, 10.0f, {WIDTH, HEIGHT}, RectTransform(0)));
        core_ = std::make_unique<CoreManager>(host_->get(), 0, nullptr, nullptr, ResourcesInitMode{1});
    }
    // The core manager goes before the context it was built on, and the folder goes last, once no
    // overlay can refer to a picture in it.
    void TearDown() override {
        core_.reset();
        host_.reset();
        folder_.reset();
    }

    // A picture of the given size: green in its left quarter, red elsewhere.
    std::string picture(int width, int height) {
        std::vector<std::uint8_t> pixels(std::size_t(width) * height * 4);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                // The quarter is an integer division: a picture 32 wide is green in columns 0 to
                // 7, one 16 wide in columns 0 to 3. The uneven split shows sideways cropping as a
                // moved colour edge.
                const Pixel& p = x < width / 4 ? GREEN : RED;
                std::copy(p.begin(), p.end(), pixels.begin() + 4 * (y * width + x));
            }
        // The size is the file name, so a second picture of the same size in one test would
        // overwrite the first.
        const std::string path = (work_ / (std::to_string(width) + "x" + std::to_string(height) + ".png")).string();
        ImageFileWriter::Pixels source{pixels.data(), width, height, std::size_t(width) * 4,
                                       ImageFileWriter::PixelOrder::RGBA};
        EXPECT_TRUE(ImageFileWriter::writePng(path, source, 1));
        return path;
    }

    // Runs one frame and reads its output texture back into memory. An empty result means there
    // was no readable GL texture; the failed expectation is recorded by then, so a test checks the
    // size before it indexes.
    std::vector<Pixel> frame() {
        auto output = core_->processFrameToTexture(&image_, Timestamp{}, false, config_);
        EXPECT_TRUE(output.firstTexture);
        if (!output.firstTexture)
            return {};
        auto* gl = dynamic_cast<Graphics::IGLTexture*>(output.firstTexture->texture.get());
        EXPECT_NE(gl, nullptr);
        if (!gl)
            return {};
        // Pixel is an array of four bytes, so the vector's storage can take the RGBA rows
        // directly. Its size comes from the texture, which lets the tests notice an output of
        // another size.
        std::vector<Pixel> pixels(gl->getWidth() * gl->getHeight());
        auto frameBuffer =
            FrameBuffer::createUniquePtr(static_cast<int>(gl->getWidth()), static_cast<int>(gl->getHeight()), false);
        frameBuffer->bind(GL_FRAMEBUFFER);
        frameBuffer->attachColorTexture(gl->getTextureID());
        frameBuffer->readFrameData(pixels.data());
        // The texture belongs to the output and is only borrowed by this temporary frame buffer,
        // so it is detached again after the read.
        frameBuffer->detachColor(GL_FRAMEBUFFER);
        frameBuffer->unbind(GL_FRAMEBUFFER);
        return pixels;
    }

    std::unique_ptr<Testing::GLTestContext> host_;
    std::unique_ptr<CoreManager> core_;
    std::optional<QuorTesting::TempFolder> folder_;
    std::filesystem::path work_;
    std::vector<std::uint8_t> bytes_ = std::vector<std::uint8_t>(WIDTH * HEIGHT * 4);
    ImageObjC image_;
    std::shared_ptr<ImageProcessingConfig> config_;
};

// The frame is 16:9; the wide picture is 2:1 and the tall one 1:2.
TEST_F(OverlayEffectTest, ThePictureCoversTheFrameAsItsStretchModeSays) {
    struct Case {
        const char* name;
        std::int32_t stretch;
        bool wide;
        bool topRowCovered;      // the picture reaches the top edge
        bool sideColumnCovered;  // ... and the left and right edges
        // Fit and stretch both make the wide picture 64 columns wide, so green ends at 64 / 4 =
        // 16. Fill makes it 72 wide: 72 / 4 = 18, less the 4 columns cut at the left, gives 14. A
        // value of -1 skips the check.
        int greenEnds;           // first red column of the middle row (wide pictures)
    };
    const Case cases[] = {
        {"stretch: the whole picture on the whole frame", 0, true, true, true, 16},
        {"fit: bands above and below", 1, true, false, true, 16},
        {"fill: cut at the sides", 2, true, true, true, 14},
        {"fit width, tall: cut at top and bottom", 3, false, true, true, -1},
        {"fit height, tall: bands at the sides", 4, false, true, false, -1},
        {"unknown value: fit", 9, true, false, true, 16},
    };
    const std::string wide = picture(32, 16), tall = picture(16, 32);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        core_->getEffectsManager().setOverlay({c.wide ? wide : tall, c.stretch});
        frame();  // the picture's size is known from the next frame on
        const auto pixels = frame();
        ASSERT_EQ(pixels.size(), std::size_t(WIDTH * HEIGHT));
        const auto at = [&](int x, int y) { return pixels[y * WIDTH + x]; };
        // Whatever differs from the camera's blue counts as picture. Opposite edges share one
        // expectation, which also holds the picture to the centre of the frame.
        EXPECT_EQ(at(WIDTH / 2, 0) != CAMERA, c.topRowCovered);
        EXPECT_EQ(at(WIDTH / 2, HEIGHT - 1) != CAMERA, c.topRowCovered);
        EXPECT_EQ(at(0, HEIGHT / 2) != CAMERA, c.sideColumnCovered);
        EXPECT_EQ(at(WIDTH - 1, HEIGHT / 2) != CAMERA, c.sideColumnCovered);
        // Column 36 is red in every case, even the narrowest: fitted to the height, the tall
        // picture is 18 wide, covers columns 23 to 40 and turns red near column 28.
        EXPECT_EQ(at(WIDTH / 2 + 4, HEIGHT / 2), RED);
        if (c.greenEnds > 0) {
            // The samples keep a small distance from the edge, where scaling may blend the two
            // colours: for an end at 16 they are columns 14 and 17.
            EXPECT_EQ(at(c.greenEnds - 2, HEIGHT / 2), GREEN);
            EXPECT_EQ(at(c.greenEnds + 1, HEIGHT / 2), RED);
        }
        // The next overlay replaces this one.
        core_->getEffectsManager().setOverlay({"", -1});
        // The index is column 32 of row 18, the middle of the frame. One frame is enough to show
        // the camera again, whereas a new picture needed two.
        EXPECT_EQ(frame()[WIDTH / 2 + WIDTH * HEIGHT / 2], CAMERA);
    }
}

// The first frame reports the failure; the frames after it run the overlay lens as it is.
TEST_F(OverlayEffectTest, AnUnreadablePictureFailsOnlyTheFirstFrame) {
    core_->getEffectsManager().setOverlay({(work_ / "missing.png").string(), 0});
    // The load failure leaves the facade as an exception from the frame call, not from setOverlay,
    // which only takes the path.
    EXPECT_THROW(frame(), std::exception);
    // Two more frames show that the failure is not raised again and that the camera picture comes
    // through untouched.
    for (int i = 0; i < 2; ++i) {
        const auto pixels = frame();
        ASSERT_EQ(pixels.size(), std::size_t(WIDTH * HEIGHT));
        EXPECT_EQ(pixels[WIDTH * HEIGHT / 2 + WIDTH / 2], CAMERA) << i;
    }
}

}  // namespace
}  // namespace BV
