// Animated textures: their two description formats, their scene record, playback on
// the scene clock, the frame transform and the script class.

#include <gtest/gtest.h>

#include "Src/Common/TimeMachine.h"
#include "Src/Diorel/Primitives/Texture.h"
#include "Src/Diorel/Resources/AnimatedTextureFileProvider.h"
#include "Src/Diorel/Resources/tests/TextureTestSupport.h"
#include "Src/Diorel/Core/Events/EventManager.h"
#include "Src/Diorel/Core/Scene.h"
#include "Src/Diorel/Core/Time.h"
#include "Src/Image/ImageFileWriter.h"
#include "testing/base/TempFolder.h"
#include "testing/engine/LogCapture.h"

using namespace BV::Diorel;
using namespace BV::Diorel::Testing;
using BV::Diorel::Resources::AnimatedTextureFileProvider;
using Key = AnimatedTextureFileProvider::Key;

namespace {

// A lens folder with 128 x 64 page images and descriptions, and a clock the test moves.
class AnimatedTextureTest : public ::testing::Test {
protected:
    // Copies the process-wide clock before changing it, so that TearDown can put it back for other
    // tests. The scene's time is reset only after the clock reads 100, which makes 100 the zero
    // that at() counts from.
    void SetUp() override {
        saved = *BV::TimeMachine::Instance();
        std::vector<unsigned char> pixels(128 * 64 * 4, 0x40);
        BV::ImageFileWriter::Pixels image{pixels.data(), 128, 64, 128 * 4, BV::ImageFileWriter::PixelOrder::RGBA};
        // Two page files with the same grey pixels; the tests tell pages apart by name and
        // provider, not by content.
        for (const char* name : {"lens/anim/a.png", "lens/anim/b.png"}) {
            folder.write(name, "");
            ASSERT_TRUE(BV::ImageFileWriter::writePng(folder.file(name), image, 6));
        }
        scene = std::make_unique<Scene>(makeLens(0, folder.file("lens")));
        BV::TimeMachine::Instance()->lastFrameTime = 100.0;
        scene->getTime()->reset(true);
        scene->getTime()->update();
    }
    void TearDown() override {
        // The scene is destroyed while the test's clock is still in place; the saved clock returns
        // afterwards.
        scene.reset();
        *BV::TimeMachine::Instance() = saved;
    }
    // Takes seconds since SetUp, not a step: at(2.0) after at(0.5) is 2 seconds from the start,
    // not 2.5.
    void at(double seconds) {
        BV::TimeMachine::Instance()->lastFrameTime = 100.0 + seconds;
        scene->getTime()->update();
    }
    // Writes the description and makes a provider for it. Many tests then call getFramesCount()
    // first, because that call reads the description.
    std::shared_ptr<AnimatedTextureFileProvider> open(const std::string& name, const std::string& text) {
        folder.write("lens/anim/" + name, text);
        return std::make_shared<AnimatedTextureFileProvider>(scene.get(), "anim/" + name);
    }
    // Builds a description of four 32 x 32 frames, f0 to f3, side by side at x = 0, 32, 64 and 96
    // in the top half of page 0. Both arguments are pasted in as raw JSON, so a test can also pass
    // malformed groups.
    static std::string atlas(const std::string& animations, const std::string& images = R"(["a.png"])") {
        std::string frames;
        for (int i = 0; i < 4; ++i)
            frames += std::string(i ? "," : "") + R"({"name": "f)" + std::to_string(i) +
                      R"(", "rotated": false, "texture": 0, "samplingRect": {"x": )" + std::to_string(32 * i) +
                      R"(, "y": 0, "width": 32, "height": 32}, "sourceSize": {"width": 32, "height": 32},
                         "clipping": {"left": 0, "top": 0, "right": 32, "bottom": 32}})";
        return R"({"images": )" + images + R"(, "frames": [)" + frames + R"(], "animations": )" + animations + "}";
    }

    // Declared before the scene, so it is built earlier and destroyed later than anything the
    // scene holds.
    MemoryBackend backend;
    QuorTesting::TempFolder folder;
    std::unique_ptr<Scene> scene;
    BV::TimeMachine saved;
};

}  // namespace

