/*
 * Reports resizes of watched objects without consuming the event, and formats durations as times
 * of day.
 */
#include "app/Application/UiHelpers.h"

#include <QEvent>
#include <QTime>

namespace VCam {

bool ResizeHelper::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Resize)
        emit resized();
    return QObject::eventFilter(watched, event);
}

QString DisplayHelper::timeToString(int msecs, const QString& format) const {
    constexpr int MSECS_PER_DAY = 86400000;
    // 86399999 is the last value accepted, 23:59:59.999.
    if (msecs < 0 || msecs >= MSECS_PER_DAY)
        return {};
    return QTime::fromMSecsSinceStartOfDay(msecs).toString(format);
}

}  // namespace VCam
