/*
 * Checks two ways of tying feature points to a shape's landmarks: an anchor index with an offset,
 * and a triangle of landmarks with two weights. An encoder is initialized with a mean shape and
 * turns pairs of anchor and position into an encoding, which then places its points on other
 * landmarks or samples a picture there. Both kinds are placed through one helper, and a second one
 * writes the triangulation text that the barycentric encoder loads in its initialize step. The
 * payload tests read serialized bytes back whole, cut short or with negative counts.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

#include "Src/BrevantTracking/IO/FileStream.h"
#include "Src/BrevantTracking/Regressors/tests/RegressorFixtures.h"
#include "Src/BrevantTracking/Tracking/Features/FeaturePointEncoders/AnchorOffsetPointEncoder.h"
#include "Src/BrevantTracking/Tracking/Features/FeaturePointEncoders/BarycentricPointEncoder.h"
#include "testing/base/TempFolder.h"

namespace {

using namespace BV;
using BV::Testing::bytesOf;

// The result is sized from the encoding's own point count before the points are computed, because
// computeFeaturePoints fills an existing buffer. A refusal is recorded by EXPECT_TRUE but does not
// stop the test, so the caller then compares value-initialized or partly filled points.
std::vector<Point<float>> pointsOf(FeaturePointEncoding const& encoding, std::vector<Point<float>> const& landmarks) {
    Polymorphic<FeaturePointEncoding> e(encoding);
    std::vector<Point<float>> out(static_cast<std::size_t>(e->getPointCount()));
    EXPECT_TRUE(e->computeFeaturePoints(landmarks, out));
    return out;
}

class TriangulationFile {
public:
    explicit TriangulationFile(std::string const& text) : path_(folder_.write("triangulation.txt", text)) {}
    String path() const { return String(path_); }

private:
    // Must stay declared before path_: members are initialized in declaration order, and path_ is
    // the result of calling write on this folder.
    QuorTesting::TempFolder folder_;
    std::string path_;
};

TEST(AnchorOffsetEncoding, PointsFollowTheirAnchors) {
    // Landmark 0 at (0, 0) plus (1, 0) gives (1, 0), and landmark 2 at (10, 0) plus (0, -1) gives
    // (10, -1). Landmark 1 anchors nothing and has no influence.
    AnchorOffsetPointEncoding e = AnchorOffsetPointEncoder::makeEncoding({0, 2}, {{1, 0}, {0, -1}});
    std::vector<Point<float>> points = pointsOf(e, {{0, 0}, {5, 5}, {10, 0}});
    EXPECT_EQ(points, (std::vector<Point<float>>{{1, 0}, {10, -1}}));
}

TEST(AnchorOffsetEncoding, RefusesAnchorsBeyondTheLandmarksAndMissingOffsets) {
    // The -7 values are sentinels: they show below that a refused call leaves the first output as
    // it was, although the first anchor is valid in both encodings.
    std::vector<Point<float>> out(2, {-7, -7});
    std::vector<Point<float>> two{{0, 0}, {1, 1}};
    EXPECT_FALSE(AnchorOffsetPointEncoder::makeEncoding({0, 2}, {{1, 0}, {0, 1}}).computeFeaturePoints(two, out));
    // Two anchors but a single offset, so the second point has nothing to add to its landmark.
    AnchorOffsetPointEncoding short_ = AnchorOffsetPointEncoder::makeEncoding({0, 1}, {{1, 0}});
    EXPECT_FALSE(short_.computeFeaturePoints(two, out));
    EXPECT_EQ(out[0], (Point<float>{-7, -7}));
}

TEST(AnchorOffsetEncoder, AnchorsFreePointsToTheNearestLandmark) {
    AnchorOffsetPointEncoder encoder;
    std::vector<Point<float>> mean{{0, 0}, {10, 0}, {20, 0}, {4, 4}, {9, 9}, {4, 14}};
    ASSERT_TRUE(encoder.initialize(mean, nullptr));
    // (4, 9) lies 5 from landmarks 3 and 5: the lower index wins.
    std::vector<AnchorOffsetPair> pairs{{-1, {4, 9}}, {1, {2, 3}}, {-1, {19, 1}}};
    // Anchor -1 marks a free point given as a position on the mean shape; any other anchor comes
    // with a ready offset, as (2, 3) does here. Landmark 4 at (9, 9) is also 5 away from (4, 9),
    // so three landmarks tie and index 3 wins, leaving (0, 5). The point (19, 1) goes to landmark
    // 2 at (20, 0) and leaves (-1, 1).
    AnchorOffsetPointEncoding e = object_cast<AnchorOffsetPointEncoding>(encoder.encode(pairs));
    ASSERT_FALSE(e.isNone());
    EXPECT_EQ(e.getAnchorIndices(), (std::vector<std::uint16_t>{3, 1, 2}));
    EXPECT_EQ(e.getPixelOffsets(), (std::vector<Point<float>>{{0, 5}, {2, 3}, {-1, 1}}));
    EXPECT_FALSE(AnchorOffsetPointEncoder().initialize({}, nullptr));
}

TEST(AnchorOffsetEncoding, AppendsOnlyItsOwnKind) {
    AnchorOffsetPointEncoding a = AnchorOffsetPointEncoder::makeEncoding({0}, {{1, 1}});
    EXPECT_TRUE(a.append(AnchorOffsetPointEncoder::makeEncoding({2}, {{3, 3}})));
    EXPECT_EQ(a.getAnchorIndices(), (std::vector<std::uint16_t>{0, 2}));
    BarycentricPointEncoding other = Testing::barycentricEncoding({{{0, 1, 2}, {0.5f, 0.5f}}});
    EXPECT_FALSE(a.append(other));
    // A refused append must change neither side: the argument still has its one point, and the
    // count of 2 checked below shows that the target gained none.
    EXPECT_EQ(other.getPointCount(), 1);
    EXPECT_FALSE(a.append(AnchorOffsetPointEncoding(None{})));
    EXPECT_EQ(a.getPointCount(), 2);
    // The bases are abstract: an object that is no encoding gives no encoding to reach.
    EXPECT_TRUE(Polymorphic<FeaturePointEncoding>(Shape2D()).isNone());
    EXPECT_FALSE(Polymorphic<FeaturePointEncoding>(a).isNone());
    // Reaching the count through the base handle proves that the call is dispatched to the
    // concrete encoding.
    EXPECT_EQ(Polymorphic<FeaturePointEncoding>(a)->getPointCount(), 2);
}

TEST(BarycentricEncoding, PointsAreAffineCombinationsOfTheCorners) {
    // Only two weights are stored; the third corner takes what is left of 1. Here 0.25, 0.5 and
    // the remaining 0.25 give x = 0.5 * 4 = 2 and y = 0.25 * 4 = 1.
    BarycentricPointEncoding e = Testing::barycentricEncoding({{{0, 1, 2}, {0.25f, 0.5f}}});
    EXPECT_EQ(pointsOf(e, {{0, 0}, {4, 0}, {0, 4}}), (std::vector<Point<float>>{{2, 1}}));
    std::vector<Point<float>> out(1);
    // Corner index 2 needs at least three landmarks, so two are refused.
    EXPECT_FALSE(e.computeFeaturePoints(std::vector<Point<float>>{{0, 0}, {4, 0}}, out));
    BarycentricPointEncoding first = Testing::barycentricEncoding({{{0, 1, 2}, {0, 0}}});
    EXPECT_TRUE(first.append(Testing::barycentricEncoding({{{2, 1, 0}, {1, 0}}})));
    // Both entries land on landmark 2 by different routes: the first has weights 0 and 0, leaving
    // 1 for its last corner, while the second puts weight 1 on its first corner.
    EXPECT_EQ(pointsOf(first, {{0, 0}, {4, 0}, {0, 4}}), (std::vector<Point<float>>{{0, 4}, {0, 4}}));
}

TEST(BarycentricEncoder, ReadsTriplesAndEncodesAgainstTheTriangulation) {
    std::vector<Point<float>> mean{{0, 0}, {10, 0}, {0, 10}, {10, 10}, {30, 30}};
    TriangulationFile file("0 1 2 2 1 3 4");  // two triangles, the trailing 4 ignored
    BarycentricPointEncoder encoder;
    encoder.setTriangulationPath(file.path());
    ASSERT_TRUE(encoder.initialize(mean, nullptr));
    // Landmark 3 is corner 2 of triangle (2, 1, 3): both weights 0. The second point is
    // anchored to landmark 0.
    std::vector<AnchorOffsetPair> pairs{{-1, {10, 10}}, {0, {2, 3}}, {-1, {25, 5}}};
    BarycentricPointEncoding e = object_cast<BarycentricPointEncoding>(encoder.encode(pairs));
    // Each dependent step is guarded by an ASSERT, since the point count and payload checks below
    // have no meaning on an empty encoding.
    ASSERT_FALSE(e.isNone());
    ASSERT_EQ(e.getPointCount(), 3);
    // Layout 1, three entries, then the first entry's corners 2, 1, 3; with both weights
    // 0 its point is corner 2 on any landmarks.
    EXPECT_EQ(Testing::payloadOf(e).substr(0, 8), bytesOf(std::int32_t{1}) + "\x03\x02\x01\x03");
    EXPECT_EQ(pointsOf(e, {{1, 2}, {3, 4}, {5, 6}, {7, 8}, {9, 10}})[0], (Point<float>{7, 8}));
    // Every point, inside or (extrapolated) outside, comes back from the mean shape.
    std::vector<Point<float>> points = pointsOf(e, mean);
    // The anchored pair is landmark 0 at (0, 0) plus (2, 3). Unlike in the anchor encoding, its
    // offset is not kept but turned into weights, so the point is compared with a tolerance.
    EXPECT_NEAR(points[1].x, 2, 1e-5f);
    EXPECT_NEAR(points[1].y, 3, 1e-5f);
    EXPECT_NEAR(points[2].x, 25, 1e-4f);
    EXPECT_NEAR(points[2].y, 5, 1e-4f);

    // The file is opened as named, not through the package's installed opener.
    auto* const installed = IO::FileStream::fileOpenReadFunction;
    // The opener is a static shared by the whole process. The replacement fails on every call, so
    // initialize can only succeed by opening the path another way.
    IO::FileStream::fileOpenReadFunction = [](char const*, char const*) -> std::FILE* { return nullptr; };
    BarycentricPointEncoder direct;
    direct.setTriangulationPath(file.path());
    // EXPECT rather than ASSERT matters here: an ASSERT would return on failure and leave the
    // failing opener installed for later tests.
    EXPECT_TRUE(direct.initialize(mean, nullptr));
    IO::FileStream::fileOpenReadFunction = installed;
}

TEST(BarycentricEncoder, RefusesBadTriangulations) {
    std::vector<Point<float>> mean{{0, 0}, {10, 0}, {0, 10}, {20, 0}};
    struct Case {
        char const* name;
        char const* text;
        char const* check;
    };
    // Compared as text with the expression printed in the report, so it has to match the checked
    // condition character for character, spacing included.
    constexpr char const* INDEX_CHECK = "0 <= indices[i] && indices[i] < landmarkCount";
    for (Case const& c :
         {Case{"index beyond the landmarks", "0 1 4", INDEX_CHECK}, Case{"negative index", "0 -1 2", INDEX_CHECK},
          Case{"no triangle", "0 1", "triangleCount > 0"}, Case{"not numbers", "zero one two", "triangleCount > 0"}}) {
        // With four landmarks the highest valid index is 3, so "0 1 4" is one too far. "0 1" holds
        // no complete triple and "zero one two" yields no number, so both end with zero triangles.
        TriangulationFile file(c.text);
        BarycentricPointEncoder encoder;
        encoder.setTriangulationPath(file.path());
        testing::internal::CaptureStderr();
        EXPECT_FALSE(encoder.initialize(mean, nullptr)) << c.name;
        std::string const report = testing::internal::GetCapturedStderr();
        // The report names the encoder's source and the check, and nothing more.
        EXPECT_NE(report.find("File: Src/BrevantTracking/Tracking/Features/FeaturePointEncoders/"
                              "BarycentricPointEncoder, Line "),
                  std::string::npos)
            << c.name << ": " << report;
        EXPECT_NE(report.find(std::string("Expression: ") + c.check + "\n"), std::string::npos)
            << c.name << ": " << report;
        EXPECT_EQ(report.find("Message:"), std::string::npos) << c.name << ": " << report;
        // After a failed initialize the encoder must give no encoding, rather than one built on a
        // partly loaded triangulation.
        EXPECT_TRUE(encoder.encode(std::vector<AnchorOffsetPair>{{-1, {1, 1}}}).isNone()) << c.name;
    }
    BarycentricPointEncoder missing;
    missing.setTriangulationPath("/nonexistent/triangles.txt");
    // A file that cannot be opened makes initialize fail as well.
    EXPECT_FALSE(missing.initialize(mean, nullptr));
    // A degenerate triangle (collinear corners) cannot give weights.
    TriangulationFile flat("0 1 3");
    BarycentricPointEncoder encoder;
    encoder.setTriangulationPath(flat.path());
    // Corners (0, 0), (10, 0) and (20, 0) have valid indices, so initialize accepts them. The
    // refusal comes only in encode, even though (5, 0) lies on the line through the corners.
    ASSERT_TRUE(encoder.initialize(mean, nullptr));
    EXPECT_TRUE(encoder.encode(std::vector<AnchorOffsetPair>{{-1, {5, 0}}}).isNone());
}

TEST(EncodingPayloads, VarintsHalfWeightsAndTheOlderLayout) {
    std::vector<BarycentricEntry> entries(200, BarycentricEntry{{300, 1, 2}, {0.1f, 0.7f}});
    std::string payload = Testing::payloadOf(Testing::barycentricEncoding(entries));
    EXPECT_EQ(payload.substr(0, 4), bytesOf(std::int32_t{1}));
    // Varints hold seven bits per byte, lowest first, with the top bit set while more follow: 0xC8
    // 0x01 is 72 + 128 = 200 entries, and 0xAC 0x02 is 44 + 2 * 128 = 300, the first corner. Both
    // values exceed 127 to force a second byte.
    EXPECT_EQ(payload.substr(4, 2), "\xC8\x01");
    EXPECT_EQ(payload.substr(6, 2), "\xAC\x02");
    Object read = BarycentricPointEncoding();
    ASSERT_TRUE(Testing::readPayload(payload, read));
    BarycentricPointEncoding back = object_cast<BarycentricPointEncoding>(read);
    ASSERT_EQ(back.getPointCount(), 200);
    // Writing again must give identical bytes: weights already rounded to half precision survive
    // another rounding unchanged.
    EXPECT_EQ(Testing::payloadOf(back), payload);
    // Landmark 300 at (1, 0), 1 at (0, 1), 2 at the origin: a point is its two weights.
    std::vector<Point<float>> unitCorners(301);
    unitCorners[300] = {1, 0};
    unitCorners[1] = {0, 1};
    std::vector<Point<float>> points = pointsOf(back, unitCorners);
    // The last of the 200 entries is checked because a reader that drifted by even one byte would
    // be wrong by then.
    EXPECT_NEAR(points[199].x, 0.1f, 1e-3f);
    EXPECT_NEAR(points[199].y, 0.7f, 1e-3f);
    EXPECT_NE(points[199].x, 0.1f);  // rounded to half precision

    // Older layout: the count, then raw entries at full precision.
    std::string older = bytesOf(std::int32_t{2});
    for (BarycentricEntry e : {BarycentricEntry{{0, 1, 2}, {0.123456f, 0.5f}}, BarycentricEntry{{3, 4, 5}, {1, 2}}}) {
        // The fields are appended one by one, so no padding inside BarycentricEntry can slip into
        // the bytes.
        older += bytesOf(e.landmarkIndices);
        older += bytesOf(e.weights);
    }
    Object olderRead = BarycentricPointEncoding();
    ASSERT_TRUE(Testing::readPayload(older, olderRead));
    std::vector<Point<float>> const unitTwice{{1, 0}, {0, 1}, {0, 0}, {1, 0}, {0, 1}, {0, 0}};
    // The landmarks repeat the unit corners for indices 3 to 5, so the second entry also shows its
    // weights directly. Its weights 1 and 2 leave -2 for the third corner, which sits at the
    // origin and adds nothing. The comparison is exact because this layout does not round.
    EXPECT_EQ(pointsOf(object_cast<BarycentricPointEncoding>(olderRead), unitTwice),
              (std::vector<Point<float>>{{0.123456f, 0.5f}, {1, 2}}));

    AnchorOffsetPointEncoding anchors = AnchorOffsetPointEncoder::makeEncoding({4, 1}, {{1, 2}, {3, 4}});
    std::string anchorPayload = Testing::payloadOf(anchors);
    Object anchorRead = AnchorOffsetPointEncoding();
    ASSERT_TRUE(Testing::readPayload(anchorPayload, anchorRead));
    EXPECT_EQ(object_cast<AnchorOffsetPointEncoding>(anchorRead).getPixelOffsets(), anchors.getPixelOffsets());

    struct Case {
        char const* name;
        std::string bytes;
        Object into;
    };
    // The cut payloads keep their original counts: 20 bytes cannot hold the 200 entries announced,
    // and 30 bytes of the older form end before its second entry is complete.
    Case const refused[] = {
        {"anchor count negative", bytesOf(std::int32_t{-1}), AnchorOffsetPointEncoding()},
        {"anchor offsets cut", anchorPayload.substr(0, anchorPayload.size() - 3), AnchorOffsetPointEncoding()},
        {"barycentric entry cut", payload.substr(0, 20), BarycentricPointEncoding()},
        {"older layout negative", bytesOf(std::int32_t{-4}), BarycentricPointEncoding()},
        {"older layout cut", older.substr(0, 30), BarycentricPointEncoding()},
    };
    for (Case const& c : refused) {
        // The table is const and reading fills its target, so each case reads into its own copy of
        // an object of the expected type.
        Object into = c.into;
        EXPECT_FALSE(Testing::readPayload(c.bytes, into)) << c.name;
    }
}

TEST(FeatureVector, SamplesThePictureAtThePlacedPoints) {
    cv::Mat picture = Testing::patchPicture(100, 100, {80, 50}, 10);
    NnInterpolation image = Testing::decoratorOver(picture);
    AnchorOffsetPointEncoding e = AnchorOffsetPointEncoder::makeEncoding({4, 4}, {{0, 0}, {1.5f, 0}});
    Shape2D shape = Testing::squareShape({20, 0, 50, 50});
    // One element more than the encoding has points: the trailing -1 has to survive, since only as
    // many samples as points are written.
    std::vector<short> samples(3, -1);
    ASSERT_TRUE(e.computeFeatureVector(image, shape, samples));
    // The offset is in the shape's units and is scaled with it: 1.5 * 20 = 30 pixels right of the
    // anchor at (50, 50) is (80, 50), the patch centre, which reads 240. The point without an
    // offset reads 10.
    EXPECT_EQ(samples, (std::vector<short>{10, 240, -1}));
    // Points far outside the picture (or NaN) read its edge.
    Shape2D far = Testing::squareShape({1e12f, 0, -5e14f, 3e14f});
    // Coordinates near 1e14 do not fit an int, and converting such a float, or a NaN, is undefined
    // in C++, so the sampler has to limit them beforehand.
    ASSERT_TRUE(e.computeFeatureVector(image, far, samples));
    EXPECT_EQ(samples[0], 10);
    Shape2D lost = Testing::squareShape({std::numeric_limits<float>::quiet_NaN(), 0, 50, 50});
    ASSERT_TRUE(e.computeFeatureVector(image, lost, samples));
    EXPECT_EQ(samples[1], 10);
    // No points: nothing written.
    std::vector<short> none(1, -1);
    // An encoding without points counts as success, not as a refusal.
    EXPECT_TRUE(AnchorOffsetPointEncoder::makeEncoding({}, {}).computeFeatureVector(image, shape, none));
    EXPECT_EQ(none[0], -1);
}

}  // namespace
