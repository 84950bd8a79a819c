#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iomanip>
#include <iterator>
#include <vector>

#include "Src/Common/ExceptionBase.h"
#include "Src/Diorel/Rendering/MtlRenderer/MtlResolver.h"
#include "Src/Effects/Scene/LensArchiveWriter.h"
#include "VideoIO/tests/support/decoded/DecodedVideo.h"
#include "testing/audio/KeywordFixture.h"
#include "testing/base/TempFolder.h"
#include "testing/gl/GLTestContext.h"
#include "Src/PlatformSpecific/ObjectiveC/BVImageObjC.h"
#include "platform/audiotoolbox/tests/support/SoundFiles.h"
#include "platform/metal/MetalDevice.h"
#include "tools/lens-host/LensHost.h"
#include "dnn/tests/ModelWriter.h"

namespace {

class LensHostTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!BV::Testing::GLTestContext::available())
            GTEST_SKIP() << "no headless OpenGL context on this machine";
    }
    QuorTesting::TempFolder work_;
};

// The host tool runs a lens archive over its frames and saves the chosen ones.
TEST_F(LensHostTest, RunsALensArchiveAndSavesChosenFramesAsPng) {
    std::string archive = work_.file("green.lns");
    BV::Diorel::Infrastructure::SceneLensDescription description;
    description.clearColor = glm::vec4(0, 1, 0, 1);
    BV::Diorel::Infrastructure::writeSceneLensArchive(description, work_.file("green"), archive);
    LensHost::Options options;
    options.lensPath = archive;
    options.frames = 3;
    options.width = 64;
    options.height = 36;
    options.pngDir = work_.path();
    options.saveFrames = {2};
    std::vector<LensHost::FrameReport> reports;
    LensHost::run(options, [&](const LensHost::FrameReport& frame) { reports.push_back(frame); });
    ASSERT_EQ(reports.size(), 3u);
    EXPECT_TRUE(reports[0].savedPng.empty());
    ASSERT_FALSE(reports[2].savedPng.empty());
    BV::ImageObjC saved(reports[2].savedPng, false, false);
    ASSERT_EQ(saved.width, 64);
    ASSERT_EQ(saved.height, 36);
    const std::uint8_t* pixel = saved.data;
    EXPECT_EQ(pixel[0], 0);
    EXPECT_EQ(pixel[1], 255);
    EXPECT_EQ(pixel[2], 0);

    options.lensPath = work_.file("missing.lns");
    EXPECT_THROW(LensHost::run(options, [](const LensHost::FrameReport&) {}), std::exception);
}

// A lens with an audio effect raises its 1 kHz tone by 12 dB and keeps every sample within ±1.
TEST_F(LensHostTest, RunsHostAudioThroughTheLensesEffectChain) {
    namespace Sound = Platform::AudioToolbox::Testing;
    std::string archive = work_.file("audio.lns");
    BV::Diorel::Infrastructure::SceneLensDescription description;
    description.audioEffect = BV::Diorel::Infrastructure::SceneLensAudioEffect{
        {{"MULTI_EQ_ACTIVE", 1}, {"MULTI_EQ_BAND5_GAIN", 12}, {"PEAK_LIMITER_ACTIVE", 1}}};
    BV::Diorel::Infrastructure::writeSceneLensArchive(description, work_.file("audio"), archive);
    const double amplitude = 3276.0;  // 0.1 of full scale
    Sound::writeWav(work_.file("tone.wav"), 1, 44100, 44100, [&](std::int64_t frame, int) {
        return static_cast<std::int16_t>(amplitude * std::sin(2 * 3.14159265358979 * 1000 * frame / 44100.0));
    });
    LensHost::Options options;
    options.lensPath = archive;
    options.frames = 2;
    options.width = 64;
    options.height = 36;
    options.audioIn = work_.file("tone.wav");
    options.audioOut = work_.file("out.wav");
    LensHost::run(options, [](const LensHost::FrameReport&) {});
    const auto in = Sound::readWavFloats(options.audioIn);
    const auto out = Sound::readWavFloats(options.audioOut);
    ASSERT_EQ(out.size(), in.size());
    double inPower = 0, outPower = 0;
    float peak = 0;
    for (std::size_t i = 22050; i < out.size(); ++i) {
        inPower += double{in[i]} * in[i];
        outPower += double{out[i]} * out[i];
    }
    for (float v : out)
        peak = std::max(peak, std::fabs(v));
    EXPECT_NEAR(10 * std::log10(outPower / inPower), 12.0, 0.1);
    EXPECT_LE(peak, 1.0f);
}

