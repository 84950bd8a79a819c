/*
 * Draws a texture through the neural-network input transformer into a float matrix of the size
 * asked for; an empty size is refused first and a missing renderer second, before the texture is
 * touched.
 */
#include "Src/Diorel/Features/Ombrels/TextureToMat.h"

#include "Src/Common/ExceptionBase.h"
#include "Src/Diorel/Features/NN/Primitives/Placeholders.h"
#include "Src/Diorel/Features/NN/Primitives/TextureTransformer.h"
#include "Src/Diorel/Infrastructure/SharedResources.h"
#include "Src/Diorel/Graphics/IRenderer.h"
#include "Src/Diorel/Rendering/FlatContent.h"
#include "Src/Diorel/Rendering/FlatContentWithoutScene.h"

namespace BV::Diorel::Features::Ombrels::Utils {

cv::Mat textureToMat(const std::shared_ptr<Primitives::Texture>& texture, const cv::Size& size) {
    if (size.width <= 0 || size.height <= 0)
        fail("Wrong picture size " + std::to_string(size.width) + "x" + std::to_string(size.height));
    Rendering::IRenderer* renderer = Infrastructure::SharedResources::current().getRenderer();
    if (renderer == nullptr)
        fail("No renderer to read the texture back");
    // Stays in scope until the function returns, so it spans the whole draw and read-back below.
    Rendering::FlatContentWithoutScene open(renderer->getFlatContent());
    auto placeholder = std::make_shared<NN::Primitives::InputPlaceholder>();
    placeholder->setTexture(texture);
    auto transformer = std::make_shared<NN::Primitives::TextureTransformer>();
    // Rows come first here, so the height leads, unlike the width-first cv::Size.
    cv::Mat result(size.height, size.width, CV_32FC4, cv::Scalar::all(0));
    transformer->transformTexture(placeholder, renderer, &result);
    return result;
}

}  // namespace BV::Diorel::Features::Ombrels::Utils
