// The writer role: sends frames, learns the reader count and the sessions.
#pragma once
#include <atomic>
#include <set>
#include <string>

#include "CommunicationServiceClient/internal/CommunicationServiceBase.h"
#include "platform/iosurface/SurfacePool.h"

namespace VCam::Infrastructure {

class CommunicationServiceWriter : public CommunicationServiceBase, public ICommunicationServiceWriter {
public:
    CommunicationServiceWriter(ConnectionHandle connection, CommunicationServiceWriterProfile profile);
    ~CommunicationServiceWriter() override;

    bool connectToService() override;
    bool getFormats(Types::VideoFormatList& formats) override;
    bool writeFrame(const Types::VideoFrame& frame) override;

private:
    void processMessageImpl(Types::Commands command, xpc_object_t message) override;
    void onConnectionInterrupted() override;

    CommunicationServiceWriterProfile profile_;
    std::unique_ptr<QuorIOSurface::SurfacePool> pool_;  // used by writeFrame alone
    // Readers the relay sends each frame to, as it last said: the pool picks
    // the surface to write by it.
    std::atomic<uint64_t> readerCount_{0};
    // Sessions the relay reported running (touched on the delivery thread
    // only): when the relay goes away they have ended as far as this writer
    // can know, and a new relay reports them again.
    std::set<std::string> runningSessions_;
};

}  // namespace VCam::Infrastructure
