/*
 * Encodes each spec as a lossless picture of one colour, pushes it into a libwebp muxer with its
 * offset, duration and methods, and returns the assembled file as bytes. Lossless encoding keeps
 * opaque colours exact, so tests can compare pixels for equality. Any step that is checked and
 * fails throws std::runtime_error.
 */
#include "VideoIO/tests/support/WebpFixtures.h"

#include <webp/encode.h>
#include <webp/mux.h>

#include <stdexcept>

namespace BV::Testing {

std::vector<std::uint8_t> makeAnimatedWebp(int canvasWidth, int canvasHeight,
                                           const std::vector<WebpFrameSpec>& frames) {
    WebPMux* mux = WebPMuxNew();
    std::vector<std::uint8_t*> encoded;
    for (const WebpFrameSpec& spec : frames) {
        std::vector<std::uint8_t> pixels(static_cast<std::size_t>(spec.width * spec.height) * 4);
        for (std::size_t i = 0; i < pixels.size(); i += 4)
            std::copy(spec.rgba, spec.rgba + 4, pixels.begin() + static_cast<std::ptrdiff_t>(i));
        std::uint8_t* output = nullptr;
        const std::size_t size =
            WebPEncodeLosslessRGBA(pixels.data(), spec.width, spec.height, spec.width * 4, &output);
        // The encoder reports failure as a size of 0.
        if (size == 0)
            throw std::runtime_error("WebP encoding failed");
        encoded.push_back(output);
        WebPMuxFrameInfo frame{};
        frame.bitstream = WebPData{output, size};
        frame.x_offset = spec.x;
        frame.y_offset = spec.y;
        frame.duration = spec.durationMs;
        frame.id = WEBP_CHUNK_ANMF;
        frame.dispose_method = spec.disposeToBackground ? WEBP_MUX_DISPOSE_BACKGROUND : WEBP_MUX_DISPOSE_NONE;
        frame.blend_method = spec.blend ? WEBP_MUX_BLEND : WEBP_MUX_NO_BLEND;
        // The last argument makes the muxer keep its own copy of the bitstream.
        if (WebPMuxPushFrame(mux, &frame, 1) != WEBP_MUX_OK)
            throw std::runtime_error("WebP frame rejected");
    }
    // A transparent background, and a loop count of 0, which means endless in the format.
    WebPMuxAnimParams params{0, 0};
    WebPMuxSetAnimationParams(mux, &params);
    WebPMuxSetCanvasSize(mux, canvasWidth, canvasHeight);
    WebPData assembled{};
    if (WebPMuxAssemble(mux, &assembled) != WEBP_MUX_OK)
        throw std::runtime_error("WebP assembly failed");
    // Copied out before WebPDataClear frees the muxer's buffer.
    std::vector<std::uint8_t> bytes(assembled.bytes, assembled.bytes + assembled.size);
    WebPDataClear(&assembled);
    WebPMuxDelete(mux);
    for (std::uint8_t* output : encoded)
        WebPFree(output);
    return bytes;
}

// Built from the range, so zero bytes inside the file are kept.
std::string asText(const std::vector<std::uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); }

}  // namespace BV::Testing
