/*
 * Turns a picture's source text into a finished QImage at a given scale, and draws the frames of
 * the animations. drawImage asks resolveSource for a file, renders that SVG on a transparent
 * canvas and then recolours it, using only its alpha, as the spec's look demands. Theme icons take
 * an ink this way, while own art keeps its colours unless the look is Light or Dark. The shadow
 * has no file and is painted directly.
 */
#include "tools/ui-resources/Drawing.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QPainter>
#include <QPainterPath>
#include <QSvgRenderer>
#include <cmath>

namespace UiResources {
namespace {

constexpr std::string_view ART_PREFIX = "art:";
constexpr std::string_view SHADOW = "shadow:";
// The theme's own ink for marks on light grounds.
const QColor ICON_INK(0x2e, 0x34, 0x36);
const QColor ART_GROUND(0xec, 0xe8, 0xff);
const QColor ART_INK(0x7b, 0x5c, 0xff);

// A hue of the name's own, steady from build to build.
QColor colourOf(const QString& name) {
    // The first hash byte is read as unsigned, so the hue stays within 0 to 359: a byte of 128
    // gives 128 * 359 / 255 = 180. Saturation and value are fixed, so names differ in hue alone.
    const QByteArray hash = QCryptographicHash::hash(name.toUtf8(), QCryptographicHash::Sha1);
    return QColor::fromHsv(static_cast<unsigned char>(hash[0]) * 359 / 255, 160, 230);
}

// A string_view need not end in a null character, so the length is passed along.
QString toQString(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<int>(text.size())); }

// Returns false when the file does not load as an SVG, leaving the area untouched. A square icon
// in a 360 x 240 area is drawn 240 x 240, starting at x = 60.
bool renderSvg(const QString& file, QPainter& painter, const QRectF& area) {
    QSvgRenderer renderer(file);
    if (!renderer.isValid())
        return false;
    // Kept square-true: the picture is fitted into the area, centred.
    const QSizeF size = QSizeF(renderer.defaultSize()).scaled(area.size(), Qt::KeepAspectRatio);
    renderer.render(&painter, QRectF(area.center().x() - size.width() / 2, area.center().y() - size.height() / 2,
                                     size.width(), size.height()));
    return true;
}

// Paints every covered pixel `ink`: a symbolic icon in the colour its ground
// needs. Coverage is stretched so the strongest pixel is opaque: the theme
// draws some outlines (an empty star, an unchecked box) dimmed, which on our
// grounds would be too faint to see.
void tint(QImage& image, const QColor& ink) {
    // In this format colour is not multiplied by alpha, so the ink can be written as it is beside
    // any coverage.
    image = image.convertToFormat(QImage::Format_ARGB32);
    int strongest = 0;
    for (int y = 0; y < image.height(); ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x)
            strongest = std::max(strongest, qAlpha(row[x]));
    }
    // A fully transparent image has nothing to tint, and the stretch below would divide by zero.
    if (strongest == 0)
        return;
    for (int y = 0; y < image.height(); ++y) {
        auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
        // With a strongest alpha of 89, a pixel of 44 becomes 44 * 255 / 89 = 126 and one of 89
        // becomes 255, so soft edges keep their proportion.
        for (int x = 0; x < image.width(); ++x)
            row[x] = qRgba(ink.red(), ink.green(), ink.blue(), std::min(255, qAlpha(row[x]) * 255 / strongest));
    }
}

// Lays a white ring `width` pixels wide under the mark's ink, so the mark shows
// on dark grounds as well as light ones.
void ring(QImage& image, int width) {
    const QImage ink = image.convertToFormat(QImage::Format_ARGB32);
    QImage ringed(ink.size(), QImage::Format_ARGB32);
    for (int y = 0; y < ink.height(); ++y) {
        auto* row = reinterpret_cast<QRgb*>(ringed.scanLine(y));
        for (int x = 0; x < ink.width(); ++x) {
            // The ring's alpha is the strongest ink alpha within a disc of radius `width`, so it
            // keeps the mark's soft edges. Width 1 looks at the pixel and its four direct
            // neighbours, width 2 at 13 pixels. Reading from the separate copy keeps the ring from
            // growing out of its own output.
            int cover = 0;
            for (int dy = -width; dy <= width; ++dy)
                for (int dx = -width; dx <= width; ++dx) {
                    const int sx = x + dx, sy = y + dy;
                    if (dx * dx + dy * dy <= width * width && ink.rect().contains(sx, sy))
                        cover = std::max(cover, qAlpha(ink.pixel(sx, sy)));
                }
            row[x] = qRgba(255, 255, 255, cover);
        }
    }
    QPainter painter(&ringed);
    painter.drawImage(0, 0, ink);
    // The painter lets go of `ringed` before the image is handed over.
    painter.end();
    image = ringed;
}

void drawShadow(QImage& image, int scale) {
    // A rounded square's soft shadow: rings of falling opacity.
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    const int rings = 12 * scale;
    // Each step fills a whole rounded square, one pixel further in than the last, so the faint
    // layers add up towards the middle. The extra `scale` in both vertical offsets moves the
    // shadow down by one design pixel.
    for (int i = 0; i < rings; ++i) {
        const double inset = i;
        painter.setBrush(QColor(0, 0, 0, 6));
        painter.drawRoundedRect(QRectF(image.rect()).adjusted(inset, inset + scale, -inset, -inset + scale),
                                16.0 * scale, 16.0 * scale);
    }
}

}  // namespace

