// The reader role: receives frames, reports its consumer session.
#pragma once
#include <functional>
#include <mutex>
#include <string>

#include "CommunicationServiceClient/internal/CommunicationServiceBase.h"
#include "platform/iosurface/IOSurface.h"

namespace VCam::Infrastructure {

class CommunicationServiceReader : CommunicationServiceBase, public ICommunicationServiceReader {
public:
    // The surface a frame message names, as IOSurfaceLookupFromXPCObject gives it (the
    // caller releases it); null for none.
    using SurfaceLookup = std::function<IOSurfaceRef(xpc_object_t)>;

    // Without a lookup the reader maps each frame's surface with IOSurfaceLookupFromXPCObject.
    CommunicationServiceReader(ConnectionHandle connection, std::string_view sessionName,
                               CommunicationServiceReaderProfile profile, SurfaceLookup lookup = {});
    ~CommunicationServiceReader() override;

    bool connectToService() override;
    bool getFormats(Types::VideoFormatList& formats) override;
    bool startSession() override;
    bool stopSession() override;

private:
    void processMessageImpl(Types::Commands command, xpc_object_t message) override;
    void onConnectionInterrupted() override;
    bool sendSessionStatus(bool started);

    std::string sessionName_;
    // Whether this reader's session runs, as last told; kept with the sends
    // so that a re-subscription after an interruption tells the truth.
    std::mutex sessionMutex_;
    bool sessionRunning_ = false;
    SurfaceLookup lookup_;
    CommunicationServiceReaderProfile profile_;
};

}  // namespace VCam::Infrastructure
