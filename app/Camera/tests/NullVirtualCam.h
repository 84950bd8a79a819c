#pragma once
// A virtual camera that takes every frame and keeps nothing: for tests of the
// worker that do not look at what reaches the relay.

#include <memory>

#include "CommunicationServiceClient/IVirtualCamService.h"

namespace VCam::Testing {

class NullVirtualCam : public VCam::IVirtualCamService {
public:
    bool install() override { return true; }
    bool isInstalled() override { return true; }
    bool start(SessionCallback) override { return true; }
    bool setFormat(const VCam::VirtualCamFormat&) override { return false; }
    bool getFormat(VCam::VirtualCamFormat&) override { return false; }
    bool writeFrame(std::shared_ptr<uint8_t>, unsigned long) override { return true; }
};

}  // namespace VCam::Testing
