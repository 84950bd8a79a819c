/*
 * Checks the cache that gives out textures by name, from image files, from images mapped in memory
 * or created empty, and the loading queue that uploads pixels in a GL context of its own. A load
 * registers the texture first and its pixels follow; asking for the GL id settles the upload, and
 * a shared counter shows whether loads are pending. The cache does not keep textures alive: once
 * the last holder lets go, the name is free again. Captured log lines count allocations and
 * releases, and further tests cover failed loads, refused memory, context sharing and releases
 * during a threaded read.
 */
#include "GLTestPixels.h"

#include "Src/Common/ExceptionBase.h"
#include "Src/OpenGL/Textures/internal/AsyncLoadableTexture.h"
#include "Src/OpenGL/Textures/AsyncTextureReader.h"
#include "Src/OpenGL/Textures/ResourceManager.h"
#include "Src/PlatformSpecific/ObjectiveC/BVImageObjC.h"
#include "Src/PlatformSpecific/OpenGLContext.h"
#include "testing/allocation/AllocationCounter.h"
#include "testing/base/TempFolder.h"
#include "testing/engine/LogCapture.h"
#include "platform/gl/GLContextRecord.h"
#include "testing/gl/GLTestContext.h"

#include <epoxy/egl.h>
#include <epoxy/gl.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <future>
#include <new>

using QuorTesting::TempFolder;

using namespace GLTestPixels;
using BV::ColorSpace;
using BV::ImageObjC;
using BV::ResourceManager;

namespace {

struct Resources : ::testing::Test {
    void SetUp() override {
        BV_REQUIRE_GL();
        // Borrowed: the fixture does not delete the manager, which is reached through Instance().
        manager = ResourceManager::Instance();
    }
    // A PNG whose rows are red, then all green.
    std::string writePng(const std::string& name, int width, int height) {
        ImageObjC image(width, height, ColorSpace::RGBA, true);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                unsigned char* p = image.data + y * image.bytesPerRow + x * 4;
                // Row 0 sets byte 0, red, and the rows below set byte 1, green. Alpha is set
                // separately, so the pixels are opaque.
                p[y == 0 ? 0 : 1] = 255;
                p[3] = 255;
            }
        const std::string path = folder.file(name);
        EXPECT_TRUE(image.saveToFile(path, BV::CompressionQuality::MaximumQuality));
        return path;
    }
    // A PNG whose header is intact but whose pixel data is cut off.
    std::string writeTruncatedPng(const std::string& name) {
        const std::string whole = writePng(name, 64, 64);
        std::ifstream in(whole, std::ios::binary);
        // The file is read completely before it is opened again below, since opening with trunc
        // empties it.
        std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // The PNG signature takes 8 bytes and the header chunk 25, so 60 bytes keep the 64 x 64
        // size readable and leave 27 bytes that cannot hold the complete image. The stream is a
        // temporary, closed at the end of this statement, so the file is ready when the path is
        // returned.
        std::ofstream(whole, std::ios::binary | std::ios::trunc) << bytes.substr(0, 60);
        return whole;
    }

    // Declared first and therefore destroyed last, after the folder.
    BV::Testing::GLTestContext context;
    TempFolder folder;
    ResourceManager* manager = nullptr;
};

}  // namespace

TEST_F(Resources, OneTexturePerNameWhileHeld) {
    BV::Testing::LogCapture log;
    const std::string path = writePng("a.png", 64, 32);
    auto counter = std::make_shared<BV::LoadingCounter>();
    auto first = manager->loadTexture(path, true, false, counter);
    ASSERT_TRUE(first);
    EXPECT_TRUE(manager->isTextureLoaded(path));  // registered before its pixels arrive
    EXPECT_EQ(first->getWidth(), 64);
    EXPECT_EQ(first->getHeight(), 32);
    EXPECT_EQ(manager->loadTexture(path, true, false, counter), first);
    EXPECT_EQ(log.count("[ResourceManager] Allocate texture for"), 1u);
    // Asking for the id completes the load, which is why the counter must be back at zero on the
    // next line.
    EXPECT_NE(first->getId(), 0u);
    EXPECT_EQ(counter->count.load(), 0);
    // This was the last reference, as the second load above compared a temporary that is gone by
    // now. The name is free and the next load has to allocate afresh.
    first.reset();
    EXPECT_FALSE(manager->isTextureLoaded(path));
    auto again = manager->loadTexture(path, true, false, counter);
    EXPECT_EQ(log.count("[ResourceManager] Allocate texture for"), 2u);
    // Two allocations but one release, because the second texture is still held here.
    EXPECT_EQ(log.count("[ResourceManager] Deallocate texture for"), 1u);
    // The second texture was not asked for its id, so its load may still be running; it is joined
    // before the fixture takes the folder away.
    manager->joinTexturesLoading();
}

