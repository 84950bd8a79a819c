#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <random>
#include <vector>

#include "Src/Audio/KeywordDetector/Network.h"

namespace TNet {
namespace {

Matrix<float> matrixOf(const std::vector<std::vector<float>>& rows) {
    Matrix<float> matrix(rows.size(), rows.empty() ? 0 : rows[0].size());
    for (std::size_t r = 0; r < rows.size(); ++r)
        for (std::size_t c = 0; c < rows[r].size(); ++c)
            matrix(r, c) = rows[r][c];
    return matrix;
}

std::vector<float> rowOf(const Matrix<float>& matrix, std::size_t r) {
    return {matrix.pRow(r), matrix.pRow(r) + matrix.Cols()};
}

void runOne(Component& component, const Matrix<float>& input, Matrix<float>& output) {
    output.Init(input.Rows(), component.GetOutputDimension());
    component.ForwardPass(input, output);
}

TEST(NetworkMatrixTest, RowsArePaddedAndAlignedAndEmptyMatricesOwnNothing) {
    Matrix<float> matrix(3, 5);
    EXPECT_EQ(matrix.Stride(), 8u);
    for (std::size_t r = 0; r < 3; ++r)
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(matrix.pRow(r)) % 16, 0u);
    EXPECT_EQ(matrix(2, 4), 0.0f);
    Matrix<float> empty(0, 7);
    EXPECT_EQ(empty.pData(), nullptr);
}

TEST(NetworkMatrixTest, BlasGemmHandlesTransposesAndBetaZeroIgnoresNaN) {
    const Matrix<float> a = matrixOf({{1, 2, 3}, {4, 5, 6}});     // 2 x 3
    const Matrix<float> b = matrixOf({{1, 0}, {0, 1}, {1, 1}});   // 3 x 2
    const Matrix<float> at = matrixOf({{1, 4}, {2, 5}, {3, 6}});  // a transposed
    const Matrix<float> bt = matrixOf({{1, 0, 1}, {0, 1, 1}});    // b transposed
    const std::vector<std::vector<float>> product = {{4, 5}, {10, 11}};
    struct Case {
        const Matrix<float>* a;
        MatrixTrasposeType transA;
        const Matrix<float>* b;
        MatrixTrasposeType transB;
    };
    for (const Case& c : std::vector<Case>{{&a, NO_TRANS, &b, NO_TRANS},
                                           {&at, TRANS, &b, NO_TRANS},
                                           {&a, NO_TRANS, &bt, TRANS},
                                           {&at, TRANS, &bt, TRANS}}) {
        Matrix<float> result(2, 2);
        for (std::size_t r = 0; r < 2; ++r)
            for (std::size_t col = 0; col < 2; ++col)
                result(r, col) = std::numeric_limits<float>::quiet_NaN();
        result.BlasGemm(1.0f, *c.a, c.transA, *c.b, c.transB, 0.0f);
        EXPECT_EQ(rowOf(result, 0), product[0]);
        EXPECT_EQ(rowOf(result, 1), product[1]);
    }
    Matrix<float> accumulated = matrixOf({{1, 1}, {1, 1}});
    accumulated.BlasGemm(2.0f, a, NO_TRANS, b, NO_TRANS, 0.5f);
    EXPECT_EQ(rowOf(accumulated, 0), (std::vector<float>{8.5f, 10.5f}));
}

TEST(NetworkComponentTest, BiasedLinearityIsXWPlusB) {
    BiasedLinearity layer(3, 2, nullptr);
    layer.Weights() = matrixOf({{1, 4}, {2, 5}, {3, 6}});
    layer.BiasVector().Init(2);
    layer.BiasVector()[0] = 0.5f;
    layer.BiasVector()[1] = -0.5f;
    Matrix<float> output;
    runOne(layer, matrixOf({{1, 1, 1}, {0, 0, 0}}), output);
    EXPECT_EQ(rowOf(output, 0), (std::vector<float>{6.5f, 14.5f}));
    EXPECT_EQ(rowOf(output, 1), (std::vector<float>{0.5f, -0.5f}));
}

TEST(NetworkComponentTest, SoftmaxSharesSumToOneWithoutOverflow) {
    Softmax softmax(3, 3, nullptr);
    Matrix<float> output;
    runOne(softmax, matrixOf({{1, 2, 3}, {7, 7, 7}, {1000, 0, 0}}), output);
    EXPECT_NEAR(output(0, 0), 0.0900f, 1e-4f);
    EXPECT_NEAR(output(0, 1), 0.2447f, 1e-4f);
    EXPECT_NEAR(output(0, 2), 0.6652f, 1e-4f);
    for (std::size_t c = 0; c < 3; ++c)
        EXPECT_FLOAT_EQ(output(1, c), 1.0f / 3.0f);
    EXPECT_FLOAT_EQ(output(2, 0), 1.0f);
    EXPECT_EQ(output(2, 1), 0.0f);
}

TEST(NetworkComponentTest, ElementwiseAndColumnComponents) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    Relu relu(3, 3, nullptr);
    Matrix<float> output;
    runOne(relu, matrixOf({{-0.0f, nan, -2.0f}}), output);
    EXPECT_EQ(output(0, 0), 0.0f);
    EXPECT_TRUE(std::signbit(output(0, 0)));
    EXPECT_TRUE(std::isnan(output(0, 1)));
    EXPECT_EQ(output(0, 2), 0.0f);

