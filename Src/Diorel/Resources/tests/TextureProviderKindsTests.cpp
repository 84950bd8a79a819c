// Video, procedural, screen, mipmap and external-stream texture providers over a back
// end that keeps its textures in memory.

#include <duktape.h>
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "Src/Common/Video/VideoStream.h"
#include "Src/Diorel/Core/Events/EventManager.h"
#include "Src/Diorel/Core/Events/ScriptReplies.h"
#include "Src/Diorel/Core/Events/TypedJSStateCallback.h"
#include "Src/Diorel/Graphics/IRenderer.h"
#include "Src/Diorel/Rendering/FlatContent.h"
#include "Src/Diorel/Rendering/FrameStatistics.h"
#include "Src/Diorel/Primitives/Texture.h"
#include "Src/Diorel/Resources/CameraTextureProvider.h"
#include "Src/Diorel/Resources/ExternalStreamTextureProvider.h"
#include "Src/Diorel/Resources/MipmapTextureProvider.h"
#include "Src/Diorel/Resources/ProceduralTextureProvider.h"
#include "Src/Diorel/Resources/ScreenTextureProvider.h"
#include "Src/Diorel/Resources/VideoTextureProvider.h"
#include "Src/Diorel/Resources/tests/TextureTestSupport.h"
#include "Src/Diorel/Scripting/Duk/JavaScriptEngine.h"
#include "Src/Diorel/Scripting/Duk/JsRef.h"
#include "Src/Diorel/Scripting/ScriptCallback.h"
#include "Src/Diorel/Scripting/ScriptManager.h"
#include "Src/Diorel/tests/support/FakeLensEffect.h"
#include "Src/Diorel/Core/Scene.h"

using namespace BV::Diorel;
using namespace BV::Diorel::Testing;
using BV::Diorel::Infrastructure::PredefinedTexture;
using BV::Diorel::Resources::VideoTextureProvider;
using Format = BV::Graphics::INativeTexture::Format;
using Status = BV::Diorel::Resources::VideoTextureProviderStatus;

