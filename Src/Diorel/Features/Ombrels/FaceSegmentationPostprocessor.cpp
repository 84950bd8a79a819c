/*
 * Turns a script's segmentation arrays into a set of face zones and posts the finished set to the
 * app. processFace comes first: it replaces the stored picture, landmarks and zones with those of
 * one face. addEyes then adds four eye zones from textures, and sendTarget checks that the set is
 * complete before it serializes and posts it. processEye stands apart and only reworks the
 * script's own eye arrays in place. The matting steps call back into guidedFilterFn, which runs
 * the guided filter on the GPU and reads the result back.
 */
#include "Src/Diorel/Features/Ombrels/FaceSegmentationPostprocessor.h"

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "Src/Common/ExceptionBase.h"
#include "Src/Common/UriDelegate.h"
#include "Src/Diorel/Features/NN/Primitives/Builders.h"
#include "Src/Diorel/Features/NN/Primitives/Placeholders.h"
#include "Src/Diorel/Features/NN/Primitives/TextureTransformer.h"
#include "Src/Diorel/Features/Ombrels/TextureToMat.h"
#include "Src/Diorel/Infrastructure/SharedResources.h"
#include "Src/Diorel/Infrastructure/UriSystem.h"
#include "Src/Diorel/Primitives/Texture.h"
#include "Src/Diorel/Rendering/Effects/DepthGuidedFilterGPU.h"
#include "Src/Diorel/Rendering/FlatContent.h"
#include "Src/Diorel/Graphics/IRenderer.h"
#include "Src/Diorel/Graphics/Resolver.h"
#include "Src/Diorel/Graphics/TextureCreationDescriptor.h"
#include "Src/Diorel/Rendering/FlatContentWithoutScene.h"
#include "Src/Diorel/Rendering/ProxyTextureProvider.h"
#include "Src/Diorel/Core/ISceneServices.h"
#include "Src/Diorel/Scripting/Binder.h"
#include "Src/Diorel/Scripting/Duk/Glue/TypedArray.h"
#include "Src/Diorel/Scripting/Visibility.h"
#include "Src/Image/OpenCV/OpenCVUtils.h"
#include "ombrels/Common/FaceZones.h"
#include "ombrels/FaceSegmentation/Matting.h"
#include "ombrels/FaceSegmentation/SegmentationUtils.h"
#include "ombrels/FaceSegmentation/TargetSegmentationResult.h"

