/*
 * Pins down the byte layout of raw matrix, encoded image and matrix list blobs, and how their
 * readers fail. Valid blobs come from the writers; most corrupt ones are those blobs with a word
 * overwritten, the tail cut or bytes appended, and the exact failure text is compared. Readers
 * come in two forms: one takes a whole blob and refuses leftover bytes, the other takes a buffer
 * and an offset, which it advances so that records can be chained. Changing a header or the
 * wording of a message therefore means changing the offsets or texts here.
 */
#include <gtest/gtest.h>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>

#include <cstring>
#include <functional>

#include "ombrels/Common/DataBlobs.h"
#include "ombrels/tests/FailureOf.h"

namespace BV::Ombrels::Common {
namespace {

using Testing::failureOf;

// Borrows the string's buffer, so the pointer holds only while that string lives unchanged;
// callers keep the blob in a named variable.
const unsigned char* bytesOf(const std::string& data) { return reinterpret_cast<const unsigned char*>(data.data()); }

// Copying the bytes lets the offset be unaligned. The value is in host byte order, and the caller
// must make sure that four bytes exist there.
uint32_t wordAt(const std::string& data, std::size_t offset) {
    uint32_t value = 0;
    std::memcpy(&value, data.data() + offset, 4);
    return value;
}

void setWord(std::string& data, std::size_t offset, uint32_t value) { std::memcpy(data.data() + offset, &value, 4); }

std::string words(std::initializer_list<uint32_t> values) {
    std::string out;
    for (uint32_t value : values)
        out.append(reinterpret_cast<const char*>(&value), 4);
    return out;
}

// Type and size come first because cv::norm refuses matrices that differ in either. A largest
// difference of 0 means that the elements are exactly equal.
bool sameMat(const cv::Mat& a, const cv::Mat& b) {
    return a.type() == b.type() && a.size() == b.size() && (a.empty() || cv::norm(a, b, cv::NORM_INF) == 0);
}

// Draws random values from 0 up to but not including 255 out of OpenCV's shared generator, so
// contents differ between calls. Tests compare with the matrix they kept, not with fixed values.
cv::Mat ramp(int rows, int cols, int type) {
    cv::Mat mat(rows, cols, type);
    cv::randu(mat, 0, 255);
    return mat;
}

// Five words, 20 bytes, come before the elements, with the version first and the byte count last.
// The count leaves out the padding to a multiple of four: 5x7 of CV_16UC3 is 35 * 6 = 210 bytes,
// padded to 212, which makes a blob of 232.
TEST(RawMatrixBlob, LayoutAndRoundTrip) {
    struct Case {
        int rows, cols, type;
        uint32_t byteCount;
        std::size_t blobSize;
    };
    for (const Case& c : {Case{0, 0, CV_8UC1, 0, 20}, Case{1, 1, CV_8UC1, 1, 24}, Case{3, 2, CV_32FC2, 48, 68},
                          Case{5, 7, CV_16UC3, 210, 232}}) {
        const cv::Mat mat = c.rows ? ramp(c.rows, c.cols, c.type) : cv::Mat();
        const std::string blob = cvMatToData(mat);
        EXPECT_EQ(blob.size(), c.blobSize);
        EXPECT_EQ(wordAt(blob, 0), 2u);
        EXPECT_EQ(wordAt(blob, 16), c.byteCount);
        std::size_t offset = 0;
        EXPECT_TRUE(sameMat(cvMatFromData({bytesOf(blob), blob.size()}, offset), mat)) << c.rows << "x" << c.cols;
        EXPECT_EQ(offset, c.blobSize);
        EXPECT_TRUE(sameMat(cvMatFromData(blob), mat));
    }
    // OpenCV gives a matrix of more dimensions rows = cols = -1: no reader could take it back.
    const int sizes[] = {2, 2, 2};
    EXPECT_EQ(failureOf([&] { cvMatToData(cv::Mat(3, sizes, CV_8UC1, cv::Scalar(1))); }), "Wrong img dims: 3");
}

TEST(RawMatrixBlob, ARegionWritesOnlyItsOwnElementsAndRecordsChain) {
    const cv::Mat big = ramp(6, 8, CV_8UC3);
    // Rows of this region lie 24 bytes apart but only 9 bytes of each belong to it. Copying its
    // memory in one piece would store neighbouring pixels; the record must hold 2 * 9 = 18 bytes.
    const cv::Mat region = big(cv::Rect(1, 2, 3, 2));
    const cv::Mat other = ramp(2, 2, CV_32FC1);
    const std::string buffer = cvMatToData(region) + cvMatToData(other);
    std::size_t offset = 0;
    EXPECT_TRUE(sameMat(cvMatFromData({bytesOf(buffer), buffer.size()}, offset), region.clone()));
    EXPECT_EQ(offset, 20u + 20u);  // 18 bytes padded to 20
    EXPECT_TRUE(sameMat(cvMatFromData({bytesOf(buffer), buffer.size()}, offset), other));
    EXPECT_EQ(offset, buffer.size());
    // Here the two numbers are a begin and an end offset, which cut the first record out of a
    // longer buffer.
    EXPECT_TRUE(sameMat(cvMatFromData(bytesOf(buffer), 0, 40), region.clone()));
    // An end before the beginning names no bytes.
    EXPECT_EQ(failureOf([&] { cvMatFromData(bytesOf(buffer), 40, 0); }), "offset and data size mismatch");
}

TEST(RawMatrixBlob, ReadsVersionOne) {
    // Version 1 has no byte count: the elements start at offset 16, right after the type, and the
    // length is checked against the matrix size. 16 + 4 = 20 bytes fit, so one more is reported as
    // 21.
    const std::string blob = words({1, 2, 2, 0}) + std::string("\x01\x02\x03\x04", 4);
    const cv::Mat mat = cvMatFromData(blob);
    ASSERT_EQ(mat.type(), CV_8UC1);
    EXPECT_EQ(mat.at<uint8_t>(1, 1), 4);
    EXPECT_EQ(failureOf([&] { cvMatFromData(blob + "x"); }), "Wrong length: 21");
    EXPECT_TRUE(cvMatFromData(words({1, 0, 5, 5})).empty());
}

// Every corrupt record is refused with a message, never read past its buffer.
TEST(RawMatrixBlob, RefusesCorruptRecords) {
    const std::string good = cvMatToData(ramp(3, 2, CV_32FC2));
    auto withWord = [&](std::size_t at, uint32_t value) {
        std::string bad = good;
        setWord(bad, at, value);
        return bad;
    };
    struct Case {
        std::string blob;
        std::string message;
    };
    // The text shows which check answered first. A row count of -1 fails as a size, while
    // 2147483647 passes that check and then disagrees with the 48 bytes stated. In version 1 two
    // such sides must still end as a wrong length, although their product does not fit in 32 bits.
    const Case cases[] = {
        {withWord(0, 3), "Unrecognized version: 3"},
        {withWord(0, 0xffffffffu), "Unrecognized version: 4294967295"},
        {"ab", "length too small: 2"},
        {good + "abcd", "offset and data size mismatch"},
        {good.substr(0, good.size() - 4), "offset and data size mismatch"},
        {good.substr(0, 10), "offset and data size mismatch"},
        {withWord(16, 4096), "Wrong byteCount: 4096"},
        {withWord(16, 8), "Wrong byteCount: 8"},
        {withWord(4, 0xffffffffu), "Wrong matrix size: -1x2"},
        {withWord(4, 0x7fffffff), "Wrong byteCount: 48"},
        {words({1, 0x7fffffff, 0x7fffffff, 0}), "Wrong length: 16"},
        {words({1, 2, 0xfffffffeu, 0}) + "abcd", "Wrong length: 20"},
        {words({1, 2}), "Wrong length: 8"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(failureOf([&] { cvMatFromData(c.blob); }), c.message);
    std::size_t offset = 0;
    // 30 bytes leave 10 of the 48 element bytes after the header. Other records may follow in a
    // buffer, so this form fails only when too little is left, with a message of its own.
    const std::string truncated = good.substr(0, 30);
    EXPECT_EQ(failureOf([&] {
                  cvMatFromData({bytesOf(truncated), truncated.size()}, offset);
              }),
              "Record runs past the end of the buffer at offset 0");
}

// A failed record read leaves the offset where the reader had got to: past the
// fields it read, before the one it could not take.
TEST(RecordReaders, LeaveTheOffsetWhereAFailedReadStopped) {
    auto withWord = [](std::string record, std::size_t at, uint32_t value) {
        setWord(record, at, value);
        return record;
    };
    const std::string raw = cvMatToData(ramp(3, 2, CV_32FC2));
    const std::string png = cvMatPngToData(ramp(4, 4, CV_8UC1));
    const cv::Mat first = ramp(4, 4, CV_8UC1);
    const std::string list = vectorCVMatPngToData({first, ramp(2, 2, CV_8UC1)});
    // Version and count take 8 bytes, two descriptors 16 and the plane count 4. The matrices
    // differ in size, so each has its own plane and the second starts after the whole first
    // record.
    const std::size_t secondPlane = 8 + 16 + 4 + cvMatPngToData(first).size();
    using Read = std::function<void(Bytes, std::size_t&)>;
    const Read readRaw = [](Bytes bytes, std::size_t& offset) { cvMatFromData(bytes, offset); };
    const Read readPng = [](Bytes bytes, std::size_t& offset) { cvMatPngFromData(bytes, offset); };
    const Read readJpg = [](Bytes bytes, std::size_t& offset) { cvMatJpgFromData(bytes, offset); };
    const Read readList = [](Bytes bytes, std::size_t& offset) { vectorCVMatPngFromData(bytes, offset); };
    struct Case {
        const char* name;
        std::string record;
        Read read;
        std::size_t stoppedAt;
    };
    // Stops are counted from the start of the record: 4 is past the version, 20 past a raw header,
    // 12 past the header of an encoded image. Asking for five channels fails only after both
    // planes are read, so that stop is the end of the list.
    const Case cases[] = {
        {"raw version", withWord(raw, 0, 3), readRaw, 4},
        {"raw byte count", withWord(raw, 16, 8), readRaw, 20},
        {"raw elements cut", raw.substr(0, 30), readRaw, 20},
        {"png version", withWord(png, 0, 1), readPng, 4},
        {"encoded file cut", png.substr(0, png.size() - 8), readJpg, 12},
        {"second plane's version", withWord(list, secondPlane, 5), readList, secondPlane + 4},
        {"channels past the planes", withWord(list, 8, 5), readList, list.size()},
    };
    // Starting at offset 8 instead of 0 catches a reader that sets the offset from the start of
    // the buffer rather than advancing it.
    const std::string lead(8, '\0');
    for (const Case& c : cases) {
        const std::string buffer = lead + c.record;
        std::size_t offset = lead.size();
        EXPECT_NE(failureOf([&] { c.read({bytesOf(buffer), buffer.size()}, offset); }), "no failure") << c.name;
        EXPECT_EQ(offset, lead.size() + c.stoppedAt) << c.name;
    }
}

TEST(EncodedImageBlob, KeepsTheGivenTypeAndRoundTrips) {
    // Columns alternate between 0 and 1. JPEG stores 8-bit samples, so the float type has to come
    // back from the word at offset 4, and the loss in coding is why the values are compared with a
    // tolerance.
    cv::Mat mask(8, 8, CV_32FC1);
    for (int i = 0; i < 64; ++i)
        mask.at<float>(i / 8, i % 8) = static_cast<float>(i % 2);
    const std::string jpeg = cvMatJpgToData(mask, 95);
    EXPECT_EQ(wordAt(jpeg, 0), 0u);
    EXPECT_EQ(wordAt(jpeg, 4), static_cast<uint32_t>(CV_32FC1));
    EXPECT_EQ(jpeg.size() % 4, 0u);
    const cv::Mat back = cvMatJpgFromData(jpeg);
    ASSERT_EQ(back.type(), CV_32FC1);
    EXPECT_LT(cv::norm(back, mask, cv::NORM_INF), 0.1);

    const cv::Mat colour = ramp(5, 7, CV_8UC4);
    const std::string png = cvMatPngToData(colour);
    EXPECT_TRUE(sameMat(cvMatPngFromData(png), colour));
    const std::string both = png + jpeg;
    std::size_t offset = 0;
    EXPECT_TRUE(sameMat(cvMatPngFromData({bytesOf(both), both.size()}, offset), colour));
    EXPECT_EQ(cvMatJpgFromData({bytesOf(both), both.size()}, offset).type(), CV_32FC1);
    EXPECT_EQ(offset, both.size());
}

TEST(EncodedImageBlob, RefusesWhatItCannotWriteOrRead) {
    const std::string png = cvMatPngToData(ramp(4, 4, CV_8UC1));
    // Keeps only the 12-byte header and sets its last word, the file length, to 0. The record is
    // then consistent in itself and gets as far as the decoder.
    std::string empty = png.substr(0, 12);
    setWord(empty, 8, 0);
    std::string garbage = words({0, 0, 4}) + "abcd";
    // Files of other codecs never reach their decoders (a corrupt medical-image
    // header used to abort the process inside the codec library).
    std::vector<unsigned char> bmp;
    cv::imencode(".bmp", ramp(4, 4, CV_8UC3), bmp);
    const std::string bmpFile(bmp.begin(), bmp.end());
    const std::string corruptDicom = std::string(128, '\xff') + "DICM";
    struct Case {
        std::function<void()> action;
        std::string message;
    };
    // The depths are OpenCV codes: 2 is CV_16U, 5 is CV_32F. A bare JPEG has no word to keep a
    // type in, and it refuses the float matrix that cvMatJpgToData accepts. Texts must match to
    // the letter, down to the capital that only the JPEG reader's mismatch message has.
    const Case cases[] = {
        {[] { cvMatJpgToData(cv::Mat(4, 4, CV_16UC1), 90); }, "Wrong img depth: 2"},
        {[] { cvMatPureJpgToString(cv::Mat(4, 4, CV_8UC4), 90); }, "Wrong img channels: 4"},
        {[] { cvMatPureJpgToString(cv::Mat(4, 4, CV_32FC1), 90); }, "Wrong img depth: 5"},
        {[&] { cvMatPngFromData(png + "abcd"); }, "offset and data size mismatch"},
        {[&] { cvMatJpgFromData(png + "abcd"); }, "Offset and data size mismatch"},
        {[&] {
             cvMatPngFromData(words({1, 0, 0}));
         },
         "Unrecognized version: 1"},
        {[&] { cvMatPngFromData(png.substr(0, png.size() - 8)); }, "offset and data size mismatch"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(failureOf(c.action), c.message);
    // No bytes at all are the decoder's to refuse, with OpenCV's own exception.
    EXPECT_THROW(cvMatPngFromData(empty), cv::Exception);
    EXPECT_THROW(cvMatJpgFromData(empty), cv::Exception);
    EXPECT_THROW(cvMatPureJpgFromString(""), cv::Exception);
    // Bytes no decoder takes read as an empty matrix, without a failure.
    EXPECT_TRUE(cvMatPngFromData(garbage).empty());
    for (const std::string& file : {std::string("not a picture"), bmpFile, corruptDicom})
        EXPECT_TRUE(cvMatPureJpgFromString(file).empty()) << file.size();
}

TEST(EncodedImageBlob, APictureOverTheSideLimitIsRefusedFromItsHeader) {
    // A damaged header may claim any size; the decoder would allocate for it
    // before finding the data short, so the stated size is checked first.
    const cv::Mat widest(1, 8192, CV_8UC1, cv::Scalar(7));
    // 8192 is the last side accepted and 8193 the first refused, tried once as width and once as
    // height. The writers still encode such pictures. Refusal shows as an empty matrix and not as
    // an exception, so a caller has to test for it.
    const cv::Mat tooWide(1, 8193, CV_8UC1, cv::Scalar(7));
    const cv::Mat tooTall(8193, 1, CV_8UC3, cv::Scalar(7, 8, 9));
    EXPECT_TRUE(sameMat(cvMatPngFromData(cvMatPngToData(widest)), widest));
    EXPECT_EQ(cvMatPureJpgFromString(cvMatPureJpgToString(widest, 90)).cols, 8192);
    const std::string png = cvMatPngToData(tooWide);
    EXPECT_TRUE(cvMatPngFromData(png).empty());
    const std::string jpeg = cvMatPureJpgToString(tooTall, 90);
    EXPECT_TRUE(cvMatPureJpgFromString(jpeg).empty());
}

TEST(PureJpeg, IsTheBareFile) {
    const cv::Mat picture = ramp(16, 16, CV_8UC3);
    const std::string file = cvMatPureJpgToString(picture, 90);
    // FF D8 is the marker that opens a JPEG file, so no version, type or length may come before
    // it.
    EXPECT_EQ(file.substr(0, 2), "\xff\xd8");
    const cv::Mat back = cvMatPureJpgFromString(file);
    EXPECT_EQ(back.type(), CV_8UC3);
    EXPECT_EQ(back.size(), picture.size());
}

TEST(MatrixListBlob, PacksChannelsFourToAPlane) {
    struct Case {
        std::vector<cv::Mat> mats;
        uint32_t planes;
        std::vector<int> planeChannels;
    };
    const cv::Mat a = ramp(4, 4, CV_8UC1);
    std::vector<cv::Mat> five;
    for (int i = 0; i < 5; ++i)
        five.push_back(ramp(6, 3, CV_8UC1));
    // Matrices of one size are joined and cut into groups of four channels, and a last group of
    // one is filled up to three: 3 + 1 + 1 = 5 channels give planes of 4 and 3. Matrices of
    // different sizes cannot share a plane, so each keeps its own, without filling.
    const Case cases[] = {
        {{a}, 1, {3}},
        {five, 2, {4, 3}},
        {{a, ramp(2, 2, CV_8UC1)}, 2, {1, 1}},
        {{ramp(4, 4, CV_8UC3), a, a}, 2, {4, 3}},
        {{}, 0, {}},
    };
    for (const Case& c : cases) {
        const std::string blob = vectorCVMatPngToData(c.mats);
        const std::size_t planesAt = 8 + 8 * c.mats.size();
        EXPECT_EQ(wordAt(blob, 4), c.mats.size());
        ASSERT_EQ(wordAt(blob, planesAt), c.planes);
        std::size_t offset = planesAt + 4;
        for (int channels : c.planeChannels)
            EXPECT_EQ(cvMatPngFromData({bytesOf(blob), blob.size()}, offset).channels(), channels);
        EXPECT_EQ(offset, blob.size());
        // Filler channels must be dropped on reading: five matrices come back as five although
        // their planes hold seven channels.
        const std::vector<cv::Mat> back = vectorCVMatPngFromData(blob);
        ASSERT_EQ(back.size(), c.mats.size());
        for (std::size_t i = 0; i < back.size(); ++i)
            EXPECT_TRUE(sameMat(back[i], c.mats[i])) << i;
    }
    EXPECT_EQ(vectorCVMatPngToData({}).size(), 12u);
}

TEST(MatrixListBlob, ConvertsDepthsInAUniformListOnly) {
    // 0 and 65535 are the ends of the 16-bit range and survive 8-bit planes exactly, where a value
    // between them could come back rounded. With a second size in the list nothing is converted,
    // and the 16-bit matrix is refused.
    cv::Mat wide(3, 3, CV_16UC1, cv::Scalar(65535));
    wide.at<uint16_t>(0, 0) = 0;
    const std::vector<cv::Mat> back = vectorCVMatPngFromData(vectorCVMatPngToData({wide}));
    ASSERT_EQ(back.size(), 1u);
    EXPECT_TRUE(sameMat(back[0], wide));
    EXPECT_EQ(failureOf([&] { vectorCVMatPngToData({wide, cv::Mat(2, 2, CV_8UC1)}); }), "Wrong img depth: 2");
}

TEST(MatrixListBlob, RefusesCorruptLists) {
    const std::string good = vectorCVMatPngToData({ramp(4, 4, CV_8UC1), ramp(4, 4, CV_8UC1)});
    auto withWord = [&](std::size_t at, uint32_t value) {
        std::string bad = good;
        setWord(bad, at, value);
        return bad;
    };
    // A 4x4 and a 2x2 matrix go one to a plane; a first descriptor of two channels takes both.
    std::string mixed = vectorCVMatPngToData({ramp(4, 4, CV_8UC1), ramp(2, 2, CV_8UC1)});
    setWord(mixed, 8, 2);
    struct Case {
        std::string blob;
        std::string message;
    };
    // Both matrices share one plane of at most four channels, so a first descriptor of 5 or 513
    // asks for more than there is. Offset 24 is the plane count, after 8 bytes of header and two
    // 8-byte descriptors.
    const Case cases[] = {
        {withWord(8, 5), "Index out of bounds"},
        {withWord(8, 513), "Index out of bounds"},
        {withWord(4, 0x40000000), "offset and data size mismatch"},
        {withWord(24, 7), "offset and data size mismatch"},
        {good + "abcd", "offset and data size mismatch"},
        {withWord(0, 2), "Unrecognized version: 2"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(failureOf([&] { vectorCVMatPngFromData(c.blob); }), c.message);

    // Groups that merge cannot make meet OpenCV's own refusal: planes of two sizes, no
    // channels, and more channels than a matrix holds.
    std::string wide = vectorCVMatPngToData(std::vector<cv::Mat>(CV_CN_MAX + 1, ramp(1, 1, CV_8UC1)));
    // Unlike the 513 above, this list really holds that many channels, so the reader gets as far
    // as the merge before anything fails.
    setWord(wide, 8, CV_CN_MAX + 1);
    for (const std::string& blob : {mixed, withWord(8, 0), wide})
        EXPECT_THROW(vectorCVMatPngFromData(blob), cv::Exception);
}

}  // namespace
}  // namespace BV::Ombrels::Common
