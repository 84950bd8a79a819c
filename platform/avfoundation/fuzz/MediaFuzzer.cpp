// Feeds arbitrary bytes to the media layer as an in-memory asset, the way lens sounds and
// videos reach it: the first byte picks the file-type hint (or none), the rest is the
// file. A loaded asset is read through the frame reader and the sound reader, with a
// seek. A refused file is an error result; crashes, hangs and leaks are faults.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/avfoundation/Asset.h"
#include "platform/avfoundation/AudioTrackReader.h"
#include "platform/avfoundation/FileTypes.h"
#include "platform/coremediaio/CoreVideo.h"

using namespace Platform::AV;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0)
        return 0;
    static const char* const HINTS[] = {
        "", FileType::MPEG4, FileType::WAVE, FileType::MPEG_LAYER_3, FileType::APPLE_M4A, FileType::AIFF};
    const std::string hint = HINTS[data[0] % (sizeof HINTS / sizeof *HINTS)];
    auto bytes = std::make_shared<std::vector<uint8_t>>(data + 1, data + size);
    auto asset = Asset::withData(bytes, bytes->data(), bytes->size(), hint);
    if (!asset->loadValues())
        return 0;
    (void)asset->duration();
    (void)asset->tracks();
    std::string error;
    if (auto frames = AssetReader::create(asset, kCVPixelFormatType_32BGRA, error)) {
        for (int pass = 0; pass < 2; ++pass) {
            for (int i = 0; i < 8; ++i) {
                auto frame = frames->copyNextFrame();
                if (!frame)
                    break;
                CVPixelBufferRelease(frame->buffer);
            }
            frames->seek(0.05);
        }
    }
    if (auto sound = AudioTrackReader::create(asset, error)) {
        std::vector<float> out;
        double start = 0;
        for (int pass = 0; pass < 2; ++pass) {
            for (int i = 0; i < 16 && out.size() < (1u << 20); ++i)
                if (sound->read(out, start) == 0)
                    break;
            sound->seek(0.02);
        }
    }
    return 0;
}
