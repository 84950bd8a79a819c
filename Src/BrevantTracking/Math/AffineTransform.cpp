/*
 * Applies a dense matrix and a translation to float vectors, and stores and loads the two. The
 * matrix is row-major with one row per output, so a range of outputs is a range of matrix rows,
 * and evaluate() is that range starting at 0. The builder fills the same fields through writable
 * views, and build() copies them into a new transform. Writing and reading must keep the same
 * order of fields.
 */
#include "Src/BrevantTracking/Math/AffineTransform.h"

#include <cblas.h>

#include <cstdint>
#include <mutex>

#include "Src/BrevantTracking/Data/ObjectFields.h"
#include "Src/BrevantTracking/IO/BinaryStream.h"
#include "Src/BrevantTracking/IO/Float16.h"
#include "Src/BrevantTracking/IO/ReadLimits.h"
#include "Src/BrevantTracking/IO/Varint.h"
#include "Src/BrevantTracking/Math/PayloadReading.h"
#include "platform/accel/SerialBlas.h"

namespace BV {

template <>
struct ObjectFields<Math::AffineTransform> {
    int rows = 0;
    int cols = 0;
    // Holds rows × cols values, row after row; translate has one value per row.
    std::vector<float> matrix;
    std::vector<float> translate;
    // Affects only the payload; values in memory stay 32-bit floats.
    bool storeAsFloat16 = false;
};
// The builder fills the same members to copy into what it builds.
template <>
struct ObjectFields<Math::AffineTransformBuilder> : ObjectFields<Math::AffineTransform> {};

}  // namespace BV