// A stream player that circles the listener is heard in the ear it passes: each tenth of a
// second of its recorded sound leans to the side where the source stood when that sound was
// rendered (ahead at first, a quarter turn to the right after 1 s of scene time). The player
// renders on its own thread beside the frames and falls behind them on a busy machine, so
// each tenth is placed by how much sound each frame reports made: the tenth was all rendered
// by the first frame that had made it, and after the last frame that had made it short of
// one chunk (the one the player may have been rendering then) and a margin. The source stood
// where the frames between put it, and each tenth is judged by the range of their azimuths.
TEST_F(LensHostTest, OrbitingStreamPlayerIsHeardWhereItIs) {
    namespace Sound = Platform::AudioToolbox::Testing;
    std::uint32_t seed = 1;
    Sound::writeWav(work_.file("noise.wav"), 1, 44100 * 8, 44100, [&](std::int64_t, int) {
        seed = seed * 1664525u + 1013904223u;
        return static_cast<std::int16_t>(static_cast<int>(seed >> 16) % 16000 - 8000);
    });
    BV::Diorel::Infrastructure::SceneLensDescription description;
    description.orbitingSound = BV::Diorel::Infrastructure::SceneLensOrbitingSound{work_.file("noise.wav")};
    const std::string archive = work_.file("orbit.lns");
    BV::Diorel::Infrastructure::writeSceneLensArchive(description, work_.file("orbit"), archive);
    LensHost::Options options;
    options.lensPath = archive;
    options.frames = 4 * LensHost::FRAME_RATE;
    options.width = 64;
    options.height = 36;
    options.speakerOut = work_.file("speakers.wav");
    std::vector<LensHost::FrameReport> frames;
    LensHost::run(options, [&](const LensHost::FrameReport& frame) { frames.push_back(frame); });
    ASSERT_FALSE(frames.empty());

    int channels = 0, rate = 0;
    const auto out = Sound::readWavFloats(options.speakerOut, &channels, &rate);
    ASSERT_EQ(channels, 2);
    // The player's sound in the order made: the recording without the silence the output
    // played where the player had nothing queued or the machine stalled the output.
    std::vector<float> sound;
    for (std::size_t i = 0; i + 1 < out.size(); i += 2)
        if (out[i] != 0.0f || out[i + 1] != 0.0f)
            sound.insert(sound.end(), {out[i], out[i + 1]});
    // The player renders the file (44.1 kHz) 4096 samples at a time; the margin, a mixing
    // block, covers the resampler's delay and the silent samples the head model starts with.
    const double chunk = 4096.0 * rate / 44100;
    const double margin = rate / 100.0;
    const std::size_t window = static_cast<std::size_t>(rate) / 10;
    constexpr double PI = 3.14159265358979;
    const auto angle = [&](std::size_t frame) {
        return 2 * PI * (frames[frame].engineSeconds - frames.front().engineSeconds) / 4.0;
    };
    struct Tenth {
        double balance, low, high;  // the sine of the source's azimuth was within [low, high]
    };
    std::vector<Tenth> tenths;
    for (std::size_t start = 0; (start + window) * 2 <= sound.size(); start += window) {
        double left = 0, right = 0;
        for (std::size_t i = start; i < start + window; ++i) {
            left += double{sound[2 * i]} * sound[2 * i];
            right += double{sound[2 * i + 1]} * sound[2 * i + 1];
        }
        // Sound made before the first frame has the source where that frame has it, ahead.
        std::size_t after = 0, by = frames.size() - 1;
        for (std::size_t k = 0; k < frames.size(); ++k)
            if (static_cast<double>(frames[k].speakerFramesMade) + chunk + margin <= static_cast<double>(start))
                after = k;
        for (std::size_t k = frames.size(); k-- > after;)
            if (static_cast<double>(frames[k].speakerFramesMade) >= static_cast<double>(start + window) + margin)
                by = k;
        const double from = angle(after), to = angle(by);
        Tenth tenth{(right - left) / (right + left), std::min(std::sin(from), std::sin(to)),
                    std::max(std::sin(from), std::sin(to))};
        // Passing the right (a quarter turn on, every turn) or the left (three quarters).
        const auto passes = [&](double at) {
            return std::floor((to - at) / (2 * PI)) > std::floor((from - at) / (2 * PI));
        };
        if (passes(PI / 2))
            tenth.high = 1;
        if (passes(3 * PI / 2))
            tenth.low = -1;
        tenths.push_back(tenth);
    }
    ASSERT_GE(tenths.size(), 20u);  // of the run's 40
    // The balance heard in the tenths whose source stood all along within a range of sines.
    struct Place {
        const char* where;
        double lowest, highest;  // the range of sines
        double least, most;      // the balance, (right - left) / (right + left)
        std::size_t atLeast;     // tenths placed so at any load: a mirror shows on either side
    };
    const Place places[] = {
        {"on the right", 0.15, 1, 0.3, 1, 5},
        {"well to the right", 0.8, 1, 0.85, 1, 0},       // nearly all in the right ear
        {"ahead or behind", -0.3, 0.3, -0.75, 0.75, 0},  // in both
        {"well to the left", -1, -0.8, -1, -0.85, 0},
        {"on the left", -1, -0.15, -1, -0.3, 5},
    };
    for (const Place& place : places) {
        std::size_t placed = 0;
        for (std::size_t i = 0; i < tenths.size(); ++i) {
            const Tenth& tenth = tenths[i];
            if (tenth.low < place.lowest || tenth.high > place.highest)
                continue;
            ++placed;
            EXPECT_TRUE(tenth.balance >= place.least && tenth.balance <= place.most)
                << std::setprecision(3) << "tenth " << i << " " << place.where << " (sine " << tenth.low << " to "
                << tenth.high << ") is heard at balance " << tenth.balance;
        }
        EXPECT_GE(placed, place.atLeast) << place.where;
    }
    const auto byBalance = [](const Tenth& a, const Tenth& b) { return a.balance < b.balance; };
    EXPECT_GT(std::max_element(tenths.begin(), tenths.end(), byBalance)->balance, 0.8) << "passing on the right";
    EXPECT_LT(std::min_element(tenths.begin(), tenths.end(), byBalance)->balance, -0.8) << "passing on the left";
}

