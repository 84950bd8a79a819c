/*
 * Encodes a face's landmarks or a texture's picture and posts the bytes to the app. Both send
 * methods end in post, which looks up the URI system through the scene on each call and fails if
 * there is none. No state is kept between calls beyond the raw scene pointer, so the sends can
 * come in any order.
 */
#include "Src/Diorel/Features/Ombrels/FaceNeutralityDataSender.h"

#include <opencv2/imgproc.hpp>

#include "Src/Common/ExceptionBase.h"
#include "Src/Common/UriDelegate.h"
#include "Src/Diorel/Features/Ombrels/TextureToMat.h"
#include "Src/Diorel/Infrastructure/UriSystem.h"
#include "Src/Diorel/Primitives/Texture.h"
#include "Src/Diorel/Core/ISceneServices.h"
#include "Src/Diorel/Scripting/Binder.h"
#include "Src/Diorel/Scripting/Duk/Glue/TypedArray.h"
#include "Src/Diorel/Scripting/Visibility.h"
#include "ombrels/Common/DataBlobs.h"

namespace BV::Diorel::Features::Ombrels {

namespace {
constexpr int LANDMARK_COUNT = 68;
constexpr int JPEG_QUALITY = 95;
constexpr int32_t POST_REQUEST_KIND = 4;
}  // namespace

void FaceNeutralityDataSender::sendLandmarks(const std::shared_ptr<Duk::DukTypedArray<float>>& landmarks) const {
    // Two floats per landmark, so at least 136 are needed.
    if (!landmarks || landmarks->count() < static_cast<std::size_t>(2 * LANDMARK_COUNT))
        fail("not enough landmarks");
    cv::Mat matrix(LANDMARK_COUNT, 2, CV_32FC1);
    for (int i = 0; i < LANDMARK_COUNT; ++i) {
        // The array interleaves x and y: landmark 3 is read from floats 6 and 7 into row 3.
        matrix.at<float>(i, 0) = landmarks->data[2 * i];
        matrix.at<float>(i, 1) = landmarks->data[2 * i + 1];
    }
    post(LANDMARKS_URI, BV::Ombrels::Common::cvMatToData(matrix));
}

void FaceNeutralityDataSender::sendImage(const std::shared_ptr<Primitives::Texture>& texture,
                                         const glm::vec2& size) const {
    cv::Mat picture = Utils::textureToMat(texture, cv::Size(static_cast<int>(size.x), static_cast<int>(size.y)));
    // Rounds and clamps the values to 8 bits. The channel count is not changed by this call, so
    // the picture must already have four.
    picture.convertTo(picture, CV_8UC4, 1.0, 0.0);
    cv::cvtColor(picture, picture, cv::COLOR_RGBA2BGR);
    post(IMAGE_URI, BV::Ombrels::Common::cvMatPureJpgToString(picture, JPEG_QUALITY));
}

void FaceNeutralityDataSender::post(const char* uri, const std::string& body) const {
    Infrastructure::UriSystem* uris = scene_ ? servicesOf(scene_)->getSystem<Infrastructure::UriSystem>() : nullptr;
    if (uris == nullptr)
        fail("No URI system to post to");
    // The request gets its own copy of the bytes, as `body` belongs to the caller.
    uris->performRequest(std::make_shared<UriRequest>(
        uri, Infrastructure::UriSystem::Post, UriData::copy(body.data(), body.size()), POST_REQUEST_KIND, nullptr));
}

void FaceNeutralityDataSender::bindScript(Scripting::Binder& binder, Scene* scene) {
    using Infrastructure::VisibilityLevel::INTERNAL;
    binder.beginClass<FaceNeutralityDataSender, ScriptObject>("FaceNeutralityDataSender", INTERNAL);
    binder.addMethod("sendLandmarks", &FaceNeutralityDataSender::sendLandmarks, INTERNAL);
    binder.addMethod("sendImage", &FaceNeutralityDataSender::sendImage, INTERNAL);
    binder.endClass();
    // The factory is registered only where the binder admits internal members.
    if (!binder.admitsMember(INTERNAL))
        return;
    binder.beginScope("FaceNeutralityDataSender", INTERNAL);
    // The lambda keeps the raw scene pointer and hands it to each object made.
    binder.addNativeFunction(
        "create", [scene] { return std::make_shared<FaceNeutralityDataSender>(scene); }, INTERNAL);
    binder.endScope();
}

}  // namespace BV::Diorel::Features::Ombrels
