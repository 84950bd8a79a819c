/*
 * Compares loading, copying and writing of OE::Image with OpenCV doing the same work on the same
 * data. Broken inputs come from an in-memory file factory, and a log capture collects the messages
 * the failed loads produce. Written files go to a temporary folder and are compared byte for byte
 * or after decoding.
 */
#include <gtest/gtest.h>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <string>
#include <vector>

#include "ImageTestImages.h"
#include "src/OE/Common/Utility/File.h"
#include "src/OE/Common/testing/MemoryFileFactory.h"
#include "src/OE/Debug/testing/VisionLogCapture.h"
#include "src/OE/Image/Image.h"
#include "src/OE/Image/ImageOpenCV.h"
#include "testing/base/TempFolder.h"

namespace {

// Has to be installed on the machine; if imread cannot read it, the ASSERT on the empty Mat ends
// the test.
const std::string GRAF = "/usr/share/doc/opencv-doc/examples/data/graf1.png";

std::string encoded(const cv::Mat& image, const std::string& extension) {
    std::vector<unsigned char> bytes;
    cv::imencode(extension, image, bytes);
    return std::string(bytes.begin(), bytes.end());
}

TEST(VisionImage, LoadsLikeOpenCVWithOpaqueAlpha) {
    OE::SimpleFile file(GRAF);
    const OE::Image<unsigned char, 4> rgba(file);
    const cv::Mat bgr = cv::imread(GRAF, cv::IMREAD_COLOR);
    ASSERT_FALSE(bgr.empty());
    ASSERT_EQ(rgba.width, bgr.cols);
    ASSERT_EQ(rgba.height, bgr.rows);
    // Rows are packed without padding, and the buffer starts on a 16-byte boundary.
    EXPECT_EQ(rgba.stride, 4 * rgba.width);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(rgba.data) % 16, 0u);
    cv::Mat expected;
    // This conversion adds alpha 255, so a zero difference also proves that the loaded alpha is
    // opaque.
    cv::cvtColor(bgr, expected, cv::COLOR_BGR2RGBA);
    EXPECT_EQ(cv::norm(OE::OpenCVImage(rgba), expected, cv::NORM_INF), 0);

    // Loads from the same file object a second time, so the first load must leave it readable.
    const OE::Image<unsigned char, 1> grey(file);
    EXPECT_EQ(cv::norm(OE::OpenCVImage(grey), cv::imread(GRAF, cv::IMREAD_GRAYSCALE), cv::NORM_INF), 0);

    // A stored B, G, R pixel with alpha in the file loads as R, G, B, 255.
    OE::Testing::MemoryFileFactory factory;
    factory.Add("pixel.png", encoded(cv::Mat(1, 1, CV_8UC4, cv::Scalar(10, 20, 30, 7)), ".png"));
    auto pixelFile = factory.CreateFile("pixel.png");
    const OE::Image<unsigned char, 4> pixel(*pixelFile);
    ASSERT_EQ(pixel.width, 1);
    EXPECT_EQ(std::vector<int>(pixel.data, pixel.data + 4), (std::vector<int>{30, 20, 10, 255}));
}

TEST(VisionImage, UnreadableFilesLeaveItEmpty) {
    OE::Testing::VisionLogCapture capture;
    OE::Testing::MemoryFileFactory factory;
    factory.Add("text.png", "not an image");
    factory.Add("empty.png", "");
    factory.Add("wide.png", encoded(cv::Mat(1, 40000, CV_8UC1, cv::Scalar(9)), ".png"));
    auto missing = factory.CreateFile("missing.png");
    auto text = factory.CreateFile("text.png");
    auto empty = factory.CreateFile("empty.png");
    const OE::Image<unsigned char, 4> a(*missing);
    const OE::Image<unsigned char, 1> b(*text);
    const OE::Image<unsigned char, 1> c(*empty);
    auto wide = factory.CreateFile("wide.png");
    const OE::Image<unsigned char, 1> d(*wide);  // beyond the image size limit
    // The list needs a single pointer type, so the four-channel image `a` is checked on its own
    // below.
    for (const auto* image : {&b, &c, &d})
        EXPECT_TRUE(image->empty() && image->width == 0 && image->height == 0 && image->stride == 0);
    EXPECT_TRUE(a.empty());
    // The messages follow the order in which a, b, c and d are constructed; a file that cannot be
    // opened reads differently from one that cannot be decoded.
    EXPECT_EQ(capture.texts(),
              (std::vector<std::string>{"VaroRA: Failed to open file for image\n\n", "VaroRA: Failed to load image\n\n",
                                        "VaroRA: Failed to load image\n\n", "VaroRA: Failed to load image\n\n"}));
    for (const auto& line : capture.lines()) {
        EXPECT_EQ(line.level, 1u);
        EXPECT_EQ(line.function, "Image");
        EXPECT_TRUE(line.source.ends_with("src/OE/Image/Image.cpp")) << line.source;
    }
}