namespace {

// A video whose frames and completed plays the test decides.
struct ScriptedVideo {
    // Answered by isReady() and left true by the tests here, so a stream counts as ready as soon
    // as it has been opened; the first test relies on that to see its ready callback by the time
    // play() returns.
    bool ready = true;
    // The number of finished plays that getPlayCount() reports. next() does not advance it, so a
    // test raises it by hand before a frame to make the provider see that the requested plays are
    // over.
    int plays = 0;
    bool looping = false;
    // Starts at -1, outside the 0 to 1 range the provider clamps to, so a volume that really came
    // through prepare() or setVolume() cannot be confused with the initial value.
    float volume = -1;
    // Counts prepare() calls, which separates starting again from merely playing on, and shows
    // with 0 that no stream got as far as playing.
    int prepared = 0;
    bool paused = false;
    std::shared_ptr<BV::Graphics::INativeTexture> frame;
};

// Answers come from the ScriptedVideo held by reference, so the test can change or inspect the
// video while the provider owns the stream, and still read it after the stream has been dropped.
// The video therefore has to outlive the stream.
class FakeStream final : public BV::VideoStream {
public:
    FakeStream(std::string path, ScriptedVideo& video) : VideoStream(std::move(path)), video_(video) {}
    // Hands out the same shared texture on each call until the test changes it, so tests can
    // compare raw pointers to tell which picture the provider shows.
    std::shared_ptr<BV::Graphics::INativeTexture> next() override { return video_.frame; }
    // Keeps only the loop flag and the volume; the other two numbers are ignored because no test
    // here looks at them.
    void prepare(bool loop, float, float volume, float) override {
        video_.looping = loop;
        video_.volume = volume;
        ++video_.prepared;
    }
    void pause() override { video_.paused = true; }
    void resume() override { video_.paused = false; }
    void setVolume(float volume) override { video_.volume = volume; }
    float getVolume() const override { return video_.volume; }
    bool isReady() const override { return video_.ready; }
    int getPlayCount() const override { return video_.plays; }
    float getCurrentTime() const override { return 0; }

private:
    ScriptedVideo& video_;
};

// A lens whose host hands out a video codec factory, without which no video plays. The
// streams come from the opener the test installs, which never looks at the factory: any
// live pointer stands for the host's.
struct CodecHost {
    std::shared_ptr<int> owner = std::make_shared<int>(0);
    // The aliasing constructor makes factory share ownership of the int while pointing at its
    // address under another type. The int's own deleter still runs, and the cast pointer must not
    // be dereferenced. owner is declared first because this initialiser reads it.
    std::shared_ptr<BV::VideoCodecFactory> factory{owner, reinterpret_cast<BV::VideoCodecFactory*>(owner.get())};
    FakeLensEffect effect;
    // The factory goes into the effect before makeScene() builds a lens context from it.
    CodecHost() { effect.videoCodecFactory = factory; }
    std::unique_ptr<Scene> makeScene() { return std::make_unique<Scene>(LensContext::create(&effect, "/lens")); }
};

// The opener is registered as a plain function, so it cannot capture a fixture and finds the video
// through this pointer instead. Only one VideoFixture may be alive at a time: a second would
// overwrite the pointer, and the first to be destroyed would clear it for both.
ScriptedVideo* currentVideo = nullptr;
std::string openedPath;

// Notes the path before deciding the result, so a test can check how the provider resolved its
// file name. With no fixture alive it answers null instead of a stream.
std::unique_ptr<BV::VideoStream> openFake(const std::string& path, const BV::VideoCodecFactory*) {
    openedPath = path;
    return currentVideo ? std::make_unique<FakeStream>(path, *currentVideo) : nullptr;
}

struct VideoFixture {
    VideoFixture() {
        currentVideo = &video;
        // The registration is process-wide, so the destructor has to undo it: the test without the
        // video library starts by asserting that no opener is registered.
        BV::registerVideoStreamOpener(&openFake);
        BV::Diorel::Rendering::TextureCreationDescriptor d;
        // 32x16 differs from the predefined textures, which are 1 or 4 wide, so getWidth() tells
        // whether the video's frame is the one shown.
        d.width = 32;
        d.height = 16;
        video.frame.reset(backend.resolver->createPlatformTexture(d));
    }
    ~VideoFixture() {
        BV::registerVideoStreamOpener(nullptr);
        currentVideo = nullptr;
    }
    // One frame of the scene: its update, then its rendering, which draws the texture
    // or not and pulls the frame.
    void frame(VideoTextureProvider& provider, bool drawn) {
        // The draw comes after update(), so update() can only know of draws from earlier frames.
        // The number of undrawn frames a video survives in the tests depends on this order.
        provider.update();
        if (drawn)
            provider.acquire();
        provider.pullFrame();
    }
    // Members are destroyed in reverse: the scene goes first, while the host's effect, the video
    // and the back end still exist. They are also all built before the constructor body, which
    // makes the frame with the back end's resolver.
    MemoryBackend backend;
    ScriptedVideo video;
    CodecHost host;
    std::unique_ptr<Scene> scene = host.makeScene();
};

}  // namespace

// Takes one provider through its whole cycle: refused calls while stopped, two counted plays with
// a pause between, the automatic stop, and a second start. failureOf() gives the message of what
// was thrown, so the refusals are checked by their exact text.
TEST(VideoTextureProvider, PlaysCountsStopsAndReportsItsCallbacks) {
    VideoFixture f;
    int ready = 0, finished = 0;
    VideoTextureProvider provider(f.scene.get(), "clip.mp4", nullptr);
    provider.setOnReady(VideoTextureProvider::Callback::element_type::fromNative([&] { ++ready; }));
    provider.setOnPlaybackFinishedCallback(
        VideoTextureProvider::Callback::element_type::fromNative([&] { ++finished; }));
    EXPECT_TRUE(provider.toString().ends_with(", isReady: false, videoStatus: Stopped")) << provider.toString();
    EXPECT_EQ(failureOf([&] { provider.play(0); }), "Play count should be non-zero");
    EXPECT_EQ(failureOf([&] { provider.stop(); }), "Calling stop from invalid state");
    EXPECT_EQ(provider.acquire().resource,
              f.backend.resources.getPredefinedNativeTexture(PredefinedTexture::TransparentWhite).get())
        << "no frame and no default texture";

    // Two plays need a stream that loops; the provider then ends the playback itself once the
    // stream's count reaches two.
    provider.play(2);
    // The bare name is resolved against the "/lens" root given to the lens context before the
    // opener sees it.
    EXPECT_EQ(openedPath, "/lens/clip.mp4");
    EXPECT_TRUE(f.video.looping) << "two plays loop";
    EXPECT_EQ(provider.getStatus(), Status::Playing);
    EXPECT_EQ(ready, 1);
    EXPECT_EQ(failureOf([&] { provider.play(1); }), "Calling play from invalid state");
    EXPECT_EQ(failureOf([&] { provider.resume(); }), "Calling resume from invalid state");
    provider.pause();
    EXPECT_TRUE(f.video.paused);
    EXPECT_EQ(failureOf([&] { provider.pause(); }), "Calling pause from invalid state");
    provider.resume();
    f.frame(provider, true);
    EXPECT_EQ(provider.acquire().resource, f.video.frame.get());
    EXPECT_EQ(provider.getWidth(), 32u);
    // The requested count was 2, so this meets it: the next frame leaves the provider Stopped and
    // runs the finished callback once, while the frame pulled earlier remains available to
    // acquire().
    f.video.plays = 2;
    f.frame(provider, true);
    EXPECT_EQ(provider.getStatus(), Status::Stopped) << "stopped once the stream played twice";
    EXPECT_EQ(finished, 1);
    EXPECT_EQ(provider.acquire().resource, f.video.frame.get()) << "the last frame stays";

    // The next stream reads the same ScriptedVideo; without this reset it would begin with two
    // plays already counted against the single one requested.
    f.video.plays = 0;
    provider.play(1);
    EXPECT_FALSE(f.video.looping) << "one play does not loop";
    // 1.5 becomes 1 and -2 becomes 0. NaN needs its own expectation of 0, because std::clamp
    // compares with less-than, which is false for NaN, and would hand the NaN back.
    for (float volume : {1.5f, -2.0f, NAN}) {
        provider.setVolume(volume);
        EXPECT_EQ(provider.getVolume(), std::isnan(volume) ? 0.0f : std::clamp(volume, 0.0f, 1.0f));
    }
}

