// The video recorder on the GL back end: fake writers that keep, refuse or never finish
// frames, and the platform's MP4 writer whose file is decoded back.

#include <duktape.h>
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <filesystem>
#include <cstdint>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>
#include <utility>
#include <stdexcept>

#include "Src/Common/ExceptionBase.h"
#include "Src/Common/Utils.h"
#include "Src/Diorel/Components/Capture/VideoRecorder/VideoRecorderComponent.h"
#include "Src/Diorel/Core/Events/EventManager.h"
#include "Src/Diorel/Infrastructure/AssetSystem.h"
#include "Src/Diorel/Core/LensContext.h"
#include "Src/Diorel/Primitives/Texture.h"
#include "Src/Diorel/Rendering/OpenGL/tests/RenderingTestSupport.h"
#include "Src/Diorel/Resources/ProceduralTextureProvider.h"
#include "Src/Diorel/Resources/VideoTextureProvider.h"
#include "Src/Diorel/Core/Scene.h"
#include "Src/Diorel/Core/Serialization/BinaryDeserializer.h"
#include "Src/Diorel/Core/Serialization/BinarySerializer.h"
#include "Src/Diorel/Scripting/Duk/Glue/Readers.h"
#include "Src/Diorel/Scripting/Duk/JavaScriptEngine.h"
#include "Src/Diorel/Scripting/ScriptManager.h"
#include "Src/Diorel/Core/SceneObject.h"
#include "Src/Diorel/tests/support/FakeLensEffect.h"
#include "Src/Diorel/tests/support/SceneTestSupport.h"
#include "Src/Image/ImageLoading.h"
#include "Src/PlatformSpecific/ObjectiveC/BVImageObjC.h"
#include "VideoIO/VideoIO/Apple/BVAVideoCodecFactory.h"
#include "VideoIO/tests/support/decoded/DecodedVideo.h"
#include "testing/base/TempFolder.h"
#include "testing/engine/LogCapture.h"