TEST_F(AnimatedTextureTest, GridDescriptionsCutPagesIntoFramesRowByRow) {
    // Six frames over two pages of 2 x 2 cells: a.png takes frames 0 to 3 and b.png frames 4 and
    // 5. A cell is 128 / 2 by 64 / 2, that is 64 x 32 pixels. The blank line and the spaces and
    // tab around b.png must be ignored.
    auto grid = open("grid.t3d", "frames = 6;\n\nrows = 2;\ncolumns = 2;\nfiles = 2;\na.png\n  b.png \t\n");
    EXPECT_EQ(grid->getFramesCount(), 6);
    const auto& frames = grid->getFrames();
    ASSERT_EQ(frames.size(), 6u);
    EXPECT_EQ(frames[1].samplingRect, glm::vec4(64, 0, 64, 32)) << "top right";
    EXPECT_EQ(frames[2].samplingRect, glm::vec4(0, 32, 64, 32)) << "bottom left";
    EXPECT_EQ(frames[3].textureId, 0);
    EXPECT_EQ(frames[4].textureId, 1);
    // Frame 5 is the second cell of the second page, so it has the same rectangle as frame 1 and
    // differs only in its page.
    EXPECT_EQ(frames[5].samplingRect, glm::vec4(64, 0, 64, 32));
    // The grid format names no groups, so all frames belong to a single one called "default".
    EXPECT_EQ(grid->getAllAnimationGroups(), (std::vector<std::string>{"default"}));
    ASSERT_EQ(grid->getFileTextureProviders().size(), 2u);
    EXPECT_EQ(grid->getFileTextureProviders()[1]->getFileInfo().name, "anim/b.png");

    // In turn: nine frames for 2 * 2 * 2 = 8 cells, two files announced but one named, a page path
    // leading out of the lens folder, and huge counts with no file names at all.
    for (const char* bad : {"frames = 9;\nrows = 2;\ncolumns = 2;\nfiles = 2;\na.png\nb.png\n",
                            "frames = 6;\nrows = 2;\ncolumns = 2;\nfiles = 2;\na.png\n",
                            "frames = 2;\nrows = 1;\ncolumns = 2;\nfiles = 1;\n../../outside.png\n",
                            "frames = 99999999;\nrows = 99999;\ncolumns = 99999;\nfiles = 99999;\n"}) {
        auto broken = open("bad.t3d", bad);
        EXPECT_EQ(broken->getFramesCount(), 0) << bad;
        EXPECT_EQ(broken->getLoadStatus(), Resources::LoadStatus::Idle) << "a failed load leaves no texture";
        EXPECT_EQ(broken->getWidth(), 0u);
    }
}

