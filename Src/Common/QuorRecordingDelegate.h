#pragma once
// The host's own capture, started, stopped and asked for a still image by a lens.

namespace BV {

class QuorRecordingDelegate {
public:
    virtual ~QuorRecordingDelegate() = default;
    virtual void startQuorRecording() = 0;
    virtual void stopQuorRecording() = 0;
    virtual void captureQuorImage() = 0;
};

}  // namespace BV
