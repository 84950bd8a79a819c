#pragma once
// The engine's video writer on this platform: textures are drawn into the
// writer's pixel buffers, BGRA images copied into them row by row, PCM
// sound handed over without a copy; finishing runs on the shared worker pool.

#include <memory>
#include <string>

#include "Src/Common/Geometry/Size.h"
#include "VideoIO/VideoIO/VideoWriter.h"

namespace BV {

class BVAVideoWriter;

class BVAVideoWriterDelegate : public VideoWriter {
public:
    // An empty path records to a new random ".mp4" file in the user-data cache
    // folder (BV::Exception "User data cache path not set" without one). Any
    // file already at the path is replaced. useEngineClock stamps untimed
    // calls with the engine clock and bounds the wait in finish to 2 s.
    // An untimed frame comes at least a millisecond (the file's tick) after
    // the untimed frame before, and an untimed finish after the last, so a
    // burst of frames drawn within one tick stays whole in the file.
    BVAVideoWriterDelegate(const Size<int>& size, const std::string& path, const AudioInfo& audioInfo = AudioInfo(),
                           bool useEngineClock = false);
    ~BVAVideoWriterDelegate() override;

    bool write(const std::shared_ptr<Graphics::INativeTexture>& texture, const glm::mat3& transform) override;
    bool write(const std::shared_ptr<Graphics::INativeTexture>& texture, const glm::mat3& transform,
               Timestamp timestamp) override;
    bool write(const std::shared_ptr<ImageObjC>& image, Timestamp timestamp) override;
    bool writeAudio(const std::shared_ptr<const std::uint8_t>& data, std::size_t size, Timestamp timestamp) override;
    std::future<FinishResult> finish() override;
    std::future<FinishResult> finish(Timestamp timestamp) override;

    const std::string& getPath() const;
    // The platform writer (for tests and diagnostics).
    const std::shared_ptr<BVAVideoWriter>& platformWriter() const;

    struct Impl;

private:
    std::shared_ptr<Impl> impl_;
};

}  // namespace BV
