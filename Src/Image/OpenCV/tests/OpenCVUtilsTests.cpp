/*
 * Checks the conversions between images and matrices with small pixel blocks whose expected bytes
 * can be worked out by hand. Pointer comparisons tell sharing from copying, and byte comparisons
 * check channel order, row steps and value ranges. Files are written to a temporary folder and
 * read back, and the last test covers the image class's own constructor from a matrix.
 */
#include <gtest/gtest.h>

#include <memory>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>

#include "Src/Common/ExceptionBase.h"
#include "Src/Image/OpenCV/OpenCVUtils.h"
#include "Src/Image/ImageFileWriter.h"
#include "Src/PlatformSpecific/ObjectiveC/BVImageObjC.h"
#include "testing/base/TempFolder.h"
#include "testing/engine/LogCapture.h"

using namespace BV;

namespace {
// Returns the message so that a test can compare the exact text; a call that does not throw gives
// "no failure", which then shows in the mismatch.
std::string failureOf(const std::function<void()>& call) {
    try {
        call();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "no failure";
}
}  // namespace

TEST(OpenCVUtils, MatricesWrapImagePixelsByColourSpace) {
    struct Case {
        ColorSpace colorSpace;
        int type;
        int rows;
    };
    // The two planar formats expect 480 * 3 / 2 = 720 rows, the others the image's own height.
    for (const Case& c : {Case{ColorSpace::YCbCr, CV_8UC1, 720}, Case{ColorSpace::TwoPlane420, CV_8UC1, 720},
                          Case{ColorSpace::RY, CV_8UC2, 480}, Case{ColorSpace::BGR, CV_8UC3, 480},
                          Case{ColorSpace::RGBAFloat, CV_8UC4, 480}, Case{ColorSpace::Grayscale, CV_8UC1, 480}}) {
        ImageObjC image(640, 480, c.colorSpace, true);
        const cv::Mat mat = OpenCVUtils::OpenCVMatFromImage(&image, false);
        EXPECT_EQ(mat.type(), c.type) << int(c.colorSpace);
        EXPECT_EQ(mat.rows, c.rows) << int(c.colorSpace);
        EXPECT_EQ(mat.cols, 640);
        EXPECT_EQ(mat.data, image.data) << "no copy";
    }

    // A padded row keeps its padding where it is.
    std::vector<unsigned char> pixels(4 * 20, 7);
    // Five RGB pixels fill 15 of the 20 bytes in a row, leaving 5 of padding. The vector owns the
    // block, so the image gets a deallocator that does nothing.
    ImageObjC padded(pixels.data(), 5, 4, 20, ColorSpace::RGB,
                     ImageBase::Deallocator(&ImageBase::doNothingDeallocator));
    const cv::Mat rows = OpenCVUtils::OpenCVMatFromImage(&padded, false);
    EXPECT_EQ(rows.step[0], 20u);
    EXPECT_FALSE(rows.isContinuous());
    padded.colorSpace = ColorSpace::BGR;
    EXPECT_EQ(OpenCVUtils::OpenCVMatFromImage(&padded, true).data, pixels.data() + 2) << "red channel of BGR";

    BV::Testing::LogCapture log;
    padded.colorSpace = ColorSpace::Undefined;
    EXPECT_TRUE(OpenCVUtils::OpenCVMatFromImage(&padded, false).empty());
    EXPECT_FALSE(log.lines().empty()) << "an assertion";
}

TEST(OpenCVUtils, ImagesShareOrCopyMatrixPixels) {
    unsigned char* shared = nullptr;
    std::unique_ptr<ImageBase> image;
    {
        cv::Mat owned(3, 4, CV_8UC3, cv::Scalar(1, 2, 3));
        shared = owned.data;
        image = OpenCVUtils::ImageFromOpenCVMat(owned, false, ColorSpace::Undefined);
    }
    EXPECT_EQ(image->data, shared) << "shared, and kept alive past the matrix";
    EXPECT_EQ(image->colorSpace, ColorSpace::RGB);
    // Pixel 11 is the last of the 3 x 4, and byte 2 is its third channel, so this reads the very
    // end of the shared block.
    EXPECT_EQ(image->data[11 * 3 + 2], 3) << "readable after the matrix is gone";
    image.reset();

    unsigned char outside[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    auto copied = OpenCVUtils::ImageFromOpenCVMat(cv::Mat(2, 2, CV_8UC2, outside), false, ColorSpace::Undefined);
    EXPECT_NE(copied->data, outside) << "outside memory is always copied";
    EXPECT_EQ(copied->colorSpace, ColorSpace::RY);
    EXPECT_EQ(copied->data[7], 8);
    // A window at the bottom right of outside memory: a copy reads no byte past it.
    auto block = std::make_unique<unsigned char[]>(9);
    for (unsigned char i = 0; i < 9; ++i)
        block[i] = i;
    // The block holds 0 to 8 in rows of three. The first window starts at 1 * 3 + 1 = 4 and ends
    // on the last byte, 8; copying its two full steps, 6 bytes from offset 4, would run past the
    // ninth byte. In the copy that last pixel is at 2 * 3 - 2 = 4.
    for (const cv::Rect& r : {cv::Rect(1, 1, 2, 2), cv::Rect(1, 2, 2, 1)}) {
        const cv::Mat window = cv::Mat(3, 3, CV_8UC1, block.get())(r);
        auto part = OpenCVUtils::ImageFromOpenCVMat(window, true, ColorSpace::Undefined);
        EXPECT_EQ(part->data[0], r.y * 3 + 1);
        EXPECT_EQ(part->data[r.height * 3 - 2], 8);
    }
    // Five channels match no colour space, so the image stays Undefined instead of failing.
    cv::Mat five(1, 1, CV_8UC(5));
    EXPECT_EQ(OpenCVUtils::ImageFromOpenCVMat(five, true, ColorSpace::Undefined)->colorSpace, ColorSpace::Undefined);
}

TEST(OpenCVUtils, DepthConversionsMapRangeOntoRange) {
    EXPECT_EQ(OpenCVUtils::getRangeOfType(CV_16SC3), std::pair(-32768.0, 32767.0));
    EXPECT_EQ(failureOf([] { OpenCVUtils::getRangeOfType(7); }), "Unsupported type for OpenCVUtils::getRangeOfType 7");

    cv::Mat bytes = (cv::Mat_<uint8_t>(1, 3) << 0, 51, 255);
    // The scale is 1/255, which takes 51 to 0.2 and both ends of the byte range to 0 and 1.
    const cv::Mat floats = OpenCVUtils::matAs(bytes, CV_32F);
    EXPECT_FLOAT_EQ(floats.at<float>(0, 0), 0.0f);
    EXPECT_FLOAT_EQ(floats.at<float>(0, 1), 0.2f);
    EXPECT_FLOAT_EQ(floats.at<float>(0, 2), 1.0f);
    EXPECT_EQ(OpenCVUtils::matAs(bytes, CV_8UC3).data, bytes.data) << "same depth: the source itself";
    cv::Mat signedBytes = (cv::Mat_<int8_t>(1, 2) << -128, 0);
    // The ranges are equally wide, so each value only moves up by 128.
    const cv::Mat unsignedBytes = OpenCVUtils::matAs(signedBytes, CV_8U);
    EXPECT_EQ(unsignedBytes.at<uint8_t>(0, 0), 0);
    EXPECT_EQ(unsignedBytes.at<uint8_t>(0, 1), 128);

    const std::vector<glm::vec2> points{{1, 2}, {3, 4}, {5, 6}};
    const cv::Mat all = OpenCVUtils::landmarksVectorToMat(points, 0);
    EXPECT_EQ(all.rows, 3);
    EXPECT_EQ(all.type(), CV_32FC1);
    EXPECT_EQ(all.at<float>(2, 1), 6.0f);
    EXPECT_EQ(OpenCVUtils::landmarksVectorToMat(points, 2).rows, 2);
    EXPECT_THROW(OpenCVUtils::landmarksVectorToMat(points, 4), BV::Exception) << "more points than given";

    cv::Mat grey(2, 2, CV_8UC1, cv::Scalar(9)), colour(2, 2, CV_8UC3, cv::Scalar(1, 2, 3));
    const cv::Mat merged = OpenCVUtils::mergeChannels({grey, colour});
    EXPECT_EQ(merged.channels(), 4);
    // Channels follow the order of the list: the grey 9 first, then the three of the colour
    // matrix.
    EXPECT_EQ(merged.at<cv::Vec4b>(1, 1), cv::Vec4b(9, 1, 2, 3));
    cv::Mat a(2, 2, CV_32F, cv::Scalar(1.0f)), b = a.clone();
    EXPECT_TRUE(OpenCVUtils::checkMatEqual(a, b));
    // The step is ten times the tolerance, yet large enough not to be lost when added to 1.0f.
    b.at<float>(1, 0) += 1e-5f;
    EXPECT_FALSE(OpenCVUtils::checkMatEqual(a, b));
}

TEST(OpenCVUtils, FilesReadIntoOpenCVsChannelOrder) {
    QuorTesting::TempFolder folder;
    std::vector<unsigned char> rgba{10, 20, 30, 40, 50, 60, 70, 80};
    // Two pixels in one row, four bytes each, make a row of 8 bytes.
    ImageFileWriter::Pixels pixels{rgba.data(), 2, 1, 8, ImageFileWriter::PixelOrder::RGBA};
    ASSERT_TRUE(ImageFileWriter::writePng(folder.file("a.png"), pixels, 6));

    const cv::Mat unchanged = OpenCVUtils::OpenCVMatFromFile(folder.file("a.png"), cv::IMREAD_UNCHANGED);
    ASSERT_EQ(unchanged.type(), CV_8UC4);
    // The second pixel was written as 50, 60, 70, 80: red and blue change places, and alpha stays
    // last.
    EXPECT_EQ(unchanged.at<cv::Vec4b>(0, 1), cv::Vec4b(70, 60, 50, 80)) << "blue first";
    const cv::Mat grey = OpenCVUtils::OpenCVMatFromFile(folder.file("a.png"), cv::IMREAD_GRAYSCALE);
    EXPECT_EQ(grey.type(), CV_8UC1);
    EXPECT_EQ(failureOf([&] { OpenCVUtils::OpenCVMatFromFile(folder.file("a.png"), 1); }),
              "OpenCvUtils::readMat - flags may be either cv::IMREAD_UNCHANGED or cv::IMREAD_GRAYSCALE only");
    // The same flag that throws above gives an empty matrix here, because the file's existence is
    // checked before the flags.
    EXPECT_TRUE(OpenCVUtils::OpenCVMatFromFile(folder.file("none.png"), 1).empty());
}

TEST(OpenCVUtils, SystemImagesCopyMatricesIntoTheEnginesOrder) {
    cv::Mat bgr(2, 3, CV_8UC3, cv::Scalar(1, 2, 3));
    ImageObjC colour(bgr);
    EXPECT_EQ(colour.colorSpace, ColorSpace::RGB);
    EXPECT_EQ(colour.bytesPerRow, bgr.step[0]);
    // The scalar is blue 1, green 2, red 3, so red first means the bytes are reversed.
    EXPECT_EQ(colour.data[0], 3);
    EXPECT_EQ(colour.data[2], 1);

    cv::Mat greyAlpha(1, 2, CV_8UC2, cv::Scalar(100, 200));
    ImageObjC ga(greyAlpha);
    EXPECT_EQ(ga.colorSpace, ColorSpace::RGBA);
    EXPECT_EQ(ga.bytesPerRow, 8u);
    // Grey is repeated into red, green and blue and the second channel becomes alpha, so two
    // pixels take 8 bytes.
    EXPECT_EQ(std::vector<unsigned char>(ga.data, ga.data + 8),
              (std::vector<unsigned char>{100, 100, 100, 200, 100, 100, 100, 200}));

    // A window at the bottom right of a larger matrix: its rows are read one by one.
    cv::Mat large(4, 4, CV_8UC4, cv::Scalar(5, 6, 7, 8));
    ImageObjC window(large(cv::Rect(2, 2, 2, 2)));
    EXPECT_EQ(window.width, 2);
    // One row down and four bytes in is the window's last pixel; its first byte is red, which was
    // third in the matrix.
    EXPECT_EQ(window.data[window.bytesPerRow + 4], 7);

    BV::Testing::LogCapture log;
    // An empty matrix still constructs an image, with no data and one log line, while the float
    // matrix below throws.
    ImageObjC empty{cv::Mat()};
    EXPECT_FALSE(empty.hasData());
    EXPECT_EQ(empty.colorSpace, ColorSpace::Undefined);
    ASSERT_EQ(log.lines().size(), 1u);
    EXPECT_THROW(ImageObjC(cv::Mat(2, 2, CV_32FC1)), BV::Exception);
}