TEST_F(Resources, UploadedPixelsArriveAndCanBeFlipped) {
    const std::string path = writePng("rows.png", 2, 2);
    for (bool flip : {false, true}) {
        auto texture = ResourceManager::loadTexture(path, false, flip);
        const auto pixels = readBack(*texture);
        // GL row 0 is the file's first row, unless flipped.
        EXPECT_EQ(pixels[0], flip ? GREEN : RED) << flip;
        // The image is two pixels wide, so index 2 is the first pixel of the second row.
        EXPECT_EQ(pixels[2], flip ? RED : GREEN) << flip;
    }
}

TEST_F(Resources, TheCounterReturnsToZeroWhenALoadFails) {
    BV::EffectResourceManager effect;
    EXPECT_TRUE(effect.areAllResourcesLoaded());
    const std::string broken = writeTruncatedPng("broken.png");
    auto texture = effect.loadTexture(broken, false, false);
    ASSERT_TRUE(texture);
    // The size comes from the intact header, so a texture is returned even though its pixels
    // cannot be decoded. The failure shows later, as an id of 0.
    EXPECT_EQ(texture->getWidth(), 64);
    EXPECT_EQ(texture->getId(), 0u);
    EXPECT_EQ(texture->getId(), 0u);  // not retried
    // A failed load must still lower the counter, or an effect would wait for its resources for
    // ever.
    EXPECT_TRUE(effect.areAllResourcesLoaded());

    auto counter = std::make_shared<BV::LoadingCounter>();
    // Here not even a header can be read, so there is no size to make a texture with: the call
    // itself throws, and it must leave neither a raised counter nor a registered name behind.
    const std::string notAnImage = folder.write("fake.png", "not a png at all");
    EXPECT_THROW(manager->loadTexture(notAnImage, false, false, counter), BV::Exception);
    EXPECT_EQ(counter->count.load(), 0);
    EXPECT_FALSE(manager->isTextureLoaded(notAnImage));
}

TEST_F(Resources, CounterRisesWhileALoadIsPendingAndSkipsWhenItsOwnerIsGone) {
    const std::string path = writePng("b.png", 8, 8);
    auto counter = std::make_shared<BV::LoadingCounter>();
    BV::AsyncLoadableTexture<BV::TextureOpenGL> texture(path, false, false, counter,
                                                        BV::Threading::ThreadPriority::UserInitiated, true);
    // Either 0 or 1 is right, depending on whether the background load has finished by now. After
    // getId the value is certain.
    EXPECT_LE(counter->count.load(), 1);
    EXPECT_NE(texture.getId(), 0u);
    EXPECT_EQ(counter->count.load(), 0);

    std::weak_ptr<BV::LoadingCounter> gone;
    {
        auto owner = std::make_shared<BV::LoadingCounter>();
        // The owner dies with this block, so the weak pointer has expired before the load is
        // requested. Such a load is skipped, and the texture is left with id 0.
        gone = owner;
    }
    BV::AsyncLoadableTexture<BV::TextureOpenGL> skipped(path, false, false, gone,
                                                        BV::Threading::ThreadPriority::UserInitiated, true);
    EXPECT_EQ(skipped.getId(), 0u);
}

