// The relay service program with real readers and writers over its socket.
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>

#include <cstdio>
#include <string>

#include <gtest/gtest.h>

#include "CommunicationServiceClient/IVirtualCamService.h"
#include "assistant/DemoPicture.h"
#include "testing/relay/RelayClients.h"
#include "testing/relay/RelayProcess.h"
#include "testing/base/TempSocketFolder.h"

namespace {

using namespace QuorTesting;
using namespace VCam::Infrastructure;
using VCam::Constants::Relay::FRAME_BYTES;

class RelayProcessTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(relay.ready()); }

    std::unique_ptr<ICommunicationServiceReader> makeReader(const std::string& name) {
        ICommunicationServiceReader::CommunicationServiceReaderProfile profile;
        profile.frameCallback = [this](const VCam::Types::VideoFrame& frame) {
            ReceivedFrame r;
            r.format = frame.format;
            r.size = frame.size;
            r.at = std::chrono::steady_clock::now();
            if (frame.size == FRAME_BYTES) {
                std::memcpy(&r.counter, frame.data.get(), sizeof r.counter);
                r.matchesDemo = std::memcmp(frame.data.get(), DemoPicture::bytes(), FRAME_BYTES) == 0;
                r.matchesCounter = hasCounterPattern(frame.data.get(), frame.size, r.counter);
            }
            reader.update([&](ReaderState& s) { s.frames.push_back(r); });
        };
        auto client = Builders::createCommunicationServiceClientReader(std::move(profile), name);
        EXPECT_TRUE(client && client->connectToService());
        return client;
    }

    std::unique_ptr<ICommunicationServiceWriter> makeWriter() {
        ICommunicationServiceWriter::CommunicationServiceWriterProfile profile;
        profile.readerListUpdatedCallback = [this](uint64_t count) {
            writer.update([&](WriterState& s) { s.counts.push_back(count); });
        };
        profile.sessionStatusCallback = [this](bool started, std::string_view name) {
            writer.update([&](WriterState& s) { s.sessions.emplace_back(started, std::string(name)); });
        };
        auto client = Builders::createCommunicationServiceClientWriter(std::move(profile));
        EXPECT_TRUE(client && client->connectToService());
        return client;
    }

    size_t frameCount() { return reader.snapshot().frames.size(); }

    TempSocketFolder folder;
    RelayProcess relay{QUOR_RELAY_BINARY};
    Recorder<ReaderState> reader;
    Recorder<WriterState> writer;
};

TEST_F(RelayProcessTest, WithoutWriterAReaderGetsTheDemonstrationPictureAt30Hz) {
    auto client = makeReader("PhotoBooth");
    VCam::Types::VideoFormatList formats;
    ASSERT_TRUE(client->getFormats(formats));
    ASSERT_EQ(formats.size(), 1u);
    EXPECT_EQ(formats[0], (VCam::Types::VideoFormat{24, 1280, 720, 30}));

    const auto asked = std::chrono::steady_clock::now();
    ASSERT_TRUE(client->startSession());
    ASSERT_TRUE(reader.waitFor([](auto& s) { return s.frames.size() >= 31; }));
    auto frames = reader.snapshot().frames;
    for (auto& f : frames) {
        EXPECT_TRUE(f.matchesDemo);
        EXPECT_EQ(f.format, (VCam::Types::VideoFormat{24, 1280, 720, 0}));
        EXPECT_EQ(f.size, FRAME_BYTES);
    }
    // Never faster than 30 Hz: the relay sends each frame a whole interval after
    // the one before (the first after a pause may follow at once), so 29 intervals
    // have passed since the session was asked for. Measured from then, since a late
    // first delivery would bring the frames after it closer.
    double seconds = std::chrono::duration<double>(frames[30].at - asked).count();
    EXPECT_GT(seconds, 0.9);

    // After the session stops, no more frames arrive. The relay answers the
    // query after handling the stop, behind every frame it sent before.
    ASSERT_TRUE(client->stopSession());
    ASSERT_TRUE(client->getFormats(formats));
    size_t settled = frameCount();
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(frameCount(), settled);
}