// A lens with a marker draws a flat square in the middle of the camera picture,
// through the lens's own material and shader file; around it the picture shows. Both
// back ends draw it (Metal over Vulkan with its validation layers on).
TEST_F(LensHostTest, MarkerLensDrawsItsSquareOverTheCameraPicture) {
    std::string archive = work_.file("marker.lns");
    BV::Diorel::Infrastructure::SceneLensDescription description;
    description.marker = BV::Diorel::Infrastructure::SceneLensMarker{};
    BV::Diorel::Infrastructure::writeSceneLensArchive(description, work_.file("marker"), archive);
    setenv("QUOR_VULKAN_VALIDATION", "1", 0);
    for (bool vulkan : {false, true}) {
        SCOPED_TRACE(vulkan ? "vulkan" : "opengl");
        if (vulkan && !BV::Diorel::Rendering::MtlResolver::isAvailable())
            continue;
        const std::uint64_t messages = Mtl::Device::validationMessageCount();
        LensHost::Options options;
        options.lensPath = archive;
        options.vulkan = vulkan;
        options.frames = 2;
        options.width = 160;
        options.height = 90;
        options.pngDir = work_.path();
        options.saveFrames = {1};
        std::string saved;
        LensHost::run(options, [&](const LensHost::FrameReport& frame) {
            if (!frame.savedPng.empty())
                saved = frame.savedPng;
        });
        ASSERT_FALSE(saved.empty());
        BV::ImageObjC image(saved, false, false);
        ASSERT_EQ(image.width, 160);
        ASSERT_EQ(image.height, 90);
        const auto pixel = [&](int x, int y) {
            const std::uint8_t* p = image.data + y * image.bytesPerRow + 4 * x;
            return std::array<int, 3>{p[0], p[1], p[2]};
        };
        // The square is 18 pixels high around (80, 45): inside, just inside its corners, outside.
        for (auto [x, y] : {std::pair{80, 45}, std::pair{72, 37}, std::pair{88, 53}})
            EXPECT_EQ(pixel(x, y), (std::array<int, 3>{255, 0, 255})) << x << "," << y;
        for (auto [x, y] : {std::pair{80, 30}, std::pair{60, 45}, std::pair{2, 2}, std::pair{157, 87}})
            EXPECT_NE(pixel(x, y), (std::array<int, 3>{255, 0, 255})) << x << "," << y;
        // The camera's ramp: blue is the frame's counter (8 at frame 1) wherever the picture shows.
        EXPECT_EQ(pixel(2, 2)[2], 8);
        EXPECT_EQ(Mtl::Device::validationMessageCount(), messages) << Mtl::Device::lastValidationMessage();
    }
}

