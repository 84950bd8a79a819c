// The stored form of the ERT16 regressor. Ten versions: 0-3 keep float thresholds
// (plain form E, packed form D), 4-7 16-bit thresholds (plain A, packed B), 6 on add
// the shape-features operator, 8 and 9 flags for a half-precision units transform and
// Rice-coded thresholds (form C).

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "Src/BrevantTracking/IO/Float16.h"
#include "Src/BrevantTracking/IO/Formatter.h"
#include "Src/BrevantTracking/IO/ReadLimits.h"
#include "Src/BrevantTracking/IO/Varint.h"
#include "Src/BrevantTracking/Math/PayloadReading.h"
#include "Src/BrevantTracking/Regressors/internal/Ert16Model.h"
#include "Src/BrevantTracking/Tracking/Features/FeaturePointEncoders/AnchorOffsetPointEncoder.h"
#include "Src/BrevantTracking/Tracking/ShapeRegressors/Ert16/BitStream.h"
#include "Src/BrevantTracking/Tracking/ShapeRegressors/Ert16/Ert16Regressor.h"
#include "Src/BrevantTracking/Utilities/Assert.h"

namespace BV {

using Detail::BitReader;
using Detail::BitWriter;
using Detail::Ert16Fields;

namespace {

// Gives mutable fields even for a const object. onSerialized binds them as const, while
// onDeserialized fills the model through them.
Ert16Fields& fieldsOf(Object const& object) { return Detail::ObjectDetails::fields<Ert16Fields>(object); }

// The form decides how a node is laid out. Plain forms store whole fields, while packed ones go
// through the bit stream with 10-bit feature indices and Rice-coded leaves. The legacy pair stores
// thresholds as floats, and PackedCoded stores them as zigzag Rice codes.
enum class Form { Plain, Packed, PackedCoded, LegacyPacked, LegacyPlain };

constexpr std::int32_t HIGHEST_VERSION = 9;
constexpr std::uint64_t MAX_ELEMENTS = IO::ReadLimits::MAX_BYTE_LIST / sizeof(float);
constexpr char const* PACKED_INDEX_ERROR = "ERT16 feature index too large for a packed form.";

// Versions 0 and 3 are LegacyPlain, 1 and 2 LegacyPacked. From 4 up, coded wins over the parity,
// which otherwise makes even versions Plain and odd ones Packed. The writer passes coded only for
// version 9, but the reader passes the stored flag, so a version 9 stream with a zero flag is read
// as Packed.
Form formOf(std::int32_t version, bool coded) {
    if (version < 4)
        return version == 1 || version == 2 ? Form::LegacyPacked : Form::LegacyPlain;
    if (coded)
        return Form::PackedCoded;
    return version % 2 ? Form::Packed : Form::Plain;
}

bool packed(Form form) { return form == Form::Packed || form == Form::PackedCoded || form == Form::LegacyPacked; }

// Hands over the value's bytes as they lie in memory, so the stored layout follows the host's byte
// order.
template <class T>
void put(IO::BinaryStream& stream, T value) {
    stream.writeBuffer(&value, sizeof(T), 1);
}
template <class T>
bool get(IO::BinaryStream& stream, T& value) {
    return stream.readBuffer(&value, sizeof(T), 1) == 1;
}

// Bounding each factor first keeps huge sizes out of the product, where 2^32 × 2^32 would wrap to
// 0 and pass.
bool sizeFits(std::uint64_t rows, std::uint64_t cols) {
    return rows <= MAX_ELEMENTS && cols <= MAX_ELEMENTS && rows * cols <= MAX_ELEMENTS;
}

// Legacy thresholds: floor to 32 bits, keep the low 16.
std::int16_t legacyThreshold(float threshold) {
    // Floor rounds towards minus infinity, so −0.5 becomes −1. Keeping the low 16 bits wraps
    // instead of saturating: 40000 becomes −25536.
    double floored = std::floor(static_cast<double>(threshold));
    std::int32_t whole = 0;
    // Converting an out-of-range double to an integer is undefined, so such values are pinned to
    // the 32-bit limits first. Their low halves then give −1 for a huge positive threshold and 0
    // for a huge negative one. NaN fails every comparison and stays 0.
    if (floored >= -2147483648.0 && floored <= 2147483647.0)
        whole = static_cast<std::int32_t>(floored);
    else if (floored > 0)
        whole = std::numeric_limits<std::int32_t>::max();
    else if (floored < 0)
        whole = std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(static_cast<std::uint32_t>(whole) & 0xFFFFu));
}

// Expects row-major values without padding, at least rows × cols of them. Rows are copied one at a
// time because the padded matrix may keep them further apart than cols elements.
Math::PaddedMatrix<short> leavesFrom(std::vector<short> const& values, int rows, int cols) {
    Math::PaddedMatrix<short> leaves;
    Math::initPaddedInt16Matrix(leaves, rows, cols);
    if (cols == 0)
        return leaves;
    for (int r = 0; r < rows; ++r)
        std::memcpy(leaves.row(r), values.data() + static_cast<std::size_t>(r) * static_cast<std::size_t>(cols),
                    static_cast<std::size_t>(cols) * sizeof(short));
    return leaves;
}

// ---- units transform ----

void writeUnits(IO::BinaryStream& stream, Math::PaddedMatrix<float> const& u, bool quantized) {
    // The plain form is two 32-bit sizes and then the floats, written row by row so that row
    // padding stays out of the stream.
    if (!quantized) {
        put<std::int32_t>(stream, u.rows());
        put<std::int32_t>(stream, u.cols());
        for (int r = 0; r < u.rows(); ++r)
            stream.writeBuffer(u.row(r), sizeof(float), static_cast<std::size_t>(u.cols()));
        return;
    }
    float sum = 0;
    for (int r = 0; r < u.rows(); ++r)
        for (int c = 0; c < u.cols(); ++c)
            sum += std::fabs(u.at(r, c));
    // This is minus the log of the mean magnitude, so scaling by e to the rounded value brings
    // that mean close to 1 before the values are narrowed to half precision. For a mean of 0.01
    // the log is 4.6, the exponent 5 and the factor about 148.4, which gives a scaled mean of
    // about 1.48.
    float logScale = std::log(static_cast<float>(u.rows() * u.cols()) / sum);
    // Stays in place when the log is not finite, as for an all-zero or empty matrix. The factor
    // then underflows to 0, so an all-zero matrix is stored as zeros.
    std::int32_t exponent = std::numeric_limits<std::int32_t>::min();
    // The bound is the largest float below 2^31, so the cast to a 32-bit integer cannot overflow.
    if (std::isfinite(logScale) && std::fabs(logScale) < 2147483520.0f)
        exponent = static_cast<std::int32_t>(std::round(logScale));
    auto factor = static_cast<float>(std::exp(static_cast<double>(exponent)));
    put<std::int32_t>(stream, exponent);
    IO::writeVarint(stream, static_cast<std::uint64_t>(u.rows()));
    IO::writeVarint(stream, static_cast<std::uint64_t>(u.cols()));
    for (int r = 0; r < u.rows(); ++r)
        for (int c = 0; c < u.cols(); ++c)
            IO::serialize(stream, IO::Float16{}, u.at(r, c) * factor);
}

// Reads into locals and moves the result into u at the end, so u is unchanged when this returns
// false.
bool readUnits(IO::BinaryStream& stream, Math::PaddedMatrix<float>& u, bool quantized) {
    std::uint64_t rows = 0, cols = 0;
    std::int32_t exponent = 0;
    if (quantized) {
        if (!get(stream, exponent) || !IO::readVarint(stream, rows) || !IO::readVarint(stream, cols))
            return false;
    } else {
        std::int32_t r = 0, c = 0;
        // Negative sizes must be refused before they are widened to unsigned, where they would
        // turn into huge counts.
        if (!get(stream, r) || !get(stream, c) || r < 0 || c < 0)
            return false;
        rows = static_cast<std::uint64_t>(r);
        cols = static_cast<std::uint64_t>(c);
    }
    if (!sizeFits(rows, cols))
        return false;
    std::vector<float> values;
    if (!Math::PayloadReading::readBlock(stream, values, rows * cols, quantized))
        return false;
    Math::PaddedMatrix<float> matrix;
    Math::initPaddedFloatMatrix(matrix, static_cast<int>(rows), static_cast<int>(cols));
    float scale = 1;
    if (quantized) {
        // Negating as unsigned avoids the signed overflow of the minimum value, which maps to
        // itself and again gives a scale of 0. An exponent of 5 gives e^−5, undoing the writer's
        // factor.
        auto negated = static_cast<std::int32_t>(0u - static_cast<std::uint32_t>(exponent));
        scale = static_cast<float>(std::exp(static_cast<double>(negated)));
    }
    for (std::size_t r = 0; r < rows; ++r)
        for (std::size_t c = 0; c < cols; ++c)
            matrix.at(static_cast<int>(r), static_cast<int>(c)) = values[r * cols + c] * scale;
    u = std::move(matrix);
    return true;
}

// ---- forests ----

void writePlainForest(IO::BinaryStream& stream, std::vector<Ert16Tree> const& forest, bool legacy) {
    put<std::int32_t>(stream, static_cast<std::int32_t>(forest.size()));
    for (Ert16Tree const& tree : forest) {
        put<std::int32_t>(stream, static_cast<std::int32_t>(tree.nodes.size()));
        for (Ert16Node const& node : tree.nodes) {
            put(stream, node.featureA);
            put(stream, node.featureB);
            // A 16-bit threshold is exact as a float, so legacyThreshold returns the same number
            // when the forest is read back.
            if (legacy)
                put(stream, static_cast<float>(node.threshold));
            else
                put(stream, node.threshold);
        }
        put<std::int32_t>(stream, tree.leaves.rows());
        put<std::int32_t>(stream, tree.leaves.cols());
        for (int r = 0; r < tree.leaves.rows(); ++r)
            stream.writeBuffer(tree.leaves.row(r), sizeof(short), static_cast<std::size_t>(tree.leaves.cols()));
    }
}

void writePackedForest(IO::BinaryStream& stream, std::vector<Ert16Tree> const& forest, Form form) {
    // A single writer spans the whole forest, so trees and nodes follow each other without byte
    // alignment. Only the finish at the end pads.
    BitWriter bits(stream);
    bits.writeVarint(forest.size());
    for (Ert16Tree const& tree : forest) {
        bits.writeVarint(tree.nodes.size());
        for (Ert16Node const& node : tree.nodes) {
            // write keeps only the low 10 bits, so a larger index would be changed silently.
            // onSerialized therefore runs packedIndicesFit before it calls this.
            bits.write(node.featureA, 10);
            bits.write(node.featureB, 10);
            if (form == Form::PackedCoded) {
                // Zigzag gives values near zero small codes whatever their sign: −3 becomes 5,
                // which Rice stores in 6 bits.
                bits.writeRice(Detail::zigzag(node.threshold));
            } else if (form == Form::LegacyPacked) {
                auto threshold = static_cast<float>(node.threshold);
                std::uint32_t pattern = 0;
                std::memcpy(&pattern, &threshold, 4);
                // Four bytes, lowest first, fill the same bits as one 32-bit field, which is how
                // readPackedForest takes them.
                for (int b = 0; b < 4; ++b)
                    bits.write((pattern >> (8 * b)) & 0xFF, 8);
            } else {
                bits.write(static_cast<std::uint16_t>(node.threshold), 16);
            }
        }
        bits.writeVarint(static_cast<std::uint64_t>(tree.leaves.rows()));
        bits.writeVarint(static_cast<std::uint64_t>(tree.leaves.cols()));
        for (int r = 0; r < tree.leaves.rows(); ++r)
            for (int c = 0; c < tree.leaves.cols(); ++c)
                bits.writeRice(Detail::zigzag(tree.leaves.at(r, c)));
    }
    bits.finish();
}

// Trees are appended as they are read, so a false return leaves the forest holding the trees so
// far, the last perhaps incomplete.
bool readPlainForest(IO::BinaryStream& stream, std::vector<Ert16Tree>& forest, bool legacy) {
    std::int32_t trees = 0;
    if (!get(stream, trees) || trees < 0)
        return false;
    forest.clear();
    for (std::int32_t t = 0; t < trees; ++t) {
        Ert16Tree& tree = forest.emplace_back();
        std::int32_t nodes = 0;
        if (!get(stream, nodes) || nodes < 0)
            return false;
        std::vector<unsigned char> raw;
        // Two 16-bit indices plus a float or a 16-bit threshold. In the shorter layout node 3
        // starts at byte 18, with its threshold at byte 22. The memcpy calls below do not depend
        // on alignment.
        std::size_t nodeBytes = legacy ? 8 : 6;
        if (!IO::readChunked(stream, raw, static_cast<std::size_t>(nodes) * nodeBytes))
            return false;
        // Sized only after the node bytes have arrived, so a count larger than the stream can back
        // fails before this allocation.
        tree.nodes.resize(static_cast<std::size_t>(nodes));
        for (std::size_t i = 0; i < tree.nodes.size(); ++i) {
            unsigned char const* at = raw.data() + i * nodeBytes;
            std::memcpy(&tree.nodes[i].featureA, at, 2);
            std::memcpy(&tree.nodes[i].featureB, at + 2, 2);
            if (legacy) {
                float threshold = 0;
                std::memcpy(&threshold, at + 4, 4);
                tree.nodes[i].threshold = legacyThreshold(threshold);
            } else {
                std::memcpy(&tree.nodes[i].threshold, at + 4, 2);
            }
        }
        std::int32_t rows = 0, cols = 0;
        if (!get(stream, rows) || !get(stream, cols) || rows < 0 || cols < 0 ||
            !sizeFits(static_cast<std::uint64_t>(rows), static_cast<std::uint64_t>(cols)))
            return false;
        std::vector<short> values;
        if (!Math::PayloadReading::readBlock(stream, values,
                                             static_cast<std::uint64_t>(rows) * static_cast<std::uint64_t>(cols)))
            return false;
        tree.leaves = leavesFrom(values, rows, cols);
    }
    return true;
}

bool readPackedForest(IO::BinaryStream& stream, std::vector<Ert16Tree>& forest, Form form) {
    BitReader bits(stream);
    std::uint64_t trees = 0;
    // Keeps the count within the range of the 32-bit signed one in the plain form.
    if (!bits.readVarint(trees) || trees > 0x7FFFFFFF)
        return false;
    forest.clear();
    for (std::uint64_t t = 0; t < trees; ++t) {
        Ert16Tree& tree = forest.emplace_back();
        std::uint64_t nodes = 0;
        if (!bits.readVarint(nodes) || nodes > 0x7FFFFFFF)
            return false;
        // Nodes are added one by one rather than sized from the count, so a false count costs no
        // more memory than the stream has bits for.
        for (std::uint64_t i = 0; i < nodes; ++i) {
            std::uint32_t a = 0, b = 0, threshold = 0;
            if (!bits.read(10, a) || !bits.read(10, b))
                return false;
            Ert16Node node{static_cast<std::uint16_t>(a), static_cast<std::uint16_t>(b), 0};
            if (form == Form::PackedCoded) {
                std::uint16_t coded = 0;
                if (!bits.readRice(coded))
                    return false;
                node.threshold = Detail::unzigzag(coded);
            } else if (form == Form::LegacyPacked) {
                // The float's bit pattern comes as one field and goes through the same floor and
                // wrap as in the plain legacy form.
                if (!bits.read(32, threshold))
                    return false;
                float value = 0;
                std::memcpy(&value, &threshold, 4);
                node.threshold = legacyThreshold(value);
            } else {
                if (!bits.read(16, threshold))
                    return false;
                node.threshold = static_cast<std::int16_t>(static_cast<std::uint16_t>(threshold));
            }
            tree.nodes.push_back(node);
        }
        std::uint64_t rows = 0, cols = 0;
        if (!bits.readVarint(rows) || !bits.readVarint(cols) || !sizeFits(rows, cols))
            return false;
        std::vector<short> values;
        // The leaves are Rice-coded whichever packed form holds the thresholds, and they too grow
        // only as codes arrive.
        for (std::uint64_t k = 0; k < rows * cols; ++k) {
            std::uint16_t coded = 0;
            if (!bits.readRice(coded))
                return false;
            values.push_back(Detail::unzigzag(coded));
        }
        tree.leaves = leavesFrom(values, static_cast<int>(rows), static_cast<int>(cols));
    }
    return true;
}

bool packedIndicesFit(std::vector<Ert16Tree> const& forest) {
    for (Ert16Tree const& tree : forest)
        for (Ert16Node const& node : tree.nodes)
            if (node.featureA >= Ert16Limits::PACKED_FEATURE_LIMIT ||
                node.featureB >= Ert16Limits::PACKED_FEATURE_LIMIT)
                return false;
    return true;
}

}  // namespace

