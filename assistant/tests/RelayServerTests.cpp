// The relay's routing, run in this process so its log lines can be read.
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <set>
#include <thread>

#include <gtest/gtest.h>

#include <functional>

#include "CommunicationServiceClient/RelayLog.h"
#include "CommunicationServiceClient/XPCConnection.h"
#include "assistant/Assistant.h"
#include "assistant/DemoPicture.h"
#include "platform/coremediaio/CoreFoundation.h"
#include "platform/xpc/XpcLinux.h"
#include "testing/relay/InProcessRelay.h"
#include "testing/relay/RelayClients.h"

namespace {

using namespace QuorTesting;
using namespace VCam::Infrastructure;

// Drops the readers when a test body ends, by a failed assertion too, so
// that none calls back into the test's locals after they are gone.
struct ClearReadersOnExit {
    std::vector<std::unique_ptr<ICommunicationServiceReader>>& readers;
    ~ClearReadersOnExit() { readers.clear(); }
};

class RelayServerTest : public InProcessRelayTest {
protected:
    void TearDown() override {
        readers.clear();
        output.reset();
        InProcessRelayTest::TearDown();
    }

    ICommunicationServiceReader& addReader(const std::string& name, Recorder<ReaderState>* frames = nullptr) {
        ICommunicationServiceReader::CommunicationServiceReaderProfile profile;
        profile.frameCallback = [frames](const VCam::Types::VideoFrame& frame) {
            ReceivedFrame r;
            r.format = frame.format;
            r.size = frame.size;
            if (frames)
                frames->update([&](ReaderState& s) { s.frames.push_back(r); });
        };
        readers.push_back(Builders::createCommunicationServiceClientReader(std::move(profile), name));
        EXPECT_TRUE(readers.back()->connectToService());
        return *readers.back();
    }

    void addWriter() {
        ICommunicationServiceWriter::CommunicationServiceWriterProfile profile;
        profile.readerListUpdatedCallback = [this](uint64_t count) {
            writer.update([&](WriterState& s) { s.counts.push_back(count); });
        };
        profile.sessionStatusCallback = [this](bool started, std::string_view name) {
            writer.update([&](WriterState& s) { s.sessions.emplace_back(started, std::string(name)); });
        };
        output = Builders::createCommunicationServiceClientWriter(std::move(profile));
        ASSERT_TRUE(output->connectToService());
    }

    // Returns once the relay has handled everything the reader sent: it serves
    // each connection's messages in order, so its answer to a format query
    // comes after them.
    static void handled(ICommunicationServiceReader& reader) {
        VCam::Types::VideoFormatList formats;
        EXPECT_TRUE(reader.getFormats(formats));
    }

    // The writer's record once the relay has handled every reader's messages
    // and answered a format query from the writer: everything it sent the
    // writer before that reply has arrived by then.
    WriterState settledWriter() {
        for (auto& reader : readers)
            handled(*reader);
        VCam::Types::VideoFormatList formats;
        EXPECT_TRUE(output->getFormats(formats));
        return writer.snapshot();
    }

    // A 1280x720 frame over the test's own pixels, neither copied nor freed.
    static VCam::Types::VideoFrame frameOver(std::vector<uint8_t>& pixels) {
        VCam::Types::VideoFrame frame;
        frame.format = {24, 1280, 720, 30};
        frame.size = pixels.size();
        frame.data = std::shared_ptr<uint8_t>(pixels.data(), [](uint8_t*) {});
        return frame;
    }

    // Writes frames stamped 1 to `count`, each once the reader's last frame
    // carries the one before and passes `arrived`.
    void writeCountedFrames(uint32_t count, Recorder<ReaderState>& frames,
                            const std::function<bool(const ReceivedFrame&)>& arrived) {
        std::vector<uint8_t> pixels(VCam::Constants::Relay::FRAME_BYTES);
        const VCam::Types::VideoFrame frame = frameOver(pixels);
        for (uint32_t counter = 1; counter <= count; ++counter) {
            stampCounter(pixels.data(), pixels.size(), counter);
            ASSERT_TRUE(output->writeFrame(frame));
            ASSERT_TRUE(frames.waitFor([&](auto& s) {
                return !s.frames.empty() && s.frames.back().counter == counter && arrived(s.frames.back());
            })) << counter;
        }
    }