namespace {

using namespace BV::Diorel;
using Components::VideoRecorderComponent;
using FinishResult = BV::VideoWriter::FinishResult;

// The user-data cache of the process, where previews and platform videos go.
const std::string& cacheFolder() {
    // Both statics are set up on the first call and last until the process ends, so the folder
    // exists as long as any test may write to the cache. The folder comes first because the path's
    // initialiser uses it.
    static QuorTesting::TempFolder folder;
    static const std::string path = [] {
        BV::Utils::setUserDataCachePath(folder.path());
        return BV::Utils::getUserDataCachePath();
    }();
    return path;
}

// What the fake writers were asked, shared with the test.
struct WriterLog {
    // One entry per writer made, in the order of the recordings.
    std::vector<BV::Size<int>> sizes;
    // Counts the frames accepted by all writers together, since they share this log.
    int frames = 0;
    bool refuseFrames = false;
    // Finishing hands out these; a stalled writer's promise is never kept.
    std::vector<std::promise<FinishResult>> finishes;
};

// Encodes nothing: it counts frames, or refuses them on demand, and leaves the moment and the
// result of finishing to the test.
class FakeWriter final : public BV::VideoWriter {
public:
    explicit FakeWriter(std::shared_ptr<WriterLog> log) : log_(std::move(log)) {}
    // Returning false tells the recorder that the frame was lost. A missing texture is refused in
    // the same way, so it cannot slip into the count.
    bool write(const std::shared_ptr<BV::Graphics::INativeTexture>& texture, const glm::mat3&) override {
        if (!texture || log_->refuseFrames)
            return false;
        ++log_->frames;
        return true;
    }
    bool write(const std::shared_ptr<BV::Graphics::INativeTexture>& t, const glm::mat3& m, Timestamp) override {
        return write(t, m);
    }
    // The recorder is expected to hand over textures, so images and sound are refused.
    bool write(const std::shared_ptr<BV::ImageObjC>&, Timestamp) override { return false; }
    bool writeAudio(const std::shared_ptr<const std::uint8_t>&, std::size_t, Timestamp) override { return false; }
    // Each call adds a promise, and finishes.at(n) in a test is thus the n-th stopped recording.
    // Growing the vector moves the earlier promises, which leaves their futures connected.
    std::future<FinishResult> finish() override { return log_->finishes.emplace_back().get_future(); }
    std::future<FinishResult> finish(Timestamp) override { return finish(); }

private:
    std::shared_ptr<WriterLog> log_;
};

// Makes fake writers that all report to one log. The test keeps reading that log after a writer is
// gone, because both hold it by shared pointer.
class FakeCodecFactory final : public BV::VideoCodecFactory {
public:
    std::unique_ptr<BV::VideoWriter> createWriter(const BV::Size<int>& size, const std::string& path) const override {
        // The recorder has to pass an empty path; the finished file's name reaches it later
        // through the result of finish().
        EXPECT_TRUE(path.empty()) << "the factory chooses the file";
        log->sizes.push_back(size);
        return std::make_unique<FakeWriter>(log);
    }
    std::unique_ptr<BV::VideoWriter> createWriter(const BV::Size<int>& size, const std::string& path,
                                                  const BV::AudioInfo&) const override {
        return createWriter(size, path);
    }
    std::unique_ptr<BV::VideoStream> createStream(const std::string&) const override { return nullptr; }
    std::shared_ptr<WriterLog> log = std::make_shared<WriterLog>();
};

// Sets up a scene with one recorder driven from script and from C++. Answers to script callbacks
// are collected in a script array, which log() reads and empties; frame() stands in for a camera
// frame.
class VideoRecorder : public BV::Testing::GLBackendTest {
protected:
    void SetUp() override {
        GLBackendTest::SetUp();
        // The base class may skip the test, for instance without a usable GL context; SetUp()
        // would still go on, so it has to stop by itself.
        if (IsSkipped())
            return;
        cacheFolder();
        effect.videoCodecFactory = factory;
        auto lens = LensContext::create(&effect, folder.path());
        lens->visibility = 0;
        scene = std::make_unique<Scene>(lens);
        auto object = scene->addSceneObject("Recorder");
        recorder = std::make_shared<VideoRecorderComponent>();
        object->addComponent(recorder);
        scene->turnOn();
        // These globals serve all the tests: ok notes the size of the texture it gets and keeps
        // the texture for scriptResult(), ko notes a failure. The recorder is found as the
        // component of the first root object.
        run("globalThis.log = [];"
            "globalThis.rec = scene.getRootObject(0).getComponent('Component.VideoRecorderComponent');"
            "globalThis.ok = function (t) { log.push('ok:' + t.getWidth() + 'x' + t.getHeight()); "
            "globalThis.result = t; };"
            "globalThis.ko = function () { log.push('ko'); };");
    }
    void TearDown() override {
        // The texture provider and the recorder go before their scene, and the scene before the GL
        // set-up it draws with. After a skipped SetUp() the pointers are null and the resets do
        // nothing.
        counter_.reset();
        recorder.reset();
        scene.reset();
        GLBackendTest::TearDown();
    }
    std::string eval(const std::string& source) { return Testing::evalScript(*scene, source); }
    // Wraps the code in a function, so that it can use return and keep its variables to itself.
    std::string run(const std::string& body) { return eval("(function () { " + body + " })()"); }
    // The texture the last success callback received.
    std::shared_ptr<Primitives::Texture> scriptResult() {
        // Reads the script's global through the engine's value stack. The shared pointer is taken
        // before the pop, which brings the stack back to its former height.
        duk_context* ctx = scene->getScriptManager()->getEngine()->getContext();
        duk_get_global_string(ctx, "result");
        auto texture = dukglue::detail::ArgReader<std::shared_ptr<Primitives::Texture>>::read(ctx, -1, 0);
        duk_pop(ctx);
        return texture;
    }
    std::string log() {
        // Script answers are posted as events and do not run when the recorder decides on them, so
        // the queue has to run first. splice(0) returns the entries and empties the array, so each
        // check sees what came after the previous one.
        scene->getEventManager()->runCallbacks();
        return eval("log.splice(0).join('|')");
    }
    // A texture whose pixels show the frame counter as its one colour.
    std::shared_ptr<Primitives::Texture> counterTexture(uint32_t width, uint32_t height) {
        auto texture = scene->getSystem<Infrastructure::AssetSystem>()->createProceduralTexture(
            width, height, BV::Graphics::INativeTexture::Format::RGBA8);
        // The provider is kept so that frame() can repaint the texture. It does not keep the
        // texture itself alive: a test has to hold the returned pointer while it records.
        counter_ = std::dynamic_pointer_cast<Resources::ProceduralTextureProvider>(texture->getProvider());
        width_ = width;
        height_ = height;
        return texture;
    }
    static std::array<uint8_t, 3> colourOf(int frame) {
        // Red rises and green falls by 8 per frame: frame 0 is (0, 255, 64), frame 29 is (232, 23,
        // 64). Up to frame 31 the values fit a byte; after that the colours repeat.
        return {static_cast<uint8_t>(8 * frame), static_cast<uint8_t>(255 - 8 * frame), 64};
    }
    // Draws the counter and hands the frame to the recorders, as the scene does per camera frame.
    void frame(int index) {
        // Without a provider there is nothing to paint, and the recorders are still called.
        if (counter_) {
            const auto rgb = colourOf(index);
            std::vector<uint8_t> pixels(std::size_t(width_) * height_ * 4);
            for (std::size_t i = 0; i < pixels.size(); i += 4) {
                pixels[i] = rgb[0];
                pixels[i + 1] = rgb[1];
                pixels[i + 2] = rgb[2];
                pixels[i + 3] = 255;
            }
            counter_->setPixelsRaw({0, 0, width_, height_}, pixels.data(), pixels.size());
        }
        scene->processVideoRecording();
    }

