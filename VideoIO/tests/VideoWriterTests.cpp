// The platform video writer end to end: images, textures and sound recorded
// through the codec factory decode back with the expected size, duration,
// frame count, order and orientation; refusals and failures are reported.
#include <gtest/gtest.h>

#include <epoxy/gl.h>

#include <cstring>
#include <filesystem>
#include <fstream>

#include "Src/Common/ExceptionBase.h"
#include "Src/Common/Utils.h"
#include "Src/Diorel/Rendering/OpenGL/GLResolver.h"
#include "Src/Diorel/Rendering/OpenGL/GLTexture.h"
#include "Src/Diorel/Graphics/TextureCreationDescriptor.h"
#include "Src/PlatformSpecific/ObjectiveC/BVImageObjC.h"
#include "VideoIO/VideoIO/Apple/BVAVideoCodecFactory.h"
#include "VideoIO/VideoIO/Apple/BVAVideoWriterDelegate.h"
#include "VideoIO/VideoIO/Apple/internal/BVAVideoWriter.h"
#include "VideoIO/tests/BackEndFixture.h"
#include "VideoIO/tests/support/decoded/DecodedVideo.h"
#include "testing/base/TempFolder.h"
#include "testing/engine/LogCapture.h"
#include "testing/gl/GLTestContext.h"

