/*
 * Checks the stored form of Ert16 models for format versions 0 to 9: what the writer emits, what
 * the reader accepts, and that the two agree. Models come from Testing::patchModel or from a
 * builder based on one, go through payloadOf to bytes and through readPayload back to an Object,
 * and are then inspected with Detail::ert16Model. The bit coding of the packed forms is tested
 * apart, by running BitWriter into a memory stream and BitReader over the result. Damaged payloads
 * are made by overwriting known byte offsets, so those cases depend on the field order.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "Src/BrevantTracking/IO/BinaryFormatter.h"
#include "Src/BrevantTracking/IO/MemoryStream.h"
#include "Src/BrevantTracking/Regressors/internal/Ert16Model.h"
#include "Src/BrevantTracking/Regressors/tests/RegressorFixtures.h"
#include "Src/BrevantTracking/Tracking/Features/FeaturePointEncoders/AnchorOffsetPointEncoder.h"
#include "Src/BrevantTracking/Tracking/Features/FeaturePointEncoders/BarycentricPointEncoder.h"
#include "Src/BrevantTracking/Tracking/ShapeRegressors/Ert16/BitStream.h"

namespace {

using namespace BV;
using BV::Testing::bytesOf;

// Runs write against a fresh writer and returns the bytes that reach the stream. finish() has to
// come before the copy, since it emits the last partial word padded with zeros. The parameter is a
// plain function pointer, so lambdas passed here cannot capture.
std::string bitsWritten(void (*write)(Detail::BitWriter&)) {
    IO::MemoryStream stream;
    Detail::BitWriter bits(stream);
    write(bits);
    bits.finish();
    return std::string(reinterpret_cast<char const*>(stream.data()), stream.size());
}

// Bit i of a little-endian word stream.
bool bitAt(std::string const& bytes, std::size_t i) {
    return (static_cast<unsigned char>(bytes[i / 8]) >> (i % 8)) & 1;
}

// Compares forests, unit indices, version and units transform. A failed ASSERT leaves only this
// helper, and the calling test goes on. Sizes are asserted before the loops because the loops
// index both models by the bounds of a. The units get a tolerance because version 9 returns them
// rounded. Mean shape, encoding and operator are not compared here.
void expectSameModel(Ert16Regressor const& a, Ert16Regressor const& b) {
    ASSERT_EQ(Detail::ert16Model(a).forest.size(), Detail::ert16Model(b).forest.size());
    for (std::size_t t = 0; t < Detail::ert16Model(a).forest.size(); ++t) {
        Ert16Tree const& x = Detail::ert16Model(a).forest[t];
        Ert16Tree const& y = Detail::ert16Model(b).forest[t];
        EXPECT_EQ(x.nodes, y.nodes);
        ASSERT_EQ(x.leaves.rows(), y.leaves.rows());
        ASSERT_EQ(x.leaves.cols(), y.leaves.cols());
        for (int r = 0; r < x.leaves.rows(); ++r)
            for (int c = 0; c < x.leaves.cols(); ++c)
                EXPECT_EQ(x.leaves.at(r, c), y.leaves.at(r, c));
    }
    EXPECT_EQ(Detail::ert16Model(a).additionalUnitIndices, Detail::ert16Model(b).additionalUnitIndices);
    EXPECT_EQ(Detail::ert16Model(a).version, Detail::ert16Model(b).version);
    ASSERT_EQ(Detail::ert16Model(a).unitsTransform.rows(), Detail::ert16Model(b).unitsTransform.rows());
    for (int r = 0; r < Detail::ert16Model(a).unitsTransform.rows(); ++r)
        EXPECT_NEAR(Detail::ert16Model(a).unitsTransform.at(r, 0), Detail::ert16Model(b).unitsTransform.at(r, 0),
                    1e-3f);
}

TEST(Ert16Payload, EveryVersionRoundTrips) {
    for (int version = 0; version <= 9; ++version) {
        Ert16Regressor model = Testing::patchModel(version);
        std::string payload = Testing::payloadOf(model);
        EXPECT_EQ(payload.substr(0, 4), bytesOf(std::int32_t{version}));
        Object read = Ert16Regressor();
        ASSERT_TRUE(Testing::readPayload(payload, read)) << "version " << version;
        Ert16Regressor back = object_cast<Ert16Regressor>(read);
        expectSameModel(model, back);
        // Entry d is the index just past the leading trees of depth d. The patch model has one
        // tree, of depth 1, so the first entry is 0 and the others are 1.
        EXPECT_EQ(Detail::ert16Model(back).depthGroupEnds, (std::vector<std::size_t>{0, 1, 1, 1, 1, 1}));
        // Writing the read model again has to give identical bytes, which also covers the parts
        // expectSameModel skips and shows that version 9 rounding settles after one pass.
        EXPECT_EQ(Testing::payloadOf(back), payload) << "version " << version;
        // And it still follows the patch.
        NnInterpolation image = Testing::decoratorOver(Testing::patchPicture(120, 100, {80, 50}, 12));
        Shape2D shape = Testing::squareShape({20, 0, 50, 50});
        ShapeRegressionContext context;
        back.process(image, shape, context);
        // Version 9 keeps the units transform in half precision.
        EXPECT_NEAR(shape.getLandmark2D(0).x, 30 + 20, 0.01f) << "version " << version;
    }
}

TEST(Ert16Payload, LegacyFormsReadFloatThresholdsRoundedDown) {
    // Version 0: form E (8-byte nodes with float thresholds) and the anchor-offset block;
    // version 2: form D (packed, 32-bit float patterns) and an encoding object.
    for (int version : {0, 2}) {
        // The payload is assembled by hand in field order: version, mean shape, units transform,
        // forest, encoding, then the extra unit byte. No operator record follows in these two
        // versions.
        IO::MemoryStream stream;
        IO::BinaryFormatter formatter;
        stream.writeBuffer(&version, 4, 1);
        formatter.serialize(stream, Testing::squareShape({}));
        std::int32_t rows = 10, cols = 1;
        stream.writeBuffer(&rows, 4, 1);
        stream.writeBuffer(&cols, 4, 1);
        std::vector<float> units(10, 0.5f);
        stream.writeBuffer(units.data(), 4, units.size());
        // Features are compared as integers, so for thresholds within 16 bits rounding down keeps
        // the outcome: a difference d satisfies d ≤ 2.9 exactly when d ≤ 2. For −0.5 the result
        // must be −1, because truncating to 0 would let d = 0 pass.
        float thresholds[3] = {-0.5f, 2.9f, -70000.25f};
        std::vector<short> leaves{1, 2, 3, 4, 5, 6, 7, 8};
        if (version == 0) {
            std::int32_t trees = 1, nodes = 3, leafRows = 4, leafCols = 2;
            stream.writeBuffer(&trees, 4, 1);
            stream.writeBuffer(&nodes, 4, 1);
            for (float t : thresholds) {
                std::uint16_t a = 0, b = 1;
                stream.writeBuffer(&a, 2, 1);
                stream.writeBuffer(&b, 2, 1);
                stream.writeBuffer(&t, 4, 1);
            }
            stream.writeBuffer(&leafRows, 4, 1);
            stream.writeBuffer(&leafCols, 4, 1);
            stream.writeBuffer(leaves.data(), 2, leaves.size());
            AnchorOffsetPointEncoder::makeEncoding({4, 4}, {{0, 0}, {1, 0}}).onSerialized(stream, formatter);
        } else {
            Detail::BitWriter bits(stream);
            bits.writeVarint(1);
            bits.writeVarint(3);
            for (float t : thresholds) {
                // A packed node takes 10 + 10 bits of indices and 32 bits of threshold, 52 in all,
                // and the next node follows without padding.
                bits.write(0, 10);
                bits.write(1, 10);
                std::uint32_t pattern = 0;
                std::memcpy(&pattern, &t, 4);
                for (int b = 0; b < 4; ++b)
                    bits.write((pattern >> (8 * b)) & 0xFF, 8);
            }
            bits.writeVarint(4);
            bits.writeVarint(2);
            for (short v : leaves)
                bits.writeRice(Detail::zigzag(v));
            // The encoding goes straight to the stream, so the writer must first emit its last
            // partial word.
            bits.finish();
            formatter.serialize(stream, AnchorOffsetPointEncoder::makeEncoding({4, 4}, {{0, 0}, {1, 0}}));
        }
        // The leaves have two columns and the units transform one, so one output is left over and
        // the reader expects one unit byte.
        std::uint8_t extra = 9;
        stream.writeBuffer(&extra, 1, 1);
        stream.rewind();
        Ert16Regressor model;
        IO::BinaryFormatter reader;
        ASSERT_TRUE(model.onDeserialized(stream, reader)) << "version " << version;
        ASSERT_EQ(Detail::ert16Model(model).forest.size(), 1u);
        std::vector<Ert16Node> const& nodes = Detail::ert16Model(model).forest[0].nodes;
        // floor(−70000.25) = −70001, whose low 16 bits read as −4465.
        EXPECT_EQ(nodes[0].threshold, -1);
        EXPECT_EQ(nodes[1].threshold, 2);
        EXPECT_EQ(nodes[2].threshold, -4465);
        EXPECT_EQ(Detail::ert16Model(model).forest[0].leaves.at(3, 1), 8);
        EXPECT_EQ(Detail::ert16Model(model).additionalUnitIndices, (std::vector<std::uint8_t>{9}));
    }
}

// Rice codes split a value v into q = v >> 5 and r = v & 31: q zeros, a 1, then r in five bits,
// low bit first. From q = 47 on, the zeros stop at 47 and q follows in 16 bits, which bounds a
// code at 69 bits. The checks fix both forms, the boundary between them, padding to 32-bit words,
// and varints.
TEST(Ert16Payload, RiceCodesAndWordPadding) {
    // 0: a terminating 1, then five 0 bits of r.
    EXPECT_EQ(bitsWritten([](Detail::BitWriter& b) { b.writeRice(0); }), bytesOf(std::uint32_t{0b000001}));
    // zigzag(−1) = 1: the 1, then r = 1.
    EXPECT_EQ(Detail::zigzag(-1), 1);
    EXPECT_EQ(Detail::zigzag(1), 2);
    EXPECT_EQ(Detail::zigzag(-2), 3);
    EXPECT_EQ(bitsWritten([](Detail::BitWriter& b) { b.writeRice(Detail::zigzag(-1)); }),
              bytesOf(std::uint32_t{0b000011}));
    // q = 46: 46 zeros, a 1 and 5 bits (52 bits, two words).
    std::string q46 = bitsWritten([](Detail::BitWriter& b) { b.writeRice(46 << 5 | 3); });
    ASSERT_EQ(q46.size(), 8u);
    for (std::size_t i = 0; i < 46; ++i)
        ASSERT_FALSE(bitAt(q46, i));
    EXPECT_TRUE(bitAt(q46, 46));
    EXPECT_TRUE(bitAt(q46, 47) && bitAt(q46, 48) && !bitAt(q46, 49));
    // q = 47: 47 zeros, a 1, q in 16 bits, r in 5 bits.
    std::string q47 = bitsWritten([](Detail::BitWriter& b) { b.writeRice(47 << 5 | 1); });
    EXPECT_TRUE(bitAt(q47, 47));
    std::uint32_t q = 0;
    for (int i = 0; i < 16; ++i)
        q |= static_cast<std::uint32_t>(bitAt(q47, 48 + static_cast<std::size_t>(i))) << i;
    EXPECT_EQ(q, 47u);
    // q fills bits 48 to 63, so r = 1 starts at bit 64.
    EXPECT_TRUE(bitAt(q47, 64));
    // Every 16-bit value reads back.
    std::string all = bitsWritten([](Detail::BitWriter& b) {
        // Steps of 7 sample the range from −32768 to 32766. The first value zigzags to 65535,
        // giving q = 2047, so the long form is read back as well as the short one.
        for (int v = -32768; v < 32768; v += 7)
            b.writeRice(Detail::zigzag(static_cast<std::int16_t>(v)));
    });
    IO::MemoryStream stream(all.data(), static_cast<int>(all.size()));
    Detail::BitReader reader(stream);
    for (int v = -32768; v < 32768; v += 7) {
        std::uint16_t coded = 0;
        ASSERT_TRUE(reader.readRice(coded));
        ASSERT_EQ(Detail::unzigzag(coded), v);
    }
    // Fields ending on a word boundary add no word; one more bit adds one.
    EXPECT_EQ(bitsWritten([](Detail::BitWriter& b) { b.write(0xFFFFFFFFu, 32); }).size(), 4u);
    EXPECT_EQ(bitsWritten([](Detail::BitWriter& b) {
                  b.write(0xFFFFFFFFu, 32);
                  b.write(1, 1);
              }),
              bytesOf(std::uint64_t{0x1FFFFFFFFull}));
    // 128 trees: the count's varint is 0x80 0x01.
    EXPECT_EQ(bitsWritten([](Detail::BitWriter& b) { b.writeVarint(128); }).substr(0, 2), "\x80\x01");
    // A varint padded past ten bytes still reads (groups past 64 bits dropped); one the
    // stream ends inside does not.
    std::string padded = bitsWritten([](Detail::BitWriter& b) {
        // 0x85 carries 5 with the continuation bit set, the eleven 0x80 groups add zeros, and 0x00
        // ends the number after 13 bytes. The 7 written next reads correctly only if the reader
        // consumed exactly those bytes.
        b.write(0x85, 8);
        for (int i = 0; i < 11; ++i)
            b.write(0x80, 8);
        b.write(0x00, 8);
        b.writeVarint(7);
    });
    IO::MemoryStream paddedStream(padded.data(), static_cast<int>(padded.size()));
    Detail::BitReader paddedReader(paddedStream);
    std::uint64_t value = 0;
    ASSERT_TRUE(paddedReader.readVarint(value));
    EXPECT_EQ(value, 5u);
    ASSERT_TRUE(paddedReader.readVarint(value));
    EXPECT_EQ(value, 7u);
    // Eight bytes make two whole words, so the failure comes from the missing last group and not
    // from a truncated word.
    std::string const unended(8, '\x80');
    IO::MemoryStream unendedStream(unended.data(), static_cast<int>(unended.size()));
    Detail::BitReader unendedReader(unendedStream);
    EXPECT_FALSE(unendedReader.readVarint(value));
}

TEST(Ert16Payload, HalfPrecisionUnitsAndTheirZeroScale) {
    Ert16Regressor model = Testing::patchModel(9);
    Ert16Regressor back = object_cast<Ert16Regressor>(Testing::roundTrip(model));
    ASSERT_FALSE(back.isNone());
    EXPECT_NEAR(Detail::ert16Model(back).unitsTransform.at(0, 0), 0.1f, 1e-4f);

    Detail::Ert16RegressorBuilder zero;
    zero.baseOn(model);
    // For an all-zero transform the payload has to contain the smallest 32-bit integer, and the
    // reader must return exact zeros, so this comparison has no tolerance.
    zero.refUnitsTransform() = Math::PaddedMatrix<float>(10, 1);
    std::string payload = Testing::payloadOf(zero.build());
    Object read = Ert16Regressor();
    ASSERT_TRUE(Testing::readPayload(payload, read));
    EXPECT_EQ(Detail::ert16Model(object_cast<Ert16Regressor>(read)).unitsTransform.at(3, 0), 0.0f);
    EXPECT_NE(payload.find(bytesOf(std::numeric_limits<std::int32_t>::min())), std::string::npos);
}

// Index 1024 is 1 << 10, so its low ten bits are 0 and a packed node would come back testing
// feature 0. The writer has to refuse such a model, while the plain form of version 6 has to keep
// the index.
TEST(Ert16Payload, PackedFormsRefuseWideFeatureIndices) {
    // 1100 feature points make index 1024 valid; packed forms keep only 10 bits of it.
    auto wideModel = [](int version) {
        Detail::Ert16RegressorBuilder builder;
        builder.baseOn(Testing::patchModel(version));
        builder.refFeaturePointEncodingPtr() = AnchorOffsetPointEncoder::makeEncoding(
            std::vector<std::uint16_t>(1100, 4), std::vector<Point<float>>(1100, Point<float>{0, 0}));
        builder.refForest()[0].nodes[0].featureA = 1024;
        return object_cast<Ert16Regressor>(builder.build());
    };
    for (int version : {1, 2, 5, 7, 9}) {
        Ert16Regressor model = wideModel(version);
        ASSERT_FALSE(model.isNone());
        IO::MemoryStream stream;
        IO::BinaryFormatter formatter;
        model.onSerialized(stream, formatter);
        EXPECT_TRUE(formatter.hasLastError()) << version;
        // The stream stays empty, so the check has to run before the version is written.
        EXPECT_EQ(stream.size(), 0u) << version;
    }
    // Versions 0 and 1 store only anchor-offset encodings.
    Detail::Ert16RegressorBuilder barycentric;
    barycentric.baseOn(Testing::patchModel(0));
    barycentric.refFeaturePointEncodingPtr() =
        Testing::barycentricEncoding(std::vector<BarycentricEntry>(2, BarycentricEntry{{4, 4, 4}, {0, 0}}));
    Ert16Regressor unwritable = object_cast<Ert16Regressor>(barycentric.build());
    ASSERT_FALSE(unwritable.isNone());
    IO::MemoryStream stream;
    IO::BinaryFormatter formatter;
    unwritable.onSerialized(stream, formatter);
    EXPECT_TRUE(formatter.hasLastError());
    EXPECT_EQ(stream.size(), 0u);

    Ert16Regressor plain = object_cast<Ert16Regressor>(Testing::roundTrip(wideModel(6)));
    ASSERT_FALSE(plain.isNone());
    EXPECT_EQ(Detail::ert16Model(plain).forest[0].nodes[0].featureA, 1024);
}

TEST(Ert16Payload, WrittenPayloadsReadBack) {
    // The reader takes one unit byte per tree output past the units transform, so a stored
    // list of another length is written at that length: the operator record still follows.
    for (std::vector<std::uint8_t> stored : {std::vector<std::uint8_t>{7, 8, 9}, std::vector<std::uint8_t>{}}) {
        Detail::Ert16RegressorBuilder builder;
        builder.baseOn(Testing::patchModel(6));
        builder.refAdditionalUnitIndices() = stored;
        Ert16Regressor model = object_cast<Ert16Regressor>(builder.build());
        ASSERT_FALSE(model.isNone());
        std::string payload = Testing::payloadOf(model);
        EXPECT_EQ(payload.size(), Testing::payloadOf(Testing::patchModel(6)).size()) << stored.size();
        Object read = Ert16Regressor();
        ASSERT_TRUE(Testing::readPayload(payload, read)) << stored.size();
        // One output lies past the units transform: {7, 8, 9} is cut to 7, and the empty list is
        // filled up with 0.
        EXPECT_EQ(Detail::ert16Model(object_cast<Ert16Regressor>(read)).additionalUnitIndices,
                  (std::vector<std::uint8_t>{stored.empty() ? std::uint8_t{0} : stored.front()}));
    }

    // Versions 0 and 1 store the encoding as an anchor-offset block: another encoding is
    // reported and nothing is written.
    for (int version : {0, 1}) {
        Detail::Ert16RegressorBuilder builder;
        builder.baseOn(Testing::patchModel(version));
        builder.refFeaturePointEncodingPtr() =
            Testing::barycentricEncoding(std::vector<BarycentricEntry>(2, BarycentricEntry{{0, 1, 2}, {0.5f, 0.25f}}));
        Ert16Regressor model = object_cast<Ert16Regressor>(builder.build());
        ASSERT_FALSE(model.isNone());
        // Capturing has to start before payloadOf, because the report goes to stderr while the
        // model is written; GetCapturedStderr then ends the capture.
        testing::internal::CaptureStderr();
        EXPECT_TRUE(Testing::payloadOf(model).empty()) << version;
        std::string const report = testing::internal::GetCapturedStderr();
        EXPECT_NE(report.find("Expression: encoding != none\n"), std::string::npos) << report;
        EXPECT_EQ(report.find("Message:"), std::string::npos) << report;
    }
}

TEST(Ert16Payload, RefusedPayloads) {
    // Every cut of every version fails, never crashes.
    for (int version = 0; version <= 9; ++version) {
        std::string payload = Testing::payloadOf(Testing::patchModel(version));
        // The loop stops one byte short of the full payload. Each shorter prefix must fail, so the
        // reader cannot treat a missing last field as optional.
        for (std::size_t cut = 0; cut < payload.size(); ++cut) {
            Object into = Ert16Regressor();
            ASSERT_FALSE(Testing::readPayload(payload.substr(0, cut), into)) << version << " cut " << cut;
        }
    }
    std::string v6 = Testing::payloadOf(Testing::patchModel(6));
    std::string v7 = Testing::payloadOf(Testing::patchModel(7));
    // Offsets of the plain units block after the version and the mean-shape record.
    std::size_t unitsAt = v6.find(bytesOf(std::int32_t{10}) + bytesOf(std::int32_t{1}));
    ASSERT_NE(unitsAt, std::string::npos);
    std::size_t forestAt = unitsAt + 8 + 10 * 4;
    // Overwrites at equal length, so later offsets stay valid; bytes is taken by value and the
    // source payload is unchanged.
    auto patched = [](std::string bytes, std::size_t at, std::string const& with) {
        bytes.replace(at, with.size(), with);
        return bytes;
    };
    struct Case {
        char const* name;
        std::string bytes;
    };
    // From forestAt the layout is tree count (4 bytes), node count (4), one node of 6 bytes
    // beginning with its first feature index, then the leaf rows at forestAt + 14. Feature 2 is
    // refused because the valid indices are 0 and 1. The packed case reuses forestAt, so versions
    // 6 and 7 must agree on the size of what precedes the forest. Its four 0xFF bytes are varint
    // groups of seven ones each, a count of at least 2^28 − 1.
    Case const cases[] = {
        {"version 10", patched(v6, 0, bytesOf(std::int32_t{10}))},
        {"version −1", patched(v6, 0, bytesOf(std::int32_t{-1}))},
        {"negative units rows", patched(v6, unitsAt, bytesOf(std::int32_t{-1}))},
        {"huge units matrix",
         patched(v6, unitsAt, bytesOf(std::int32_t{0x7FFFFFFF}) + bytesOf(std::int32_t{0x7FFFFFFF}))},
        {"negative tree count", patched(v6, forestAt, bytesOf(std::int32_t{-1}))},
        {"huge tree count", patched(v6, forestAt, bytesOf(std::int32_t{0x7FFFFFFF}))},
        {"node count −1", patched(v6, forestAt + 4, bytesOf(std::int32_t{-1}))},
        {"negative leaf rows", patched(v6, forestAt + 8 + 6, bytesOf(std::int32_t{-1}))},
        {"feature index beyond the features", patched(v6, forestAt + 8, bytesOf(std::uint16_t{2}))},
        {"packed: huge tree count", patched(v7, forestAt, "\xFF\xFF\xFF\xFF")},
    };
    for (Case const& c : cases) {
        Object into = Ert16Regressor();
        EXPECT_FALSE(Testing::readPayload(c.bytes, into)) << c.name;
    }
    // An empty forest has no additional unit bytes.
    Detail::Ert16RegressorBuilder empty;
    empty.baseOn(Testing::patchModel(6));
    empty.refForest().clear();
    std::string emptyPayload = Testing::payloadOf(empty.build());
    Object emptyRead = Ert16Regressor();
    ASSERT_TRUE(Testing::readPayload(emptyPayload, emptyRead));
    // The one tree (count, node count, node, rows, cols, four values) and its extra unit byte.
    EXPECT_EQ(emptyPayload.size(), v6.size() - (4 + 6 + 8 + 2 * 4) - 1);
}

}  // namespace
