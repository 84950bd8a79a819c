// The application's virtual-camera output against the relay program: it sends
// while any reader runs a session and reports each session name once.
#include <atomic>

#include <gtest/gtest.h>

#include "CommunicationServiceClient/IVirtualCamService.h"
#include "testing/relay/RelayClients.h"
#include "testing/relay/RelayProcess.h"
#include "testing/base/TempSocketFolder.h"

namespace {

using namespace QuorTesting;
using namespace VCam::Infrastructure;
using VCam::Constants::Relay::FRAME_BYTES;

class VirtualCamOutputTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(relay.ready()); }

    std::unique_ptr<ICommunicationServiceReader> makeReader(const std::string& name, Recorder<ReaderState>& into) {
        ICommunicationServiceReader::CommunicationServiceReaderProfile profile;
        profile.frameCallback = [&into](const VCam::Types::VideoFrame& frame) {
            ReceivedFrame r;
            r.size = frame.size;
            if (frame.size == FRAME_BYTES) {
                std::memcpy(&r.counter, frame.data.get(), sizeof r.counter);
                r.matchesCounter = hasCounterPattern(frame.data.get(), frame.size, r.counter);
            }
            into.update([&](ReaderState& s) { s.frames.push_back(r); });
        };
        auto client = Builders::createCommunicationServiceClientReader(std::move(profile), name);
        EXPECT_TRUE(client && client->connectToService());
        return client;
    }

    // A format query is answered after every earlier message of the same
    // reader has been handled by the relay.
    static void settle(ICommunicationServiceReader& client) {
        VCam::Types::VideoFormatList formats;
        ASSERT_TRUE(client.getFormats(formats));
    }

    // Writes stamped frames until one reaches the reader as sent.
    bool reaches(VCam::IVirtualCamService& output, Recorder<ReaderState>& reader, uint32_t counter) {
        std::vector<uint8_t> pixels(FRAME_BYTES);
        stampCounter(pixels.data(), pixels.size(), counter);
        auto bytes = std::shared_ptr<uint8_t>(pixels.data(), [](uint8_t*) {});
        return eventually([&] {
            output.writeFrame(bytes, FRAME_BYTES);
            auto frames = reader.snapshot().frames;
            for (auto& f : frames)
                if (f.counter == counter && f.matchesCounter)
                    return true;
            return false;
        });
    }

    TempSocketFolder folder;
    RelayProcess relay{QUOR_RELAY_BINARY};
    const std::string sendingWhenToldOf = "Probe";
    std::atomic<int> sentWhenTold{-1};
};

TEST_F(VirtualCamOutputTest, TwoReadersOfOneHostAreOneSessionAndSendingFollowsTheCount) {
    // Declared before the output, which joins its relay thread when it goes.
    Recorder<WriterState> sessions;
    std::vector<uint8_t> pixels(FRAME_BYTES, 0x22);
    auto bytes = std::shared_ptr<uint8_t>(pixels.data(), [](uint8_t*) {});
    auto output = VCam::Builders::createVirtualCamService(L"");
    VCam::IVirtualCamService* writer = output.get();
    ASSERT_TRUE(output->start([&, writer](bool started, const std::string& name) {
        // Runs on the writer's relay thread, between the relay's messages.
        if (started && name == sendingWhenToldOf)
            sentWhenTold = writer->writeFrame(bytes, FRAME_BYTES) ? 1 : 0;
        sessions.update([&](WriterState& s) { s.sessions.emplace_back(started, name); });
    }));
    EXPECT_FALSE(output->writeFrame(bytes, FRAME_BYTES));

    Recorder<ReaderState> firstFrames, secondFrames;
    auto first = makeReader("FaceTime", firstFrames);
    auto second = makeReader("FaceTime", secondFrames);
    ASSERT_TRUE(first->startSession());
    ASSERT_TRUE(second->startSession());
    settle(*first);
    settle(*second);
    ASSERT_TRUE(reaches(*output, secondFrames, 1));  // count 2

    ASSERT_TRUE(first->stopSession());
    settle(*first);
    ASSERT_TRUE(reaches(*output, secondFrames, 2));  // count 1 still sends

    ASSERT_TRUE(second->stopSession());
    settle(*second);
    ASSERT_TRUE(sessions.waitFor([](auto& s) { return s.sessions.size() >= 2; }));
    auto told = sessions.snapshot().sessions;
    ASSERT_EQ(told.size(), 2u);
    EXPECT_EQ(told[0], std::make_pair(true, std::string("FaceTime")));
    EXPECT_EQ(told[1], std::make_pair(false, std::string("FaceTime")));

    // Count 0. The writer hears of the next session's start after that count
    // and before the count that follows it: a frame written then must be
    // dropped. The wait ends on that news, whatever the writer decided.
    Recorder<ReaderState> probeFrames;
    auto probe = makeReader("Probe", probeFrames);
    ASSERT_TRUE(probe->startSession());
    ASSERT_TRUE(sessions.waitFor([](auto& s) { return s.sessions.size() >= 3; }));
    EXPECT_EQ(sentWhenTold.load(), 0);
}

// The format is fixed: getFormat leaves the record as it was and setFormat
// changes nothing; frames of any other byte count never reach a reader.
TEST_F(VirtualCamOutputTest, FormatCallsRefuseAndFramesOfAnotherSizeAreDropped) {
    auto output = VCam::Builders::createVirtualCamService(L"");
    VCam::VirtualCamFormat format;
    EXPECT_FALSE(output->getFormat(format));
    EXPECT_EQ(format.width, 0u);
    EXPECT_EQ(format.height, 0u);
    EXPECT_FALSE(output->setFormat({1280, 720}));
    EXPECT_TRUE(output->install());
    EXPECT_TRUE(output->isInstalled());
    ASSERT_TRUE(output->start([](bool, const std::string&) {}));

    Recorder<ReaderState> frames;
    auto reader = makeReader("Zoom", frames);
    ASSERT_TRUE(reader->startSession());
    settle(*reader);
    ASSERT_TRUE(reaches(*output, frames, 1));  // sending now
    settle(*reader);
    size_t before = frames.snapshot().frames.size();
    std::vector<uint8_t> pixels(FRAME_BYTES + 1, 0x44);
    auto bytes = std::shared_ptr<uint8_t>(pixels.data(), [](uint8_t*) {});
    for (unsigned long size : {0ul, 1ul, (unsigned long)FRAME_BYTES - 1, (unsigned long)FRAME_BYTES + 1})
        EXPECT_FALSE(output->writeFrame(bytes, size)) << size;
    EXPECT_FALSE(output->writeFrame(nullptr, FRAME_BYTES));
    ASSERT_TRUE(reaches(*output, frames, 2));  // behind whatever was sent before
    auto got = frames.snapshot().frames;
    for (size_t i = before; i < got.size(); ++i)
        EXPECT_TRUE(got[i].matchesCounter) << i;  // none of the 0x44 bytes
}

}  // namespace
