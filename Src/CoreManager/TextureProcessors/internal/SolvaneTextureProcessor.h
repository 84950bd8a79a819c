#pragma once
// Stereo devices whose frames need no undistortion: in stereo mode 1 the lens
// output, two views stacked one above the other, is re-arranged side by side.

#include "Src/Common/Geometry/Size.h"
#include "Src/OpenGL/FrameBuffer/FrameBuffer.h"
#include "Src/CoreManager/TextureProcessors/TextureProcessor.h"

#include <cstdint>

namespace BV {

class SolvaneTextureProcessor : public TextureProcessor {
public:
    SolvaneTextureProcessor(const Size<int>& outputSize, std::int32_t stereoMode);

    SharedTexture preprocess(SharedTexture input, const ImageProcessingConfig&) override { return input; }
    std::shared_ptr<TextureWithTransform> postprocess(const std::shared_ptr<TextureWithTransform>& input,
                                                      const ImageProcessingConfig& config) override;

private:
    FrameBuffer::UniquePtr frameBuffer;
    bool sideBySide;
    Size<int> outputSize;
};

}  // namespace BV
