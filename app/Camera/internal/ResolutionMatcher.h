#pragma once
// Compares the camera's formats with the formats the output can take and
// enables or disables the latter. The output here is the fixed 1280x720
// picture at 30 frames per second.

#include <QSize>
#include <vector>

#include "app/Camera/FrameStream.h"

namespace VCam {

class ResolutionMatcher {
public:
    virtual ~ResolutionMatcher() = default;
    virtual QSize getActiveSize() const = 0;
    virtual void setFormatEnabled(const IFrameStream::Format& format, bool enabled) = 0;

    void changeSourceFormats(const std::vector<IFrameStream::Format>& formats);
    void matchFormats();
    bool isSupportedResolution(QSize size) const;
    void banFormat(const IFrameStream::Format& format) { setFormatEnabled(format, false); }
    void unbanFormat(const IFrameStream::Format& format) { setFormatEnabled(format, true); }
    void unbanDefaultFormat();

protected:
    std::vector<IFrameStream::Format> sourceFormats_;
    std::vector<IFrameStream::Format> outputFormats_;  // in order of preference; the first is the default
};

class MacResolutionMatcher : public ResolutionMatcher {
public:
    MacResolutionMatcher() { outputFormats_ = {{-1, 1280, 720, 30, 30}}; }
    QSize getActiveSize() const override { return {1280, 720}; }
    void setFormatEnabled(const IFrameStream::Format&, bool) override {}
};

}  // namespace VCam
