#pragma once

#include <cstddef>
#include <memory>
#include <vector>

#include "Src/Audio/KeywordDetector/Components.h"
#include "Src/Audio/KeywordDetector/Matrix.h"

namespace BIN {
class DataStream;
}

namespace TNet {

// An ordered list of components evaluated frame rows in, scores out. Not
// thread-safe: a run writes every component's output matrix.
class Network {
public:
    // Runs every component over all rows; without components Y is a copy of X.
    // Throws std::runtime_error when X's width is not the first component's input.
    void Propagate(const Matrix<float>& X, Matrix<float>& Y);
    // Propagate in blocks of 1024 rows (with the given context rows around
    // each) once the input has 5000 rows or more.
    void Feedforward(const Matrix<float>& X, Matrix<float>& Y, std::size_t leadingContext, std::size_t trailingContext);
    // Appends the network in the binary model form.
    void WriteToStream(const std::shared_ptr<BIN::DataStream>& stream) const;

    // Throws std::runtime_error unless every component fits its parameters
    // and feeds the next one its input width.
    void CheckDimensions() const;

    int leftContext = 0;
    int rightContext = 0;
    std::vector<std::unique_ptr<Component>> components;
};

}  // namespace TNet