TEST_F(AnimatedTextureTest, AtlasDescriptionsOrderGroupsAndRefuseMalformedOnes) {
    // The groups are written with "walk" first, to show that the order comes from the names and
    // not from the text. Page names lose their folder and surrounding spaces: "sub/a.png" is
    // looked up as anim/a.png.
    auto anim = open("a.lensanim", atlas(R"({"walk": {"frames": [2, 3]}, "idle": {"frames": [0, 1, 2]}})",
                                         R"(["sub/a.png", "  b.png "])"));
    EXPECT_EQ(anim->getAllAnimationGroups(), (std::vector<std::string>{"idle", "walk"}));
    EXPECT_EQ(anim->getCurrentSequenceName(), "idle") << "no \"default\": the first group by name";
    EXPECT_EQ(anim->getFramesCount(), 3);
    // Frame 2 is listed by both groups. "walk" is handled after "idle" and overwrites its entry,
    // leaving position 0, the frame's place in "walk".
    EXPECT_EQ(anim->getFrames()[2].animationName, "walk") << "the group later by name wins";
    EXPECT_EQ(anim->getFrames()[2].indexInGroup, 0);
    ASSERT_EQ(anim->getFileTextureProviders().size(), 2u);
    EXPECT_EQ(anim->getFileTextureProviders()[0]->getFileInfo().name, "anim/a.png");
    EXPECT_EQ(anim->getFileTextureProviders()[1]->getFileInfo().name, "anim/b.png");
    EXPECT_EQ(anim->getAnimationGroupFilenames("walk"), (std::vector<std::string>{"f2", "f3"}));
    // A refused group name must leave the current group unchanged, as the next check shows.
    EXPECT_EQ(failureOf([&] { anim->setCurrentSequenceName("run"); }), "Animation group does not exist");
    EXPECT_EQ(anim->getCurrentSequenceName(), "idle");
    EXPECT_EQ(failureOf([&] { anim->useFrameByName("nothing"); }), "No file name in .lensanim or you are using .t3d");

    // A description at the lens root finds its pages there, not in a folder named after it.
    std::vector<unsigned char> pixels(4 * 4 * 4, 0x40);
    // Small pages are enough here: the atlas rectangles reach past 4 x 4 pixels, but only the page
    // names are checked.
    const BV::ImageFileWriter::Pixels image{pixels.data(), 4, 4, 4 * 4, BV::ImageFileWriter::PixelOrder::RGBA};
    folder.write("lens/a.png", "");
    ASSERT_TRUE(BV::ImageFileWriter::writePng(folder.file("lens/a.png"), image, 6));
    for (const char* name : {"root.lensanim", "root.t3d"}) {
        folder.write(std::string("lens/") + name, std::string(name).ends_with("t3d")
                                                      ? "frames = 1;\nrows = 1;\ncolumns = 1;\nfiles = 1;\na.png\n"
                                                      : atlas(R"({"default": {"frames": [0]}})"));
        auto root = std::make_shared<AnimatedTextureFileProvider>(scene.get(), name);
        // Called for its effect: it makes the provider read the description, which creates the
        // page providers.
        root->getFramesCount();
        ASSERT_EQ(root->getFileTextureProviders().size(), 1u) << name;
        EXPECT_EQ(root->getFileTextureProviders()[0]->getFileInfo().name, "a.png") << name;
    }

    // In turn: text that is not JSON, a frame number 7 where four frames exist, no groups, a frame
    // list that is a string, and a description without animations.
    for (const std::string& bad :
         {std::string("{not json"), atlas(R"({"idle": {"frames": [0, 7]}})"), atlas(R"({})"),
          atlas(R"({"idle": {"frames": "x"}})"), std::string(R"({"images": ["a.png"], "frames": []})")}) {
        auto broken = open("bad.lensanim", bad);
        EXPECT_EQ(broken->getFramesCount(), 0) << bad;
        EXPECT_EQ(broken->getLoadStatus(), Resources::LoadStatus::Idle);
        // With nothing loaded the clipping range is the whole unit square.
        EXPECT_EQ(broken->getUvClippingMinMax(), glm::vec4(0, 0, 1, 1));
    }
}

// Page numbers are truncated toward zero; one that names no page (negative or past the
// last) shows the first page.
TEST_F(AnimatedTextureTest, PageNumbersTruncateAndMissingPagesShowTheFirst) {
    struct Case {
        const char* texture;
        std::size_t page;
    };
    // With two pages, 1.9 becomes page 1 and -0.7 becomes page 0. The numbers -1, 2 and 1e9 all
    // fit an int32_t but name no page, so they fall back to the first instead of failing the load.
    for (const Case& c : {Case{"1.9", 1}, Case{"-0.7", 0}, Case{"-1", 0}, Case{"2", 0}, Case{"1e9", 0}}) {
        std::string text = atlas(R"({"default": {"frames": [0, 1]}})", R"(["a.png", "b.png"])");
        const std::string plain = R"("texture": 0)";
        // Only the first match is replaced, which is frame f0's page; f1 stays on page 0. That is
        // why the test pauses at frame 0.
        text.replace(text.find(plain), plain.size(), std::string(R"("texture": )") + c.texture);
        auto anim = open("p.lensanim", text);
        ASSERT_EQ(anim->getFramesCount(), 2) << c.texture;
        anim->pauseAtFrame(0);
        EXPECT_EQ(anim->getTextureProvider(), anim->getFileTextureProviders()[c.page]) << c.texture;
    }
}

