// Feeds corrupted blobs to every reader. The input either is a blob itself or,
// in its structured half, picks a valid blob made by the writers and patches
// words and the length, which reaches the deeper checks much sooner. Any
// BV::Exception, or OpenCV's own refusal, is a clean refusal; crashes, leaks and hangs are faults.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "Src/Common/ExceptionBase.h"
#include "Src/Common/Log.h"
#include "ombrels/Common/DataBlobs.h"
#include "ombrels/Common/FaceZones.h"
#include "ombrels/FaceSegmentation/TargetSegmentationResult.h"
#include "ombrels/tests/support/TargetSegmentationReader.h"

namespace {
using namespace BV::Ombrels::Common;

std::vector<std::string> validBlobs() {
    cv::Mat mask(6, 5, CV_8UC1);
    cv::randu(mask, 0, 255);
    cv::Mat colour(4, 4, CV_32FC3, cv::Scalar(0.25, 0.5, 0.75));
    const FaceZones zones(FaceZones::ZoneMap{{FaceZoneId::Hair, mask}, {FaceZoneId::Face, mask}});
    cv::Mat photo(6, 5, CV_8UC3, cv::Scalar(10, 200, 30));
    const BV::Ombrels::FaceSegmentation::TargetSegmentationResult target(
        photo, cv::Mat_<float>(17, 2, 1.0f), zones, [](cv::Mat, cv::Mat alpha) { return alpha; }, 8, 8);
    return {cvMatToData(colour),
            BV::Ombrels::FaceSegmentation::TargetSegmentationResultSerializator::targetSegmentationResultToData(target),
            cvMatPngToData(mask),
            cvMatJpgToData(colour, 80),
            vectorCVMatPngToData({mask, mask, mask, mask, mask}),
            vectorCVMatPngToData({mask, colour}),
            FaceZonesConverter::faceZonesToData(zones)};
}

void readAll(const std::string& blob) {
    const Bytes bytes(reinterpret_cast<const unsigned char*>(blob.data()), blob.size());
    const auto attempt = [](auto&& read) {
        try {
            read();
        } catch (const BV::Exception&) {
        } catch (const cv::Exception&) {  // channels that cannot be merged, a picture of no bytes
        }
    };
    attempt([&] { cvMatFromData(blob); });
    attempt([&] { cvMatPngFromData(blob); });
    attempt([&] { cvMatJpgFromData(blob); });
    attempt([&] { cvMatPureJpgFromString(blob); });
    attempt([&] { vectorCVMatPngFromData(blob); });
    attempt([&] { FaceZonesConverter::faceZonesFromData(blob); });
    attempt([&] { BV::Ombrels::Testing::targetSegmentationResultFromData(blob); });
    attempt([&] {
        std::size_t offset = 0;
        while (offset < blob.size())
            cvMatFromData(bytes, offset);
    });
    attempt([&] {
        std::size_t offset = 0;
        FaceZonesConverter::faceZonesFromData(bytes, offset);
    });
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    static const bool quiet = (BVSetLogLevel(0), true);
    (void)quiet;
    static const std::vector<std::string> blobs = validBlobs();
    if (size == 0)
        return 0;
    if (data[0] & 1) {
        readAll(std::string(reinterpret_cast<const char*>(data + 1), size - 1));
        return 0;
    }
    std::string blob = blobs[(data[0] >> 1) % blobs.size()];
    // Then pairs of (word index, value) patches and a final length cut.
    std::size_t at = 1;
    for (; at + 5 <= size; at += 5) {
        const std::size_t word = data[at] % ((blob.size() + 3) / 4);
        uint32_t value = 0;
        std::memcpy(&value, data + at + 1, 4);
        if (word * 4 + 4 <= blob.size())
            std::memcpy(blob.data() + word * 4, &value, 4);
    }
    if (at < size)
        blob.resize(blob.size() * data[at] / 255);
    readAll(blob);
    return 0;
}
