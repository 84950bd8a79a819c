#pragma once
// A capture resolution and frame rate, and its text form "%1x%2 %3 FPS".

#include <QMetaType>
#include <QSize>
#include <QString>

namespace VCam {

class VideoStreamQuality {
public:
    VideoStreamQuality() = default;
    // A frame rate of -1 means any frame rate to a grabber's resolution change.
    VideoStreamQuality(int width, int height, int fps) : width(width), height(height), fps(fps) {}
    VideoStreamQuality(QSize size, int fps) : width(size.width()), height(size.height()), fps(fps) {}
    // A text that does not parse gives 0, 0, 0.
    explicit VideoStreamQuality(const QString& text);

    QString toString() const;
    bool isValid() const { return width > 0 && height > 0 && fps > 0; }
    int getWidth() const { return width; }
    int getHeight() const { return height; }
    int getFps() const { return fps; }
    QSize getSize() const { return {width, height}; }
    friend bool operator==(const VideoStreamQuality&, const VideoStreamQuality&) = default;

private:
    int width = 0;
    int height = 0;
    int fps = 0;
};

}  // namespace VCam

Q_DECLARE_METATYPE(VCam::VideoStreamQuality)