TEST_F(RelayProcessTest, WriterFramesReachTheReaderExactlyAndStopTheDemonstration) {
    auto client = makeReader("Meet");
    ASSERT_TRUE(client->startSession());
    ASSERT_TRUE(reader.waitFor([](auto& s) { return !s.frames.empty(); }));

    auto output = makeWriter();
    ASSERT_TRUE(writer.waitFor([](auto& s) { return !s.counts.empty() && !s.sessions.empty(); }));
    auto told = writer.snapshot();
    EXPECT_EQ(told.counts.front(), 1u);
    EXPECT_EQ(told.sessions.front(), std::make_pair(true, std::string("Meet")));
    // The demonstration stopped before the writer was told; once the reader has
    // taken what was sent before, a frame the writer sends is not dropped as
    // one behind a slow reader.
    VCam::Types::VideoFormatList formats;
    ASSERT_TRUE(client->getFormats(formats));

    std::vector<uint8_t> pixels(FRAME_BYTES);
    VCam::Types::VideoFrame frame;
    frame.format = {24, 1280, 720, 30};
    frame.size = FRAME_BYTES;
    frame.data = std::shared_ptr<uint8_t>(pixels.data(), [](uint8_t*) {});
    // Each frame is sent once the one before has arrived, so that a loaded
    // machine drops none of them.
    for (uint32_t counter = 1; counter <= 20; ++counter) {
        stampCounter(pixels.data(), pixels.size(), counter);
        ASSERT_TRUE(output->writeFrame(frame));
        ASSERT_TRUE(reader.waitFor([counter](auto& s) {
            return !s.frames.empty() && s.frames.back().matchesCounter && s.frames.back().counter == counter;
        })) << counter;
    }

    auto frames = reader.snapshot().frames;
    size_t first = 0;
    while (first < frames.size() && frames[first].matchesDemo)
        ++first;
    ASSERT_LT(first, frames.size());
    uint32_t previous = 0;
    for (size_t i = first; i < frames.size(); ++i) {
        EXPECT_FALSE(frames[i].matchesDemo) << "demonstration frame after the writer's frames, at " << i;
        EXPECT_TRUE(frames[i].matchesCounter);
        EXPECT_GT(frames[i].counter, previous);
        previous = frames[i].counter;
    }
    EXPECT_EQ(frames.size() - first, 20u);

    // The writer dies: the demonstration picture comes back.
    output.reset();
    ASSERT_TRUE(reader.waitFor([](auto& s) { return s.frames.back().matchesDemo; }));
}

TEST_F(RelayProcessTest, StoppingTheStreamTellsTheWriterAndItsFramesAreDropped) {
    Recorder<WriterState> sessions;  // outlives the output and its relay thread
    auto output = VCam::Builders::createVirtualCamService(L"");
    ASSERT_TRUE(output->start([&](bool started, const std::string& name) {
        sessions.update([&](WriterState& s) { s.sessions.emplace_back(started, name); });
    }));
    std::vector<uint8_t> pixels(FRAME_BYTES, 0x11);
    auto bytes = std::shared_ptr<uint8_t>(pixels.data(), [](uint8_t*) {});
    EXPECT_FALSE(output->writeFrame(bytes, FRAME_BYTES));  // nobody watches yet

    auto client = makeReader("Zoom");
    ASSERT_TRUE(client->startSession());
    ASSERT_TRUE(sessions.waitFor([](auto& s) { return s.sessions.size() == 1; }));
    ASSERT_TRUE(eventually([&] { return output->writeFrame(bytes, FRAME_BYTES); }));
    EXPECT_FALSE(output->writeFrame(bytes, FRAME_BYTES - 1));  // a wrong byte count never reaches the relay

    ASSERT_TRUE(client->stopSession());
    ASSERT_TRUE(sessions.waitFor([](auto& s) { return s.sessions.size() == 2; }));
    EXPECT_EQ(sessions.snapshot().sessions[1], std::make_pair(false, std::string("Zoom")));
    EXPECT_TRUE(eventually([&] { return !output->writeFrame(bytes, FRAME_BYTES); }));
}

TEST_F(RelayProcessTest, TheRelayEndsCleanlyOnTerminate) {
    auto client = makeReader("Cheese");
    ASSERT_TRUE(client->startSession());
    ASSERT_TRUE(reader.waitFor([](auto& s) { return !s.frames.empty(); }));
    EXPECT_EQ(relay.stop(), 0);
    EXPECT_FALSE(relay.ready());  // socket file removed
    VCam::Types::VideoFormatList formats;
    EXPECT_FALSE(client->getFormats(formats));  // the lost connection is a failure, not an empty list
}

