/*
 * Tests how a calibration buffer, a header of floats followed by polynomial records, is checked
 * and turned into look-up tables. Contents start from standardCalibration, are altered, written to
 * bytes by writeCalibrationBuffer and handed to ORV_CalibData::Initialize, in memory or as a file.
 * The fixture catches log lines, so tests can check the reported reason as well as the result. The
 * geometry helpers are held to values worked out by hand, and the finished tables to smooth
 * functions from which the records were fitted.
 */
#include <gtest/gtest.h>

#include <opencv2/core.hpp>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "src/PellinCV/Depth/ORVCalibData.h"
#include "src/PellinCV/Depth/StereoLog.h"
#include "testing/stereo/CalibrationBuffers.h"
#include "testing/stereo/PolynomialRecords.h"

#include "testing/base/TempFolder.h"

namespace ORV_STEREO {
namespace {

using namespace CalibBuffer;
using StereoTesting::CalibrationContents;

std::mutex g_linesMutex;
std::vector<std::string> g_lines;
void keepLine(const char* line) {
    std::lock_guard<std::mutex> guard(g_linesMutex);
    g_lines.emplace_back(line);
}
// Counts lines, not occurrences: a line that holds the text twice still adds one.
int linesWith(const std::string& text) {
    std::lock_guard<std::mutex> guard(g_linesMutex);
    int n = 0;
    for (const std::string& l : g_lines)
        n += l.find(text) != std::string::npos;
    return n;
}

// Catches all log lines of a test at the most detailed level used here. TearDown also runs after a
// failed ASSERT, so the callback does not stay installed for later tests.
class CalibrationBufferTest : public testing::Test {
protected:
    void SetUp() override {
        StereoLog::ReportingLevel() = logDEBUG4;
        g_lines.clear();
        Output2FILE::m_CustomCB = keepLine;
    }
    void TearDown() override { Output2FILE::m_CustomCB = nullptr; }
};

// A minimal record for tests where its presence and size matter more than the mapping. Its centre
// is the middle of the standard 640 x 480 grid.
poly_recti_data oneRecord() {
    poly_recti_data r;
    r.weightValue = 1;
    r.weight = 1.0f;
    r.centreX = 320;
    r.centreY = 240;
    r.xCoefficients[14] = r.yCoefficients[14] = 0.5f;
    return r;
}

TEST_F(CalibrationBufferTest, RefusesBuffersItCannotBuildTablesFrom) {
    struct Case {
        const char* what;
        // Receives the valid contents and their bytes. A case either damages the bytes directly or
        // changes the contents and writes the bytes anew; a change to the contents alone would
        // have no effect.
        void (*spoil)(CalibrationContents&, std::vector<unsigned char>&);
        bool inverse;
    };
    const Case cases[] = {
        {"4095 bytes", [](CalibrationContents&, std::vector<unsigned char>& b) { b.resize(4095); }, false},
        {"count NaN",
         [](CalibrationContents& c, std::vector<unsigned char>& b) {
             // Cases that set a record count by hand pass false to the writer, so that the count
             // in the header can disagree with the records present.
             c.header[RECORD_COUNTS] = std::nanf("");
             b = StereoTesting::writeCalibrationBuffer(c, false);
         },
         false},
        {"count -1",
         [](CalibrationContents& c, std::vector<unsigned char>& b) {
             c.header[RECORD_COUNTS + 1] = -1.0f;
             b = StereoTesting::writeCalibrationBuffer(c, false);
         },
         false},
        {"count 1.5",
         [](CalibrationContents& c, std::vector<unsigned char>& b) {
             c.header[RECORD_COUNTS] = 1.5f;
             b = StereoTesting::writeCalibrationBuffer(c, false);
             // Room for two more records, so the buffer cannot be refused for being short and the
             // fraction itself must be the cause.
             b.resize(b.size() + 2 * RECORD_BYTES);
         },
         false},
        {"count 1025",
         [](CalibrationContents& c, std::vector<unsigned char>& b) {
             // The records are really there and match the count, which leaves the upper limit on
             // the count as the reason for refusal.
             c.forwardLeft.assign(1025, oneRecord());
             b = StereoTesting::writeCalibrationBuffer(c);
         },
         false},
        {"forward records cut short", [](CalibrationContents&, std::vector<unsigned char>& b) { b.pop_back(); }, false},
        {"inverse records missing",
         [](CalibrationContents& c, std::vector<unsigned char>& b) {
             // The contents hold one forward record per side, so the third count promises an
             // inverse record that the bytes do not contain.
             c.header[RECORD_COUNTS] = c.header[RECORD_COUNTS + 1] = c.header[RECORD_COUNTS + 2] = 1.0f;
             b = StereoTesting::writeCalibrationBuffer(c, false);
         },
         true},
        {"grid beyond 8192 rows",
         [](CalibrationContents& c, std::vector<unsigned char>& b) {
             // A square is 10 px, so 1000 squares make 10000 rows.
             c.header[BOARD_SQUARES] = 1000.0f;
             b = StereoTesting::writeCalibrationBuffer(c);
         },
         false},
        {"crop outside the grid",
         [](CalibrationContents& c, std::vector<unsigned char>& b) {
             c.header[PRINCIPAL_OFFSET + 2] = 1.0f;  // the right crop 10 px past the edge
             b = StereoTesting::writeCalibrationBuffer(c);
         },
         false},
        {"crop half sizes hugely negative",
         [](CalibrationContents& c, std::vector<unsigned char>& b) {
             c.header[CROP_HALF_HEIGHT] = -3.4e10f;  // no int holds it in pixels
             b = StereoTesting::writeCalibrationBuffer(c);
         },
         false},
        {"crop half width hugely negative",
         [](CalibrationContents& c, std::vector<unsigned char>& b) {
             // The same value as in the case before but on the other axis, so a check of the
             // height alone would not pass.
             c.header[CROP_HALF_WIDTH] = -3.4e10f;
             b = StereoTesting::writeCalibrationBuffer(c);
         },
         false},
        {"no input height",
         [](CalibrationContents& c, std::vector<unsigned char>& b) {
             c.header[INPUT_HEIGHT] = 0.0f;
             b = StereoTesting::writeCalibrationBuffer(c);
         },
         false},
        {"inverse size NaN",
         [](CalibrationContents& c, std::vector<unsigned char>& b) {
             // Needs the request for inverse tables: this header field gives the size of those
             // tables.
             c.header[INVERSE_WIDTH] = std::nanf("");
             b = StereoTesting::writeCalibrationBuffer(c);
         },
         true},
    };
    for (const Case& c : cases) {
        g_lines.clear();
        // Each case starts again from a valid buffer with one forward record per side, so its own
        // change is the sole reason for refusal.
        CalibrationContents contents = StereoTesting::standardCalibration();
        contents.forwardLeft = {oneRecord()};
        contents.forwardRight = {oneRecord()};
        std::vector<unsigned char> bytes = StereoTesting::writeCalibrationBuffer(contents);
        c.spoil(contents, bytes);
        ORV_CalibData calibration;
        EXPECT_FALSE(calibration.Initialize(bytes, false, c.inverse)) << c.what;
        // Exactly one of each message, so a refusal must neither pass silently nor be reported
        // twice on its way out.
        EXPECT_EQ(linesWith("Error reading calibration data"), 1) << c.what;
        EXPECT_EQ(linesWith("unable to initialize using the provided clb buffer "), 1) << c.what;
        EXPECT_TRUE(calibration.leftLUT.table.empty()) << c.what;
    }
    ORV_CalibData untouched;
    // Filled with a non-zero byte, so a header copied before the length check would leave the
    // version different from zero.
    std::vector<unsigned char> shortBuffer(4095, 7);
    EXPECT_FALSE(untouched.Initialize(shortBuffer, false, false));
    EXPECT_EQ(untouched.header[VERSION], 0.0f);  // nothing copied
    // A path that cannot be opened makes Initialize return false; it does not throw.
    EXPECT_FALSE(untouched.Initialize(std::string("/nonexistent/device.clb"), false, false));
}

TEST_F(CalibrationBufferTest, HeaderOnlyBuffersAndVersionsBelowTheInverseTables) {
    CalibrationContents contents = StereoTesting::standardCalibration();
    ORV_CalibData calibration;
    const std::vector<unsigned char> headerOnly = StereoTesting::writeCalibrationBuffer(contents);
    ASSERT_EQ(headerOnly.size(), HEADER_BYTES);
    // The standard contents carry no records, and the parameters can be read from the header
    // alone.
    EXPECT_TRUE(calibration.initializeCalibrationParams(headerOnly, true));
    EXPECT_TRUE(calibration.forwardLeft.empty() && calibration.inverseRight.empty());

    // 3.0 asking for inverse tables loads the forward ones only, inverse
    // records present or not.
    contents.header[VERSION] = 3.0f;
    contents.forwardLeft = contents.forwardRight = contents.inverseLeft = contents.inverseRight = {oneRecord()};
    ORV_CalibData older;
    // Asking an old version for inverse tables is no failure: the call succeeds with the forward
    // tables, and callers have to look at inverseEnabled to learn what they got.
    ASSERT_TRUE(older.Initialize(StereoTesting::writeCalibrationBuffer(contents), false, true));
    EXPECT_EQ(linesWith("Given calibration version: 3not supported inverse LUT extraction"), 1);
    EXPECT_FALSE(older.inverseEnabled);
    EXPECT_TRUE(older.inverseLeft.empty());
    EXPECT_TRUE(older.leftInverseLUT.table.empty());
    EXPECT_EQ(older.leftLUT.table.size(), cv::Size(640, 480));
}

TEST_F(CalibrationBufferTest, BoardGridGeometry) {
    ORVCalibHeader h = StereoTesting::standardCalibration().header;
    EXPECT_EQ(getGridSize(h), cv::Size(640, 480));
    EXPECT_EQ(getGridOriginPix(h), cv::Point(320, 240));
    EXPECT_EQ(getExtendedLUTCropFromLUTOrig(h, true), cv::Rect(0, 0, 640, 480));
    // A half width that is not a number falls back to the full grid width instead of spoiling the
    // crop.
    h[CROP_HALF_WIDTH] = std::nanf("");
    EXPECT_EQ(getExtendedLUTCropFromLUTOrig(h, true), cv::Rect(0, 0, 640, 480));
    h[CROP_HALF_WIDTH] = 300.0f;
    h[CROP_HALF_HEIGHT] = 200.0f;
    h[PRINCIPAL_OFFSET + 2] = 1.25f;   // 12.5 px: rounded away from zero in the crop
    h[PRINCIPAL_OFFSET + 3] = -0.25f;  // -2.5 px
    EXPECT_EQ(getPrincipalPointOffsetInPixels(h, false), cv::Point2f(12.5f, -2.5f));
    // Without an offset the principal point is the centre between pixels, (319.5, 239.5). Adding
    // (12.5, -2.5) gives (332, 237).
    EXPECT_EQ(getLUTOrigPrincipalPoint(h, false), cv::Point2f(332.0f, 237.0f));
    // The crop works in whole pixels: 12.5 becomes 13 and -2.5 becomes -3. The left edge is 320 +
    // 13 - 300 = 33 and the top edge 240 - 3 - 200 = 37.
    EXPECT_EQ(getExtendedLUTCropFromLUTOrig(h, false), cv::Rect(33, 37, 600, 400));
    // The principal point seen from the crop's corner: 332 - 33 = 299 and 237 - 37 = 200. The left
    // side has no offset, so its corner is (20, 40) and the result (299.5, 199.5).
    EXPECT_EQ(getExtendedLUTCameraPPoint(h, false), cv::Point2f(299.0f, 200.0f));
    EXPECT_EQ(getExtendedLUTCameraPPoint(h, true), cv::Point2f(299.5f, 199.5f));

    // The square board: an even count of squares, a square input.
    h[TYPE] = SQUARE_BOARD_TYPE;
    EXPECT_EQ(getExtendedLUTCameraPPoint(h, false), cv::Point2f(200.0f, 200.0f));
    // An odd count of squares has no square corner in the middle, so the functions that need the
    // grid's centre throw. The plain offset does not depend on the centre and still works.
    h[BOARD_SQUARES] = 47.0f;
    EXPECT_THROW(getGridOriginPix(h), std::runtime_error);
    EXPECT_THROW(getLUTOrigPrincipalPoint(h, true), std::runtime_error);
    EXPECT_THROW(getExtendedLUTCropFromLUTOrig(h, true), std::runtime_error);
    EXPECT_NO_THROW(getPrincipalPointOffsetInPixels(h, true));
    // A non-square input is named first, also with an odd count of squares.
    for (const float squares : {48.0f, 47.0f}) {
        CalibrationContents contents = StereoTesting::standardCalibration();
        contents.header[TYPE] = SQUARE_BOARD_TYPE;
        contents.header[BOARD_SQUARES] = squares;
        ORV_CalibData calibration;
        try {
            calibration.Initialize(StereoTesting::writeCalibrationBuffer(contents), false, false);
            ADD_FAILURE() << "a 640 x 480 input on the square board, " << squares << " squares";
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(std::string(e.what()), "non square input") << squares;
        }
    }
}

// The grid table is made once for its size; only the crop and the ring
// inpainted around it are written, and the crop view alone becomes the table.
TEST_F(CalibrationBufferTest, ForwardTableWritesTheCropAndItsRingOnly) {
    ORV_CalibData calibration;
    calibration.header = StereoTesting::standardCalibration().header;
    calibration.header[CROP_HALF_WIDTH] = 300.0f;
    calibration.header[CROP_HALF_HEIGHT] = 200.0f;
    ORV_CalibData::fillWeightTable(calibration.rectifiedWeights, 60.0f, 8.0f);
    calibration.minWeightSum = 0.05f;
    // The mapped values stay between 0.05 and about 0.97 over the grid, inside the normalised
    // range.
    const auto patches = StereoTesting::fitPolynomialRecords(
        cv::Size(640, 480), 80, 80, [](float x, float y) { return cv::Vec2f(0.05f + x / 700.0f, 0.05f + y / 520.0f); });
    img_lutRectiData lut;
    lut.gridTable.create(480, 640, CV_32FC2);
    // No mapped value can be -7, so a pixel that still holds it was not written.
    lut.gridTable.setTo(cv::Scalar::all(-7));
    const uchar* before = lut.gridTable.data;
    calibration.polyToRectifiedLUT(lut, patches, true);
    const cv::Rect crop = getExtendedLUTCropFromLUTOrig(calibration.header, true);
    ASSERT_EQ(crop.size(), cv::Size(600, 400));
    // The same memory afterwards shows that a grid table of the right size is re-used and not
    // allocated again.
    EXPECT_EQ(lut.gridTable.data, before);
    // The crop starts at (20, 40). The pixel 11 px outside its corner keeps the marker, while the
    // one 5 px outside has been filled, so the ring ends somewhere between the two.
    EXPECT_EQ(lut.gridTable.at<cv::Vec2f>(crop.y - 11, crop.x - 11), cv::Vec2f(-7, -7));
    EXPECT_NE(lut.gridTable.at<cv::Vec2f>(crop.y - 5, crop.x - 5), cv::Vec2f(-7, -7));
    EXPECT_EQ(lut.table.size(), crop.size());
    // The crop view stays normalised while the table holds input pixels: the factors are the last
    // column and row of the 640 x 480 input.
    EXPECT_EQ(lut.table.at<cv::Vec2f>(0, 0), lut.cropView.at<cv::Vec2f>(0, 0).mul(cv::Vec2f(639.0f, 479.0f)));
}

// Input positions of a board-grid pixel, and extended-crop positions of an
// input pixel: smooth quadratic maps, normalised as the records store them.
cv::Vec2f forwardPixel(float x, float y) {
    // Over the 320 x 240 grid this stays inside the input, reaching about (317.6, 237) at the far
    // corner, so no expected position falls off the image.
    return {4.0f + 0.98f * x + 0.00001f * x * x, 2.0f + 0.98f * y + 0.00001f * x * y};
}
// Differs from the forward map and is not its inverse. Each table is compared with its own
// function, so forward and inverse records that got mixed up would show.
cv::Vec2f inversePixel(float x, float y) { return {3.0f + 0.99f * x, 1.0f + 0.98f * y + 0.00001f * y * y}; }

TEST_F(CalibrationBufferTest, TablesFollowTheRecordsAndFillTheirHoles) {
    // A 320 x 240 grid over 320 x 240 views keeps the blend quick.
    CalibrationContents contents = StereoTesting::standardCalibration();
    auto& h = contents.header;
    h[INPUT_HEIGHT] = 240.0f;
    // The entry after the input height is the input width.
    h[INPUT_HEIGHT + 1] = 320.0f;
    // 24 squares of 10 px give the 240 rows of the smaller grid.
    h[BOARD_SQUARES] = 24.0f;
    h[CROP_HALF_HEIGHT] = 120.0f;
    h[INVERSE_WIDTH] = 320.0f;
    h[INVERSE_HEIGHT] = 240.0f;
    h[MIN_WEIGHT] = 0.15f;  // the hole: pixels within about 2 px of the missing centre
    const cv::Size size(320, 240);
    // The last column and row, the divisors that bring pixel positions into the normalised range
    // of the records; building the table multiplies by them again.
    const float w1 = 319.0f, h1 = 239.0f;
    const cv::Point hole(160, 120);
    // Centres every 40 px, one row and column past the grid so that its
    // edges are covered; the one at the hole is left out.
    std::vector<poly_recti_data> forward =
        StereoTesting::fitPolynomialRecords(size + cv::Size(40, 40), 40, 40, [&](float x, float y) {
            const cv::Vec2f p = forwardPixel(x, y);
            return cv::Vec2f(p[0] / w1, p[1] / h1);
        });
    const std::size_t before = forward.size();
    std::erase_if(forward, [&](const poly_recti_data& r) { return r.centreX == hole.x && r.centreY == hole.y; });
    // Makes sure that a centre really lay at the hole and that just one was removed; otherwise the
    // hole check below would test nothing.
    ASSERT_EQ(forward.size(), before - 1);
    contents.forwardLeft = contents.forwardRight = forward;
    // The inverse records keep all their centres, so the inverse tables have no hole to fill.
    contents.inverseLeft = contents.inverseRight =
        StereoTesting::fitPolynomialRecords(size + cv::Size(40, 40), 40, 40, [&](float x, float y) {
            const cv::Vec2f p = inversePixel(x, y);
            return cv::Vec2f(p[0] / w1, p[1] / h1);
        });
    const QuorTesting::TempFolder temp;
    const std::filesystem::path path = temp.file("calibration-tables.clb");
    {
        const std::vector<unsigned char> bytes = StereoTesting::writeCalibrationBuffer(contents);
        // The stream is a temporary that closes at the end of this statement, so the bytes are in
        // the file before Initialize opens it.
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    ORV_CalibData calibration;
    ASSERT_TRUE(calibration.Initialize(path.string(), false, true));
    ASSERT_TRUE(calibration.inverseEnabled);
    // Both sides were given the same records, so one expected function serves for both tables.
    for (const img_lutRectiData* lut : {&calibration.leftLUT, &calibration.rightLUT}) {
        ASSERT_EQ(lut->table.size(), size);
        EXPECT_EQ(lut->inputSize, size);
        double worst = 0.0, worstHole = 0.0;
        cv::Point at, atHole;
        for (int y = 0; y < size.height; ++y)
            for (int x = 0; x < size.width; ++x) {
                const cv::Vec2f got = lut->table.at<cv::Vec2f>(y, x);
                const double e = cv::norm(got - forwardPixel(static_cast<float>(x), static_cast<float>(y)));
                // The missing pixels lie within about 2 px of the hole; the 20 px radius also
                // takes in the surroundings, where the blend has lost its nearest record.
                if (std::hypot(x - hole.x, y - hole.y) < 20.0) {
                    if (e > worstHole) {
                        worstHole = e;
                        atHole = cv::Point(x, y);
                    }
                } else if (e > worst) {
                    worst = e;
                    at = cv::Point(x, y);
                }
            }
        // The error is a distance in input pixels. Where records cover the grid the blend must
        // follow the function to a twentieth of a pixel; around the hole, where values are filled
        // in from the neighbourhood, half a pixel is allowed.
        EXPECT_LT(worst, 0.05) << at;
        EXPECT_LT(worstHole, 0.5) << atHole;
    }
    for (const img_ilutRectiData* lut : {&calibration.leftInverseLUT, &calibration.rightInverseLUT}) {
        ASSERT_EQ(lut->table.size(), size);
        // For an inverse table the size to match is that of the image it points into, here the
        // same 320 x 240 as the table itself.
        EXPECT_EQ(lut->targetSize, size);
        double worst = 0.0;
        for (int y = 0; y < size.height; ++y)
            for (int x = 0; x < size.width; ++x)
                worst = std::max(worst, cv::norm(lut->table.at<cv::Vec2f>(y, x) -
                                                 inversePixel(static_cast<float>(x), static_cast<float>(y))));
        // One strict bound for the whole table, edges included, which the extra row and column of
        // centres past the grid make possible.
        EXPECT_LT(worst, 0.05);
    }
}

}  // namespace
}  // namespace ORV_STEREO