// The current group, its frame in the frame list and that frame's page, frame by frame.
TEST_F(AnimatedTextureTest, AccessorsFollowTheCurrentGroupAndFrame) {
    auto anim = open("s.lensanim",
                     atlas(R"({"walk": {"frames": [2, 3]}, "idle": {"frames": [1, 0]}})", R"(["a.png", "b.png"])"));
    anim->getFramesCount();
    // "idle" is current because it sorts first, and its frames keep the order they were written
    // in, 1 before 0.
    EXPECT_EQ(anim->getCurrentSequence(), (std::vector<int32_t>{1, 0}));
    struct Case {
        const char* group;
        int32_t frame;
        int32_t samplingIndex;
    };
    // The sampling index is a place in the whole frame list, while the frame is a place in the
    // group: frame 0 of "idle" is entry 1, and frame 1 of "walk" is entry 3.
    const Case cases[] = {{"idle", 0, 1}, {"idle", 1, 0}, {"walk", 0, 2}, {"walk", 1, 3}};
    for (const Case& c : cases) {
        anim->setCurrentSequenceName(c.group);
        anim->pauseAtFrame(c.frame);
        EXPECT_EQ(anim->getFrameSamplingIndex(), c.samplingIndex) << c.group << c.frame;
        // Every frame of the atlas names page 0, so the page stays a.png although b.png is listed
        // too.
        EXPECT_EQ(anim->getTextureProvider(), anim->getFileTextureProviders()[0]) << c.group << c.frame;
    }
    EXPECT_EQ(anim->getCurrentSequence(), (std::vector<int32_t>{2, 3}));
    // A copy's current group is its own list, alive after the source is gone.
    auto copy = anim->clone();
    // Dropping the source first would expose a copy whose current group still pointed into it.
    anim.reset();
    EXPECT_EQ(copy->getCurrentSequence(), (std::vector<int32_t>{2, 3}));
    // Without an argument the call keeps the group already chosen.
    copy->setCurrentSequence();
    EXPECT_EQ(copy->getCurrentSequence(), (std::vector<int32_t>{2, 3}));
    copy->setCurrentSequenceName("idle");
    copy->pauseAtFrame(1);
    EXPECT_EQ(copy->getFrameSamplingIndex(), 0);

    // An empty group is no load error: there is simply no frame to show, reported as index -1 and
    // a null page.
    auto empty = open("e.lensanim", atlas(R"({"idle": {"frames": []}})"));
    empty->getFramesCount();
    EXPECT_EQ(empty->getFrameSamplingIndex(), -1);
    EXPECT_EQ(empty->getTextureProvider(), nullptr);
}

// Numbers a description may not hold: each is refused before it is converted or
// multiplied, with the reader's error, and leaves the provider empty.
TEST_F(AnimatedTextureTest, OutOfRangeNumbersFailTheLoadWithTheReadersError) {
    // Puts the given number in as frame f0's page; the other three frames keep page 0.
    auto withTexture = [](const std::string& texture) {
        std::string text = atlas(R"({"default": {"frames": [0, 1]}})");
        const std::string plain = R"("texture": 0)";
        text.replace(text.find(plain), plain.size(), R"("texture": )" + texture);
        return text;
    };
    auto grid = [](const std::string& rows, const std::string& columns) {
        return "frames = 2;\nrows = " + rows + ";\ncolumns = " + columns + ";\nfiles = 1;\na.png\n";
    };
    const std::string malformed = "AnimatedTextureFileProvider description is malformed";
    const std::string impossible = "Texture3D description declares an impossible grid";
    struct Case {
        const char* what;
        std::string name, text, error;
    };
    // 2147483648 and -2147483649 lie one step outside the int32_t range on either side.
    // 4611686018427387905 is 2^62 + 1: times 4 it wraps in 64 bits to 4, which would look like
    // enough cells for two frames if the check came after the multiplication. 3037000500 squared
    // just exceeds the signed 64-bit maximum. 4097 rows overflow nothing, so that case reaches a
    // plain limit on the size.
    const std::vector<Case> cases = {
        {"page 1e20", "a.lensanim", withTexture("1e20"), malformed},
        {"page 2^31", "a.lensanim", withTexture("2147483648"), malformed},
        {"page -2^31 - 1", "a.lensanim", withTexture("-2147483649"), malformed},
        {"page NaN (not JSON)", "a.lensanim", withTexture("NaN"), malformed},
        {"frame 1e20", "a.lensanim", atlas(R"({"default": {"frames": [0, 1e20]}})"), malformed},
        {"frame -1", "a.lensanim", atlas(R"({"default": {"frames": [-1]}})"),
         "AnimatedTextureFileProvider animation group default names frame -1 of 4"},
        {"frame -0.5 truncates to 0, 4.5 to 4", "a.lensanim", atlas(R"({"default": {"frames": [-0.5, 4.5]}})"),
         "AnimatedTextureFileProvider animation group default names frame 4 of 4"},
        {"rows times 4 wraps", "g.t3d", grid("4611686018427387905", "4"), impossible},
        {"columns times 2 wraps", "g.t3d", grid("2", "4611686018427387905"), impossible},
        {"square wraps", "g.t3d", grid("3037000500", "3037000500"), impossible},
        {"rows past the limit", "g.t3d", grid("4097", "1"), impossible},
    };
    for (const Case& c : cases) {
        // A new capture per case, opened before the provider exists, keeps the messages of the
        // cases apart.
        BV::Testing::LogCapture log;
        auto broken = open(c.name, c.text);
        EXPECT_EQ(broken->getFramesCount(), 0) << c.what;
        EXPECT_EQ(broken->getFileTextureProviders().size(), 0u) << c.what;
        // Exactly one message although two accessors ran, so the failed description is not read a
        // second time.
        EXPECT_EQ(log.count(c.error), 1u) << c.what << ": " << ::testing::PrintToString(log.lines());
    }
}