TEST(VideoTextureProvider, StartsWhenDrawnAndStopsWhenNoLongerDrawn) {
    VideoFixture f;
    // Read from a scene file without "automaticPlayCount": it loops from its first draw.
    auto bytes = sceneBytes([&](Serialization::BinarySerializer& w) {
        w.begin("provider");
        w.writeString("type", VideoTextureProvider::typeNameString);
        w.writeFilename("filepath", "loop.webp");
        w.writeFloat("volume", 0.5f);
        w.end();
    });
    Serialization::BinaryDeserializer reader(bytes, f.scene.get());
    reader.setBaseDirectoryPath("/lens");
    reader.begin("provider");
    auto provider = std::dynamic_pointer_cast<VideoTextureProvider>(reader.deserializeSerializable(nullptr));
    reader.end();
    ASSERT_TRUE(provider);
    // The record has no count, so -1 applies: start at the first draw and loop without an end. A
    // provider made in code behaves differently; in the first test, drawing it before play()
    // leaves it stopped.
    EXPECT_EQ(provider->getAutomaticPlayCount(), -1);
    EXPECT_EQ(provider->getStatus(), Status::Stopped);
    // In this first frame update() finds a video that has not been drawn yet; it is the acquire()
    // after it that starts the playback.
    f.frame(*provider, true);
    EXPECT_EQ(provider->getStatus(), Status::Playing);
    EXPECT_TRUE(f.video.looping);
    EXPECT_EQ(f.video.volume, 0.5f);
    f.frame(*provider, true);
    // Two frames without a draw: stopped in the third frame's update.
    f.frame(*provider, false);
    f.frame(*provider, false);
    EXPECT_EQ(provider->getStatus(), Status::Playing);
    f.frame(*provider, false);
    EXPECT_EQ(provider->getStatus(), Status::Stopped);
    // Starting after a stop calls prepare() once more, so the video starts afresh instead of
    // resuming. The count is compared with its earlier value because the first start has already
    // raised it.
    const int preparedBefore = f.video.prepared;
    f.frame(*provider, true);
    EXPECT_EQ(provider->getStatus(), Status::Playing) << "drawn again, it plays on";
    EXPECT_EQ(f.video.prepared, preparedBefore + 1);

    // A script's first play before the video was drawn takes the automatic count.
    VideoTextureProvider counted(f.scene.get(), "clip.mp4", nullptr);
    // play(1) alone would leave looping false, as the first test shows, so a looping stream proves
    // that the 3 was used in place of the 1.
    counted.setAutomaticPlayCount(3);
    counted.play(1);
    EXPECT_TRUE(f.video.looping) << "three plays";
}