    QuorTesting::TempFolder folder;
    Testing::FakeLensEffect effect;
    std::shared_ptr<FakeCodecFactory> factory = std::make_shared<FakeCodecFactory>();
    std::unique_ptr<Scene> scene;
    std::shared_ptr<VideoRecorderComponent> recorder;
    std::shared_ptr<Resources::ProceduralTextureProvider> counter_;
    uint32_t width_ = 0;
    uint32_t height_ = 0;
};

}  // namespace

// Follows a recording from start to answer: the scale sets the writer's size, a stop without
// frames fails, a proper stop waits for the file, and the preview can be asked for afterwards.
TEST_F(VideoRecorder, ScaledRecordingAnswersWithTheVideoAndKeepsItsPreview) {
    auto source = counterTexture(72, 128);
    recorder->setSourceTexture(source);
    EXPECT_EQ(run("rec.textureScale = 0.5; rec.startRecording(); return rec.isRecording()"), "true");
    ASSERT_EQ(factory->log->sizes.size(), 1u);
    // 72 x 128 at scale 0.5 is 36 x 64.
    EXPECT_EQ(factory->log->sizes[0].width, 36);
    EXPECT_EQ(factory->log->sizes[0].height, 64);
    EXPECT_EQ(run("rec.stopRecording(ok, ko); return rec.isRecording()"), "true")
        << "before a frame: the recording goes on";
    EXPECT_EQ(log(), "ko");
    for (int i = 0; i < 3; ++i)
        frame(i);
    EXPECT_EQ(factory->log->frames, 3);
    EXPECT_EQ(eval("rec.hasPreviewTexture()"), "true");
    EXPECT_EQ(run("rec.stopRecording(ok, ko); return rec.isRecording()"), "false");
    // A timeout of 0 looks at the request without waiting. The promise has not been kept, so the
    // request stays and nothing is answered.
    recorder->processPendingFutures(0);
    EXPECT_EQ(log(), "") << "the video is not finished yet";
    const std::string video = folder.write("video.mp4", "not decoded here");
    // at() throws if the recorder has not called finish(), which makes a missing stop visible
    // here.
    factory->log->finishes.at(0).set_value({true, video});
    recorder->processPendingFutures(3);
    // Searching backwards from position 0 tests for the prefix. The size after it is left out
    // because the file's content is no real video.
    EXPECT_EQ(log().rfind("ok:", 0), 0u) << "the video texture";
    auto player = std::dynamic_pointer_cast<Resources::VideoTextureProvider>(scriptResult()->getProvider());
    ASSERT_TRUE(player);
    // The texture plays the very file the writer reported and owns it.
    EXPECT_EQ(player->getFileInfo().name, video);
    EXPECT_TRUE(player->ownsFile());

    EXPECT_EQ(eval("rec.hasPreviewTexture()"), "true") << "the preview outlives the stop";
    eval("rec.getPreviewTexture(ok, ko)");
    recorder->processPendingFutures(3);
    // The preview has the size of the recording, 36 x 64, and not that of the source.
    EXPECT_EQ(log(), "ok:36x64");
    EXPECT_EQ(recorder->pendingRequestCount(), 0u);

    // The scale has to lie above 0 and at most at 1: 0 and 1.5 are refused with an exception,
    // while 1 itself is accepted.
    EXPECT_EQ(run("try { rec.textureScale = 0; return 'set' } catch (e) { return e.message }"), "N\\A");
    EXPECT_EQ(run("try { rec.textureScale = 1.5; return 'set' } catch (e) { return e.message }"), "N\\A");
    EXPECT_EQ(run("rec.textureScale = 1; return rec.textureScale"), "1");
}