TEST_F(AnimatedTextureTest, FramesFollowTheClockAndTheTrack) {
    auto anim = open("a.lensanim", atlas(R"({"default": {"frames": [0, 1, 2, 3]}})"));
    // A provider that was never played already counts as finished.
    EXPECT_TRUE(anim->isFinished()) << "never played: stopped at its end";
    // The track runs from frame 0 at 0 seconds to the group's end, written as -1, at 2 seconds.
    // Four frames share the 2 seconds, 0.5 each, so 0.49 still shows frame 0, 0.5 shows frame 1
    // and 1.2 shows frame 2. After the single cycle the last frame stays.
    anim->setKeyframes({{0.0f, 0}, {2.0f, -1}});
    anim->setDuration(2.0f);
    anim->play(1, 0.0f);
    const std::pair<double, int> expected[] = {{0.0, 0}, {0.49, 0}, {0.5, 1}, {1.2, 2}, {1.99, 3}, {2.0, 3}, {5.0, 3}};
    for (const auto& [time, frame] : expected) {
        at(time);
        // Moving the clock alone changes nothing on the provider; loading with the acquire hint is
        // what advances the player.
        anim->load(Resources::LoadHint::OnAcquire);
        EXPECT_EQ(anim->getCurrentPlayingFrame(), frame) << "at " << time;
    }
    EXPECT_TRUE(anim->isFinished());

    at(10.0);
    anim->playFromFrame(2, 1);
    EXPECT_EQ(anim->getCurrentPlayingFrame(), 2);
    // Frame 2 begins at 2 * 0.5 = 1.0 second; the extra 0.005 puts the time just inside the frame
    // instead of on its border.
    EXPECT_NEAR(anim->getTimeForFrame(2), 1.005f, 1e-5f);
    // The group has four frames, so 3 is the last valid index and 4 the first refused one.
    EXPECT_EQ(failureOf([&] { anim->playFromFrame(4, 1); }),
              "playFromFrame: frameIndex >= frames count, index has to be < frames count");
    EXPECT_EQ(failureOf([&] { anim->play(0, 0.0f); }), "play: cycles should be -1 or >0");
    EXPECT_EQ(failureOf([&] { anim->play(1, -1.0f); }), "play: offset couldn't be less then 0");
    anim->pauseAtFrame(1);
    // The clock moves on by 1.5 seconds and the provider is loaded again, yet the paused frame
    // must not change.
    at(11.5);
    anim->load(Resources::LoadHint::OnAcquire);
    EXPECT_EQ(anim->getCurrentPlayingFrame(), 1) << "paused";
    EXPECT_TRUE(anim->isPaused());

    std::vector<Key> keys{{0.5f, 0}, {1.5f, -1}};
    // The first key is at 0.5 seconds, so a key at 0 is added and two keys become three.
    anim->setKeyframes(keys);
    EXPECT_EQ(anim->getKeyframes().size(), 3u) << "a key at 0 goes in front";
    // Key value 5 lies past the last frame, 3. Setting it as a keyframe and assigning the
    // provider's own track again raise nothing, while a new track ending in the same value is
    // refused below.
    anim->setKeyframes({{0.0f, 0}, {1.0f, 5}});
    EXPECT_EQ(failureOf([&] { anim->setDuration(1.0f), anim->setAnimationTrack(anim->getAnimationTrack()); }),
              "no failure");
    auto tooFar = std::make_shared<AnimatedTextureFileProvider::Track>(nullptr, BV::uid());
    tooFar->setTimeValues({{0.0f, 0}, {1.0f, 5}});
    EXPECT_EQ(failureOf([&] { anim->setAnimationTrack(tooFar); }), "AnimatedTextureFileProvider invalid last key");
    EXPECT_EQ(failureOf([&] { anim->setAnimationTrack(nullptr); }), "Cannot set null animation track.");
}

