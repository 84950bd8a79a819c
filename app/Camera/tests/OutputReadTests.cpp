// The output's bytes read straight from the engine's texture against the
// texture reader's redraw and conversion, and the preview a frame publishes
// against the frames the engine draws after it.
#include <epoxy/gl.h>

#include <QImage>
#include <cctype>
#include <cstring>
#include <memory>
#include <set>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "Src/Effects/Scene/LensArchiveWriter.h"
#include "Src/OpenGL/Textures/PlatformTextures.h"
#include "Src/OpenGL/Textures/TextureBase.h"
#include "Src/OpenGL/Textures/TextureReader.h"
#include "Src/PlatformSpecific/ObjectiveC/BVImageObjC.h"
#include "app/Camera/CoreServiceWorker.h"
#include "app/Camera/FrameReadback.h"
#include "app/Foundation/ImageConversionUtils.h"
#include "app/Camera/tests/NullVirtualCam.h"
#include "platform/capture/SyntheticCamera.h"
#include "testing/base/TempFolder.h"
#include "testing/gl/GLTestContext.h"
#include "testing/qt/QtApplication.h"

namespace {

namespace Pattern = Platform::Capture::SyntheticPattern;
namespace Lenses = BV::Diorel::Infrastructure;

QImage syntheticFrame(uint64_t counter) {
    QImage bgra(1280, 720, QImage::Format_ARGB32);
    Pattern::draw(bgra.bits(), 1280, 720, bgra.bytesPerLine(), counter);
    return bgra.convertToFormat(QImage::Format_RGBA8888);
}

// Reads the main output both ways while the engine's texture is alive.
class ReadingWorker : public VCam::CoreServiceWorker {
public:
    ReadingWorker() : CoreServiceWorker(nullptr, std::make_shared<VCam::Testing::NullVirtualCam>()) {}
    QImage direct, redrawn;

protected:
    std::pair<std::shared_ptr<BV::TextureBase>, std::shared_ptr<BV::TextureBase>> applyEffect(
        const QImage& frame) override {
        auto outputs = CoreServiceWorker::applyEffect(frame);
        readback.read(*outputs.first, QImage::Format_RGB888, direct);
        std::shared_ptr<BV::ImageObjC> read = reader.readTextureToImage(outputs.first);
        QImage rgba(read->data, read->width, read->height, static_cast<qsizetype>(read->bytesPerRow),
                    QImage::Format_RGBA8888);
        VCam::ImageConversionUtils::convertToRGB(rgba, redrawn);
        return outputs;
    }

private:
    VCam::FrameReadback readback;
    BV::TextureReader reader;
};

struct LensCase {
    const char* name;
    Lenses::SceneLensDescription description;
};

void PrintTo(const LensCase& lens, std::ostream* out) { *out << lens.name; }

Lenses::SceneLensDescription withMarker(glm::vec2 centre, float side) {
    Lenses::SceneLensDescription description;
    description.marker = Lenses::SceneLensMarker{centre, side};
    return description;
}

const LensCase LENSES[] = {
    {"pass-through", {}},
    {"demo marker", withMarker({0.5f, 0.5f}, 0.2f)},
    {"off-centre marker", withMarker({0.2f, 0.25f}, 0.15f)},
};

class OutputRead : public ::testing::TestWithParam<LensCase> {
protected:
    void SetUp() override {
        BV_REQUIRE_GL();
        BV::Testing::GLTestContext::useRepositoryCoreResources();
        QuorTesting::qtApplication();
    }
    // The scene writer needs a current context of its own.
    std::string writeLens(const Lenses::SceneLensDescription& description) {
        BV::Testing::GLTestContext context;
        context.makeCurrent();
        const std::string lens = folder.path() + "/lens.lns";
        Lenses::writeSceneLensArchive(description, folder.path() + "/lens.d", lens);
        return lens;
    }
    QuorTesting::TempFolder folder;
};

TEST_P(OutputRead, TheDirectReadGivesTheBytesOfTheRedrawAndConversion) {
    const std::string lens = writeLens(GetParam().description);
    ReadingWorker worker;
    worker.init();
    worker.setLens("lens", QString::fromStdString(lens));
    for (uint64_t counter : {5u, 6u}) {
        worker.processFrame(syntheticFrame(counter), 0);
        ASSERT_EQ(worker.direct.size(), QSize(1280, 720));
        ASSERT_EQ(worker.direct.sizeInBytes(), worker.redrawn.sizeInBytes());
        EXPECT_EQ(0, std::memcmp(worker.direct.constBits(), worker.redrawn.constBits(), worker.direct.sizeInBytes()))
            << "frame " << counter;
    }
    EXPECT_TRUE(Pattern::isUpright(worker.direct.constBits(), 1280, 720, worker.direct.bytesPerLine(), Pattern::RGB));
}

INSTANTIATE_TEST_SUITE_P(Lenses, OutputRead, ::testing::ValuesIn(LENSES), [](const auto& info) {
    std::string name = info.param.name;
    for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c)))
            c = '_';
    return name;
});

