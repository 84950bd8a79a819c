#pragma once
// Lens-distortion devices: undistort the camera frame onto a canvas before the
// lens, re-distort the lens output to the device's output size after it.

#include "Src/Common/Geometry/Size.h"
#include "Src/OpenGL/FrameBuffer/FrameBuffer.h"
#include "Src/CoreManager/TextureProcessors/TextureProcessor.h"

#include <cstdint>
#include <memory>

namespace BV::Diorel::Rendering {
class DistortionTransformShader;
class LUTShader;
class TarnwickDistortionShader;
}  // namespace BV::Diorel::Rendering

namespace BV {

class DistortionTextureProcessor : public TextureProcessor {
public:
    ~DistortionTextureProcessor() override;

    // The same pooled texture every frame, held for the processor's life; its
    // content is valid until the next preprocess.
    SharedTexture preprocess(SharedTexture input, const ImageProcessingConfig& config) override;
    // A new pooled texture of the output size per frame. Throws for inputs
    // that are not GL textures.
    std::shared_ptr<TextureWithTransform> postprocess(const std::shared_ptr<TextureWithTransform>& input,
                                                      const ImageProcessingConfig& config) override;

    const Size<int>& getPreprocessSize() const { return preprocessSize; }
    const Size<int>& getPostprocessSize() const { return postprocessSize; }

protected:
    DistortionTextureProcessor(Size<int> preSize, Size<int> postSize,
                               std::shared_ptr<Diorel::Rendering::DistortionTransformShader> preShader,
                               std::shared_ptr<Diorel::Rendering::DistortionTransformShader> postShader);

    SharedTexture undistortedTexture;
    std::shared_ptr<Diorel::Rendering::DistortionTransformShader> preprocessShader;
    std::shared_ptr<Diorel::Rendering::DistortionTransformShader> postprocessShader;
    FrameBuffer::UniquePtr postprocessFrameBuffer;
    FrameBuffer::UniquePtr preprocessFrameBuffer;
    Size<int> preprocessSize;
    Size<int> postprocessSize;
};

class PembrinTextureProcessor : public DistortionTextureProcessor {
public:
    PembrinTextureProcessor(const Size<int>& inputSize, const Size<int>& outputSize);
};

class CorvessaTextureProcessor : public DistortionTextureProcessor {
public:
    CorvessaTextureProcessor(const Size<int>& inputSize, const Size<int>& outputSize);
};

class TarnwickTextureProcessor : public DistortionTextureProcessor {
public:
    TarnwickTextureProcessor(const Size<int>& inputSize, std::uint64_t frameIndex, std::uint32_t leftLutTextureId,
                             std::uint32_t rightLutTextureId, std::int32_t stereoMode, bool alternateDistortion);

    // The alternate variant has no undistortion and hands the input back.
    SharedTexture preprocess(SharedTexture input, const ImageProcessingConfig& config) override;
    std::shared_ptr<TextureWithTransform> postprocess(const std::shared_ptr<TextureWithTransform>& input,
                                                      const ImageProcessingConfig& config) override;

    // The shaders as set for the last frame (null when the variant has none).
    const Diorel::Rendering::LUTShader* lutShader() const { return lut_.get(); }
    const Diorel::Rendering::TarnwickDistortionShader* distortionShader() const { return distortion_.get(); }

private:
    std::int32_t leftLutTextureId;
    std::int32_t rightLutTextureId;
    std::int32_t stereoMode;
    std::shared_ptr<Diorel::Rendering::LUTShader> lut_;
    std::shared_ptr<Diorel::Rendering::TarnwickDistortionShader> distortion_;
};

}  // namespace BV
