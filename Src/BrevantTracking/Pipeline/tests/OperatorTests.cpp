/*
 * Checks dense, sparse and two-dimensional linear maps for the values they compute, the exact
 * bytes they store and the input they refuse. Two helpers carry the storage tests: payloadOf turns
 * an object into its bare stored bytes, and readPayload feeds bytes to a new object and reports
 * whether they were accepted. Damaged payloads are made from bytes of a valid one or written out
 * by hand, next to checks that a valid payload loads. The byte strings spell out the stored
 * layout, so a change to a writer or reader that alters the format fails here.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "Src/BrevantTracking/Data/Type.h"
#include "Src/BrevantTracking/IO/BinaryFormatter.h"
#include "Src/BrevantTracking/IO/MemoryStream.h"
#include "Src/BrevantTracking/Math/AffineTransform.h"
#include "Src/BrevantTracking/Math/AffineTransform2D.h"
#include "Src/BrevantTracking/Math/LinearOperator.h"
#include "Src/BrevantTracking/Math/SparseAffineTransform.h"

namespace {

using namespace BV;
using namespace BV::Math;

// Calls the object's own onSerialized through a dynamic view, so a plain Object handle still
// writes the payload of the class it holds. The result is the payload alone, with no class name
// ahead of it, which is why tests can compare it from byte 0.
std::string payloadOf(Object const& object) {
    IO::MemoryStream stream;
    IO::BinaryFormatter formatter;
    Detail::DynamicView view(object);
    view->onSerialized(stream, formatter);
    return std::string(reinterpret_cast<char const*>(stream.data()), stream.size());
}

// Reads the payload into a fresh object of T; false when the reader refuses it.
template <class T>
bool readPayload(std::string const& bytes, T& out) {
    IO::MemoryStream stream(bytes.data(), static_cast<int>(bytes.size()));
    IO::BinaryFormatter formatter;
    // Starting from a default object keeps values of an earlier read out of the result, as several
    // tests reuse one variable for many payloads.
    out = T();
    return out.onDeserialized(stream, formatter);
}

// Raw float bytes in the machine's own order; the expected payloads therefore assume that the
// stored order is the same.
std::string floats(std::vector<float> const& values) {
    return std::string(reinterpret_cast<char const*>(values.data()), values.size() * sizeof(float));
}

TEST(AffineTransform2D, MapsAndComposes) {
    AffineTransform2D<float> identity;
    EXPECT_EQ(identity(Point<float>{3, 4}), (Point<float>{3, 4}));
    // The first two numbers are the translation and the last four the 2 x 2 part, so (1, 2)
    // becomes (1 + 5, 2 + 7).
    AffineTransform2D<float> shift{5, 7, 1, 0, 0, 1};
    EXPECT_EQ(shift(Point<float>{1, 2}), (Point<float>{6, 9}));
    AffineTransform2D<float> scale{1, 0, 2, 0, 0, 3};
    Point<float> p{1, 1};
    // The composed transform applies its argument first: scale takes (1, 1) to (3, 3), then shift
    // gives (8, 10). The other order would give (13, 24).
    EXPECT_EQ(shift.compose(scale)(p), shift(scale(p)));
}

TEST(AffineTransform, BuiltEvaluatesProductPlusTranslateAndSubranges) {
    AffineTransformBuilder builder(3, 2);
    float m[6] = {1, 2, 3, 4, 5, 6};
    // The copy relies on rows lying one after the other without padding: three inputs per row, two
    // rows. LinearOperator below pads its rows, so the same copy would not fit there.
    std::memcpy(builder.linearPart().data, m, sizeof m);
    builder.translate()[0] = 10;
    builder.translate()[1] = 20;
    Polymorphic<Operator<float>> op(builder.build());
    ASSERT_FALSE(op.isNone());
    EXPECT_EQ(op->inputDimension(), 3);
    EXPECT_EQ(op->outputDimension(), 2);
    std::vector<float> in{1, 1, 2}, out(2);
    // Row 0 gives 1 + 2 + 6 + 10 = 19 and row 1 gives 4 + 5 + 12 + 20 = 41.
    op->evaluate(in, out);
    EXPECT_EQ(out, (std::vector<float>{19, 41}));
    std::vector<float> second(1);
    // The last argument is the first output row and the size of the output span is the number of
    // rows, so this computes row 1 alone. Start 2 with one row, tried below, runs past the two
    // rows and throws.
    op->evaluateSubrange(in, second, 1);
    EXPECT_EQ(second[0], 41);
    // Later builder changes do not reach the built transform.
    builder.translate()[0] = 0;
    op->evaluate(in, out);
    EXPECT_EQ(out[0], 19);
    std::vector<float> wrong(3);
    EXPECT_THROW(op->evaluate(in, wrong), std::invalid_argument);
    EXPECT_THROW(op->evaluateSubrange(in, second, 2), std::invalid_argument);
}

TEST(AffineTransform, PayloadBytesAndVersions) {
    AffineTransformBuilder builder(1, 1);
    builder.linearPart().at(0, 0) = 2;
    builder.translate()[0] = 3;
    std::string plain = payloadOf(builder.build());
    // The four header bytes are version 1, the float16 flag, rows and columns; the matrix and then
    // the translation follow. The length is passed to std::string because the zero byte would
    // otherwise end the literal.
    EXPECT_EQ(plain, std::string("\x01\x00\x01\x01", 4) + floats({2, 3}));
    builder.setStoreAsFloat16(true);
    std::string half = payloadOf(builder.build());
    // The header keeps its size and the two values shrink to two bytes each. Both 2 and 3 are
    // exact in half precision, so the values read back can be compared for equality.
    EXPECT_EQ(half.size(), 4u + 2 * 2);

    AffineTransform back;
    ASSERT_TRUE(readPayload(half, back));
    EXPECT_EQ(back.getLinearPart().at(0, 0), 2);
    EXPECT_EQ(back.getTranslate()[0], 3);

    // 200 rows take two varint bytes.
    std::string wide = payloadOf(AffineTransformBuilder(0, 200).build());
    // 200 is 1 * 128 + 72, so the low seven bits go first with the continuation bit set (0xC8),
    // then 0x01. The zero after them is the column count.
    EXPECT_EQ(wide.substr(2, 3), std::string("\xC8\x01\x00", 3));

    // Version 0: the last column is the translation.
    std::string v0 = std::string("\x00\x00\x02\x04", 4) + floats({1, 2, 3, 9, 4, 5, 6, 8});
    // The stored column count 4 includes the translation, so the input dimension becomes 3. The
    // rows are 1 2 3 | 9 and 4 5 6 | 8.
    ASSERT_TRUE(readPayload(v0, back));
    EXPECT_EQ(back.inputDimension(), 3);
    EXPECT_EQ(back.getLinearPart().at(1, 2), 6);
    EXPECT_EQ(std::vector<float>(back.getTranslate().begin(), back.getTranslate().end()), (std::vector<float>{9, 8}));
}

TEST(AffineTransform, BadPayloadsAreRefused) {
    // One row and two columns: 4 header bytes, 8 of matrix and 4 of translation. Cutting at 8
    // bytes leaves one of the two matrix values, and dropping the last byte leaves the translation
    // incomplete.
    std::string good = std::string("\x01\x00\x01\x02", 4) + floats({1, 2, 3});
    struct Case {
        char const* what;
        std::string bytes;
    };
    Case const cases[] = {
        {"empty", ""},
        {"no flag", good.substr(0, 1)},
        {"no cols", good.substr(0, 3)},
        {"cut matrix", good.substr(0, 8)},
        {"cut translate", good.substr(0, good.size() - 1)},
        {"version 0 without columns", std::string("\x00\x00\x01\x00", 4)},
        {"huge rows", std::string("\x01\x00\xFF\xFF\xFF\xFF\x0F\x01", 8)},
    };
    // The huge row count is a five-byte varint for 0xFFFFFFFF with no data behind it; the reader
    // has to return false for it, not throw. Version 0 with no columns has none to take the
    // translation from.
    for (Case const& c : cases) {
        AffineTransform t;
        EXPECT_FALSE(readPayload(c.bytes, t)) << c.what;
    }
    AffineTransform t;
    // The undamaged bytes load, so the refusals above come from the damage and not from the base
    // payload.
    EXPECT_TRUE(readPayload(good, t));
}

TEST(LinearOperator, PaddedRowsPayloadAndEvaluation) {
    std::vector<float> m(15);
    for (int i = 0; i < 15; ++i)
        m[static_cast<std::size_t>(i)] = static_cast<float>(i + 1);
    LinearOperator<float> op(m.data(), 3, 5);
    // Five floats per row are padded to eight, and the double operator further down pads three to
    // four; both rows take 32 bytes. Column 5 is padding and has to read as zero.
    EXPECT_EQ(op.getMatrix().stride(), 8);
    EXPECT_EQ(op.getMatrix().at(0, 5), 0.0f);
    std::string bytes = payloadOf(op);
    // Padding is not stored: two int32 sizes and 3 * 5 floats make 68 bytes.
    EXPECT_EQ(bytes.size(), 8u + 15 * 4);
    LinearOperator<float> back;
    ASSERT_TRUE(readPayload(bytes, back));
    // Picks the first and last column: 1 + 5, 6 + 10 and 11 + 15. A reader that mistook the stride
    // for the column count would give other sums.
    std::vector<float> in{1, 0, 0, 0, 1}, out(3);
    back.evaluate(in, out);
    EXPECT_EQ(out, (std::vector<float>{6, 16, 26}));

    // A cut stream is a failed read, not a matrix of silent zeros.
    EXPECT_FALSE(readPayload(bytes.substr(0, bytes.size() - 4), back));
    // Columns −1 and rows 1. The column count comes first here, while AffineTransform stores rows
    // first.
    std::string negative = std::string("\xFF\xFF\xFF\xFF\x01\x00\x00\x00", 8);
    EXPECT_FALSE(readPayload(negative, back));

    // The double operator is filled by its payload only: int32 cols 3, rows 1, three float64.
    std::vector<double> md{1, 2, 3};
    std::string doubles = std::string("\x03\x00\x00\x00\x01\x00\x00\x00", 8) +
                          std::string(reinterpret_cast<char const*>(md.data()), md.size() * sizeof(double));
    LinearOperator<double> dop;
    ASSERT_TRUE(readPayload(doubles, dop));
    EXPECT_EQ(dop.getMatrix().stride(), 4);
    EXPECT_EQ(payloadOf(dop), doubles);
    std::vector<double> din{1, 1, 1}, dout(1);
    dop.evaluate(din, dout);
    EXPECT_EQ(dout[0], 6);
}

TEST(LinearOperator, PointsMultiplyAsComplexNumbers) {
    // The point (0, 1) stands for the imaginary unit: i * (2 + 3i) = −3 + 2i. A componentwise
    // product would give (0, 3).
    Point<float> i{0, 1};
    LinearOperator<Point<float>> op(&i, 1, 1);
    std::vector<Point<float>> in{{2, 3}}, out(1);
    op.evaluate(in, out);
    EXPECT_EQ(out[0], (Point<float>{-3, 2}));
    LinearOperator<Point<float>> back;
    ASSERT_TRUE(readPayload(payloadOf(op), back));
    EXPECT_EQ(back.getMatrix().at(0, 0), i);
}

// Compressed rows: row r owns the entries from rowOffsets[r] up to rowOffsets[r + 1]. Row 0 has 2
// at column 1 and 3 at column 0, deliberately valid though the columns are not ascending, and row
// 1 is empty.
SparseAffineTransformBuilder exampleSparse() {
    SparseAffineTransformBuilder builder(2, 2);
    builder.linearPart().rowOffsets = {0, 2, 2};
    builder.linearPart().columnIndices = {1, 0};
    builder.linearPart().values = {2, 3};
    builder.translate()[0] = 1;
    builder.translate()[1] = 1;
    return builder;
}

TEST(SparseAffineTransform, EvaluatesAndRoundTrips) {
    Object built = exampleSparse().build();
    auto sparse = object_cast<SparseAffineTransform>(built);
    ASSERT_FALSE(sparse.isNone());
    std::vector<float> in{10, 20}, out(2);
    // Row 0 is 2 * 20 + 3 * 10 + 1 = 71; the empty row 1 leaves just its translation, 1.
    sparse.evaluate(in, out);
    EXPECT_EQ(out, (std::vector<float>{71, 1}));
    SparseAffineTransform back;
    ASSERT_TRUE(readPayload(payloadOf(sparse), back));
    back.evaluate(in, out);
    EXPECT_EQ(out, (std::vector<float>{71, 1}));
}

TEST(SparseAffineTransform, BrokenInvariantsAreRefused) {
    SparseAffineTransformBuilder rows = exampleSparse();
    // Four offsets describe three rows against two translation values, so build returns none and
    // reports the failed condition on stderr. Capture has to start before build, and the report is
    // searched for the literal text of the condition, so rewording that expression fails the test.
    rows.linearPart().rowOffsets = {0, 1, 2, 2};
    testing::internal::CaptureStderr();
    EXPECT_TRUE(rows.build().isNone());
    std::string report = testing::internal::GetCapturedStderr();
    EXPECT_NE(report.find("Expression: BV::Detail::ObjectDetails::getFields(this)->matrix.rows() == "
                          "static_cast<int>(BV::Detail::ObjectDetails::getFields(this)->translate.size())"),
              std::string::npos)
        << report;
    SparseAffineTransformBuilder column = exampleSparse();
    // Two inputs allow columns 0 and 1, so 2 is one too far.
    column.linearPart().columnIndices = {1, 2};
    EXPECT_TRUE(column.build().isNone());

    std::string good = payloadOf(exampleSparse().build());
    // Header: version, input dimension, flag; then offsets count 3, 0 2 2, columns 2, 1 0.
    ASSERT_EQ(good.substr(0, 10), std::string("\x00\x02\x00\x03\x00\x02\x02\x02\x01\x00", 10));
    // Each call copies the valid payload and changes one byte, so damage does not add up between
    // cases. The offsets 4 to 6 are the row offsets, 8 is the first column index, and size − 9 is
    // the translation count ahead of its two floats.
    auto patched = [&](std::size_t at, char byte) {
        std::string b = good;
        b[at] = byte;
        return b;
    };
    struct Case {
        char const* what;
        std::string bytes;
    };
    Case const cases[] = {
        {"cut in columns", good.substr(0, 9)},
        {"cut in translate", good.substr(0, good.size() - 1)},
        {"offsets not from 0", patched(4, 1)},
        {"offsets decrease", patched(5, 3)},
        {"offsets end short", patched(6, 1)},
        {"column beyond input", patched(8, 2)},
        {"translate per row", patched(good.size() - 9, 1)},
    };
    for (Case const& c : cases) {
        SparseAffineTransform t;
        EXPECT_FALSE(readPayload(c.bytes, t)) << c.what;
    }
}

TEST(Operators, CreatableByClassName) {
    for (char const* name :
         {"BV::Math::AffineTransform", "BV::Math::LinearOperator<float>", "BV::Math::LinearOperator<double>",
          "BV::Math::LinearOperator<BV::Point<float> >", "BV::Math::SparseAffineTransform"}) {
        // Instances are made from the registered name alone, so the spelling has to match exactly,
        // including the space in "> >". The element type decides which Operator base the instance
        // has, hence the three alternatives.
        Object made = Type::fromName(name).createInstance();
        EXPECT_TRUE(isInstance<Operator<float>>(made) || isInstance<Operator<double>>(made) ||
                    isInstance<Operator<Point<float>>>(made))
            << name;
    }
    // The base is abstract: what is no operator gives none to evaluate through.
    EXPECT_TRUE(Polymorphic<Operator<float>>(String("x")).isNone());
    Polymorphic<Operator<float>> dense(Type::fromName("BV::Math::AffineTransform").createInstance());
    ASSERT_FALSE(dense.isNone());
    EXPECT_EQ(dense->inputDimension(), 0);
}

}  // namespace
