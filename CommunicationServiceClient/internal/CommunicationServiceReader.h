// The reader role: receives frames, reports its consumer session.
#pragma once
#include <functional>
#include <mutex>
#include <string>

#include "CommunicationServiceClient/internal/CommunicationServiceBase.h"
#include "platform/iosurface/SurfaceCache.h"

namespace VCam::Infrastructure {

class CommunicationServiceReader : CommunicationServiceBase, public ICommunicationServiceReader {
public:
    // The surface a frame message names, as IOSurfaceLookupFromXPCObject gives it (the
    // caller releases it); null for none.
    using SurfaceLookup = std::function<IOSurfaceRef(xpc_object_t)>;

    // Without a lookup the reader keeps its own mappings of the surfaces it receives.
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
    bool isNewerFrame(IOSurfaceRef surface);

    std::string sessionName_;
    // Whether this reader's session runs, as last told; kept with the sends
    // so that a re-subscription after an interruption tells the truth.
    std::mutex sessionMutex_;
    bool sessionRunning_ = false;
    // Touched on the delivery thread only.
    QuorIOSurface::SurfaceCache surfaces_;
    SurfaceLookup lookup_;
    uint64_t lastWriter_ = 0;
    uint32_t lastSeed_ = 0;
    CommunicationServiceReaderProfile profile_;
};

}  // namespace VCam::Infrastructure
