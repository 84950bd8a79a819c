/*
 * Checks the path from a picture to point matches: a 64-bit signature per pixel, the sorted list
 * of signatures that occur once, the matching of two such lists, and the filters for duplicates
 * and Hamming distance. Signatures are recomputed here by a slow per-test rule and compared with
 * the hash. The matcher is tried on two cuts of one random picture, where the true shift is known.
 * Log lines are collected through a process-wide callback, since some refusals show only there and
 * in an empty result.
 */
#include <gtest/gtest.h>

#include <opencv2/core.hpp>

#include <bit>
#include <map>
#include <set>
#include <stdexcept>
#include <utility>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "src/PellinCV/Depth/ORVFastMatch.h"
#include "src/PellinCV/Depth/ORVFeatureExtractor.h"
#include "src/PellinCV/Depth/ORVImgHash.h"
#include "src/PellinCV/Depth/StereoLog.h"

namespace ORV_STEREO {
namespace {

// Guards the lines in case the callback is called from more than one thread.
std::mutex g_linesMutex;
std::vector<std::string> g_lines;
// The log takes a plain function pointer, so the lines have to live in a global.
void keepLine(const char* line) {
    std::lock_guard<std::mutex> guard(g_linesMutex);
    g_lines.emplace_back(line);
}

// Records the log lines of the test body.
class LoggedTest : public testing::Test {
protected:
    void SetUp() override {
        StereoLog::ReportingLevel() = logDEBUG4;
        // Old lines go before the callback is installed, so each test counts from an empty record.
        g_lines.clear();
        Output2FILE::m_CustomCB = keepLine;
    }
    void TearDown() override { Output2FILE::m_CustomCB = nullptr; }
    // Counts lines, not occurrences: a line that holds the text twice adds one.
    static int linesWith(const std::string& text) {
        std::lock_guard<std::mutex> guard(g_linesMutex);
        int n = 0;
        for (const std::string& line : g_lines)
            n += line.find(text) != std::string::npos;
        return n;
    }
};

// Rows are reached through ptr(y), which respects the matrix step; a record is then indexed by
// column.
std::uint64_t keyAt(const cv::Mat& signatures, int y, int x) {
    return reinterpret_cast<const ORVSignatureRecord*>(signatures.ptr(y))[x].key();
}

// The signature by the per-test rule.
std::uint64_t expectedBits(const cv::Mat& image, const ORVPatchParams& p, int y, int x) {
    // A test sets its bit when A - B is below its threshold. The threshold is stored as an
    // unsigned byte but read as signed: a stored 200 means 200 - 256 = -56, so the bit is set only
    // when A is more than 56 below B.
    std::uint64_t bits = 0;
    for (int t = 0; t < 64; ++t) {
        // The points are offsets from the centre pixel. Channels are interleaved, so the column is
        // multiplied by the channel count before the test's own channel is added. The caller must
        // keep the whole pattern inside the picture.
        const int a =
            image.ptr<std::uint8_t>(y + p.m_points1[t].y)[(x + p.m_points1[t].x) * image.channels() + p.m_channels1[t]];
        const int b =
            image.ptr<std::uint8_t>(y + p.m_points2[t].y)[(x + p.m_points2[t].x) * image.channels() + p.m_channels2[t]];
        if (a - b < static_cast<std::int8_t>(p.m_thresholds[t]))
            bits |= std::uint64_t{1} << signatureBitOfTest(t);
    }
    return bits;
}

ORVPatchParams generated(int size, int spread) {
    ORVPatchParams p;
    p.Initialize(size, spread, 3, PATCH_EDGE_NONE, 5.0f);
    return p;
}

// Every signature follows the rule; the list is strictly ascending and holds
// exactly the region's signatures that occur once.
void expectHashOf(const cv::Mat& image, const ORVPatchParams& params, const ORVImgHash& hash) {
    // The margin comes from the pattern after the identity warp, because ProcessFrame is given the
    // same matrix and its warped pattern sets the region.
    const ORVPatchParams p(params, cv::Matx33f::eye());
    const int r = p.m_halfSize;
    std::map<std::uint64_t, int> occurrences;
    // Only centres at least r pixels from each border are visited, so no test point falls outside
    // the picture.
    for (int y = r; y < image.rows - r; ++y)
        for (int x = r; x < image.cols - r; ++x) {
            const std::uint64_t bits = expectedBits(image, p, y, x);
            // The copy is addressed with whole-picture coordinates, not with those of the inner
            // region.
            ASSERT_EQ(keyAt(hash.sigCopy, y, x), bits) << "at " << x << "," << y;
            const auto& rec = reinterpret_cast<const ORVSignatureRecord*>(hash.sigCopy.ptr(y))[x];
            ASSERT_EQ(rec.x, x);
            ASSERT_EQ(rec.y, y);
            ++occurrences[bits];
        }
    // A std::map is walked in ascending key order, so this vector is sorted the same way as the
    // list it is compared with. A signature of 0 is left out even when it occurs once.
    std::vector<std::uint64_t> once;
    for (const auto& [bits, n] : occurrences)
        if (n == 1 && bits != 0)
            once.push_back(bits);
    ASSERT_EQ(hash.numSignatures, static_cast<std::int64_t>(once.size()));
    for (std::int64_t i = 0; i < hash.numSignatures; ++i) {
        const ORVSignatureRecord& entry = hash.list()[i];
        ASSERT_EQ(entry.key(), once[static_cast<std::size_t>(i)]);
        // The position stored in a list entry must lead back to a pixel with that same key, which
        // shows that sorting moved key and position together.
        ASSERT_EQ(keyAt(hash.sigCopy, entry.y, entry.x), entry.key());
    }
}

// Random pictures make most signatures unique, so the list is long enough to test its order. The
// four patterns differ in reach and in thresholds.
TEST(ImageHashTest, SignaturesFollowTheRuleAndTheListHoldsTheUniqueOnes) {
    cv::Mat image(45, 60, CV_8UC3);
    cv::randu(image, 0, 256);
    // A spread of -200 stores 200 everywhere, a threshold of -56.
    for (const auto& [size, spread] : {std::pair{5, 5}, std::pair{9, 9}, std::pair{11, 11}, std::pair{7, -200}}) {
        const ORVPatchParams p = generated(size, spread);
        ORVImgHash hash;
        hash.ProcessFrame(image, p, cv::Matx33f::eye(), true);
        SCOPED_TRACE(testing::Message() << "patch " << size);
        expectHashOf(image, p, hash);
    }
    // A wide picture: row strides beyond the 16-bit range still sample right.
    cv::Mat wide(20, 12000, CV_8UC3);
    // 12000 columns of three bytes make a row step of 36000, more than a signed 16-bit value can
    // hold (32767).
    cv::randu(wide, 0, 256);
    const ORVPatchParams p = generated(7, 5);
    ORVImgHash hash;
    hash.ProcessFrame(wide, p, cv::Matx33f::eye(), true);
    const ORVPatchParams w(p, cv::Matx33f::eye());
    // The first and last columns where the pattern fits, and one in the middle.
    for (const int x : {w.m_halfSize, 6000, wide.cols - 1 - w.m_halfSize})
        EXPECT_EQ(keyAt(hash.sigCopy, 10, x), expectedBits(wide, w, 10, x)) << "column " << x;
}

// The signature body of n stripes fills the rows of the stripes it is given, each
// record at the region's offset, and leaves the other rows alone.
TEST(ImageHashTest, TheSignatureBodyFillsTheRowsOfItsStripes) {
    cv::Mat image(31, 40, CV_8UC3);
    cv::randu(image, 0, 256);
    const ORVPatchParams p(generated(7, 5), cv::Matx33f::eye());
    const int r = p.m_halfSize;
    const cv::Rect roi(r, r, image.cols - 2 * r, image.rows - 2 * r);
    // Zero-filled, so a row that the body leaves alone reads as key 0.
    cv::Mat signatures(roi.size(), CV_32SC3, cv::Scalar::all(0));
    const cv::Mat view = image(roi);
    // Rounded up, so that the stripes cover the region: 17 rows in 3 stripes give 6 rows each, and
    // stripe 1 owns rows 6 to 11.
    const int stripes = 3, height = (roi.height + stripes - 1) / stripes;
    // The body is called directly with the middle stripe only, so writes above or below its rows
    // would show.
    ComputeSigForFastMatchParallel(stripes, view, signatures, signedThresholds(p), p, roi)(cv::Range(1, 2));
    for (int y = 0; y < roi.height; ++y) {
        const bool mine = y >= height && y < 2 * height;
        for (const int x : {0, roi.width / 2, roi.width - 1}) {
            const auto& rec = reinterpret_cast<const ORVSignatureRecord*>(signatures.ptr(y))[x];
            // The view starts at (r, r), so region position (x, y) is picture position (x + r, y +
            // r), which is also what the record stores.
            EXPECT_EQ(rec.key(), mine ? expectedBits(image, p, y + r, x + r) : 0u) << x << "," << y;
            if (mine) {
                EXPECT_EQ(rec.x, x + r);
                EXPECT_EQ(rec.y, y + r);
            }
        }
    }
}

// Tests fill a byte upwards from its low bit, and the bytes run from the top one down: bit = 56 -
// 8 * (t / 8) + t % 8. Test 8 gives 56 - 8 + 0 = 48, and test 63 gives 56 - 56 + 7 = 7.
TEST(ImageHashTest, TestsFillTheBytesFromTheMostSignificantAndUniformPatchesHoldPositiveThresholds) {
    // On one flat colour A - B is 0 for every test, so the thresholds alone decide the bits.
    const cv::Mat uniform(9, 9, CV_8UC1, cv::Scalar(77));
    struct Case {
        int test;
        int bit;
    };
    for (const Case c : {Case{0, 56}, Case{7, 63}, Case{8, 48}, Case{56, 0}, Case{63, 7}}) {
        ORVPatchParams p;
        for (int t = 0; t < 64; ++t) {
            p.m_points1[t] = {1, 0};
            p.m_points2[t] = {0, 1};
        }
        p.m_thresholds[c.test] = 1;  // 0 < 1 holds; 0 < 0 does not
        ORVImgHash hash;
        hash.ProcessFrame(uniform, p, cv::Matx33f::eye(), true);
        EXPECT_EQ(keyAt(hash.sigCopy, 4, 4), std::uint64_t{1} << c.bit) << "test " << c.test;
        EXPECT_EQ(hash.numSignatures, 0);  // every pixel shares the signature
    }
    // The stored bytes are signed thresholds: on a uniform patch (A - B = 0)
    // only those from 1 to 127 hold.
    for (const auto& [stored, holds] : {std::pair{0, false}, std::pair{1, true}, std::pair{127, true},
                                        std::pair{128, false}, std::pair{255, false}}) {
        ORVPatchParams p;
        for (int t = 0; t < 64; ++t) {
            p.m_points1[t] = {1, 0};
            p.m_points2[t] = {0, 1};
        }
        // 127 stays 127 and 0 < 127 holds; 128 is read as -128 and 255 as -1, and 0 is below
        // neither.
        p.m_thresholds[0] = static_cast<std::uint8_t>(stored);
        ORVImgHash hash;
        hash.ProcessFrame(uniform, p, cv::Matx33f::eye(), true);
        EXPECT_EQ(keyAt(hash.sigCopy, 4, 4), holds ? std::uint64_t{1} << 56 : 0u) << "stored " << stored;
    }
    const cv::Mat grey(30, 30, CV_8UC3, cv::Scalar(10, 200, 90));
    const ORVPatchParams p = generated(7, 5);
    // Tests that compare a channel with itself see a difference of 0 even on a coloured flat
    // picture, so their positive thresholds must set a bit.
    std::uint64_t positive = 0;
    for (int t = 0; t < 64; ++t)
        if (static_cast<std::int8_t>(p.m_thresholds[t]) > 0 && p.m_channels1[t] == p.m_channels2[t])
            positive |= std::uint64_t{1} << signatureBitOfTest(t);
    ORVImgHash hash;
    hash.ProcessFrame(cv::Mat(30, 30, CV_8UC3, cv::Scalar::all(50)), p, cv::Matx33f::eye(), true);
    // With all three channels equal, each test sees a difference of 0 and the whole key can be
    // predicted.
    std::uint64_t all = 0;
    for (int t = 0; t < 64; ++t)
        if (static_cast<std::int8_t>(p.m_thresholds[t]) > 0)
            all |= std::uint64_t{1} << signatureBitOfTest(t);
    EXPECT_EQ(keyAt(hash.sigCopy, 15, 15), all);
    hash.ProcessFrame(grey, p, cv::Matx33f::eye(), true);
    // Only the masked bits are compared, since tests across channels may set others: 10 - 200 =
    // -190 is below any signed byte.
    EXPECT_EQ(keyAt(hash.sigCopy, 15, 15) & positive, positive);
}

TEST(ImageHashTest, CompactionDropsEveryRepeatedSignature) {
    struct Case {
        std::vector<std::uint64_t> keys, kept;
    };
    // The keys are in ascending order, so equal ones are neighbours. A repeated key goes entirely
    // and is not reduced to one: {1, 2, 2} leaves {1}. The survivors move to the front and the
    // return value is their count.
    const Case cases[] = {{{0, 0, 5, 7, 7, 9}, {5, 9}}, {{9}, {9}}, {{3, 3, 3}, {}}, {{1, 2, 2}, {1}}, {{}, {}}};
    for (const Case& c : cases) {
        std::vector<ORVSignatureRecord> records(c.keys.size());
        for (std::size_t i = 0; i < c.keys.size(); ++i) {
            records[i].setKey(c.keys[i]);
            records[i].x = static_cast<std::int16_t>(i);
        }
        const std::int64_t n = CompactUniqueSignatures(records.data(), records.data() + records.size());
        ASSERT_EQ(n, static_cast<std::int64_t>(c.kept.size()));
        for (std::int64_t i = 0; i < n; ++i)
            EXPECT_EQ(records[static_cast<std::size_t>(i)].key(), c.kept[static_cast<std::size_t>(i)]);
    }
}

// A fixture of its own, because googletest does not let TEST and TEST_F share one suite name.
class ImageHashLogTest : public LoggedTest {};

TEST_F(ImageHashLogTest, PicturesThePatternDoesNotFitOrCannotReadGiveNoSignatures) {
    // A reach of 5 leaves 11 - 2 * 5 = 1 centre in an 11 x 11 picture, so exactly one signature is
    // expected. One column less leaves none.
    const ORVPatchParams p = generated(5, 5);  // warped reach 5: patch 11
    cv::Mat exact(11, 11, CV_8UC3);
    cv::randu(exact, 0, 256);
    ORVImgHash hash;
    hash.ProcessFrame(exact, p, cv::Matx33f::eye(), false);
    EXPECT_EQ(hash.numSignatures, 1);
    EXPECT_FALSE(hash.hasSigCopy);

    struct Case {
        const char* what;
        cv::Mat image;
        const char* line;
    };
    const Case cases[] = {
        {"one column too narrow", cv::Mat(11, 10, CV_8UC3, cv::Scalar::all(1)), "ROI is larger than the img"},
        {"16-bit", cv::Mat(40, 40, CV_16UC3, cv::Scalar::all(1)), "Image hash: the picture must be"},
        {"too few channels", cv::Mat(40, 40, CV_8UC1, cv::Scalar::all(1)), "Image hash: the picture must be"},
        {"beyond 16-bit positions", cv::Mat(12, 32768, CV_8UC3, cv::Scalar::all(1)), "Image hash: the picture must be"},
        {"empty", cv::Mat(0, 0, CV_8UC3), "ROI is larger than the img"},
    };
    for (const Case& c : cases) {
        g_lines.clear();
        // The same hash object held a signature before, so a refused picture must also clear the
        // former count.
        hash.ProcessFrame(c.image, p, cv::Matx33f::eye(), true);
        EXPECT_EQ(hash.numSignatures, 0) << c.what;
        EXPECT_EQ(linesWith(c.line), 1) << c.what;
        EXPECT_TRUE(hash.hasSigCopy);
        // The copy takes the size of the picture even when nothing was computed.
        EXPECT_EQ(hash.sigCopy.size(), c.image.size()) << c.what;
    }
    // A copy keeps its own pixels and the list's place.
    hash.ProcessFrame(exact, p, cv::Matx33f::eye(), true);
    const ORVImgHash copy(hash);
    // The copied hash has pixels of its own, so its list has to point into those and not into the
    // source's. The entry's x of 5 is the centre of the 11 columns.
    EXPECT_NE(copy.sigImage.data, hash.sigImage.data);
    ASSERT_EQ(copy.numSignatures, 1);
    EXPECT_EQ(copy.list()->key(), hash.list()->key());
    EXPECT_EQ(copy.list()->x, 5);
}

// The last argument keeps the per-pixel signature copies, which the Hamming filter reads.
ORVImgHashVec hashesOf(const cv::Mat& image, const ORVFeatureExtractor& extractor) {
    ORVImgHashVec v;
    extractor.ExtractFeatures(image, v, cv::Matx33f::eye(), true);
    return v;
}

class FastMatchTest : public LoggedTest {};

TEST_F(FastMatchTest, ShiftedPictureMatchesAtTheShiftAndSelfMatchIsOneRowPerPoint) {
    cv::Mat big(90, 120, CV_8UC3);
    cv::randu(big, 0, 256);
    // The right cut starts at (7, 3), so left pixel (x, y) shows the same content as right pixel
    // (x - 7, y - 3).
    const cv::Mat left = big(cv::Rect(0, 0, 100, 80)), right = big(cv::Rect(7, 3, 100, 80));
    // Three patterns can find the same pair of points up to three times, so the uniqueness checks
    // below depend on the duplicates being removed.
    const ORVFeatureExtractor extractor({5, 7, 9}, {5, 5, 9}, 3);
    const ORVImgHashVec a = hashesOf(left, extractor), b = hashesOf(right, extractor);
    ORVFastMatch matcher;
    // With no buffer passed in, the matcher uses its own, of 100000 rows.
    const cv::Mat matches = matcher.Match(a, b, 400, nullptr);
    EXPECT_EQ(matcher.matchBuffer.rows, 100000);
    ASSERT_GT(matches.rows, 1000);
    std::set<std::pair<int, int>> firsts, seconds;
    for (int i = 0; i < matches.rows; ++i) {
        const cv::Vec4i m = matches.at<cv::Vec4i>(i);
        ASSERT_EQ(m[0] - 7, m[2]);
        ASSERT_EQ(m[1] - 3, m[3]);
        EXPECT_TRUE(firsts.insert({m[0], m[1]}).second);
        EXPECT_TRUE(seconds.insert({m[2], m[3]}).second);
    }

    // A picture matched with itself has identical windows, so even a distance limit of 0 keeps the
    // matches.
    const cv::Mat self = matcher.Match(a, a, 0, nullptr);
    ASSERT_GT(self.rows, 1000);
    std::set<std::pair<int, int>> points;
    for (int i = 0; i < self.rows; ++i) {
        const cv::Vec4i m = self.at<cv::Vec4i>(i);
        ASSERT_EQ(m[0], m[2]);
        ASSERT_EQ(m[1], m[3]);
        EXPECT_TRUE(points.insert({m[0], m[1]}).second);
    }
    EXPECT_EQ(linesWith("Found an illegal match!"), 0);
    // Two, one for each Match call, because the record covers the whole test.
    EXPECT_EQ(linesWith("Remove duplicate matches time ="), 2);
    EXPECT_EQ(linesWith("remove outliers using Hamming time ="), 2);
}

TEST_F(FastMatchTest, CapacityStopsMatchingAndEmptyInputsGiveNothing) {
    cv::Mat image(60, 60, CV_8UC3);
    cv::randu(image, 0, 256);
    const ORVFeatureExtractor extractor({5, 7}, {5, 5}, 3);
    const ORVImgHashVec a = hashesOf(image, extractor);
    // Room for a single match. Matching has to stop there, and the result must be a view of the
    // caller's buffer, not a new allocation. The limit of -1 turns the Hamming filter off.
    cv::Mat one(1, 1, CV_32SC4);
    ORVFastMatch matcher;
    const cv::Mat matches = matcher.Match(a, a, -1, &one);
    ASSERT_EQ(matches.rows, 1);
    EXPECT_EQ(matches.data, one.data);
    EXPECT_EQ(linesWith("FastMatch Reached the maximum number of features for image"), 1);

    EXPECT_TRUE(matcher.Match(ORVImgHashVec{}, a, 10, nullptr).empty());
    // All pixels of a flat picture share one signature, so none is unique and the list is empty.
    const ORVImgHashVec blank = hashesOf(cv::Mat(60, 60, CV_8UC3, cv::Scalar::all(4)), extractor);
    EXPECT_TRUE(matcher.Match(blank, a, 10, nullptr).empty());
    cv::Mat wrong(10, 1, CV_32SC3);
    // Caught by hand and not with EXPECT_THROW, so that the error code can be checked too.
    try {
        matcher.Match(a, a, 10, &wrong);
        ADD_FAILURE() << "a CV_32SC3 buffer was taken";
    } catch (const cv::Exception& e) {
        EXPECT_EQ(e.code, cv::Error::StsAssert);
    }
}

// One match per row, as x and y in the first picture, then x and y in the second.
cv::Mat rows(const std::vector<cv::Vec4i>& list) {
    cv::Mat m(static_cast<int>(list.size()), 1, CV_32SC4);
    for (int i = 0; i < m.rows; ++i)
        m.at<cv::Vec4i>(i) = list[static_cast<std::size_t>(i)];
    return m;
}

TEST(FastMatchDuplicatesTest, EveryPointKeepsOneMatch) {
    struct Case {
        std::vector<cv::Vec4i> in, out;
    };
    // The first case repeats a first point, the second a second point, and the third a whole row.
    // Rows are compared by index, so the output order counts as well: (3, 0) went in last and
    // comes out first.
    const Case cases[] = {
        {{{10, 10, 30, 5}, {10, 10, 20, 7}}, {{10, 10, 20, 7}}},
        {{{10, 10, 20, 7}, {12, 9, 20, 7}}, {{12, 9, 20, 7}}},
        {{{1, 1, 4, 4}, {1, 1, 4, 4}, {3, 0, 2, 0}}, {{3, 0, 2, 0}, {1, 1, 4, 4}}},
        {{{5, 6, 7, 8}}, {{5, 6, 7, 8}}},
    };
    for (const Case& c : cases) {
        cv::Mat m = rows(c.in);
        const cv::Mat kept = ORVFastMatch::RemoveDuplicateMatches(m);
        ASSERT_EQ(kept.rows, static_cast<int>(c.out.size()));
        for (int i = 0; i < kept.rows; ++i)
            EXPECT_EQ(kept.at<cv::Vec4i>(i), c.out[static_cast<std::size_t>(i)]);
    }
}

// One level whose copies hold the given signature at every pixel but one.
ORVImgHashVec levelOf(int rowsCount, int cols, std::uint64_t everywhere, cv::Point odd, std::uint64_t oddKey) {
    ORVImgHashVec v;
    v.hashes.resize(1);
    cv::Mat& copy = v.hashes[0].sigCopy;
    copy.create(rowsCount, cols, CV_32SC3);
    for (int y = 0; y < rowsCount; ++y)
        for (int x = 0; x < cols; ++x)
            reinterpret_cast<ORVSignatureRecord*>(copy.ptr(y))[x].setKey(everywhere);
    // Written after the fill, which would otherwise overwrite it. Passing the common key here
    // gives a level without an odd pixel.
    reinterpret_cast<ORVSignatureRecord*>(copy.ptr(odd.y))[odd.x].setKey(oddKey);
    v.hashes[0].hasSigCopy = true;
    return v;
}

class HammingTest : public LoggedTest {};

TEST_F(HammingTest, WindowsMustFitAndTheirDistanceDecides) {
    const ORVImgHashVec a = levelOf(20, 20, 0xFF, {10, 10}, 0xFF);
    // 0xFF and 0x0F differ in 0xF0, which is 4 bits.
    const ORVImgHashVec b = levelOf(20, 20, 0xFF, {10, 10}, 0x0F);  // 4 bits off at one pixel
    // The accepted positions run from 2 to 17 on a side of 20, which fits a window reaching 2
    // pixels each way: 17 + 2 = 19 is the last index, while 1 - 2 and 18 + 2 fall outside. Only
    // the window at (10, 10) covers the odd pixel.
    const std::vector<cv::Vec4i> all = {{10, 10, 10, 10}, {5, 5, 5, 5},     {1, 5, 5, 5},
                                        {5, 5, 5, 18},    {17, 17, 17, 17}, {2, 2, 2, 2}};
    struct Case {
        int d;
        std::vector<cv::Vec4i> kept;
        int illegal;
    };
    // A negative limit skips the filter, so even the two rows that do not fit stay and nothing is
    // logged. The limit is inclusive: a distance of 4 goes at 0 and stays at 4.
    const Case cases[] = {
        {-1, all, 0},
        {0, {{5, 5, 5, 5}, {17, 17, 17, 17}, {2, 2, 2, 2}}, 2},
        {4, {{10, 10, 10, 10}, {5, 5, 5, 5}, {17, 17, 17, 17}, {2, 2, 2, 2}}, 2},
    };
    for (const Case& c : cases) {
        // Cleared for each case, so the illegal lines of the case before are not counted again.
        g_lines.clear();
        cv::Mat m = rows(all);
        ORVFastMatch::RemoveOutlierUsingHamming(a, b, m, c.d);
        ASSERT_EQ(m.rows, static_cast<int>(c.kept.size())) << "d " << c.d;
        for (int i = 0; i < m.rows; ++i)
            EXPECT_EQ(m.at<cv::Vec4i>(i), c.kept[static_cast<std::size_t>(i)]) << "d " << c.d;
        EXPECT_EQ(linesWith("Found an illegal match!"), c.illegal) << "d " << c.d;
    }
    // Without kept copies every row is illegal.
    ORVImgHashVec bare;
    bare.hashes.resize(1);
    cv::Mat m = rows(all);
    // The limit of 100 is generous, so the rows go because of the absent copies and not because of
    // their distance.
    ORVFastMatch::RemoveOutlierUsingHamming(bare, bare, m, 100);
    EXPECT_EQ(m.rows, 0);
}

}  // namespace
}  // namespace ORV_STEREO
