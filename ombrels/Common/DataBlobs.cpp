/*
 * Turns matrices into versioned byte records and back: raw elements, a JPEG or PNG picture, or a
 * list of matrices packed into PNG pictures. Readers that take an offset go through readRecord,
 * which reads one record out of a larger buffer and moves the offset on; those that take a whole
 * string go through readWhole, which demands that the record fill it. Both hand a ByteReader to
 * the same record functions and turn RecordTruncated into an error text. The "Pure" JPEG pair is
 * the exception, as it handles a bare picture file with no header.
 */
#include "ombrels/Common/DataBlobs.h"

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>

#include <cstdint>
#include <cstring>
#include <limits>

#include "Src/Common/ExceptionBase.h"
#include "Src/Image/OpenCV/OpenCVFiles.h"
#include "Src/Image/OpenCV/OpenCVUtils.h"
#include "ombrels/Common/ByteRecords.h"
#include "ombrels/Common/internal/PictureDecoding.h"

namespace BV::Ombrels::Common {

using Records::ByteReader;
using Records::RecordTruncated;

namespace {
constexpr int32_t RAW_VERSION = 2;
constexpr int32_t RAW_VERSION_OLD = 1;
constexpr int32_t IMAGE_VERSION = 0;
constexpr int32_t LIST_VERSION = 0;
// Version, rows, columns and type, four bytes each; unlike version 2 there is no byte count.
constexpr std::size_t RAW_OLD_HEADER_SIZE = 16;

enum class Codec { Jpeg, Png };

[[noreturn]] void failWithNumber(const char* prefix, uint64_t value) { fail(prefix + std::to_string(value)); }
[[noreturn]] void failWithSigned(const char* prefix, int64_t value) { fail(prefix + std::to_string(value)); }

// rows x cols x element size, or false when a dimension is negative or the
// product does not fit.
bool elementBytes(int32_t rows, int32_t cols, int type, uint64_t& bytes) {
    // Checked before the casts below, which would turn -1 into a huge unsigned number.
    if (rows < 0 || cols < 0)
        return false;
    uint64_t elements = 0;
    if (__builtin_mul_overflow(static_cast<uint64_t>(rows), static_cast<uint64_t>(cols), &elements))
        return false;
    // Two non-negative 32-bit dimensions multiply to less than 2^62, so it is this step, with the
    // element size, that can overflow.
    return !__builtin_mul_overflow(elements, static_cast<uint64_t>(CV_ELEM_SIZE(type)), &bytes);
}

// Keeps just the depth and channel bits, so a stored value cannot bring other flag bits into a
// cv::Mat constructor. A valid code such as CV_8UC3 passes unchanged.
int typeCode(int32_t stored) { return stored & CV_MAT_TYPE_MASK; }

void checkEncodable(const cv::Mat& mat) {
    const int depth = mat.depth();
    if (depth != CV_8U && depth != CV_32F && depth != CV_64F)
        failWithSigned("Wrong img depth: ", depth);
    // A default-constructed matrix has no dimensions and is refused here with "Wrong img dims: 0".
    if (mat.dims != 2)
        failWithSigned("Wrong img dims: ", mat.dims);
}

// `quality` counts for JPEG only; PNG callers pass 0.
std::vector<unsigned char> encode(const cv::Mat& mat, Codec codec, int quality) {
    std::vector<unsigned char> file;
    if (codec == Codec::Jpeg)
        BV::openCVFiles().encode(".jpg", mat, file, {cv::IMWRITE_JPEG_QUALITY, quality});
    else
        BV::openCVFiles().encode(".png", mat, file, {});
    return file;
}

std::string encodedImageToData(const cv::Mat& mat, Codec codec, int quality) {
    checkEncodable(mat);
    // The picture holds 8-bit values while the header below keeps the matrix's own type. A float
    // matrix therefore comes back as float, but without any detail finer than 8 bits.
    const std::vector<unsigned char> file = encode(OpenCVUtils::matAs(mat, CV_8U), codec, quality);
    // The length field has 32 bits; a larger size would be cut short by the cast below.
    if (file.size() > std::numeric_limits<uint32_t>::max())
        failWithNumber("Encoded image too large: ", file.size());
    std::string out;
    Records::appendInt32(out, IMAGE_VERSION);
    Records::appendInt32(out, mat.type());
    Records::appendUInt32(out, static_cast<uint32_t>(file.size()));
    out.append(reinterpret_cast<const char*>(file.data()), file.size());
    // Twelve header bytes and a picture of 1001 make 1013, padded to 1016. The length field keeps
    // the unpadded 1001.
    Records::padToFour(out);
    return out;
}

cv::Mat readEncodedImage(ByteReader& reader) {
    const std::size_t start = reader.offset();
    const uint32_t version = reader.readUInt32();
    // Compared as signed but reported as unsigned, so a stored -1 appears as 4294967295 in the
    // message.
    if (static_cast<int32_t>(version) != IMAGE_VERSION)
        failWithNumber("Unrecognized version: ", version);
    const int type = typeCode(reader.readInt32());
    const uint32_t byteCount = reader.readUInt32();
    const unsigned char* file = reader.take(byteCount);
    // Done before decoding, so that the offset already lies past the whole record if the picture
    // turns out to be undecodable.
    reader.alignFrom(start);
    return OpenCVUtils::matAs(internal::decodePngOrJpeg(file, byteCount), type);
}

cv::Mat readRaw(ByteReader& reader) {
    const std::size_t start = reader.offset();
    const uint32_t version = reader.readUInt32();
    if (static_cast<int32_t>(version) != RAW_VERSION)
        failWithNumber("Unrecognized version: ", version);
    const int32_t rows = reader.readInt32();
    const int32_t cols = reader.readInt32();
    const int type = typeCode(reader.readInt32());
    const uint32_t byteCount = reader.readUInt32();
    uint64_t expected = 0;
    if (!elementBytes(rows, cols, type, expected))
        fail("Wrong matrix size: " + std::to_string(rows) + "x" + std::to_string(cols));
    // The elements must fill the matrix exactly: never copy more than it holds.
    if (byteCount != expected)
        failWithNumber("Wrong byteCount: ", byteCount);
    // Taking the bytes before the matrix is created means that memory is allocated only for
    // elements the buffer really holds.
    const unsigned char* elements = reader.take(byteCount);
    reader.alignFrom(start);
    cv::Mat mat = cv::Mat::zeros(rows, cols, type);
    // A matrix without elements may have a null data pointer, which memcpy must not be given.
    if (byteCount > 0)
        std::memcpy(mat.data, elements, byteCount);
    return mat;
}

cv::Mat readRawVersion1(const std::string& data) {
    if (data.size() < RAW_OLD_HEADER_SIZE)
        failWithNumber("Wrong length: ", data.size());
    // Starts at 4, behind the version word that the caller has already examined.
    ByteReader reader(reinterpret_cast<const unsigned char*>(data.data()), data.size(), 4);
    const int32_t rows = reader.readInt32();
    const int32_t cols = reader.readInt32();
    const int type = typeCode(reader.readInt32());
    // Returns before the length is checked, and the stored column count is dropped: 0x5 comes back
    // as 0x0 of the same type.
    if (rows == 0)
        return cv::Mat(0, 0, type);
    uint64_t bytes = 0;
    // The order matters, since `bytes` is only meaningful once elementBytes has returned true. The
    // length must match exactly, as this version has no padding: a 2x2 CV_32F matrix needs 16 + 16
    // = 32 bytes.
    if (!elementBytes(rows, cols, type, bytes) || data.size() != RAW_OLD_HEADER_SIZE + bytes)
        failWithNumber("Wrong length: ", data.size());
    cv::Mat mat(rows, cols, type);
    if (bytes > 0)
        std::memcpy(mat.data, data.data() + RAW_OLD_HEADER_SIZE, bytes);
    return mat;
}

// Compares sizes only; types and channel counts may differ, since packPlanes splits the matrices
// into single 8-bit channels anyway. An empty list is not uniform, which also keeps packPlanes
// from calling front() on it.
bool isUniform(const std::vector<cv::Mat>& mats) {
    if (mats.empty())
        return false;
    for (const cv::Mat& mat : mats) {
        if (mat.rows != mats.front().rows || mat.cols != mats.front().cols)
            return false;
    }
    return true;
}

// The channels of a uniform list in 8 bits, four to an image; a group of one or
// two channels is padded to three with zero planes (PNG holds 1, 3 or 4).
std::vector<cv::Mat> packPlanes(const std::vector<cv::Mat>& mats) {
    std::vector<cv::Mat> channels;
    for (const cv::Mat& mat : mats) {
        std::vector<cv::Mat> split;
        cv::split(OpenCVUtils::matAs(mat, CV_8U), split);
        channels.insert(channels.end(), split.begin(), split.end());
    }
    std::vector<cv::Mat> planes;
    const cv::Size size(mats.front().cols, mats.front().rows);
    // Matrices with 1, 1, 1 and 3 channels give six channels: one image of four, then one of two
    // with a zero plane added.
    for (std::size_t first = 0; first < channels.size(); first += 4) {
        std::vector<cv::Mat> group(
            channels.begin() + static_cast<std::ptrdiff_t>(first),
            channels.begin() + static_cast<std::ptrdiff_t>(std::min(first + 4, channels.size())));
        // Only the last group can be short, so padding always ends up behind the real channels,
        // where readList leaves it unread.
        while (group.size() < 3)
            group.push_back(cv::Mat::zeros(size, CV_8U));
        cv::Mat plane;
        cv::merge(group, plane);
        planes.push_back(plane);
    }
    return planes;
}

// What is needed to rebuild one matrix of a list: how many channels to take from the sequence, and
// the type to convert them back to.
struct Descriptor {
    uint32_t channels;
    int type;
};

std::vector<cv::Mat> readList(ByteReader& reader) {
    const std::size_t start = reader.offset();
    const uint32_t version = reader.readUInt32();
    if (static_cast<int32_t>(version) != LIST_VERSION)
        failWithNumber("Unrecognized version: ", version);
    const uint32_t count = reader.readUInt32();
    // Each descriptor is 8 bytes: check they are there before reserving room.
    if (static_cast<uint64_t>(count) * 8 > reader.size() - reader.offset())
        throw RecordTruncated{};
    std::vector<Descriptor> descriptors(count);
    for (Descriptor& descriptor : descriptors) {
        descriptor.channels = reader.readUInt32();
        descriptor.type = typeCode(reader.readInt32());
    }
    const uint32_t planeCount = reader.readUInt32();
    std::vector<cv::Mat> channels;
    // A planeCount beyond the pictures present ends in an exception and not in a long loop, as
    // each round consumes at least 12 bytes of the buffer.
    for (uint32_t i = 0; i < planeCount; ++i) {
        std::vector<cv::Mat> split;
        cv::split(OpenCVUtils::matAs(readEncodedImage(reader), CV_8U), split);
        // Flattening gives the channels in the order they were written, whether a picture holds
        // one matrix or channels of several, so both layouts are read alike.
        channels.insert(channels.end(), split.begin(), split.end());
    }
    std::vector<cv::Mat> mats;
    mats.reserve(count);
    std::size_t next = 0;
    for (const Descriptor& descriptor : descriptors) {
        // `next` never passes channels.size(), so the subtraction cannot wrap. With descriptors of
        // 1, 1, 1 and 3 and pictures of 4 and 3 channels, it ends at 6 and the seventh, a zero
        // plane, is left over.
        if (descriptor.channels > channels.size() - next)
            fail("Index out of bounds");
        // No channels, more than a matrix holds, or planes of two sizes: cv::merge refuses
        // them with its own exception.
        std::vector<cv::Mat> group(channels.begin() + static_cast<std::ptrdiff_t>(next),
                                   channels.begin() + static_cast<std::ptrdiff_t>(next + descriptor.channels));
        next += descriptor.channels;
        cv::Mat merged;
        cv::merge(group, merged);
        mats.push_back(OpenCVUtils::matAs(merged, descriptor.type));
    }
    reader.alignFrom(start);
    return mats;
}

// After a failure, too, the caller's offset is where the read had got to.
template <typename Read>
auto readRecord(Bytes buffer, std::size_t& offset, Read read) {
    // Kept for the error text, which names where the record began and not where reading stopped.
    const std::size_t start = offset;
    ByteReader reader(buffer.data(), buffer.size(), offset);
    try {
        auto result = read(reader);
        offset = reader.offset();
        return result;
    } catch (const RecordTruncated&) {
        // Must precede the call below, which does not return.
        offset = reader.offset();
        failWithNumber("Record runs past the end of the buffer at offset ", start);
    } catch (...) {
        offset = reader.offset();
        throw;
    }
}

template <typename Read>
auto readWhole(const std::string& data, const char* mismatch, Read read) {
    ByteReader reader(reinterpret_cast<const unsigned char*>(data.data()), data.size(), 0);
    try {
        auto result = read(reader);
        // Bytes left over behind the record are refused with the same text as a record that is cut
        // short.
        if (reader.offset() != data.size())
            fail(mismatch);
        return result;
    } catch (const RecordTruncated&) {
        fail(mismatch);
    }
}
}  // namespace

std::string cvMatToData(const cv::Mat& mat) {
    // With more than two dimensions OpenCV sets rows and cols to -1, which the header could not
    // describe.
    if (mat.dims > 2)
        failWithSigned("Wrong img dims: ", mat.dims);
    // A region of a larger matrix is copied out (clone: copyTo into a header over
    // the same region would write in place and stay non-continuous).
    const cv::Mat continuous = mat.isContinuous() ? mat : mat.clone();
    if (!continuous.isContinuous() && !continuous.empty())
        fail("imgContinuous is not continuous");
    // An empty matrix gives a record of the 20 header bytes alone.
    const uint64_t bytes = continuous.empty() ? 0 : continuous.total() * continuous.elemSize();
    if (bytes > std::numeric_limits<uint32_t>::max())
        failWithNumber("Matrix too large for a blob: ", bytes);
    std::string out;
    // Header, elements and at most three padding bytes, so that the appends need no second
    // allocation. A 3x3 CV_8U matrix takes 20 + 9 = 29 bytes, padded to 32.
    out.reserve(20 + bytes + 3);
    Records::appendInt32(out, RAW_VERSION);
    Records::appendInt32(out, continuous.rows);
    Records::appendInt32(out, continuous.cols);
    Records::appendInt32(out, continuous.type());
    Records::appendUInt32(out, static_cast<uint32_t>(bytes));
    if (bytes > 0)
        out.append(reinterpret_cast<const char*>(continuous.data), bytes);
    Records::padToFour(out);
    return out;
}

// Version 1 is not accepted here: readRaw answers it with "Unrecognized version: 1". Only the
// overloads that get the blob's exact extent can read it, as its length is checked against the
// whole string.
cv::Mat cvMatFromData(Bytes buffer, std::size_t& offset) { return readRecord(buffer, offset, readRaw); }

cv::Mat cvMatFromData(const std::string& data) {
    if (data.size() < 4)
        failWithNumber("length too small: ", data.size());
    // This reader only peeks at the version; the function chosen afterwards reads the data with a
    // reader of its own.
    ByteReader header(reinterpret_cast<const unsigned char*>(data.data()), data.size(), 0);
    if (header.readInt32() == RAW_VERSION_OLD)
        return readRawVersion1(data);
    return readWhole(data, "offset and data size mismatch", readRaw);
}

cv::Mat cvMatFromData(const unsigned char* buffer, std::size_t begin, std::size_t end) {
    // An end before the beginning would make the string's end lie before its start.
    if (end < begin)
        fail("offset and data size mismatch");
    // Copying the range out sends it through the string overload, so both raw versions work and
    // the record must end exactly at `end`.
    return cvMatFromData(std::string(reinterpret_cast<const char*>(buffer) + begin, end - begin));
}

std::string cvMatJpgToData(const cv::Mat& mat, int quality) { return encodedImageToData(mat, Codec::Jpeg, quality); }

cv::Mat cvMatJpgFromData(Bytes buffer, std::size_t& offset) { return readRecord(buffer, offset, readEncodedImage); }

cv::Mat cvMatJpgFromData(const std::string& data) {
    return readWhole(data, "Offset and data size mismatch", readEncodedImage);
}

std::string cvMatPureJpgToString(const cv::Mat& mat, int quality) {
    if (mat.channels() != 1 && mat.channels() != 3)
        failWithSigned("Wrong img channels: ", mat.channels());
    // No type is stored beside a bare file, so nothing could restore another depth; the matrix
    // must already be in 8 bits.
    if (mat.depth() != CV_8U)
        failWithSigned("Wrong img depth: ", mat.depth());
    const std::vector<unsigned char> file = encode(mat, Codec::Jpeg, quality);
    return std::string(file.begin(), file.end());
}

cv::Mat cvMatPureJpgFromString(const std::string& data) {
    return internal::decodePngOrJpeg(reinterpret_cast<const unsigned char*>(data.data()), data.size());
}

std::string cvMatPngToData(const cv::Mat& mat) { return encodedImageToData(mat, Codec::Png, 0); }

// The same reader as for JPEG blobs: the header does not say which codec was used, so either
// function reads either kind.
cv::Mat cvMatPngFromData(Bytes buffer, std::size_t& offset) { return readRecord(buffer, offset, readEncodedImage); }

cv::Mat cvMatPngFromData(const std::string& data) {
    return readWhole(data, "offset and data size mismatch", readEncodedImage);
}

std::string vectorCVMatPngToData(const std::vector<cv::Mat>& mats) {
    std::string out;
    Records::appendInt32(out, LIST_VERSION);
    Records::appendUInt32(out, static_cast<uint32_t>(mats.size()));
    for (const cv::Mat& mat : mats) {
        // The descriptors describe the matrices as they were passed in, before packing, since the
        // pictures no longer show where one matrix ends and the next begins.
        Records::appendUInt32(out, static_cast<uint32_t>(mat.channels()));
        Records::appendInt32(out, mat.type());
    }
    // Five one-channel matrices of one size become two pictures, of four channels and of one
    // padded to three. Matrices of different sizes cannot share a picture, so each is stored as
    // its own.
    const std::vector<cv::Mat> planes = isUniform(mats) ? packPlanes(mats) : mats;
    Records::appendUInt32(out, static_cast<uint32_t>(planes.size()));
    for (const cv::Mat& plane : planes)
        out += cvMatPngToData(plane);
    Records::padToFour(out);
    return out;
}

std::vector<cv::Mat> vectorCVMatPngFromData(Bytes buffer, std::size_t& offset) {
    return readRecord(buffer, offset, readList);
}

std::vector<cv::Mat> vectorCVMatPngFromData(const std::string& data) {
    return readWhole(data, "offset and data size mismatch", readList);
}

}  // namespace BV::Ombrels::Common