TEST(VisionImage, CopiesAreDeepAndSizesChecked) {
    OE::Image<unsigned char, 1> source = OE::Testing::greyImage(5, 3, [](int x, int y) { return x + 10 * y; });
    OE::Image<unsigned char, 1> copy = source;
    source.Row(1)[2] = 0;
    // The copy keeps 2 + 10 * 1 = 12 although the source pixel was cleared after copying.
    EXPECT_EQ(copy.Row(1)[2], 12);
    EXPECT_NE(copy.data, source.data);
    copy = source;
    EXPECT_EQ(copy.Row(1)[2], 0);
    // The extra parentheses keep the comma in the template arguments from splitting the macro's
    // arguments.
    EXPECT_THROW((OE::Image<unsigned char, 1>(-1, 4)), std::invalid_argument);
    // Four pixels of two channels need a stride of at least 8.
    EXPECT_THROW((OE::Image<unsigned char, 2>(4, 4, 7)), std::invalid_argument);
    // 2^40 floats would take 4 TiB; the size check has to reject this with its own exception, not
    // a failed allocation.
    EXPECT_THROW((OE::Image<float, 1>(1 << 20, 1 << 20)), std::invalid_argument);
    // A zero side is allowed, unlike a negative one, and gives an empty image.
    EXPECT_TRUE((OE::Image<unsigned char, 4>(0, 9)).empty());
}

TEST(VisionImage, WritersEncodeThroughOpenCV) {
    QuorTesting::TempFolder folder;
    const OE::Image<unsigned char, 4> rgba = OE::Testing::makeImage<unsigned char, 4>(
        17, 9, [](int x, int y, int c) { return static_cast<unsigned char>(c == 3 ? 100 : x * 13 + y * 7 + c * 50); });
    const cv::Mat view = OE::OpenCVImage(rgba);
    cv::Mat bgr, bgra;
    cv::cvtColor(view, bgr, cv::COLOR_RGBA2BGR);
    cv::cvtColor(view, bgra, cv::COLOR_RGBA2BGRA);

    // Quality is a fraction that is scaled to percent and truncated: 99.9 becomes 99, which the
    // reference file uses.
    ASSERT_TRUE(rgba.WriteJPG(folder.file("a.jpg"), 0.999f));
    ASSERT_TRUE(cv::imwrite(folder.file("b.jpg"), bgr, {cv::IMWRITE_JPEG_QUALITY, 99}));
    EXPECT_EQ(QuorTesting::TempFolder::read(folder.file("a.jpg")), QuorTesting::TempFolder::read(folder.file("b.jpg")));

    ASSERT_TRUE(rgba.WritePNG(folder.file("a.png")));
    // IMREAD_UNCHANGED keeps the alpha channel, so the stored alpha of 100 is compared too.
    EXPECT_EQ(cv::norm(cv::imread(folder.file("a.png"), cv::IMREAD_UNCHANGED), bgra, cv::NORM_INF), 0);

    OE::Image<unsigned char, 1> grey = OE::Testing::greyImage(8, 8, [](int x, int y) { return x * y; });
    ASSERT_TRUE(grey.WriteJPG(folder.file("g.jpg"), 0.9f));
    ASSERT_TRUE(cv::imwrite(folder.file("h.jpg"), OE::OpenCVImage(grey), {cv::IMWRITE_JPEG_QUALITY, 90}));
    EXPECT_EQ(QuorTesting::TempFolder::read(folder.file("g.jpg")), QuorTesting::TempFolder::read(folder.file("h.jpg")));
    // A folder that does not exist is reported through the return value, not by an exception.
    EXPECT_FALSE(grey.WritePNG(folder.path() + "/missing/dir/g.png"));
}

}  // namespace