namespace BV::Diorel::Features::Ombrels {

using BV::Ombrels::Common::FaceZoneId;
using BV::Ombrels::Common::FaceZones;
using BV::Ombrels::FaceSegmentation::Matting;
using BV::Ombrels::FaceSegmentation::SegmentationUtils;

namespace {
constexpr int LANDMARK_COUNT = 68;
// Five zones come from processFace and four from addEyes.
constexpr int ZONE_COUNT = 9;
constexpr int32_t POST_REQUEST_KIND = 4;

// Fractions are cut off, not rounded: 255.9 becomes 255.
cv::Size sizeOf(const glm::vec2& shape) { return {static_cast<int>(shape.x), static_cast<int>(shape.y)}; }

// The script's array as a rows x cols float matrix over its own memory; refused
// when it holds fewer floats than that.
cv::Mat viewOf(const FaceSegmentationPostprocessor::FloatArray& array, const cv::Size& size, const char* name) {
    // A 4 x 3 shape needs 12 floats. A longer array is accepted and its tail ignored.
    const auto needed = static_cast<std::size_t>(size.width) * static_cast<std::size_t>(size.height);
    if (!array || array->data == nullptr || array->count() < needed)
        fail(std::string("Array ") + name + " holds " + std::to_string(array ? array->count() : 0) +
             " floats, shape needs " + std::to_string(needed));
    // The matrix only borrows the array's memory: writes go straight into the script's data, and
    // the array must outlive the view.
    return cv::Mat(size, CV_32FC1, array->data);
}

cv::Mat maskFromTypedArray(const cv::Mat& view, const cv::Size& imageSize) {
    // At equal sizes the result still shares the script's memory. Only the resized branch returns
    // a matrix with its own pixels.
    if (view.size() == imageSize)
        return view;
    cv::Mat resized;
    cv::resize(view, resized, imageSize, 0, 0, cv::INTER_LINEAR);
    return resized;
}

// Expects 8-bit RGBA, as the texture format is fixed and the pixels are passed on as raw bytes.
std::shared_ptr<Primitives::Texture> uploaded(const cv::Mat& rgba) {
    Rendering::TextureCreationDescriptor descriptor;
    descriptor.width = static_cast<std::uint32_t>(rgba.cols);
    descriptor.height = static_cast<std::uint32_t>(rgba.rows);
    descriptor.depth = 1;
    descriptor.format = Graphics::INativeTexture::Format::RGBA8;
    std::shared_ptr<Graphics::INativeTexture> texture(
        Infrastructure::SharedResources::currentResolver().createPlatformTexture(descriptor));
    if (!texture)
        fail("Cannot create a texture for the guided filter");
    // The upload takes a bare pointer with no row stride, so rows with gaps between them must
    // first be packed by a clone.
    const cv::Mat packed = rgba.isContinuous() ? rgba : rgba.clone();
    texture->update(packed.data, 0);
    return std::make_shared<Primitives::Texture>(nullptr,
                                                 std::make_shared<Resources::ProxyTextureProvider>(nullptr, texture));
}

// The callable keeps a raw pointer to the postprocessor and must not outlive it. Here it is only
// passed to work done inside processFace and sendTarget.
Matting::GuidedFilter filterOf(const FaceSegmentationPostprocessor* self) {
    return [self](cv::Mat guide, cv::Mat alpha) { return self->guidedFilterFn(guide, alpha); };
}
}  // namespace

FaceSegmentationPostprocessor::FaceSegmentationPostprocessor(Scene* scene)
    : depthGuidedFilter_(std::make_shared<Rendering::DepthGuidedFilterGPU>(scene, true)),
      scene_(scene),
      faceZones_(std::make_unique<FaceZones>()) {}

// Defined here, where FaceZones is a complete type, as the unique_ptr needs that to delete it.
FaceSegmentationPostprocessor::~FaceSegmentationPostprocessor() = default;

// The stored picture, landmarks and zones are assigned only at the very end, so a failure on the
// way leaves those of the previous face in place.
void FaceSegmentationPostprocessor::processFace(const std::vector<glm::vec2>& landmarks, const FloatArray& face,
                                                const FloatArray& hair, const FloatArray& neck, const FloatArray& torso,
                                                const FloatArray& accessories, const FloatArray& background,
                                                const TextureRef& texture, const glm::vec2& imageShape,
                                                const glm::vec2& maskShape, int mattingMaxSize) {
    if (landmarks.empty())
        fail("No landmarks");
    // More than 68 landmarks are accepted; the conversion below is given the count of 68.
    if (landmarks.size() < static_cast<std::size_t>(LANDMARK_COUNT))
        fail("Not enough landmarks: " + std::to_string(landmarks.size()));
    const cv::Size imageSize = sizeOf(imageShape);
    const cv::Size maskSize = sizeOf(maskShape);
    // The order fixes the indices used from here on: 0 face, 1 hair, 2 neck, 3 torso, 4
    // accessories, 5 background.
    const cv::Mat views[6] = {viewOf(face, maskSize, "face"),
                              viewOf(hair, maskSize, "hair"),
                              viewOf(neck, maskSize, "neck"),
                              viewOf(torso, maskSize, "torso"),
                              viewOf(accessories, maskSize, "accessories"),
                              viewOf(background, maskSize, "background")};

    cv::Mat picture = Utils::textureToMat(texture, imageSize);
    picture.convertTo(picture, CV_8UC4, 1.0, 0.0);
    // BGR is the order guidedFilterFn expects of its guide.
    cv::cvtColor(picture, picture, cv::COLOR_RGBA2BGR);
    const cv::Mat_<float> points = OpenCVUtils::landmarksVectorToMat(landmarks, LANDMARK_COUNT);
    cv::Mat maps[6];
    for (int i = 0; i < 6; ++i)
        maps[i] = maskFromTypedArray(views[i], imageSize);
    // What is not background counts as body: a background of 0.25 gives a prior of 0.75. The
    // subtraction makes a new matrix, so the background map stays as it is.
    const cv::Mat bodyPrior = 1.0 - maps[5];

    cv::Mat body = Matting::bodyMatting(picture, points, bodyPrior, maps[1], mattingMaxSize, filterOf(this));
    body = SegmentationUtils::smoothEdgesMedianBlur(body, points, 1.0);
    // Back to 32-bit floats, since the mask is multiplied with the float maps below and OpenCV
    // needs matching types for that.
    body = OpenCVUtils::matAs(body, CV_32F);
    SegmentationUtils::leaveOneConnectedComponent(body, points, 0.01f, false);
    createFromFaceHairNeckTorsoAccessoriesBodyMask(maps[0], maps[1], maps[2], maps[3], maps[4], body);
    // Must follow the call above, which still needs the original torso map for its sum. From here
    // on index 3 holds the finished body mask, stored as the Body zone.
    body.copyTo(maps[3]);
    FaceZones zones(FaceZones::ZoneMap{{FaceZoneId::Face, maps[0]},
                                       {FaceZoneId::Hair, maps[1]},
                                       {FaceZoneId::Neck, maps[2]},
                                       {FaceZoneId::Body, maps[3]},
                                       {FaceZoneId::Accessories, maps[4]}});
    image_ = picture;
    landmarks_ = points;
    *faceZones_ = std::move(zones);
}

// Scales the face, hair, neck and accessories maps in place by the body mask. The references are
// const, but a cv::Mat header shares its pixels, so the caller's maps change. With face 0.6, hair
// 0.2, torso 0.4 and body 0.9, the sum is 1.2, the product 1.08 and the ratio 0.9, so face becomes
// 0.54 and hair 0.18.
void FaceSegmentationPostprocessor::createFromFaceHairNeckTorsoAccessoriesBodyMask(
    const cv::Mat& face, const cv::Mat& hair, const cv::Mat& neck, const cv::Mat& torso, const cv::Mat& accessories,
    const cv::Mat& body) {
    const cv::Mat sum = face + hair + neck + torso + accessories;
    const cv::Mat product = body.mul(sum, 1.0);
    cv::Mat ratio;
    cv::divide(product, sum, ratio, 1.0, sum.type());
    // Float division by 0 gives NaN here, not 0: where no map claims a pixel, none keeps it.
    ratio.setTo(0.0f, sum == 0.0f);
    // Torso is left out: it only counts towards the sum, and processFace overwrites it with the
    // body mask afterwards.
    for (const cv::Mat& map : {face, hair, neck, accessories}) {
        // Copies the header, not the pixels. As size and type already fit, multiply writes into
        // the existing buffer instead of allocating a new one.
        cv::Mat out = map;
        cv::multiply(map, ratio, out, 1.0);
    }
}

namespace {

// The texture's red channel at `size`, 0..1 in 32-bit floats.
cv::Mat eyeZoneFromTexture(const FaceSegmentationPostprocessor::TextureRef& texture, const cv::Size& size) {
    std::vector<cv::Mat> channels;
    cv::split(Utils::textureToMat(texture, size), channels);
    // Brings the codes to the range of the other zones: 51 becomes 0.2.
    return channels[0] / 255.0;
}

}  // namespace

// Adds to the zones that processFace stored, so it has to run after it. The shape should be that
// of the picture, because sendTarget refuses zones of another size.
void FaceSegmentationPostprocessor::addEyes(const TextureRef& eyelids, const TextureRef& pupil, const TextureRef& iris,
                                            const TextureRef& eye, const glm::vec2& shape) {
    const cv::Size size = sizeOf(shape);
    // Works on a copy that is stored only after all four textures are read, so a failure half way
    // leaves the old set whole.
    FaceZones zones = *faceZones_;
    const std::pair<FaceZoneId, const TextureRef*> eyes[4] = {{FaceZoneId::Eyelids, &eyelids},
                                                              {FaceZoneId::Pupil, &pupil},
                                                              {FaceZoneId::Iris, &iris},
                                                              {FaceZoneId::Eye, &eye}};
    for (const auto& [id, texture] : eyes)
        zones = zones.withOptionalZone(id, eyeZoneFromTexture(*texture, size), false);
    *faceZones_ = std::move(zones);
}

// The four maps are views of the script's arrays, so the results appear there. No member is
// changed; the zones get their eye parts through addEyes.
void FaceSegmentationPostprocessor::processEye(const FloatArray& eyelid, const FloatArray& pupil,
                                               const FloatArray& iris, const FloatArray& eye, const glm::vec2& shape,
                                               bool flipX) {
    const cv::Size size = sizeOf(shape);
    cv::Mat eyelidMap = viewOf(eyelid, size, "eyelid");
    cv::Mat pupilMap = viewOf(pupil, size, "pupil");
    cv::Mat irisMap = viewOf(iris, size, "iris");
    cv::Mat eyeMap = viewOf(eye, size, "eye");
    // The order matters: iris takes in the pupil first, then eye takes in that wider iris. Pupil
    // 0.5, iris 0.3 and eye 0.1 give iris 0.8 and eye 0.9.
    cv::add(irisMap, pupilMap, irisMap);
    cv::add(eyeMap, irisMap, eyeMap);
    // Runs after the sums, so the eye map has already taken in the iris as it was before this
    // step.
    SegmentationUtils::leaveOneConnectedComponent(irisMap, 0.15f, true);
    if (flipX) {
        // Mirrors left and right, so a row a, b, c becomes c, b, a. All four maps are turned
        // together to stay aligned.
        for (cv::Mat* map : {&eyelidMap, &pupilMap, &irisMap, &eyeMap})
            cv::flip(*map, *map, 1);
    }
}

void FaceSegmentationPostprocessor::sendTarget(int headAlphaMaxSize, int mattingMaxSize) const {
    // The checks follow the order of the calls: without processFace there is no picture, and
    // without addEyes only five zones are there.
    if (image_.empty())
        fail("Image is not set");
    if (landmarks_.empty())
        fail("Landmarks are not set");
    const std::size_t zones = faceZones_->availableZones().size();
    if (zones != ZONE_COUNT)
        fail("Wrong number of facezones: " + std::to_string(zones));
    if (faceZones_->zonesSize() != image_.size())
        fail("Facezones and image sizes mismatch");
    BV::Ombrels::FaceSegmentation::TargetSegmentationResult result(image_, landmarks_, *faceZones_, filterOf(this),
                                                                   headAlphaMaxSize, mattingMaxSize);
    result.getTargetPreparedForScenario(BV::Ombrels::Common::SegmentationType::HEAD);
    const std::string blob =
        BV::Ombrels::FaceSegmentation::TargetSegmentationResultSerializator::targetSegmentationResultToData(result);
    // Looked up only now, so a missing scene or URI system shows up after the target has been
    // built.
    Infrastructure::UriSystem* uris = scene_ ? servicesOf(scene_)->getSystem<Infrastructure::UriSystem>() : nullptr;
    if (uris == nullptr)
        fail("No URI system to post to");
    // The request gets its own copy of the bytes, since `blob` ends with this method.
    uris->performRequest(std::make_shared<UriRequest>(TARGET_URI, Infrastructure::UriSystem::Post,
                                                      UriData::copy(blob.data(), blob.size()), POST_REQUEST_KIND,
                                                      nullptr));
}

// Takes an 8-bit BGR guide and a one-channel 8-bit alpha, and returns a one-channel 8-bit mask of
// the alpha's size. Both go up as textures, are filtered on the GPU and are read back before the
// method returns, as the matting code needs the result at once.
cv::Mat FaceSegmentationPostprocessor::guidedFilterFn(const cv::Mat& guide, const cv::Mat& alpha) const {
    cv::Mat alphaRgba;
    // The grey value is repeated in red, green and blue because uploaded takes four-channel pixels
    // only.
    cv::cvtColor(alpha, alphaRgba, cv::COLOR_GRAY2RGBA);
    cv::Mat guideRgba;
    cv::cvtColor(guide, guideRgba, cv::COLOR_BGR2RGBA);
    const auto alphaTexture = uploaded(alphaRgba);
    const auto guideTexture = uploaded(guideRgba);
    Rendering::IRenderer* renderer = Infrastructure::SharedResources::current().getRenderer();
    if (renderer == nullptr)
        fail("No renderer for the guided filter");
    // Named so that it lives to the end of the method and covers both the filter and the
    // read-back; an unnamed temporary would be gone after this statement.
    const Rendering::FlatContentWithoutScene open(renderer->getFlatContent());
    const std::shared_ptr<Graphics::INativeTexture> filtered =
        depthGuidedFilter_->render(renderer, guideTexture, alphaTexture, 1.0f);
    if (!filtered)
        fail("The guided filter drew nothing");
    auto placeholder = std::make_shared<NN::Primitives::InputPlaceholder>();
    placeholder->setTexture(std::make_shared<Primitives::Texture>(
        nullptr, std::make_shared<Resources::ProxyTextureProvider>(nullptr, filtered)));
    // The transformer draws a texture's last row at the top of its output, while the upload put
    // the matrix's row 0 first. The flip brings the rows back into the alpha's order.
    placeholder->setTransformer(std::make_shared<NN::Primitives::TransformerBuilder>()->setFlipY(true)->build());
    // The transformer writes float codes from 0 to 255 into this matrix, which is why they are
    // converted to 8 bits afterwards without scaling.
    cv::Mat result(alpha.rows, alpha.cols, CV_32FC3, cv::Scalar::all(0));
    NN::Primitives::TextureTransformer transformer;
    transformer.transformTexture(placeholder, renderer, &result);
    result.convertTo(result, CV_8UC3, 1.0, 0.0);
    std::vector<cv::Mat> channels;
    cv::split(result, channels);
    // The alpha was spread over the colour channels before the upload, so the first one is enough.
    return channels[0];
}

void FaceSegmentationPostprocessor::bindScript(Scripting::Binder& binder, Scene* scene) {
    using Infrastructure::VisibilityLevel::INTERNAL;
    binder.beginClass<FaceSegmentationPostprocessor, ScriptObject>("FaceSegmentationPostprocessor", INTERNAL);
    binder.addMethod("processFace", &FaceSegmentationPostprocessor::processFace, INTERNAL);
    binder.addMethod("addEyes", &FaceSegmentationPostprocessor::addEyes, INTERNAL);
    binder.addMethod("processEye", &FaceSegmentationPostprocessor::processEye, INTERNAL);
    binder.addMethod("debug", &FaceSegmentationPostprocessor::debug, INTERNAL);
    binder.addMethod("sendTarget", &FaceSegmentationPostprocessor::sendTarget, INTERNAL);
    binder.endClass();
    // The class description is registered in any case, the factory only where internal members are
    // admitted.
    if (!binder.admitsMember(INTERNAL))
        return;
    binder.beginScope("FaceSegmentationPostprocessor", INTERNAL);
    // Each object made gets the raw scene pointer captured here, so the scene must outlive the
    // script's use of `create`.
    binder.addNativeFunction(
        "create", [scene] { return std::make_shared<FaceSegmentationPostprocessor>(scene); }, INTERNAL);
    binder.endScope();
}

}  // namespace BV::Diorel::Features::Ombrels
