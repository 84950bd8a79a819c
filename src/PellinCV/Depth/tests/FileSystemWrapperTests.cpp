/*
 * Follows the process-wide file opener through its states in one test: plain local opening, an
 * empty callback that makes each open throw, and a custom callback that serves every path. Images
 * read through the callback must decode to the same 16-bit pixels. Streams built on memory imitate
 * sources whose size cannot be found or which end too early, and these must give an empty matrix.
 */
#include <gtest/gtest.h>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>

#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "src/PellinCV/Depth/FileSystemWrapper.h"
#include "testing/base/TempFolder.h"

namespace ORV_STEREO {
namespace {

// The values run from 300 to 1000 * 23 + 37 * 31 + 300 = 24447. All fit 16 bits and none fits 8,
// so a reader that reduces the depth is noticed.
cv::Mat sixteenBitPicture() {
    cv::Mat picture(24, 32, CV_16UC1);
    for (int y = 0; y < picture.rows; ++y)
        for (int x = 0; x < picture.cols; ++x)
            picture.at<std::uint16_t>(y, x) = static_cast<std::uint16_t>(1000 * y + 37 * x + 300);
    return picture;
}

// Type and size are compared first, because cv::norm raises an error when they differ.
bool sameImage(const cv::Mat& a, const cv::Mat& b) {
    return a.type() == b.type() && a.size() == b.size() && cv::norm(a, b, cv::NORM_INF) == 0;
}

// A stream over `bytes` that claims `claimedSize` bytes and may refuse seeks.
struct CookieFile {
    std::vector<char> bytes;
    long claimedSize;
    long position = 0;
};

// The stream keeps only a pointer to the CookieFile, which must therefore outlive it.
FILE* cookieStream(CookieFile* file, bool seekable) {
    cookie_io_functions_t functions{};
    functions.read = [](void* cookie, char* buffer, std::size_t size) -> ssize_t {
        auto* f = static_cast<CookieFile*>(cookie);
        const auto available = static_cast<long>(f->bytes.size()) - f->position;
        // Limited to what is left, and to 0 when a seek went past the end. A count of 0 tells the
        // C library that the stream has ended.
        const auto count = std::min<long>(static_cast<long>(size), std::max(available, 0L));
        std::memcpy(buffer, f->bytes.data() + f->position, static_cast<std::size_t>(count));
        f->position += count;
        return count;
    };
    // Without a seek function fseek fails on the stream, so a reader cannot learn the size that
    // way.
    if (seekable) {
        functions.seek = [](void* cookie, off64_t* offset, int whence) -> int {
            auto* f = static_cast<CookieFile*>(cookie);
            // The end is placed at the claimed size, not at the real one, which lets a stream
            // promise more bytes than it delivers. The new position goes back through offset, as
            // fopencookie requires.
            f->position = (whence == SEEK_END   ? f->claimedSize
                           : whence == SEEK_CUR ? f->position
                                                : 0) +
                          static_cast<long>(*offset);
            *offset = f->position;
            return 0;
        };
    }
    return fopencookie(file, "rb", functions);
}

// One test: the opener is process-wide and stays custom once installed.
TEST(FileSystemWrapperTest, OpensLocallyUntilACallbackIsInstalledThenOnlyThroughIt) {
    QuorTesting::TempFolder folder;
    const std::string png = folder.file("depth16.png");
    ASSERT_TRUE(cv::imwrite(png, sixteenBitPicture()));
    const std::string text = folder.write("note.txt", "stereo");

    // Before: fopen and cv::imread.
    FILE* file = FileSystemWrapper::openFile(text.c_str(), "rb");
    ASSERT_NE(file, nullptr);
    // Zero-filled and longer than the six bytes read, so the text is terminated for the string
    // comparison.
    char read[8] = {};
    EXPECT_EQ(std::fread(read, 1, sizeof(read), file), 6u);
    std::fclose(file);
    EXPECT_STREQ(read, "stereo");
    EXPECT_EQ(FileSystemWrapper::openFile(folder.file("missing").c_str(), "rb"), nullptr);
    EXPECT_TRUE(sameImage(FileSystemWrapper::readImage(png, cv::IMREAD_UNCHANGED), sixteenBitPicture()));

    // An empty callback is installed: every open then throws.
    FileSystemWrapper::setFileOpenCallback({});
    // Installing an empty callback does not bring local opening back: calling an empty
    // std::function throws.
    EXPECT_THROW(FileSystemWrapper::openFile(text.c_str(), "rb"), std::bad_function_call);
    EXPECT_THROW(FileSystemWrapper::readImage(png, cv::IMREAD_UNCHANGED), std::bad_function_call);

    // After: every path goes through the callback, images are decoded from its bytes.
    std::vector<std::string> calls;
    FILE* next = nullptr;
    // A flag apart from the pointer, because a null stream is itself one of the answers to be
    // served.
    bool serveNext = false;
    FileSystemWrapper::setFileOpenCallback([&](const char* path, const char* mode) -> FILE* {
        calls.push_back(std::string(path) + "|" + mode);
        return serveNext ? next : std::fopen(path, mode);
    });
    const cv::Mat decoded = FileSystemWrapper::readImage(png, cv::IMREAD_UNCHANGED);
    EXPECT_TRUE(sameImage(decoded, sixteenBitPicture()));
    EXPECT_EQ(decoded.type(), CV_16UC1);
    // Reading an image opens its path exactly once, in binary read mode.
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0], png + "|rb");
    file = FileSystemWrapper::openFile(text.c_str(), "r+b");
    ASSERT_NE(file, nullptr);
    std::fclose(file);
    EXPECT_EQ(calls.back(), text + "|r+b");

