#include "CommunicationServiceClient/internal/CommunicationServiceWriter.h"

#include <chrono>
#include <stdexcept>

#include "CommunicationServiceClient/FrameSurface.h"
#include "CommunicationServiceClient/RelayLog.h"
#include "platform/iosurface/IOSurface.h"
#include "platform/iosurface/StreamingCopy.h"

namespace VCam::Infrastructure {

using namespace Constants::Relay;

namespace {

// How often the writer asks whether the relay answers. A question waits at most the message
// layer's reply wait (2 s), so a stuck relay is noticed within a few seconds.
constexpr auto RELAY_CHECK_INTERVAL = std::chrono::seconds(2);

}  // namespace

CommunicationServiceWriter::CommunicationServiceWriter(ConnectionHandle c, CommunicationServiceWriterProfile p)
    : CommunicationServiceBase(std::move(c), true), profile_(std::move(p)) {
    VCAM_TRACE("");
}

CommunicationServiceWriter::~CommunicationServiceWriter() {
    VCAM_TRACE("");
    {
        std::lock_guard lock(watchMutex_);
        stopping_ = true;
    }
    watchWake_.notify_all();
    // No callback may run once the profile is gone. The connection stays in
    // place meanwhile: one that lost its relay subscribes again from its
    // delivery thread. Cancelling it also ends a question the watch waits on.
    if (connection_)
        connection_->cancel();
    if (watch_.joinable())
        watch_.join();
}

bool CommunicationServiceWriter::connectToService() {
    VCAM_TRACE("");
    const bool subscribed = CommunicationServiceBase::connectToService();
    if (profile_.relayAnswersCallback && !watch_.joinable())
        watch_ = std::thread([this] { watchRelay(); });
    return subscribed;
}

void CommunicationServiceWriter::watchRelay() {
    for (;;) {
        const uint64_t heardBefore = relayMessages_.load();
        const bool answered = relayAnswersQuestion();
        reportRelayAnswers(answered, answered ? std::nullopt : std::optional(heardBefore));
        std::unique_lock lock(watchMutex_);
        if (watchWake_.wait_for(lock, RELAY_CHECK_INTERVAL, [this] { return stopping_ || askNow_; }) && stopping_)
            return;
        askNow_ = false;
    }
}

void CommunicationServiceWriter::askWhetherTheRelayAnswers() {
    {
        std::lock_guard lock(watchMutex_);
        if (reportedAnswers_ == true)
            return;
        askNow_ = true;
    }
    watchWake_.notify_all();
}

bool CommunicationServiceWriter::relayAnswersQuestion() {
    XpcPtr query{xpc_dictionary_create(nullptr, nullptr, 0)};
    if (!query)
        return false;
    xpc_dictionary_set_int64(query.get(), KEY_COMMAND, int64_t(Types::Commands::GET_VCAMERA_FORMATS));
    XpcPtr reply{xpc_connection_send_message_with_reply_sync(connection_->get(), query.get())};
    return reply && xpc_get_type(reply.get()) == XPC_TYPE_DICTIONARY;
}

void CommunicationServiceWriter::reportRelayAnswers(bool answers, std::optional<uint64_t> unlessHeardSince) {
    if (!profile_.relayAnswersCallback)
        return;
    // Held through the call, so that reports reach the callback in the order they were made.
    std::lock_guard lock(watchMutex_);
    if (stopping_ || reportedAnswers_ == answers)
        return;
    // A message that came while the question went unanswered says the relay may be back: the
    // watch asks again at once, and that answer is the one reported.
    if (unlessHeardSince && relayMessages_.load() != *unlessHeardSince)
        return;
    reportedAnswers_ = answers;
    profile_.relayAnswersCallback(answers);
}

bool CommunicationServiceWriter::getFormats(Types::VideoFormatList& formats) {
    VCAM_TRACE("");
    return CommunicationServiceBase::getFormats(formats);
}

bool CommunicationServiceWriter::writeFrame(const Types::VideoFrame& frame) {
    VCAM_TRACE("");
    // Readers size the frame from the surface's width, height and format, so a
    // byte count that disagrees with them must not leave this process.
    size_t expected = 0;
    try {
        expected =
            frame.format.width * size_t(Types::getPixelFormatSize(frame.format.pixelFormat)) * frame.format.height;
    } catch (const std::out_of_range&) {
        VCAM_ERROR(": ERROR: 'Unknown pixel format %u'", frame.format.pixelFormat);
        return false;
    }
    if (!frame.data || frame.size != expected || expected == 0) {
        VCAM_ERROR(": ERROR: 'Frame size does not match its format'");
        return false;
    }
    // A surface of its own for every frame: none is written again once it has been sent.
    IOSurfaceRef surface = createFrameSurface(int32_t(frame.format.pixelFormat), int32_t(frame.format.width),
                                              int32_t(frame.format.height), int64_t(frame.size));
    if (!surface) {
        VCAM_ERROR(": ERROR: 'Can't create surface'");
        return false;
    }
    IOSurfaceLock(surface, 0, nullptr);
    // Readers in other processes, on other processors, read the frame next.
    QuorIOSurface::copyStreaming(IOSurfaceGetBaseAddress(surface), frame.data.get(), frame.size);
    IOSurfaceUnlock(surface, 0, nullptr);

    XpcPtr surfaceObject{IOSurfaceCreateXPCObject(surface)};
    XpcPtr message{surfaceObject ? xpc_dictionary_create(nullptr, nullptr, 0) : nullptr};
    CFRelease(surface);
    if (!message) {
        VCAM_ERROR(": ERROR: 'Can't build videoframe msg!'");
        return false;
    }
    xpc_dictionary_set_int64(message.get(), KEY_COMMAND, int64_t(Types::Commands::WRITE_VIDEOFRAME));
    xpc_dictionary_set_value(message.get(), KEY_FRAME, surfaceObject.get());
    xpc_connection_send_message(connection_->get(), message.get());
    return true;
}

void CommunicationServiceWriter::onConnectionInterrupted() {
    reportRelayAnswers(false);
    // Nobody watches until the new relay says otherwise.
    auto ended = std::move(runningSessions_);
    runningSessions_.clear();
    for (auto& name : ended)
        profile_.sessionStatusCallback(false, name);
    profile_.readerListUpdatedCallback(0);
    subscribe();
}

void CommunicationServiceWriter::processMessageImpl(Types::Commands command, xpc_object_t message) {
    VCAM_TRACE(": 'cmd=%d, event=%p'", int(command), static_cast<void*>(message));
    ++relayMessages_;
    askWhetherTheRelayAnswers();
    switch (command) {
        case Types::Commands::READER_SESSION_STATUS: {
            bool started = xpc_dictionary_get_bool(message, KEY_STARTED);
            const char* name = xpc_dictionary_get_string(message, KEY_SESSION_NAME);
            if (!name || !*name) {
                VCAM_NOTE(": 'Wrong obj'");
                return;
            }
            if (started)
                runningSessions_.insert(name);
            else
                runningSessions_.erase(name);
            VCAM_TRACE(": 'Fire READER_SESSION_STATUS callback!'");
            profile_.sessionStatusCallback(started, std::string_view(name));
            VCAM_TRACE(": 'Returned from callback'");
            return;
        }
        case Types::Commands::READER_LIST_UPDATED: {
            uint64_t count = xpc_dictionary_get_uint64(message, KEY_COUNT);
            VCAM_TRACE(": 'Fire READER_LIST_UPDATED callback!'");
            profile_.readerListUpdatedCallback(count);
            VCAM_TRACE(": 'Returned from callback'");
            return;
        }
        default: VCAM_ERROR(": ERROR: 'Wrong route of msg'");
    }
}

}  // namespace VCam::Infrastructure