TEST_F(AnimatedTextureTest, FrameTransformsCutTheFrameOutOfItsPage) {
    // Position 0 of the group is frame 2 of the list, at x = 64, y = 0. Using a frame away from
    // the page's left edge makes the horizontal offset visible.
    auto anim = open("a.lensanim", atlas(R"({"default": {"frames": [2, 0]}})"));
    anim->load(Resources::LoadHint::OnAcquire);
    // Never played: the last frame of the group (frame 0) shows; put frame 2 first.
    anim->pauseAtFrame(0);
    // The descriptor counts within the group, hence 0 although the frame list entry is 2.
    EXPECT_EQ(anim->getFrameDescriptor().frameIndex, 0);
    const glm::mat3 m = anim->getTransform();
    // Half a pixel is left out at each edge, so 31 of the 32 pixels are spanned and the cut starts
    // at 64.5. Sampling at the frame's edge then does not blend in its neighbour.
    EXPECT_FLOAT_EQ(m[0][0], 31.0f / 128);
    EXPECT_FLOAT_EQ(m[1][1], 31.0f / 64);
    EXPECT_FLOAT_EQ(m[2][0], 64.5f / 128);
    // Vertical coordinates run upwards while the rectangle is measured from the top, so the offset
    // is the frame's lower edge: 1 - 31.5 / 64 = 0.5078.
    EXPECT_FLOAT_EQ(m[2][1], 1 - 0.5f / 64 - 31.0f / 64);
    EXPECT_EQ(anim->getUvClippingMinMax(), glm::vec4(0, 0, 1, 1));
    // The size reported is that of the frame, not of the 128 x 64 page.
    EXPECT_EQ(anim->getWidth(), 32u);
    EXPECT_FLOAT_EQ(anim->getAspect(), 1.0f);
}

TEST_F(AnimatedTextureTest, SceneRecordsRoundTripAndClonesShareTracks) {
    auto anim = open("a.lensanim", atlas(R"({"idle": {"frames": [0, 1]}, "walk": {"frames": [2, 3]}})"));
    // A provider that has not read its description has nothing to record, so writing it throws.
    EXPECT_EQ(failureOf([&] {
                  AnimatedTextureFileProvider fresh(scene.get());
                  roundTrip(scene.get(), fresh);
              }),
              "Trying to perform write before load");
    // Reads the description so that the write below is accepted.
    anim->getFramesCount();
    anim->setPingPong(true);
    auto back = std::dynamic_pointer_cast<AnimatedTextureFileProvider>(roundTrip(scene.get(), *anim));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->getFrames().size(), 4u);
    EXPECT_EQ(back->getAllAnimationGroups(), anim->getAllAnimationGroups());
    EXPECT_EQ(back->getFileTextureProviders().size(), 1u);
    EXPECT_TRUE(back->isPingPong());
    EXPECT_EQ(back->getSequence("walk"), (std::vector<int32_t>{2, 3}));

    auto copy = anim->clone();
    copy->setDuration(4.0f);
    // The duration belongs to the track, which both providers hold, so a change through the copy
    // shows in the source.
    EXPECT_EQ(anim->getDuration(), 4.0f) << "the tracks are shared";
    // Playing and pausing, unlike the track, are the state of one provider: the copy is paused and
    // the source is not.
    copy->play(-1, 0.0f);
    copy->pause();
    EXPECT_FALSE(anim->isPaused());

    // A texture asset copied over an animated provider gets a provider of its own.
    auto texture = std::make_shared<Primitives::Texture>(scene.get(), anim);
    std::unique_ptr<Primitives::Asset> copied(texture->copy(nullptr, nullptr));
    auto* other = dynamic_cast<Primitives::Texture*>(copied.get());
    ASSERT_NE(other, nullptr);
    // With a common provider, pausing or switching the group on one texture would change the other
    // as well.
    EXPECT_NE(other->getRefProvider(), texture->getRefProvider());
    EXPECT_TRUE(std::dynamic_pointer_cast<AnimatedTextureFileProvider>(other->getRefProvider()));
}

