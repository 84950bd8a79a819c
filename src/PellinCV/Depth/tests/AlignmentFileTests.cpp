/*
 * Checks the alignment record and the .ADJ file on disk, plus what Reset does to the frame record.
 * An .ADJ file here is a 1024-byte header followed by the 256-byte record, so the tests reach the
 * record's first angle at offset 1024 and its second at 1028. Broken inputs are made by splicing
 * or cutting the bytes of a good file, and results are compared as raw bytes through modelBytes. A
 * file that exists but is refused must leave the destination as it was, while a missing .ADJ file
 * also zeroes the header. Write failures are checked through both the return value and the
 * captured log lines.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include "src/PellinCV/Depth/ORVAlignmentModel.h"
#include "src/PellinCV/Depth/ORVCommonStereoData.h"
#include "src/PellinCV/Depth/StereoLog.h"
#include "testing/base/TempFolder.h"

namespace ORV_STEREO {
namespace {

constexpr const char* FULL_DEVICE = "/dev/full";

// Copies the float as it lies in memory, so a splice or comparison with file content holds only
// while the files store floats in the host's byte order.
std::string floatBytes(float value) {
    std::string bytes(4, '\0');
    std::memcpy(bytes.data(), &value, 4);
    return bytes;
}

// Takes the whole object, padding included, so equality is stricter than comparing fields and also
// works for a record holding NaN, which never equals itself as a float.
std::string modelBytes(const ORVAlignmentModel& model) {
    return std::string(reinterpret_cast<const char*>(&model), sizeof(model));
}

// Changes the angles, the flag and one coefficient from their reset values, so a round trip that
// dropped any of these parts would show up in a byte comparison.
ORVAlignmentModel fittedModel() {
    ORVAlignmentModel model;
    model.eulerAngles[0] = 0.01f;
    model.eulerAngles[1] = -0.02f;
    model.eulerAngles[2] = 0.03f;
    model.usePolynomial = true;
    model.polyCoeffs[2][12] = 0.5f;
    return model;
}

TEST(AlignmentModelTest, ResetRecordFileHoldsOnlyTheIdentityCoefficients) {
    QuorTesting::TempFolder folder;
    const std::string path = folder.file("model.bin");
    ASSERT_TRUE(ORVAlignmentModel().WriteModel(path));
    const std::string bytes = QuorTesting::TempFolder::read(path);
    ASSERT_EQ(bytes.size(), 256u);
    std::string expected(256, '\0');
    // The offsets lie 60 bytes apart, which is 15 floats or one coefficient set each, so each of
    // the four sets holds a single 1. All other bytes, the angles and the flag among them, must be
    // zero.
    for (std::size_t offset : {68u, 128u, 188u, 248u})
        expected.replace(offset, 4, floatBytes(1.0f));
    EXPECT_EQ(bytes, expected);
}

TEST(AlignmentModelTest, PolynomialTermsInTheirOwnOrder) {
    ORVAlignmentModel model;
    // The reset coefficients reduce the polynomial to y alone: x = 123.5 must leave no trace in
    // the result.
    EXPECT_FLOAT_EQ(ORVAlignmentModel::evalPoly(model.polyCoeffs[0], {123.5f, 45.25f}), 45.25f);
    // With one coefficient set at a time the result is a single term. The point (2, 3) tells the
    // mixed terms apart: 2 x 27 = 54 for index 1 against 8 x 3 = 24 for index 3.
    float c[AlignmentModel::COEFFICIENTS] = {};
    c[1] = 1.0f;
    EXPECT_FLOAT_EQ(ORVAlignmentModel::evalPoly(c, {2.0f, 3.0f}), 54.0f);  // x y^3
    c[1] = 0.0f;
    c[3] = 1.0f;
    EXPECT_FLOAT_EQ(ORVAlignmentModel::evalPoly(c, {2.0f, 3.0f}), 24.0f);  // x^3 y
}

TEST(AlignmentModelTest, TransformationMatrixIgnoresTheSourceRotation) {
    ORVAlignmentModel model;
    ORVTransformedCameraModel aligned, source;
    aligned.Initialize(320.0f, 240.0f, 500.0f, 640, 480, false);
    source.Initialize(320.0f, 240.0f, 500.0f, 640, 480, false);
    const cv::Matx33f identity = model.ComputeTransformationMatrix(aligned, source);
    for (int i = 0; i < 9; ++i)
        EXPECT_NEAR(identity.val[i], cv::Matx33f::eye().val[i], 1e-5f);
    source.SetRotationMatrixEuler(0.1f, 0.2f, 0.3f);
    // Compared exactly, unlike the tolerance above: the source rotation must not enter the
    // calculation at all, not even as rounding.
    EXPECT_EQ(model.ComputeTransformationMatrix(aligned, source), identity);
    // A zero focal length in the source gives the zero matrix, which a caller can tell from a real
    // transformation.
    source.focalLength = 0.0f;
    EXPECT_EQ(model.ComputeTransformationMatrix(aligned, source), cv::Matx33f::zeros());
}

TEST(AlignmentModelTest, ModelFileRefusesMissingShortAndCorruptFiles) {
    QuorTesting::TempFolder folder;
    const ORVAlignmentModel fitted = fittedModel();
    ORVAlignmentModel nan = fitted;
    nan.polyCoeffs[1][3] = std::numeric_limits<float>::quiet_NaN();
    // One byte under the full 256 is already too short, and a single NaN coefficient in a file of
    // the right size is enough for refusal.
    const struct {
        const char* name;
        std::string bytes;
    } cases[] = {{"empty", ""}, {"short", modelBytes(fitted).substr(0, 255)}, {"nan", modelBytes(nan)}};
    for (const auto& c : cases) {
        const std::string path = folder.write(c.name, c.bytes);
        ORVAlignmentModel model;
        EXPECT_FALSE(model.ReadModel(path)) << c.name;
        // The record starts out in its reset state, so this shows that no byte of the refused file
        // stayed behind in it.
        EXPECT_EQ(modelBytes(model), modelBytes(ORVAlignmentModel())) << c.name;
    }
    ORVAlignmentModel model;
    EXPECT_FALSE(model.ReadModel(folder.file("missing")));
    // The cast selects the FILE* overload; a bare nullptr could also match the path parameter.
    EXPECT_FALSE(model.ReadModel(static_cast<FILE*>(nullptr)));
    // Missing folders are not created on the way; the write just reports failure.
    EXPECT_FALSE(fitted.WriteModel(folder.file("no/such/folder/model.bin")));
    ASSERT_TRUE(fitted.WriteModel(folder.file("good")));
    ASSERT_TRUE(model.ReadModel(folder.file("good")));
    EXPECT_EQ(modelBytes(model), modelBytes(fitted));
}

TEST(AdjFileTest, RoundTripIsByteForByteWithTheVersionStamp) {
    QuorTesting::TempFolder folder;
    const std::string path = folder.file("rig.ADJ");
    ORVCommonStereoData written;
    written.Reset();
    ASSERT_TRUE(WriteAdj(path, written));
    const std::string fresh = QuorTesting::TempFolder::read(path);
    ASSERT_EQ(fresh.size(), 1280u);
    // After Reset the header is all zero, so these four bytes come from WriteAdj, which stamps
    // version 1.1 as a little-endian float.
    EXPECT_EQ(fresh.substr(0, 4), std::string("\xCD\xCC\x8C\x3F", 4));
    EXPECT_EQ(fresh.substr(4, 1020), std::string(1020, '\0'));
    EXPECT_EQ(fresh.substr(1024), modelBytes(ORVAlignmentModel()));

    written.m_alignmentModel = fittedModel();
    written.setAdjHeaderFloat(AdjHeader::ANGLES_STORED, 1.0f);
    written.setAdjHeaderFloat(AdjHeader::OUTDOOR_SCENE, 1.0f);
    written.m_adjHeader[500] = 0x5A;  // reserved bytes travel as they are
    ASSERT_TRUE(WriteAdj(path, written));
    ORVCommonStereoData read;
    ASSERT_TRUE(ReadAdj(path, read));
    // Holds for the version field too, because WriteAdj puts the stamp into the record passed to
    // it and not just into the file.
    EXPECT_EQ(read.m_adjHeader, written.m_adjHeader);
    EXPECT_EQ(modelBytes(read.m_alignmentModel), modelBytes(written.m_alignmentModel));
}

TEST(AdjFileTest, RefusedFilesLeaveTheRecordUnchanged) {
    QuorTesting::TempFolder folder;
    ORVCommonStereoData source;
    source.m_alignmentModel = fittedModel();
    const std::string good = folder.file("good.ADJ");
    ASSERT_TRUE(WriteAdj(good, source));
    const std::string bytes = QuorTesting::TempFolder::read(good);
    std::string oldVersion = bytes;
    // Everything else in this file is valid, so a refusal can come only from the version value.
    oldVersion.replace(0, 4, floatBytes(1.0f));
    std::string infiniteAngle = bytes;
    infiniteAngle.replace(1024, 4, floatBytes(std::numeric_limits<float>::infinity()));
    std::string nanAngle = bytes;
    nanAngle.replace(1028, 4, floatBytes(std::numeric_limits<float>::quiet_NaN()));
    const struct {
        const char* name;
        std::string bytes;
    } cases[] = {{"header only", bytes.substr(0, 1024)}, {"short header", bytes.substr(0, 100)},
                 {"short model", bytes.substr(0, 1279)}, {"version 1.0", oldVersion},
                 {"infinite angle", infiniteAngle},      {"nan angle", nanAngle}};
    for (const auto& c : cases) {
        const std::string path = folder.write(std::string(c.name) + ".ADJ", c.bytes);
        ORVCommonStereoData data;
        // A header value that the files do not carry: if ReadAdj copied the header before finding
        // the model bad, the comparison below would fail.
        data.setAdjHeaderFloat(AdjHeader::POLY_STORED, 1.0f);
        const auto header = data.m_adjHeader;
        EXPECT_FALSE(ReadAdj(path, data)) << c.name;
        EXPECT_EQ(data.m_adjHeader, header) << c.name;
        EXPECT_EQ(modelBytes(data.m_alignmentModel), modelBytes(ORVAlignmentModel())) << c.name;
    }
    // A large angle is a correction like any other.
    std::string wideAngle = bytes;
    wideAngle.replace(1024, 4, floatBytes(1.0f));
    ORVCommonStereoData wide;
    EXPECT_TRUE(ReadAdj(folder.write("wide.ADJ", wideAngle), wide));
    EXPECT_EQ(wide.m_alignmentModel.eulerAngles[0], 1.0f);
    // A missing file zeroes the header and keeps the model.
    ORVCommonStereoData data;
    data.m_alignmentModel = fittedModel();
    data.setAdjHeaderFloat(AdjHeader::ANGLES_STORED, 1.0f);
    EXPECT_FALSE(ReadAdj(folder.file("missing.ADJ"), data));
    EXPECT_EQ(data.adjHeaderFloat(AdjHeader::ANGLES_STORED), 0.0f);
    EXPECT_EQ(modelBytes(data.m_alignmentModel), modelBytes(fittedModel()));
    // An unwritable path fails after stamping the version.
    ORVCommonStereoData unwritten;
    EXPECT_FALSE(WriteAdj(folder.file("no/such/folder/x.ADJ"), unwritten));
    EXPECT_EQ(unwritten.adjHeaderFloat(AdjHeader::VERSION), 1.1f);
}

std::vector<std::string> g_lines;
// Appends without a lock, so whatever logs while this callback is installed has to run on one
// thread.
void keepLine(const char* line) { g_lines.emplace_back(line); }

// A device that takes the open but no data (a full disk): the write fails at
// the flush, and neither file form reports it as written.
TEST(AlignmentFilesTest, AFailedWriteIsReported) {
    if (!std::filesystem::exists(FULL_DEVICE))
        GTEST_SKIP() << FULL_DEVICE << " is missing";
    // With a higher threshold the success line could be filtered out, and its absence below would
    // prove nothing.
    StereoLog::ReportingLevel() = logDEBUG4;
    g_lines.clear();
    Output2FILE::m_CustomCB = keepLine;
    const ORVAlignmentModel model = fittedModel();
    ORVCommonStereoData data;
    data.m_alignmentModel = model;
    const bool modelWritten = model.WriteModel(FULL_DEVICE);
    const bool adjWritten = WriteAdj(FULL_DEVICE, data);
    // Removed before the checks, so that later log lines do not land in g_lines.
    Output2FILE::m_CustomCB = nullptr;
    EXPECT_FALSE(modelWritten);
    EXPECT_FALSE(adjWritten);
    const std::string failure = std::string("ERROR: Could not write .ADJ file (") + FULL_DEVICE + ")";
    // Two matches are expected, one from WriteModel and one from WriteAdj, as both report the
    // failure with the same text.
    EXPECT_EQ(std::count_if(g_lines.begin(), g_lines.end(),
                            [&](const std::string& line) { return line.find(failure) != std::string::npos; }),
              2);
    EXPECT_EQ(
        std::count_if(g_lines.begin(), g_lines.end(),
                      [](const std::string& line) { return line.find(".ADJ file written") != std::string::npos; }),
        0);
}

TEST(FrameRecordTest, ResetClearsOnlyTheRunFlagsAndTheHeader) {
    ORVCommonStereoData data;
    EXPECT_EQ(data.m_horizonState, 3);
    // Everything from here to the Reset call is moved off its default, so each check below can
    // tell a cleared field from a kept one.
    data.m_leftDisparity[0] = cv::Mat(2, 2, CV_32F, cv::Scalar(-1.0f));
    data.m_bAlignmentChanged = data.m_bAlignmentBootstrapped = data.m_bAlignmentUpdated = true;
    data.m_bTerminate = data.m_bKeyFrame = true;
    data.m_alignmentFrameCount = 9;
    data.m_frameIndex = 4;
    data.setAdjHeaderFloat(AdjHeader::OUTDOOR_SCENE, 1.0f);
    data.Reset();
    EXPECT_FALSE(data.m_bAlignmentChanged || data.m_bAlignmentBootstrapped || data.m_bAlignmentUpdated);
    EXPECT_FALSE(data.m_bTerminate);
    EXPECT_EQ(data.m_alignmentFrameCount, 0);
    EXPECT_EQ(data.adjHeaderFloat(AdjHeader::OUTDOOR_SCENE), 0.0f);
    // The key frame flag, the frame index and the disparity image must outlive Reset; code that
    // needs them cleared has to do so itself.
    EXPECT_TRUE(data.m_bKeyFrame);
    EXPECT_EQ(data.m_frameIndex, 4);
    EXPECT_FALSE(data.m_leftDisparity[0].empty());
}

}  // namespace
}  // namespace ORV_STEREO
