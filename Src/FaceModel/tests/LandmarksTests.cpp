/*
 * Follows a Landmarks set from its construction out of flat x, y pairs through measures, geometry
 * changes, storage, posed Candide models and triangle edges. The constructor keeps the first 68
 * inputs, adds seven forehead points and, given enough inputs, appends two groups of nine iris
 * points; the tests rely on that order for their fixed indices. The input comes from the synthetic
 * frontalFace, turned and shifted by moved where needed. Tests that use stored models or triangle
 * tables call coreResources first.
 */
#include "Src/Common/Exceptions.h"
#include "Src/Diorel/Core/Serialization/BinaryDeserializer.h"
#include "Src/Diorel/Core/Serialization/BinarySerializer.h"
#include "Src/Diorel/Core/Serialization/TrackingRecordContexts.h"
#include "Src/FaceModel/Candide/Candide.h"
#include "Src/FaceModel/Landmarks/Landmarks.h"
#include "testing/facemodel/FaceCoreResources.h"

#include <glm/geometric.hpp>
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

namespace BV {
namespace {

using Diorel::Serialization::BinaryDeserializer;
using Diorel::Serialization::BinarySerializer;
using Diorel::Serialization::TrackingRecordReader;
using Diorel::Serialization::TrackingRecordWriter;
using Tracking::Serialization::RecordReader;
using Tracking::Serialization::RecordWriter;

const std::string& coreResources() { return Testing::registerFaceCoreResources(); }

// A frontal face of 68 points: jaw 0-16 along a half ellipse, the rest on a grid
// around its centre, with the eyes level.
std::vector<float> frontalFace(std::size_t count) {
    std::vector<float> xy;
    for (std::size_t i = 0; i < count; ++i) {
        float x = 0, y = 0;
        if (i <= 16) {
            // The jaw runs from (220, 180) at index 0 through the chin (320, 300) at 8 to (420,
            // 180) at 16, so the face is 200 wide and y grows downwards.
            const float a = static_cast<float>(M_PI) * static_cast<float>(i) / 16.0f;
            x = 320 - 100 * std::cos(a);
            y = 240 + 120 * std::sin(a) - 60;
        } else {
            // Ten points to a row: point 27, for example, lands at 260 + 7 * 12 = 344 and 150 + 2
            // * 15 = 180.
            x = 260 + static_cast<float>(i % 10) * 12;
            y = 150 + static_cast<float>(i / 10) * 15;
        }
        xy.push_back(x);
        xy.push_back(y);
    }
    // Overwrites grid positions to level the eyes. An index past `count` is skipped, because xy
    // holds just `count` pairs.
    const auto set = [&](std::size_t i, float x, float y) {
        if (i < count) {
            xy[2 * i] = x;
            xy[2 * i + 1] = y;
        }
    };
    set(36, 290, 200), set(39, 310, 200), set(42, 330, 200), set(45, 350, 200);
    return xy;
}

// Rotates about the origin, scales and then shifts, on a flat list of x, y pairs.
std::vector<float> moved(std::vector<float> xy, float scale, float angle, glm::vec2 offset) {
    const float c = std::cos(angle), s = std::sin(angle);
    for (std::size_t i = 0; i + 1 < xy.size(); i += 2) {
        // Both coordinates are read before either is written, since each result depends on both
        // old values.
        const float x = xy[i], y = xy[i + 1];
        xy[i] = scale * (c * x - s * y) + offset.x;
        xy[i + 1] = scale * (s * x + c * y) + offset.y;
    }
    return xy;
}

TEST(Landmarks, PointCountsForeheadAndIrisRanges) {
    struct Case {
        std::size_t input;
        std::size_t points;
        std::array<std::int32_t, 2> start, end;
    };
    // The seven forehead points turn 68 inputs into 75, and 86 into 68 + 7 + 18 = 93. The iris
    // ranges are half open: 75 up to 84 and 84 up to 93. Without irises both are empty and sit at
    // the end, 75.
    const Case cases[] = {
        {68, 75, {75, 75}, {75, 75}},
        {86, 93, {75, 84}, {84, 93}},
        {100, 93, {75, 84}, {84, 93}},  // points 86-99 dropped
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        auto xy = frontalFace(c.input);
        for (std::size_t i = 68; i < c.input; ++i)
            xy[2 * i] = 1000.0f + static_cast<float>(i);  // marks the iris inputs
        const Landmarks set(xy, {}, {640, 480});
        ASSERT_EQ(set.points.size(), c.points);
        EXPECT_EQ(set.irisLandmarksStart, c.start);
        EXPECT_EQ(set.irisLandmarksEnd, c.end);
        // Inputs 68 and 85 were marked 1068 and 1085; the forehead points inserted before them
        // move them to indices 75 and 92.
        if (c.points == 93) {
            EXPECT_EQ(set.points[75].x, 1068.0f);
            EXPECT_EQ(set.points[92].x, 1085.0f);
        }
        EXPECT_EQ(set.size, (Size<int>{640, 480}));
    }
    // Without any points the picture size that was passed in is dropped too.
    const Landmarks none({}, {}, {640, 480});
    EXPECT_TRUE(none.points.empty());
    EXPECT_EQ(none.size, (Size<int>{0, 0}));

    // The forehead points follow a similarity of the face (the weights of each point
    // sum to 1 within 0.0002).
    const auto face = frontalFace(68);
    const Landmarks base(face, {}, {640, 480});
    const float scale = 1.3f, angle = 0.4f;
    const glm::vec2 offset{37.5f, -12.25f};
    const Landmarks other(moved(face, scale, angle, offset), {}, {640, 480});
    for (std::size_t i = 68; i < 75; ++i) {
        const auto expected = moved({base.points[i].x, base.points[i].y}, scale, angle, offset);
        // If a point's weights do not sum exactly to 1, the offset is not carried over in full.
        // The allowance grows with the offset and a bound on the coordinates: 0.0004 * (39.4 +
        // 600) + 0.001 is about 0.26 pixels.
        const float tolerance = 0.0002f * 2 * (glm::length(offset) + 600) + 1e-3f;
        EXPECT_NEAR(other.points[i].x, expected[0], tolerance) << "point " << i;
        EXPECT_NEAR(other.points[i].y, expected[1], tolerance) << "point " << i;
    }
    // Forehead points lie above the eyes of an upright face.
    for (std::size_t i = 68; i < 75; ++i)
        EXPECT_LT(base.points[i].y, 200.0f) << "point " << i;
}

TEST(Landmarks, MeasuresAndGeometryChanges) {
    Landmarks set(frontalFace(86), {}, {641, 481});
    // The distance between the jaw ends, 200 here, by which the measures are divided.
    const float s = glm::distance(set.points[0], set.points[16]);
    // Points 62 and 66 are 48 apart on the grid, so the measure is 48 / 200 = 0.24.
    EXPECT_NEAR(set.getActionIntensity(Landmarks::Actions::MouthOpen),
                glm::distance(set.points[62], set.points[66]) / s, 1e-5f);
    EXPECT_FLOAT_EQ(set.getActionIntensity(Landmarks::Actions::EyesClose),
                    (set.getActionIntensity(Landmarks::Actions::LeftEyeClose) +
                     set.getActionIntensity(Landmarks::Actions::RightEyeClose)) /
                        2);
    EXPECT_EQ(set.getActionIntensity(Landmarks::Actions::MouthWidth),
              set.getActionIntensity(Landmarks::Actions::MouthCornersDistance));
    // These numbers are cast straight to the enum; a measure that is not available must throw and
    // not pass for a value of 0.
    for (std::int32_t refused : {2, 3, 10, -1})
        EXPECT_THROW((void)set.getActionIntensity(static_cast<Landmarks::Actions>(refused)), NotImplementedException)
            << refused;

    // Rigid body: the face width as scale, an upright face unrotated in the plane, from the
    // face points alone as from a set with irises.
    for (const std::size_t input : {std::size_t{68}, std::size_t{86}}) {
        SCOPED_TRACE(input);
        const Landmarks face(frontalFace(input), {}, {641, 481});
        // An upright face has no turn in the plane, so the first two diagonal entries are the
        // scale itself, 200.
        EXPECT_NEAR(face.rigidBodyTransform.at(0, 0), s, 1e-3f);
        EXPECT_NEAR(face.rigidBodyTransform.at(1, 1), s, 1e-3f);
        // Point 27 is the origin of the rigid body: its x is taken over unchanged, hence the exact
        // comparison.
        EXPECT_EQ(face.rigidBodyTransform.at(0, 3), face.points[27].x);
        EXPECT_NEAR(face.getActionIntensity(Landmarks::Actions::MouthOpen),
                    glm::distance(face.points[62], face.points[66]) / s, 1e-5f);
    }

    std::vector<float> normalised;
    // The picture from corner to corner maps to -1 to 1. The odd sides would expose a half rounded
    // to an integer: with 641 / 2 = 320, the far corner would come out as 1.003.
    Landmarks::buildNormalizedCoords(std::vector<glm::vec2>{{0, 0}, {641, 481}}, {641, 481}, normalised);
    EXPECT_EQ(normalised, (std::vector<float>{-1, -1, 1, 1}));
    EXPECT_EQ(set.buildNormalizeCoords().size(), 2 * set.points.size());
    // Leaving out the seven forehead points gives 93 - 7 = 86, and the first iris point moves back
    // from 75 to 68.
    EXPECT_EQ(set.getNoForeheadLandmarks().size(), 86u);
    EXPECT_EQ(set.getNoForeheadLandmarks()[68], set.points[75]);

    Landmarks whole;
    whole.points = {{0, 0}, {640, 480}, {320, 10}};
    whole.size = {640, 480};
    // The box is given in fractions of the picture, so points in two opposite corners cover all of
    // it.
    EXPECT_EQ(whole.getBoundingBox(), (Rect<float>{0, 0, 1, 1}));
    // Without points or a size the result is an empty box, not a division by zero.
    EXPECT_EQ(Landmarks().getBoundingBox(), (Rect<float>{}));

    // Copied by value, because the calls below change the points in place.
    const glm::vec2 p27 = set.points[27];
    const float tz = set.candideData.transform.at(2, 3);
    // A shift has to move the points, the rigid body and the fit together, or they would no longer
    // describe the same face. The fit's depth stays as it was.
    set.translate({10, -5});
    EXPECT_EQ(set.points[27], p27 + glm::vec2(10, -5));
    EXPECT_EQ(set.rigidBodyTransform.at(1, 3), p27.y - 5);
    EXPECT_EQ(set.candideData.transform.at(0, 3), 10.0f);
    EXPECT_EQ(set.candideData.transform.at(2, 3), tz);
    // The rectangle's corner becomes the new origin, which here undoes the shift by (10, -5). Its
    // sides become the size, cut to whole pixels: 320.9 x 240.2 gives 320 x 240.
    set.transformToRectangle({10, -5, 320.9f, 240.2f});
    EXPECT_EQ(set.points[27], p27);
    EXPECT_EQ(set.size, (Size<int>{320, 240}));
    set.size = {641, 481};
    // The size is cut as well, 641 * 0.5 = 320.5 to 320, while the points keep their fractions.
    set.scale(0.5f);
    EXPECT_EQ(set.size, (Size<int>{320, 240}));
    EXPECT_EQ(set.points[27], p27 * 0.5f);
    EXPECT_NEAR(set.rigidBodyTransform.at(0, 0), s / 2, 1e-3f);

    // The face's size is its widths over the picture's sides, also over a side of 0.
    const float width = glm::distance(set.points[0], set.points[16]);
    // After halving, the face is 100 wide, which gives 100 / 320 = 0.3125.
    EXPECT_FLOAT_EQ(set.getFaceSize().x, width / 320.0f);
    // The division is done in floats, so a side of 0 gives infinity and the other side is still
    // measured.
    set.size = {0, 240};
    EXPECT_TRUE(std::isinf(set.getFaceSize().x));
    // The height runs from the chin, point 8, to forehead point 71.
    EXPECT_FLOAT_EQ(set.getFaceSize().y, glm::distance(set.points[8], set.points[71]) / 240.0f);

    // Too few points to measure: identity, zero measures, no reads past the points.
    Landmarks small;
    // With 40 points, indices 0, 16 and 27 exist but those for the mouth and forehead do not, so
    // the whole set counts as too small to measure.
    small.points.assign(40, glm::vec2(1, 1));
    small.size = {640, 480};
    small.updateRigidBodyTransform();
    EXPECT_EQ(small.rigidBodyTransform, SimilarityTransform3D<float>{});
    EXPECT_EQ(small.getFaceSize(), glm::vec2(0));
    EXPECT_EQ(small.getActionIntensity(Landmarks::Actions::Kiss), 0.0f);
}

TEST(Landmarks, EulerAnglesOfRotations) {
    SimilarityTransform3D<float> aboutY;  // +90 degrees about y
    // Stored row by row, with the translation as every fourth value. The matrix sends z to x, a
    // turn of +90 degrees about y. At this angle the turns about x and z cannot be told apart, and
    // both are expected to be 0.
    aboutY.m = {0, 0, 1, 0, 0, 1, 0, 0, -1, 0, 0, 0};
    const glm::vec3 angles = rotationToEulerAngles(aboutY);
    EXPECT_NEAR(angles.x, 0, 1e-6f);
    EXPECT_NEAR(angles.y, M_PI / 2, 1e-6f);
    EXPECT_NEAR(angles.z, 0, 1e-6f);
    SimilarityTransform3D<float> aboutZ;  // scale 2, 30 degrees about z
    // 0.5236 is 30 degrees in radians. The factor 2 must cancel out, since the angles do not
    // depend on the scale.
    const float c = 2 * std::cos(0.5236f), s = 2 * std::sin(0.5236f);
    aboutZ.m = {c, -s, 0, 0, s, c, 0, 0, 0, 0, 2, 0};
    EXPECT_NEAR(rotationToEulerAngles(aboutZ).z, 0.5236f, 1e-5f);
    EXPECT_NEAR(rotationToEulerAngles(aboutZ).x, 0, 1e-6f);
}

std::vector<char> written(Landmarks& set) {
    BinarySerializer writer;
    {
        // The inner scope ends the record writer before the serializer is closed and hands over
        // its bytes.
        TrackingRecordWriter records(writer);
        set.write(&records);
    }
    std::vector<char> bytes;
    writer.close(bytes);
    return bytes;
}

void readInto(Landmarks& set, const std::vector<char>& bytes) {
    BinaryDeserializer reader(bytes);
    TrackingRecordReader records(reader);
    set.read(&records);
}

TEST(Landmarks, SerializedSetRoundTripsAndDropsItsModels) {
    coreResources();
    NonrigidModelData fit;
    fit.transform.m = {2, 0, 0, 5, 0, 2, 0, 6, 0, 0, 2, 7};
    fit.shapeUnits = {0.25f};
    fit.actionUnits = std::vector<float>(13, 0.5f);  // an older writer's length
    Landmarks set(frontalFace(86), fit, {640, 480});
    set.isPerspectiveCandideSet = true;
    set.perspectiveCandideData.actionUnits = std::vector<float>(14, 0.75f);
    set.expressions.expressions[3] = {3, 4, true, 0.0f};
    set.expressions.triggers = {"smileActivated"};
    auto model = set.getCandideWithParams();
    EXPECT_EQ(set.getCandideWithParams(), model);  // posed once and kept

    Landmarks back;
    // Gives the target a posed model beforehand, so the checks after the read show that it is
    // dropped. A model kept from the old parameters would not match the new ones.
    back.getCandideWithPerspectiveParams();
    readInto(back, written(set));
    EXPECT_FALSE(back.candideWithParams);
    EXPECT_FALSE(back.candideWithPerspectiveParams);
    Landmarks expected = set;
    // Reading brings a list of 13 action values up to 14 by putting one in at index 11. As the
    // other values are all 0.5, 0.5 is expected there too. The perspective list already has 14 and
    // is not changed.
    expected.candideData.actionUnits.insert(expected.candideData.actionUnits.begin() + 11, 0.5f);
    // Poses pass through quaternions: equal within rounding.
    auto near = [](const SimilarityTransform3D<float>& a, const SimilarityTransform3D<float>& b) {
        for (std::size_t i = 0; i < 12; ++i)
            EXPECT_NEAR(a.m[i], b.m[i], 1e-3f) << "entry " << i;
    };
    near(back.candideData.transform, expected.candideData.transform);
    near(back.perspectiveCandideData.transform, expected.perspectiveCandideData.transform);
    near(back.rigidBodyTransform, expected.rigidBodyTransform);
    // The rounded transforms, already compared above, are replaced by the exact ones so that ==
    // can check everything else strictly.
    back.candideData.transform = expected.candideData.transform;
    back.perspectiveCandideData.transform = expected.perspectiveCandideData.transform;
    back.rigidBodyTransform = expected.rigidBodyTransform;
    EXPECT_TRUE(back == expected);
    EXPECT_EQ(back.candideData.actionUnits.size(), 14u);

    // A copy does not take over the posed model, although the original holds one by now.
    const Landmarks copy = set;
    EXPECT_FALSE(copy.candideWithParams);

    // Without "size" the set has none; an iris block of another length is refused.
    auto withoutSize = [&](std::uint32_t irisBytes) {
        BinarySerializer writer;
        {
            TrackingRecordWriter records(writer);
            const float xy[] = {1, 2};
            // Two indices, 8 bytes, are a valid block. The third lets the case with 12 bytes read
            // within the array.
            const std::int32_t iris[] = {75, 75, 75};
            records.writeBytes("landmarks", xy, sizeof(xy));
            records.writeRecord("perspectiveCandideData", &set.perspectiveCandideData);
            records.writeRecord("candideData", &set.candideData);
            records.writeRecord("expressions", &set.expressions);
            records.writeBytes("irisLandmarksStart", iris, irisBytes);
            records.writeBytes("irisLandmarksEnd", iris, 8);
        }
        std::vector<char> bytes;
        writer.close(bytes);
        return bytes;
    };
    Landmarks plain;
    // Set beforehand, so that a size left over from before the read would be noticed.
    plain.size = {3, 3};
    readInto(plain, withoutSize(8));
    EXPECT_EQ(plain.size, (Size<int>{0, 0}));
    EXPECT_EQ(plain.points, (std::vector<glm::vec2>{{1, 2}}));
    EXPECT_FALSE(plain.isPerspectiveCandideSet);
    try {
        readInto(plain, withoutSize(12));
        ADD_FAILURE() << "no exception";
    } catch (const Exception& e) {
        EXPECT_STREQ(e.what(), "Input array size is different from serialized array size");
    }
}

TEST(Landmarks, ModelsArePosedFromTheFitAndThePoints) {
    coreResources();
    NonrigidModelData fit;
    fit.transform.m = {3, 0, 0, 5, 0, 3, 0, 6, 0, 0, 3, 7};
    // The only shape value is also the last, so it is the one that gets divided below: 0.5 / 1.43
    // is about 0.35.
    fit.shapeUnits = {0.5f};
    fit.actionUnits = {0.25f};
    const Landmarks set(frontalFace(68), fit, {640, 480});
    const auto model = set.getCandideWithParams();
    ASSERT_EQ(model->getVerticesCount(), 115u);
    // Scale and translation from the fit; the rotation from the points (upright).
    EXPECT_NEAR(model->pose.at(0, 0), 3, 1e-3f);
    EXPECT_NEAR(model->pose.at(1, 1), 3, 1e-3f);
    EXPECT_EQ(model->pose.at(0, 3), 5);
    EXPECT_EQ(model->pose.at(2, 3), 7);
    EXPECT_EQ(model->getScreenSize(), (Size<int>{640, 480}));
    // The last shape value is divided by |angle / π · 4| · 0.77 + 1.43 (angle 0 here).
    EXPECT_NEAR(model->getShapeUnits()[0], 0.5f / 1.43f, 1e-6f);
    EXPECT_EQ(model->getActionUnits()[0], 0.25f);

    Landmarks moving = set;
    moving.perspectiveCandideData = fit;
    const auto perspective = moving.getCandideWithPerspectiveParams();
    // Unlike the other model, this one takes its whole pose from the fit, rotation included, so it
    // compares exactly.
    EXPECT_EQ(perspective->pose, fit.transform);
    SimilarityTransform3D<float> turned;
    turned.m[3] = 99;
    // Updates the stored fit and the model already handed out, so the pointer taken earlier shows
    // the new pose.
    moving.setPerspectiveCandideTransform(turned);
    EXPECT_EQ(perspective->pose, turned);
    EXPECT_EQ(moving.perspectiveCandideData.transform, turned);
}

TEST(Landmarks, TriangleTablesAndEdges) {
    coreResources();
    EXPECT_EQ(Landmarks::getTrianglesFromResources(), (std::vector<std::uint16_t>{0, 1, 2, 1, 2, 3}));
    // Reading stops at the first value that is not a number.
    EXPECT_EQ(Landmarks::getTrianglesWithMouthFromResources(), (std::vector<std::uint16_t>{0, 1, 2}));
    // A table that cannot be found is reported by an exception and not returned as an empty list.
    EXPECT_THROW(Landmarks::getBorderTriangles(), FileNotFoundException);

    // A triangle a, b, c gives the edges ab, bc and ca. The triangles (0, 1, 2) and (1, 2, 3)
    // share the edge 1-2, which is listed twice: duplicates are kept.
    const std::vector<std::uint16_t> base{0, 1, 1, 2, 2, 0, 1, 2, 2, 3, 3, 1};
    EXPECT_EQ(Landmarks(frontalFace(68), {}, {640, 480}).getEdges(), base);
    const auto withIrises = Landmarks(frontalFace(86), {}, {640, 480}).getEdges();
    // Each of the two irises adds nine edges of two indices: 12 + 36 = 48 values, placed after
    // those of the triangles.
    ASSERT_EQ(withIrises.size(), base.size() + 2 * 2 * 9);
    EXPECT_TRUE(std::equal(base.begin(), base.end(), withIrises.begin()));
    const std::vector<std::uint16_t> firstIris(withIrises.begin() + 12, withIrises.begin() + 30);
    // Point 75 is joined just to itself. Seven edges then run from 76 to 83, and the last one,
    // 76-83, closes the ring.
    EXPECT_EQ(firstIris,
              (std::vector<std::uint16_t>{75, 75, 76, 77, 77, 78, 78, 79, 79, 80, 80, 81, 81, 82, 82, 83, 76, 83}));
}

}  // namespace
}  // namespace BV