TEST_F(Resources, MissingFilesAndMappedImages) {
    BV::Testing::LogCapture log;
    EXPECT_FALSE(manager->loadTexture(folder.file("missing.png"), false, false, {}));
    EXPECT_EQ(log.count("[ResourceManager] File not found or invalid:"), 1u);
    // The extension is recognised in capitals too, and the logged name has lost its folder: mapped
    // images are looked up by file name alone.
    EXPECT_FALSE(manager->loadTexture("images/Abc.MAPPEDIMAGE", false, false, {}));
    EXPECT_EQ(log.count("[ResourceManager] Trying to access a non-existant mappedImage: Abc.MAPPEDIMAGE"), 1u);

    auto image = std::make_shared<ImageObjC>(2, 2, ColorSpace::RGBA, true);
    const std::string name = manager->mapImage(image);
    // Ten characters of generated name plus the twelve of ".mappedimage".
    EXPECT_EQ(name.size(), 22u);
    EXPECT_EQ(name.substr(10), ".mappedimage");
    EXPECT_EQ(manager->getMappedImage(name), image);
    auto texture = manager->loadTexture("images/" + name, false, false, {});
    ASSERT_TRUE(texture);
    // Loading takes the image out of the map; from here on the name stands for a registered
    // texture.
    EXPECT_FALSE(manager->getMappedImage(name));
    EXPECT_TRUE(manager->isTextureLoaded(name));
    // Asked for without linear filtering, a mapped image is filtered linearly all the same.
    GLint minFilter = 0, magFilter = 0;
    glBindTexture(GL_TEXTURE_2D, texture->getId());
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, &minFilter);
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, &magFilter);
    glBindTexture(GL_TEXTURE_2D, 0);
    EXPECT_EQ(minFilter, GL_LINEAR);
    EXPECT_EQ(magFilter, GL_LINEAR);

    // The loop below writes 4 * 4 = 16 bytes in one run, so it depends on rows that follow each
    // other without padding.
    auto red = std::make_shared<ImageObjC>(2, 2, ColorSpace::RGBA, false);
    for (int i = 0; i < 4; ++i)
        std::memcpy(red->data + i * 4, RED.data(), 4);
    manager->updateImageMap(name, red);  // registered: the texture is reloaded
    EXPECT_FALSE(manager->getMappedImage(name));
    // Index 3 is the last of the 2 x 2 pixels, so the whole image must have arrived. The test
    // holds the same texture object as before; its pixels were replaced in place.
    EXPECT_EQ(readBack(*texture)[3], RED);
    manager->updateImageMap(name, nullptr);  // no image: the texture keeps its pixels
    EXPECT_EQ(readBack(*texture)[3], RED);
    const std::string empty = manager->mapImage(nullptr);  // an empty mapping uploads nothing
    EXPECT_FALSE(manager->loadTexture(empty, false, false, {}));
    EXPECT_FALSE(manager->isTextureLoaded(empty));
    // No texture is registered under this name, so the image waits in the map until it is loaded
    // or the map is cleared.
    manager->updateImageMap("other.mappedimage", red);
    EXPECT_EQ(manager->getMappedImage("other.mappedimage"), red);
    manager->clearMappedImages();
    EXPECT_FALSE(manager->getMappedImage("other.mappedimage"));

    texture.reset();  // released like a file texture, with its line
    EXPECT_FALSE(manager->isTextureLoaded(name));
    EXPECT_EQ(log.count("[ResourceManager] Deallocate texture for " + name), 1u);
}

// Each allocation of loading a mapped image fails in turn. Every failure leaves
// the image mapped and nothing registered, and a texture already made is
// released once: a second release would delete it twice.
TEST_F(Resources, AnAllocationFailingWhileAMappedImageLoadsLosesNothing) {
    BV::Testing::LogCapture log;
    auto image = std::make_shared<ImageObjC>(2, 2, ColorSpace::RGBA, true);
    // The first upload sets the driver up once; after it each load allocates alike.
    ASSERT_TRUE(manager->loadTexture(manager->mapImage(image), false, false, {}));
    const std::string name = manager->mapImage(image);
    const std::string released = "[ResourceManager] Deallocate texture for " + name;
    BV::SharedTexture texture;
    std::uint32_t failures = 0;
    // served is the number of allocations let through before one is refused: 0 fails the first, 1
    // the second, and so on. Once it exceeds what a load needs, the load succeeds and sets
    // texture, which ends the loop. The limit of 1000 stops a load that would fail without end.
    for (std::uint32_t served = 0; !texture && served < 1000; ++served) {
        // Counted anew in each round, because releases of earlier rounds stay in the log; one
        // round may add at most one.
        const std::size_t releasedBefore = log.count(released);
        try {
            // Lives inside the try block, so it is gone before the handler runs and the checks
            // there can allocate again.
            QuorTesting::AllocationRefusal refusal(1, served);
            texture = manager->loadTexture(name, false, false, {});
        } catch (const std::bad_alloc&) {
            ++failures;
            EXPECT_EQ(manager->getMappedImage(name), image) << served;
            EXPECT_FALSE(manager->isTextureLoaded(name)) << served;
            EXPECT_LE(log.count(released), releasedBefore + 1) << served;
        }
    }
    ASSERT_TRUE(texture);
    EXPECT_GE(failures, 3u);  // at least the name, the texture and its handle
    EXPECT_FALSE(manager->getMappedImage(name));
    EXPECT_TRUE(manager->isTextureLoaded(name));
}