TEST_F(AnimatedTextureTest, TextFormAndScriptMembers) {
    auto anim = open("a.lensanim", atlas(R"({"default": {"frames": [0, 1, 2, 3]}})"));
    anim->setDuration(2.0f);
    // Not played yet, so the text reports a finished player resting on the last of the four
    // frames, index 3.
    EXPECT_EQ(anim->toString(),
              "AnimatedTextureFileProvider  isPlaying: false, isPaused: false, isFinished: true, isReversed: false, "
              "isPingPong: false, isAutoplay: false, framesCount: 4, currentPlayingFrame: 3, duration: 2.000000");
    // Runs the same checks at two visibility levels: clone is offered to scripts at 25 and absent
    // at 100, while getFramesCount and setOnFinish work at both.
    for (int32_t level : {100, 25}) {
        ScriptScene s(level);
        s.publish("anim", [anim] { return anim; });
        EXPECT_EQ(s.eval("anim().getFramesCount()"), "4");
        EXPECT_EQ(s.eval("typeof anim().clone"), level == 25 ? "function" : "undefined");
        EXPECT_EQ(s.eval("anim().setOnFinish(3)"), "ERROR: Argument 0: expected EventCallback");
        if (level == 25) {
            EXPECT_EQ(s.eval("anim().animationGroup = 'none'"), "ERROR: Animation group does not exist");
        }
    }
}

// The setter that first reads a description (here of a provider made for a scene record, before
// its first load) fails with the description's error; it is read once, so later calls only set.
TEST_F(AnimatedTextureTest, TheSetterThatFirstReadsABrokenDescriptionFails) {
    // Each setter needs a provider of its own, because only the first read of a description can
    // fail.
    for (const bool pingPong : {false, true}) {
        SCOPED_TRACE(pingPong ? "setPingPong" : "setReversed");
        auto broken = std::make_shared<AnimatedTextureFileProvider>(scene.get());
        const auto set = [&] { pingPong ? broken->setPingPong(true) : broken->setReversed(true); };
        // The first call throws the description's error. The second finds the reading already done
        // and sets the value, which the last check confirms.
        EXPECT_EQ(failureOf(set), "AnimatedTextureFileProvider file is empty");
        EXPECT_EQ(failureOf(set), "no failure");
        EXPECT_TRUE(pingPong ? broken->isPingPong() : broken->isReversed());
    }
    ScriptScene s(100);
    auto scripted = std::make_shared<AnimatedTextureFileProvider>(scene.get());
    s.publish("anim", [scripted] { return scripted; });
    // The same error reaches a script as the failure of a plain property assignment.
    EXPECT_EQ(s.eval("anim().isReversed = true"), "ERROR: AnimatedTextureFileProvider file is empty");
}

