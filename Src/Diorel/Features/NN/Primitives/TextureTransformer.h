#pragma once
// The GPU step of a model's input: draws an input placeholder's texture (or its crop
// provider's window) into a pooled target of the model input's size with the placeholder's
// transformer, reads it back and converts it into the placeholder's float matrix, the
// model's input memory.

#include <cstdint>
#include <memory>

namespace cv {
class Mat;
}
namespace BV::Graphics {
class INativeTexture;
}
namespace BV::Diorel::Rendering {
class IRenderer;
class ScreenTextureProcessGPU;
}  // namespace BV::Diorel::Rendering

namespace BV::Diorel::Features::NN::Primitives {

class InputPlaceholder;

class TextureTransformer {
public:
    TextureTransformer();
    ~TextureTransformer();
    TextureTransformer(const TextureTransformer&) = delete;
    TextureTransformer& operator=(const TextureTransformer&) = delete;

    // Nothing happens for a placeholder without texture; a destination of other than 1, 3
    // or 4 channels is refused before anything is drawn. False (nothing drawn, the
    // destination unchanged) when the placement has no inverse.
    bool transformTexture(const std::shared_ptr<InputPlaceholder>& placeholder, Rendering::IRenderer* renderer,
                          cv::Mat* destination);
    // A pooled target of the key (width, height, format, usage, creation): one readable
    // RGBA level over a pixel buffer.
    std::shared_ptr<Graphics::INativeTexture> getTmpTexture(int32_t width, int32_t height) const;

private:
    // The remaining values of the target's pool key: four 8-bit channels, pixel-buffer
    // usage and a single level, so that the target can be read back synchronously.
    uint32_t format_;
    uint32_t usage_;
    uint32_t creation_;
    std::unique_ptr<Rendering::ScreenTextureProcessGPU> pass_;
};

}  // namespace BV::Diorel::Features::NN::Primitives
