/*
 * Parses a target blob from front to back into its image, landmarks, auxiliary matrix, zones and
 * alphas. One running offset links the steps: each takes up where the previous one stopped, so the
 * order of the calls is the blob format itself. Counts and types are checked before they are used,
 * and at the end the offset must meet the data size exactly.
 */
#include "ombrels/tests/support/TargetSegmentationReader.h"

#include <cstdint>
#include <vector>

#include "Src/Common/ExceptionBase.h"
#include "ombrels/Common/ByteRecords.h"
#include "ombrels/Common/DataBlobs.h"

namespace BV::Ombrels::Testing {

namespace {
// The landmark matrices hold one float per element; another depth converts,
// more channels cannot be one.
cv::Mat_<float> floatMatrix(const cv::Mat& stored, const char* name) {
    // Without this check a two-channel float matrix would pass, because Mat_<float> reshapes a
    // matrix of the same depth to one channel. An empty matrix is let through, as the auxiliary
    // one may be.
    if (!stored.empty() && stored.channels() != 1)
        throw Exception(std::string("Wrong ") + name + " matrix: " + std::to_string(stored.channels()) + " channels");
    return stored;
}
}  // namespace

TargetSegmentationData targetSegmentationResultFromData(const std::string& data) {
    const Common::Bytes bytes(reinterpret_cast<const unsigned char*>(data.data()), data.size());
    TargetSegmentationData target;
    try {
        Common::Records::ByteReader header(bytes.data(), bytes.size(), 0);
        const uint32_t version = header.readUInt32();
        // Checked before anything else is read, since the steps below know a single layout.
        if (!FaceSegmentation::TargetSegmentationResultSerializator::isSerializationVersionSupported(version))
            fail("Unsupported target serialization version " + std::to_string(version));
        std::size_t offset = header.offset();
        target.image = Common::cvMatJpgFromData(bytes, offset);
        target.landmarks = floatMatrix(Common::cvMatFromData(bytes, offset), "landmarks");
        target.auxiliary = floatMatrix(Common::cvMatFromData(bytes, offset), "auxiliary");
        target.faceZones = Common::FaceZonesConverter::faceZonesFromData(bytes, offset);
        Common::Records::ByteReader alphas(bytes.data(), bytes.size(), offset);
        // Skips the reserved word without looking at its value.
        alphas.readInt32();
        const int32_t count = alphas.readInt32();
        // Bounds the count by the bytes left before the loop starts. The product is taken in 64
        // bits, as 0x40000000 * 4 would wrap to 0 in 32.
        if (count < 0 || static_cast<uint64_t>(count) * 4 > bytes.size() - alphas.offset())
            fail("Wrong alphas count: " + std::to_string(count));
        std::vector<Common::SegmentationType> types;
        for (int32_t i = 0; i < count; ++i) {
            const auto type = static_cast<Common::SegmentationType>(alphas.readUInt32());
            if (type != Common::SegmentationType::HEAD)
                throw Exception("Unknown SegmentationType: " + Common::segmentationTypeValue(type));
            types.push_back(type);
        }
        // Hands the position back from the word reader to the running offset that the matrix list
        // continues from.
        offset = alphas.offset();
        const std::vector<cv::Mat> mats = Common::vectorCVMatPngFromData(bytes, offset);
        // The matrix list carries its own count, and types and matrices are paired by index, so
        // the two must agree.
        if (mats.size() != types.size())
            fail("Wrong values size: " + std::to_string(mats.size()));
        for (std::size_t i = 0; i < types.size(); ++i)
            target.alphas[types[i]] = mats[i];
        if (offset != bytes.size())
            fail("offset and data size mismatch");
    } catch (const Common::Records::RecordTruncated&) {
        // Running out of data gets the same message as having bytes left over.
        fail("offset and data size mismatch");
    }
    return target;
}

}  // namespace BV::Ombrels::Testing