    // Streams that give no image: an empty matrix; an empty file cannot be decoded.
    folder.write("empty.png", "");
    folder.write("not-an-image.png", "plain text, no picture");
    struct Case {
        const char* name;
        std::string path;
        std::function<FILE*()> stream;  // null: open the path
    };
    std::vector<uchar> encoded;
    ASSERT_TRUE(cv::imencode(".png", sixteenBitPicture(), encoded));
    const std::vector<char> pngBytes(encoded.begin(), encoded.end());
    CookieFile unseekable{pngBytes, static_cast<long>(pngBytes.size())};
    // Only the first 40 bytes are present while the full length is claimed, so the read stops
    // short of the size found by seeking.
    CookieFile shortRead{std::vector<char>(pngBytes.begin(), pngBytes.begin() + 40),
                         static_cast<long>(pngBytes.size())};
    // The path "served" names no file: the callback ignores it and returns the prepared stream.
    const Case cases[] = {
        {"open fails", folder.file("missing.png"), nullptr},
        {"not an image", folder.file("not-an-image.png"), nullptr},
        {"null stream", "served", [] { return static_cast<FILE*>(nullptr); }},
        {"size unknown", "served", [&] { return cookieStream(&unseekable, false); }},
        {"short read", "served", [&] { return cookieStream(&shortRead, true); }},
    };
    for (const Case& c : cases) {
        // Set before the read, since the callback looks at both variables when it is called.
        serveNext = static_cast<bool>(c.stream);
        next = c.stream ? c.stream() : nullptr;
        unseekable.position = shortRead.position = 0;
        EXPECT_TRUE(FileSystemWrapper::readImage(c.path, cv::IMREAD_UNCHANGED).empty()) << c.name;
    }
    serveNext = false;
    // Unlike the cases above, an empty file ends in an exception from OpenCV and not in an empty
    // matrix.
    EXPECT_THROW(FileSystemWrapper::readImage(folder.file("empty.png"), cv::IMREAD_UNCHANGED), cv::Exception);
    // The opener outlives this test: leave one that captures nothing of it.
    FileSystemWrapper::setFileOpenCallback([](const char* path, const char* mode) { return std::fopen(path, mode); });
}

}  // namespace
}  // namespace ORV_STEREO
