/*
 * Draws a busy spinner of two arcs that turn in opposite directions and grow in from nothing. The
 * timer only asks for repaints; the animation state moves forward in paint(), one step a call.
 * Hiding the item kills the timer and zeroes that state, and showing it or changing its size
 * begins the growth again.
 */
#include "app/Application/internal/BusyIndicator.h"

#include <QPainter>
#include <QTimerEvent>
#include <algorithm>
#include <cmath>

namespace VCam {
namespace {

constexpr int UPDATE_INTERVAL_MS = 33;
constexpr float ANGLE_STEP = 11;
constexpr float MAX_SPAN = 216;
constexpr float SPAN_STEP = 71;
constexpr float INNER_START_OFFSET = -18;
constexpr float OUTER_START_OFFSET = 164;
// Both ratios are taken of the item's width, never its height.
constexpr double THICKNESS_OF_WIDTH = 0.07;
constexpr double MARGIN_OF_WIDTH = 0.2386;
constexpr int QT_ANGLE_UNITS = 16;  // the painter's angles are in sixteenths of a degree

}  // namespace

BusyIndicator::BusyIndicator(QQuickItem* parent) : QQuickPaintedItem(parent) {
    setFillColor(Qt::transparent);
    connect(this, &QQuickItem::widthChanged, this, &BusyIndicator::restart);
    connect(this, &QQuickItem::heightChanged, this, &BusyIndicator::restart);
    connect(this, &QQuickItem::visibleChanged, this, &BusyIndicator::onVisibleChanged);
    if (isVisible())
        start();
}

BusyIndicator::~BusyIndicator() = default;

void BusyIndicator::setColor(const QColor& color) {
    if (color == color_)
        return;
    color_ = color;
    update();
    emit colorChanged();
}

void BusyIndicator::start() {
    // -1 means no timer runs, so a second call, such as shown after a resize, doesn't leave two
    // timers going.
    if (timerId_ == -1)
        timerId_ = startTimer(UPDATE_INTERVAL_MS);
}

void BusyIndicator::stop() {
    resetAnimation();
    update();
}

void BusyIndicator::restart() {
    stop();
    start();
}

void BusyIndicator::onVisibleChanged() {
    if (isVisible())
        start();
    else
        stop();
}

void BusyIndicator::resetAnimation() {
    thickness_ = 0;
    span_ = 0;
    angleInner_ = 0;
    angleOuter_ = 0;
    if (timerId_ != -1) {
        killTimer(timerId_);
        timerId_ = -1;
    }
}

void BusyIndicator::timerEvent(QTimerEvent* event) {
    if (event->timerId() == timerId_)
        update();
    QQuickPaintedItem::timerEvent(event);
}

int BusyIndicator::arcThickness() const {
    return std::max(1, static_cast<int>(std::ceil(width() * THICKNESS_OF_WIDTH)));
}

double BusyIndicator::arcGrowPerUpdate() const { return arcThickness() * 33.0 / 100.0; }

int BusyIndicator::arcsMargin() const { return std::max(1, static_cast<int>(std::ceil(width() * MARGIN_OF_WIDTH))); }

void BusyIndicator::paint(QPainter* painter) {
    if (!isVisible())
        return;
    // A repaint from another cause, such as a new colour, also moves the arcs one step.
    angleInner_ += ANGLE_STEP;
    // Wraps to keep the angle under a full turn: 352 + 11 = 363 becomes 3.
    if (angleInner_ >= 360)
        angleInner_ -= 360;
    angleOuter_ -= ANGLE_STEP;
    if (angleOuter_ <= -360)
        angleOuter_ += 360;
    // Grows 71, 142, 213, then is held at 216 from the fourth paint on.
    if (span_ < MAX_SPAN)
        span_ = std::min(span_ + SPAN_STEP, MAX_SPAN);
    // At width 50 the full thickness is ceil(3.5) = 4, reached as 1.32, 2.64, 3.96, 4.
    const int t = arcThickness();
    if (thickness_ < t)
        thickness_ = std::min(thickness_ + arcGrowPerUpdate(), static_cast<double>(t));
    const int m = arcsMargin();

    painter->setRenderHint(QPainter::Antialiasing);
    QPen pen(color_);
    pen.setWidthF(thickness_);
    pen.setCapStyle(Qt::RoundCap);
    painter->setPen(pen);
    const QPointF centre(std::floor(width() / 2) - 0.5, std::floor(height() / 2) - 0.5);
    const auto square = [&centre](double side) {
        return QRectF(centre.x() - side / 2, centre.y() - side / 2, side, side);
    };
    // Positive angles run counter-clockwise in QPainter, so the inner arc turns that way and the
    // outer one clockwise.
    const int spanUnits = static_cast<int>(span_ * QT_ANGLE_UNITS);
    painter->drawArc(square(2 * t + 1), static_cast<int>((angleInner_ + INNER_START_OFFSET) * QT_ANGLE_UNITS),
                     spanUnits);
    // With t = 4 and m = 12 the squares' sides are 9 and 33.
    painter->drawArc(square(2 * t + 2 * m + 1), static_cast<int>((angleOuter_ + OUTER_START_OFFSET) * QT_ANGLE_UNITS),
                     spanUnits);
}

}  // namespace VCam