// From version 102 a clear stops the video and drops its frame; older lenses only lose the
// stream, and their status and frame stay until they stop it.
TEST(VideoTextureProvider, ClearStopsFromVersion102AndOnlyDropsTheStreamBefore) {
    // 101 and 102 are the two sides of the switch. The fixture is made inside the loop, so the two
    // passes share neither scene, video nor opener registration.
    for (int32_t version : {101, 102}) {
        SCOPED_TRACE(version);
        VideoFixture f;
        f.scene->setExporterCoreVersion(version);
        VideoTextureProvider provider(f.scene.get(), "clip.mp4", nullptr);
        // An endless play, so that no play count can end it and only clear() or stop() is left to
        // do so.
        provider.play(-1);
        f.frame(provider, true);
        provider.clear();
        EXPECT_FALSE(provider.isReady());
        // One comparison covers both versions: at 101 the last frame is still shown and both sides
        // are true, at 102 it is gone and both are false.
        EXPECT_EQ(provider.acquire().resource == f.video.frame.get(), version < 102) << "the last frame";
        if (version < 102) {
            EXPECT_EQ(provider.getStatus(), Status::Playing);
            // The state checks go by the status and not by the stream: still Playing after the
            // clear, the provider refuses a new play() until stop() has been called.
            EXPECT_EQ(failureOf([&] { provider.play(1); }), "Calling play from invalid state");
            provider.pause();
            EXPECT_EQ(provider.getStatus(), Status::Paused) << "with no stream to pause";
            provider.resume();
            provider.stop();
        }
        EXPECT_EQ(provider.getStatus(), Status::Stopped);
        provider.play(1);
        EXPECT_EQ(provider.getStatus(), Status::Playing) << "and it can play again";
    }
    VideoFixture f;
    // A second form of record, naming the file in a nested "fileinfo" block with its own location
    // field. The absolute path is refused while the record is read, so no provider comes out of
    // it.
    auto bytes = sceneBytes([&](Serialization::BinarySerializer& w) {
        w.begin("provider");
        w.writeString("type", VideoTextureProvider::typeNameString);
        w.begin("fileinfo");
        w.writeFilename("path", "/etc/passwd");
        w.writeUInt32("location", 2);
        w.end();
        w.writeFloat("volume", 1);
        w.end();
    });
    Serialization::BinaryDeserializer reader(bytes, f.scene.get());
    reader.begin("provider");
    EXPECT_EQ(failureOf([&] { reader.deserializeSerializable(nullptr); }),
              "Scene data may not name a file outside the lens or the engine resources");
}

// Without the video library's stream opener a lens's video, played by its script or started
// by its first draw, fails naming the library instead of staying blank.
TEST(VideoTextureProvider, PlayingWithoutTheVideoLibraryFailsNamingIt) {
    // No VideoFixture here, since its constructor would register the fake opener; the back end and
    // the host with its codec factory are set up by hand.
    MemoryBackend backend;
    CodecHost host;
    std::unique_ptr<Scene> scene = host.makeScene();
    // A precondition more than a check: with an opener left behind by another test, the two uses
    // below would say nothing about the library's absence.
    ASSERT_EQ(BV::getVideoStreamOpener(), nullptr);
    VideoTextureProvider played(scene.get(), "clip.mp4", nullptr);
    VideoTextureProvider drawn(scene.get(), "loop.webp", nullptr);
    drawn.setAutomaticPlayCount(-1);
    // The two ways a video can start, by script and by first draw. Both have to fail with a
    // message that names the library and the file concerned.
    const std::pair<const char*, std::function<void()>> uses[] = {
        {"clip.mp4", [&] { played.play(1); }},
        {"loop.webp", [&] { drawn.acquire(); }},
    };
    for (const auto& [name, use] : uses) {
        const std::string failure = failureOf(use);
        EXPECT_NE(failure.find("vistrel_video_io"), std::string::npos) << failure;
        EXPECT_NE(failure.find(name), std::string::npos) << failure;
    }
    // A failed start must leave the status at Stopped, because play() is refused in the Playing
    // state and could not be tried again.
    EXPECT_EQ(played.getStatus(), Status::Stopped);
    EXPECT_EQ(drawn.getStatus(), Status::Stopped);
}

