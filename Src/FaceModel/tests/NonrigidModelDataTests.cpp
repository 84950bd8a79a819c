/*
 * Stores NonrigidModelData as record bytes and reads it back, both in its present form and from
 * origin, rotation and optional scale fields, which must become a 3 × 4 pose. Incomplete records
 * must raise Exception. The action unit repair is called directly on vectors in memory, with no
 * record involved.
 */
#include "Src/Common/ExceptionBase.h"
#include "Src/Diorel/Core/Serialization/BinaryDeserializer.h"
#include "Src/Diorel/Core/Serialization/BinarySerializer.h"
#include "Src/Diorel/Core/Serialization/TrackingRecordContexts.h"
#include "Src/FaceModel/Landmarks/Landmarks.h"
#include "Src/FaceModel/Landmarks/NonrigidModelData.h"

#include <glm/vec3.hpp>
#include "Src/FaceModel/tests/RecordBytes.h"

#include <gtest/gtest.h>

#include <functional>

namespace BV {
namespace {

using Diorel::Serialization::BinaryDeserializer;
using Diorel::Serialization::BinarySerializer;
using Diorel::Serialization::TrackingRecordReader;
using Tracking::Serialization::RecordWriter;

// The record reader wraps the byte reader, so both live until read returns. An exception from read
// passes through, which the refusal test relies on.
void readInto(NonrigidModelData& data, const std::vector<char>& bytes) {
    BinaryDeserializer reader(bytes);
    TrackingRecordReader records(reader);
    data.read(&records);
}

TEST(NonrigidModelData, RoundTripsAndReadsTheLegacyPose) {
    NonrigidModelData data;
    // Three rows of four, the translation at indices 3, 7 and 11: a quarter turn about z times 2,
    // moved by (1, 2, 3).
    data.transform.m = {0, -2, 0, 1, 2, 0, 0, 2, 0, 0, 2, 3};
    data.shapeUnits = {0.5f, -0.25f};
    data.actionUnits = std::vector<float>(14, 0.125f);
    auto bytes = Testing::recordBytesOf([&](RecordWriter& w) { data.write(&w); });
    NonrigidModelData back;
    readInto(back, bytes);
    EXPECT_EQ(back.shapeUnits, data.shapeUnits);
    EXPECT_EQ(back.actionUnits, data.actionUnits);
    for (std::size_t i = 0; i < 12; ++i)
        EXPECT_NEAR(back.transform.m[i], data.transform.m[i], 1e-5f) << "entry " << i;

    struct Legacy {
        const char* name;
        // Tells a record without a scale from one that stores 0; both must give unit scale.
        bool withScale;
        float scale;
        glm::vec3 rotation;
        std::array<float, 12> pose;
    };
    // Origin (1, 2, 3) ends as translation (1, 2, -3): z changes sign.
    const Legacy cases[] = {
        {"scale absent", false, 0, {0, 0, 0}, {1, 0, 0, 1, 0, 1, 0, 2, 0, 0, 1, -3}},
        {"scale 0", true, 0, {0, 0, 0}, {1, 0, 0, 1, 0, 1, 0, 2, 0, 0, 1, -3}},
        // rotation.x turns about z.
        {"quarter turn, scale 2",
         true,
         2,
         {static_cast<float>(M_PI) / 2, 0, 0},
         {0, -2, 0, 1, 2, 0, 0, 2, 0, 0, 2, -3}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto legacy = Testing::recordBytesOf([&](RecordWriter& w) {
            w.writeVec3f("origin", {1, 2, 3});
            w.writeVec3f("rotation", c.rotation);
            if (c.withScale)
                w.writeFloat("scale", c.scale);
            // Blocks of length 0 are present but empty, which read accepts; a block left out is
            // refused, as the next test shows.
            w.writeBytes("shapeUnits", nullptr, 0);
            w.writeBytes("actionUnits", nullptr, 0);
        });
        NonrigidModelData old;
        readInto(old, legacy);
        for (std::size_t i = 0; i < 12; ++i)
            EXPECT_NEAR(old.transform.m[i], c.pose[i], 1e-5f) << "entry " << i;
    }
}

TEST(NonrigidModelData, MissingAndRaggedBlocksAreRefused) {
    const float values[] = {1, 2, 3};
    struct Case {
        const char* name;
        std::function<void(RecordWriter&)> fill;
    };
    // Twelve bytes are three whole floats. Ten leave two bytes over, so the last case fails on its
    // action units alone.
    const Case cases[] = {
        {"no shape units", [&](RecordWriter& w) { w.writeBytes("actionUnits", values, 12); }},
        {"no action units", [&](RecordWriter& w) { w.writeBytes("shapeUnits", values, 12); }},
        {"ragged action units",
         [&](RecordWriter& w) {
             w.writeBytes("shapeUnits", values, 12);
             w.writeBytes("actionUnits", values, 10);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        NonrigidModelData data;
        EXPECT_THROW(readInto(data, Testing::recordBytesOf(c.fill)), Exception);
    }
}

TEST(NonrigidModelData, OlderActionUnitVectorsAreRepaired) {
    auto numbered = [](std::size_t n) {
        std::vector<float> v(n);
        for (std::size_t i = 0; i < n; ++i)
            v[i] = static_cast<float>(i);
        return v;
    };
    struct Case {
        std::size_t length;
        std::vector<float> expected;
    };
    // From 12 values on, the value at index 11 is repeated and the rest move up one: 13 values
    // become 14. Length 14 is the exception and stays as it is, as do 0 and 11.
    const Case cases[] = {
        {13, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 11, 12}},
        {14, numbered(14)},
        {0, {}},
        {15, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 11, 12, 13, 14}},
        {11, numbered(11)},  // too short to hold the repeated value
        {12, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 11}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.length);
        NonrigidModelData data;
        data.actionUnits = numbered(c.length);
        Landmarks::fixMissingCandideActionUnits(data);
        EXPECT_EQ(data.actionUnits, c.expected);
    }
}

}  // namespace
}  // namespace BV
