// The preview item drawing a shared GL texture in a real window (Xvfb, EGL).
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QImage>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QQuickWindow>
#include <QTest>
#include <memory>
#include <vector>

#include "Src/Common/NumericLocale.h"
#include "app/Application/PreviewTextureItem.h"
#include "app/Actions/OpenGLTexture.h"
#include "platform/hotkeys/testing/XvfbDisplay.h"

using VCam::OpenGLTexture;
using VCam::PreviewTextureItem;

namespace {

constexpr int SIZE = 64;

class PreviewDrawing : public ::testing::Test {
protected:
    void SetUp() override {
        if (!display_.available())
            GTEST_SKIP() << "Xvfb is not available";
        display_.useInThisProcess();
        qputenv("QT_QPA_PLATFORM", "xcb");
        qputenv("QT_XCB_GL_INTEGRATION", "xcb_egl");
        qputenv("LIBGL_ALWAYS_SOFTWARE", "1");
        QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
        // Kept to the end of the process: the GL driver it loads stays loaded, so a
        // leak report can name (and the suppressions match) the driver's own state.
        app_ = new QGuiApplication(argc_, argv_);
        BV::NumericLocale::resetToC();
        window_ = std::make_unique<QQuickWindow>();
        window_->resize(SIZE, SIZE);
        item_ = new PreviewTextureItem(window_->contentItem());
        item_->setSize(QSizeF(SIZE, SIZE));
        window_->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window_.get()));
    }
    void TearDown() override { window_.reset(); }

    // Red top left, green top right, blue bottom left, white bottom right; the
    // first row in memory is the top of the picture.
    static std::shared_ptr<OpenGLTexture> quadrantTexture() {
        QOpenGLContext context;
        context.setShareContext(QOpenGLContext::globalShareContext());
        EXPECT_TRUE(context.create());
        QOffscreenSurface surface;
        surface.create();
        EXPECT_TRUE(context.makeCurrent(&surface));
        std::vector<uint32_t> pixels(SIZE * SIZE);
        for (int y = 0; y < SIZE; ++y)
            for (int x = 0; x < SIZE; ++x) {
                const bool top = y < SIZE / 2, left = x < SIZE / 2;
                // RGBA bytes in memory order, read as a little-endian word.
                pixels[y * SIZE + x] = top ? (left ? 0xff0000ffU : 0xff00ff00U) : (left ? 0xffff0000U : 0xffffffffU);
            }
        QOpenGLFunctions* gl = context.functions();
        GLuint id = 0;
        gl->glGenTextures(1, &id);
        gl->glBindTexture(GL_TEXTURE_2D, id);
        gl->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        gl->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        gl->glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, SIZE, SIZE, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
        gl->glFinish();
        context.doneCurrent();
        return std::make_shared<OpenGLTexture>(id, SIZE, SIZE);
    }

    QImage grab() {
        item_->update();
        return window_->grabWindow().convertToFormat(QImage::Format_RGB32);
    }
    static QRgb at(const QImage& image, int x, int y) { return image.pixel(x, y) & 0xffffff; }

    QuorTesting::XvfbDisplay display_;
    int argc_ = 1;
    char arg0_[8] = "test";
    char* argv_[2] = {arg0_, nullptr};
    QGuiApplication* app_ = nullptr;
    std::unique_ptr<QQuickWindow> window_;
    PreviewTextureItem* item_ = nullptr;
};

}  // namespace

TEST_F(PreviewDrawing, BlackBeforeTheFirstFrame) {
    const QImage image = grab();
    EXPECT_EQ(at(image, SIZE / 2, SIZE / 2), 0x000000U);
    EXPECT_EQ(at(image, 2, 2), 0x000000U);
}

TEST_F(PreviewDrawing, FrameDrawnUprightAndMirroredFlipped) {
    item_->setTexture(quadrantTexture());
    const QImage upright = grab();
    EXPECT_EQ(at(upright, 16, 16), 0xff0000U);
    EXPECT_EQ(at(upright, 48, 16), 0x00ff00U);
    EXPECT_EQ(at(upright, 16, 48), 0x0000ffU);
    EXPECT_EQ(at(upright, 48, 48), 0xffffffU);

    item_->setMirrorHorizontally(true);
    const QImage mirrored = grab();
    EXPECT_EQ(at(mirrored, 16, 16), 0x00ff00U);
    EXPECT_EQ(at(mirrored, 48, 16), 0xff0000U);
    EXPECT_EQ(at(mirrored, 16, 48), 0xffffffU);
    EXPECT_EQ(at(mirrored, 48, 48), 0x0000ffU);
}

TEST_F(PreviewDrawing, FrameArrivingAfterTheBlackPictureIsDrawn) {
    // As in the application: the window shows black before the first frame comes.
    EXPECT_EQ(at(grab(), SIZE / 2, SIZE / 2), 0x000000U);
    item_->setTexture(quadrantTexture());
    const QImage image = grab();
    EXPECT_EQ(at(image, 16, 16), 0xff0000U);
    EXPECT_EQ(at(image, 48, 48), 0xffffffU);
    // A second frame in another texture replaces it.
    item_->setTexture(quadrantTexture());
    EXPECT_EQ(at(grab(), 48, 16), 0x00ff00U);
}
