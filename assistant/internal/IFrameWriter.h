// The demonstration frame emitter: hands one prepared frame message to its
// callback about every 33 ms while started.
#pragma once
#include <functional>
#include <memory>

#include "platform/xpc/xpc.h"

namespace VCam::Infrastructure {

class IFrameWriter {
public:
    using FrameReadyCallback = std::function<void(xpc_object_t message)>;
    virtual ~IFrameWriter() = default;
    virtual void start() = 0;
    virtual void stop() = 0;
};

namespace Builders {

// Empty for an empty callback.
std::unique_ptr<IFrameWriter> createFrameWriter(IFrameWriter::FrameReadyCallback callback);

}  // namespace Builders
}  // namespace VCam::Infrastructure