// Every check that can refuse the model comes before the first put, so a refused model adds
// nothing to the stream. The version is the model's own field, so a loaded model is written back
// in the version it came from.
void Ert16Regressor::onSerialized(IO::BinaryStream& stream, IO::Formatter& formatter) const {
    Ert16Fields const& f = fieldsOf(*this);
    std::int32_t version = f.version;
    if (version < 0 || version > HIGHEST_VERSION) {
        formatter.setInvalidFormatError();
        return;
    }
    // Version 8 writes both flags as 0, and version 9 writes both as 1.
    bool last = version == HIGHEST_VERSION;
    Form form = formOf(version, last);
    if (packed(form) && !packedIndicesFit(f.forest)) {
        formatter.setLastError(PACKED_INDEX_ERROR);
        return;
    }
    // Versions 0 and 1 store the anchor block bare, without the formatter's object form, so they
    // can hold only this one encoding type.
    AnchorOffsetPointEncoding anchors = object_cast<AnchorOffsetPointEncoding>(f.featurePointEncodingPtr);
    if (version < 2) {
        if (!BV_CHECK_TEXT(!anchors.isNone(), "encoding != none", Diagnostics::Levels::REPORT)) {
            formatter.setInvalidFormatError();
            return;
        }
    }
    put(stream, version);
    formatter.serialize(stream, f.meanShape);
    if (version >= 8)
        put<std::uint8_t>(stream, last ? 1 : 0);
    writeUnits(stream, f.unitsTransform, last);
    if (version >= 8)
        put<std::uint8_t>(stream, last ? 1 : 0);
    if (form == Form::Plain || form == Form::LegacyPlain)
        writePlainForest(stream, f.forest, form == Form::LegacyPlain);
    else
        writePackedForest(stream, f.forest, form);
    if (version >= 2)
        formatter.serialize(stream, f.featurePointEncodingPtr);
    else
        anchors.onSerialized(stream, formatter);
    if (!f.forest.empty()) {
        // Exactly the bytes the reader expects: one per unit past the mapped ones.
        std::vector<std::uint8_t> extra(f.additionalUnitIndices);
        // Leaves of 10 columns over a transform of 8 give 2 bytes. A longer list is cut, a shorter
        // one is filled with zeros, and the max stops a negative difference from becoming a huge
        // size. The first tree's width stands for the whole forest.
        extra.resize(static_cast<std::size_t>(std::max(0, f.forest.front().leaves.cols() - f.unitsTransform.cols())));
        stream.writeBuffer(extra.data(), 1, extra.size());
    }
    if (version >= 6)
        formatter.serialize(stream, f.shapeFeaturesOperatorPtr);
}