namespace BV {
namespace {

using Testing::near;
using Timestamp = VideoWriter::Timestamp;

constexpr int WIDTH = 96;
constexpr int HEIGHT = 64;

// Top half one colour, bottom half another (rows top first), BGRA.
std::shared_ptr<ImageObjC> twoToneImage(int width, int height, const unsigned char* top, const unsigned char* bottom) {
    auto image = std::make_shared<ImageObjC>(width, height, ColorSpace::BGRA, false);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            std::memcpy(image->data + y * image->bytesPerRow + x * 4, y < height / 2 ? top : bottom, 4);
    return image;
}

bool contains(const Testing::LogCapture& log, const std::string& text) {
    for (const std::string& line : log.lines())
        if (line.find(text) != std::string::npos)
            return true;
    return false;
}

const unsigned char RED[4] = {0, 0, 220, 255};
const unsigned char BLUE[4] = {220, 0, 0, 255};
const unsigned char GREEN[4] = {0, 220, 0, 255};

TEST(VideoWriterImages, ARecordingOfImagesAndSoundDecodesBackInOrder) {
    QuorTesting::TempFolder folder;
    BVAVideoCodecFactory factory;
    const std::string path = folder.file("rec.mp4");
    auto writer = factory.createWriter(Size<int>(WIDTH, HEIGHT), path, AudioInfo{1, 4096, 44100});
    ASSERT_TRUE(writer);
    const int frames = 45;
    const double start = 100.0;  // the session starts at the first frame, not at 0
    auto sound = std::make_shared<std::vector<std::int16_t>>(2048, 1000);
    std::shared_ptr<const std::uint8_t> bytes(sound, reinterpret_cast<const std::uint8_t*>(sound->data()));
    for (int i = 0; i < frames; ++i) {
        const bool odd = i % 2 != 0;
        ASSERT_TRUE(writer->write(twoToneImage(WIDTH, HEIGHT, odd ? GREEN : RED, BLUE), Timestamp(start + i / 30.0)));
        if (i % 2 == 0) {
            EXPECT_TRUE(writer->writeAudio(bytes, sound->size() * 2, Timestamp(start + i / 30.0)));
        }
    }
    auto [ok, written] = writer->finish(Timestamp(start + frames / 30.0)).get();
    ASSERT_TRUE(ok);
    EXPECT_EQ(written, path);

    const Testing::DecodedVideo video = Testing::decodeVideo(path);
    ASSERT_TRUE(video.loaded);
    EXPECT_NEAR(video.duration, frames / 30.0, 0.05);
    EXPECT_EQ(video.videoTracks, 1);
    EXPECT_EQ(video.audioTracks, 1);
    ASSERT_EQ(video.frames.size(), static_cast<std::size_t>(frames));
    for (int i = 0; i < frames; ++i) {
        const Testing::DecodedFrame& frame = video.frames[static_cast<std::size_t>(i)];
        EXPECT_EQ(frame.width, WIDTH);
        EXPECT_EQ(frame.height, HEIGHT);
        EXPECT_NEAR(frame.time, i / 30.0, 0.002);
        EXPECT_TRUE(i % 2 ? near(frame.top, 0, 220, 0) : near(frame.top, 0, 0, 220)) << "frame " << i;
        EXPECT_TRUE(near(frame.bottom, 220, 0, 0)) << "frame " << i;
    }
}

TEST(VideoWriterImages, SoundFasterThanRealTimeStillLetsTheRecordingFinish) {
    // A sound source that delivers ten minutes of sound during one second of
    // pictures: the writer keeps a bounded part of it, finishes the file and
    // says that sound was dropped.
    Testing::LogCapture log;
    QuorTesting::TempFolder folder;
    BVAVideoCodecFactory factory;
    const std::string path = folder.file("fast.mp4");
    auto writer = factory.createWriter(Size<int>(WIDTH, HEIGHT), path, AudioInfo{1, 4096, 44100});
    ASSERT_TRUE(writer);
    auto sound = std::make_shared<std::vector<std::int16_t>>(2048, 1000);
    std::shared_ptr<const std::uint8_t> bytes(sound, reinterpret_cast<const std::uint8_t*>(sound->data()));
    const double start = 10.0;
    const int frames = 30;
    const int buffers = 600 * 44100 / 2048;
    for (int i = 0; i < buffers; ++i) {
        if (i < frames) {
            ASSERT_TRUE(writer->write(twoToneImage(WIDTH, HEIGHT, RED, BLUE), Timestamp(start + i / 30.0)));
        }
        writer->writeAudio(bytes, sound->size() * 2, Timestamp(start + i * 2048.0 / 44100));
    }
    auto [ok, written] = writer->finish(Timestamp(start + frames / 30.0)).get();
    ASSERT_TRUE(ok);
    const Testing::DecodedVideo video = Testing::decodeVideo(path);
    ASSERT_TRUE(video.loaded);
    EXPECT_EQ(video.frames.size(), static_cast<std::size_t>(frames));
    // Sound the writer took straight away (how much depends on the encoder's pace) plus
    // at most the ten seconds it keeps waiting: far short of the ten minutes delivered.
    EXPECT_LT(video.duration, 1.0 + 10.0 + 1.0) << "not the ten minutes of sound";
    EXPECT_TRUE(contains(log, "sound buffers dropped")) << "the loss is said";
}

TEST(VideoWriterImages, ImagesOfAnotherSizeOrLayoutAreRefused) {
    QuorTesting::TempFolder folder;
    Testing::LogCapture log;
    BVAVideoWriterDelegate writer(Size<int>(WIDTH, HEIGHT), folder.file("rec.mp4"));
    EXPECT_FALSE(writer.write(twoToneImage(WIDTH / 2, HEIGHT, RED, BLUE), Timestamp(1.0)));
    EXPECT_TRUE(contains(log, "Can't write video frame: input image size differs from video frame size"));
    // Three-byte pixels copied as they are would garble the video.
    auto rgb = std::make_shared<ImageObjC>(WIDTH, HEIGHT, ColorSpace::RGB, true);
    EXPECT_FALSE(writer.write(rgb, Timestamp(1.0)));
    EXPECT_TRUE(contains(log, "input image is not BGRA"));
    // Nothing was accepted, so no session began and finishing fails.
    auto [ok, path] = writer.finish(Timestamp(2.0)).get();
    EXPECT_FALSE(ok);
    EXPECT_TRUE(path.empty());
    EXPECT_TRUE(contains(log, "VideoWriter-iOS: Error while finishing video recording"));
}

TEST(VideoWriterImages, AWriterThatCouldNotBeMadeFailsToFinish) {
    QuorTesting::TempFolder folder;
    Testing::LogCapture log;
    BVAVideoWriterDelegate writer(Size<int>(WIDTH, HEIGHT), folder.file("no/such/folder/rec.mp4"));
    writer.write(twoToneImage(WIDTH, HEIGHT, RED, BLUE), Timestamp(1.0));
    auto [ok, path] = writer.finish(Timestamp(2.0)).get();
    EXPECT_FALSE(ok);
    EXPECT_TRUE(path.empty());
    EXPECT_TRUE(contains(log, "BVAVideoWriter: Error creating asset writer"));
    EXPECT_TRUE(contains(log, "WriterCreationFailedError"));
}

TEST(VideoWriterImages, AWriterThatCouldNotBeMadeReportsItsCreationError) {
    QuorTesting::TempFolder folder;
    Testing::LogCapture log;
    auto writer = BVAVideoWriter::create(folder.file("no/such/folder/rec.mp4"), Size<double>(WIDTH, HEIGHT));
    WriterError error;
    EXPECT_FALSE(writer->finishWritingAtTime(CMTimeMake(2000, 1000), error));
    EXPECT_EQ(error.domain, "com.velmo.lens.videocodecfactory.videowriter");
    EXPECT_EQ(error.code, -1);
    EXPECT_EQ(error.localizedDescription, "WriterCreationFailedError");
    EXPECT_EQ(error.localizedFailureReason, "BVAVideoWriter failed to create writer");
}

TEST(VideoWriterPaths, AnEmptyPathRecordsIntoTheUserDataCacheAndReplacesOldFiles) {
    // The folder is the process's for good once set: one for the whole program, removed at its exit.
    static const QuorTesting::TempFolder cacheFolder;
    const std::string& cache = cacheFolder.path();
    Utils::setUserDataCachePath(cache);
    QuorTesting::TempFolder folder;
    {
        BVAVideoWriterDelegate writer(Size<int>(WIDTH, HEIGHT), "");
        EXPECT_EQ(std::filesystem::path(writer.getPath()).parent_path(), std::filesystem::path(cache));
        EXPECT_EQ(std::filesystem::path(writer.getPath()).extension(), ".mp4");
        ASSERT_TRUE(writer.write(twoToneImage(WIDTH, HEIGHT, RED, BLUE), Timestamp(0.0)));
        auto [ok, path] = writer.finish(Timestamp(0.1)).get();
        EXPECT_TRUE(ok);
        EXPECT_EQ(path, writer.getPath());
        std::filesystem::remove(path);
    }

    const std::string old = folder.write("old.mp4", "not a video");
    BVAVideoWriterDelegate writer(Size<int>(WIDTH, HEIGHT), old);
    ASSERT_TRUE(writer.write(twoToneImage(WIDTH, HEIGHT, RED, BLUE), Timestamp(0.0)));
    EXPECT_TRUE(std::get<0>(writer.finish(Timestamp(0.1)).get()));
    EXPECT_EQ(Testing::decodeVideo(old).frames.size(), 1u);
}

// Textures of either back end drawn by its renderer into the writer's buffers.
class VideoWriterOnBackEnd : public Testing::BackEndTest {};

TEST_P(VideoWriterOnBackEnd, TexturesAreRecordedUpright) {
    // A texture whose upper half (the last rows in memory order) is red.
    std::vector<unsigned char> texels(WIDTH * HEIGHT * 4);
    for (int y = 0; y < HEIGHT; ++y)
        for (int x = 0; x < WIDTH; ++x) {
            unsigned char* p = &texels[(y * WIDTH + x) * 4];
            const bool upper = y >= HEIGHT / 2;
            p[0] = upper ? 220 : 0;  // R
            p[1] = 0;
            p[2] = upper ? 0 : 220;  // B
            p[3] = 255;
        }
    auto texture = makeTexture(WIDTH, HEIGHT, texels.data());
    ASSERT_TRUE(texture);

    QuorTesting::TempFolder folder;
    BVAVideoWriterDelegate writer(Size<int>(WIDTH, HEIGHT), folder.file("tex.mp4"));
    for (int i = 0; i < 5; ++i)
        ASSERT_TRUE(writer.write(texture, glm::mat3(1.0f), Timestamp(i / 30.0)));
    auto [ok, path] = writer.finish(Timestamp(5 / 30.0)).get();
    ASSERT_TRUE(ok);
    const Testing::DecodedVideo video = Testing::decodeVideo(path);
    ASSERT_EQ(video.frames.size(), 5u);
    for (const Testing::DecodedFrame& frame : video.frames) {
        EXPECT_TRUE(near(frame.top, 0, 0, 220, 24)) << "top should be red";
        EXPECT_TRUE(near(frame.bottom, 220, 0, 0, 24)) << "bottom should be blue";
    }
}

INSTANTIATE_TEST_SUITE_P(BackEnds, VideoWriterOnBackEnd,
                         ::testing::Values(Testing::BackEnd::OpenGL, Testing::BackEnd::Vulkan), Testing::backEndName);

// A camera running late hands its frames over in bursts, many within one millisecond of
// the file's time: every frame stamped on arrival is kept, each later than the one before,
// and the last lasts.
TEST(VideoWriterTextures, TexturesStampedOnArrivalAreAllKeptHoweverCloseTheyCome) {
    BV_REQUIRE_GL();
    Testing::GLTestContext context;
    Testing::GLTestContext::useRepositoryCoreResources();
    Diorel::Rendering::OpenGL::GLResolver::registerBackEnd();
    constexpr int FRAMES = 40;
    std::vector<unsigned char> texels(WIDTH * HEIGHT * 4, 200);
    Diorel::Rendering::TextureCreationDescriptor descriptor;
    descriptor.width = WIDTH;
    descriptor.height = HEIGHT;
    descriptor.format = Graphics::INativeTexture::Format::RGBA8;
    descriptor.data = texels.data();
    std::shared_ptr<Graphics::INativeTexture> texture(Diorel::Rendering::GLTexture::create(descriptor));
    ASSERT_TRUE(texture);

    QuorTesting::TempFolder folder;
    BVAVideoWriterDelegate writer(Size<int>(WIDTH, HEIGHT), folder.file("burst.mp4"));
    for (int i = 0; i < FRAMES; ++i)
        ASSERT_TRUE(writer.write(texture, glm::mat3(1.0f)));
    auto [ok, path] = writer.finish().get();
    ASSERT_TRUE(ok);
    const Testing::DecodedVideo video = Testing::decodeVideo(path);
    ASSERT_EQ(video.frames.size(), static_cast<std::size_t>(FRAMES));
    for (int i = 1; i < FRAMES; ++i)
        EXPECT_GT(video.frames[i].time, video.frames[i - 1].time) << "frame " << i;
    EXPECT_GT(video.duration, video.frames.back().time);
}

}  // namespace
}  // namespace BV
