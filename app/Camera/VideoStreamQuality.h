#pragma once
// A capture resolution and frame rate, and its text form "%1x%2 %3 FPS".

#include <QMetaType>
#include <QSize>
#include <QString>

#include "app/Camera/NamedMetaType.h"

namespace VCam {

class VideoStreamQuality {
public:
    VideoStreamQuality() = default;
    // A frame rate of -1 means any frame rate to a grabber's resolution change.
    VideoStreamQuality(int width, int height, int fps) : width_(width), height_(height), fps_(fps) {}
    VideoStreamQuality(QSize size, int fps) : width_(size.width()), height_(size.height()), fps_(fps) {}
    // A text that does not parse gives 0, 0, 0.
    explicit VideoStreamQuality(const QString& text);

    QString toString() const;
    bool isValid() const { return width_ > 0 && height_ > 0 && fps_ > 0; }
    int getWidth() const { return width_; }
    int getHeight() const { return height_; }
    int getFps() const { return fps_; }
    QSize getSize() const { return {width_, height_}; }
    friend bool operator==(const VideoStreamQuality&, const VideoStreamQuality&) = default;

private:
    int width_ = 0;
    int height_ = 0;
    int fps_ = 0;
};

}  // namespace VCam

QUOR_DECLARE_METATYPE_NAMED(VCam::VideoStreamQuality, "VideoStreamQuality")