namespace BV::Math {

namespace {

using AffineFields = Detail::VirtualObjectFields<AffineTransform>;

AffineFields& fieldsOf(Object const& object) { return Detail::ObjectDetails::fields<AffineFields>(object); }

void writeNumbers(IO::BinaryStream& stream, float const* values, std::size_t count, bool half) {
    if (half) {
        for (std::size_t i = 0; i < count; ++i)
            IO::serialize(stream, IO::Float16{}, values[i]);
    } else if (count) {
        stream.writeBuffer(values, sizeof(float), count);
    }
}

bool readByte(IO::BinaryStream& stream, std::uint8_t& value) { return stream.readBuffer(&value, 1, 1) == 1; }

// Limits rows and cols one by one as well as their product: a product test alone would let 2^32 ×
// 2^32 through, which wraps to 0 in 64 bits.
constexpr std::uint64_t MAX_ELEMENTS = IO::ReadLimits::MAX_BYTE_LIST / sizeof(float);

}  // namespace

AffineTransform::AffineTransform() {
    Detail::ObjectDetails::emplaceFields<AffineFields>(*this);
    Detail::ObjectDetails::setClass<AffineTransform>(*this);
}

int AffineTransform::inputDimension() const { return fieldsOf(*this).cols; }
int AffineTransform::outputDimension() const { return fieldsOf(*this).rows; }
MatrixView<float const> AffineTransform::getLinearPart() const {
    AffineFields const& f = fieldsOf(*this);
    return {f.matrix.data(), f.rows, f.cols};
}
std::span<float const> AffineTransform::getTranslate() const { return fieldsOf(*this).translate; }

void AffineTransform::evaluate(std::span<float const> input, std::span<float> output) const {
    checkSpans(input, output);
    evaluateSubrange(input, output, 0);
}

// Computes output.size() rows beginning at first: with first = 2 and three outputs, rows 2, 3 and
// 4 are used, and the matrix pointer skips 2 × cols values.
void AffineTransform::evaluateSubrange(std::span<float const> input, std::span<float> output, int first) const {
    checkSubrange(input, output, first);
    AffineFields const& f = fieldsOf(*this);
    int count = static_cast<int>(output.size());
    if (count == 0)
        return;
    // BLAS needs a row stride of at least 1, so a transform without inputs skips the call and its
    // result is the translation alone.
    if (f.cols > 0) {
        std::lock_guard<std::mutex> lock(accel::serialBlasLock());
        cblas_sgemv(CblasRowMajor, CblasNoTrans, count, f.cols, 1.0f,
                    f.matrix.data() + static_cast<std::size_t>(first) * f.cols, f.cols, input.data(), 1, 0.0f,
                    output.data(), 1);
    } else {
        std::fill(output.begin(), output.end(), 0.0f);
    }
    for (int i = 0; i < count; ++i)
        output[static_cast<std::size_t>(i)] += f.translate[static_cast<std::size_t>(first + i)];
}

void AffineTransform::onSerialized(IO::BinaryStream& stream, IO::Formatter&) const {
    AffineFields const& f = fieldsOf(*this);
    // The version goes out as a plain byte but is read back as a varint; the two agree for values
    // below 128.
    std::uint8_t head[2] = {1, static_cast<std::uint8_t>(f.storeAsFloat16 ? 1 : 0)};
    stream.writeBuffer(head, 1, 2);
    IO::writeVarint(stream, static_cast<std::uint64_t>(f.rows));
    IO::writeVarint(stream, static_cast<std::uint64_t>(f.cols));
    writeNumbers(stream, f.matrix.data(), f.matrix.size(), f.storeAsFloat16);
    writeNumbers(stream, f.translate.data(), f.translate.size(), f.storeAsFloat16);
}

bool AffineTransform::onDeserialized(IO::BinaryStream& stream, IO::Formatter&) {
    AffineFields& f = fieldsOf(*this);
    std::uint64_t version = 0;
    std::uint8_t half = 0;
    if (!IO::readVarint(stream, version) || !readByte(stream, half))
        return false;
    f.storeAsFloat16 = half != 0;
    std::uint64_t rows = 0;
    std::uint64_t cols = 0;
    f.rows = f.cols = 0;
    f.matrix.clear();
    f.translate.clear();
    if (!IO::readVarint(stream, rows) || !IO::readVarint(stream, cols) || rows > MAX_ELEMENTS || cols > MAX_ELEMENTS ||
        rows * cols > MAX_ELEMENTS)
        return false;
    // Version 0 carries the translation as a last column; without one it is no transform.
    if (version == 0 && cols == 0)
        return false;
    bool ok = PayloadReading::readBlock(stream, f.matrix, rows * cols, f.storeAsFloat16);
    if (!ok) {
        f.matrix.clear();
        return false;
    }
    f.rows = static_cast<int>(rows);
    f.cols = static_cast<int>(cols);
    // Any version other than 0 is read in the current layout, with the translation as a block of
    // its own.
    if (version != 0)
        return PayloadReading::readBlock(stream, f.translate, rows, f.storeAsFloat16);
    // Splits the last column off: two rows of three, 1 2 5 and 3 4 6, become the matrix rows 1 2
    // and 3 4 and the translation 5 6. cols is at least 1 here, so cols - 1 cannot wrap.
    f.translate.assign(rows, 0.0f);
    std::vector<float> linear;
    linear.reserve(rows * (cols - 1));
    for (std::size_t r = 0; r < rows; ++r) {
        float const* row = f.matrix.data() + r * cols;
        linear.insert(linear.end(), row, row + cols - 1);
        f.translate[r] = row[cols - 1];
    }
    // Only now may the matrix be replaced, as row pointed into it during the loop.
    f.matrix = std::move(linear);
    f.cols = static_cast<int>(cols - 1);
    return ok;
}

namespace {
using BuilderFields = Detail::VirtualObjectFields<AffineTransformBuilder>;
ObjectFields<AffineTransform>& builderOf(Object const& object) {
    return Detail::ObjectDetails::fields<BuilderFields>(object);
}
}  // namespace

AffineTransformBuilder::AffineTransformBuilder() : AffineTransformBuilder(0, 0) {}

// Negative sizes count as 0. The numbers start at zero, so an untouched builder gives a transform
// whose outputs are all 0.
AffineTransformBuilder::AffineTransformBuilder(int inputDimension, int outputDimension) {
    ObjectFields<AffineTransform>& f = Detail::ObjectDetails::emplaceFields<BuilderFields>(*this);
    Detail::ObjectDetails::setClass<AffineTransformBuilder>(*this);
    f.rows = std::max(outputDimension, 0);
    f.cols = std::max(inputDimension, 0);
    f.matrix.assign(static_cast<std::size_t>(f.rows) * static_cast<std::size_t>(f.cols), 0.0f);
    f.translate.assign(static_cast<std::size_t>(f.rows), 0.0f);
}

// The view writes straight into the builder's matrix, although the method is const. The
// constructor sizes the matrix once, so filling it through the view never moves it.
MatrixView<float> AffineTransformBuilder::linearPart() const {
    ObjectFields<AffineTransform>& f = builderOf(*this);
    return {f.matrix.data(), f.rows, f.cols};
}
std::span<float> AffineTransformBuilder::translate() const { return builderOf(*this).translate; }
void AffineTransformBuilder::setStoreAsFloat16(bool value) { builderOf(*this).storeAsFloat16 = value; }

Object AffineTransformBuilder::build() const {
    AffineTransform transform;
    // The cast narrows the assignment to the shared members. The vectors are copied, so later
    // writes through the builder's views do not reach the built transform.
    static_cast<ObjectFields<AffineTransform>&>(fieldsOf(transform)) = builderOf(*this);
    return transform;
}

}  // namespace BV::Math
