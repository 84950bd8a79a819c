#include "CommunicationServiceClient/internal/CommunicationServiceWriter.h"

#include <cstring>
#include <stdexcept>

#include "CommunicationServiceClient/FrameSurface.h"
#include "CommunicationServiceClient/RelayLog.h"
#include "platform/iosurface/IOSurface.h"

namespace VCam::Infrastructure {

using namespace Constants::Relay;

CommunicationServiceWriter::CommunicationServiceWriter(ConnectionHandle c, CommunicationServiceWriterProfile p)
    : CommunicationServiceBase(std::move(c), true), profile_(std::move(p)) {
    VCAM_TRACE("");
}

CommunicationServiceWriter::~CommunicationServiceWriter() {
    VCAM_TRACE("");
    // No callback may run once the profile is gone. The connection stays in
    // place meanwhile: one that lost its relay subscribes again from its
    // delivery thread.
    if (connection_)
        connection_->cancel();
}

bool CommunicationServiceWriter::connectToService() {
    VCAM_TRACE("");
    return CommunicationServiceBase::connectToService();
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
    std::memcpy(IOSurfaceGetBaseAddress(surface), frame.data.get(), frame.size);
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
