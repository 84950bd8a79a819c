// The writer role: sends frames, learns the reader count and the sessions.
#pragma once
#include <set>
#include <string>

#include "CommunicationServiceClient/internal/CommunicationServiceBase.h"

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
    // Sessions the relay reported running (touched on the delivery thread
    // only): when the relay goes away they have ended as far as this writer
    // can know, and a new relay reports them again.
    std::set<std::string> runningSessions_;
};

}  // namespace VCam::Infrastructure
