#pragma once
// The face detectors' converter of the camera's frames into their detection picture,
// made and drawn once beside a lens switch on the processing thread's context. Converters
// of one format on one context share their programs, and with them the software
// rasterizer's code compiled at their first draws, while one of them lives: kept here,
// it lets a face lens's first detection (in that lens's frame) link and compile nothing.
// Lives on the processing thread.

#include <memory>

namespace BV {
class RGB2NV21Convertor;
}

namespace VCam {

class DetectionConverterWarmup {
public:
    DetectionConverterWarmup();
    ~DetectionConverterWarmup();
    DetectionConverterWarmup(const DetectionConverterWarmup&) = delete;
    DetectionConverterWarmup& operator=(const DetectionConverterWarmup&) = delete;

    // Makes the converter and draws each of the read-backs the detectors use once, on the
    // context current now; later calls do nothing. Throws what the converter throws (its
    // shaders' files unreadable): then no converter is kept.
    void warm();
    bool tried() const { return tried_; }
    bool warmed() const { return converter_ != nullptr; }

private:
    std::unique_ptr<BV::RGB2NV21Convertor> converter_;
    bool tried_ = false;
};

}  // namespace VCam