TEST(RelayStart, WithoutItsServiceTheRelayExitsWithMinusOne) {
    TempSocketFolder folder;
    ASSERT_EQ(::chmod(folder.path.c_str(), 0755), 0);  // a folder others can open is refused
    RelayProcess relay(QUOR_RELAY_BINARY);
    EXPECT_TRUE(eventually([&] { return relay.exited(); }));
    EXPECT_EQ(relay.exitStatus, 255);
}

// A relay run to its end: what it wrote to both streams, and its wait status.
std::string runRelayToItsEnd(int& status) {
    FILE* pipe = ::popen((std::string(QUOR_RELAY_BINARY) + " 2>&1").c_str(), "r");
    std::string output;
    if (!pipe) {
        status = -1;
        return output;
    }
    char buffer[512];
    while (std::size_t got = std::fread(buffer, 1, sizeof buffer, pipe))
        output.append(buffer, got);
    status = ::pclose(pipe);
    return output;
}

// The refusal reaches whoever started the relay, not only the system log (which may go
// nowhere): it names the folder and what is wrong with it.
TEST(RelayStart, ARefusedSocketFolderIsNamedOnTheErrorStream) {
    TempSocketFolder folder;
    ASSERT_EQ(::chmod(folder.path.c_str(), 0777), 0);
    int status = 0;
    const std::string output = runRelayToItsEnd(status);
    EXPECT_EQ(WEXITSTATUS(status), 255);
    EXPECT_NE(output.find("Can't create AssistantService: " + folder.path + " is open to other users"),
              std::string::npos)
        << output;
}

// A second relay, while one listens: its user is told why it cannot start.
TEST(RelayStart, ASecondRelaySaysAnotherHoldsItsSocket) {
    TempSocketFolder folder;
    RelayProcess first(QUOR_RELAY_BINARY);
    ASSERT_TRUE(eventually([] { return Platform::Xpc::serviceIsListening("com.quor.AssistantService"); }));
    int status = 0;
    const std::string output = runRelayToItsEnd(status);
    EXPECT_EQ(WEXITSTATUS(status), 255);
    const std::string path = Platform::Xpc::serviceSocketPath("com.quor.AssistantService", false);
    EXPECT_NE(output.find("Can't create AssistantService: another relay holds " + path), std::string::npos) << output;
}

