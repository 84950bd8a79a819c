/*
 * Looks capture formats up by size and frame rate: getFormat wants a match in the stream's own
 * list, while getPreferredFormatIndex settles for the nearest one in a given list.
 */
#include "app/Camera/FrameStream.h"

#include <QDebug>

namespace VCam {

void IFrameStream::setAspectRatio(float) { qCritical() << "setAspectRatio is not supported"; }

IFrameStream::Format IFrameStream::getFormat(QSize size, int fps) const {
    for (const auto& f : formats_)
        if (f.width == size.width() && f.height == size.height() && (fps == -1 || f.maxFps == -1 || f.maxFps == fps))
            return f;
    return INVALID_FORMAT;
}

namespace CameraUtils {

int getPreferredFormatIndex(const std::vector<IFrameStream::Format>& formats, int width, int height, double fps) {
    int bestIndex = -1, bestWidth = 0, bestHeight = 0;
    int64_t bestArea = 0;
    double bestFps = 0.0;
    auto take = [&](const IFrameStream::Format& f) {
        bestIndex = f.index;
        bestWidth = f.width;
        bestHeight = f.height;
        bestArea = int64_t(f.width) * f.height;
        bestFps = f.maxFps;
    };
    // At equal area a format wins only if its rate lies on the wished side of the held one: with
    // 30 wished and 60 held, 30 replaces it, and then nothing more does.
    auto tieBreak = [&](const IFrameStream::Format& f) {
        if (fps > bestFps && f.maxFps > bestFps)
            take(f);
        else if (fps < bestFps && f.maxFps < bestFps)
            take(f);
    };
    for (const auto& f : formats) {
        if (!f.isValid())
            continue;
        const int64_t area = int64_t(f.width) * f.height;
        const bool exact = f.width == width && f.height == height;
        const bool bestExact = bestWidth == width && bestHeight == height;
        if (exact) {
            if (!bestExact)
                take(f);
            else
                tieBreak(f);
        } else if (bestExact) {
            continue;
        } else if (bestWidth < width || bestHeight < height) {
            // While the held format is too small in either side, the larger area wins; once it
            // covers the wish, smaller areas that still exceed both sides win. For 1280x720, the
            // list 640x480, 1920x1080, 1600x900 ends at 1600x900.
            if (area > bestArea)
                take(f);
            else if (area == bestArea)
                tieBreak(f);
        } else if (f.width > width && f.height > height) {
            if (area < bestArea)
                take(f);
            else if (area == bestArea)
                tieBreak(f);
        }
    }
    return bestIndex;
}

}  // namespace CameraUtils
}  // namespace VCam
