/*
 * Opens the streams under the record reader and writer and vets image sizes before pixels are
 * read. The constructors already handle the version, so a caller's first Read or Write concerns
 * the first record. CheckedImageBytes measures from the current read position, so it belongs after
 * a record's size fields and before its pixels.
 */
#include "src/OE/Common/Serialise.h"

#include <fstream>

#include "src/OE/Debug/LogDebugProfile.h"

namespace OE {

MemoryBuf::MemoryBuf(const char* data, std::size_t size) {
    char* begin = const_cast<char*>(data);  // a get area is only read
    setg(begin, begin, begin + size);
}

SerialiseWriter::SerialiseWriter(const std::string& path, int version)
    : stream(std::make_unique<std::ofstream>(path, std::ios::out | std::ios::binary | std::ios::trunc)) {
    if (*stream) {
        // The copy fixes the header at 4 bytes, since Write emits sizeof(T) bytes.
        const std::int32_t header = version;
        Write(header);
    } else {
        OE_LOG(LogLevel::ERROR, "could not open file for writing: %s\n", path);
    }
}

SerialiseWriter::~SerialiseWriter() = default;

SerialiseReader::SerialiseReader(const std::string& path)
    : stream(std::make_unique<std::ifstream>(path, std::ios::in | std::ios::binary)) {
    if (*stream)
        Read(version);
    else
        OE_LOG(LogLevel::ERROR, "could not open: %s\n", path);
}

SerialiseReader::SerialiseReader(const char* data, std::size_t size)
    : memoryBuffer(std::make_unique<MemoryBuf>(data, size)) {
    stream = std::make_unique<std::istream>(memoryBuffer.get());
    if (*stream)
        Read(version);
    else
        OE_LOG(LogLevel::ERROR, "could not open memory stream\n");
}

SerialiseReader::~SerialiseReader() {
    // The stream points into the buffer, so it goes first; the default member order would destroy
    // the buffer before it.
    stream.reset();
    memoryBuffer.reset();
}

std::int64_t SerialiseReader::BytesLeft() {
    if (!*stream)
        return 0;
    // MemoryBuf does not override seeking, so the seek to the end used for files would fail on it.
    if (memoryBuffer)
        return memoryBuffer->Remaining();
    const std::istream::pos_type here = stream->tellg();
    stream->seekg(0, std::ios::end);
    const std::istream::pos_type end = stream->tellg();
    stream->seekg(here);
    if (here < 0 || end < here)
        return 0;
    return static_cast<std::int64_t>(end - here);
}

std::optional<std::int64_t> CheckedImageBytes(SerialiseReader& reader, std::int32_t width, std::int32_t height,
                                              std::int32_t stride, int channels, const char* what) {
    // The sides are bounded before stride * height is formed, so that product fits 64 bits. At 3
    // channels, 100 x 50 with stride 304 gives 15200 bytes, and stride 299 is refused. A zero
    // height passes with 0 bytes.
    const bool sane = width >= 0 && height >= 0 && width <= SerialiseLimits::MAX_IMAGE_SIDE &&
                      height <= SerialiseLimits::MAX_IMAGE_SIDE && stride >= std::int64_t{width} * channels;
    const std::int64_t bytes = sane ? std::int64_t{stride} * height : -1;
    if (!sane || bytes > SerialiseLimits::MAX_IMAGE_BYTES || bytes > reader.BytesLeft()) {
        OE_LOG(LogLevel::ERROR, "Refused %s record: %d x %d, stride %d\n", what, width, height, stride);
        return std::nullopt;
    }
    return bytes;
}

}  // namespace OE