TEST_F(VideoRecorder, CancelDropsTheLatestWaitingStopSilently) {
    auto source = counterTexture(8, 8);
    recorder->setSourceTexture(source);
    // Two recordings are stopped one after the other while neither file is finished. Each callback
    // carries its take's number, so the log shows which request was answered.
    for (int take = 0; take < 2; ++take) {
        eval("rec.startRecording()");
        frame(take);
        eval("rec.stopRecording(function (t) { log.push('stop" + std::to_string(take) + "'); }, ko)");
    }
    EXPECT_EQ(recorder->pendingRequestCount(), 2u);
    eval("rec.cancelRecording()");
    // Both files are completed after the cancel. The later request is gone, so its finished file
    // must not bring back an answer.
    factory->log->finishes.at(0).set_value({true, folder.write("a.mp4", "a")});
    factory->log->finishes.at(1).set_value({true, folder.write("b.mp4", "b")});
    recorder->processPendingFutures(3);
    EXPECT_EQ(log(), "stop0") << "only the later request was dropped";

    // Cancelling while recording ends it without calling finish(), so the count stays at the two
    // earlier takes.
    eval("rec.startRecording()");
    eval("rec.cancelRecording()");
    EXPECT_EQ(eval("rec.isRecording()"), "false");
    EXPECT_EQ(factory->log->finishes.size(), 2u) << "a cancelled recording is never finished";
}

// Engine code hands native callbacks; they answer at once, the failure one with nothing.
TEST_F(VideoRecorder, NativeCallbacksReceiveTheResultTexture) {
    // The answers are collected in C++, and the script event queue never runs in this test: what
    // is in the list was put there by the recorder's own calls.
    std::vector<std::string> answers;
    const auto onSuccess =
        VideoRecorderComponent::OnSucceedCallback::fromNative([&](const std::shared_ptr<Primitives::Texture>& texture) {
            answers.push_back(texture ? std::to_string(texture->getWidth()) : "null");
        });
    const auto onFailure = VideoRecorderComponent::OnFailedCallback::fromNative([&] { answers.push_back("ko"); });
    // Nothing is being recorded yet, so the failure callback runs inside this call and gives the
    // first "ko".
    recorder->stopRecording(onSuccess, onFailure);
    auto source = counterTexture(8, 8);
    recorder->setSourceTexture(source);
    recorder->startRecording();
    frame(0);
    // A caller may leave the failure callback out. The success callback gets a texture 8 wide, the
    // size of the source at scale 1.
    recorder->getPreviewTexture(onSuccess, nullptr);
    recorder->stopRecording(onSuccess, onFailure);
    // The result's first value reports whether the file was written; false sends the request to
    // the failure callback.
    factory->log->finishes.at(0).set_value({false, std::string()});
    recorder->processPendingFutures(3);
    EXPECT_EQ(answers, (std::vector<std::string>{"ko", "8", "ko"}))
        << "not recording, the preview, then a failed video";
}

// An answer that fails (a script gone when its callback is posted) leaves its request done:
// the next run does not answer it again, as a preview request now that its video is read.
TEST_F(VideoRecorder, ARequestWhoseAnswerFailsIsNotAnsweredAgain) {
    std::vector<std::string> answers;
    bool failing = true;
    const auto onSuccess =
        VideoRecorderComponent::OnSucceedCallback::fromNative([&](const std::shared_ptr<Primitives::Texture>& texture) {
            answers.push_back(texture ? std::to_string(texture->getWidth()) : "null");
        });
    const auto onFailure = VideoRecorderComponent::OnFailedCallback::fromNative([&] {
        answers.push_back("ko");
        // exchange() clears the flag as it reads it, so the first answer throws and a second one
        // would not. The answer is noted before the throw, so each attempt shows up in the list.
        if (std::exchange(failing, false))
            throw std::runtime_error("the callback's script is gone");
    });
    auto source = counterTexture(8, 8);
    recorder->setSourceTexture(source);
    recorder->startRecording();
    frame(0);
    recorder->stopRecording(onSuccess, onFailure);
    factory->log->finishes.at(0).set_value({false, std::string()});
    // The exception leaves processPendingFutures(), so the request has to be marked as done before
    // its callback is called. Otherwise the next run would add a second entry.
    EXPECT_THROW(recorder->processPendingFutures(3), std::runtime_error);
    recorder->processPendingFutures(3);
    EXPECT_EQ(answers, std::vector<std::string>{"ko"});
}