// A callback whose script has gone is dropped: the stop still stops, and nothing is thrown
// out of it (the scene's turn-off stops a playing video this way).
TEST(VideoTextureProvider, CallbacksOfAGoneScriptAreDropped) {
    VideoFixture f;
    VideoTextureProvider provider(f.scene.get(), "clip.mp4", nullptr);
    {
        // The script scene ends with this block and takes its engine along, while the provider
        // outside keeps the callback made from it.
        ScriptScene gone(100);
        duk_context* context = gone.scene->getScriptManager()->getEngine()->getContext();
        duk_eval_string(context, "(function () {})");
        auto function = std::make_shared<Scripting::ScriptCallback>();
        // duk_eval_string leaves its result, the function, on top of the value stack, and the
        // reference is made from the context right after that.
        function->function = std::make_shared<BV::JsRef>(context);
        // The callback is tied to the fixture's scene, which lives on, so only the script engine
        // behind the function is gone when the callback is due.
        function->scene = f.scene.get();
        provider.setOnPlaybackFinishedCallback(
            VideoTextureProvider::Callback::element_type::fromScript(Events::holdScriptFunction(function)));
    }
    provider.play(1);
    ASSERT_EQ(provider.getStatus(), Status::Playing);
    // Stopping the playing video is what makes the finished callback due. "no failure" is what
    // failureOf() returns when nothing was thrown.
    EXPECT_EQ(failureOf([&] { provider.turnOff(); }), "no failure");
    EXPECT_EQ(provider.getStatus(), Status::Stopped);
}

// The host's codec factory opens every lens video, WebP ones included: a lens whose host
// gave none plays nothing and stays on its default texture, without an error.
TEST(VideoTextureProvider, WithoutTheHostsCodecFactoryNothingPlays) {
    // The fixture still registers its opener, so the absent factory is the only reason nothing
    // plays: the scene used below is a plain one and not the fixture's.
    VideoFixture f;
    std::unique_ptr<Scene> scene = makeScene();
    for (const char* name : {"clip.mp4", "loop.webp"}) {
        VideoTextureProvider played(scene.get(), name, nullptr);
        EXPECT_EQ(failureOf([&] { played.play(1); }), "no failure") << name;
        VideoTextureProvider drawn(scene.get(), name, nullptr);
        drawn.setAutomaticPlayCount(-1);
        f.frame(drawn, true);
        EXPECT_EQ(played.getStatus(), Status::Stopped) << name;
        EXPECT_EQ(drawn.getStatus(), Status::Stopped) << name;
    }
    EXPECT_EQ(f.video.prepared, 0) << "no stream was opened";
}

