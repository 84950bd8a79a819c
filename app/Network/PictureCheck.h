#pragma once
// Whether the bytes of a picture the catalogue names may reach a picture reader: only a PNG
// or a JPEG, told by its first bytes whatever its address or its answer's type says (Qt's
// other readers, SVG among them, take their formats by content and bound nothing of what
// drawing them costs), whose structure bounds the decoder's work, and whose size is read
// before any of it is decoded.

#include <QByteArray>
#include <QString>

namespace VCam::PictureCheck {

// Each scan of a progressive JPEG costs the decoder a pass over every block of the picture;
// encoders write about ten.
constexpr int MAX_JPEG_SCANS = 100;
// Encoders write a PNG's picture data in chunks of 8 KiB or more.
constexpr int MAX_PNG_CHUNKS = 16384;
// What a PNG's compressed text and colour-profile chunks unpack to, together: the reader
// unpacks each one (up to 8 MB apiece) and keeps it with the picture.
constexpr qint64 MAX_PNG_UNPACKED_METADATA = 4 * 1024 * 1024;

// Why `bytes` are no picture to decode, or an empty text when they are one: a PNG or a JPEG
// within the bounds above of at most `maxSide` pixels on either side. `format` receives
// "png" or "jpeg" for a picture taken.
QString refusal(const QByteArray& bytes, int maxSide, QByteArray* format = nullptr);

}  // namespace VCam::PictureCheck
