#include "app/Network/PictureCheck.h"

#include <zlib.h>

#include <QBuffer>
#include <QImageReader>
#include <cstring>

namespace VCam::PictureCheck {
namespace {

constexpr char PNG_SIGNATURE[] = "\x89PNG\r\n\x1a\n";
constexpr std::size_t PNG_SIGNATURE_SIZE = 8;
constexpr int SHOWN_FIRST_BYTES = 4;

quint32 bigEndian32(const uchar* p) {
    return (quint32(p[0]) << 24) | (quint32(p[1]) << 16) | (quint32(p[2]) << 8) | quint32(p[3]);
}

// What the refused bytes begin with, for the message.
QString beginning(const QByteArray& bytes) {
    if (bytes.isEmpty())
        return QStringLiteral("it is empty");
    return QStringLiteral("it begins with ") + QString::fromLatin1(bytes.left(SHOWN_FIRST_BYTES).toHex(' '));
}

// How many bytes the zlib stream unpacks to, counted up to one past `room`.
qint64 unpackedSize(const uchar* data, std::size_t size, qint64 room) {
    z_stream stream{};
    if (inflateInit(&stream) != Z_OK)
        return 0;
    stream.next_in = const_cast<Bytef*>(data);
    stream.avail_in = static_cast<uInt>(size);
    Bytef out[64 * 1024];
    qint64 total = 0;
    for (;;) {
        stream.next_out = out;
        stream.avail_out = sizeof out;
        const int result = inflate(&stream, Z_NO_FLUSH);
        total += qint64(sizeof out - stream.avail_out);
        // A broken or cut-off stream ends there for the reader as well.
        if (total > room || result != Z_OK)
            break;
    }
    inflateEnd(&stream);
    return total;
}

// Where the compressed part of a zTXt, iTXt or iCCP chunk's data starts, or -1 when the
// chunk holds nothing compressed.
qint64 compressedStart(const uchar* type, const uchar* data, quint32 length) {
    const auto* end = data + length;
    const auto* keywordEnd = static_cast<const uchar*>(std::memchr(data, 0, length));
    if (!keywordEnd)
        return -1;
    if (std::memcmp(type, "zTXt", 4) == 0 || std::memcmp(type, "iCCP", 4) == 0)
        return keywordEnd + 2 <= end ? keywordEnd + 2 - data : -1;  // the method byte, then the stream
    if (std::memcmp(type, "iTXt", 4) != 0 || keywordEnd + 3 > end || keywordEnd[1] != 1)
        return -1;
    // The compression flag and method, then the language tag and the translated keyword.
    const uchar* at = keywordEnd + 3;
    for (int text = 0; text < 2; ++text) {
        const auto* textEnd = static_cast<const uchar*>(std::memchr(at, 0, std::size_t(end - at)));
        if (!textEnd)
            return -1;
        at = textEnd + 1;
    }
    return at - data;
}

QString pngRefusal(const QByteArray& bytes) {
    const auto* p = reinterpret_cast<const uchar*>(bytes.constData());
    const std::size_t size = std::size_t(bytes.size());
    std::size_t at = PNG_SIGNATURE_SIZE;
    int chunks = 0;
    qint64 unpacked = 0;
    while (at + 8 <= size) {
        if (++chunks > MAX_PNG_CHUNKS)
            return QStringLiteral("a PNG of more than %1 chunks").arg(MAX_PNG_CHUNKS);
        const quint32 length = bigEndian32(p + at);
        const uchar* type = p + at + 4;
        const std::size_t dataAt = at + 8;
        // Cut short: the reader stops there too.
        if (length > size - dataAt || std::memcmp(type, "IEND", 4) == 0)
            break;
        const qint64 start = compressedStart(type, p + dataAt, length);
        if (start >= 0) {
            unpacked +=
                unpackedSize(p + dataAt + start, length - std::size_t(start), MAX_PNG_UNPACKED_METADATA - unpacked);
            if (unpacked > MAX_PNG_UNPACKED_METADATA)
                return QStringLiteral("a PNG whose compressed text and profile chunks unpack to more than %1 bytes")
                    .arg(MAX_PNG_UNPACKED_METADATA);
        }
        at = dataAt + length + 4;  // and the check sum
    }
    return {};
}

// Segments follow one another up to the end of the picture; a scan's coded data, which
// follows its header, holds no marker but its restart markers and escaped 0xFF bytes.
QString jpegRefusal(const QByteArray& bytes) {
    const auto* p = reinterpret_cast<const uchar*>(bytes.constData());
    const std::size_t size = std::size_t(bytes.size());
    std::size_t at = 2;
    int scans = 0;
    while (at + 1 < size) {
        const uchar marker = p[at + 1];
        if (p[at] != 0xFF || marker == 0xFF) {
            ++at;  // coded data, or fill before a marker
            continue;
        }
        const bool standalone = marker == 0x00 || marker == 0x01 || (marker >= 0xD0 && marker <= 0xD8);
        if (standalone) {
            at += 2;
            continue;
        }
        if (marker == 0xD9 || at + 3 >= size)
            break;  // the end of the picture, or cut short
        if (marker == 0xDA && ++scans > MAX_JPEG_SCANS)
            return QStringLiteral("a JPEG of more than %1 scans").arg(MAX_JPEG_SCANS);
        at += 2 + ((std::size_t(p[at + 2]) << 8) | p[at + 3]);
    }
    return {};
}

}  // namespace

QString refusal(const QByteArray& bytes, int maxSide, QByteArray* format) {
    QByteArray kind;
    QString structure;
    if (bytes.startsWith(QByteArray::fromRawData(PNG_SIGNATURE, PNG_SIGNATURE_SIZE))) {
        kind = "png";
        structure = pngRefusal(bytes);
    } else if (bytes.startsWith("\xFF\xD8\xFF")) {
        kind = "jpeg";
        structure = jpegRefusal(bytes);
    } else {
        return QStringLiteral("not a PNG or JPEG picture (%1)").arg(beginning(bytes));
    }
    if (!structure.isEmpty())
        return structure;
    QByteArray data(bytes);
    QBuffer buffer(&data);
    buffer.open(QIODevice::ReadOnly);
    // The interface's reader goes by the content: the reader it would choose must be the one
    // the first bytes name (no other format's reader that takes these bytes too).
    const QByteArray chosen = QImageReader::imageFormat(&buffer);
    if (chosen != kind)
        return QStringLiteral("a %1 that would be read as %2")
            .arg(QString::fromLatin1(kind.toUpper()),
                 chosen.isEmpty() ? QStringLiteral("nothing") : QString::fromLatin1(chosen));
    buffer.seek(0);
    QImageReader reader(&buffer, kind);
    reader.setAutoDetectImageFormat(false);
    const QSize size = reader.size();
    if (!size.isValid())
        return QStringLiteral("its size cannot be read");
    if (size.width() > maxSide || size.height() > maxSide)
        return QStringLiteral("%1x%2 is larger than %3x%3").arg(size.width()).arg(size.height()).arg(maxSide);
    if (format)
        *format = kind;
    return {};
}

}  // namespace VCam::PictureCheck