    std::vector<std::unique_ptr<ICommunicationServiceReader>> readers;
    std::unique_ptr<ICommunicationServiceWriter> output;
    Recorder<WriterState> writer;
};

using Session = std::pair<bool, std::string>;

TEST_F(RelayServerTest, ReadersOfOneSessionNameAreToldToTheWriterOnce) {
    addWriter();
    auto& first = addReader("Meet");
    auto& second = addReader("Meet");
    first.startSession();
    handled(first);
    second.startSession();
    auto state = settledWriter();
    EXPECT_EQ(state.sessions, (std::vector<Session>{{true, "Meet"}}));
    EXPECT_EQ(state.counts.back(), 2u);

    first.stopSession();
    state = settledWriter();
    EXPECT_EQ(state.sessions.size(), 1u);
    EXPECT_EQ(state.counts.back(), 1u);

    second.stopSession();
    state = settledWriter();
    EXPECT_EQ(state.sessions.back(), Session(false, "Meet"));
    EXPECT_EQ(state.counts.back(), 0u);
}

TEST_F(RelayServerTest, ALateWriterLearnsEveryRunningSessionInNameOrder) {
    addReader("Zoom").startSession();
    addReader("Chime").startSession();
    for (auto& reader : readers)
        handled(*reader);
    addWriter();
    auto state = settledWriter();
    ASSERT_FALSE(state.counts.empty());
    EXPECT_EQ(state.counts.front(), 2u);
    EXPECT_EQ(state.sessions, (std::vector<Session>{{true, "Chime"}, {true, "Zoom"}}));
}

// A reader that starts twice runs one session: its single stop (or its loss)
// ends it, and the count never runs away.
TEST_F(RelayServerTest, ARepeatedStartStillEndsWithOneStop) {
    addWriter();
    auto& reader = addReader("Teams");
    reader.startSession();
    reader.startSession();
    auto state = settledWriter();
    EXPECT_EQ(state.counts.back(), 1u);
    reader.stopSession();
    state = settledWriter();
    EXPECT_EQ(state.sessions.back(), Session(false, "Teams"));
    EXPECT_EQ(state.counts.back(), 0u);
    EXPECT_GE(log.count("Session already started by this client"), 1u);
}

TEST_F(RelayServerTest, AStopWithoutAStartLeavesOtherReadersSessionsAlone) {
    addWriter();
    addReader("Teams").startSession();
    auto& other = addReader("Teams");
    handled(*readers.front());
    other.stopSession();
    auto state = settledWriter();
    EXPECT_EQ(state.sessions, (std::vector<Session>{{true, "Teams"}}));
    EXPECT_EQ(state.counts.back(), 1u);
}

TEST_F(RelayServerTest, LosingTheLastReaderOfASessionEndsIt) {
    addWriter();
    addReader("Slack").startSession();
    addReader("Slack").startSession();
    ASSERT_EQ(settledWriter().counts.back(), 2u);
    // The relay learns of a lost reader on its own time; its count comes after
    // any session end it tells.
    // The wait ends with the count that follows the loss, whatever it says.
    auto countAfterLoss = [&] {
        size_t before = writer.snapshot().counts.size();
        readers.pop_back();
        EXPECT_TRUE(writer.waitFor([before](auto& s) { return s.counts.size() > before; }));
        return settledWriter();
    };
    auto state = countAfterLoss();
    EXPECT_EQ(state.sessions.size(), 1u);
    EXPECT_EQ(state.counts.back(), 1u);
    state = countAfterLoss();
    EXPECT_EQ(state.sessions.back(), Session(false, "Slack"));
    EXPECT_EQ(state.counts.back(), 0u);
}

// Frames go only to readers that run a session: a subscribed reader without
// one gets none of the writer's frames, and gets them once it starts one.
TEST_F(RelayServerTest, AReaderWithNoSessionGetsNoFramesAndGetsThemOnceItsSessionStarts) {
    Recorder<ReaderState> idleFrames, watchingFrames;
    ClearReadersOnExit clearReaders{readers};
    auto& idle = addReader("Later", &idleFrames);
    auto& watching = addReader("Now", &watchingFrames);
    watching.startSession();
    addWriter();
    ASSERT_EQ(settledWriter().counts.back(), 1u);  // the demonstration has stopped
    handled(watching);
    watchingFrames.update([](ReaderState& s) { s.frames.clear(); });

    std::vector<uint8_t> pixels(VCam::Constants::Relay::FRAME_BYTES, 7);
    const VCam::Types::VideoFrame frame = frameOver(pixels);
    ASSERT_TRUE(output->writeFrame(frame));
    ASSERT_TRUE(watchingFrames.waitFor([](auto& s) { return s.frames.size() == 1; }));
    handled(idle);  // a frame sent to it would have come before this answer
    EXPECT_TRUE(idleFrames.snapshot().frames.empty());

    idle.startSession();
    ASSERT_EQ(settledWriter().counts.back(), 2u);
    ASSERT_TRUE(output->writeFrame(frame));
    EXPECT_TRUE(idleFrames.waitFor([](auto& s) { return s.frames.size() == 1; }));
    readers.clear();
}

// While a writer is connected, a well-formed frame from another peer is still
// refused: only the writer's frames reach the readers.
TEST_F(RelayServerTest, AFrameFromAPeerThatIsNotTheWriterReachesNoReader) {
    Recorder<ReaderState> frames;
    ClearReadersOnExit clearReaders{readers};
    auto& watcher = addReader("Watcher", &frames);
    watcher.startSession();
    addWriter();
    ASSERT_EQ(settledWriter().counts.back(), 1u);  // the demonstration has stopped
    handled(watcher);
    frames.update([](ReaderState& s) { s.frames.clear(); });

    xpc_connection_t raw = xpc_connection_create_mach_service("com.quor.AssistantService", nullptr, 0);
    xpc_connection_set_event_handler(raw, [](xpc_object_t) {});
    xpc_connection_resume(raw);
    int memory = ::memfd_create("intruder", MFD_CLOEXEC | MFD_ALLOW_SEALING);
    ASSERT_EQ(::ftruncate(memory, VCam::Constants::Relay::FRAME_BYTES), 0);
    ::fcntl(memory, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW);
    XpcPtr surface{Platform::Xpc::surfaceCreate(memory, {1280, 720, 24, VCam::Constants::Relay::FRAME_BYTES})};
    ::close(memory);
    XpcPtr intruding{xpc_dictionary_create(nullptr, nullptr, 0)};
    xpc_dictionary_set_int64(intruding.get(), "command", 6);
    xpc_dictionary_set_value(intruding.get(), "frame", surface.get());
    xpc_connection_send_message(raw, intruding.get());
    XpcPtr query{xpc_dictionary_create(nullptr, nullptr, 0)};
    xpc_dictionary_set_int64(query.get(), "command", 4);
    XpcPtr reply{xpc_connection_send_message_with_reply_sync(raw, query.get())};  // the frame was handled

    // A frame forwarded from the intruder would have reached the watcher before the writer's.
    std::vector<uint8_t> pixels(VCam::Constants::Relay::FRAME_BYTES, 7);
    ASSERT_TRUE(output->writeFrame(frameOver(pixels)));
    ASSERT_TRUE(frames.waitFor([](auto& s) { return !s.frames.empty(); }));
    handled(watcher);
    EXPECT_EQ(frames.snapshot().frames.size(), 1u);
    EXPECT_EQ(log.count("ERROR: 'Anonymous writer detected", VCam::RelayLog::ERROR_PRIORITY), 1u);
    xpc_connection_cancel(raw);
    xpc_release(raw);
    readers.clear();  // before the recorder they write to goes
}

// A format query sent without waiting has no reply to fill: it is answered
// with a message of its own, and the relay goes on serving.
TEST_F(RelayServerTest, AFormatQuerySentWithoutWaitingIsAnsweredByAPlainMessage) {
    std::atomic<int> answers{0};
    xpc_connection_t raw = xpc_connection_create_mach_service("com.quor.AssistantService", nullptr, 0);
    xpc_connection_set_event_handler(raw, [&answers](xpc_object_t event) {
        if (xpc_get_type(event) != XPC_TYPE_DICTIONARY || xpc_dictionary_get_int64(event, "command") != 5)
            return;
        xpc_object_t list = xpc_dictionary_get_value(event, "formatList");
        xpc_object_t format = list && xpc_array_get_count(list) == 1 ? xpc_array_get_value(list, 0) : nullptr;
        if (format && xpc_dictionary_get_uint64(format, "w") == 1280 && xpc_dictionary_get_uint64(format, "h") == 720 &&
            xpc_dictionary_get_uint64(format, "fps") == 30 && xpc_dictionary_get_uint64(format, "pixelFormat") == 24)
            ++answers;
    });
    xpc_connection_resume(raw);
    XpcPtr query{xpc_dictionary_create(nullptr, nullptr, 0)};
    xpc_dictionary_set_int64(query.get(), "command", 4);
    xpc_connection_send_message(raw, query.get());
    EXPECT_TRUE(eventually([&] { return answers == 1; }));
    XpcPtr reply{xpc_connection_send_message_with_reply_sync(raw, query.get())};
    EXPECT_EQ(xpc_array_get_count(xpc_dictionary_get_value(reply.get(), "formatList")), 1u);
    xpc_connection_cancel(raw);
    xpc_release(raw);
    EXPECT_EQ(answers, 1) << "the waited-for reply is no plain message";
}

// Raw messages of every malformed kind: each is refused with its line and
// the relay goes on serving.
TEST_F(RelayServerTest, MalformedMessagesAreRefusedWithTheirLogLine) {
    Recorder<ReaderState> frames;
    ClearReadersOnExit clearReaders{readers};
    addReader("Watcher", &frames).startSession();
    handled(*readers.back());  // a watcher in session before the raw client speaks
    xpc_connection_t raw = xpc_connection_create_mach_service("com.quor.AssistantService", nullptr, 0);
    xpc_connection_set_event_handler(raw, [](xpc_object_t) {});
    xpc_connection_resume(raw);
    auto send = [&](auto fill) {
        XpcPtr m{xpc_dictionary_create(nullptr, nullptr, 0)};
        fill(m.get());
        xpc_connection_send_message(raw, m.get());
    };
    send([](xpc_object_t m) {});                                              // no command
    send([](xpc_object_t m) { xpc_dictionary_set_int64(m, "command", 7); });  // unknown
    send([](xpc_object_t m) { xpc_dictionary_set_int64(m, "command", -1); });
    send([](xpc_object_t m) { xpc_dictionary_set_string(m, "command", "3"); });  // wrong type
    send([](xpc_object_t m) { xpc_dictionary_set_int64(m, "command", 3); });     // no session name
    send([](xpc_object_t m) {
        xpc_dictionary_set_int64(m, "command", 3);
        xpc_dictionary_set_int64(m, "sessionName", 5);  // wrong type
    });
    send([](xpc_object_t m) { xpc_dictionary_set_int64(m, "command", 2); });
    send([](xpc_object_t m) { xpc_dictionary_set_int64(m, "command", 5); });
    send([](xpc_object_t m) { xpc_dictionary_set_int64(m, "command", 6); });  // frame from a non-writer
    XpcPtr query{xpc_dictionary_create(nullptr, nullptr, 0)};
    xpc_dictionary_set_int64(query.get(), "command", 4);
    XpcPtr reply{xpc_connection_send_message_with_reply_sync(raw, query.get())};
    EXPECT_EQ(xpc_array_get_count(xpc_dictionary_get_value(reply.get(), "formatList")), 1u);  // still serving
    EXPECT_EQ(log.count("'Received msg is wrong'", VCam::RelayLog::TRACE_PRIORITY), 6u);
    EXPECT_EQ(log.count("Message took a wrong route"), 2u);
    EXPECT_EQ(log.count("ERROR: 'Anonymous writer detected", VCam::RelayLog::ERROR_PRIORITY), 1u);

    // The raw client now subscribes as the writer and sends frames readers must
    // refuse: none, not a surface, and a surface smaller than it claims.
    send([](xpc_object_t m) {
        xpc_dictionary_set_int64(m, "command", 1);
        xpc_dictionary_set_bool(m, "asWriter", true);
    });
    send([](xpc_object_t m) { xpc_dictionary_set_int64(m, "command", 6); });
    send([](xpc_object_t m) {
        xpc_dictionary_set_int64(m, "command", 6);
        xpc_dictionary_set_string(m, "frame", "pixels");
    });
    int small = ::memfd_create("small", MFD_CLOEXEC | MFD_ALLOW_SEALING);
    ASSERT_EQ(::ftruncate(small, 4096), 0);
    ::fcntl(small, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW);
    XpcPtr surface{Platform::Xpc::surfaceCreate(small, {1280, 720, 24, 2764800})};
    ::close(small);
    send([&](xpc_object_t m) {
        xpc_dictionary_set_int64(m, "command", 6);
        xpc_dictionary_set_value(m, "frame", surface.get());
    });
    auto errorsSeen = [&] { return log.count("ERROR: 'Can't to lookup a surface from msg'") >= 3; };
    EXPECT_TRUE(eventually(errorsSeen)) << log.dump();
    EXPECT_EQ(log.count("ERROR: 'Can't to lookup a surface from msg'"), 3u);
    EXPECT_EQ(log.count("ERROR: 'Can't parse a videoframe!'", VCam::RelayLog::ERROR_PRIORITY), 1u);
    // Demonstration frames sent before the writer came have reached the watcher
    // once it has an answer of its own.
    handled(*readers.back());
    size_t before = frames.snapshot().frames.size();
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(frames.snapshot().frames.size(),
              before);  // the writer stopped the demonstration; nothing bad got through

    xpc_connection_cancel(raw);
    xpc_release(raw);
    readers.clear();  // before the recorder they write to goes
}

// A reader that stops taking frames neither holds up the others nor makes
// the relay keep every frame for it.
TEST_F(RelayServerTest, AStalledReaderDoesNotHoldUpTheOthers) {
    std::atomic<bool> stalled{true};
    std::atomic<int> slowFrames{0};
    Recorder<ReaderState> fast;
    ClearReadersOnExit clearReaders{readers};
    struct Unstall {
        std::atomic<bool>& stalled;
        ~Unstall() { stalled = false; }  // before the readers go, or the slow one is never joined
    } unstall{stalled};
    ICommunicationServiceReader::CommunicationServiceReaderProfile slowProfile;
    slowProfile.frameCallback = [&](const VCam::Types::VideoFrame&) {
        ++slowFrames;
        while (stalled)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    };
    readers.push_back(Builders::createCommunicationServiceClientReader(std::move(slowProfile), "Slow"));
    readers.back()->connectToService();
    readers.back()->startSession();
    addReader("Fast", &fast).startSession();
    addWriter();
    ASSERT_TRUE(writer.waitFor([](auto& s) { return !s.counts.empty() && s.counts.back() == 2; }));
    handled(*readers.back());  // the demonstration frames sent before have arrived
    fast.update([](ReaderState& s) { s.frames.clear(); });

    std::vector<uint8_t> pixels(VCam::Constants::Relay::FRAME_BYTES, 1);
    const VCam::Types::VideoFrame frame = frameOver(pixels);
    constexpr int FRAMES = 60;
    // Each frame reaches the fast reader while the slow one still sits on its
    // first (the next is sent once it has, so that a loaded machine drops none).
    for (size_t i = 1; i <= FRAMES; ++i) {
        ASSERT_TRUE(output->writeFrame(frame));
        ASSERT_TRUE(fast.waitFor([i](auto& s) { return s.frames.size() >= i; })) << i;
    }
    EXPECT_EQ(fast.snapshot().frames.size(), size_t(FRAMES));
    EXPECT_LE(slowFrames, 1);
    stalled = false;
    // The slow reader catches up on what was kept for it: far fewer frames.
    handled(*readers.front());
    EXPECT_LT(slowFrames, FRAMES / 2);
    EXPECT_GE(slowFrames, 2);
    EXPECT_EQ(writer.snapshot().counts.back(), 2u);  // nobody was dropped as lost
    readers.clear();
}

// Every frame travels in a surface of its own: however far the writer runs
// ahead, each frame a reader sees during its callback is whole and the one it
// was sent as, and every frame arrives.
TEST_F(RelayServerTest, EveryFrameArrivesIntactWhileTheWriterRunsAhead) {
    Recorder<ReaderState> frames;
    ClearReadersOnExit clearReaders{readers};
    ICommunicationServiceReader::CommunicationServiceReaderProfile profile;
    profile.frameCallback = [&](const VCam::Types::VideoFrame& frame) {
        ReceivedFrame r;
        r.size = frame.size;
        std::memcpy(&r.counter, frame.data.get(), sizeof r.counter);
        r.matchesCounter = hasCounterPattern(frame.data.get(), frame.size, r.counter);
        r.matchesDemo = frame.size == VCam::Infrastructure::DemoPicture::BYTES &&
                        std::memcmp(frame.data.get(), VCam::Infrastructure::DemoPicture::bytes(), frame.size) == 0;
        frames.update([&](ReaderState& s) { s.frames.push_back(r); });
    };
    readers.push_back(Builders::createCommunicationServiceClientReader(std::move(profile), "Holder"));
    ASSERT_TRUE(readers.back()->connectToService());
    readers.back()->startSession();
    addWriter();
    ASSERT_EQ(settledWriter().counts.back(), 1u);

    writeCountedFrames(40, frames, [](const ReceivedFrame&) { return true; });
    if (HasFatalFailure())
        return;
    // The relay's demonstration picture may still reach the reader before the
    // writer's first frame; from then on every frame is the writer's, intact.
    auto received = frames.snapshot().frames;
    size_t first = 0;
    while (first < received.size() && received[first].matchesDemo)
        ++first;
    for (size_t i = first; i < received.size(); ++i) {
        EXPECT_FALSE(received[i].matchesDemo) << "demonstration frame after the writer's frames, at " << i;
        if (received[i].counter) {
            EXPECT_TRUE(received[i].matchesCounter) << received[i].counter;
        }
    }
    readers.clear();
}

// Every relayed frame leaves its trace lines: the emitter's hand-over and the reader's callback.
TEST_F(RelayServerTest, EveryFrameIsTraced) {
    Recorder<ReaderState> frames;
    ClearReadersOnExit clearReaders{readers};
    addReader("Traced", &frames).startSession();
    ASSERT_TRUE(frames.waitFor([](auto& s) { return s.frames.size() >= 3; }));
    log.clear();
    ASSERT_TRUE(frames.waitFor([](auto& s) { return s.frames.size() >= 10; }));
    readers.clear();
    EXPECT_GE(log.count("onDemoVideoFrame", VCam::RelayLog::TRACE_PRIORITY), 7u) << log.dump();
    EXPECT_GE(log.count("'Fire callback!'", VCam::RelayLog::TRACE_PRIORITY), 7u);
}

}  // namespace
