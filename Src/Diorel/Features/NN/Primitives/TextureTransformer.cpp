/*
 * Fills a model input's float matrix from a texture by way of the GPU. transformTexture chooses
 * the part of the source picture to draw and the matrix that places it, renders into a pooled
 * target as large as the destination, reads the pixels back synchronously and converts them to
 * floats. A crop provider contributes the window and its matrix, the placeholder's Transformer
 * contributes the fit, and both are multiplied into one matrix for a single draw.
 */
#include "Src/Diorel/Features/NN/Primitives/TextureTransformer.h"

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "Src/Common/ExceptionBase.h"
#include "Src/Common/Graphics/INativeTexture.h"
#include "Src/Diorel/Features/NN/Primitives/Placeholders.h"
#include "Src/Diorel/Features/NN/Primitives/Transformer.h"
#include "Src/Diorel/Features/NN/Providers/CropTextureProvider.h"
#include "Src/Diorel/Infrastructure/SharedResources.h"
#include "Src/Diorel/Infrastructure/TexturePool.h"
#include "Src/Diorel/Primitives/Texture.h"
#include "Src/Diorel/Core/Rect.h"
#include "Src/Diorel/Rendering/Effects/TextureProcessGPU.h"
#include "Src/Diorel/Rendering/FlatContent.h"
#include "Src/Diorel/Graphics/IRenderer.h"
#include "Src/Diorel/Graphics/TextureCreationDescriptor.h"
#include "Src/Diorel/Graphics/IReadableTexture.h"
#include "Src/Diorel/Rendering/FlatContentWithoutScene.h"
#include "Src/Image/OpenCV/OpenCVUtils.h"
#include "Src/PlatformSpecific/ObjectiveC/BVImageObjC.h"

