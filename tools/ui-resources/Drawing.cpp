#include "tools/ui-resources/Drawing.h"

#include <QCryptographicHash>
#include <QFont>
#include <QPainter>
#include <QPainterPath>
#include <cmath>

namespace UiResources {
namespace {

// A hue of the name's own, steady from build to build.
QColor colourOf(const QString& name) {
    const QByteArray hash = QCryptographicHash::hash(name.toUtf8(), QCryptographicHash::Sha1);
    return QColor::fromHsv(static_cast<unsigned char>(hash[0]) * 359 / 255, 160, 230);
}

void drawMark(QPainter& painter, const QRectF& area, const QColor& colour) {
    const double side = std::min(area.width(), area.height());
    const QRectF disc(area.center().x() - side * 0.45, area.center().y() - side * 0.45, side * 0.9, side * 0.9);
    painter.setPen(Qt::NoPen);
    painter.setBrush(colour);
    painter.drawEllipse(disc);
    // A notch, so that a flipped or rotated picture shows.
    painter.setBrush(QColor(255, 255, 255, 200));
    painter.drawEllipse(QRectF(disc.x() + disc.width() * 0.55, disc.y() + disc.height() * 0.2, disc.width() * 0.25,
                               disc.height() * 0.25));
}

void drawArt(QPainter& painter, const QRectF& area, const QColor& colour, const QString& name, int scale) {
    QLinearGradient ground(area.topLeft(), area.bottomRight());
    ground.setColorAt(0, colour.lighter(130));
    ground.setColorAt(1, colour.darker(130));
    QPainterPath frame;
    frame.addRoundedRect(area.adjusted(scale, scale, -scale, -scale), 8.0 * scale, 8.0 * scale);
    painter.fillPath(frame, ground);
    QFont font;
    font.setPixelSize(std::max(6, static_cast<int>(area.height() / 10)));
    painter.setFont(font);
    painter.setPen(Qt::white);
    painter.drawText(area.adjusted(4 * scale, 4 * scale, -4 * scale, -4 * scale), Qt::AlignCenter | Qt::TextWordWrap,
                     name);
}

}  // namespace

QImage drawImage(const ImageSpec& spec, int scale) {
    QImage image(spec.width * scale, spec.height * scale, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    const QString name = QString::fromUtf8(spec.name.data(), static_cast<int>(spec.name.size()));
    const QRectF area(0, 0, image.width(), image.height());
    switch (spec.look) {
        case Look::Icon: drawMark(painter, area, colourOf(name)); break;
        case Look::Light: drawMark(painter, area, Qt::white); break;
        case Look::Dark: drawMark(painter, area, Qt::black); break;
        case Look::Art: drawArt(painter, area, colourOf(name), name, scale); break;
    }
    return image;
}

QImage drawAnimationFrame(const QString& name, int width, int height, int index, int count) {
    QImage image(width, height, QImage::Format_RGB32);
    const QColor colour = colourOf(name);
    image.fill(colour.darker(160));
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    const double angle = 2 * M_PI * index / count;
    const double radius = std::min(width, height) * 0.1;
    const QPointF centre(width / 2.0 + std::cos(angle) * width * 0.3, height / 2.0 + std::sin(angle) * height * 0.3);
    painter.setPen(Qt::NoPen);
    painter.setBrush(colour.lighter(150));
    painter.drawEllipse(centre, radius, radius);
    return image;
}

}  // namespace UiResources
