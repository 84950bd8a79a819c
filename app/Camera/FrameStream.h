#pragma once
// A frame source of a stream grabber: it fills a newest-frame slot at its own
// pace; the grabber pulls that slot on its timer. Also the capture format
// record and the rule that picks a device's preferred format.

#include <QImage>
#include <QMetaType>
#include <QSize>
#include <cstdint>
#include <string>
#include <vector>

namespace VCam {

class IFrameStream {
public:
    // One capture format of a device; maxFps -1 stands for any frame rate in comparisons.
    struct Format {
        int32_t index = -1;
        int32_t width = 0;
        int32_t height = 0;
        int32_t minFps = 0;
        int32_t maxFps = 0;

        bool isValid() const { return index >= 0 && width > 0 && height > 0 && minFps > 0 && maxFps >= minFps; }
        bool isSameSize(const Format& other) const { return width == other.width && height == other.height; }
        bool isSameFps(const Format& other) const {
            return other.maxFps == -1 || maxFps == -1 || maxFps == other.maxFps;
        }
        int32_t getArea() const { return width * height; }
        // index and minFps take no part.
        bool operator==(const Format& other) const { return isSameSize(other) && isSameFps(other); }
    };
    static constexpr Format INVALID_FORMAT{-1, 0, 0, 0, 0};

    struct Frame {
        QImage image;  // null before the first frame
        double timestamp = 0;
        bool restartRequired = false;  // the stream stopped by itself and must be reopened
    };

    virtual ~IFrameStream() = default;
    virtual void setSource(const std::string& name) = 0;
    virtual std::string getSource() const = 0;
    virtual bool openStream() = 0;
    virtual void closeStream() = 0;
    virtual Frame getNextFrame() = 0;
    virtual float getFrameRate() const = 0;
    virtual std::vector<Format> getAvailableFormats() const = 0;
    virtual void setFormat(const Format& format) = 0;
    virtual const Format& getActiveFormat() const = 0;
    virtual void pauseStream() {}
    virtual void resumeStream() {}
    virtual void setAspectRatio(float ratio);
    // Why the last open failed or the stream stopped by itself, as the device
    // tells it; empty while it runs or when the device gives no reason.
    virtual std::string failureReason() const { return {}; }

    // The first format of that size and, unless fps is -1, of that frame rate
    // (a maxFps of -1 matches any); the invalid format when none.
    Format getFormat(QSize size, int fps) const;

protected:
    std::vector<Format> formats_;
};

namespace CameraUtils {

// The device format closest to the wished size and frame rate, in one pass
// over the list in its order; -1 for a list without a valid format.
int getPreferredFormatIndex(const std::vector<IFrameStream::Format>& formats, int width, int height, double fps);

}  // namespace CameraUtils
}  // namespace VCam

Q_DECLARE_METATYPE(VCam::IFrameStream::Format)
Q_DECLARE_METATYPE(std::vector<VCam::IFrameStream::Format>)
