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

// The landmark matrices hold one float per element; another depth converts,
// more channels cannot be one.
cv::Mat_<float> floatMatrix(const cv::Mat& stored, const char* name) {
    if (!stored.empty() && stored.channels() != 1)
        throw Exception(std::string("Wrong ") + name + " matrix: " + std::to_string(stored.channels()) + " channels");
    return stored;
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
    alphas_.emplace(type, alpha);
    return alpha;
}

Common::TargetPreparedForScenario TargetSegmentationResult::getTargetPreparedForScenario(SegmentationType type) {
    return prepare(getAlpha(type));
}

Common::TargetPreparedForScenario TargetSegmentationResult::getTargetPreparedForScenarioCached(SegmentationType type) {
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
    if (data == nullptr || size < 4)
        return false;
    Common::Records::ByteReader reader(data, size, 0);
    return isSerializationVersionSupported(reader.readUInt32());
}

std::string TargetSegmentationResultSerializator::targetSegmentationResultToData(
    const TargetSegmentationResult& result) {
    std::string out;
    Common::Records::appendUInt32(out, SERIALIZATION_VERSION);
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
        Common::Records::appendUInt32(out, static_cast<uint32_t>(type));
        mats.push_back(alpha);
    }
    out += Common::vectorCVMatPngToData(mats);
    Common::Records::padToFour(out);
    return out;
}

TargetSegmentationData TargetSegmentationResultSerializator::targetSegmentationResultFromData(const std::string& data) {
    const Common::Bytes bytes(reinterpret_cast<const unsigned char*>(data.data()), data.size());
    TargetSegmentationData target;
    try {
        Common::Records::ByteReader header(bytes.data(), bytes.size(), 0);
        const uint32_t version = header.readUInt32();
        if (!isSerializationVersionSupported(version))
            fail("Unsupported target serialization version " + std::to_string(version));
        std::size_t offset = header.offset();
        target.image = Common::cvMatJpgFromData(bytes, offset);
        target.landmarks = floatMatrix(Common::cvMatFromData(bytes, offset), "landmarks");
        target.auxiliary = floatMatrix(Common::cvMatFromData(bytes, offset), "auxiliary");
        target.faceZones = Common::FaceZonesConverter::faceZonesFromData(bytes, offset);
        Common::Records::ByteReader alphas(bytes.data(), bytes.size(), offset);
        alphas.readInt32();
        const int32_t count = alphas.readInt32();
        if (count < 0 || static_cast<uint64_t>(count) * 4 > bytes.size() - alphas.offset())
            fail("Wrong alphas count: " + std::to_string(count));
        std::vector<SegmentationType> types;
        for (int32_t i = 0; i < count; ++i) {
            const auto type = static_cast<SegmentationType>(alphas.readUInt32());
            typeName(type);
            types.push_back(type);
        }
        offset = alphas.offset();
        const std::vector<cv::Mat> mats = Common::vectorCVMatPngFromData(bytes, offset);
        if (mats.size() != types.size())
            fail("Wrong values size: " + std::to_string(mats.size()));
        for (std::size_t i = 0; i < types.size(); ++i)
            target.alphas[types[i]] = mats[i];
        if (offset != bytes.size())
            fail("offset and data size mismatch");
    } catch (const Common::Records::RecordTruncated&) {
        fail("offset and data size mismatch");
    }
    return target;
}

}  // namespace BV::Ombrels::FaceSegmentation
