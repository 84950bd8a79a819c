#pragma once
// Per-device GPU work around a lens: `preprocess` turns the camera texture into
// what tracking and the lens see (undistorted, on a larger canvas), and
// `postprocess` turns the lens output back into what the device shows.
// Everything runs on the engine's GL thread with its context current.

#include "Src/OpenGL/Textures/TextureBase.h"

#include <memory>

namespace BV {

class ImageProcessingConfig;
class TextureWithTransform;

class TextureProcessor {
public:
    virtual ~TextureProcessor() = default;
    virtual SharedTexture preprocess(SharedTexture input, const ImageProcessingConfig& config) = 0;
    virtual std::shared_ptr<TextureWithTransform> postprocess(const std::shared_ptr<TextureWithTransform>& input,
                                                              const ImageProcessingConfig& config) = 0;
};

// Ordinary cameras: both steps hand their input back.
class NoOpTextureProcessor : public TextureProcessor {
public:
    SharedTexture preprocess(SharedTexture input, const ImageProcessingConfig&) override { return input; }
    std::shared_ptr<TextureWithTransform> postprocess(const std::shared_ptr<TextureWithTransform>& input,
                                                      const ImageProcessingConfig&) override {
        return input;
    }
};

}  // namespace BV