// A lens's finish function gets the provider at the scene's next callback pass, not inside
// the frame advance that finished the player.
TEST_F(AnimatedTextureTest, TheFinishFunctionRunsAtTheNextCallbackPassWithTheProvider) {
    auto anim = open("a.lensanim", atlas(R"({"default": {"frames": [0, 1, 2, 3]}})"));
    anim->setDuration(1.0f);
    ScriptScene s(25);
    s.publish("anim", [anim] { return anim; });
    // The comma expression creates the global "finished", registers the function and ends in 1, so
    // that eval returns a simple value. The function appends, which lets a second call show up as
    // "44".
    ASSERT_EQ(s.eval("(finished = '', anim().setOnFinish(function (p) { finished += p.getFramesCount(); }), 1)"), "1");
    anim->play(1, 0.0f);
    at(2.0);
    // At 2 seconds the one-second cycle is over, so this load finishes the player and queues the
    // function.
    anim->load(Resources::LoadHint::OnAcquire);
    ASSERT_TRUE(anim->isFinished());
    EXPECT_EQ(s.eval("finished"), "") << "not inside the frame advance";
    // The pass is run on the script's scene, s.scene, not on the fixture's scene that owns the
    // provider.
    s.scene->getEventManager()->runCallbacks();
    EXPECT_EQ(s.eval("finished"), "4");
    s.scene->getEventManager()->runCallbacks();
    EXPECT_EQ(s.eval("finished"), "4") << "once per finish";
}

TEST_F(AnimatedTextureTest, AFinishFunctionWhoseScriptHasGoneIsNotCalled) {
    auto anim = open("a.lensanim", atlas(R"({"default": {"frames": [0, 1, 2, 3]}})"));
    anim->setDuration(1.0f);
    {
        // The inner block destroys the script scene while the provider still holds the function
        // registered from it.
        ScriptScene s(25);
        s.publish("anim", [anim] { return anim; });
        ASSERT_EQ(s.eval("(anim().setOnFinish(function (p) {}), 1)"), "1");
    }
    anim->play(1, 0.0f);
    at(2.0);
    // The cycle ends here with its script gone; the player must still finish, without an
    // exception.
    EXPECT_NO_THROW(anim->load(Resources::LoadHint::OnAcquire));
    EXPECT_TRUE(anim->isFinished());
}

TEST_F(AnimatedTextureTest, ReplayRecordsKeepTheFrameGeometryOnly) {
    auto anim = open("a.lensanim", atlas(R"({"default": {"frames": [0, 1, 2, 3]}})"));
    anim->getFramesCount();
    AnimatedTextureFileProvider::ReplayTable table;
    // Starts with more entries than there are resources, to show that recording cuts the table to
    // one entry per resource, three here.
    table.entries.resize(5);
    // Recognisable values in the entry that belongs to the null resource, to prove that recording
    // leaves it alone.
    table.entries[1].replaySlot = 7;
    table.entries[1].samplingRect = glm::vec4(1, 2, 3, 4);
    const BV::Diorel::IReplayResource* resources[] = {anim.get(), nullptr, anim.get()};
    AnimatedTextureFileProvider::recordResourcesToReplay(&table, resources);
    ASSERT_EQ(table.entries.size(), 3u);
    // The provider was never played, so it shows frame 3, whose rectangle starts at 3 * 32 = 96.
    EXPECT_EQ(table.entries[0].samplingRect, glm::vec4(96, 0, 32, 32)) << "the shown frame, the group's last";
    EXPECT_EQ(table.entries[1].replaySlot, 7) << "an absent resource's entry keeps its record";
    EXPECT_EQ(table.entries[1].samplingRect, glm::vec4(1, 2, 3, 4));
    // Removes the entry that was not recorded and repeats a recorded one, so all three entries
    // describe a real frame before they are replayed.
    table.entries.erase(table.entries.begin() + 1);
    table.entries.push_back(table.entries[0]);
    std::vector<std::shared_ptr<AnimatedTextureFileProvider>> replayed;
    AnimatedTextureFileProvider::updateResourcesFromReplay(&table, replayed);
    ASSERT_EQ(replayed.size(), 3u);
    for (const auto& proxy : replayed) {
        ASSERT_TRUE(proxy);
        // A replayed provider has just the one recorded frame and one page, not the four frames of
        // its source; its width comes from the recorded rectangle.
        EXPECT_EQ(proxy->getFrames().size(), 1u);
        EXPECT_EQ(proxy->getFileTextureProviders().size(), 1u);
        EXPECT_EQ(proxy->getWidth(), 32u);
        EXPECT_EQ(proxy->getLoadStatus(), Resources::LoadStatus::Loaded) << "a proxy never loads";
    }
}
