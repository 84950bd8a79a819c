/*
 * Keeps a sparse matrix and a translate vector in a fields struct behind the Object handle,
 * applies them as y = Ax + t, and saves and loads them as a counted binary payload. Transform and
 * builder share the struct's layout, so build() checks the builder's fields and assigns them
 * whole. SparseMatrix::isValid guards both loading and building, because evaluate() indexes by the
 * stored offsets and columns without checking them again. The writer and the reader must keep the
 * same field order.
 */
#include "Src/BrevantTracking/Math/SparseAffineTransform.h"

#include <cstdint>

#include "Src/BrevantTracking/Data/ObjectFields.h"
#include "Src/BrevantTracking/IO/BinaryStream.h"
#include "Src/BrevantTracking/IO/Float16.h"
#include "Src/BrevantTracking/IO/ReadLimits.h"
#include "Src/BrevantTracking/IO/Varint.h"
#include "Src/BrevantTracking/Math/PayloadReading.h"
#include "Src/BrevantTracking/Utilities/Assert.h"

#undef BV_REPORTED_SOURCE
#define BV_REPORTED_SOURCE "Src/BrevantTracking/Math/SparseAffineTransform"  // the name its reports are known by

namespace BV {

template <>
struct ObjectFields<Math::SparseAffineTransform> {
    int inputDimension = 0;
    Math::SparseMatrix matrix;
    std::vector<float> translate;
    // Affects only the payload; evaluate() works on full floats either way. Values saved at half
    // precision may come back rounded.
    bool storeAsFloat16 = false;
};
// The builder fills the same members to copy into what it builds.
template <>
struct ObjectFields<Math::SparseAffineTransformBuilder> : ObjectFields<Math::SparseAffineTransform> {};

}  // namespace BV

