/*
 * Small value types that pick an activation at compile time and carry its settings. UnaryNode
 * takes one as its template argument, keeps a copy in its op member and puts kOpName behind
 * "Unary::" to form the node's kind name. The names are declared here without a value, so each
 * needs exactly one definition in a source file.
 */
#pragma once
// The op functors of the activation nodes: parameters and a name; the
// arithmetic lives in the node.

#include <string>

namespace dnn {

struct BufferScaleOp {
    static const std::string kOpName;
    float scale = 1.0f;
};
struct BufferMaxOp {
    static const std::string kOpName;
    float threshold = 0.0f;
};
// The defaults are the ReLU6 range, 0 to 6. Both bounds are real values, not 8-bit codes.
struct BufferClipOp {
    static const std::string kOpName;
    float lowerBound = 0.0f;
    float upperBound = 6.0f;
};
// Without settings the type alone tells the node which function to apply.
struct BufferSigmoidOp {
    static const std::string kOpName;
};
struct BufferTanhOp {
    static const std::string kOpName;
};
struct BufferSoftmaxOp {
    static const std::string kOpName;
};
struct BufferSqrtOp {
    static const std::string kOpName;
};
struct BufferRsqrtOp {
    static const std::string kOpName;
    float epsilon = 0.0f;
};
struct BufferInverseOp {
    static const std::string kOpName;
    float epsilon = 0.0f;
};
struct BufferPowerOp {
    static const std::string kOpName;
    float exponent = 1.0f;
};
struct BufferExpOp {
    static const std::string kOpName;
};
struct BufferLogOp {
    static const std::string kOpName;
};
struct BufferAbsOp {
    static const std::string kOpName;
};
struct BufferSinOp {
    static const std::string kOpName;
};
struct BufferCosOp {
    static const std::string kOpName;
};
struct BufferLinearOp {
    static const std::string kOpName;
    float alpha = 1.0f;
    float beta = 0.0f;
};
struct BufferEluOp {
    static const std::string kOpName;
    float alpha = 1.0f;
};
struct BufferThresholdedReluOp {
    static const std::string kOpName;
    float threshold = 1.0f;
};
struct BufferSoftsignOp {
    static const std::string kOpName;
};
struct BufferSoftplusOp {
    static const std::string kOpName;
};

}  // namespace dnn