// Answers of one preview share its file: dropping one answer's texture leaves the file to the others.
TEST_F(VideoRecorder, EveryAnswerOfAPreviewFindsItsFile) {
    std::vector<std::string> answers;
    const auto onSuccess =
        VideoRecorderComponent::OnSucceedCallback::fromNative([&](const std::shared_ptr<Primitives::Texture>& texture) {
            answers.push_back(texture ? std::to_string(texture->getWidth()) : "null");
        });
    const auto onFailure = VideoRecorderComponent::OnFailedCallback::fromNative([&] { answers.push_back("ko"); });
    auto source = counterTexture(8, 8);
    recorder->setSourceTexture(source);
    recorder->startRecording();
    frame(0);
    recorder->stopRecording(onSuccess, onFailure);
    // The video fails, yet the preview of that recording remains available to the requests below.
    factory->log->finishes.at(0).set_value({false, std::string()});
    recorder->processPendingFutures(3);
    // Asking twice is the point: if the first answer's texture took the file with it, the second
    // would report "ko" instead of "8".
    for (int i = 0; i < 2; ++i) {
        recorder->getPreviewTexture(onSuccess, onFailure);
        recorder->processPendingFutures(3);
    }
    EXPECT_EQ(answers, (std::vector<std::string>{"ko", "8", "8"}));
}

// A stalled file does not use up the wait of the requests after it.
TEST_F(VideoRecorder, EveryWaitForAFileHasTheWholeTimeout) {
    auto source = counterTexture(8, 8);
    recorder->setSourceTexture(source);
    // Two recordings are stopped, so two requests wait in order: the first for a file that stalls,
    // the second for one that arrives late.
    for (int take = 0; take < 2; ++take) {
        eval("rec.startRecording()");
        frame(take);
        eval("rec.stopRecording(function (t) { log.push('stop" + std::to_string(take) + "'); }, ko)");
    }
    const std::string video = folder.write("b.mp4", "b");
    // Kept after the first wait has run out, well within the second (a margin of a whole
    // second each side, so a busy machine's late thread does not decide it).
    std::thread late([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(3000));
        factory->log->finishes.at(1).set_value({true, video});
    });
    // The first wait runs from 0 to 2 seconds and fails, the second from 2 to 4, and its file
    // arrives at 3. With one timeout shared by both requests, the second would have had no time
    // left.
    recorder->processPendingFutures(2.0f);
    // The thread uses the list of promises, so it has to end before the test touches that list
    // again.
    late.join();
    EXPECT_EQ(log(), "stop1");
    // The second request has been answered but still counts while an earlier one is waiting in
    // front of it.
    EXPECT_EQ(recorder->pendingRequestCount(), 2u) << "the first is still waiting";
    eval("rec.cancelRecording()");  // the latest request, answered already: the first stays
    factory->log->finishes.at(0).set_value({true, folder.write("a.mp4", "a")});
    recorder->processPendingFutures(3);
    EXPECT_EQ(log(), "stop0");
    // Once the first request is answered, both leave the list.
    EXPECT_EQ(recorder->pendingRequestCount(), 0u);
}

