// The virtual-camera writer over the relay protocol's writer role.
#pragma once
#include <functional>
#include <mutex>

#include "CommunicationServiceClient/ICommunicationServiceClient.h"
#include "CommunicationServiceClient/IVirtualCamService.h"

namespace VCam::Infrastructure {

class CommunicationServiceClientWriter : public IVirtualCamService {
public:
    CommunicationServiceClientWriter();
    ~CommunicationServiceClientWriter() override;

    bool install() override { return true; }
    bool isInstalled() override { return true; }
    bool start(SessionCallback sessionCallback) override;
    bool setFormat(const VirtualCamFormat&) override { return false; }
    bool getFormat(VirtualCamFormat&) override { return false; }
    bool writeFrame(std::shared_ptr<uint8_t> data, unsigned long size) override;
    void setRelayCallback(RelayCallback relayCallback) override { relayCallback_ = std::move(relayCallback); }

private:
    bool sendFrame(std::shared_ptr<uint8_t> data, unsigned long size);
    bool sendFrameStub(std::shared_ptr<uint8_t> data, unsigned long size);
    void onReaderListChanged(uint64_t count);
    void onSessionStatusChanged(bool started, std::string_view name);

    using FrameSender = std::function<bool(std::shared_ptr<uint8_t>, unsigned long)>;

    Types::VideoFrame frame_;
    // sendFrame while readers run a session, else sendFrameStub; switched on the
    // relay's thread while writeFrame runs on the processing thread.
    FrameSender frameSender_;
    std::unique_ptr<ICommunicationServiceWriter> writer_;
    uint64_t readerCount_ = 0;
    SessionCallback sessionCallback_;
    // Set before start, so before the relay's threads run that call it.
    RelayCallback relayCallback_;
    // Guards the switch of frameSender_ and the copy writeFrame takes of it.
    std::mutex senderMutex_;
};

}  // namespace VCam::Infrastructure