// The prefixes are tested first; what remains must be a bare icon name, so an empty text or one
// with a slash resolves to nothing.
QString resolveSource(std::string_view source, const Sources& sources) {
    if (source == SHADOW)
        return toQString(SHADOW);
    if (source.substr(0, ART_PREFIX.size()) == ART_PREFIX) {
        const QString file = QDir(sources.artFolder).filePath(toQString(source.substr(ART_PREFIX.size())));
        return QFileInfo(file).isFile() ? file : QString();
    }
    if (source.empty() || source.find('/') != std::string_view::npos)
        return {};
    const QDir theme(sources.themeFolder);
    // Folders are visited in name order, so an icon present in several contexts always comes from
    // the same one.
    for (const QString& context : theme.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name)) {
        const QString file = theme.filePath(context + QLatin1Char('/') + toQString(source) + QStringLiteral(".svg"));
        if (QFileInfo(file).isFile())
            return file;
    }
    return {};
}

QImage drawImage(const ImageSpec& spec, int scale, const Sources& sources, QString& error) {
    const QString name = toQString(spec.name);
    const QString file = resolveSource(spec.source, sources);
    if (file.isEmpty()) {
        error = QStringLiteral("%1: no picture for \"%2\"").arg(name, toQString(spec.source));
        return {};
    }
    QImage image(spec.width * scale, spec.height * scale, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds undefined pixels, and the tinting later relies on the alpha of the
    // uncovered ones being zero.
    image.fill(Qt::transparent);
    // Must come before any rendering, as the resolved text is a marker here and not a path.
    if (file == toQString(SHADOW)) {
        drawShadow(image, scale);
        return image;
    }
    const QRectF area(0, 0, image.width(), image.height());
    const bool ownArt = spec.source.substr(0, ART_PREFIX.size()) == ART_PREFIX;
    bool rendered = false;
    {
        // The inner scope ends the painter before tint and ring replace the image it paints on;
        // the mark below is handled the same way.
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        if (spec.look == Look::Art && !ownArt) {
            // A theme icon as an illustration: large, on a soft round ground.
            const double side = std::min(area.width(), area.height());
            // For a 200 x 120 picture at scale 1, side is 120: a disc of radius 57.6 with a 60 x
            // 60 mark at (70, 30). The mark gets its own image so that tinting it leaves the
            // ground's colour alone.
            painter.setPen(Qt::NoPen);
            painter.setBrush(ART_GROUND);
            painter.drawEllipse(area.center(), side * 0.48, side * 0.48);
            QImage mark(static_cast<int>(side * 0.5), static_cast<int>(side * 0.5),
                        QImage::Format_ARGB32_Premultiplied);
            mark.fill(Qt::transparent);
            {
                QPainter markPainter(&mark);
                markPainter.setRenderHint(QPainter::Antialiasing);
                rendered = renderSvg(file, markPainter, QRectF(mark.rect()));
            }
            tint(mark, ART_INK);
            painter.drawImage(QPointF(area.center().x() - mark.width() / 2.0, area.center().y() - mark.height() / 2.0),
                              mark);
        } else {
            rendered = renderSvg(file, painter, area);
        }
    }
    if (!rendered) {
        error = QStringLiteral("%1: %2 does not render").arg(name, file);
        return {};
    }
    if (!ownArt) {
        switch (spec.look) {
            case Look::Icon: tint(image, ICON_INK); break;
            case Look::Light: tint(image, Qt::white); break;
            case Look::Dark: tint(image, Qt::black); break;
            case Look::Ringed:
                tint(image, ICON_INK);
                // Using the scale as the width keeps the ring one design pixel wide in each
                // variant.
                ring(image, scale);
                break;
            case Look::Art: break;
        }
    } else if (spec.look == Look::Light) {
        tint(image, Qt::white);
    } else if (spec.look == Look::Dark) {
        tint(image, Qt::black);
    }
    return image;
}

QImage drawAnimationFrame(const QString& name, int width, int height, int index, int count) {
    QImage image(width, height, QImage::Format_RGB32);
    const QColor colour = colourOf(name);
    image.fill(colour.darker(160));
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    // Dividing by count, which must not be zero, leaves the last frame one step short of the
    // first, so the loop has no doubled frame. Of 12 frames at 320 x 200, index 3 is a quarter
    // turn, with the dot at (160, 160), the bottom, as y grows downwards.
    const double angle = 2 * M_PI * index / count;
    const double radius = std::min(width, height) * 0.1;
    const QPointF centre(width / 2.0 + std::cos(angle) * width * 0.3, height / 2.0 + std::sin(angle) * height * 0.3);
    painter.setPen(Qt::NoPen);
    painter.setBrush(colour.lighter(150));
    painter.drawEllipse(centre, radius, radius);
    return image;
}

}  // namespace UiResources
