/*
 * Holds what the reader and writer roles share: one XPC connection, the subscription, the format
 * query and the sorting of incoming events. connectToService installs the handler, resumes the
 * connection and subscribes. From then on events arrive on the delivery thread, where errors end
 * here or reach onConnectionInterrupted, and valid commands go on to the derived class's
 * processMessageImpl.
 */
#include "CommunicationServiceClient/internal/CommunicationServiceBase.h"

#include "CommunicationServiceClient/internal/FormatParser.h"
#include "CommunicationServiceClient/RelayLog.h"

namespace VCam::Infrastructure {

using namespace Constants::Relay;

ConnectionHandle createConnection() {
    VCAM_NOTE(": 'Connect to '%s''", SERVICE_NAME);
    // A relay started after this program is found when it appears.
    xpc_connection_t c = xpc_connection_create_mach_service(SERVICE_NAME, nullptr, XPC_CONNECTION_WAIT_FOR_SERVICE);
    if (!c) {
        VCAM_ERROR(": ERROR: 'Can't create a service'");
        return nullptr;
    }
    return std::make_unique<XPCConnection>(c);
}

CommunicationServiceBase::CommunicationServiceBase(ConnectionHandle c, bool writer)
    : connection_(std::move(c)), asWriter_(writer) {
    VCAM_TRACE("");
}

// The reader and writer cancel in their own destructors first, because their members and overrides
// are already gone when this body runs.
CommunicationServiceBase::~CommunicationServiceBase() {
    VCAM_TRACE("");
    // Cancelling joins the delivery thread before the members go: no event can
    // reach this object afterwards.
    if (connection_)
        connection_->cancel();
}

bool CommunicationServiceBase::connectToService() {
    VCAM_NOTE(": 'Set eventHandler for xpc events'");
    // The handler must be in place before the resume below, as XPC starts delivering then. It
    // captures a bare this, so the object must outlive deliveries.
    xpc_connection_set_event_handler(connection_->get(), [this](xpc_object_t event) {
        // An exception must not unwind into the XPC runtime that calls this block.
        try {
            xpcMessageHandler(event);
        } catch (...) {
            VCAM_ERROR(": ERROR: 'Unexpected failure while handling a message'");
        }
    });
    xpc_connection_resume(connection_->get());
    return subscribe();
}

// Also called by the derived classes after an interruption, since the restarted relay must be told
// again who is connected. True means the message was handed to XPC, not that the relay accepted
// it.
bool CommunicationServiceBase::subscribe() {
    VCAM_TRACE("");
    XpcPtr message{xpc_dictionary_create(nullptr, nullptr, 0)};
    if (!message) {
        VCAM_ERROR(": ERROR: 'Can't build subscribe msg'");
        return false;
    }
    xpc_dictionary_set_int64(message.get(), KEY_COMMAND, int64_t(Types::Commands::SUBSCRIBE));
    xpc_dictionary_set_bool(message.get(), KEY_AS_WRITER, asWriter_);
    sendMessage(message.get());
    return true;
}

void CommunicationServiceBase::sendMessage(xpc_object_t message) {
    VCAM_TRACE(": 'msg=%p'", static_cast<void*>(message));
    xpc_connection_send_message(connection_->get(), message);
}

bool CommunicationServiceBase::getFormats(Types::VideoFormatList& formats) {
    VCAM_TRACE("");
    XpcPtr query{xpc_dictionary_create(nullptr, nullptr, 0)};
    if (!query) {
        VCAM_ERROR(": ERROR: 'Can't build formatList msg'");
        return false;
    }
    xpc_dictionary_set_int64(query.get(), KEY_COMMAND, int64_t(Types::Commands::GET_VCAMERA_FORMATS));
    // Blocks the calling thread until the relay replies or the connection fails.
    XpcPtr reply{xpc_connection_send_message_with_reply_sync(connection_->get(), query.get())};
    if (!reply) {
        VCAM_ERROR(": ERROR: 'Reply is empty'");
        return false;
    }
    // A lost connection answers with an error object: that is a failure, not
    // an empty list of formats.
    if (xpc_get_type(reply.get()) != XPC_TYPE_DICTIONARY) {
        VCAM_ERROR(": ERROR: 'Reply is an error'");
        return false;
    }
    Types::Command_VCamera_Formats decoded;
    if (!readVCameraFormats(reply.get(), decoded)) {
        VCAM_ERROR(": ERROR: 'Can't parse reply msg'");
        return false;
    }
    // The caller's list is replaced only here, so every failure above leaves it as it was.
    formats = std::move(decoded.formats);
    return true;
}

void CommunicationServiceBase::xpcMessageHandler(xpc_object_t event) {
    VCAM_TRACE(": 'event=%p'", static_cast<void*>(event));
    if (xpc_get_type(event) == XPC_TYPE_ERROR) {
        VCAM_ERROR(": ERROR: 'ERROR with XPC-Event type'");
        // XPC's error events are fixed objects, so comparing pointers tells them apart.
        if (event == XPC_ERROR_CONNECTION_INVALID)
            VCAM_NOTE(": 'XPC connection is lost'");
        // An interrupted connection can still be used and reaches the relay again on the next
        // send, so the derived class gets to restore its state. An invalid one is beyond that and
        // is only logged.
        if (event == XPC_ERROR_CONNECTION_INTERRUPTED) {
            VCAM_NOTE(": 'XPC connection is interrupted'");
            onConnectionInterrupted();
        }
        return;
    }
    processMessage(event);
}

void CommunicationServiceBase::processMessage(xpc_object_t event) {
    VCAM_TRACE(": 'event=%p'", static_cast<void*>(event));
    // A non-dictionary event, or one without the command key, yields 0 and fails the range check
    // below.
    int64_t command = xpc_get_type(event) == XPC_TYPE_DICTIONARY ? xpc_dictionary_get_int64(event, KEY_COMMAND) : 0;
    // The command values run from 1 to 6 without gaps, so this check makes the cast below land on
    // a named command: 0 and 7 are both refused.
    if (command < int64_t(Types::Commands::SUBSCRIBE) || command > int64_t(Types::Commands::WRITE_VIDEOFRAME)) {
        VCAM_ERROR(": ERROR: 'Wrong command!'");
        return;
    }
    VCAM_TRACE(": 'Call impl from child'");
    processMessageImpl(Types::Commands(command), event);
}

}  // namespace VCam::Infrastructure
