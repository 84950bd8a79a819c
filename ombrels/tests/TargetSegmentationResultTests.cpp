/*
 * Checks the head segmentation result and its serialized form on one small synthetic photo. The
 * first tests drive the result object: the alpha is computed on the first request and then served
 * from its cache, and inconsistent inputs are refused at construction. The blob tests write a
 * result with the serializator, read it back with the test reader, and then alter single words or
 * whole records to see which refusal follows. A call-counting filter stands in for matting, so the
 * alphas stay predictable and repeated computation shows up as a higher count.
 */
#include <gtest/gtest.h>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <cstring>

#include "ombrels/Common/DataBlobs.h"
#include "ombrels/FaceSegmentation/TargetSegmentationResult.h"
#include "ombrels/tests/FailureOf.h"
#include "ombrels/tests/support/TargetSegmentationReader.h"

namespace BV::Ombrels::FaceSegmentation {
namespace {

using Common::FaceZoneId;
using Common::FaceZones;
using Common::SegmentationType;
using Testing::failureOf;

// HEAD is stored as 0 in the blobs, so 1 is a value that neither the result nor the reader
// accepts.
constexpr auto UNKNOWN_TYPE = static_cast<SegmentationType>(1);

// A small face photo: a bright ellipse with hair above it, its four zones and
// 68 landmarks on the face.
struct Target {
    cv::Mat image;
    cv::Mat_<float> landmarks;
    FaceZones zones;
};

// Builds the same target on each call, so separate tests can compare against identical pixels. The
// zone masks have the size of the image, which the constructor of the result demands.
Target makeTarget() {
    const cv::Size size(160, 120);
    Target target{cv::Mat(size, CV_8UC3, cv::Scalar(200, 90, 40)), cv::Mat_<float>(68, 2), {}};
    cv::Mat face = cv::Mat::zeros(size, CV_8UC1);
    cv::Mat hair = cv::Mat::zeros(size, CV_8UC1);
    cv::ellipse(hair, {80, 50}, {34, 34}, 0, 180, 360, cv::Scalar(255), cv::FILLED);
    cv::ellipse(face, {80, 62}, {24, 32}, 0, 0, 360, cv::Scalar(255), cv::FILLED);
    // The two ellipses overlap between the top of the face (y = 30) and the base of the hair (y =
    // 50). Clearing the face out of the hair mask keeps the zones disjoint, so no pixel counts as
    // both.
    hair.setTo(0, face);
    target.image.setTo(cv::Scalar(40, 30, 20), hair);
    target.image.setTo(cv::Scalar(120, 150, 210), face);
    for (int i = 0; i < 68; ++i) {
        // The points run evenly round an ellipse of half axes 20 and 26, inside the face's 24 and
        // 32. Index 0 lands at (100, 62) and index 17, a quarter turn on, at (80, 88).
        const double angle = 2 * CV_PI * i / 68.0;
        target.landmarks(i, 0) = static_cast<float>(80 + 20 * std::cos(angle));
        target.landmarks(i, 1) = static_cast<float>(62 + 26 * std::sin(angle));
    }
    target.zones = FaceZones({{FaceZoneId::Hair, hair},
                              {FaceZoneId::Face, face},
                              {FaceZoneId::Body, cv::Mat(size, CV_8UC1, cv::Scalar(255))},
                              {FaceZoneId::Accessories, cv::Mat::zeros(size, CV_8UC1)}},
                             size);
    return target;
}

// Passes the alpha through unchanged and counts how often it is asked. The filter captures this
// object by pointer, so a Counted must outlive every result that holds its filter.
struct Counted {
    int calls = 0;
    Matting::GuidedFilter filter() {
        return [this](cv::Mat, cv::Mat alpha) {
            ++calls;
            return alpha;
        };
    }
};

TEST(TargetSegmentationResult, ComputesTheHeadAlphaOnceAndPreparesTheTarget) {
    const Target target = makeTarget();
    Counted counted;
    TargetSegmentationResult result(target.image, target.landmarks, target.zones, counted.filter(), 640, 640);
    // The cached getter does not compute on demand: until getAlpha has run for the type, it fails.
    EXPECT_EQ(failureOf([&] { result.getTargetPreparedForScenarioCached(SegmentationType::HEAD); }),
              "SegmentationType HEAD should be already calculated");
    const cv::Mat first = result.getAlpha(SegmentationType::HEAD);
    const cv::Mat second = result.getAlpha(SegmentationType::HEAD);
    EXPECT_EQ(counted.calls, 1);
    // Equal data pointers show that the second call hands out the same pixel buffer, not an equal
    // copy.
    EXPECT_EQ(first.data, second.data);
    ASSERT_EQ(first.size(), target.image.size());
    // Row 62, column 80 is the centre of the face. The corner at (3, 3) must stay 0 even though
    // the Body mask is 255 everywhere.
    EXPECT_EQ(first.at<uint8_t>(62, 80), 255);
    EXPECT_EQ(first.at<uint8_t>(3, 3), 0);

    const Common::TargetPreparedForScenario prepared =
        result.getTargetPreparedForScenarioCached(SegmentationType::HEAD);
    // Still one call: preparing the target reuses the cached alpha and does not run the filter
    // again.
    EXPECT_EQ(counted.calls, 1);
    ASSERT_EQ(prepared.image.type(), CV_8UC4);
    std::vector<cv::Mat> channels;
    cv::split(prepared.image, channels);
    // The fourth channel carries the alpha itself; a maximum difference of 0 means that no pixel
    // deviates.
    EXPECT_EQ(cv::norm(channels[3], first, cv::NORM_INF), 0.0);
    // The landmarks share their buffer with the caller's matrix, so a write through one would show
    // in the other.
    EXPECT_EQ(prepared.landmarks.data, target.landmarks.data);

    EXPECT_EQ(failureOf([&] { result.getAlpha(UNKNOWN_TYPE); }), "unrecognized segmentation type: 1");
    EXPECT_EQ(failureOf([&] { result.getTargetPreparedForScenarioCached(UNKNOWN_TYPE); }),
              "Unknown SegmentationType: 1");
}

// Each case breaks one condition and leaves the rest valid, so the message identifies the check
// that fired. The failure comes from the constructor, before any alpha is requested.
TEST(TargetSegmentationResult, RefusesInconsistentTargets) {
    const Target target = makeTarget();
    Counted counted;
    struct Case {
        cv::Mat image;
        FaceZones zones;
        std::string message;
    };
    // OpenCV numbers a type as depth + 8 * (channels - 1), so CV_8UC4 is 0 + 8 * 3 = 24, the
    // number in the second message.
    const Case cases[] = {
        {cv::Mat(), target.zones, "image is empty"},
        {cv::Mat(120, 160, CV_8UC4), target.zones, "Wrong image type: 24"},
        {target.image, target.zones.resize({80, 60}), "image and faceZones sizes mismatch"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(
            failureOf([&] { TargetSegmentationResult(c.image, target.landmarks, c.zones, counted.filter(), 1, 1); }),
            c.message);
}

// Copies the bytes because an offset into a string need not be aligned for a uint32_t. The caller
// must leave four bytes after the offset.
uint32_t wordAt(const std::string& data, std::size_t offset) {
    uint32_t value = 0;
    std::memcpy(&value, data.data() + offset, 4);
    return value;
}

TEST(TargetSegmentationBlob, ReadsBackWhatWasWritten) {
    const Target target = makeTarget();
    Counted counted;
    TargetSegmentationResult result(target.image, target.landmarks, target.zones, counted.filter(), 640, 640);
    using Serializator = TargetSegmentationResultSerializator;

    // Serializing before getAlpha gives a blob without alphas: writing a result does not trigger
    // the computation.
    const std::string empty = Serializator::targetSegmentationResultToData(result);
    EXPECT_TRUE(Testing::targetSegmentationResultFromData(empty).alphas.empty());
    // The alpha block of no alphas: reserved 0, count 0 and an empty matrix list.
    EXPECT_EQ(wordAt(empty, empty.size() - 24), 120u) << "the zones' height";
    // The 20 bytes are 4 for the reserved word, 4 for the count and 12 for the empty matrix list.
    EXPECT_EQ(empty.substr(empty.size() - 20), std::string(20, '\0'));

    const cv::Mat alpha = result.getAlpha(SegmentationType::HEAD);
    const std::string blob = Serializator::targetSegmentationResultToData(result);
    // Compressed images have arbitrary lengths, yet the blob as a whole stays a multiple of four
    // bytes.
    EXPECT_EQ(blob.size() % 4, 0u);
    EXPECT_EQ(wordAt(blob, 0), 2u);
    EXPECT_TRUE(Serializator::isDataSupported(reinterpret_cast<const unsigned char*>(blob.data()), blob.size()));

    const Testing::TargetSegmentationData back = Testing::targetSegmentationResultFromData(blob);
    ASSERT_EQ(back.alphas.size(), 1u);
    EXPECT_EQ(cv::norm(back.alphas.at(SegmentationType::HEAD), alpha, cv::NORM_INF), 0.0) << "alphas are lossless";
    EXPECT_EQ(cv::norm(back.landmarks, target.landmarks, cv::NORM_INF), 0.0);
    EXPECT_TRUE(back.auxiliary.empty());
    EXPECT_EQ(back.faceZones.availableZones(), target.zones.availableZones());
    EXPECT_EQ(cv::norm(back.faceZones.getZone(FaceZoneId::Hair), target.zones.getZone(FaceZoneId::Hair), cv::NORM_INF),
              0.0);
    ASSERT_EQ(back.image.size(), target.image.size());
    // The L1 norm sums over all 160 * 120 * 3 = 57600 samples, so the division gives the mean
    // error per sample, which must stay below 3 grey levels.
    EXPECT_LT(cv::norm(back.image, target.image, cv::NORM_L1) / static_cast<double>(target.image.total() * 3), 3.0)
        << "the photo travels as a JPEG";

    // Four extra bytes leave each field readable; only the final comparison of offset and size
    // notices them.
    EXPECT_EQ(failureOf([&] { Testing::targetSegmentationResultFromData(blob + "abcd"); }),
              "offset and data size mismatch");
    // Which check trips on a shortened blob depends on where the cut falls, so the test only asks
    // for some failure.
    EXPECT_NE(failureOf([&] { Testing::targetSegmentationResultFromData(blob.substr(0, blob.size() - 8)); }),
              "no failure");

    // Landmarks of another depth convert; more channels per element are refused.
    const std::string landmarks = Common::cvMatToData(target.landmarks);
    // The landmark record sits in the blob byte for byte as cvMatToData writes it, so a plain
    // search locates it.
    const std::size_t at = blob.find(landmarks);
    ASSERT_NE(at, std::string::npos);
    // The replacement may differ in length, as 68 * 2 doubles take twice the bytes of the floats.
    // That works because the fields are read one after another from a running offset.
    const auto withLandmarks = [&](const cv::Mat& stored) {
        return std::string(blob).replace(at, landmarks.size(), Common::cvMatToData(stored));
    };
    cv::Mat wide;
    target.landmarks.convertTo(wide, CV_64F);
    // Float to double and back is exact, so the difference must be 0 and not merely small.
    EXPECT_EQ(cv::norm(Testing::targetSegmentationResultFromData(withLandmarks(wide)).landmarks, target.landmarks,
                       cv::NORM_INF),
              0.0);
    // The reshape keeps the same values but makes them 68 elements of two channels, which isolates
    // the channel check.
    EXPECT_EQ(failureOf([&] { Testing::targetSegmentationResultFromData(withLandmarks(target.landmarks.reshape(2))); }),
              "Wrong landmarks matrix: 2 channels");
}

// Blobs come from the host: a wrong version, alpha count or alpha type is refused with
// its message, and counts that do not match what follows fail instead of reading past it.
TEST(TargetSegmentationBlob, RefusesCorruptedAlphaBlocks) {
    const Target target = makeTarget();
    Counted counted;
    TargetSegmentationResult result(target.image, target.landmarks, target.zones, counted.filter(), 640, 640);
    using Serializator = TargetSegmentationResultSerializator;
    // Without alphas the block is its last 20 bytes; with one it starts at the same place.
    const std::size_t block = Serializator::targetSegmentationResultToData(result).size() - 20;
    // Must come after the block offset is taken, since from here on the serialized block is longer
    // than 20 bytes.
    result.getAlpha(SegmentationType::HEAD);
    const std::string blob = Serializator::targetSegmentationResultToData(result);
    // Confirms the layout that the patches rely on: the count at block + 4 and the first type at
    // block + 8.
    ASSERT_EQ(wordAt(blob, block + 4), 1u) << "one alpha";
    ASSERT_EQ(wordAt(blob, block + 8), 0u) << "of the head";
    // Patches a fresh copy each time, so one case cannot leave damage for the next.
    const auto patched = [&](std::size_t offset, uint32_t value) {
        std::string copy = blob;
        std::memcpy(copy.data() + offset, &value, 4);
        return copy;
    };
    // 0xFFFFFFFF reads as -1 in a signed word. 0x10000000 is positive, but that many four-byte
    // types would need 1 GiB, far more than the blob holds.
    const struct {
        std::size_t offset;
        uint32_t value;
        const char* message;  // nullptr: any refusal
    } cases[] = {
        {0, 3, "Unsupported target serialization version 3"},
        {block + 4, 0xFFFFFFFFu, "Wrong alphas count: -1"},
        {block + 4, 0x10000000u, "Wrong alphas count: 268435456"},
        {block + 8, 1, "Unknown SegmentationType: 1"},
        {block + 4, 0, nullptr},  // the type word is read as the matrix list
        {block + 4, 2, nullptr},  // the matrix list's first word is read as a type
    };
    for (const auto& c : cases) {
        const std::string message =
            failureOf([&] { Testing::targetSegmentationResultFromData(patched(c.offset, c.value)); });
        if (c.message)
            EXPECT_EQ(message, c.message) << c.offset << " " << c.value;
        else
            EXPECT_NE(message, "no failure") << c.offset << " " << c.value;
    }
}

// The version is the first four bytes, lowest byte first. Three bytes cannot hold it, so they are
// refused even though they begin with a supported number, and both neighbours of version 2 are
// refused too.
TEST(TargetSegmentationBlob, TellsSupportedVersions) {
    using Serializator = TargetSegmentationResultSerializator;
    const unsigned char two[] = {2, 0, 0, 0};
    const unsigned char three[] = {3, 0, 0, 0};
    EXPECT_TRUE(Serializator::isDataSupported(two, 4));
    EXPECT_FALSE(Serializator::isDataSupported(two, 3));
    EXPECT_FALSE(Serializator::isDataSupported(three, 4));
    EXPECT_FALSE(Serializator::isSerializationVersionSupported(1));
    EXPECT_FALSE(Serializator::isSerializationVersionSupported(3));
}

}  // namespace
}  // namespace BV::Ombrels::FaceSegmentation