    Sigmoid sigmoid(2, 2, nullptr);
    runOne(sigmoid, matrixOf({{0.0f, 2.0f}}), output);
    EXPECT_FLOAT_EQ(output(0, 0), 0.5f);
    EXPECT_NEAR(output(0, 1), 0.880797f, 1e-6f);

    Bias bias(2, 2, nullptr);
    bias.Values().Init(2);
    bias.Values()[1] = 3.0f;
    runOne(bias, matrixOf({{1, 1}}), output);
    EXPECT_EQ(rowOf(output, 0), (std::vector<float>{1, 4}));
    Window window(2, 2, nullptr);
    window.Values().Init(2);
    window.Values()[0] = 2.0f;
    runOne(window, matrixOf({{3, 3}}), output);
    EXPECT_EQ(rowOf(output, 0), (std::vector<float>{6, 0}));
}

TEST(NetworkComponentTest, ExpandRepeatsTheEdgeRows) {
    Expand expand(2, 6, nullptr);
    expand.Offsets().Init(3);
    expand.Offsets()[0] = -1;
    expand.Offsets()[2] = 1;
    Matrix<float> output;
    runOne(expand, matrixOf({{0, 0.5f}, {1, 1.5f}, {2, 2.5f}}), output);
    EXPECT_EQ(rowOf(output, 0), (std::vector<float>{0, 0.5f, 0, 0.5f, 1, 1.5f}));
    EXPECT_EQ(rowOf(output, 1), (std::vector<float>{0, 0.5f, 1, 1.5f, 2, 2.5f}));
    EXPECT_EQ(rowOf(output, 2), (std::vector<float>{1, 1.5f, 2, 2.5f, 2, 2.5f}));
}

// "<expand>" -2..2 over 3 columns, an affine layer to 4 and a softmax: rows
// depend on their neighbours, so wrong block context shows.
std::shared_ptr<Network> contextNetwork() {
    auto network = std::make_shared<Network>();
    auto expand = std::make_unique<Expand>(3, 15, nullptr);
    expand->Offsets().Init(5);
    for (int j = 0; j < 5; ++j)
        expand->Offsets()[static_cast<std::size_t>(j)] = j - 2;
    auto layer = std::make_unique<BiasedLinearity>(15, 4, expand.get());
    std::mt19937 random(7);
    std::uniform_real_distribution<float> value(-1.0f, 1.0f);
    layer->Weights().Init(15, 4);
    for (std::size_t r = 0; r < 15; ++r)
        for (std::size_t c = 0; c < 4; ++c)
            layer->Weights()(r, c) = value(random);
    layer->BiasVector().Init(4);
    auto softmax = std::make_unique<Softmax>(4, 4, layer.get());
    network->components.push_back(std::move(expand));
    network->components.push_back(std::move(layer));
    network->components.push_back(std::move(softmax));
    network->CheckDimensions();
    return network;
}

Matrix<float> randomRows(std::size_t rows, std::size_t cols) {
    std::mt19937 random(11);
    std::uniform_real_distribution<float> value(-1.0f, 1.0f);
    Matrix<float> matrix(rows, cols);
    for (std::size_t r = 0; r < rows; ++r)
        for (std::size_t c = 0; c < cols; ++c)
            matrix(r, c) = value(random);
    return matrix;
}

TEST(NetworkTest, WithoutComponentsTheInputComesBack) {
    Network network;
    const Matrix<float> input = matrixOf({{1, 2}, {3, 4}});
    Matrix<float> output;
    network.Propagate(input, output);
    EXPECT_EQ(rowOf(output, 1), rowOf(input, 1));
    network.Feedforward(randomRows(6000, 2), output, 0, 0);
    EXPECT_EQ(output.Rows(), 6000u);
}

TEST(NetworkTest, FeedforwardInBlocksEqualsOneRun) {
    for (const std::size_t rows : {std::size_t{4999}, std::size_t{5000}, std::size_t{7300}}) {
        auto network = contextNetwork();
        const Matrix<float> input = randomRows(rows, 3);
        Matrix<float> whole;
        network->Propagate(input, whole);
        Matrix<float> blocked;
        network->Feedforward(input, blocked, 2, 2);
        ASSERT_EQ(blocked.Rows(), rows);
        // Eigen may block a shorter product differently: rounding only.
        for (std::size_t r = 0; r < rows; ++r)
            for (std::size_t c = 0; c < 4; ++c)
                ASSERT_NEAR(blocked(r, c), whole(r, c), 1e-6f) << rows << " row " << r;
        // The last run covers 3072..4999 plus the leading context.
        if (rows == 5000) {
            EXPECT_EQ(network->components.front()->GetOutput().Rows(), 5000u - 3072u + 2u);
        }
        if (rows == 4999) {
            EXPECT_EQ(network->components.front()->GetOutput().Rows(), 4999u);
        }
    }
}

TEST(NetworkTest, RefusesAnInputOfTheWrongWidth) {
    auto network = contextNetwork();
    Matrix<float> output;
    EXPECT_THROW(network->Propagate(randomRows(4, 5), output), std::runtime_error);
}

}  // namespace
}  // namespace TNet
