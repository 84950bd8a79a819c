/*
 * Checks the gradients that unary nodes return from runBackward. Smooth stretches are compared
 * with a numeric derivative of the same node's forward run, while the points where a derivative
 * jumps have fixed expected values. Ops without a backward pass must throw their own message and
 * leave the input as it was. The harness builds the nodes and runs them forward; runBackward is
 * called directly, with the layer's input and the gradient that arrives at its output.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "dnn/UnaryNode.h"
#include "dnn/tests/NodeHarness.h"

namespace dnn {
namespace {

using namespace dnn::testing;
using Layer = protobuf_dnn::LayerParameter;

// Input and gradient get their sizes separately, so a test can pass a mismatched pair on purpose.
std::shared_ptr<Buffer> backward(BaseNode& node, const std::vector<float>& x, const std::vector<float>& gradient) {
    return node.runBackward(nullptr, {floatBuffer(Dimensions{1, 1, 1, static_cast<int>(x.size())}, x)},
                            floatBuffer(Dimensions{1, 1, 1, static_cast<int>(gradient.size())}, gradient), nullptr);
}

// Every op with a backward pass against central differences of its own forward run.
TEST(UnaryBackwardTest, GradientsMatchCentralDifferences) {
    struct Case {
        const char* type;
        float alpha, epsilon, dropout;
        bool positive;  // the op needs x > 0
    };
    // A 0 in alpha or dropout means that the field is left unset; epsilon is set in every case,
    // also when 0.
    const Case cases[] = {
        {"dropout", 0, 0, 0.25f, false}, {"relu", 0, 0, 0, false},      {"relu6", 0, 0, 0, false},
        {"sigmoid", 0, 0, 0, false},     {"tanh", 0, 0, 0, false},      {"sqrt", 0, 0, 0, true},
        {"rsqrt", 0, 0.1f, 0, true},     {"inverse", 0, 0.1f, 0, true}, {"power", 2.5f, 0, 0, true},
        {"exp", 0, 0, 0, false},         {"log", 0, 0, 0, true},        {"abs", 0, 0, 0, false},
        {"sin", 0, 0, 0, false},         {"cos", 0, 0, 0, false},
    };
    // Away from the kinks of ReLU, ReLU6 and abs.
    const std::vector<float> mixed = {-1.7f, -0.6f, -0.2f, 0.3f, 0.9f, 1.6f, 4.2f, 6.8f};
    // The smallest value less the step, 0.4 - 0.01, is still positive, so sqrt, log and the like
    // stay inside their domain.
    const std::vector<float> positive = {0.4f, 0.7f, 1.1f, 1.5f, 2.2f, 3.1f, 4.4f, 5.3f};
    // Sizes and signs vary, so a backward pass that ignored the incoming gradient or mixed up
    // elements would not match.
    const std::vector<float> gradient = {1.0f, -2.0f, 0.5f, 3.0f, -1.5f, 0.25f, 2.0f, -0.75f};
    for (const Case& t : cases) {
        SCOPED_TRACE(t.type);
        NodeHarness h;
        Layer l;
        l.set_type(t.type);
        if (t.alpha != 0)
            l.set_alpha(t.alpha);
        l.set_epsilon(t.epsilon);
        if (t.dropout != 0)
            l.set_dropout_ratio(t.dropout);
        auto node = h.build(l);
        const auto& x = t.positive ? positive : mixed;
        auto input = floatBuffer(Dimensions{1, 1, 1, 8}, x);
        const auto g = node->runBackward(nullptr, {input}, floatBuffer(Dimensions{1, 1, 1, 8}, gradient), nullptr);
        ASSERT_TRUE(g);
        EXPECT_EQ(valuesOf(*input), x);  // the result has storage of its own
        const float step = 1e-2f;
        for (std::size_t i = 0; i < x.size(); ++i) {
            // One element moves at a time and only that element of the output is read, which
            // suffices because these ops work element by element.
            std::vector<float> up(x), down(x);
            up[i] += step;
            down[i] -= step;
            const double fUp = h.runOne(*node, floatBuffer(Dimensions{1, 1, 1, 8}, up))->as<float>()[i];
            const double fDown = h.runOne(*node, floatBuffer(Dimensions{1, 1, 1, 8}, down))->as<float>()[i];
            // The divisor is the distance between the two floats actually used, as adding the step
            // to a float rounds. The chain rule then brings in the gradient: abs at 0.3 has slope
            // 1 and gradient 3, so 3 is expected.
            const double numeric = (fUp - fDown) / (double(up[i]) - double(down[i])) * gradient[i];
            EXPECT_NEAR(g->as<float>()[i], numeric, 1e-3 * std::max(1.0, std::fabs(numeric))) << i;
        }
    }
}

TEST(UnaryBackwardTest, DerivativesAtTheKinksAndTheRefusingOps) {
    NodeHarness h;
    Layer relu;
    relu.set_type("relu");
    auto reluNode = h.build(relu);
    // At 0 the slope counts as 1, so the gradient 5 passes through.
    EXPECT_EQ(valuesOf(*backward(*reluNode, {-1, 0, 2}, {5, 5, 5})), (std::vector<float>{0, 5, 5}));
    Layer relu6;
    relu6.set_type("relu6");
    auto relu6Node = h.build(relu6);
    // Both ends of the linear range, 0 and 6, still pass the gradient; 7 lies outside and gives 0.
    EXPECT_EQ(valuesOf(*backward(*relu6Node, {-1, 0, 6, 7}, {1, 1, 1, 1})), (std::vector<float>{0, 1, 1, 0}));
    Layer abs;
    abs.set_type("abs");
    auto absNode = h.build(abs);
    // At 0 abs takes the slope of its positive side, 1.
    EXPECT_EQ(valuesOf(*backward(*absNode, {0, -3}, {1, 1})), (std::vector<float>{1, -1}));
    Layer sigmoid;
    sigmoid.set_type("sigmoid");
    auto sigmoidNode = h.build(sigmoid);
    // The slope is s * (1 - s), with s = 0.5 at 0.
    EXPECT_FLOAT_EQ(backward(*sigmoidNode, {0}, {1})->as<float>()[0], 0.25f);

    const std::pair<const char*, const char*> refusals[] = {
        {"softmax", "Softmax backward : unsupported operation"},
        {"linear", "Activation Linear backward : unsupported operation"},
        {"elu", "Activation Elu backward : unsupported operation"},
        {"thresholdedrelu", "Activation ThresholdedRelu backward : unsupported operation"},
        {"softsign", "Activation Softsign backward : unsupported operation"},
        {"softplus", "Activation Softplus backward : unsupported operation"},
    };
    for (const auto& [type, message] : refusals) {
        Layer l;
        l.set_type(type);
        auto node = h.build(l);
        auto input = floatBuffer(Dimensions{1, 1, 1, 2}, {1, 2});
        EXPECT_EQ(thrownMessage([&] {
                      node->runBackward(nullptr, {input}, floatBuffer(Dimensions{1, 1, 1, 2}, {1, 1}), nullptr);
                  }),
                  message);
        EXPECT_EQ(valuesOf(*input), (std::vector<float>{1, 2}));
    }
    // A gradient of another size or a quantised input is refused.
    EXPECT_THROW(backward(*reluNode, {1, 2}, {1}), std::runtime_error);
    EXPECT_THROW(reluNode->runBackward(nullptr, {codeBuffer(Dimensions{2}, {1, 2}, 1.0f, 0)},
                                       floatBuffer(Dimensions{2}, {1, 1}), nullptr),
                 std::runtime_error);
}

}  // namespace
}  // namespace dnn
