#pragma once

#include <cstddef>
#include <iosfwd>
#include <memory>
#include <string>

#include "Src/Audio/KeywordDetector/Matrix.h"

namespace BIN {
class DataStream;
}

namespace TNet {

// One layer of the keyword network: input rows (frames) in, output rows out.
class Component {
public:
    enum ComponentType : int {
        BIASED_LINEARITY = 0x101,
        SOFTMAX = 0x201,
        SIGMOID = 0x202,
        RELU = 0x203,
        EXPAND = 0x401,
        WINDOW = 0x402,
        BIAS = 0x403,
    };

    Component(std::size_t inputDimension, std::size_t outputDimension, Component* previous)
        : inputDimension_(inputDimension),
          outputDimension_(outputDimension),
          input_(previous ? &previous->output_ : nullptr) {}
    Component(const Component&) = delete;
    Component& operator=(const Component&) = delete;
    virtual ~Component() = default;

    virtual int TypeCode() const = 0;
    virtual const char* TagName() const = 0;
    virtual void ReadText(std::istream&) {}
    virtual void ReadBinary(const std::shared_ptr<BIN::DataStream>&) {}
    virtual void ForwardPass(const Matrix<float>& input, Matrix<float>& output) = 0;
    virtual void WriteBinary(const std::shared_ptr<BIN::DataStream>&) const {}
    // Throws std::runtime_error when the parameters do not fit the dimensions,
    // which would make a run read or write outside the matrices.
    virtual void CheckDimensions() const;

    std::size_t GetInputDimension() const { return inputDimension_; }
    std::size_t GetOutputDimension() const { return outputDimension_; }
    const Matrix<float>* GetInput() const { return input_; }
    void SetInput(const Matrix<float>* input) { input_ = input; }
    Matrix<float>& GetOutput() { return output_; }
    const Matrix<float>& GetOutput() const { return output_; }

protected:
    [[noreturn]] void fail(const std::string& what) const;

private:
    std::size_t inputDimension_;
    std::size_t outputDimension_;
    const Matrix<float>* input_;
    Matrix<float> output_;
};

// Y = X W + b, W of input dimension rows by output dimension columns.
class BiasedLinearity : public Component {
public:
    using Component::Component;
    int TypeCode() const override { return BIASED_LINEARITY; }
    const char* TagName() const override { return "<BiasedLinearity>"; }
    void ReadText(std::istream& stream) override;
    void ReadBinary(const std::shared_ptr<BIN::DataStream>& stream) override;
    void ForwardPass(const Matrix<float>& input, Matrix<float>& output) override;
    void WriteBinary(const std::shared_ptr<BIN::DataStream>& stream) const override;
    void CheckDimensions() const override;

    Matrix<float>& Weights() { return weights_; }
    const Matrix<float>& Weights() const { return weights_; }
    Vector<float>& BiasVector() { return bias_; }
    const Vector<float>& BiasVector() const { return bias_; }

private:
    Matrix<float> weights_;
    Vector<float> bias_;
};

class Sigmoid : public Component {
public:
    using Component::Component;
    int TypeCode() const override { return SIGMOID; }
    const char* TagName() const override { return "<sigmoid>"; }
    void ForwardPass(const Matrix<float>& input, Matrix<float>& output) override;
};

class Relu : public Component {
public:
    using Component::Component;
    int TypeCode() const override { return RELU; }
    const char* TagName() const override { return "<relu>"; }
    void ForwardPass(const Matrix<float>& input, Matrix<float>& output) override;
};

class Softmax : public Component {
public:
    using Component::Component;
    int TypeCode() const override { return SOFTMAX; }
    const char* TagName() const override { return "<softmax>"; }
    void ForwardPass(const Matrix<float>& input, Matrix<float>& output) override;
};

// Splices frames: output row t holds input rows clamp(t + offset) side by side.
class Expand : public Component {
public:
    using Component::Component;
    int TypeCode() const override { return EXPAND; }
    const char* TagName() const override { return "<expand>"; }
    void ReadText(std::istream& stream) override;
    void ReadBinary(const std::shared_ptr<BIN::DataStream>& stream) override;
    void ForwardPass(const Matrix<float>& input, Matrix<float>& output) override;
    void WriteBinary(const std::shared_ptr<BIN::DataStream>& stream) const override;
    void CheckDimensions() const override;

    Vector<int>& Offsets() { return offsets_; }
    const Vector<int>& Offsets() const { return offsets_; }

private:
    Vector<int> offsets_;
};

// Per-column offset (Bias) or factor (Window).
class ColumnVectorComponent : public Component {
public:
    using Component::Component;
    void ReadText(std::istream& stream) override;
    void ReadBinary(const std::shared_ptr<BIN::DataStream>& stream) override;
    void WriteBinary(const std::shared_ptr<BIN::DataStream>& stream) const override;
    void CheckDimensions() const override;

    Vector<float>& Values() { return values_; }
    const Vector<float>& Values() const { return values_; }

protected:
    Vector<float> values_;
};

class Bias : public ColumnVectorComponent {
public:
    using ColumnVectorComponent::ColumnVectorComponent;
    int TypeCode() const override { return BIAS; }
    const char* TagName() const override { return "<bias>"; }
    void ForwardPass(const Matrix<float>& input, Matrix<float>& output) override;
};

class Window : public ColumnVectorComponent {
public:
    using ColumnVectorComponent::ColumnVectorComponent;
    int TypeCode() const override { return WINDOW; }
    const char* TagName() const override { return "<window>"; }
    void ForwardPass(const Matrix<float>& input, Matrix<float>& output) override;
};

}  // namespace TNet
