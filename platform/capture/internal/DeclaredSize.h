#pragma once
// What a file declares against what it can hold, checked before FFmpeg reads
// it: FFmpeg's MP4/MOV demuxer allocates its sample index, and the GIF decoder
// its canvas, from counts and sizes in the header, so an 8 KB file could
// otherwise cost gigabytes. A file that declares more than its bytes can hold
// is refused with the reason; every check reads the file itself, with pread,
// so it costs time and memory in proportion to the file's size.

#include <cstdint>
#include <string>

namespace Platform::Capture {

// Empty when every sample table of the ISO media file (MP4, MOV, 3GP) on `fd`
// fits in its box and the samples they declare fit in the file's `fileSize`
// bytes; else the reason. A compressed movie header ('cmov'), whose tables are
// seen only once inflated, is refused.
std::string isoSampleTablesOverrun(int fd, int64_t fileSize);

// The most pixels one byte of GIF picture data can paint: a 12-bit LZW code
// (1.5 bytes) stands for at most 4096 pixels.
inline constexpr int64_t GIF_PIXELS_PER_BYTE = 4096 * 2 / 3 + 1;

// Empty when the GIF on `fd`'s canvas (its logical screen, which the decoder
// allocates whole for every picture) could be painted by the file's bytes;
// else the reason.
std::string gifCanvasOverrun(int fd, int64_t fileSize);

}  // namespace Platform::Capture
