/*
 * Writes whole FaceTrackingData values and single faces to records and checks what comes back:
 * counters, landmark sets, shapes, the Candide model and the expressions. Some records are put
 * together by hand with writeList, to get lists whose lengths do not match or entries that are
 * left out. The cases tell apart what is stored, what a read clears and what it leaves alone, such
 * as the raw mesh. The fixture registers the face resources before a test and purges the loaded
 * Candide models after it, so that models loaded by one test are not carried into the next.
 */
#include "Src/BrevantTracking/Math/SimilarityTransform.h"
#include "Src/Common/ExceptionBase.h"
#include "Src/Diorel/Core/Serialization/BinaryDeserializer.h"
#include "Src/Diorel/Core/Serialization/BinarySerializer.h"
#include "Src/Diorel/Core/Serialization/TrackingRecordContexts.h"
#include "Src/FaceModel/Candide/Candide.h"
#include "Src/FaceModel/FaceTrackingData.h"
#include "testing/engine/LogCapture.h"
#include "testing/facemodel/FaceCoreResources.h"

#include "Src/FaceModel/tests/RecordBytes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <optional>

namespace BV {
namespace {

using Diorel::Serialization::BinaryDeserializer;
using Diorel::Serialization::BinarySerializer;
using Tracking::Serialization::RecordReader;
using Tracking::Serialization::RecordWriter;

// Turns by 0.5 radians about the unit axis (0.6, 0.8, 0); 0.25 is the half angle a quaternion
// needs. Multiplying by sqrt(scale) makes the squared length equal to the scale.
SimilarityTransform3D<float> pose(float scale, std::array<float, 3> t) {
    const float q = std::sqrt(scale), s = std::sin(0.25f), w = std::cos(0.25f);
    SimilarityTransform3D<float> out = quaternionToMatrix({q * s * 0.6f, q * s * 0.8f, 0, q * w});
    out.at(0, 3) = t[0];
    out.at(1, 3) = t[1];
    out.at(2, 3) = t[2];
    return out;
}

// Stored poses pass through a quaternion, so the entries agree within rounding and not exactly.
// The loops cover the three rows and four columns, translation included.
void expectSamePose(const SimilarityTransform3D<float>& a, const SimilarityTransform3D<float>& b) {
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 4; ++c)
            EXPECT_NEAR(a.at(r, c), b.at(r, c), 1e-5f) << r << "," << c;
}

// A list of `count` elements written by `element`.
void writeList(RecordWriter& w, const char* key, int count, const std::function<void(RecordWriter&)>& element) {
    // The elements are unnamed groups inside the named one. Each begin needs its end, even when
    // the element writes nothing.
    w.begin(key);
    // With a count of 0 `element` is not called, so an empty function may be passed.
    for (int i = 0; i < count; ++i) {
        w.begin();
        element(w);
        w.end();
    }
    w.end();
}

class FaceTrackingDataRecord : public ::testing::Test {
protected:
    void SetUp() override { Testing::registerFaceCoreResources(); }
    void TearDown() override { Candide::purgeLoadedCandides(); }
};

TEST_F(FaceTrackingDataRecord, DefaultValueWritesCountersEmptyListsAndExpressionsOnly) {
    FaceTrackingData empty;
    Testing::readRecordsFrom(Testing::recordBytesOf([&](RecordWriter& w) { empty.write(&w); }), [](RecordReader& r) {
        EXPECT_EQ(r.readInt32("failedAttemptsToDetectFace"), 0);
        EXPECT_FALSE(r.readBool("faceWasJustInitialised"));
        for (const char* list : {"faceLandmarks", "faces"}) {
            r.begin(list);
            // An empty list is still written, with a count of 0, while an absent Candide model
            // leaves no "candide" key at all.
            EXPECT_EQ(r.getCount(), 0) << list;
            r.end();
        }
        EXPECT_FALSE(r.readBool("isCandideFound"));
        EXPECT_FALSE(r.hasValue("candide"));
        EXPECT_TRUE(r.hasValue("expressions"));
    });
}

TEST_F(FaceTrackingDataRecord, FilledValueRoundTripsShapesCandideAndBookkeeping) {
    FaceTrackingData data;
    data.failedAttemptsToDetectFace = 3;
    data.faceWasJustInitialised = true;
    data.detectedFaceRects = {{1, 2, 3, 4}};
    data.faceLandmarks.resize(2);
    // The two sets have different numbers of points, so sets read in the wrong order would be
    // noticed.
    data.faceLandmarks[0].points = {{1, 2}, {3, 4}};
    data.faceLandmarks[1].points = {{5, 6}};
    // One face for each landmark set, because the reader reports lists of different lengths.
    data.faces.resize(2);
    Shape3D mesh;
    mesh.setModel(object_cast<MeshModel>(MeshModelBuilder(3, 1, 2, 1).build()));
    const float weights[] = {0.25f, -1.5f, 3.0f};
    // std::copy checks no bounds: the model built above has to provide room for at least three
    // weights.
    std::copy(std::begin(weights), std::end(weights), mesh.modelUnitWeights().begin());
    mesh.transform3D() = pose(2, {1, 2, 3});
    data.faces[0].mesh = mesh;
    RawShape3D eye;
    eye.transform3D() = pose(0.5f, {-4, 0, 9});
    // The first face gets just a mesh and the second just a right eye, so shapes assigned to the
    // wrong face or eye would show up below.
    data.faces[1].rightEye = eye;
    data.isCandideFound = true;
    data.candide = std::make_shared<Candide>(true);
    data.expressions.expressions[2] = {2, 5, true, 0.0f};
    const auto bytes = Testing::recordBytesOf([&](RecordWriter& w) { data.write(&w); });

    FaceTrackingData read;
    RawShape3D kept;
    // The target starts with one face that already holds a raw mesh. Reading has to grow the list
    // to two and keep that handle.
    read.faces.resize(1);
    read.faces[0].rawMesh = kept;
    Testing::readRecordsFrom(bytes, [&](RecordReader& r) { read.read(&r); });
    EXPECT_EQ(read.failedAttemptsToDetectFace, 3);
    EXPECT_TRUE(read.faceWasJustInitialised);
    EXPECT_TRUE(read.detectedFaceRects.empty()) << "detection rectangles are not stored";
    ASSERT_EQ(read.faceLandmarks.size(), 2u);
    EXPECT_EQ(read.faceLandmarks[0].points, data.faceLandmarks[0].points);
    EXPECT_EQ(read.faceLandmarks[1].points, data.faceLandmarks[1].points);
    ASSERT_EQ(read.faces.size(), 2u);
    ASSERT_FALSE(read.faces[0].mesh.isNone());
    const auto back = read.faces[0].mesh.getModelUnitWeights();
    // The weights are stored as raw floats, so they must come back bit for bit, unlike the poses.
    EXPECT_EQ(std::vector<float>(back.begin(), back.end()), std::vector<float>(std::begin(weights), std::end(weights)));
    expectSamePose(read.faces[0].mesh.getTransform3D(), mesh.getTransform3D());
    EXPECT_TRUE(read.faces[0].rawMesh.isSameObject(kept)) << "the evaluated mesh is neither stored nor reset";
    EXPECT_TRUE(read.faces[0].leftEye.isNone());
    EXPECT_TRUE(read.faces[1].mesh.isNone());
    EXPECT_TRUE(read.faces[1].leftEye.isNone());
    ASSERT_FALSE(read.faces[1].rightEye.isNone());
    expectSamePose(read.faces[1].rightEye.getTransform3D(), eye.getTransform3D());
    EXPECT_TRUE(read.isCandideFound);
    ASSERT_NE(read.candide, nullptr);
    EXPECT_EQ(read.candide->getVerticesCount(), 115u);
    EXPECT_EQ(read.expressions.expressions[2], data.expressions.expressions[2]);
}

// Records written by other writers: faces missing or fewer than the landmark sets,
// no Candide model.
TEST_F(FaceTrackingDataRecord, ReadingFitsTheFacesToTheLandmarksOrReportsTheMismatch) {
    struct Case {
        const char* name;
        // Without a value the "faces" entry is left out; a number writes that many faces, each an
        // empty group.
        std::optional<int> storedFaces;
        std::size_t faces;
        bool reported;
    };
    const Case cases[] = {
        {"no faces entry: one default face per landmark set", std::nullopt, 2, false},
        {"one face for two landmark sets: kept as read", 1, 1, true},
        {"matching lists", 2, 2, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto bytes = Testing::recordBytesOf([&](RecordWriter& w) {
            writeList(w, "faceLandmarks", 2, [](RecordWriter& e) { Landmarks().write(&e); });
            if (c.storedFaces)
                writeList(w, "faces", *c.storedFaces, [](RecordWriter&) {});
        });
        FaceTrackingData read;
        read.faces.resize(5);  // surplus entries go
        // Has to exist before the read, because a mismatch is reported through the log and not by
        // an exception.
        Testing::LogCapture log;
        Testing::readRecordsFrom(bytes, [&](RecordReader& r) { read.read(&r); });
        EXPECT_EQ(read.faceLandmarks.size(), 2u);
        ASSERT_EQ(read.faces.size(), c.faces);
        for (const FaceData& face : read.faces)
            EXPECT_TRUE(face.mesh.isNone() && face.leftEye.isNone() && face.rightEye.isNone());
        // The report does not stop the read: the model and the other fields checked below are
        // filled in the same way in all three cases.
        EXPECT_EQ(log.count("Assertion failed - "), c.reported ? 1u : 0u);
        // The records contain neither counters nor flags, so these come out as their defaults.
        EXPECT_EQ(read.failedAttemptsToDetectFace, 0);
        EXPECT_FALSE(read.isCandideFound);
        ASSERT_NE(read.candide, nullptr) << "a default model is made even without a stored one";
        EXPECT_EQ(read.candide->getVerticesCount(), 115u);
    }
}

TEST_F(FaceTrackingDataRecord, HeldCandideModelIsReadIntoNotReplaced) {
    FaceTrackingData read;
    // A model built with false has no vertices, which tells it apart from a newly made default one
    // with 115.
    auto held = std::make_shared<Candide>(false);
    read.candide = held;
    Testing::readRecordsFrom(Testing::recordBytesOf([](RecordWriter& w) { writeList(w, "faceLandmarks", 0, {}); }),
                             [&](RecordReader& r) { read.read(&r); });
    // Compares the pointers, not the contents: others who hold the same model must go on sharing
    // it after a read.
    EXPECT_EQ(read.candide, held);
    EXPECT_EQ(read.candide->getVerticesCount(), 0u) << "no stored model: the held one is unchanged";
}

TEST(FaceDataRecord, ModelWeightsMustBeWholeFloats) {
    struct Case {
        const char* name;
        // No value leaves the entry out, which is an error; an empty vector writes a block of
        // length 0, which is a valid model without units.
        std::optional<std::vector<std::uint8_t>> bytes;
        const char* error;  // null: read
        int units;
    };
    // As 0.5f is 0x3f000000, its highest byte lands at index 3. The other four bytes stay zero and
    // form the second weight, 0.0f.
    std::vector<std::uint8_t> two(8, 0);
    two[3] = 0x3f;  // 0.5f little-endian
    two[2] = 0x00;
    // Six bytes would be one and a half floats, so the size is refused instead of being rounded
    // down.
    const Case cases[] = {
        {"six bytes", std::vector<std::uint8_t>(6, 0), "Header 'modelWeights' has invalid size", 0},
        {"absent", std::nullopt, "Header 'modelWeights' not found during deserialization", 0},
        {"empty", std::vector<std::uint8_t>{}, nullptr, 0},
        {"two floats", two, nullptr, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto bytes = Testing::recordBytesOf([&](RecordWriter& w) {
            w.begin("mesh");
            if (c.bytes)
                w.writeBytes("modelWeights", c.bytes->data(), static_cast<std::uint32_t>(c.bytes->size()));
            // Written in the failing cases too, so the error can come only from the weights.
            FaceData::writeTransform(&w, "transform", pose(1, {0, 0, 5}));
            w.end();
        });
        FaceData face;
        Testing::readRecordsFrom(bytes, [&](RecordReader& r) {
            if (c.error) {
                try {
                    face.read(&r);
                    ADD_FAILURE() << "read";
                } catch (const Exception& e) {
                    EXPECT_STREQ(e.what(), c.error);
                }
                // Leaves just the callback; the loop goes on with the next case.
                return;
            }
            face.read(&r);
            ASSERT_FALSE(face.mesh.isNone());
            // The record holds no mesh model, just the weights. The reader makes a model with as
            // many units as there are weights, 8 bytes / 4 = 2, and all of them count as
            // expression units.
            EXPECT_EQ(face.mesh.getModel().getUnitCount(), c.units);
            EXPECT_EQ(face.mesh.getModel().getExpressionUnitCount(), c.units);
            EXPECT_EQ(face.mesh.getModelUnitWeights().size(), static_cast<std::size_t>(c.units));
            if (c.units == 2) {
                EXPECT_EQ(face.mesh.getModelUnitWeights()[0], 0.5f);
            }
            EXPECT_NEAR(face.mesh.getTransform3D().at(2, 3), 5.0f, 1e-6f);
        });
    }
}

TEST(FaceDataRecord, ShapelessFaceWritesAnEmptyRecordAndReadsBackAsNone) {
    FaceData face;
    Testing::readRecordsFrom(Testing::recordBytesOf([&](RecordWriter& w) { face.write(&w); }), [](RecordReader& r) {
        for (const char* key : {"mesh", "leftEye", "rightEye"})
            EXPECT_FALSE(r.hasValue(key)) << key;
    });
    FaceData read;
    // The target starts with all four shapes set. Keys missing from the record must clear the mesh
    // and both eyes, while the raw mesh is not part of the record and stays.
    RawShape3D raw;
    read.rawMesh = raw;
    read.mesh = Shape3D();
    read.leftEye = RawShape3D();
    read.rightEye = RawShape3D();
    Testing::readRecordsFrom(Testing::recordBytesOf([&](RecordWriter& w) { face.write(&w); }),
                             [&](RecordReader& r) { read.read(&r); });
    EXPECT_TRUE(read.mesh.isNone());
    EXPECT_TRUE(read.leftEye.isNone());
    EXPECT_TRUE(read.rightEye.isNone());
    EXPECT_TRUE(read.rawMesh.isSameObject(raw));
}

TEST(FaceTrackingDataCopy, SharesModelsAndShapes) {
    FaceTrackingData data;
    data.faceLandmarks.resize(1);
    data.faces.resize(1);
    data.faces[0].leftEye = RawShape3D();
    data.candide = std::make_shared<Candide>(false);
    data.baseFaceMesh = std::make_shared<BaseFaceMesh>();
    FaceTrackingData copy = data;
    // Copying a value copies pointers and handles, not what they refer to, so a model changed
    // through one value is seen through the other.
    EXPECT_EQ(copy.candide, data.candide);
    EXPECT_EQ(copy.baseFaceMesh, data.baseFaceMesh);
    EXPECT_TRUE(copy.faces[0].leftEye.isSameObject(data.faces[0].leftEye));
    // Assigning a value to itself must not empty its lists.
    auto& self = copy;
    copy = self;
    EXPECT_EQ(copy.faces.size(), 1u);
    EXPECT_EQ(copy.faceLandmarks.size(), 1u);
}

}  // namespace
}  // namespace BV
