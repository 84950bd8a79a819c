/*
 * Builds an extruded mesh from a texture's alpha channel. createMeshBuilder reads the pixels back
 * once and hands them to the constructor, which sets the texture size, box and side mode. Each
 * buildMesh call then traces the stored image again and extrudes the outlines with the parameters
 * as they are at that moment.
 */
#include "Src/Diorel/Text/Primitives/TextureMeshBuilder.h"

#include <opencv2/imgproc.hpp>

#include "Src/Common/ExceptionBase.h"
#include "Src/Diorel/Text/Primitives/Extrude.h"
#include "Src/Diorel/Primitives/Texture.h"
#include "Src/Diorel/Primitives/GraphicsTextureOps.h"
#include "Src/Diorel/Core/ISceneServices.h"
#include "Src/Diorel/Scripting/Binder.h"
#include "Src/Image/OpenCV/OpenCVUtils.h"
#include "Src/PlatformSpecific/ObjectiveC/BVImageObjC.h"

namespace BV::Diorel::Primitives {

namespace {
constexpr double OPAQUE_THRESHOLD = 127.0;
// The longer side of the corner fields.
constexpr double CORNER_SIDE = 100.0;
}  // namespace

TextureMeshBuilder::TextureMeshBuilder(std::shared_ptr<ImageObjC> image, int32_t width, int32_t height)
    : image_(std::move(image)),
      width_(width),
      height_(height),
      aspect_(static_cast<double>(width) / static_cast<double>(height)) {
    parameters.textureSize = glm::dvec2(width, height);
    parameters.boundingBoxMin = glm::dvec2(0.0);
    // The longer side is 100 and the other follows the aspect: a 200 by 100 texture gets a box of
    // 100 by 50, a 100 by 200 one 50 by 100.
    parameters.boundingBoxMax =
        aspect_ > 1.0 ? glm::dvec2(CORNER_SIDE, CORNER_SIDE / aspect_) : glm::dvec2(CORNER_SIDE * aspect_, CORNER_SIDE);
    parameters.sideTextureMode = ExtrudeParameters::SideTextureMode::SideWrappedTexture;
}

TextureMeshBuilder::~TextureMeshBuilder() = default;

std::shared_ptr<TextureMeshBuilder> TextureMeshBuilder::createMeshBuilder(const std::shared_ptr<Texture>& texture) {
    if (!texture)
        fail("missing texture");
    Scene* scene = texture->getScene();
    // A texture without a scene ends in the same failure as a scene without graphics.
    Rendering::IGraphics* graphics = scene ? servicesOf(scene)->getGraphics() : nullptr;
    if (!graphics)
        fail("TextureMeshBuilder: no graphics to read the texture back");
    std::shared_ptr<ImageObjC> image = graphics->read(texture, false);
    return std::make_shared<TextureMeshBuilder>(std::move(image), static_cast<int32_t>(texture->getWidth()),
                                                static_cast<int32_t>(texture->getHeight()));
}

bool TextureMeshBuilder::isOfType(std::string_view name) const {
    // Names the base class accepts are accepted here too.
    return name == "TextureMeshBuilder" || ExtrudedMeshBuilder::isOfType(name);
}

std::vector<std::vector<glm::vec2>> TextureMeshBuilder::getContoursFromTexture() const {
    std::vector<std::vector<glm::vec2>> out;
    // Without an image there are no outlines, and extrude receives an empty list.
    if (!image_)
        return out;
    cv::Mat pixels = OpenCVUtils::OpenCVMatFromImage(image_.get(), false);
    // mixChannels does not allocate its output, so alpha needs its size and type beforehand. The
    // pair copies channel 3 of the pixels to channel 0.
    cv::Mat alpha(pixels.rows, pixels.cols, CV_8UC1);
    const int pair[] = {3, 0};
    cv::mixChannels(&pixels, 1, &alpha, 1, pair, 1);
    // The comparison is strict: alpha 127 becomes 0 and 128 becomes 255.
    cv::threshold(alpha, alpha, OPAQUE_THRESHOLD, 255.0, cv::THRESH_BINARY);
    std::vector<std::vector<cv::Point>> contours;
    // RETR_TREE also returns the borders of holes, as contours in the same flat list.
    // CHAIN_APPROX_SIMPLE keeps only the end points of straight runs.
    cv::findContours(alpha, contours, cv::RETR_TREE, cv::CHAIN_APPROX_SIMPLE);
    const double s = aspect_ > 1.0 ? width_ : height_;
    out.reserve(contours.size());
    for (const auto& contour : contours) {
        std::vector<glm::vec2>& outline = out.emplace_back();
        outline.reserve(contour.size());
        // Samples pixel centres and flips y. In a 200 by 100 image s is 200, so pixel (0, 0) maps
        // to (0.0025, 0.9975) and the bottom row, y = 99, to 0.5025: the shorter side fills the
        // upper half of the range.
        for (const cv::Point& p : contour)
            outline.emplace_back(static_cast<float>((p.x + 0.5) / s), static_cast<float>(1.0 - (p.y + 0.5) / s));
    }
    return out;
}

std::shared_ptr<RenderMesh> TextureMeshBuilder::buildMesh() {
    return buildRenderMeshFromOBJMesh(extrude(getContoursFromTexture(), parameters));
}

void TextureMeshBuilder::bindScript(Scripting::Binder& binder) {
    using Infrastructure::VisibilityLevel::INTERNAL;
    binder.beginClass<TextureMeshBuilder, ExtrudedMeshBuilder>("TextureMeshBuilder", INTERNAL);
    binder.endClass();
    binder.beginScope("TextureMeshBuilder", INTERNAL);
    binder.addNativeFunction(
        "createMeshBuilder", [](std::shared_ptr<Texture> texture) { return createMeshBuilder(texture); }, INTERNAL);
    binder.endScope();
}

}  // namespace BV::Diorel::Primitives