TEST_F(Resources, CreatedTexturesAreResizedInPlace) {
    BV::Testing::LogCapture log;
    // The second call asks for the same name with another size. It gets the same object, so
    // whoever holds the first pointer sees 128 x 128 as well.
    auto first = manager->createTexture("x", {64, 64});
    auto second = manager->createTexture("x", {128, 128});
    EXPECT_EQ(first, second);
    EXPECT_EQ(first->getWidth(), 128);
    first.reset();
    second.reset();
    EXPECT_TRUE(manager->empty());
    EXPECT_EQ(log.count("[ResourceManager] Deallocate texture for"), 0u);  // only loaded textures say so
    manager->joinTexturesLoading();
}

TEST_F(Resources, TexturesMayOutliveTheirManager) {
    BV::SharedTexture survivor;
    {
        ResourceManager own;
        // The manager dies at the end of this block while the texture lives on, so the texture's
        // release afterwards has to notice that its cache is gone.
        survivor = own.createTexture("survivor", {8, 8});
        ASSERT_TRUE(survivor);
        own.joinTexturesLoading();
    }
    survivor.reset();  // its release must not reach the destroyed cache
}

TEST_F(Resources, LoadingQueueJobsRunWithTheLoadingContextAndSurviveErrors) {
    BV::Testing::LogCapture log;
    std::promise<bool> ran;
    // Queued first, so the second job shows that the worker is still running after an exception.
    manager->runAsyncInTextureLoadingQueue([] { throw std::runtime_error("boom"); });
    manager->runAsyncInTextureLoadingQueue([&ran] { ran.set_value(BV::OpenGL::getOpenGLContext() != nullptr); });
    // Taking the future after queueing is fine: the promise has its shared state from the start,
    // and a value set earlier is kept.
    auto future = ran.get_future();
    ASSERT_EQ(future.wait_for(std::chrono::seconds(20)), std::future_status::ready);
    EXPECT_TRUE(future.get());
    EXPECT_EQ(log.count("Texture loading job finished with error: boom."), 1u);
}

