#include "platform/capture/internal/DeclaredSize.h"

#include <unistd.h>

#include <array>
#include <cstring>
#include <vector>

namespace Platform::Capture {

namespace {

// The most index entries (a sample once per edit that covers it) a track's edit list may
// make: about 90 MB of FFmpeg's index.
constexpr uint64_t MAX_EDITED_SAMPLES = uint64_t(1) << 22;

// Boxes deeper than this, or more of them, are not a camera's video.
constexpr int MAX_DEPTH = 16;
constexpr int64_t MAX_BOXES = 1000000;

bool readAt(int fd, int64_t offset, void* buffer, size_t size) {
    auto* bytes = static_cast<unsigned char*>(buffer);
    while (size > 0) {
        const ssize_t got = ::pread(fd, bytes, size, static_cast<off_t>(offset));
        if (got <= 0)
            return false;
        bytes += got;
        size -= static_cast<size_t>(got);
        offset += got;
    }
    return true;
}

uint32_t be32(const unsigned char* p) {
    return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | uint32_t{p[3]};
}

uint64_t be64(const unsigned char* p) { return uint64_t{be32(p)} << 32 | be32(p + 4); }

bool isContainer(const char* type) {
    static constexpr std::array<const char*, 10> CONTAINERS = {"moov", "trak", "mdia", "minf", "stbl",
                                                               "moof", "traf", "edts", "mvex", "dinf"};
    for (const char* container : CONTAINERS)
        if (std::memcmp(type, container, 4) == 0)
            return true;
    return false;
}

class SampleTableWalk {
public:
    SampleTableWalk(int fd, int64_t fileSize) : fd(fd), fileSize(fileSize) {}

    // Walks the boxes in [begin, end); false with `reason` at the first overrun.
    bool walk(int64_t begin, int64_t end, int depth) {
        if (depth > MAX_DEPTH)
            return refuse("its boxes are nested more than " + std::to_string(MAX_DEPTH) + " deep");
        int64_t at = begin;
        while (end - at >= 8) {
            if (++boxes > MAX_BOXES)
                return refuse("it holds more than " + std::to_string(MAX_BOXES) + " boxes");
            unsigned char header[16];
            if (!readAt(fd, at, header, 8))
                return true;  // FFmpeg tells a cut file
            char type[4];
            std::memcpy(type, header + 4, 4);
            int64_t size = be32(header);
            int64_t headerSize = 8;
            if (size == 1) {
                if (end - at < 16 || !readAt(fd, at + 8, header + 8, 8))
                    return true;
                const uint64_t large = be64(header + 8);
                size = large > uint64_t(INT64_MAX) ? INT64_MAX : static_cast<int64_t>(large);
                headerSize = 16;
            } else if (size == 0) {
                size = end - at;
            }
            if (size < headerSize || size > end - at)
                return true;  // a damaged size: FFmpeg stops there too
            const int64_t payload = at + headerSize;
            const int64_t payloadSize = size - headerSize;
            if (std::memcmp(type, "trak", 4) == 0) {
                if (!walkTrack(payload, at + size, depth + 1))
                    return false;
            } else if (isContainer(type)) {
                if (!walk(payload, at + size, depth + 1))
                    return false;
            } else if (!check(type, payload, payloadSize)) {
                return false;
            }
            at += size;
        }
        return true;
    }

    const std::string& why() const { return reason; }

private:
    // A track's edit list makes FFmpeg's index hold each sample once per edit that covers
    // it: the edits times the track's samples are bounded by the file's bytes as well.
    bool walkTrack(int64_t begin, int64_t end, int depth) {
        const uint64_t samplesBefore = samples;
        edits = 0;
        if (!walk(begin, end, depth))
            return false;
        const uint64_t trackSamples = samples - samplesBefore;
        // ... and by a bound of its own: a large file's bytes would still let the index grow to
        // gigabytes (some 22 bytes an entry).
        if (edits > 1 && trackSamples > 0 &&
            (edits > uint64_t(fileSize) / trackSamples || edits > MAX_EDITED_SAMPLES / trackSamples))
            return refuse("its 'elst' box declares " + std::to_string(edits) + " edits of a track of " +
                          std::to_string(trackSamples) + " samples in a file of " + std::to_string(fileSize) +
                          " bytes");
        return true;
    }

    bool refuse(std::string text) {
        reason = std::move(text);
        return false;
    }

    bool declares(const char* type, uint64_t count, const char* what) {
        return refuse("its '" + std::string(type, 4) + "' box declares " + std::to_string(count) + " " + what +
                      " in a file of " + std::to_string(fileSize) + " bytes");
    }

    // A table of `count` entries of `entrySize` bytes after `skip` bytes of the box.
    bool tableFits(const char* type, int64_t payloadSize, int64_t skip, uint64_t count, uint64_t entrySize) {
        if (entrySize > 0 && count > uint64_t(payloadSize - skip) / entrySize)
            return declares(type, count, "entries, more than the box holds");
        return true;
    }

