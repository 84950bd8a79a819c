#pragma once
// Animated GIFs and the AVI banner clip, encoded with FFmpeg.

#include <QImage>
#include <QString>
#include <vector>

namespace UiResources {

// Both return false (after logging why) when the file cannot be written.
bool writeGif(const QString& path, const std::vector<QImage>& frames, int framesPerSecond);
bool writeAvi(const QString& path, const std::vector<QImage>& frames, int framesPerSecond);

}  // namespace UiResources