// Mixes script and native access to one 4x4 RGBA8 texture, so that the provider's memory copy and
// the back end's texture are checked against each other.
TEST(ProceduralTextureProvider, ScriptsWriteAndReadRegions) {
    MemoryBackend backend(true);
    ScriptScene s(25);
    auto provider = std::make_shared<Resources::ProceduralTextureProvider>(s.scene.get(), 4, 4, Format::RGBA8, true);
    auto& native = memory(provider->acquire().resource);
    s.publish("tex", [provider] { return provider; });
    // A zeroed texture written by another way (a render) before its first read: the read
    // sees that write.
    native.texels[(3 * 4 + 2) * 4] = 200;
    // A 4-wide RGBA8 row holds 16 bytes, so texel (2, 3) starts at byte (3 * 4 + 2) * 4 = 56. A
    // sum equal to a[56] shows that nothing else was non-zero.
    EXPECT_EQ(s.eval("(function(){ var a = new Uint8Array(64); tex().getPixels(0, 0, 4, 4, a); "
                     "var sum = 0; for (var i = 0; i < 64; ++i) sum += a[i]; return sum + ':' + a[56]; })()"),
              "200:200")
        << "the first read reads the texture back";
    // That read made the memory copy. The count is still 1 at the end of the checks on this
    // texture, because later writes keep the copy up to date.
    EXPECT_EQ(provider->readBacks(), 1);
    provider->setZero();
    uint8_t zeroed[4] = {1, 1, 1, 1};
    provider->getPixelsRaw({2, 3, 1, 1}, zeroed, 4);
    EXPECT_EQ(zeroed[0], 0) << "setZero patches the memory copy once it exists";
    // With byte i holding i, texel (1, 2) starts at (2 * 4 + 1) * 4 = 36, hence the four values 36
    // to 39.
    EXPECT_EQ(s.eval("(function(){ var a = new Uint8Array(64); for (var i = 0; i < 64; ++i) a[i] = i; "
                     "tex().setPixels(0, 0, 4, 4, a); var b = new Uint8Array(4); tex().getPixels(1, 2, 1, 1, b); "
                     "return Array.prototype.join.call(b); })()"),
              "36,37,38,39");
    EXPECT_EQ(native.texel(1, 2)[0], 36) << "the region reached the GPU texture";
    for (const char* bad : {"new Uint8Array(63)", "new Uint8Array(65)"})
        EXPECT_EQ(s.eval(std::string("tex().setPixels(0, 0, 4, 4, ") + bad + ")"),
                  "ERROR: Amount of texture data provided is not the same as amount of data required");
    // The region covers columns 3 and 4 of a texture whose last column is 3. The single texel at
    // (3, 3) on the next line ends exactly at the edge and is accepted.
    EXPECT_EQ(s.eval("tex().setPixels(3, 0, 2, 1, new Uint8Array(8))"), "ERROR: Update region is out of bounds");
    EXPECT_EQ(s.eval("tex().setPixels(3, 3, 1, 1, new Uint8Array(4))"), "undefined") << "ends at the edge";
    EXPECT_EQ(s.eval("tex().setPixels(9, 9, 0, 3, new Uint8Array(0))"), "undefined") << "empty regions do nothing";
    EXPECT_EQ(s.eval("tex().setPixelsFloat32(0, 0, 1, 1, new Float32Array(4))"),
              "ERROR: Incorrect typed array type for texture color space");
    EXPECT_EQ(provider->readBacks(), 1) << "reads after the first are served from memory";

    // One- and two-channel textures keep their own packing; floats round-trip too.
    auto red = std::make_shared<Resources::ProceduralTextureProvider>(s.scene.get(), 3, 2, Format::R8, true);
    const uint8_t column[2] = {7, 9};
    // Column 1 gets 7 in row 0 and 9 in row 1, one byte per texel; read back row by row, the 3x2
    // texture is 0,7,0 and 0,9,0.
    red->setPixelsRaw({1, 0, 1, 2}, column, 2);
    uint8_t all[6] = {};
    red->getPixelsRaw({0, 0, 3, 2}, all, 6);
    EXPECT_EQ(std::vector<uint8_t>(all, all + 6), (std::vector<uint8_t>{0, 7, 0, 0, 9, 0}));
    auto floats =
        std::make_shared<Resources::ProceduralTextureProvider>(s.scene.get(), 2, 1, static_cast<Format>(6), true);
    s.publish("floats", [floats] { return floats; });
    // Four floats make a texel, so the one written at (1, 0) fills the second half of the eight
    // values and the first texel stays zero.
    EXPECT_EQ(s.eval("(function(){ var a = new Float32Array([0.5, 1, 2, 3]); floats().setPixelsFloat32(1, 0, 1, 1, a);"
                     " var b = new Float32Array(8); floats().getPixelsFloat32(0, 0, 2, 1, b);"
                     " return Array.prototype.join.call(b); })()"),
              "0,0,0,0,0.5,1,2,3");
    // Sixteen bytes are exactly one texel of four floats, so the refusal comes from the array's
    // type and not from its size.
    EXPECT_EQ(s.eval("floats().getPixels(0, 0, 1, 1, new Uint8Array(16))"),
              "ERROR: Incorrect typed array type for texture color space");

    // Without a mirror the first read needs the scene's graphics.
    Resources::ProceduralTextureProvider sceneless(nullptr, 2, 2, Format::RGBA8, false);
    uint8_t pixel[4];
    EXPECT_EQ(failureOf([&] {
                  sceneless.getPixelsRaw({0, 0, 1, 1}, pixel, 4);
              }),
              "[ProceduralTextureProvider] can't get pixels, because scene is nullptr!");
    EXPECT_EQ(failureOf([] { Resources::ProceduralTextureProvider::createFromTexture(nullptr); }),
              "[ProceduralTextureProvider] source texture cannot be nullptr");
}