// The loading context exists to share the drawing contexts' objects. Made with
// no context current it would share nothing, and one that cannot be made would
// leave every upload without a context: neither may pass unnoticed.
TEST_F(Resources, TheLoadingContextSharesWithTheContextCurrentWhenItIsMade) {
    GLuint drawn = 0;
    glGenTextures(1, &drawn);
    // A generated name becomes a texture object at its first binding; without this, glIsTexture
    // would answer false even in a context that shares.
    glBindTexture(GL_TEXTURE_2D, drawn);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    // Completes the upload in this context before another one looks at the texture.
    glFinish();
    {
        BV::OpenGL::releaseOpenGLThread();
        ResourceManager early;
        // With no context current, the manager must put off making its loading context instead of
        // making one that shares nothing. The job queued below, after a context is current again,
        // is what calls for it.
        EXPECT_TRUE(early.getLoadingContext().expired()) << "made with nothing to share with";
        context.makeCurrent();
        std::promise<bool> seen;
        early.runAsyncInTextureLoadingQueue([&seen, drawn] { seen.set_value(glIsTexture(drawn) == GL_TRUE); });
        auto future = seen.get_future();
        ASSERT_EQ(future.wait_for(std::chrono::seconds(20)), std::future_status::ready);
        EXPECT_TRUE(future.get()) << "the drawing context's texture is not visible to the loading context";
    }
    glDeleteTextures(1, &drawn);

    // A current context that EGL will not share with: one of another display.
    EGLDeviceEXT devices[8];
    EGLint deviceCount = 0;
    EGLDisplay other = EGL_NO_DISPLAY;
    // Device enumeration is a client extension, so it is asked for without a display. Where it is
    // missing, other stays unset and the second half is skipped.
    if (epoxy_has_egl_extension(EGL_NO_DISPLAY, "EGL_EXT_device_enumeration") &&
        eglQueryDevicesEXT(8, devices, &deviceCount))
        for (EGLint i = 0; i < deviceCount && other == EGL_NO_DISPLAY; ++i) {
            EGLDisplay candidate = eglGetPlatformDisplayEXT(EGL_PLATFORM_DEVICE_EXT, devices[i], nullptr);
            // The order matters: the display in use is ruled out before eglInitialize, so the
            // eglTerminate at the end cannot close the one the other tests draw with.
            if (candidate != EGL_NO_DISPLAY && candidate != Platform::GL::display() &&
                eglInitialize(candidate, nullptr, nullptr))
                other = candidate;
        }
    if (other == EGL_NO_DISPLAY)
        GTEST_SKIP() << "no second EGL display";
    // eglCreateContext makes a context for the API bound on this thread, which would otherwise be
    // OpenGL ES.
    eglBindAPI(EGL_OPENGL_API);
    EGLContext elsewhere = eglCreateContext(other, EGL_NO_CONFIG_KHR, EGL_NO_CONTEXT, nullptr);
    if (elsewhere == EGL_NO_CONTEXT)
        GTEST_SKIP() << "no context on the second display";
    // The callbacks copy the display and context handles, so they do not depend on this scope. No
    // surface is needed, as nothing is drawn.
    Platform::GL::ContextRecord* foreign = Platform::GL::adoptContext(
        {elsewhere, [=] { return eglMakeCurrent(other, EGL_NO_SURFACE, EGL_NO_SURFACE, elsewhere) == EGL_TRUE; },
         [=] { eglMakeCurrent(other, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT); }});
    ASSERT_TRUE(Platform::GL::makeCurrent(foreign));
    std::string failure;
    try {
        ResourceManager refused;
    } catch (const BV::Exception& error) {
        failure = error.what();
    }
    // Moves this thread off the foreign context first, since EGL puts off destroying a context for
    // as long as it is current.
    context.makeCurrent();
    Platform::GL::releaseContext(foreign);
    eglDestroyContext(other, elsewhere);
    eglTerminate(other);
    // If the constructor did not throw, failure holds no message, the search finds nothing and the
    // test fails.
    EXPECT_NE(failure.find("[ResourceManager] Cannot create the texture loading context"), std::string::npos)
        << failure;
}

// Named textures read back on a worker while the cache is used here: each is
// let go of mid-read, and its release must not touch the cache from the
// worker's thread (ThreadSanitizer reports that; it can also crash).
TEST_F(Resources, CachedTexturesLetGoOfDuringAThreadedReadLeaveTheCacheWhole) {
    BV::AsyncTextureReaderThreaded reader;
    for (int i = 0; i < 50; ++i) {
        // The texture is passed as a temporary, so from here on the reader's side holds it alone,
        // while its name is still registered in the cache.
        reader.startReadingTexture(manager->createTexture("read-back", BV::Size<int>(2, 1)), ColorSpace::RGBA);
        for (int j = 0; j < 10; ++j) {
            // Each pass adds a name and frees it again at the end of its scope, 500 times over the
            // 50 rounds, which keeps the cache changing on this thread while the worker reads.
            auto other = manager->createTexture("other-" + std::to_string(j), BV::Size<int>(1, 1));
            EXPECT_TRUE(manager->isTextureLoaded("other-" + std::to_string(j)));
        }
        EXPECT_TRUE(reader.finishReadingTexture());
        // The finish has let go of the texture on this thread, so its name must be out of the
        // cache when it returns.
        EXPECT_FALSE(manager->isTextureLoaded("read-back"));
    }
}