// Widths whose packed RGB rows are padded (5, 6, 7 pixels) or not (4, 8): the read
// gives the bytes of the driver's own RGB read, and reuses its image.
TEST(FrameReadbackTest, RgbRowsOfEveryWidthHoldTheDriversRgbBytes) {
    BV_REQUIRE_GL();
    BV::Testing::GLTestContext context;
    VCam::FrameReadback readback;
    for (const int width : {4, 5, 6, 7, 8}) {
        SCOPED_TRACE(width);
        const int height = 3;
        std::vector<uint8_t> rgba(size_t(width) * height * 4);
        for (size_t i = 0; i < rgba.size(); ++i)
            rgba[i] = static_cast<uint8_t>(i * 37 + 5);
        BV::ImageObjC image(rgba.data(), width, height, uint64_t(width) * 4, BV::ColorSpace::RGBA,
                            BV::ImageBase::doNothingDeallocator);
        std::unique_ptr<BV::TextureBase> texture(BV::OpenGL::createPlatformDependentTexture(width, height));
        texture->loadImage(&image);

        QImage read;
        readback.read(*texture, QImage::Format_RGB888, read);
        ASSERT_EQ(read.size(), QSize(width, height));
        ASSERT_EQ(read.format(), QImage::Format_RGB888);
        QImage expected(width, height, QImage::Format_RGB888);
        GLuint frameBuffer = 0;
        glGenFramebuffers(1, &frameBuffer);
        glBindFramebuffer(GL_FRAMEBUFFER, frameBuffer);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture->getTextureId(), 0);
        glPixelStorei(GL_PACK_ALIGNMENT, 4);
        glReadPixels(0, 0, width, height, GL_RGB, GL_UNSIGNED_BYTE, expected.bits());
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        glDeleteFramebuffers(1, &frameBuffer);
        for (int y = 0; y < height; ++y)
            EXPECT_EQ(0, std::memcmp(read.constScanLine(y), expected.constScanLine(y), size_t(width) * 3)) << y;

        const uchar* kept = read.constBits();
        readback.read(*texture, QImage::Format_RGB888, read);
        EXPECT_EQ(read.constBits(), kept);
    }
}

// The counter a published texture shows, read through a frame buffer of the test's own.
uint32_t counterOf(const VCam::OpenGLTexture& texture) {
    std::vector<uint8_t> rgb(size_t(texture.getWidth()) * texture.getHeight() * 3);
    GLuint frameBuffer = 0;
    glGenFramebuffers(1, &frameBuffer);
    glBindFramebuffer(GL_FRAMEBUFFER, frameBuffer);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture.getTextureId(), 0);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, texture.getWidth(), texture.getHeight(), GL_RGB, GL_UNSIGNED_BYTE, rgb.data());
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glDeleteFramebuffers(1, &frameBuffer);
    return Pattern::readCounter(rgb.data(), texture.getWidth(), texture.getHeight(), size_t(texture.getWidth()) * 3,
                                Pattern::RGB);
}