TEST(ProceduralTextureProvider, ScriptsCreateZeroedTexturesThroughTheAssetSystem) {
    MemoryBackend backend(true);
    ScriptScene s(25);
    // The buffer is seeded with a 9, so a sum of 0 proves that getPixels() overwrote it with the
    // texture's zeros instead of leaving it untouched. 4x2 texels of four bytes give the 32.
    EXPECT_EQ(s.eval("(function(){ var t = ProceduralTextureProvider.create(4, 2, Colorspace.RGBA);"
                     " var a = new Uint8Array(32); a[5] = 9; t.control.getPixels(0, 0, 4, 2, a);"
                     " var sum = 0; for (var i = 0; i < 32; ++i) sum += a[i];"
                     " return t.getWidth() + 'x' + t.getHeight() + ':' + sum; })()"),
              "4x2:0");
    EXPECT_EQ(s.eval("Texture.createProcedural(3, 1, Colorspace.R).getWidth()"), "3");
    EXPECT_EQ(s.eval("typeof ProceduralTextureProvider.createFromTexture"), "function")
        << "the scope keeps its members";
    EXPECT_EQ(s.eval("ProceduralTextureProvider.create(16385, 1, Colorspace.RGBA)"),
              "ERROR: Procedural texture size 16385x1 is too large");
    EXPECT_EQ(s.eval("ProceduralTextureProvider.create(1, 1, 9)"),
              "ERROR: Procedural texture format 9 is not supported");
    // Arguments are counted from 0; the format is an enumeration.
    const std::pair<const char*, const char*> wrongArguments[] = {
        {"ProceduralTextureProvider.create('4', 2, Colorspace.RGBA)", "ERROR: Argument 0: Value is not a number"},
        {"Texture.createProcedural(4, null, Colorspace.RGBA)", "ERROR: Argument 1: Value is not a number"},
        {"ProceduralTextureProvider.create(4, 2, 'RGBA')", "ERROR: Argument 2: Value is not a number (enum)"},
        {"Texture.createProcedural(4, 2, undefined)", "ERROR: Argument 2: Value is not a number (enum)"},
    };
    for (const auto& [call, error] : wrongArguments)
        EXPECT_EQ(s.eval(call), error) << call;
    ScriptScene publicLens(100);
    EXPECT_EQ(publicLens.eval("typeof ProceduralTextureProvider.create"), "function");
    // The test for an absent Texture comes first, so that its member is looked up only when the
    // object exists; either absence gives true.
    EXPECT_EQ(publicLens.eval("typeof this.Texture === 'undefined' || typeof Texture.createProcedural === 'undefined'"),
              "true");
}

TEST(ScreenTextureProvider, ShowsBlankUntilResolvedAndKeepsItsFlag) {
    MemoryBackend backend;
    auto scene = makeScene();
    Resources::ScreenTextureProvider provider(scene.get());
    EXPECT_EQ(provider.acquire().resource,
              backend.resources.getPredefinedNativeTexture(PredefinedTexture::Blank).get());
    EXPECT_EQ(provider.getWidth(), 4u);
    // Clearing a provider that has resolved nothing leaves it on the blank texture, whose width is
    // 4.
    provider.clear();
    EXPECT_EQ(provider.getWidth(), 4u);
    provider.setForceResolve(true);
    auto back = std::dynamic_pointer_cast<Resources::ScreenTextureProvider>(roundTrip(scene.get(), provider));
    ASSERT_TRUE(back);
    EXPECT_TRUE(back->getForceResolve());
}

// A renderer that hands out the screen texture the test gives it; none is what a renderer
// answers with no target to read.
class ScreenRenderer final : public Rendering::IRenderer {
public:
    std::shared_ptr<BV::Graphics::INativeTexture> screen;
    // The force flags in the order they came, so a test can check both how often the renderer was
    // asked and with what.
    std::vector<bool> asked;

    std::shared_ptr<BV::Graphics::INativeTexture> getCurrentScreenTexture(bool force) override {
        asked.push_back(force);
        return screen;
    }
    // The overrides from here on only make the class concrete; none of them affects
    // getCurrentScreenTexture().
    void renderScene(const Rendering::SceneRenderArgs&) override {}
    void resolve(Rendering::IRenderTarget*, bool) override {}
    void render(Resources::RenderObjectProvider*, Rendering::FlatPassId, const glm::mat4&) override {}
    void setFrameStatisticsEnabled(bool) override {}
    bool getFrameStatisticsEnabled() const override { return false; }
    const Rendering::FrameStatistics& getFrameStatistics() const override { return statistics; }
    std::int32_t getTextureOrigin() const override { return 1; }
    const Rendering::RenderTargetDescriptor& getCurrentRenderTarget() const override { return target; }
    void beginRenderTarget(const Rendering::RenderTargetDescriptor&) override {}
    void endRenderTarget(Rendering::StoreAction, Rendering::StoreAction) override {}
    void blit(const std::shared_ptr<BV::Graphics::INativeTexture>&, std::uint32_t,
              const std::shared_ptr<BV::Graphics::INativeTexture>&, std::uint32_t) override {}
    int getMaxSamplesSupported() const override { return 1; }
    bool canGenerateMipmap(int, int, Format) const override { return false; }
    void setViewport(const Viewport& v) override { viewport = v; }
    const Viewport& getViewport() const override { return viewport; }
    void renderVisual(Rendering::FlatVisualId, Rendering::FlatPassId) override {}
    Rendering::FlatContent& getFlatContent() override { return content; }
    void setInputResolution(const BV::Size<std::uint32_t>&) override {}

private:
    // Members behind the getters that return references, which need an object that outlives the
    // call.
    Rendering::FrameStatistics statistics;
    Rendering::RenderTargetDescriptor target;
    Viewport viewport{};
    Rendering::FlatContent content;
};