namespace BV::Diorel::Features::NN::Primitives {

namespace {

// The colour conversion into a destination of `channels` channels; -1 for none.
int conversionFor(int channels, bool bgra) {
    // Three-channel results are in RGB order and four-channel ones in RGBA whichever order the
    // read-back image has, so the model's channel order does not depend on it. RGBA into four
    // channels is already right and gives -1.
    switch (channels) {
        case 1: return bgra ? cv::COLOR_BGRA2GRAY : cv::COLOR_RGBA2GRAY;
        case 3: return bgra ? cv::COLOR_BGRA2RGB : cv::COLOR_RGBA2RGB;
        case 4: return bgra ? cv::COLOR_BGRA2RGBA : -1;
        default: return -1;
    }
}
}  // namespace

TextureTransformer::TextureTransformer()
    : format_(static_cast<uint32_t>(Graphics::INativeTexture::Format::RGBA8)),
      usage_(Rendering::TextureCreationHints::PixelBuffer),
      creation_(static_cast<uint32_t>(Graphics::INativeTexture::MipmapMode::Single)),
      pass_(std::make_unique<Rendering::ScreenTextureProcessGPU>()) {}

TextureTransformer::~TextureTransformer() = default;

std::shared_ptr<Graphics::INativeTexture> TextureTransformer::getTmpTexture(int32_t width, int32_t height) const {
    Infrastructure::TexturePoolKey key;
    key.width = width;
    key.height = height;
    key.format = static_cast<Graphics::INativeTexture::Format>(format_);
    key.hints = usage_;
    key.mipmapMode = static_cast<Graphics::INativeTexture::MipmapMode>(creation_);
    return Infrastructure::SharedResources::current().texturePool().get(key);
}

bool TextureTransformer::transformTexture(const std::shared_ptr<InputPlaceholder>& placeholder,
                                          Rendering::IRenderer* renderer, cv::Mat* destination) {
    // A missing part counts as success, so false is left to mean a placement without an inverse;
    // the other failures throw.
    if (!placeholder || !placeholder->getTexture() || !destination)
        return true;
    const int channels = destination->channels();
    if (channels != 1 && channels != 3 && channels != 4)
        throw Exception("MLComponent texture input must have 1, 3 or 4 channels");
    Rendering::FlatContentWithoutScene open(renderer->getFlatContent());

    std::shared_ptr<Diorel::Primitives::Texture> drawn = placeholder->getTexture();
    auto crop = std::dynamic_pointer_cast<Providers::CropTextureProvider>(drawn->getProvider());
    // The corners run left-top, left-bottom, right-top, right-bottom, the order computeCropCorners
    // returns. Without a crop they span the whole picture, and base only flips y, as the crop
    // matrix also does.
    Rendering::QuadCorners corners{glm::vec2(-1, 1), glm::vec2(-1, -1), glm::vec2(1, 1), glm::vec2(1, -1)};
    glm::mat3 base(1.0f);
    base[1][1] = -1.0f;
    float windowAspect = 1.0f;
    if (crop) {
        if (!crop->getInputTexture())
            throw Exception("TextureTransformer provider is empty or provider's input texture is empty\n");
        const auto& input = crop->getInputTexture();
        const float c = static_cast<float>(input->getWidth()) / static_cast<float>(input->getHeight());
        const auto cropCorners = Providers::computeCropCorners(crop->getCropInfo(), c, 0.0f);
        // computeCropCorners returns y divided by the aspect; multiplying by c brings it back to
        // the -1..1 range that the crop matrix expects.
        for (std::size_t i = 0; i < 4; ++i)
            corners[i] = glm::vec2(cropCorners[i].x, cropCorners[i].y * c);
        base = crop->getCropTransform();
        const Rect& rect = *crop->getCropInfo().cropRect;
        // The window's aspect in normalised units; multiplied by the input's aspect below, it
        // gives the aspect in pixels. A window 1 wide and 2 high on a 1920x1080 input gives 0.5 *
        // 1.778 = 0.889, which is 960 over 1080.
        windowAspect = (rect.getRight() - rect.getLeft()) / (rect.getTop() - rect.getBottom());
        drawn = input;
    }

    const auto target = getTmpTexture(destination->cols, destination->rows);
    if (!target)
        throw Exception("TextureTransformer cannot make its target");
    const auto& transformer = placeholder->getTransformer();
    if (transformer) {
        const float a = static_cast<float>(drawn->getWidth()) / static_cast<float>(drawn->getHeight()) * windowAspect;
        const auto& shape = placeholder->getShape();
        const float b = static_cast<float>(static_cast<uint32_t>(shape.width)) /
                        static_cast<float>(static_cast<uint32_t>(shape.height));
        // The affine has to be set before the build, which multiplies it into the matrix.
        if (crop)
            transformer->setCropAffine(crop->getCropInfo().fullAffine);
        if (!transformer->buildTransformMatrix(a, b))
            return false;
        // base acts first and takes the drawn window to -1..1; the transformer's matrix then fits
        // that square into the target.
        pass_->processNoEndRenderTarget(renderer, drawn, target, corners, transformer->getTransform() * base,
                                        Diorel::Primitives::BlendMode::Disabled, transformer->getFillColor(), false);
    } else {
        pass_->processNoEndRenderTarget(renderer, drawn, target, corners, base, Diorel::Primitives::BlendMode::Disabled,
                                        std::nullopt, true);
    }
    auto* readable = dynamic_cast<Graphics::IReadableTexture*>(target.get());
    std::shared_ptr<ImageObjC> image;
    // The pass leaves its render target open for the read-back, so it must be ended on both paths;
    // the catch does so and passes the exception on.
    try {
        if (!readable)
            throw Exception("TextureTransformer target cannot be read back");
        readable->readToImageSync(image);
    } catch (...) {
        Rendering::InputTextureProcessGPU::endRenderTarget(renderer);
        throw;
    }
    Rendering::InputTextureProcessGPU::endRenderTarget(renderer);

    const cv::Mat pixels = OpenCVUtils::OpenCVMatFromImage(image.get(), false);
    const int conversion = conversionFor(channels, image->colorSpace == ColorSpace::BGRA);
    // When no conversion is needed, converted only shares the memory of pixels. The final
    // convertTo uses scale 1, so a byte of 255 becomes 255.0 and not 1.0.
    cv::Mat converted;
    if (conversion >= 0)
        cv::cvtColor(pixels, converted, conversion);
    else
        converted = pixels;
    // Into the placeholder's memory: size and type already match, so nothing is reallocated.
    converted.convertTo(*destination, CV_32FC(channels), 1.0, 0.0);
    return true;
}

}  // namespace BV::Diorel::Features::NN::Primitives
