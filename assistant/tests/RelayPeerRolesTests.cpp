// A connection that subscribes in both roles and is then lost leaves no trace
// in the relay's tables: the relay releases it, so nothing may be sent to it.
#include <thread>

#include <gtest/gtest.h>

#include "CommunicationServiceClient/XPCConnection.h"
#include "assistant/Assistant.h"
#include "platform/coremediaio/CoreFoundation.h"
#include "platform/xpc/XpcLinux.h"
#include "testing/relay/InProcessRelay.h"
#include "testing/relay/RelayClients.h"

namespace {

using namespace QuorTesting;
using namespace VCam::Infrastructure;

// Holds a watching reader and a writer client, with recorders for what their callbacks receive;
// the tests add a raw connection for message sequences they compose themselves.
class RelayPeerRolesTest : public InProcessRelayTest {
protected:
    // The clients go first because their callbacks write into the recorders. Left to member
    // destruction, writer would be gone before output, as members are destroyed in reverse order
    // of declaration.
    void TearDown() override {
        watcher.reset();
        output.reset();
        InProcessRelayTest::TearDown();
    }

    Recorder<ReaderState> frames;
    std::unique_ptr<ICommunicationServiceReader> watcher;
    std::unique_ptr<ICommunicationServiceWriter> output;
    Recorder<WriterState> writer;
};

// One raw connection becomes a reader with a running session, then the writer, and is cancelled. A
// fresh reader and a fresh writer then show, through the counts and sessions the relay reports,
// whether anything of it remained.
TEST_F(RelayPeerRolesTest, AConnectionLostAsWriterAndReaderLeavesBothTables) {
    xpc_connection_t raw = xpc_connection_create_mach_service("com.quor.AssistantService", nullptr, 0);
    // Events on this connection do not matter to the test, but a handler has to be set before the
    // connection is resumed.
    xpc_connection_set_event_handler(raw, [](xpc_object_t) {});
    xpc_connection_resume(raw);
    // Each call builds an empty message, lets fill add the keys, sends it, and drops its own
    // reference when m goes out of scope.
    auto send = [&](auto fill) {
        XpcPtr m{xpc_dictionary_create(nullptr, nullptr, 0)};
        fill(m.get());
        xpc_connection_send_message(raw, m.get());
    };
    send([](xpc_object_t m) { xpc_dictionary_set_int64(m, "command", 1); });  // as a reader
    send([](xpc_object_t m) {
        xpc_dictionary_set_int64(m, "command", 3);
        xpc_dictionary_set_bool(m, "started", true);
        xpc_dictionary_set_string(m, "sessionName", "Both");
    });
    // The same connection now takes the writer role as well, while its session "Both" is still
    // running.
    send([](xpc_object_t m) {
        xpc_dictionary_set_int64(m, "command", 1);
        xpc_dictionary_set_bool(m, "asWriter", true);
    });
    XpcPtr query{xpc_dictionary_create(nullptr, nullptr, 0)};
    xpc_dictionary_set_int64(query.get(), "command", 4);
    // The sends before this return without waiting; the blocking query holds the test until the
    // relay has worked through them, so the cancel cannot overtake a subscription.
    XpcPtr reply{xpc_connection_send_message_with_reply_sync(raw, query.get())};  // all of the above handled
    xpc_connection_cancel(raw);
    xpc_release(raw);
    // The relay notices the loss on its own time, so the test waits for its log line before any
    // new client connects.
    ASSERT_TRUE(eventually([&] { return log.count("'Writer cleared!'") == 1; })) << log.dump();

    // The demonstration picture now runs for an active reader; a stale entry
    // would have it sent to the released connection too.
    ICommunicationServiceReader::CommunicationServiceReaderProfile readerProfile;
    readerProfile.frameCallback = [this](const VCam::Types::VideoFrame& frame) {
        ReceivedFrame r;
        r.format = frame.format;
        r.size = frame.size;
        frames.update([&](ReaderState& s) { s.frames.push_back(r); });
    };
    watcher = Builders::createCommunicationServiceClientReader(std::move(readerProfile), "Watcher");
    ASSERT_TRUE(watcher && watcher->connectToService());
    ASSERT_TRUE(watcher->startSession());
    // Demonstration frames flow only while no writer is subscribed, so three of them also show
    // that the writer role was given up.
    ASSERT_TRUE(frames.waitFor([](auto& s) { return s.frames.size() >= 3; }));

    ICommunicationServiceWriter::CommunicationServiceWriterProfile profile;
    profile.readerListUpdatedCallback = [this](uint64_t count) {
        writer.update([&](WriterState& s) { s.counts.push_back(count); });
    };
    profile.sessionStatusCallback = [this](bool started, std::string_view name) {
        writer.update([&](WriterState& s) { s.sessions.emplace_back(started, std::string(name)); });
    };
    output = Builders::createCommunicationServiceClientWriter(std::move(profile));
    ASSERT_TRUE(output && output->connectToService());
    VCam::Types::VideoFormatList formats;
    // Acts as a barrier: without it the snapshot below could be taken before the count and session
    // reports arrive.
    ASSERT_TRUE(output->getFormats(formats));  // the subscription's answers came before this reply
    auto told = writer.snapshot();
    ASSERT_FALSE(told.counts.empty());
    // A reader entry left over from the lost connection would make this 2.
    EXPECT_EQ(told.counts.back(), 1u);  // the watcher alone
    // A session left over would show up here as a second entry, named "Both".
    ASSERT_EQ(told.sessions.size(), 1u);
    EXPECT_EQ(told.sessions[0], std::make_pair(true, std::string("Watcher")));
    EXPECT_EQ(log.count("Connection of an anonymous client lost"), 0u);
}

// Ends two sessions while no writer is subscribed and expects the relay not to log a failed send
// for either.
TEST_F(RelayPeerRolesTest, SessionsEndingWithoutAWriterAreNoSendFailure) {
    // One reader's messages: a start under a new name ends the
    // old session, a stop under another name ends the one that runs.
    auto sendStatus = [&](bool started, const char* name) {
        // Only builds the message; the caller sends it and owns the returned reference.
        XpcPtr m{xpc_dictionary_create(nullptr, nullptr, 0)};
        xpc_dictionary_set_int64(m.get(), "command", 3);
        xpc_dictionary_set_bool(m.get(), "started", started);
        xpc_dictionary_set_string(m.get(), "sessionName", name);
        return m;
    };
    xpc_connection_t raw = xpc_connection_create_mach_service("com.quor.AssistantService", nullptr, 0);
    xpc_connection_set_event_handler(raw, [](xpc_object_t) {});
    xpc_connection_resume(raw);
    XpcPtr subscribe{xpc_dictionary_create(nullptr, nullptr, 0)};
    xpc_dictionary_set_int64(subscribe.get(), "command", 1);
    xpc_connection_send_message(raw, subscribe.get());
    // Traced through: "One" starts, "Two" replaces it and so ends it, and the stop for "Three"
    // ends "Two". The first element spells out std::pair because the list's type is deduced from
    // it.
    for (auto [started, name] : {std::pair{true, "One"}, {true, "Two"}, {false, "Three"}}) {
        XpcPtr m = sendStatus(started, name);
        xpc_connection_send_message(raw, m.get());
    }
    XpcPtr query{xpc_dictionary_create(nullptr, nullptr, 0)};
    xpc_dictionary_set_int64(query.get(), "command", 4);
    XpcPtr reply{xpc_connection_send_message_with_reply_sync(raw, query.get())};  // everything above handled
    // A dictionary, not an error object, proves the relay was reached and answered; otherwise the
    // zero count below could simply mean that no message arrived.
    EXPECT_EQ(xpc_get_type(reply.get()), XPC_TYPE_DICTIONARY);
    EXPECT_EQ(log.count("Can't send msg to writers!"), 0u) << log.dump();
    xpc_connection_cancel(raw);
    xpc_release(raw);
}

}  // namespace
