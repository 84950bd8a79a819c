/*
 * Hashes a lens id into a fixed 16-byte payload and draws that payload as a PNG. The picture goes
 * through a file named after the id, which is read back and left in the work folder.
 */
#include "tools/lens-fetch/LensCodes.h"

#include <QCryptographicHash>
#include <QFile>
#include <exception>

#include "quorscan/generator/QuorcodeSVGGenerator.h"
#include "quorscan/generator/raster/SvgRaster.h"

namespace LensFetch {

std::vector<std::uint8_t> lensCodeBytes(const QString& lensId) {
    const QByteArray hash = QCryptographicHash::hash(lensId.toUtf8(), QCryptographicHash::Sha256);
    return std::vector<std::uint8_t>(hash.begin(), hash.begin() + 16);
}

QByteArray lensCodePicture(const QString& lensId, const QString& workFolder) {
    const std::vector<std::uint8_t> bytes = lensCodeBytes(lensId);
    const QString path = workFolder + "/code-" + lensId + ".png";
    try {
        quorscan::generator::QuorcodeSVGGenerator generator(LENS_CODE_SIDE, LENS_CODE_TYPE);
        const std::string svg =
            generator.generate(LENS_CODE_VERSION, std::vector<unsigned char>(bytes.begin(), bytes.end()));
        if (!quorscan::raster::writePng(quorscan::raster::rasteriseSvg(svg), path.toStdString()))
            return {};
    } catch (const std::exception&) {
        // A throw while generating or rasterising ends in the same empty result as a failed write,
        // so callers have one failure to test for.
        return {};
    }
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

}  // namespace LensFetch