TEST_F(VideoRecorder, FailuresEndTheRecordingWithTheirErrors) {
    auto source = counterTexture(8, 8);
    // Starting without a source throws into the script, whereas stopping while idle answers
    // through the failure callback and throws nothing.
    EXPECT_EQ(run("try { rec.startRecording(); return 'started' } catch (e) { return e.message }"),
              "Trying to start recording but sourceTexture has not been specified");
    EXPECT_EQ(eval("rec.stopRecording(ok, ko)"), "undefined");
    EXPECT_EQ(log(), "ko") << "stop while idle";

    recorder->setSourceTexture(source);
    eval("rec.startRecording()");
    // The source is locked while recording, even against being set to the same texture again.
    EXPECT_EQ(BV_THROWN_MESSAGE(recorder->setSourceTexture(source)), "Can't change texture while recording");
    // The refused frame makes write() return false. The recording stops there, with no exception
    // and no callback.
    factory->log->refuseFrames = true;
    frame(0);
    EXPECT_FALSE(recorder->isRecording()) << "a refused frame ends the recording";
    factory->log->refuseFrames = false;

    eval("rec.startRecording()");
    // The recorder does not keep its source alive. Dropping the test's texture and provider during
    // a recording makes the next frame throw, and the recording ends with it.
    source.reset();
    counter_.reset();
    EXPECT_EQ(BV_THROWN_MESSAGE(scene->processVideoRecording()),
              "Tried to write frame but sourceTexture has been deleted");
    EXPECT_FALSE(recorder->isRecording());

    // Without the host's factory no writer exists.
    effect.videoCodecFactory.reset();
    // The earlier texture is gone, so a new one is needed to get past the check for a source and
    // as far as making the writer.
    auto other = counterTexture(8, 8);
    recorder->setSourceTexture(other);
    BV::Testing::LogCapture errors;
    recorder->startRecording();
    EXPECT_FALSE(recorder->isRecording());
    // This failure is logged, not thrown, so callers learn of it by asking isRecording().
    EXPECT_EQ(errors.count("VideoRecorderComponent: Unable to create video writer"), 1u);
    // None of the three failures since the last look called a script callback.
    EXPECT_EQ(log(), "");
}

TEST_F(VideoRecorder, TurnOffFailsForFilesThatNeverFinishAndPostsNothing) {
    auto source = counterTexture(8, 8);
    recorder->setSourceTexture(source);
    for (int take = 0; take < 2; ++take) {
        eval("rec.startRecording()");
        frame(take);
        eval("rec.stopRecording(ok, ko)");
    }
    BV::Testing::LogCapture quiet;
    // Turning off waits for the open files and throws when they do not arrive, but it clears the
    // state all the same: no request and no preview is left.
    EXPECT_EQ(BV_THROWN_MESSAGE(recorder->onTurnOff()),
              "VideoRecorderComponent: Failed to finish writing videos after lens turn off");
    EXPECT_EQ(recorder->pendingRequestCount(), 0u);
    EXPECT_FALSE(recorder->hasPreviewTexture());
    // The promise can still be kept although nobody waits for it any longer; the late file must
    // not bring an answer to a lens that is off.
    factory->log->finishes.at(0).set_value({true, "late.mp4"});
    recorder->processPendingFutures(0);
    EXPECT_EQ(log(), "");
}