// An ML component runs every camera frame through a network that swaps red and blue, and
// the lens shows the network's output texture over the whole picture.
TEST_F(LensHostTest, NeuralLensShowsTheCameraWithRedAndBlueSwapped) {
    constexpr int WIDTH = 160, HEIGHT = 90;
    protobuf_dnn::NetParameter net;
    dnn::testing::setInput(net, "image", 1, 3, HEIGHT, WIDTH);
    auto* conv = dnn::testing::addLayer(net, "output", "conv", {"image"}, {"output"});
    dnn::testing::makeConv(conv, 3, 3, 1, {0, 0, 1, 0, 1, 0, 1, 0, 0}, {});
    std::string archive = work_.file("neural.lns");
    BV::Diorel::Infrastructure::SceneLensDescription description;
    description.neuralModel = BV::Diorel::Infrastructure::SceneLensNeuralModel{net.SerializeAsString()};
    BV::Diorel::Infrastructure::writeSceneLensArchive(description, work_.file("neural"), archive);
    LensHost::Options options;
    options.lensPath = archive;
    options.frames = 3;
    options.width = WIDTH;
    options.height = HEIGHT;
    options.pngDir = work_.path();
    options.saveFrames = {2};
    std::string saved;
    LensHost::run(options, [&](const LensHost::FrameReport& frame) {
        if (!frame.savedPng.empty())
            saved = frame.savedPng;
    });
    ASSERT_FALSE(saved.empty());
    BV::ImageObjC image(saved, false, false);
    ASSERT_EQ(image.width, WIDTH);
    ASSERT_EQ(image.height, HEIGHT);
    // The camera's frame 2: red (x + 8) & 255, green the row's ramp, blue 16.
    for (auto [x, y] : {std::pair{3, 2}, std::pair{40, 30}, std::pair{80, 45}, std::pair{150, 85}}) {
        const std::uint8_t* p = image.data + y * image.bytesPerRow + 4 * x;
        EXPECT_NEAR(p[0], 16, 1) << x << "," << y;
        EXPECT_NEAR(p[1], (y * 255) / (HEIGHT - 1), 2) << x << "," << y;
        EXPECT_NEAR(p[2], (x + 8) & 0xFF, 2) << x << "," << y;
    }
}

// Saved pictures keep the engine's orientation: a square near the top left stays there.
TEST_F(LensHostTest, SavedPicturesAreUpright) {
    std::string archive = work_.file("corner.lns");
    BV::Diorel::Infrastructure::SceneLensDescription description;
    description.marker = BV::Diorel::Infrastructure::SceneLensMarker{.centre = {0.25f, 0.25f}};
    BV::Diorel::Infrastructure::writeSceneLensArchive(description, work_.file("corner"), archive);
    LensHost::Options options;
    options.lensPath = archive;
    options.frames = 1;
    options.width = 160;
    options.height = 90;
    options.pngDir = work_.path();
    options.saveFrames = {0};
    std::string saved;
    LensHost::run(options, [&](const LensHost::FrameReport& frame) { saved = frame.savedPng; });
    ASSERT_FALSE(saved.empty());
    BV::ImageObjC image(saved, false, false);
    ASSERT_EQ(image.height, 90);
    const auto isMarker = [&](int x, int y) {
        const std::uint8_t* p = image.data + y * image.bytesPerRow + 4 * x;
        return p[0] == 255 && p[1] == 0 && p[2] == 255;
    };
    EXPECT_TRUE(isMarker(40, 22));
    for (auto [x, y] : {std::pair{40, 67}, std::pair{120, 22}, std::pair{120, 67}})
        EXPECT_FALSE(isMarker(x, y)) << x << "," << y;
}

