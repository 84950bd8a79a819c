/*
 * Prepares a camera frame as a BGR matrix, runs the keypoint system on it and gathers the joints
 * it finds. detect drives the whole path: prepareMats fills workingImage, the system reads that
 * matrix, and the results are then asked for joint by joint. The converter, the matrix and the
 * system stay in one implementation object between calls, so detections on the same object must
 * not overlap.
 */
#include "Src/Tracking/Skeleton/SkeletonKeypointDetector.h"

#include "Src/Common/CameraInfo.h"
#include "Src/Common/DeviceProperties.h"
#include "Src/Common/ExceptionBase.h"
#include "Src/Image/Conversion/ImageConvertor.h"
#include "Src/Image/OpenCV/OpenCVUtils.h"
#include "Src/PlatformSpecific/ObjectiveC/BVImageObjC.h"
#include "Src/Tracking/ProcessingImageSize.h"
#include "Src/Tracking/ResourceFiles/ResourceFile.h"
#include "src/OE/Skeleton/SkeletonSystem.h"

#include <opencv2/imgproc.hpp>

#include <utility>

namespace BV::Tracking::Skeleton {

struct SkeletonKeypointDetector::Impl {
    std::shared_ptr<ImageConvertorBase> convertor;
    OE::Skeleton::System system;
    cv::Mat workingImage;
    int convertorColorspace = -1;

    Size<int> getTargetImageSize(Size<int> frame) {
        const int shortSide = system.getPreferredInputSize({frame.width, frame.height}).width;
        return processingImageSize(frame.width, frame.height, shortSide, RectTransform{});
    }

    void prepareMats(const ImageObjC& image, const CameraInfo& camera) {
        const RectTransform transform = camera.inputTransform();
        Size<int> size = getTargetImageSize({image.width, image.height});
        // The size was computed from the frame before its transform. Bit 0 of the code marks an
        // exchange of the axes, so 56 x 32 becomes 32 x 56 here.
        if ((transform.code & 1u) != 0)
            std::swap(size.width, size.height);
        const bool bgra = image.colorSpace == BV::ColorSpace::BGRA;
        // The converter is kept while frames stay in one colour space. After a failed creation it
        // is null, so the next frame tries again.
        if (!convertor || convertorColorspace != static_cast<int>(image.colorSpace)) {
            convertorColorspace = static_cast<int>(image.colorSpace);
            convertor = ImageConvertorBase::createImageConvertorForColorspaces(
                image.colorSpace, bgra ? BV::ColorSpace::BGRA : BV::ColorSpace::RGBA);
            if (!convertor)
                throw Exception("[Skeleton] No converter from the frame's colour space to RGBA");
        }
        const auto converted = convertor->convertImage(image, transform, ImageSize{size.width, size.height});
        const cv::Mat view = OpenCVUtils::OpenCVMatFromImage(converted.get(), false);
        // Writes to a matrix apart from the converted image, which ends with this call; OpenCV
        // reuses its buffer while the size stays the same.
        cv::cvtColor(view, workingImage, bgra ? cv::COLOR_BGRA2BGR : cv::COLOR_RGBA2BGR);
    }
};

SkeletonKeypointDetector::SkeletonKeypointDetector() : impl_(std::make_unique<Impl>()) {}

SkeletonKeypointDetector::~SkeletonKeypointDetector() = default;

bool SkeletonKeypointDetector::registerModel(const std::string& folder) {
    OE::Skeleton::Params params;
    params.deviceClass = DeviceProperties::getTargetDeviceClass();
    return impl_->system.registerModel(std::make_shared<ResourceFileFactory>(folder), params);
}

OE::Skeleton::Skeleton SkeletonKeypointDetector::detect(const ImageObjC& image, const CameraInfo& camera) {
    OE::Skeleton::Skeleton skeleton;
    impl_->prepareMats(image, camera);
    impl_->system.detect(impl_->workingImage);
    // Joints that are not valid stay as the default-constructed skeleton has them.
    for (OE::Skeleton::Joint joint : SkeletonConstants::DETECTED_JOINTS)
        if (impl_->system.isJointValid(joint))
            skeleton.setJoint(joint, impl_->system.getJointLandmark(joint));
    return skeleton;
}

Size<int> SkeletonKeypointDetector::getTargetImageSize(Size<int> frame) const {
    return impl_->getTargetImageSize(frame);
}

Size<int> SkeletonKeypointDetector::workingImageSize() const {
    return {impl_->workingImage.cols, impl_->workingImage.rows};
}

}  // namespace BV::Tracking::Skeleton
