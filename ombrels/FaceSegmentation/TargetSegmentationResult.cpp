/*
 * Holds one photo with its landmarks and face zones, works out the head alpha on first request and
 * keeps it by segmentation type for later requests. A prepared target joins photo and alpha; the
 * Cached variant needs getAlpha to have run for that type beforehand. The serializer writes a
 * version number, then the photo, landmarks, auxiliary data, zones and whatever alphas are cached
 * at that moment, computing none itself.
 */
#include "ombrels/FaceSegmentation/TargetSegmentationResult.h"

#include <vector>

#include "Src/Common/ExceptionBase.h"
#include "Src/Image/OpenCV/OpenCVUtils.h"
#include "ombrels/Common/ByteRecords.h"
#include "ombrels/Common/DataBlobs.h"
#include "ombrels/FaceSegmentation/SegmentationUtils.h"

namespace BV::Ombrels::FaceSegmentation {

using Common::SegmentationType;

namespace {
constexpr uint32_t SERIALIZATION_VERSION = 2;
constexpr int IMAGE_JPEG_QUALITY = 75;

std::string typeName(SegmentationType type) {
    if (type != SegmentationType::HEAD)
        throw Exception("Unknown SegmentationType: " + Common::segmentationTypeValue(type));
    return "HEAD";
}

}  // namespace

TargetSegmentationResult::TargetSegmentationResult(cv::Mat image, cv::Mat_<float> landmarks,
                                                   Common::FaceZones faceZones, Matting::GuidedFilter guidedFilter,
                                                   int headAlphaMaxSize, int mattingMaxSize)
    : image_(std::move(image)),
      landmarks_(std::move(landmarks)),
      faceZones_(std::move(faceZones)),
      guidedFilter_(std::move(guidedFilter)),
      headAlphaMaxSize_(headAlphaMaxSize),
      mattingMaxSize_(mattingMaxSize) {
    // The checks read the members, because the parameters have been moved from by now.
    if (image_.empty())
        fail("image is empty");
    if (image_.type() != CV_8UC3)
        fail("Wrong image type: " + std::to_string(image_.type()));
    if (faceZones_.zonesSize() != image_.size())
        fail("image and faceZones sizes mismatch");
}

cv::Mat TargetSegmentationResult::getAlpha(SegmentationType type) {
    const auto cached = alphas_.find(type);
    if (cached != alphas_.end())
        return cached->second;
    if (type != SegmentationType::HEAD)
        throw Exception("unrecognized segmentation type: " + Common::segmentationTypeValue(type));
    cv::Mat alpha = SegmentationUtils::getHeadAlpha(image_, faceZones_, landmarks_, headAlphaMaxSize_, mattingMaxSize_,
                                                    guidedFilter_);
    // The entry is added only once the computation has succeeded, so an exception leaves the cache
    // unchanged. The cached and returned cv::Mat share pixels, so a caller that wants to edit the
    // result must clone it first.
    alphas_.emplace(type, alpha);
    return alpha;
}

Common::TargetPreparedForScenario TargetSegmentationResult::getTargetPreparedForScenario(SegmentationType type) {
    return prepare(getAlpha(type));
}

Common::TargetPreparedForScenario TargetSegmentationResult::getTargetPreparedForScenarioCached(SegmentationType type) {
    // Resolving the name first makes an unsupported type throw its own error, before the lookup
    // can report a missing calculation.
    const std::string name = typeName(type);
    const auto cached = alphas_.find(type);
    if (cached == alphas_.end())
        fail("SegmentationType " + name + " should be already calculated");
    return prepare(cached->second);
}

Common::TargetPreparedForScenario TargetSegmentationResult::prepare(const cv::Mat& alpha) const {
    return {OpenCVUtils::mergeChannels({image_, alpha}), landmarks_, faceZones_, auxiliary_};
}

bool TargetSegmentationResultSerializator::isSerializationVersionSupported(unsigned int version) {
    return version == SERIALIZATION_VERSION;
}

bool TargetSegmentationResultSerializator::isDataSupported(const unsigned char* data, unsigned long size) {
    // The version takes four bytes, so shorter data is refused before the reader runs. A true
    // result speaks for the version alone, not for the records behind it.
    if (data == nullptr || size < 4)
        return false;
    Common::Records::ByteReader reader(data, size, 0);
    return isSerializationVersionSupported(reader.readUInt32());
}

std::string TargetSegmentationResultSerializator::targetSegmentationResultToData(
    const TargetSegmentationResult& result) {
    std::string out;
    Common::Records::appendUInt32(out, SERIALIZATION_VERSION);
    // The order of these appends is the format, so changing it calls for a new version number.
    // JPEG makes the photo lossy, while the alphas go through PNG.
    out += Common::cvMatJpgToData(result.image(), IMAGE_JPEG_QUALITY);
    out += Common::cvMatToData(result.landmarks());
    out += Common::cvMatToData(result.auxiliary());
    out += Common::FaceZonesConverter::faceZonesToData(result.faceZones());
    out += alphasToData(result.alphas());
    Common::Records::padToFour(out);
    return out;
}

std::string TargetSegmentationResultSerializator::alphasToData(const TargetSegmentationResult::Alphas& alphas) {
    std::string out;
    Common::Records::appendInt32(out, 0);
    Common::Records::appendInt32(out, static_cast<int32_t>(alphas.size()));
    std::vector<cv::Mat> mats;
    for (const auto& [type, alpha] : alphas) {
        // Type numbers are written first and the pictures follow as one block. Both come from the
        // same pass over the map, so the nth number belongs to the nth picture.
        Common::Records::appendUInt32(out, static_cast<uint32_t>(type));
        mats.push_back(alpha);
    }
    out += Common::vectorCVMatPngToData(mats);
    Common::Records::padToFour(out);
    return out;
}

}  // namespace BV::Ombrels::FaceSegmentation