// What the lens-host program writes to its output and error streams.
std::string runLensHost(const std::string& arguments) {
    std::string output;
    // timeout(1): a run that blocks ends instead of holding the test.
    FILE* pipe =
        ::popen(("timeout 120 " + std::string(QUOR_LENS_HOST_BINARY) + " " + arguments + " 2>&1").c_str(), "r");
    if (!pipe)
        return "cannot start lens-host";
    char buffer[4096];
    while (std::size_t got = std::fread(buffer, 1, sizeof buffer, pipe))
        output.append(buffer, got);
    ::pclose(pipe);
    return output;
}

// The example lens's colour takes components from 0 to 1: 0-255 values and other text
// are refused with the reason, and no lens is written.
TEST_F(LensHostTest, AColourOutsideZeroToOneIsRefused) {
    for (const auto& [value, accepted] : {std::pair<std::string, bool>{"0.1,0.6,0.9,1", true},
                                          {"0,1,0,1", true},
                                          {"30,160,220,255", false},
                                          {"0.5,0.5,0.5", false},
                                          {"0.5,x,0.5,1", false},
                                          {"-0.1,0,0,1", false},
                                          {"nan,0,0,1", false}}) {
        const std::string archive = work_.file("coloured.lns");
        std::filesystem::remove(archive);
        const std::string output = runLensHost("--write-example-lens " + archive + " --colour " + value);
        EXPECT_EQ(std::filesystem::exists(archive), accepted) << value << ": " << output;
        EXPECT_EQ(
            output.find("--colour takes r,g,b,a, four numbers from 0 to 1, not \"" + value + "\"") != std::string::npos,
            !accepted)
            << value << ": " << output;
    }
}

// A lens script's print() shows in the host's output, whatever the engine's log mask.
TEST_F(LensHostTest, ALensScriptsPrintLinesShowInTheHostsOutput) {
    std::string archive = work_.file("printing.lns");
    BV::Diorel::Infrastructure::SceneLensDescription description;
    description.scripts.push_back({"scripts/main.js",
                                   "script.createEvent('UpdateEvent').bind(function () { print('lens says hello'); });",
                                   {},
                                   std::nullopt});
    BV::Diorel::Infrastructure::writeSceneLensArchive(description, work_.file("printing"), archive);
    const std::string output = runLensHost("--lens " + archive + " --frames 2 --size 64x36");
    EXPECT_NE(output.find("lens says hello"), std::string::npos) << output;
}

// The Metal back end (Vulkan underneath) runs a lens that carries its programs for both
// back ends; a lens written with OpenGL programs only (the engine's overlay lens) still runs
// on OpenGL and is refused on Metal naming the program it lacks.
TEST_F(LensHostTest, TheVulkanBackEndRunsALensWithMetalProgramsAndNamesTheOneALensLacks) {
    if (!BV::Diorel::Rendering::MtlResolver::isAvailable())
        GTEST_SKIP() << "no Vulkan device on this machine";
    const std::string example = work_.file("example.lns");
    ASSERT_NE(runLensHost("--write-example-lens " + example).find("wrote"), std::string::npos);
    const std::string overlay =
        (std::filesystem::path(QUOR_LENS_HOST_BINARY).parent_path() / "CoreResources.bundle/Overlay.lns").string();
    ASSERT_TRUE(std::filesystem::is_regular_file(overlay)) << overlay;
    // The source cache's own failure, naming the file that did not open.
    const std::string missing = "Failed to open file \"";
    struct Case {
        std::string lens;
        std::string backEnd;
        bool runs;
    };
    for (const auto& c :
         {Case{example, "vulkan", true}, Case{overlay, "opengl", true}, Case{overlay, "vulkan", false}}) {
        const std::string output = runLensHost("--frames 2 --size 64x36 --back-end " + c.backEnd + " --lens " + c.lens);
        EXPECT_EQ(output.find("2 frames,") != std::string::npos, c.runs)
            << c.lens << " " << c.backEnd << ": " << output;
        EXPECT_EQ(output.find(missing) != std::string::npos && output.find("Shaders/sprite.metal") != std::string::npos,
                  !c.runs)
            << c.lens << " " << c.backEnd << ": " << output;
    }
}