// Something else at the socket's path is left alone, and named with what it is.
TEST(RelayStart, AFileFolderOrLinkAtItsSocketPathIsNamedOnTheErrorStream) {
    TempSocketFolder folder;
    const std::string path = Platform::Xpc::serviceSocketPath("com.quor.AssistantService", false);
    struct Case {
        const char* kind;
        mode_t type;
    };
    const Case cases[] = {{"file", S_IFREG}, {"folder", S_IFDIR}, {"symbolic link", S_IFLNK}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        if (c.type == S_IFDIR) {
            ASSERT_EQ(::mkdir(path.c_str(), 0700), 0);
        } else if (c.type == S_IFLNK) {
            ASSERT_EQ(::symlink((folder.path + "/gone").c_str(), path.c_str()), 0);  // points nowhere
        } else {
            FILE* file = std::fopen(path.c_str(), "w");
            ASSERT_NE(file, nullptr);
            std::fputs("kept", file);
            std::fclose(file);
        }
        int status = 0;
        const std::string output = runRelayToItsEnd(status);
        EXPECT_EQ(WEXITSTATUS(status), 255);
        EXPECT_NE(output.find("Can't create AssistantService: " + path + " is a " + c.kind + ", not a socket"),
                  std::string::npos)
            << output;
        struct stat st {};
        ASSERT_EQ(::lstat(path.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & S_IFMT, c.type) << "left as it was";
        if (c.type == S_IFDIR)
            ::rmdir(path.c_str());
        else
            ::unlink(path.c_str());
    }
}

TEST(RelayStart, ServesASocketHandedOverBySocketActivation) {
    TempSocketFolder folder;
    std::string path = Platform::Xpc::serviceSocketPath("com.quor.AssistantService", false);
    int listener = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strcpy(addr.sun_path, path.c_str());
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ASSERT_EQ(::listen(listener, 16), 0);
    RelayProcess relay(QUOR_RELAY_BINARY, listener);
    ::close(listener);
    Recorder<ReaderState> frames;
    ICommunicationServiceReader::CommunicationServiceReaderProfile profile;
    profile.frameCallback = [&](const VCam::Types::VideoFrame& f) {
        ReceivedFrame r;
        r.size = f.size;
        frames.update([&](ReaderState& s) { s.frames.push_back(r); });
    };
    auto reader = Builders::createCommunicationServiceClientReader(std::move(profile), "Activated");
    ASSERT_TRUE(reader->connectToService());
    ASSERT_TRUE(reader->startSession());
    EXPECT_TRUE(frames.waitFor([](auto& s) { return s.frames.size() >= 3; }));
    reader.reset();
    EXPECT_EQ(relay.stop(), 0);
}

// A listening socket at the service's path, as systemd's user manager holds
// it for socket activation; -1 when it cannot be made.
int activationSocket() {
    std::string path = Platform::Xpc::serviceSocketPath("com.quor.AssistantService", false);
    int listener = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strcpy(addr.sun_path, path.c_str());
    if (listener < 0 || ::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::listen(listener, 16) != 0) {
        if (listener >= 0)
            ::close(listener);
        return -1;
    }
    return listener;
}

// The relay is killed and started again under a running reader and writer:
// both tell the new relay what they had told the old one, and the writer's
// frames reach the reader again. Started by socket activation (the socket
// outlives the relay) or binding the path itself (over the dead one's file).
class RelayRestartTest : public ::testing::TestWithParam<bool> {};

TEST_P(RelayRestartTest, ReaderAndWriterCarryOnWithARestartedRelay) {
    const bool activated = GetParam();
    TempSocketFolder folder;
    int listener = activated ? activationSocket() : -1;
    ASSERT_TRUE(!activated || listener >= 0);
    auto relay = std::make_unique<RelayProcess>(QUOR_RELAY_BINARY, listener);
    ASSERT_TRUE(relay->ready());

    Recorder<ReaderState> frames;
    ICommunicationServiceReader::CommunicationServiceReaderProfile profile;
    profile.frameCallback = [&](const VCam::Types::VideoFrame& f) {
        ReceivedFrame r;
        if (f.size == FRAME_BYTES) {
            std::memcpy(&r.counter, f.data.get(), sizeof r.counter);
            r.matchesCounter = hasCounterPattern(f.data.get(), f.size, r.counter);
        }
        frames.update([&](ReaderState& s) { s.frames.push_back(r); });
    };
    auto reader = Builders::createCommunicationServiceClientReader(std::move(profile), "Meet");
    ASSERT_TRUE(reader->connectToService());
    ASSERT_TRUE(reader->startSession());

    Recorder<WriterState> sessions;  // outlives the output and its relay thread
    auto output = VCam::Builders::createVirtualCamService(L"");
    ASSERT_TRUE(output->start([&](bool started, const std::string& name) {
        sessions.update([&](WriterState& s) { s.sessions.emplace_back(started, name); });
    }));
    std::vector<uint8_t> pixels(FRAME_BYTES);
    auto bytes = std::shared_ptr<uint8_t>(pixels.data(), [](uint8_t*) {});
    uint32_t counter = 0;
    // Writes stamped frames until one written from now on reaches the reader.
    auto aFrameGetsThrough = [&] {
        uint32_t from = counter + 1;
        return eventually([&] {
            stampCounter(pixels.data(), pixels.size(), ++counter);
            output->writeFrame(bytes, FRAME_BYTES);
            auto got = frames.snapshot().frames;
            return !got.empty() && got.back().matchesCounter && got.back().counter >= from;
        });
    };
    ASSERT_TRUE(aFrameGetsThrough());

    relay->stop(SIGKILL);
    // The writer learns that nobody watches any more.
    ASSERT_TRUE(sessions.waitFor([](auto& s) { return s.sessions.size() >= 2; }));
    EXPECT_EQ(sessions.snapshot().sessions[1], std::make_pair(false, std::string("Meet")));

    relay = std::make_unique<RelayProcess>(QUOR_RELAY_BINARY, listener);
    ASSERT_TRUE(relay->ready());
    EXPECT_TRUE(aFrameGetsThrough());
    auto told = sessions.snapshot().sessions;
    ASSERT_EQ(told.size(), 3u);
    EXPECT_EQ(told[2], std::make_pair(true, std::string("Meet")));

    reader.reset();
    output.reset();
    EXPECT_EQ(relay->stop(), 0);
    if (listener >= 0)
        ::close(listener);
}

INSTANTIATE_TEST_SUITE_P(Relay, RelayRestartTest, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "SocketActivated" : "BindingItsPath"; });

}  // namespace
