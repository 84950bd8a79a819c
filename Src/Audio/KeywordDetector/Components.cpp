#include "Src/Audio/KeywordDetector/Components.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <istream>
#include <stdexcept>

#include "Src/Audio/KeywordDetector/DataStream.h"

namespace TNet {
namespace {

// Larger layers than this are no keyword model; refusing them keeps a bad file
// from asking for gigabytes per frame.
constexpr std::size_t MAX_DIMENSION = std::size_t{1} << 20;

// tellg on a stream at its end would set failbit; that position is unknown anyway.
long long positionOf(std::istream& stream) { return stream.eof() ? -1 : static_cast<long long>(stream.tellg()); }

void skipWhitespace(std::istream& stream) {
    while (stream.good()) {
        const int next = stream.peek();
        if (next == ' ' || next == '\t' || next == '\n' || next == '\r' || next == '\v' || next == '\f')
            stream.get();
        else
            break;
    }
}

// Every text number takes at least one character and one separator.
bool fitsInText(std::istream& stream, std::int64_t rows, std::int64_t cols) {
    const std::streamsize left = stream.rdbuf() ? stream.rdbuf()->in_avail() : 0;
    const auto bound = static_cast<std::uint64_t>(left < 0 ? 0 : left) / 2 + 1;
    return cols == 0 || static_cast<std::uint64_t>(rows) <= bound / static_cast<std::uint64_t>(cols);
}

void readTextMatrix(std::istream& stream, Matrix<float>& matrix) {
    skipWhitespace(stream);
    if (stream.peek() == 'm') {
        stream.get();
        std::int64_t rows = -1;
        std::int64_t cols = -1;
        stream >> rows >> cols;
        if (stream.fail() || rows < 0 || cols < 0)
            throw std::runtime_error("Failed to read matrix from stream: no size\n");
        if (!fitsInText(stream, rows, cols))
            throw std::runtime_error("Failed to read matrix from stream: size larger than the data");
        if (static_cast<std::size_t>(rows) != matrix.Rows() || static_cast<std::size_t>(cols) != matrix.Cols())
            matrix.Init(static_cast<std::size_t>(rows), static_cast<std::size_t>(cols), true);
    }
    for (std::size_t r = 0; r < matrix.Rows(); ++r) {
        const long long position = positionOf(stream);
        for (std::size_t c = 0; c < matrix.Cols(); ++c)
            stream >> matrix(r, c);
        if (stream.fail())
            throw std::runtime_error("Failed to read matrix from stream.  File position is " +
                                     std::to_string(position));
    }
}

template <class T>
void readTextVector(std::istream& stream, Vector<T>& vector) {
    skipWhitespace(stream);
    if (stream.peek() == 'v') {
        stream.get();
        std::int64_t size = -1;
        stream >> size;
        if (stream.fail() || size < 0)
            throw std::runtime_error("Failed to read vector from stream: no size");
        if (!fitsInText(stream, size, 1))
            throw std::runtime_error("Failed to read vector from stream: size larger than the data");
        if (static_cast<std::size_t>(size) != vector.Dim())
            vector.Init(static_cast<std::size_t>(size));
    }
    const long long position = positionOf(stream);
    for (std::size_t i = 0; i < vector.Dim(); ++i)
        stream >> vector[i];
    if (stream.fail())
        throw std::runtime_error("Failed to read vector from stream.  File position is " + std::to_string(position));
}

std::uint32_t readUnsigned(BIN::DataStream& stream) {
    std::uint32_t value = 0;
    stream.read(&value, sizeof value);
    return value;
}

void readBinaryMatrix(BIN::DataStream& stream, Matrix<float>& matrix) {
    std::uint8_t marker = 0;
    stream.read(&marker, 1);
    const std::uint64_t cols = readUnsigned(stream);
    const std::uint64_t rows = readUnsigned(stream);
    if (rows * cols > stream.remaining() / sizeof(float))
        throw std::runtime_error("Failed to read matrix: size larger than the data");
    matrix.Init(rows, cols, false);
    for (std::size_t r = 0; r < rows; ++r)
        stream.read(matrix.pRow(r), cols * sizeof(float));
}

template <class T>
void readBinaryVector(BIN::DataStream& stream, Vector<T>& vector) {
    static_assert(sizeof(T) == 4);
    std::uint8_t marker = 0;
    stream.read(&marker, 1);
    const std::uint64_t size = readUnsigned(stream);
    if (size > stream.remaining() / sizeof(T))
        throw std::runtime_error("Failed to read vector: size larger than the data");
    vector.Init(size);
    stream.read(vector.pData(), size * sizeof(T));
}

void writeUnsigned(BIN::DataStream& stream, std::size_t value) {
    const auto word = static_cast<std::uint32_t>(value);
    stream.write(&word, sizeof word);
}

template <class T>
void writeBinaryVector(BIN::DataStream& stream, const Vector<T>& vector) {
    stream.write("v", 1);
    writeUnsigned(stream, vector.Dim());
    stream.write(vector.pData(), vector.Dim() * sizeof(T));
}

}  // namespace

void Component::fail(const std::string& what) const {
    throw std::runtime_error(std::string("Network component ") + TagName() + " " + std::to_string(outputDimension_) +
                             " " + std::to_string(inputDimension_) + ": " + what);
}

void Component::CheckDimensions() const {
    if (inputDimension_ == 0 || outputDimension_ == 0 || inputDimension_ > MAX_DIMENSION ||
        outputDimension_ > MAX_DIMENSION)
        fail("dimensions must lie between 1 and " + std::to_string(MAX_DIMENSION));
    if (TypeCode() != BIASED_LINEARITY && TypeCode() != EXPAND && inputDimension_ != outputDimension_)
        fail("output dimension differs from the input dimension");
}

void BiasedLinearity::ReadText(std::istream& stream) {
    Matrix<float> stored;
    readTextMatrix(stream, stored);
    // The text form keeps one row per output; runs need one row per input.
    weights_.Init(stored.Cols(), stored.Rows(), false);
    for (std::size_t r = 0; r < stored.Rows(); ++r)
        for (std::size_t c = 0; c < stored.Cols(); ++c)
            weights_(c, r) = stored(r, c);
    readTextVector(stream, bias_);
}

void BiasedLinearity::ReadBinary(const std::shared_ptr<BIN::DataStream>& stream) {
    readBinaryMatrix(*stream, weights_);
    readBinaryVector(*stream, bias_);
}

void BiasedLinearity::WriteBinary(const std::shared_ptr<BIN::DataStream>& stream) const {
    stream->write("m", 1);
    writeUnsigned(*stream, weights_.Cols());
    writeUnsigned(*stream, weights_.Rows());
    for (std::size_t r = 0; r < weights_.Rows(); ++r)
        stream->write(weights_.pRow(r), weights_.Cols() * sizeof(float));
    writeBinaryVector(*stream, bias_);
}

void BiasedLinearity::CheckDimensions() const {
    Component::CheckDimensions();
    if (weights_.Rows() != GetInputDimension() || weights_.Cols() != GetOutputDimension())
        fail("weight matrix is " + std::to_string(weights_.Rows()) + " x " + std::to_string(weights_.Cols()) +
             ", not input x output");
    if (bias_.Dim() != GetOutputDimension())
        fail("bias has " + std::to_string(bias_.Dim()) + " values, not one per output");
}

void BiasedLinearity::ForwardPass(const Matrix<float>& input, Matrix<float>& output) {
    for (std::size_t r = 0; r < output.Rows(); ++r)
        std::copy(bias_.pData(), bias_.pData() + output.Cols(), output.pRow(r));
    output.BlasGemm(1.0f, input, NO_TRANS, weights_, NO_TRANS, 1.0f);
}

void Sigmoid::ForwardPass(const Matrix<float>& input, Matrix<float>& output) {
    for (std::size_t r = 0; r < output.Rows(); ++r)
        for (std::size_t c = 0; c < output.Cols(); ++c)
            output(r, c) = 1.0f / (1.0f + std::exp(-input(r, c)));
}

void Relu::ForwardPass(const Matrix<float>& input, Matrix<float>& output) {
    for (std::size_t r = 0; r < output.Rows(); ++r)
        for (std::size_t c = 0; c < output.Cols(); ++c) {
            const float x = input(r, c);
            output(r, c) = 0.0f > x ? 0.0f : x;
        }
}

void Softmax::ForwardPass(const Matrix<float>& input, Matrix<float>& output) {
    const std::size_t cols = output.Cols();
    for (std::size_t r = 0; r < output.Rows(); ++r) {
        float* row = output.pRow(r);
        std::copy(input.pRow(r), input.pRow(r) + cols, row);
        const float largest = *std::max_element(row, row + cols);
        double sum = 0.0;
        for (std::size_t c = 0; c < cols; ++c) {
            row[c] = std::exp(row[c] - largest);
            sum += row[c];
        }
        const float scale = 1.0f / static_cast<float>(sum);
        for (std::size_t c = 0; c < cols; ++c)
            row[c] *= scale;
    }
}

void Expand::ReadText(std::istream& stream) { readTextVector(stream, offsets_); }
void Expand::ReadBinary(const std::shared_ptr<BIN::DataStream>& stream) { readBinaryVector(*stream, offsets_); }
void Expand::WriteBinary(const std::shared_ptr<BIN::DataStream>& stream) const { writeBinaryVector(*stream, offsets_); }

void Expand::CheckDimensions() const {
    Component::CheckDimensions();
    if (offsets_.Dim() == 0)
        fail("no frame offsets");
    if (offsets_.Dim() * GetInputDimension() != GetOutputDimension())
        fail(std::to_string(offsets_.Dim()) + " offsets of the input do not make the output");
}

void Expand::ForwardPass(const Matrix<float>& input, Matrix<float>& output) {
    const std::size_t width = GetInputDimension();
    const auto last = static_cast<long long>(input.Rows()) - 1;
    for (std::size_t t = 0; t < output.Rows(); ++t)
        for (std::size_t j = 0; j < offsets_.Dim(); ++j) {
            const long long source = std::clamp(static_cast<long long>(t) + offsets_[j], 0LL, last);
            const float* from = input.pRow(static_cast<std::size_t>(source));
            std::copy(from, from + width, output.pRow(t) + j * width);
        }
}

void ColumnVectorComponent::ReadText(std::istream& stream) { readTextVector(stream, values_); }
void ColumnVectorComponent::ReadBinary(const std::shared_ptr<BIN::DataStream>& stream) {
    readBinaryVector(*stream, values_);
}
void ColumnVectorComponent::WriteBinary(const std::shared_ptr<BIN::DataStream>& stream) const {
    writeBinaryVector(*stream, values_);
}

void ColumnVectorComponent::CheckDimensions() const {
    Component::CheckDimensions();
    if (values_.Dim() != GetInputDimension())
        fail(std::to_string(values_.Dim()) + " values, not one per column");
}

void Bias::ForwardPass(const Matrix<float>& input, Matrix<float>& output) {
    for (std::size_t r = 0; r < output.Rows(); ++r)
        for (std::size_t c = 0; c < output.Cols(); ++c)
            output(r, c) = input(r, c) + values_[c];
}

void Window::ForwardPass(const Matrix<float>& input, Matrix<float>& output) {
    for (std::size_t r = 0; r < output.Rows(); ++r)
        for (std::size_t c = 0; c < output.Cols(); ++c)
            output(r, c) = input(r, c) * values_[c];
}

}  // namespace TNet
