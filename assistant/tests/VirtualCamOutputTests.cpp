// The application's virtual-camera output against the relay program: it sends
// while any reader runs a session and reports each session name once.
#include <gtest/gtest.h>

#include "CommunicationServiceClient/IVirtualCamService.h"
#include "assistant/tests/RelayClients.h"
#include "tools/testing/RelayProcess.h"
#include "tools/testing/TempSocketFolder.h"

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
        if (f.counter == counter && f.matchesCounter) return true;
      return false;
    });
  }

  TempSocketFolder folder;
  RelayProcess relay{QUOR_RELAY_BINARY};
};

TEST_F(VirtualCamOutputTest, TwoReadersOfOneHostAreOneSessionAndSendingFollowsTheCount) {
  auto output = VCam::Builders::createVirtualCamService(L"");
  Recorder<WriterState> sessions;
  ASSERT_TRUE(output->start([&](bool started, const std::string& name) {
    sessions.update([&](WriterState& s) { s.sessions.emplace_back(started, name); });
  }));
  std::vector<uint8_t> pixels(FRAME_BYTES, 0x22);
  auto bytes = std::shared_ptr<uint8_t>(pixels.data(), [](uint8_t*) {});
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
  EXPECT_TRUE(eventually([&] { return !output->writeFrame(bytes, FRAME_BYTES); }));  // count 0

  ASSERT_TRUE(sessions.waitFor([](auto& s) { return s.sessions.size() >= 2; }));
  auto told = sessions.snapshot().sessions;
  ASSERT_EQ(told.size(), 2u);
  EXPECT_EQ(told[0], std::make_pair(true, std::string("FaceTime")));
  EXPECT_EQ(told[1], std::make_pair(false, std::string("FaceTime")));
}

}  // namespace
