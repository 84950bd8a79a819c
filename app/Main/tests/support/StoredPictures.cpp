/*
 * Measures how far an item on screen is from a PNG kept under a name. check() and compare() both
 * grab the item's area from its window and pass it with the stored picture to comparePictures(),
 * which gathers the figures and paints the difference picture in one pass; withinTolerance() then
 * judges the figures. Only check() writes files: the stored picture in updating mode, otherwise
 * the evidence of a mismatch.
 */
#include "app/Main/tests/support/StoredPictures.h"

#include <QDir>
#include <QQuickItem>
#include <QQuickWindow>
#include <algorithm>
#include <cstdlib>
#include <utility>
#include <vector>

namespace VCamTest {
namespace {

// The item's part of its window, drawn now; null without a window.
QImage grab(QQuickItem* item) {
    if (!item || !item->window())
        return {};
    // RGB32 carries no alpha, so transparency cannot count as a difference later.
    const QImage window = item->window()->grabWindow().convertToFormat(QImage::Format_RGB32);
    // Scene units are used as image pixels, which holds at a device pixel ratio of 1.
    const QRectF area(item->mapToScene(QPointF(0, 0)), QSizeF(item->width(), item->height()));
    // Fractional edges grow outwards to whole pixels: x 10.5 with width 20 becomes 10 to 31. The
    // intersection keeps parts beyond the window from being filled in as blank pixels.
    return window.copy(area.toAlignedRect().intersected(window.rect()));
}

}  // namespace

// The limits are inclusive and must all hold. In a 950 x 933 window (886350 pixels) 886 differing
// pixels pass the share and 887 do not.
bool PictureDifference::withinTolerance() const {
    return sameSize && differingShare <= StoredPictureTolerance::MAX_DIFFERING_SHARE &&
           mostInABlock <= StoredPictureTolerance::MAX_DIFFERING_IN_BLOCK &&
           meanDifference <= StoredPictureTolerance::MAX_MEAN_DIFFERENCE;
}

QString PictureDifference::describe() const {
    if (!sameSize)
        return QStringLiteral("the sizes differ");
    // Four decimals keep a single pixel visible: one of 886350 prints as 0.0001 %.
    return QStringLiteral(
               "%1 % of the pixels differ by more than %2 (at most %3 %), %4 of them in one %5 x %5 block (at most "
               "%6), mean difference %7 (at most %8)")
        .arg(differingShare * 100, 0, 'f', 4)
        .arg(StoredPictureTolerance::CHANNEL_DIFFERENCE)
        .arg(StoredPictureTolerance::MAX_DIFFERING_SHARE * 100)
        .arg(mostInABlock)
        .arg(StoredPictureTolerance::BLOCK)
        .arg(StoredPictureTolerance::MAX_DIFFERING_IN_BLOCK)
        .arg(meanDifference, 0, 'f', 3)
        .arg(StoredPictureTolerance::MAX_MEAN_DIFFERENCE);
}

// A missing stored picture or unequal sizes return the default result: sameSize false, the worst
// figures and a null picture, which callers can test for.
PictureDifference comparePictures(const QImage& storedPicture, const QImage& grabbedPicture) {
    PictureDifference result;
    if (storedPicture.isNull() || storedPicture.size() != grabbedPicture.size())
        return result;
    // One 32-bit format for both lets the rows be read as QRgb, also when the stored file has a
    // palette.
    const QImage stored = storedPicture.convertToFormat(QImage::Format_RGB32);
    const QImage grabbed = grabbedPicture.convertToFormat(QImage::Format_RGB32);
    result.sameSize = true;
    result.picture = QImage(stored.size(), QImage::Format_RGB32);
    using StoredPictureTolerance::BLOCK;
    // Rounded up so a partial block at the edge has its own counter: width 950 gives 60 columns,
    // the last 6 pixels wide.
    const int blockColumns = (stored.width() + BLOCK - 1) / BLOCK;
    std::vector<int> blocks(std::size_t(blockColumns) * ((stored.height() + BLOCK - 1) / BLOCK));
    long long differing = 0;
    double total = 0;
    for (int y = 0; y < stored.height(); ++y) {
        const auto* a = reinterpret_cast<const QRgb*>(stored.constScanLine(y));
        const auto* b = reinterpret_cast<const QRgb*>(grabbed.constScanLine(y));
        auto* out = reinterpret_cast<QRgb*>(result.picture.scanLine(y));
        for (int x = 0; x < stored.width(); ++x) {
            const int red = std::abs(qRed(a[x]) - qRed(b[x]));
            const int green = std::abs(qGreen(a[x]) - qGreen(b[x]));
            const int blue = std::abs(qBlue(a[x]) - qBlue(b[x]));
            const int largest = std::max({red, green, blue});
            // The sum counts small differences too, so a faint change over the whole picture fails
            // on the mean although no pixel is over the channel limit.
            total += red + green + blue;
            // Maps grey 0 to 255 onto 160 to 255, pale enough for the marked pixels to stand out.
            const int faded = 160 + qGray(a[x]) * 95 / 255;
            // The limit itself is still tolerated: a difference of 24 turns yellow, 25 turns red
            // and is counted.
            if (largest > StoredPictureTolerance::CHANNEL_DIFFERENCE) {
                ++differing;
                // Blocks are numbered row by row: with 60 columns, pixel x 20, y 35 falls in block
                // 2 * 60 + 1 = 121.
                ++blocks[std::size_t(y / BLOCK) * blockColumns + x / BLOCK];
                out[x] = qRgb(255, 0, 0);
            } else {
                out[x] = largest > 0 ? qRgb(255, 200, 0) : qRgb(faded, faded, faded);
            }
        }
    }
    const double pixels = double(stored.width()) * stored.height();
    result.differingShare = pixels > 0 ? differing / pixels : 0;
    // Divided by three channels as well: a difference of 30 in one channel of every pixel is a
    // mean of 10.
    result.meanDifference = pixels > 0 ? total / (pixels * 3) : 0;
    result.mostInABlock = blocks.empty() ? 0 : *std::max_element(blocks.begin(), blocks.end());
    return result;
}

// The variable is read once, here; only the exact value "1" turns updating on.
StoredPictures::StoredPictures(QString storedFolder, QString mismatchFolder)
    : storedFolder_(std::move(storedFolder)),
      mismatchFolder_(std::move(mismatchFolder)),
      updating_(qEnvironmentVariable("QUOR_UPDATE_REFERENCE_PICTURES") == QLatin1String("1")) {}

QString StoredPictures::storedPath(const QString& name) const { return storedFolder_ + "/" + name + ".png"; }

QString StoredPictures::check(QQuickItem* item, const QString& name) const {
    const QImage grabbed = grab(item);
    // Tested before the updating branch, so a failed grab never replaces a stored picture.
    if (grabbed.isNull())
        return QStringLiteral("%1: nothing to grab").arg(name);
    if (updating_) {
        QDir().mkpath(storedFolder_);
        // Palette pictures keep the stored files small.
        const QImage palette = grabbed.convertToFormat(QImage::Format_Indexed8, Qt::ThresholdDither);
        // A palette holds at most 256 colours. The mean is zero only when no channel of any pixel
        // changed, so a picture that loses anything is saved in full colour.
        const bool lossless = comparePictures(grabbed, palette).meanDifference == 0;
        // For PNG a low quality number means stronger compression, not loss.
        if (!(lossless ? palette : grabbed).save(storedPath(name), "PNG", 9))
            return QStringLiteral("%1: could not write %2").arg(name, storedPath(name));
        return {};
    }
    const QImage stored(storedPath(name));
    // A file that exists but cannot be decoded is null too and gets this same message.
    if (stored.isNull())
        return QStringLiteral("%1: no stored picture %2 (QUOR_UPDATE_REFERENCE_PICTURES=1 writes it)")
            .arg(name, storedPath(name));
    const PictureDifference difference = comparePictures(stored, grabbed);
    if (difference.withinTolerance())
        return {};
    QDir().mkpath(mismatchFolder_);
    const QString grabPath = mismatchFolder_ + "/" + name + ".grabbed.png";
    const QString differencePath = mismatchFolder_ + "/" + name + ".difference.png";
    grabbed.save(grabPath);
    // Unequal sizes leave no difference picture, and the message then leaves its path out.
    if (!difference.picture.isNull())
        difference.picture.save(differencePath);
    // The last three texts go in with one call, so a "%" and digit inside one of them is not taken
    // for a later marker.
    return QStringLiteral("%1 (%2x%3) does not match %4 (%5x%6): %7; the grab is %8%9")
        .arg(name)
        .arg(grabbed.width())
        .arg(grabbed.height())
        .arg(storedPath(name))
        .arg(stored.width())
        .arg(stored.height())
        .arg(difference.describe(), grabPath,
             difference.picture.isNull() ? QString() : QStringLiteral(", the difference ") + differencePath);
}

// Compares even in updating mode. Without a stored picture or a grab, matches is false with the
// figures 1, 256 and 255.
QVariantMap StoredPictures::compare(QQuickItem* item, const QString& name) const {
    const PictureDifference difference = comparePictures(QImage(storedPath(name)), grab(item));
    return {{QStringLiteral("matches"), difference.withinTolerance()},
            {QStringLiteral("differingShare"), difference.differingShare},
            {QStringLiteral("mostInABlock"), difference.mostInABlock},
            {QStringLiteral("meanDifference"), difference.meanDifference}};
}

}  // namespace VCamTest