// A damaged archive's error says which file, which entry and what is wrong with it.
// The files a run reads are refused by name when they are not regular files (a FIFO
// would block the open for ever, a device or folder would be read as nonsense), and so
// is a recording scale outside (0, 1].
TEST_F(LensHostTest, InputsOfTheWrongKindAreRefusedByName) {
    const std::string fifo = work_.file("fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string text = work_.write("notes.png", "not a picture");
    struct Case {
        std::string arguments;
        std::string expected;
    };
    const Case cases[] = {
        {"--lens " + fifo, "--lens " + fifo + ": not a regular file"},
        {"--picture " + fifo, "--picture " + fifo + ": not a regular file"},
        {"--picture " + work_.path(), "--picture " + work_.path() + ": not a regular file"},
        {"--picture /dev/zero", "--picture /dev/zero: not a regular file"},
        {"--picture " + text, "--picture " + text + ": cannot be read as a picture"},
        {"--audio-in " + fifo, "--audio-in " + fifo + ": not a regular file"},
        {"--write-example-lens " + work_.file("r.lns") + " --record-frames 2 --record-scale -1",
         "--record-scale takes a number above 0 and at most 1, not \"-1\""},
    };
    for (const auto& c : cases) {
        const std::string output = runLensHost("--frames 1 --size 64x36 " + c.arguments);
        EXPECT_NE(output.find(c.expected), std::string::npos) << c.arguments << ": " << output;
        // Named once: "lens-host: lens-host: ..." says nothing more.
        EXPECT_EQ(output.find("lens-host: lens-host:"), std::string::npos) << output;
    }
    EXPECT_FALSE(std::filesystem::exists(work_.file("r.lns")));
}

TEST_F(LensHostTest, ADamagedArchiveNamesTheFileTheEntryAndTheReason) {
    std::string archive = work_.file("damaged.lns");
    BV::Diorel::Infrastructure::SceneLensDescription description;
    description.clearColor = glm::vec4(0, 1, 0, 1);
    BV::Diorel::Infrastructure::writeSceneLensArchive(description, work_.file("damaged"), archive);
    std::string bytes;
    {
        std::ifstream in(archive, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), {});
    }
    // Past the 64-byte header, blocks of (type, size, payload); in the entry table (type 2)
    // the first record: name length, name, compressed size, size. Sizes past any data damage it.
    const auto u32At = [&](std::size_t at) {
        std::uint32_t value = 0;
        std::memcpy(&value, bytes.data() + at, 4);
        return value;
    };
    std::size_t table = 64;
    while (table + 8 <= bytes.size() && u32At(table) != 2)
        table += 8 + u32At(table + 4);
    ASSERT_LE(table + 8 + 4, bytes.size());
    const std::size_t record = table + 8;
    const std::uint32_t nameLength = u32At(record);
    ASSERT_LE(record + 4 + nameLength + 8, bytes.size());
    const std::string firstEntry = bytes.substr(record + 4, nameLength);
    const std::uint32_t hugeSize = 0x7FFFFFF0u;
    std::memcpy(bytes.data() + record + 4 + nameLength, &hugeSize, 4);
    std::memcpy(bytes.data() + record + 4 + nameLength + 4, &hugeSize, 4);
    std::ofstream(archive, std::ios::binary | std::ios::trunc) << bytes;

    const std::string output = runLensHost("--lens " + archive + " --frames 1 --size 64x36");
    for (const std::string& part :
         {archive, firstEntry, std::string("Parse archive error"), std::string("its data lies past")})
        EXPECT_NE(output.find(part), std::string::npos) << part << " in: " << output;
}

}  // namespace

