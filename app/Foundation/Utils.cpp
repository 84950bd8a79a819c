/*
 * Stateless helpers that mostly turn input bytes into files or files into values. Saving JSON,
 * saving raw bytes and repacking a lens package all end in writeFileAtomically, the latter two
 * through saveDataToFile, which first makes a missing folder. The JSON functions report failure by
 * throwing, while the saving and repacking ones return false and fill optional error texts, so
 * callers must handle each kind its own way.
 */
#include "app/Foundation/Utils.h"

#include <QDebug>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QRandomGenerator>
#include <QtMath>
#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "app/Foundation/FileUtils.h"
#include "app/Foundation/internal/AtomicFile.h"
#include "app/Foundation/TextStream.h"
#include "lns/LZCompressor.h"
#include "lns/LZDecompressor.h"
#include "lns/ZipRepack.h"

namespace VCam::Utils {

nlohmann::json loadJson(const QString& path) {
    // The application's own JSON files: a FIFO or a device in their place is refused by name,
    // never waited on or read without end.
    QByteArray bytes;
    // An empty text means the file was read; otherwise it holds the reason for refusal.
    const QString problem = FileUtils::readRegularFile(path, MAX_JSON_BYTES, bytes);
    if (!problem.isEmpty()) {
        // The reader's text begins with the path, which the message names once; a file that
        // cannot be read is told by the file's own error text alone.
        QString reason = problem.startsWith(path + ' ') ? problem.mid(path.size() + 1) : problem;
        // For a missing /a.json the reader's "/a.json cannot be read (No such file or directory)"
        // loses first the path and then this wrapper, leaving "No such file or directory". Other
        // refusals, such as one for a FIFO, lose the path alone.
        const QString unreadable = QStringLiteral("cannot be read (");
        if (reason.startsWith(unreadable) && reason.endsWith(')'))
            reason = reason.mid(unreadable.size(), reason.size() - unreadable.size() - 1);
        // Both values go into one arg call, so a "%2" inside the path stays text and is not
        // replaced by the reason.
        throw std::runtime_error(QString("Can't open file %1 - %2").arg(path, reason).toStdString());
    }
    // Read as UTF-8 text: an ill-formed byte (a hand-edited name in another encoding) becomes
    // U+FFFD and the rest of the file still loads.
    const QByteArray text = QString::fromUtf8(bytes).toUtf8();
    return nlohmann::json::parse(text.constData(), text.constData() + text.size());
}

void saveJson(const nlohmann::json& json, const QString& path) {
    const std::string text = json.dump(4, ' ', false);
    QString error;
    if (!writeFileAtomically(path, text.data(), text.size(), &error))
        throw std::runtime_error(error.toStdString());
}

QString randomString(int length) {
    static const char ALPHABET[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789_-";
    QString result;
    if (length <= 0)
        return result;
    result.reserve(length);
    // The alphabet has 64 characters, which divides the generator's 32-bit range evenly, so the
    // remainder favours none of them. A change to the alphabet's length must change this 64 too.
    for (int i = 0; i < length; ++i)
        result.append(QChar(ALPHABET[QRandomGenerator::global()->generate() % 64]));
    return result;
}

void unstuckNetworkManagerState(QNetworkAccessManager& manager) {
    // The accessibility calls are deprecated in Qt, so the warning is silenced for these lines
    // only.
    QT_WARNING_PUSH
    QT_WARNING_DISABLE_DEPRECATED
    if (manager.networkAccessible() != QNetworkAccessManager::Accessible)
        manager.setNetworkAccessible(QNetworkAccessManager::Accessible);
    QT_WARNING_POP
}

bool saveDataToFile(const QByteArray& data, const QString& path, QString* error, QString* errorText) {
    return saveDataToFile(data.constData(), static_cast<uint64_t>(data.size()), path, error, errorText);
}

bool saveDataToFile(const char* data, uint64_t size, const QString& path, QString* error, QString* errorText) {
    const QString folder = QFileInfo(path).absolutePath();
    // Only missing folders are made (private); a folder that is there keeps its mode.
    if (!QFileInfo(folder).isDir() && !FileUtils::createPrivateDir(folder)) {
        // Taken before anything else runs, since a later call could overwrite errno.
        const QString text = QString::fromLocal8Bit(std::strerror(errno));
        if (error)
            *error = QString("Can't create folder %1").arg(folder);
        if (errorText)
            *errorText = text;
        return false;
    }
    return writeFileAtomically(path, data, size, error, errorText);
}

int64_t getDirectorySize(const QString& path) {
    int64_t total = 0;
    const QDir dir(path);
    if (!dir.exists())
        return 0;
    for (const QFileInfo& entry : dir.entryInfoList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot)) {
        // A link to a folder is skipped because it could lead back to a parent and recurse without
        // end. A link to a file passes on and counts with the size of its target.
        if (entry.isSymLink() && entry.isDir())
            continue;
        if (entry.isDir())
            total += getDirectorySize(path + "/" + entry.fileName());
        else if (entry.isFile())
            total += entry.size();
    }
    return total;
}

bool repackZipToLns(const QByteArray& package, const QString& path, const PackageLimits& limits, QString* error) {
    // The log line carries the codec's own text; the caller's error says which step failed.
    auto fail = [error](const QString& why, const QString& logged) {
        qCritical().noquote() << "Can't create lns archive:" << logged;
        if (error)
            *error = why;
        return false;
    };
    std::vector<std::uint8_t> out;
    try {
        // The codecs take over a vector they can consume, so the caller's package is copied once
        // and then moved into whichever branch runs.
        std::vector<std::uint8_t> bytes(package.begin(), package.end());
        // Fewer than three bytes are no package of either kind: the codec says so.
        if (package.size() >= 3 && package.startsWith("PK")) {
            LNS::ZipLimits zipLimits{.maxEntries = limits.maxEntries,
                                     .maxEntryBytes = limits.maxEntryBytes,
                                     .maxUnpackedBytes = limits.maxUnpackedBytes,
                                     .maxRatio = limits.maxRatio,
                                     .ratioFreeBytes = limits.ratioFreeBytes};
            out = LNS::repackZip(std::move(bytes), zipLimits);
        } else {
            // A package without the zip signature is treated as a lens archive: it is unpacked
            // whole in memory and compressed again with these settings.
            LNSCompressorConfig config;
            config.deduplicate = 1;
            config.algorithm = 1;
            config.level = 1;
            config.version = 1;
            LNS::LZCompressor compressor(config);
            LNS::LZDecompressor decompressor;
            decompressor.initWithMemory(std::move(bytes));
            // Refuse from the entry table, before anything is unpacked.
            uint64_t unpacked = 0;
            // These are the sizes the archive states for its entries. With the default limit of
            // 512 MiB, two entries of 300 MiB each are refused here, although either alone would
            // pass.
            for (const LNS::Entry& entry : decompressor.getEntries())
                unpacked += entry.size;
            if (unpacked > limits.maxUnpackedBytes)
                throw std::runtime_error("package unpacks to " + std::to_string(unpacked) +
                                         " bytes, over the limit of " + std::to_string(limits.maxUnpackedBytes));
            decompressor.decompressAll();
            std::vector<std::uint8_t> unpackedBytes;
            std::vector<LNS::Entry> entries;
            decompressor.saveToMemory(unpackedBytes, entries);
            compressor.compress(unpackedBytes, entries, out);
        }
    } catch (const LNS::ZipRefused& e) {
        // A refusal gives the caller and the log the same text; other failures log only the
        // exception's own words.
        const QString why = QStringLiteral("Refused lens package: %1").arg(e.what());
        return fail(why, why);
    } catch (const std::exception& e) {
        return fail(QStringLiteral("Can't repack lens package: %1").arg(e.what()), QString::fromUtf8(e.what()));
    }
    if (!saveDataToFile(reinterpret_cast<const char*>(out.data()), out.size(), path)) {
        if (error)
            *error = QStringLiteral("Can't write file %1").arg(path);
        return false;
    }
    return true;
}

QImage cropImageToAspect(const QImage& image, float aspect, bool copy) {
    // Written as !(aspect > 0) so that NaN is caught along with zero and negative ratios. Without
    // `copy` the result shares its pixels with `image`; with it the result owns its own, as every
    // cropped result below does.
    if (image.isNull() || image.width() <= 0 || image.height() <= 0 || !(aspect > 0.0f) || qIsInf(aspect))
        return copy ? image.copy() : image;
    const float current = static_cast<float>(image.width()) / static_cast<float>(image.height());
    if (qFuzzyCompare(current, aspect))
        return copy ? image.copy() : image;
    // The image is too wide, so the sides go: 1920x1080 at ratio 1 gives width 1080 starting at x
    // = 420.
    if (aspect < current) {
        const int width = qRound(image.height() * aspect);
        return image.copy((image.width() - width) / 2, 0, width, image.height());
    }
    // The image is too tall, so top and bottom go: 640x480 at 16:9 gives height 360 starting at y
    // = 60.
    const int height = qRound(image.width() / aspect);
    return image.copy(0, (image.height() - height) / 2, image.width(), height);
}

}  // namespace VCam::Utils
