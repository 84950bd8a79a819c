#include "assistant/internal/CommunicationServiceServer.h"

#include <vector>

#include "CommunicationServiceClient/RelayLog.h"
#include "CommunicationServiceClient/XPCConnection.h"

namespace VCam::Infrastructure {

using namespace Constants::Relay;
using Types::Commands;

CommunicationServiceServer::CommunicationServiceServer() {
    VCAM_TRACE("");
    init();
}

CommunicationServiceServer::~CommunicationServiceServer() {
    VCAM_TRACE("");
    demoFrameWriter_.reset();  // joins the emitter before the tables go
}

void CommunicationServiceServer::init() {
    VCAM_TRACE("");
    demoFrameWriter_ = Builders::createFrameWriter([this](xpc_object_t message) { onDemoVideoFrame(message); });
    if (!demoFrameWriter_)
        VCAM_ERROR(": ERROR: 'Can't create emiter of demo-frames'");
    else
        demoFrameWriter_->start();
    format_ = {PIXEL_FORMAT_24RGB, FRAME_WIDTH, FRAME_HEIGHT, FRAME_FPS};
}

void CommunicationServiceServer::processMessage(ConnectionT peer, xpc_object_t message) {
    VCAM_TRACE(": 'client=%p, event=%p'", static_cast<void*>(peer), static_cast<void*>(message));
    if (xpc_get_type(message) != XPC_TYPE_DICTIONARY) {
        VCAM_NOTE(": 'Received msg is wrong'");
        return;
    }
    int64_t command = xpc_dictionary_get_int64(message, KEY_COMMAND);
    switch (command) {
        case int64_t(Commands::SUBSCRIBE): {
            std::lock_guard control(controlMutex_);
            if (xpc_dictionary_get_bool(message, KEY_AS_WRITER))
                setWriter(peer);
            else if (addReader(peer))
                onReaderListUpdated();
            return;
        }
        case int64_t(Commands::READER_LIST_UPDATED):
        case int64_t(Commands::VCAMERA_FORMATS):
            VCAM_NOTE(": 'Message took a wrong route: only the relay sends command %d'", int(command));
            return;
        case int64_t(Commands::READER_SESSION_STATUS): {
            std::lock_guard control(controlMutex_);
            onSessionStatus(peer, message);
            return;
        }
        case int64_t(Commands::GET_VCAMERA_FORMATS): replyVCameraFormats(peer, message); return;
        case int64_t(Commands::WRITE_VIDEOFRAME): {
            bool fromWriter;
            {
                std::lock_guard lock(writerMutex_);
                fromWriter = writer_ == peer;
            }
            if (fromWriter)
                onVideoFrame(message);
            else
                VCAM_ERROR(": ERROR: 'Anonymous writer detected, frame ignored'");
            return;
        }
        default: VCAM_NOTE(": 'Received msg is wrong'");
    }
}

void CommunicationServiceServer::onSessionStatus(ConnectionT peer, xpc_object_t message) {
    VCAM_TRACE("");
    bool started = xpc_dictionary_get_bool(message, KEY_STARTED);
    const char* rawName = xpc_dictionary_get_string(message, KEY_SESSION_NAME);
    std::string_view name = rawName ? rawName : "";
    if (name.empty()) {
        VCAM_NOTE(": 'Received msg is wrong'");
        return;
    }
    bool forward = started ? onSessionStartMsg(peer, name) : onSessionStopMsg(peer, name);
    if (forward)
        sendToWriter(message);
    onReaderListUpdated();
}

bool CommunicationServiceServer::onSessionStartMsg(ConnectionT peer, std::string_view sessionName) {
    VCAM_NOTE(": 'client=%p, sessionName='%s''", static_cast<void*>(peer), std::string(sessionName).c_str());
    std::string previous;
    {
        std::lock_guard lock(readersMutex_);
        auto it = readers_.find(peer);
        if (it == readers_.end()) {
            VCAM_ERROR(": ERROR: 'Client is not subscribed'");
            return false;
        }
        previous = it->second;
        it->second = sessionName;
    }
    // A reader runs at most one session: a repeated start changes nothing,
    // a start under another name first ends the one it ran.
    if (previous == sessionName) {
        VCAM_NOTE(": 'Session already started by this client'");
        return false;
    }
    if (!previous.empty() && leaveSession(previous))
        tellWriterSessionEnded(previous);
    std::lock_guard lock(sessionsMutex_);
    auto [it, inserted] = sessions_.try_emplace(std::string(sessionName), 0);
    ++it->second;
    return inserted;
}

bool CommunicationServiceServer::onSessionStopMsg(ConnectionT peer, std::string_view sessionName) {
    VCAM_NOTE(": 'client=%p, sessionName='%s''", static_cast<void*>(peer), std::string(sessionName).c_str());
    std::string running;
    {
        std::lock_guard lock(readersMutex_);
        auto it = readers_.find(peer);
        if (it == readers_.end()) {
            VCAM_ERROR(": ERROR: 'Client is not subscribed'");
            return false;
        }
        running = std::move(it->second);
        it->second.clear();
    }
    // Only the session this reader started can be stopped by it; a stop
    // without a start must not count down another reader's session.
    if (running.empty()) {
        VCAM_NOTE(": 'Session counter decremented'");
        return false;
    }
    bool ended = leaveSession(running);
    if (ended && running != sessionName) {
        tellWriterSessionEnded(running);
        return false;
    }
    return ended;
}

bool CommunicationServiceServer::leaveSession(const std::string& sessionName) {
    std::lock_guard lock(sessionsMutex_);
    auto it = sessions_.find(sessionName);
    if (it != sessions_.end() && it->second <= 1) {
        sessions_.erase(it);
        return true;
    }
    if (it != sessions_.end())
        --it->second;
    VCAM_NOTE(": 'Session counter decremented'");
    return false;
}

void CommunicationServiceServer::setWriter(ConnectionT peer) {
    VCAM_NOTE(": 'client=%p'", static_cast<void*>(peer));
    {
        std::lock_guard lock(writerMutex_);
        writer_ = peer;
    }
    onReaderListUpdated();
    std::vector<std::string> names;
    {
        std::lock_guard lock(sessionsMutex_);
        for (auto& [name, count] : sessions_)
            names.push_back(name);
    }
    for (auto& name : names)
        sendSessionStatusToWriter(true, name);
}

bool CommunicationServiceServer::addReader(ConnectionT peer) {
    VCAM_NOTE(": 'client=%p'", static_cast<void*>(peer));
    std::lock_guard lock(readersMutex_);
    return readers_.try_emplace(peer, std::string()).second;
}

uint64_t CommunicationServiceServer::activeReaderCount() {
    std::lock_guard lock(readersMutex_);
    uint64_t count = 0;
    for (auto& [peer, name] : readers_)
        if (!name.empty())
            ++count;
    return count;
}

bool CommunicationServiceServer::hasWriter() {
    std::lock_guard lock(writerMutex_);
    return writer_ != nullptr;
}

void CommunicationServiceServer::onReaderListUpdated() {
    VCAM_TRACE("");
    checkDemoFrameEmiter();
    if (!hasWriter()) {
        VCAM_TRACE(": 'Writer list is empty'");
        return;
    }
    uint64_t count = activeReaderCount();
    XpcPtr message{xpc_dictionary_create(nullptr, nullptr, 0)};
    if (!message) {
        VCAM_NOTE(": 'Can't build readerListUpdate msg'");
        return;
    }
    xpc_dictionary_set_int64(message.get(), KEY_COMMAND, int64_t(Commands::READER_LIST_UPDATED));
    xpc_dictionary_set_uint64(message.get(), KEY_COUNT, count);
    VCAM_TRACE("");
    std::lock_guard lock(writerMutex_);
    if (writer_) {
        xpc_connection_send_message(writer_, message.get());
        VCAM_TRACE(": 'Success on send msg!'");
    } else {
        VCAM_NOTE(": 'Failure on send msg!'");
    }
}

void CommunicationServiceServer::checkDemoFrameEmiter() {
    VCAM_TRACE("");
    if (!demoFrameWriter_)
        return;
    if (hasWriter())
        demoFrameWriter_->stop();
    else if (activeReaderCount() > 0)
        demoFrameWriter_->start();
    else
        demoFrameWriter_->stop();
}

void CommunicationServiceServer::replyVCameraFormats(ConnectionT peer, xpc_object_t query) {
    VCAM_NOTE(": 'connection=%p'", static_cast<void*>(peer));
    XpcPtr reply{xpc_dictionary_create_reply(query)};
    if (!reply) {
        // A query sent without waiting still gets its answer as a plain message.
        reply.reset(xpc_dictionary_create(nullptr, nullptr, 0));
    }
    XpcPtr element{xpc_dictionary_create(nullptr, nullptr, 0)};
    xpc_dictionary_set_uint64(element.get(), KEY_WIDTH, format_.width);
    xpc_dictionary_set_uint64(element.get(), KEY_HEIGHT, format_.height);
    xpc_dictionary_set_uint64(element.get(), KEY_FPS, format_.fps);
    xpc_dictionary_set_uint64(element.get(), KEY_PIXEL_FORMAT, format_.pixelFormat);
    xpc_object_t elements[] = {element.get()};
    XpcPtr list{xpc_array_create(elements, 1)};
    xpc_dictionary_set_int64(reply.get(), KEY_COMMAND, int64_t(Commands::VCAMERA_FORMATS));
    xpc_dictionary_set_value(reply.get(), KEY_FORMAT_LIST, list.get());
    xpc_connection_send_message(peer, reply.get());
}

void CommunicationServiceServer::forwardToReaders(xpc_object_t message) {
    // The same message, holding the same surface, goes to every active reader.
    std::lock_guard lock(readersMutex_);
    for (auto& [reader, name] : readers_)
        if (!name.empty())
            xpc_connection_send_message(reader, message);
}

void CommunicationServiceServer::onVideoFrame(xpc_object_t message) {
    VCAM_TRACE("");
    forwardToReaders(message);
}

void CommunicationServiceServer::onDemoVideoFrame(xpc_object_t message) {
    VCAM_TRACE(": 'event=%p'", static_cast<void*>(message));
    if (message)
        forwardToReaders(message);
}

void CommunicationServiceServer::sendToWriter(xpc_object_t message) {
    std::lock_guard lock(writerMutex_);
    if (writer_)
        xpc_connection_send_message(writer_, message);
    else
        VCAM_TRACE(": 'Writer list is empty'");
}

void CommunicationServiceServer::sendSessionStatusToWriter(bool started, const std::string& sessionName) {
    XpcPtr message{xpc_dictionary_create(nullptr, nullptr, 0)};
    if (!message) {
        VCAM_ERROR(": ERROR: 'Can't to create msgObj!'");
        return;
    }
    xpc_dictionary_set_int64(message.get(), KEY_COMMAND, int64_t(Commands::READER_SESSION_STATUS));
    xpc_dictionary_set_bool(message.get(), KEY_STARTED, started);
    xpc_dictionary_set_string(message.get(), KEY_SESSION_NAME, sessionName.c_str());
    std::lock_guard lock(writerMutex_);
    if (writer_)
        xpc_connection_send_message(writer_, message.get());
    else
        VCAM_ERROR(": ERROR: 'Can't send msg to writers!'");
}

void CommunicationServiceServer::tellWriterSessionEnded(const std::string& sessionName) {
    // Without a writer nobody needs telling: that is no failure to send.
    if (hasWriter())
        sendSessionStatusToWriter(false, sessionName);
}

void CommunicationServiceServer::connectionLost(ConnectionT peer) {
    VCAM_NOTE(": 'client=%p'", static_cast<void*>(peer));
    std::lock_guard control(controlMutex_);
    VCAM_TRACE(": 'Try to find writer...'");
    bool wasWriter;
    {
        std::lock_guard lock(writerMutex_);
        wasWriter = writer_ == peer;
        if (wasWriter)
            writer_ = nullptr;
    }
    if (wasWriter) {
        VCAM_NOTE(": 'Writer cleared!'");
        checkDemoFrameEmiter();
    }
    // A connection that subscribed in both roles leaves the readers too: the
    // connection is released after this, and frames must never go to it.
    VCAM_TRACE(": 'Try to find reader...'");
    std::string name;
    bool wasReader;
    {
        std::lock_guard lock(readersMutex_);
        auto it = readers_.find(peer);
        wasReader = it != readers_.end();
        if (wasReader) {
            name = it->second;
            readers_.erase(it);
        }
    }
    if (!name.empty() && leaveSession(name))
        tellWriterSessionEnded(name);
    if (wasReader)
        onReaderListUpdated();
    else if (!wasWriter)
        VCAM_ERROR(": ERROR: 'Connection of an anonymous client lost'");
}

}  // namespace VCam::Infrastructure