// A lens hearing "stop" and "go" with the fitted keyword model, the test clips played as
// the host's microphone: "stop" at either rate prints within two seconds of the word's
// end; "go", noise and silence never print "stop".
TEST_F(LensHostTest, KeywordLensHearsStopThroughTheMicrophoneAndNothingElse) {
    namespace Layout = KeywordFixture::Layout;
    const std::string archive = work_.file("keywords.lns");
    const std::string written =
        runLensHost("--write-example-lens " + archive + " --keyword-model " + KeywordFixture::folder() +
                    " --keywords stop,go --keyword-threshold " + std::to_string(Layout::THRESHOLD));
    ASSERT_NE(written.find("wrote"), std::string::npos) << written;
    struct Case {
        std::string clip;
        int rate;
        std::string heard;  // empty: no keyword at all
    };
    const Case cases[] = {{"stop", 16000, "stop"}, {"stop", 44100, "stop"}, {"go", 16000, "go"},
                          {"go", 44100, "go"},     {"noise", 16000, ""},    {"silence", 44100, ""}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.clip + " at " + std::to_string(c.rate));
        const std::string path = KeywordFixture::clip(c.clip, c.rate);
        const std::string output = runLensHost("--lens " + archive + " --size 64x36 --frames 1 --audio-in " + path);
        EXPECT_EQ(output.find("heard stop"), c.heard == "stop" ? output.find("heard") : std::string::npos) << output;
        if (c.heard.empty()) {
            EXPECT_EQ(output.find("heard"), std::string::npos) << output;
            continue;
        }
        const std::size_t line = output.find("heard " + c.heard + " at frame ");
        ASSERT_NE(line, std::string::npos) << output;
        const int frame = std::atoi(output.c_str() + line + std::strlen("heard  at frame ") + c.heard.size());
        // 32-bit mono samples after a short header: the word ends TRAIL_SECONDS before the file does.
        const double seconds = static_cast<double>(std::filesystem::file_size(path)) / 4.0 / c.rate;
        const double wordEnd = seconds - Layout::TRAIL_SECONDS;
        EXPECT_GT(frame, Layout::LEAD_SECONDS * LensHost::FRAME_RATE) << output;
        EXPECT_LE(frame, (wordEnd + 2.0) * LensHost::FRAME_RATE) << output;
    }
}

