// The two roles of the frame relay protocol, as the plug-in (reader) and the
// application (writer) use them. Nothing here throws: operations return a
// success flag and write to the system log.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>

#include "CommunicationServiceClient/Types.h"

namespace VCam::Infrastructure {

class ICommunicationServiceClient {
public:
    class ICommunicationServiceProfile {
    public:
        virtual ~ICommunicationServiceProfile() = default;
        virtual bool isValid() const = 0;
    };

    virtual ~ICommunicationServiceClient() = default;
    // Installs the event handler, opens the connection and subscribes. Call once.
    virtual bool connectToService() = 0;
    // Asks the relay for its formats, waiting for the reply.
    virtual bool getFormats(Types::VideoFormatList& formats) = 0;
};

class ICommunicationServiceReader : public ICommunicationServiceClient {
public:
    class CommunicationServiceReaderProfile : public ICommunicationServiceProfile {
    public:
        // Runs on the connection's delivery thread, one frame at a time. The
        // frame's bytes are the relayed surface's, valid only during the call:
        // a callback that needs the picture later copies it.
        std::function<void(const Types::VideoFrame&)> frameCallback;
        bool isValid() const override { return bool(frameCallback); }
    };

    virtual bool startSession() = 0;
    virtual bool stopSession() = 0;
};

class ICommunicationServiceWriter : public ICommunicationServiceClient {
public:
    class CommunicationServiceWriterProfile : public ICommunicationServiceProfile {
    public:
        // Both run on the connection's delivery thread.
        std::function<void(uint64_t count)> readerListUpdatedCallback;
        std::function<void(bool started, std::string_view sessionName)> sessionStatusCallback;
        // Optional. When set, the writer asks the relay for its formats every few seconds
        // once connected and reports whether it answers: first after the first question,
        // then on every change (gone, never answering, stuck; back). It runs on the
        // delivery thread or on the writer's own, one call at a time, never after the
        // writer's destruction began.
        std::function<void(bool answers)> relayAnswersCallback;
        bool isValid() const override { return readerListUpdatedCallback && sessionStatusCallback; }
    };

    // Copies the frame into a shared surface of the writer's pool and sends it.
    virtual bool writeFrame(const Types::VideoFrame& frame) = 0;
};

namespace Builders {

// Empty on an invalid profile or when no connection can be made; the result
// is not connected yet.
std::unique_ptr<ICommunicationServiceReader> createCommunicationServiceClientReader(
    ICommunicationServiceReader::CommunicationServiceReaderProfile profile, std::string_view sessionName);
std::unique_ptr<ICommunicationServiceWriter> createCommunicationServiceClientWriter(
    ICommunicationServiceWriter::CommunicationServiceWriterProfile profile);

}  // namespace Builders
}  // namespace VCam::Infrastructure
