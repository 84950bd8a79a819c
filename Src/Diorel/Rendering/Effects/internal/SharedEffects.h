#pragma once
// The full-screen rectangle and effects one set of shared GPU resources owns.

#include <memory>

namespace BV::Diorel::Resources {
class MeshRenderObjectProvider;
}

namespace BV::Diorel::Rendering {

class FXAAMaskedEffect;
class GaussianBlurEffect;
class GrayscaleConverter;
class ScreenTextureEffect;

struct SharedEffects {
    SharedEffects();
    ~SharedEffects();

    std::shared_ptr<Resources::MeshRenderObjectProvider> screenRectangle;
    std::unique_ptr<ScreenTextureEffect> flatTextureEffect;
    std::unique_ptr<GaussianBlurEffect> gaussianBlurEffect;
    std::unique_ptr<FXAAMaskedEffect> fxaaMaskedEffect;
    std::unique_ptr<GrayscaleConverter> grayscaleConverter;
};

}  // namespace BV::Diorel::Rendering