// Each resolve takes the renderer's screen texture and its size; an answer without a texture
// keeps the last picture (there is no size to read).
TEST(ScreenTextureProvider, AResolveTakesTheRenderersPictureAndKeepsTheLastWhenItHasNone) {
    MemoryBackend backend;
    auto scene = makeScene();
    Resources::ScreenTextureProvider provider(scene.get());
    provider.setForceResolve(true);
    ScreenRenderer renderer;
    Rendering::TextureCreationDescriptor d;
    d.width = 6;
    d.height = 3;
    renderer.screen.reset(backend.resolver->createPlatformTexture(d));
    // A raw pointer for comparison only. After renderer.screen is reset below, the provider's own
    // reference is what keeps this texture alive.
    auto* picture = renderer.screen.get();
    provider.resolve(&renderer);
    EXPECT_EQ(provider.acquire().resource, picture);
    EXPECT_EQ(provider.getWidth(), 6u);
    EXPECT_EQ(provider.getHeight(), 3u);

    renderer.screen.reset();
    EXPECT_NO_THROW(provider.resolve(&renderer));
    EXPECT_EQ(provider.acquire().resource, picture);
    EXPECT_EQ(provider.getWidth(), 6u);
    // Both resolves passed on the provider's force flag, including the one that got no texture
    // back.
    EXPECT_EQ(renderer.asked, (std::vector<bool>{true, true}));
}

TEST(MipmapTextureProvider, ChainsToItsInputOrTheCamera) {
    MemoryBackend backend;
    auto scene = makeScene();
    Resources::MipmapTextureProvider cameraMips(scene.get());
    // With no input the provider takes its status from the camera, and load() makes the camera its
    // chained provider.
    EXPECT_EQ(cameraMips.getLoadStatus(), scene->getCameraTextureProvider()->getLoadStatus());
    cameraMips.load(Resources::LoadHint::Background);
    EXPECT_EQ(cameraMips.getChainedProvider(), scene->getCameraTextureProvider());

    auto input = std::make_shared<Primitives::Texture>(
        scene.get(), std::make_shared<Resources::ProceduralTextureProvider>(scene.get(), 8, 2, Format::RGBA8, true));
    Resources::MipmapTextureProvider mips(scene.get());
    mips.setInput(input);
    // The status stays Idle until acquire() has loaded the chain; after that the size is that of
    // the 8x2 input.
    EXPECT_EQ(mips.getLoadStatus(), Resources::LoadStatus::Idle) << "Idle until loaded";
    EXPECT_EQ(mips.acquire().status, Resources::LoadStatus::Loaded);
    EXPECT_EQ(mips.getWidth(), 8u);
    EXPECT_EQ(mips.getHeight(), 2u);
}

TEST(ExternalStreamTextureProvider, KeepsTheLastFrameOfItsStream) {
    MemoryBackend backend;
    auto scene = makeScene();
    struct Stream final : BV::ExternalTextureStream {
        // Returns null until a frame is set and again after the test resets it, which is how this
        // stream says that it has nothing new.
        std::shared_ptr<BV::Graphics::INativeTexture> next() override { return frame; }
        std::shared_ptr<BV::Graphics::INativeTexture> frame;
    };
    auto stream = std::make_shared<Stream>();
    Resources::ExternalStreamTextureProvider provider(scene.get(), stream);
    auto* white = backend.resources.getPredefinedNativeTexture(PredefinedTexture::TransparentWhite).get();
    EXPECT_EQ(provider.acquire().resource, white);
    EXPECT_EQ(provider.getWidth(), 1u) << "the stand-in's size";
    BV::Diorel::Rendering::TextureCreationDescriptor d;
    d.width = d.height = 2;
    stream->frame.reset(backend.resolver->createPlatformTexture(d));
    provider.pullFrame();
    // Kept for comparison: once the stream drops its frame, the provider holds the texture that
    // this points at.
    auto* first = stream->frame.get();
    EXPECT_EQ(provider.acquire().resource, first);
    EXPECT_EQ(provider.getWidth(), 2u) << "then the stream's";
    stream->frame.reset();
    provider.pullFrame();
    EXPECT_EQ(provider.acquire().resource, first) << "no new frame keeps the last";
    // clear() forgets the last frame too, so with the stream empty the provider falls back to
    // transparent white.
    provider.clear();
    EXPECT_EQ(provider.acquire().resource, white);
}
