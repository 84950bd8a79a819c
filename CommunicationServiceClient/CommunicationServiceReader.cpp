#include "CommunicationServiceClient/internal/CommunicationServiceReader.h"

#include <stdexcept>

#include "CommunicationServiceClient/RelayLog.h"
#include "platform/iosurface/IOSurface.h"

namespace VCam::Infrastructure {

using namespace Constants::Relay;

namespace {

// A surface locked read-only for one message.
struct LockedSurface {
    IOSurfaceRef surface;
    ~LockedSurface() {
        IOSurfaceUnlock(surface, kIOSurfaceLockReadOnly, nullptr);
        CFRelease(surface);
    }
};

}  // namespace

CommunicationServiceReader::CommunicationServiceReader(ConnectionHandle c, std::string_view name,
                                                       CommunicationServiceReaderProfile p, SurfaceLookup lookup)
    : CommunicationServiceBase(std::move(c), false),
      sessionName_(name),
      lookup_(lookup ? std::move(lookup) : SurfaceLookup(IOSurfaceLookupFromXPCObject)),
      profile_(std::move(p)) {
    VCAM_TRACE("");
}

CommunicationServiceReader::~CommunicationServiceReader() {
    VCAM_TRACE("");
    // Stop deliveries before the profile (and its callback) goes. The
    // connection stays in place meanwhile: one that lost its relay
    // subscribes again from its delivery thread.
    if (connection_)
        connection_->cancel();
}

bool CommunicationServiceReader::connectToService() {
    VCAM_TRACE("");
    return CommunicationServiceBase::connectToService();
}

bool CommunicationServiceReader::getFormats(Types::VideoFormatList& formats) {
    VCAM_TRACE("");
    return CommunicationServiceBase::getFormats(formats);
}

bool CommunicationServiceReader::startSession() {
    VCAM_TRACE("");
    std::lock_guard lock(sessionMutex_);
    if (!sendSessionStatus(true)) {
        VCAM_NOTE("");
        return false;
    }
    sessionRunning_ = true;
    return true;
}

bool CommunicationServiceReader::stopSession() {
    VCAM_TRACE("");
    std::lock_guard lock(sessionMutex_);
    if (!sendSessionStatus(false)) {
        VCAM_NOTE("");
        return false;
    }
    sessionRunning_ = false;
    return true;
}

void CommunicationServiceReader::onConnectionInterrupted() {
    std::lock_guard lock(sessionMutex_);
    subscribe();
    if (sessionRunning_)
        sendSessionStatus(true);
}

// Writes no log line: its callers trace under their own names.
bool CommunicationServiceReader::sendSessionStatus(bool started) {
    XpcPtr message{xpc_dictionary_create(nullptr, nullptr, 0)};
    if (!message)
        return false;
    xpc_dictionary_set_int64(message.get(), KEY_COMMAND, int64_t(Types::Commands::READER_SESSION_STATUS));
    xpc_dictionary_set_bool(message.get(), KEY_STARTED, started);
    xpc_dictionary_set_string(message.get(), KEY_SESSION_NAME, sessionName_.c_str());
    sendMessage(message.get());
    return true;
}

void CommunicationServiceReader::processMessageImpl(Types::Commands command, xpc_object_t message) {
    VCAM_TRACE(": 'cmd=%d, event=%p'", int(command), static_cast<void*>(message));
    if (command != Types::Commands::WRITE_VIDEOFRAME)
        return;
    VCAM_TRACE(": 'WRITE_VIDEOFRAME msg'");
    xpc_object_t frameObject = xpc_dictionary_get_value(message, KEY_FRAME);
    if (!frameObject)
        VCAM_ERROR(": ERROR: 'Can't parse a videoframe!'");
    // The lookup checks the seals and that the real allocation holds the frame
    // the message describes, so nothing below reads past the mapping.
    IOSurfaceRef surface = frameObject ? lookup_(frameObject) : nullptr;
    if (!surface) {
        VCAM_ERROR(": ERROR: 'Can't to lookup a surface from msg'");
        return;
    }
    if (IOSurfaceLock(surface, kIOSurfaceLockReadOnly, nullptr) != kIOReturnSuccess) {
        VCAM_ERROR(": ERROR: 'Can't lock the surface'");
        CFRelease(surface);
        return;
    }
    // Unlocked and released when this message is done, whichever way it ends.
    const LockedSurface locked{surface};
    Types::VideoFrame frame;
    // The bytes stay the surface's: they are lent for the callback alone, which
    // copies what it needs later.
    frame.data = std::shared_ptr<uint8_t>(static_cast<uint8_t*>(IOSurfaceGetBaseAddress(surface)), [](uint8_t*) {});
    frame.format.pixelFormat = IOSurfaceGetPixelFormat(surface);
    frame.format.width = IOSurfaceGetWidth(surface);
    frame.format.height = IOSurfaceGetHeight(surface);
    frame.format.fps = 0;
    try {
        frame.size =
            frame.format.width * size_t(Types::getPixelFormatSize(frame.format.pixelFormat)) * frame.format.height;
    } catch (const std::out_of_range&) {
        VCAM_ERROR(": ERROR: 'Unknown pixel format %u'", frame.format.pixelFormat);
        return;
    }
    if (frame.size > IOSurfaceGetAllocSize(surface)) {
        VCAM_ERROR(": ERROR: 'Surface is smaller than its frame'");
        return;
    }

    VCAM_TRACE(": 'Fire callback!'");
    try {
        profile_.frameCallback(frame);
    } catch (...) {
        VCAM_ERROR(": ERROR: 'Frame callback failed'");
    }
    VCAM_TRACE(": 'Callback returned'");
    VCAM_TRACE(": 'Release the data'");
}

}  // namespace VCam::Infrastructure