// Fields are replaced as they are read, so a false return can leave the model partly overwritten.
// The read order must mirror onSerialized exactly, because later sections depend on earlier ones:
// the version selects the layout, and the forest and transform give the number of extra indices.
bool Ert16Regressor::onDeserialized(IO::BinaryStream& stream, IO::Formatter& formatter) {
    Ert16Fields& f = fieldsOf(*this);
    std::int32_t version = 0;
    if (!get(stream, version) || version < 0 || version > HIGHEST_VERSION)
        return false;
    f.version = version;
    f.meanShape = object_cast<Shape2D>(formatter.deserialize(stream));
    if (formatter.hasLastError())
        return false;
    // Below version 8 no flags are stored. The zeros then select the float transform and let the
    // version alone choose the forest's form.
    std::uint8_t unitsFlag = 0, forestFlag = 0;
    if (version >= 8 && !get(stream, unitsFlag))
        return false;
    if (!readUnits(stream, f.unitsTransform, unitsFlag != 0))
        return false;
    if (version >= 8 && !get(stream, forestFlag))
        return false;
    Form form = formOf(version, forestFlag != 0);
    bool forestRead = form == Form::Plain || form == Form::LegacyPlain
                          ? readPlainForest(stream, f.forest, form == Form::LegacyPlain)
                          : readPackedForest(stream, f.forest, form);
    // Computed before the result is checked, so the group ends describe whatever trees were read
    // even when the forest fails.
    f.depthGroupEnds = Detail::computeErt16DepthGroupEnds(f.forest);
    if (!forestRead)
        return false;

    // A failed encoding is not returned at once: with a non-empty forest, the width check and the
    // zero-filled index list come first.
    bool encodingRead = false;
    if (version >= 2) {
        f.featurePointEncodingPtr = Polymorphic<FeaturePointEncoding>(formatter.deserialize(stream));
        encodingRead = !formatter.hasLastError();
    } else {
        // The bare block is turned into an encoding by makeEncoding, so old versions fill the same
        // field as new ones.
        AnchorOffsetPointEncoding block;
        encodingRead = block.onDeserialized(stream, formatter);
        f.featurePointEncodingPtr = AnchorOffsetPointEncoder::makeEncoding(
            std::vector<std::uint16_t>(block.getAnchorIndices()), std::vector<Point<float>>(block.getPixelOffsets()));
    }
    if (!f.forest.empty()) {
        int extra = f.forest.front().leaves.cols() - f.unitsTransform.cols();
        // Leaves narrower than the transform are refused before the difference is cast to an
        // unsigned size.
        if (extra < 0)
            return false;
        f.additionalUnitIndices.assign(static_cast<std::size_t>(extra), 0);
        if (!encodingRead)
            return false;
        if (stream.readBuffer(f.additionalUnitIndices.data(), 1, f.additionalUnitIndices.size()) !=
            f.additionalUnitIndices.size())
            return false;
    } else if (!encodingRead) {
        return false;
    }
    if (version >= 6) {
        f.shapeFeaturesOperatorPtr = Polymorphic<Math::Operator<float>>(formatter.deserialize(stream));
        if (formatter.hasLastError())
            return false;
    }
    // Comes last because the check takes the whole model, and its answer decides whether the load
    // succeeds.
    return Detail::checkErt16Model(*this);
}

}  // namespace BV