    // Samples are bytes of the file (data in other files is refused): there are no
    // more of them than it has bytes, nor more bytes in them.
    bool samplesFit(const char* type, uint64_t count, uint64_t bytesEach) {
        samples += count;
        if (count > uint64_t(fileSize) || samples > uint64_t(fileSize))
            return declares(type, samples, "samples");
        if (bytesEach > 0 && count > uint64_t(fileSize) / bytesEach)
            return declares(type, count, ("samples of " + std::to_string(bytesEach) + " bytes").c_str());
        return true;
    }

    bool check(const char* type, int64_t payload, int64_t payloadSize) {
        unsigned char head[24] = {};
        const int64_t headSize = payloadSize < int64_t(sizeof head) ? payloadSize : int64_t(sizeof head);
        if (headSize < 8 || !readAt(fd, payload, head, size_t(headSize)))
            return true;
        const uint32_t version = head[0];
        const uint32_t flags = be32(head) & 0xffffff;
        auto is = [type](const char* name) { return std::memcmp(type, name, 4) == 0; };
        // A compressed movie header hides its tables from this walk until FFmpeg inflates it.
        if (is("cmov"))
            return refuse("its movie header is compressed ('cmov'), which is not read");
        if (is("stsz")) {
            if (headSize < 12)
                return true;
            const uint32_t sampleSize = be32(head + 4);
            const uint32_t count = be32(head + 8);
            if (sampleSize == 0 && !tableFits(type, payloadSize, 12, count, 4))
                return false;
            return samplesFit(type, count, sampleSize);
        }
        if (is("stz2")) {
            if (headSize < 12)
                return true;
            const uint32_t fieldBits = head[7];
            const uint32_t count = be32(head + 8);
            if (uint64_t(count) * fieldBits / 8 > uint64_t(payloadSize - 12))
                return declares(type, count, "entries, more than the box holds");
            return samplesFit(type, count, 0);
        }
        if (is("stts") || is("ctts"))
            return timeTable(type, payload, payloadSize, be32(head + 4));
        if (is("stco") || is("stss") || is("stps"))
            return tableFits(type, payloadSize, 8, be32(head + 4), 4);
        if (is("co64"))
            return tableFits(type, payloadSize, 8, be32(head + 4), 8);
        if (is("stsc"))
            return tableFits(type, payloadSize, 8, be32(head + 4), 12);
        if (is("elst")) {
            edits += be32(head + 4);
            return tableFits(type, payloadSize, 8, be32(head + 4), version == 1 ? 20 : 12);
        }
        if (is("sbgp")) {
            const int64_t skip = version == 1 ? 16 : 12;
            return headSize < skip || tableFits(type, payloadSize, skip, be32(head + skip - 4), 8);
        }
        if (is("trun")) {
            int64_t skip = 8;
            skip += (flags & 0x1) ? 4 : 0;  // data offset
            skip += (flags & 0x4) ? 4 : 0;  // first sample's flags
            uint64_t entrySize = 0;
            for (uint32_t field : {0x100u, 0x200u, 0x400u, 0x800u})
                entrySize += (flags & field) ? 4 : 0;
            const uint32_t count = be32(head + 4);
            if (skip > payloadSize)
                return true;
            return tableFits(type, payloadSize, skip, count, entrySize) && samplesFit(type, count, 0);
        }
        return true;
    }

    // A time table's entries each count samples: the sum is bounded like the samples.
    bool timeTable(const char* type, int64_t payload, int64_t payloadSize, uint32_t entries) {
        if (!tableFits(type, payloadSize, 8, entries, 8))
            return false;
        uint64_t total = 0;
        std::vector<unsigned char> chunk(8 * 4096);
        for (uint64_t done = 0; done < entries;) {
            const uint64_t now = entries - done < 4096 ? entries - done : 4096;
            if (!readAt(fd, payload + 8 + int64_t(done) * 8, chunk.data(), size_t(now) * 8))
                return true;
            for (uint64_t i = 0; i < now; ++i)
                total += be32(chunk.data() + i * 8);
            if (total > uint64_t(fileSize))
                return declares(type, total, "samples");
            done += now;
        }
        return true;
    }

    const int fd;
    const int64_t fileSize;
    int64_t boxes = 0;
    uint64_t samples = 0;
    uint64_t edits = 0;  // of the track being walked
    std::string reason;
};

}  // namespace

std::string isoSampleTablesOverrun(int fd, int64_t fileSize) {
    SampleTableWalk walk(fd, fileSize);
    return walk.walk(0, fileSize, 0) ? std::string() : walk.why();
}

std::string gifCanvasOverrun(int fd, int64_t fileSize) {
    unsigned char header[10];
    if (!readAt(fd, 0, header, sizeof header))
        return {};
    const int64_t width = header[6] | header[7] << 8;
    const int64_t height = header[8] | header[9] << 8;
    if (width * height <= GIF_PIXELS_PER_BYTE * fileSize)
        return {};
    return "its pictures of " + std::to_string(width) + "x" + std::to_string(height) + " pixels are more than its " +
           std::to_string(fileSize) + " bytes can hold";
}

}  // namespace Platform::Capture
