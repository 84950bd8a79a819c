// The camera host loading the real plug-in library against the real relay
// program, as another application on this machine would.
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "assistant/DemoPicture.h"
#include "testing/base/FdCount.h"
#include "testing/relay/RelayProcess.h"
#include "testing/base/TempSocketFolder.h"
#include "tools/camera-host/CameraHost.h"
#include "tools/camera-host/V4l2Output.h"

namespace {

using namespace std::chrono_literals;
using QuorCameraHost::CameraHost;

class CameraHostTest : public ::testing::Test {
protected:
    QuorTesting::TempSocketFolder folder;
};

TEST_F(CameraHostTest, LoadsThePlugInReadsEveryPropertyAndStreamsTheRelaysFrames) {
    QuorTesting::RelayProcess relay(QUOR_RELAY_BINARY);
    ASSERT_TRUE(relay.ready());
    size_t baseline = QuorTesting::openDescriptorCount();
    {
        CameraHost host;
        std::string error;
        ASSERT_TRUE(host.load(QUOR_PLUGIN_LIBRARY, error)) << error;
        auto properties = host.readAllProperties();
        EXPECT_EQ(properties.size(), 23u);
        std::map<std::string, std::string> values;
        for (auto& p : properties) {
            EXPECT_EQ(p.status, 0) << p.selector;
            values[p.selector] = p.value;
        }
        EXPECT_EQ(values["lnam"], "\"Quor Camera\"");
        EXPECT_EQ(values["lmak"], "\"Quor Inc.\"");
        EXPECT_EQ(values["muid"], "\"QuorCamera\"");
        EXPECT_EQ(values["uid "], "\"QuorCamera0\"");
        EXPECT_EQ(values["tran"], "'pci '");
        EXPECT_EQ(values["pft "], "format 24 1280x720");
        EXPECT_EQ(values["nfrt"], "30");
        EXPECT_EQ(values["pmcl"], "clock");

        ASSERT_TRUE(host.startStream());
        for (int i = 0; i < 5; ++i) {
            auto frame = host.nextFrame(3000ms);
            ASSERT_TRUE(frame);
            EXPECT_EQ(frame->sequenceNumber, uint64_t(i));
            EXPECT_EQ(frame->discontinuityFlags, i == 0 ? 1u : 0u);
            ASSERT_EQ(frame->rgb.size(), VCam::Infrastructure::DemoPicture::BYTES);
            EXPECT_EQ(std::memcmp(frame->rgb.data(), VCam::Infrastructure::DemoPicture::bytes(), frame->rgb.size()), 0);
        }
        EXPECT_TRUE(host.stopStream());
        host.unload();
    }
    EXPECT_EQ(QuorTesting::openDescriptorCount(), baseline);
}

TEST_F(CameraHostTest, WhenTheRelayDiesThePlaceholderComesAboutOncePerSecond) {
    QuorTesting::RelayProcess relay(QUOR_RELAY_BINARY);
    ASSERT_TRUE(relay.ready());
    CameraHost host;
    std::string error;
    ASSERT_TRUE(host.load(QUOR_PLUGIN_LIBRARY, error)) << error;
    ASSERT_TRUE(host.startStream());
    auto relayed = host.nextFrame(30000ms);
    ASSERT_TRUE(relayed);
    relay.stop(SIGKILL);
    // The placeholder counts its second from the last relayed frame, which a
    // loaded relay may have sent well before it died, or whose bytes the socket
    // still held after it.
    auto lastRelayedAt = relayed->queuedAt;
    std::vector<std::chrono::steady_clock::time_point> yellowAt;
    while (yellowAt.size() < 2) {
        auto frame = host.nextFrame(30000ms);
        ASSERT_TRUE(frame);
        bool yellow = frame->rgb[0] == 0xFF && frame->rgb[1] == 0xFF && frame->rgb[2] == 0 &&
                      frame->rgb[frame->rgb.size() - 1] == 0;
        if (yellow) {
            yellowAt.push_back(frame->queuedAt);
        } else {
            yellowAt.clear();  // the relay was only slow before it died
            lastRelayedAt = frame->queuedAt;
        }
    }
    // Not before a second without frames, and then not more often than once
    // a second (the pace itself is the benchmarks' business).
    EXPECT_GE(yellowAt[0] - lastRelayedAt, 900ms);
    EXPECT_GT(yellowAt[1] - yellowAt[0], 900ms);
}

// Names are printed whole whatever their script: the string's length counts
// UTF-16 units, fewer than its UTF-8 bytes.
TEST_F(CameraHostTest, StringsArePrintedWholeInEveryScript) {
    struct Case {
        const char* text;
        CFIndex units;
    };
    const Case cases[] = {
        {"", 0}, {"Quor Camera", 11}, {"Kamera für Grüße", 16}, {"カメラ", 3}, {"Cam \xF0\x9F\x93\xB7", 6}};
    for (auto& c : cases) {
        CFStringRef s = CFStringCreateWithCString(kCFAllocatorDefault, c.text, kCFStringEncodingUTF8);
        EXPECT_EQ(CFStringGetLength(s), c.units) << c.text;
        EXPECT_EQ(QuorCameraHost::cfStringText(s), c.text);
        CFRelease(s);
    }
}

TEST_F(CameraHostTest, WritesFramesAsPng) {
    QuorCameraHost::Frame frame;
    frame.width = 4;
    frame.height = 2;
    frame.rgb.assign(4 * 2 * 3, 0x80);
    std::string path = folder.path + "/f.png";
    ASSERT_TRUE(QuorCameraHost::writePng(path, frame));
    FILE* f = std::fopen(path.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    unsigned char magic[8];
    ASSERT_EQ(std::fread(magic, 1, 8, f), 8u);
    std::fclose(f);
    EXPECT_EQ(std::memcmp(magic, "\x89PNG\r\n\x1a\n", 8), 0);
    frame.rgb.pop_back();
    EXPECT_FALSE(QuorCameraHost::writePng(path, frame));
}

TEST_F(CameraHostTest, V4l2OutputRefusesWhatIsNotAVideoOutput) {
    QuorCameraHost::V4l2Output output;
    std::string error;
    EXPECT_FALSE(output.open("/dev/null", 1280, 720, error));
    EXPECT_NE(error.find("not a video output device"), std::string::npos);
    EXPECT_FALSE(output.open(folder.path + "/missing", 1280, 720, error));
    QuorCameraHost::Frame frame;
    EXPECT_FALSE(output.write(frame));
}

// The camera-host program's exit status and what it wrote to its output and error streams.
std::pair<int, std::string> runCameraHost(std::vector<std::string> arguments) {
    int pipeFds[2];
    if (::pipe(pipeFds) != 0)
        return {-1, "no pipe"};
    pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(pipeFds[1], STDOUT_FILENO);
        ::dup2(pipeFds[1], STDERR_FILENO);
        ::close(pipeFds[0]);
        ::close(pipeFds[1]);
        ::alarm(60);  // a run that blocks ends instead of holding the test
        std::vector<char*> argv{const_cast<char*>(QUOR_CAMERA_HOST_BINARY)};
        for (auto& argument : arguments)
            argv.push_back(argument.data());
        argv.push_back(nullptr);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    ::close(pipeFds[1]);
    std::string output;
    char buffer[4096];
    for (ssize_t got; (got = ::read(pipeFds[0], buffer, sizeof buffer)) > 0;)
        output.append(buffer, size_t(got));
    ::close(pipeFds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, output};
}

// A PNG folder that cannot take the pictures fails the run before any stream starts
// (no relay is needed to see it): missing, a file, read-only by its mode (for a
// user other than root) and on a file system no one writes.
TEST_F(CameraHostTest, APngFolderThatTakesNoFileFailsTheRun) {
    std::string readOnly = folder.path + "/read-only";
    ASSERT_EQ(::mkdir(readOnly.c_str(), 0555), 0);
    std::string file = folder.path + "/file";
    FILE* made = std::fopen(file.c_str(), "w");
    ASSERT_NE(made, nullptr);
    std::fclose(made);
    struct Case {
        std::string folder;
        const char* reason;
        bool skipForRoot;
    };
    const Case cases[] = {{folder.path + "/missing", "No such file or directory", false},
                          {file, "is not a folder", false},
                          {readOnly, "cannot write into", true},
                          {"/proc", "cannot write into", false}};
    for (const auto& c : cases) {
        if (c.skipForRoot && ::geteuid() == 0)
            continue;
        auto [status, output] =
            runCameraHost({"--plugin", QUOR_PLUGIN_LIBRARY, "--frames", "1", "--png-dir", c.folder});
        EXPECT_NE(status, 0) << c.folder << ": " << output;
        EXPECT_NE(output.find(c.reason), std::string::npos) << c.folder << ": " << output;
    }
    std::string error;
    EXPECT_TRUE(QuorCameraHost::pngFolderWritable(folder.path, error)) << error;
}

// Paths that are not what their option opens are refused before anything opens them:
// a FIFO would block the plug-in's load or the device's open until a writer came.
TEST_F(CameraHostTest, PathsOfTheWrongKindAreRefusedBeforeTheyAreOpened) {
    const std::string fifo = folder.path + "/fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    struct Case {
        std::vector<std::string> arguments;
        const char* reason;
    };
    const Case cases[] = {
        {{"--plugin", fifo}, "not a regular file"},
        {{"--plugin", folder.path}, "not a regular file"},
        {{"--plugin", folder.path + "/missing"}, "No such file or directory"},
        {{"--plugin", QUOR_PLUGIN_LIBRARY, "--v4l2", fifo}, "not a video device"},
        {{"--plugin", QUOR_PLUGIN_LIBRARY, "--v4l2", folder.path}, "not a video device"},
    };
    for (const auto& c : cases) {
        auto [status, output] = runCameraHost(c.arguments);
        EXPECT_EQ(status, 1) << c.arguments.back() << ": " << output;
        EXPECT_NE(output.find(c.reason), std::string::npos) << c.arguments.back() << ": " << output;
    }
}

// A switch is measured by the looks of its two lenses around a click: options that leave
// one out, or a click that never comes, fail the run instead of measuring nothing.
TEST_F(CameraHostTest, ASwitchWithoutItsLooksOrItsClickFailsTheRun) {
    QuorTesting::RelayProcess relay(QUOR_RELAY_BINARY);
    ASSERT_TRUE(relay.ready());
    const std::string plugin = QUOR_PLUGIN_LIBRARY;
    const std::string click = folder.path + "/click";
    struct Case {
        std::vector<std::string> arguments;
        int status;
        const char* says;
    };
    const Case cases[] = {
        {{"--switch", "M,K", "--click-file", click}, 2, "usage"},
        {{"--look", "M:255,0,255", "--switch", "M,K"}, 2, "usage"},
        {{"--look", "M:255,0,255", "--click-file", click}, 2, "usage"},
        {{"--look", "M:255,0,255", "--switch", "MK", "--click-file", click}, 2, "usage"},
        {{"--look", "M:300,0,255"}, 2, "usage"},
        {{"--look", "M:255,0,255", "--switch", "M,K", "--click-file", click, "--frames", "3", "--timeout-ms", "300"},
         1,
         "no click time"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> arguments = {"--plugin", plugin};
        arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
        auto [status, output] = runCameraHost(arguments);
        EXPECT_EQ(status, c.status) << output;
        EXPECT_NE(output.find(c.says), std::string::npos) << output;
    }
}

// A timeout beyond the clock's range waits for the next frame instead of wrapping
// into a deadline already past.
TEST_F(CameraHostTest, ATimeoutPastTheClocksRangeStillWaitsForAFrame) {
    QuorTesting::RelayProcess relay(QUOR_RELAY_BINARY);
    ASSERT_TRUE(relay.ready());
    CameraHost host;
    std::string error;
    ASSERT_TRUE(host.load(QUOR_PLUGIN_LIBRARY, error)) << error;
    ASSERT_TRUE(host.startStream());
    EXPECT_TRUE(host.nextFrame(std::chrono::milliseconds(10000000000000LL)));
    EXPECT_TRUE(host.stopStream());
    host.unload();
}

// The relay's own picture, sent while no application writes, has a magenta centre like
// the marker lens: the host's report names it, so a check of the lens's frames cannot take
// it for them.
TEST_F(CameraHostTest, TheReportNamesTheRelaysDemonstrationPicture) {
    QuorTesting::RelayProcess relay(QUOR_RELAY_BINARY);
    ASSERT_TRUE(relay.ready());
    auto [status, output] = runCameraHost({"--plugin", QUOR_PLUGIN_LIBRARY, "--frames", "3"});
    EXPECT_EQ(status, 0) << output;
    EXPECT_NE(output.find("the relay's demonstration picture"), std::string::npos) << output;
}

}  // namespace