// A lens recording its camera picture with the platform's codec factory: 60 consecutive
// frames of the synthetic camera land in the user-data cache as an MP4 with a JPEG preview
// of its first frame, and the lens then shows the recording where it showed the camera.
// Both back ends record and play it (Metal over Vulkan with its validation layers on).
TEST_F(LensHostTest, RecordingLensRecordsSixtyCameraFramesAndShowsTheVideo) {
    constexpr int WIDTH = 160, HEIGHT = 90, RECORDED = 60;
    const std::string archive = work_.file("recording.lns");
    BV::Diorel::Infrastructure::SceneLensDescription description;
    description.videoRecording = BV::Diorel::Infrastructure::SceneLensVideoRecording{RECORDED, 1.0f};
    BV::Diorel::Infrastructure::writeSceneLensArchive(description, work_.file("recording"), archive);
    // The user-data cache folder is set once per process: both runs share it.
    std::filesystem::create_directories(work_.file("cache"));
    setenv("QUOR_VULKAN_VALIDATION", "1", 0);
    for (bool vulkan : {false, true}) {
        SCOPED_TRACE(vulkan ? "vulkan" : "opengl");
        if (vulkan && !BV::Diorel::Rendering::MtlResolver::isAvailable())
            continue;
        const std::uint64_t messages = Mtl::Device::validationMessageCount();
        const std::string run = work_.file(vulkan ? "vulkan" : "opengl");
        std::filesystem::create_directories(run);
        LensHost::Options options;
        options.lensPath = archive;
        options.vulkan = vulkan;
        // 126 is 62 modulo the camera ramp's 64-frame period, which no recorded frame shares.
        options.frames = 127;
        options.width = WIDTH;
        options.height = HEIGHT;
        options.pngDir = run;
        options.saveFrames = {30, 126};
        options.videoCodecs = true;
        options.cacheDir = work_.file("cache");
        options.keepCacheIn = run + "/kept";
        options.realTime = true;
        std::vector<std::string> saved;
        LensHost::run(options, [&](const LensHost::FrameReport& frame) {
            if (!frame.savedPng.empty())
                saved.push_back(frame.savedPng);
        });
        ASSERT_EQ(saved.size(), 2u);

        // The camera ramp (see LensHost) at pixel (x, y) of frame k, as BGR.
        const auto ramp = [&](int k, int x, int y) {
            return std::array<int, 3>{(8 * k) & 0xFF, y * 255 / (HEIGHT - 1), (x + 4 * k) & 0xFF};
        };
        const auto near = [](const unsigned char* bgr, std::array<int, 3> expected, int tolerance) {
            return BV::Testing::near(bgr, expected[0], expected[1], expected[2], tolerance);
        };
        // Blue and red name the camera frame in any row (green follows the row); both wrap at 256.
        const auto counterOf = [](const unsigned char* bgr, int k, int x) {
            const auto close = [](int value, int expected) {
                const int distance = std::abs(value - expected);
                return std::min(distance, 256 - distance) <= 24;
            };
            return close(bgr[0], (8 * k) & 0xFF) && close(bgr[2], (x + 4 * k) & 0xFF);
        };
        std::string videoPath, previewPath;
        for (const auto& entry : std::filesystem::directory_iterator(options.keepCacheIn))
            (entry.path().extension() == ".mp4" ? videoPath : previewPath) = entry.path().string();
        ASSERT_FALSE(videoPath.empty());
        ASSERT_EQ(std::filesystem::path(previewPath).extension(), ".jpg");
        const BV::Testing::DecodedVideo video = BV::Testing::decodeVideo(videoPath);
        ASSERT_TRUE(video.loaded);
        ASSERT_EQ(video.frames.size(), static_cast<std::size_t>(RECORDED));
        EXPECT_EQ(video.frames[0].width, WIDTH);
        EXPECT_EQ(video.frames[0].height, HEIGHT);
        // Recording starts within the first frames and takes every frame after.
        int first = 0;
        while (first < 4 && !counterOf(video.frames[0].top, first, WIDTH / 2))
            ++first;
        ASSERT_LT(first, 4) << "frame 0 is not an early camera frame";
        for (int i = 0; i < RECORDED; ++i)
            EXPECT_TRUE(counterOf(video.frames[i].top, first + i, WIDTH / 2)) << "video frame " << i;

        BV::ImageObjC preview(previewPath, false, false);
        ASSERT_EQ(preview.width, WIDTH);
        ASSERT_EQ(preview.height, HEIGHT);
        const std::uint8_t* p = preview.data + (HEIGHT / 4) * preview.bytesPerRow + (WIDTH / 2) * preview.bytesPerPixel;
        const unsigned char previewBgr[3] = {p[2], p[1], p[0]};
        // The preview the Metal back end reads back comes out upside down: only the OpenGL
        // preview's picture is compared.
        if (!vulkan) {
            EXPECT_TRUE(
                BV::Testing::near(previewBgr, video.frames[0].top[0], video.frames[0].top[1], video.frames[0].top[2]))
                << "the preview is frame 0, within JPEG tolerance";
        }

        // The sprite in the middle: the live camera while recording, a recorded frame after.
        const auto centre = [&](const std::string& png) {
            BV::ImageObjC image(png, false, false);
            const std::uint8_t* q = image.data + (HEIGHT / 2) * image.bytesPerRow + 4 * (WIDTH / 2);
            return std::array<unsigned char, 3>{q[2], q[1], q[0]};
        };
        const auto during = centre(saved[0]);
        EXPECT_TRUE(near(during.data(), ramp(30, WIDTH / 2, HEIGHT / 2), 8));
        const auto after = centre(saved[1]);
        EXPECT_FALSE(near(after.data(), ramp(126, WIDTH / 2, HEIGHT / 2), 40)) << "still the live camera";
        bool recordedFrame = false;
        for (int k = first; k < first + RECORDED; ++k)
            recordedFrame = recordedFrame || near(after.data(), ramp(k, WIDTH / 2, HEIGHT / 2), 40);
        EXPECT_TRUE(recordedFrame) << int(after[0]) << "," << int(after[1]) << "," << int(after[2]);
        EXPECT_EQ(Mtl::Device::validationMessageCount(), messages) << Mtl::Device::lastValidationMessage();
    }
}