TEST_F(VideoRecorder, PlatformWriterRecordsTheCounterIntoAnMp4WithAMatchingPreview) {
    // The cache is shared by the program's tests: only this recording's files are looked for below.
    for (const auto& entry : std::filesystem::directory_iterator(cacheFolder()))
        std::filesystem::remove_all(entry.path());
    BV::BVAVideoCodecFactory platform;
    // The factory lives on the stack, so the shared pointer gets a deleter that does nothing. The
    // effect must therefore let go of it before this function returns, which the last lines see
    // to.
    auto shared = std::shared_ptr<BV::VideoCodecFactory>(&platform, [](BV::VideoCodecFactory*) {});
    effect.videoCodecFactory = shared;
    auto source = counterTexture(720, 1280);
    recorder->setSourceTexture(source);
    // 720 x 1280 at half scale is recorded as 360 x 640.
    recorder->setTextureScale(0.5f);
    recorder->startRecording();
    ASSERT_TRUE(recorder->isRecording());
    constexpr int FRAMES = 30;
    for (int i = 0; i < FRAMES; ++i)
        frame(i);
    eval("rec.stopRecording(ok, ko)");
    recorder->processPendingFutures(3);
    EXPECT_EQ(log().rfind("ok:", 0), 0u);
    auto player = std::dynamic_pointer_cast<Resources::VideoTextureProvider>(scriptResult()->getProvider());
    ASSERT_TRUE(player);

    // The files are in the user-data cache: the MP4 and the preview JPEG.
    std::string videoPath, previewPath;
    // The cache was emptied at the start, so the one MP4 and the one JPEG found here belong to
    // this recording.
    for (const auto& entry : std::filesystem::directory_iterator(cacheFolder())) {
        const std::string path = entry.path().string();
        if (entry.path().extension() == ".mp4")
            videoPath = path;
        if (entry.path().extension() == ".jpg")
            previewPath = path;
    }
    ASSERT_FALSE(videoPath.empty());
    ASSERT_FALSE(previewPath.empty());
    const BV::Testing::DecodedVideo video = BV::Testing::decodeVideo(videoPath);
    ASSERT_TRUE(video.loaded);
    // No frame may be dropped or doubled: 30 were drawn, so 30 have to be decoded.
    ASSERT_EQ(video.frames.size(), static_cast<std::size_t>(FRAMES));
    EXPECT_EQ(video.frames[0].width, 360);
    EXPECT_EQ(video.frames[0].height, 640);
    const auto first = colourOf(0);
    const auto last = colourOf(FRAMES - 1);
    // The decoded samples are in blue, green, red order, so the colour's parts are passed from
    // last to first. The first and the last frame together show that the order of the frames was
    // kept.
    EXPECT_TRUE(BV::Testing::near(video.frames[0].top, first[2], first[1], first[0]));
    EXPECT_TRUE(BV::Testing::near(video.frames.back().bottom, last[2], last[1], last[0]));

    auto preview = BV::ImageLoading::loadImage(previewPath);
    ASSERT_TRUE(preview);
    EXPECT_EQ(preview->width, 360);
    EXPECT_EQ(preview->height, 640);
    // The preview may be decoded with or without alpha, and the step from pixel to pixel depends
    // on it.
    const int channels = preview->colorSpace == BV::ColorSpace::RGBA ? 4 : 3;
    // The sample is at row 160, column 180: a quarter of the way down and halfway across. Rows are
    // stepped by bytesPerRow, which may be more than the pixels need.
    const unsigned char* pixel = preview->data + std::size_t(640 / 4) * preview->bytesPerRow + 180 * channels;
    // Red and blue change places to match the order of the decoded video frame.
    const unsigned char bgra[4] = {pixel[2], pixel[1], pixel[0], 255};
    EXPECT_TRUE(BV::Testing::near(bgra, video.frames[0].top[0], video.frames[0].top[1], video.frames[0].top[2]))
        << "frame 0 is the preview, within JPEG tolerance";

    // The returned texture plays the video.
    player->play(1);
    EXPECT_NE(player->getStatus(), Resources::VideoTextureProvider::Status::Stopped);
    // Everything that still refers to the recording goes first: the player, the script's texture,
    // then the recorder's own state. The factory pointer is dropped last, while the object on the
    // stack still exists; TearDown() would be too late for that.
    player.reset();
    eval("globalThis.result = null");
    recorder->onTurnOff();
    effect.videoCodecFactory.reset();
}

TEST_F(VideoRecorder, AScaleReadFromAFileOutsideTheRangeBecomesOne) {
    struct Case {
        float stored;
        float read;
    };
    // Values inside the range, including the upper limit 1, are kept as stored. Too large, zero
    // and negative ones are replaced by 1, so a damaged file still gives a usable recorder.
    const Case cases[] = {{0.5f, 0.5f}, {1.0f, 1.0f}, {1.5f, 1.0f}, {0.0f, 1.0f}, {-2.0f, 1.0f}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored);
        // The scene file's fields as a writer that skipped the range test would leave them.
        Serialization::BinarySerializer writer;
        // The qualified call writes the base class's fields alone, so the scale can be added by
        // hand with a value that the setter would refuse.
        recorder->Component::write(&writer);
        writer.writeFloat(Serialization::Key("TextureScale"), c.stored);
        std::vector<char> bytes;
        writer.close(bytes);
        Serialization::BinaryDeserializer reader(bytes, scene.get());
        auto read = std::make_shared<VideoRecorderComponent>();
        BV::Testing::LogCapture log;
        read->read(&reader);
        EXPECT_EQ(read->getTextureScale(), c.read);
        // A replaced value is reported once and an accepted one not at all; stored and read value
        // being equal tells the two apart.
        EXPECT_EQ(log.count("is outside (0, 1]; 1 is used"), c.stored == c.read ? 0u : 1u);
    }
}