namespace BV::Math {

namespace {

using SparseFields = Detail::VirtualObjectFields<SparseAffineTransform>;

SparseFields& fieldsOf(Object const& object) { return Detail::ObjectDetails::fields<SparseFields>(object); }

// Upper limit for a stored count: as many floats as fit in MAX_BYTE_LIST bytes. It applies to
// half-precision lists too, and also bounds the input dimension on loading.
constexpr std::uint64_t MAX_ELEMENTS = IO::ReadLimits::MAX_BYTE_LIST / sizeof(float);

void writeCounted(IO::BinaryStream& stream, std::vector<float> const& values, bool half) {
    // The count goes out even for an empty vector, since the reader expects one before each block.
    IO::writeVarint(stream, values.size());
    if (half) {
        for (float v : values)
            IO::serialize(stream, IO::Float16{}, v);
    } else if (!values.empty()) {
        stream.writeBuffer(values.data(), sizeof(float), values.size());
    }
}

bool readCounted(IO::BinaryStream& stream, std::vector<float>& values, bool half) {
    std::uint64_t count = 0;
    // The count is checked before the block is read, so a corrupt length cannot ask for an
    // oversized vector, and a rejected one leaves values as they were.
    if (!IO::readVarint(stream, count) || count > MAX_ELEMENTS)
        return false;
    values.clear();
    return PayloadReading::readBlock(stream, values, count, half);
}

bool consistent(SparseFields const& f) {
    return f.inputDimension >= 0 && f.matrix.isValid(f.inputDimension) &&
           f.matrix.rows() == static_cast<int>(f.translate.size());
}

}  // namespace

bool SparseMatrix::isValid(int cols) const {
    // Together with the ordering loop below, these end checks keep the offsets between 0 and
    // values.size(). Offsets {0, 2, 2, 3} with three values pass: row 1 is empty and row 2 holds
    // entry 2. The empty test must come first, as front() and back() need an element.
    if (rowOffsets.empty() || rowOffsets.front() != 0 || columnIndices.size() != values.size() ||
        static_cast<std::size_t>(rowOffsets.back()) != values.size())
        return false;
    for (std::size_t i = 1; i < rowOffsets.size(); ++i)
        if (rowOffsets[i] < rowOffsets[i - 1])
            return false;
    for (int column : columnIndices)
        if (column < 0 || column >= cols)
            return false;
    return true;
}

SparseAffineTransform::SparseAffineTransform() {
    Detail::ObjectDetails::emplaceFields<SparseFields>(*this);
    Detail::ObjectDetails::setClass<SparseAffineTransform>(*this);
}

int SparseAffineTransform::inputDimension() const { return fieldsOf(*this).inputDimension; }
int SparseAffineTransform::outputDimension() const { return fieldsOf(*this).matrix.rows(); }
SparseMatrix const& SparseAffineTransform::getLinearPart() const { return fieldsOf(*this).matrix; }
std::span<float const> SparseAffineTransform::getTranslate() const { return fieldsOf(*this).translate; }

void SparseAffineTransform::evaluate(std::span<float const> input, std::span<float> output) const {
    checkSpans(input, output);
    SparseFields const& f = fieldsOf(*this);
    // Each output is written while later rows still read input, so the two spans must not overlap.
    // A row with 2 in column 0 and 3 in column 2 turns input {1, 5, 4} into 14, and a translate of
    // 1 then makes 15.
    for (std::size_t i = 0; i < output.size(); ++i) {
        float s = 0.0f;
        for (int k = f.matrix.rowOffsets[i]; k < f.matrix.rowOffsets[i + 1]; ++k)
            s = s + f.matrix.values[static_cast<std::size_t>(k)] *
                        input[static_cast<std::size_t>(f.matrix.columnIndices[static_cast<std::size_t>(k)])];
        output[i] = s;
    }
    for (std::size_t i = 0; i < output.size(); ++i)
        output[i] += f.translate[i];
}

void SparseAffineTransform::onSerialized(IO::BinaryStream& stream, IO::Formatter&) const {
    SparseFields const& f = fieldsOf(*this);
    std::uint8_t version = 0;
    // Zero is the same single byte as a varint, which is how onDeserialized reads it.
    stream.writeBuffer(&version, 1, 1);
    IO::writeVarint(stream, static_cast<std::uint64_t>(f.inputDimension));
    std::uint8_t half = f.storeAsFloat16 ? 1 : 0;
    stream.writeBuffer(&half, 1, 1);
    IO::writeIntVectorVarint(stream, f.matrix.rowOffsets, f.matrix.columnIndices);
    writeCounted(stream, f.matrix.values, f.storeAsFloat16);
    writeCounted(stream, f.translate, f.storeAsFloat16);
}

bool SparseAffineTransform::onDeserialized(IO::BinaryStream& stream, IO::Formatter&) {
    SparseFields& f = fieldsOf(*this);
    std::uint64_t version = 0;
    std::uint64_t inputDimension = 0;
    std::uint8_t half = 0;
    if (!IO::readVarint(stream, version) || !IO::readVarint(stream, inputDimension) ||
        stream.readBuffer(&half, 1, 1) != 1 || inputDimension > MAX_ELEMENTS)
        return false;
    // Fields are overwritten in place from here on, so after a false return the object can hold a
    // mixture and must not be evaluated.
    f.inputDimension = static_cast<int>(inputDimension);
    f.storeAsFloat16 = half != 0;
    bool ok = IO::readIntVectorVarint(stream, f.matrix.rowOffsets) &&
              IO::readIntVectorVarint(stream, f.matrix.columnIndices) &&
              readCounted(stream, f.matrix.values, f.storeAsFloat16) &&
              readCounted(stream, f.translate, f.storeAsFloat16);
    // Evaluation indexes by the stored offsets and columns, so they must hold together.
    return ok && consistent(f);
}

namespace {
using BuilderFields = Detail::VirtualObjectFields<SparseAffineTransformBuilder>;
ObjectFields<SparseAffineTransform>& builderOf(Object const& object) {
    return Detail::ObjectDetails::fields<BuilderFields>(object);
}
}  // namespace

SparseAffineTransformBuilder::SparseAffineTransformBuilder() : SparseAffineTransformBuilder(0, 0) {}

SparseAffineTransformBuilder::SparseAffineTransformBuilder(int inputDimension, int outputDimension) {
    ObjectFields<SparseAffineTransform>& f = Detail::ObjectDetails::emplaceFields<BuilderFields>(*this);
    Detail::ObjectDetails::setClass<SparseAffineTransformBuilder>(*this);
    f.inputDimension = std::max(inputDimension, 0);
    // The matrix still has no rows: after (3, 2) the translate holds two zeros, and build()
    // refuses until rowOffsets has three entries.
    f.translate.assign(static_cast<std::size_t>(std::max(outputDimension, 0)), 0.0f);
}

SparseMatrix& SparseAffineTransformBuilder::linearPart() const { return builderOf(*this).matrix; }
std::span<float> SparseAffineTransformBuilder::translate() const { return builderOf(*this).translate; }
void SparseAffineTransformBuilder::setStoreAsFloat16(bool value) { builderOf(*this).storeAsFloat16 = value; }

Object SparseAffineTransformBuilder::build() const {
    ObjectFields<SparseAffineTransform> const& f = builderOf(*this);
    if (f.matrix.rows() != static_cast<int>(f.translate.size())) {
        Diagnostics::Detail::Assert{
            "BV::Detail::ObjectDetails::getFields(this)->matrix.rows() == "
            "static_cast<int>(BV::Detail::ObjectDetails::getFields(this)->translate.size())",
            BV_REPORTED_SOURCE, __LINE__, Diagnostics::Levels::REPORT}();
        return Object(None{});
    }
    if (!BV_CHECK_MSG(f.matrix.isValid(f.inputDimension), Diagnostics::Levels::REPORT, "broken sparse rows"))
        return Object(None{});
    SparseAffineTransform transform;
    // Copies the vectors, so later changes through the builder do not reach the transform.
    static_cast<ObjectFields<SparseAffineTransform>&>(fieldsOf(transform)) = f;
    return transform;
}

}  // namespace BV::Math
