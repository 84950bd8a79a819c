/*
 * Converts between a quality and its text: "1280x720 30 FPS" parses to 1280, 720 and 30.
 */
#include "app/Camera/VideoStreamQuality.h"

#include <QStringList>

namespace VCam {

VideoStreamQuality::VideoStreamQuality(const QString& text) {
    static const QString SUFFIX = QStringLiteral(" FPS");
    if (!text.endsWith(SUFFIX, Qt::CaseSensitive))
        return;
    // Empty parts are kept, so a doubled space gives three parts and is refused.
    const QStringList parts = text.left(text.size() - SUFFIX.size()).split(' ', Qt::KeepEmptyParts);
    if (parts.size() != 2)
        return;
    const QStringList size = parts[0].split('x', Qt::KeepEmptyParts, Qt::CaseSensitive);
    if (size.size() != 2)
        return;
    // toInt() gives 0 for a part that is no number.
    width_ = size[0].toInt();
    height_ = size[1].toInt();
    fps_ = parts[1].toInt();
}

QString VideoStreamQuality::toString() const {
    return QStringLiteral("%1x%2 %3 FPS").arg(width_).arg(height_).arg(fps_);
}

}  // namespace VCam
