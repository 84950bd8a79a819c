// The application's output to the virtual camera.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace VCam {

struct VirtualCamFormat {
    uint32_t width = 0;
    uint32_t height = 0;
};

class IVirtualCamService {
public:
    using SessionCallback = std::function<void(bool started, const std::string& sessionName)>;
    using RelayCallback = std::function<void(bool answers)>;

    virtual ~IVirtualCamService() = default;
    virtual bool install() = 0;
    virtual bool isInstalled() = 0;
    // Subscribes as the relay's writer; the callback runs on the relay
    // connection's thread.
    virtual bool start(SessionCallback sessionCallback) = 0;
    virtual bool setFormat(const VirtualCamFormat& format) = 0;
    virtual bool getFormat(VirtualCamFormat& format) = 0;
    // Sends one packed 1280x720 RGB frame while a reader runs a session;
    // false when the frame was dropped.
    virtual bool writeFrame(std::shared_ptr<uint8_t> data, unsigned long size) = 0;
    // Before start: told whether the relay answers, once it is first asked and then on
    // every change, on a relay connection's thread. An output that has no relay tells nothing.
    virtual void setRelayCallback(RelayCallback) {}
};

namespace Builders {

std::shared_ptr<IVirtualCamService> createVirtualCamService(std::wstring_view applicationFolder);

}  // namespace Builders
}  // namespace VCam
