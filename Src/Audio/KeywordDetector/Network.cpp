#include "Src/Audio/KeywordDetector/Network.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>

#include "Src/Audio/KeywordDetector/DataStream.h"

namespace TNet {
namespace {

namespace FeedforwardConstants {
constexpr std::size_t BLOCK_ROWS = 1024;
constexpr std::size_t SINGLE_RUN_LIMIT = 4999;
constexpr std::size_t LAST_MIDDLE_MARGIN = 3072;
}  // namespace FeedforwardConstants

void copyRows(const Matrix<float>& from, std::size_t fromRow, Matrix<float>& to, std::size_t toRow, std::size_t count) {
    for (std::size_t r = 0; r < count; ++r)
        std::copy(from.pRow(fromRow + r), from.pRow(fromRow + r) + to.Cols(), to.pRow(toRow + r));
}

}  // namespace

void Network::Propagate(const Matrix<float>& X, Matrix<float>& Y) {
    if (components.empty()) {
        Y.Copy(X);
        return;
    }
    if (X.Cols() != components.front()->GetInputDimension())
        throw std::runtime_error("Network input has " + std::to_string(X.Cols()) + " columns, expected " +
                                 std::to_string(components.front()->GetInputDimension()));
    components.front()->SetInput(&X);
    for (auto& component : components) {
        const Matrix<float>& input = *component->GetInput();
        Matrix<float>& output = component->GetOutput();
        if (output.Rows() != input.Rows() || output.Cols() != component->GetOutputDimension())
            output.Init(input.Rows(), component->GetOutputDimension(), true);
        component->ForwardPass(input, output);
    }
    Y.Copy(components.back()->GetOutput());
}

void Network::Feedforward(const Matrix<float>& X, Matrix<float>& Y, std::size_t leadingContext,
                          std::size_t trailingContext) {
    using namespace FeedforwardConstants;
    const std::size_t rows = X.Rows();
    if (components.empty() || rows <= SINGLE_RUN_LIMIT) {
        Propagate(X, Y);
        return;
    }
    Y.Init(rows, components.back()->GetOutputDimension(), true);
    Matrix<float> block;
    Matrix<float> result;
    // Output rows [first, end) come from input rows widened by the contexts.
    const auto runBlock = [&](std::size_t first, std::size_t end) {
        const std::size_t inFirst = first > leadingContext ? first - leadingContext : 0;
        const std::size_t inEnd = std::min(rows, end + trailingContext);
        block.Init(inEnd - inFirst, X.Cols(), false);
        copyRows(X, inFirst, block, 0, inEnd - inFirst);
        Propagate(block, result);
        copyRows(result, first - inFirst, Y, first, end - first);
    };
    runBlock(0, BLOCK_ROWS);
    std::size_t start = BLOCK_ROWS;
    while (true) {
        runBlock(start, start + BLOCK_ROWS);
        if (rows <= start + LAST_MIDDLE_MARGIN)
            break;
        start += BLOCK_ROWS;
    }
    runBlock(start + BLOCK_ROWS, rows);
}

void Network::WriteToStream(const std::shared_ptr<BIN::DataStream>& stream) const {
    for (const auto& component : components) {
        const char* tag = component->TagName();
        const auto length = static_cast<std::uint32_t>(std::strlen(tag));
        const auto output = static_cast<std::uint32_t>(component->GetOutputDimension());
        const auto input = static_cast<std::uint32_t>(component->GetInputDimension());
        stream->write(&length, sizeof length);
        stream->write(tag, length);
        stream->write(&output, sizeof output);
        stream->write(&input, sizeof input);
        component->WriteBinary(stream);
    }
}

void Network::CheckDimensions() const {
    const Component* previous = nullptr;
    for (const auto& component : components) {
        component->CheckDimensions();
        if (previous && previous->GetOutputDimension() != component->GetInputDimension())
            throw std::runtime_error(std::string("Network component ") + component->TagName() + " takes " +
                                     std::to_string(component->GetInputDimension()) + " inputs but " +
                                     previous->TagName() + " gives " + std::to_string(previous->GetOutputDimension()));
        previous = component.get();
    }
}

}  // namespace TNet