TEST_P(OutputRead, APublishedPreviewKeepsItsFrameWhileTheEngineDrawsTheNextOnes) {
    const std::string lens = writeLens(GetParam().description);
    VCam::CoreServiceWorker worker(nullptr, std::make_shared<VCam::Testing::NullVirtualCam>());
    worker.init();
    worker.setLens("lens", QString::fromStdString(lens));
    std::vector<std::shared_ptr<VCam::OpenGLTexture>> previews;
    QObject::connect(&worker, &VCam::CoreServiceWorker::frameReady,
                     [&](std::shared_ptr<VCam::OpenGLTexture> t) { previews.push_back(t); });
    for (uint64_t counter = 10; counter < 14; ++counter) {
        worker.processFrame(syntheticFrame(counter), 0);
        // The first preview is let go after the second frame, so that its texture goes round again.
        if (counter == 11)
            previews.erase(previews.begin());
        QCoreApplication::processEvents();
    }
    ASSERT_EQ(previews.size(), 3u);
    for (uint32_t i = 0; i < 3; ++i)
        EXPECT_EQ(counterOf(*previews[i]), 11u + i);
}

// Records the name of the texture each frame hands the preview.
class NamingWorker : public VCam::CoreServiceWorker {
public:
    NamingWorker() : CoreServiceWorker(nullptr, std::make_shared<VCam::Testing::NullVirtualCam>()) {}
    std::vector<unsigned> shown;

protected:
    std::pair<std::shared_ptr<BV::TextureBase>, std::shared_ptr<BV::TextureBase>> applyEffect(
        const QImage& frame) override {
        auto outputs = CoreServiceWorker::applyEffect(frame);
        shown.push_back(outputs.second ? outputs.second->getTextureId() : 0);
        return outputs;
    }
};

// The OpenGL renderer's outputs start at their bottom row: each frame's upright copy is the
// worker's own, so the preview holds it as it is, however many frames it holds.
TEST_P(OutputRead, ThePreviewGetsEachUprightFrameItselfWithoutASecondCopy) {
    const std::string lens = writeLens(GetParam().description);
    NamingWorker worker;
    worker.init();
    worker.setLens("lens", QString::fromStdString(lens));
    std::vector<std::shared_ptr<VCam::OpenGLTexture>> previews;
    QObject::connect(&worker, &VCam::CoreServiceWorker::frameReady,
                     [&](std::shared_ptr<VCam::OpenGLTexture> t) { previews.push_back(t); });
    // The published texture's name and the engine's, of one frame.
    const auto frameAndPreview = [&](uint64_t counter) {
        worker.processFrame(syntheticFrame(counter), 0);
        QCoreApplication::processEvents();
        EXPECT_EQ(previews.size(), worker.shown.size());
        if (previews.empty() || worker.shown.empty())
            return std::pair<unsigned, unsigned>{0, 0};
        return std::pair<unsigned, unsigned>{previews.back()->getTextureId(), worker.shown.back()};
    };
    const auto sameName = [](std::pair<unsigned, unsigned> names) { return names.first == names.second; };
    EXPECT_TRUE(sameName(frameAndPreview(20)));
    EXPECT_TRUE(sameName(frameAndPreview(21)));
    EXPECT_TRUE(sameName(frameAndPreview(22))) << "a third held frame is not copied again";
    frameAndPreview(23);
    ASSERT_EQ(previews.size(), 4u);
    for (uint32_t i = 0; i < 4; ++i)
        EXPECT_EQ(counterOf(*previews[i]), 20u + i);
    // Once the preview lets them go, frames are shown without a copy again.
    previews.clear();
    worker.shown.clear();
    QCoreApplication::processEvents();
    EXPECT_TRUE(sameName(frameAndPreview(24)));
    EXPECT_EQ(counterOf(*previews.back()), 24u);
    // A preview that lets each frame go before the next: the leases come back and
    // the engine keeps to a few surfaces.
    std::set<unsigned> names;
    for (uint64_t counter = 25; counter < 31; ++counter) {
        previews.clear();
        worker.shown.clear();
        names.insert(frameAndPreview(counter).first);
    }
    EXPECT_LE(names.size(), 3u);
}

}  // namespace
