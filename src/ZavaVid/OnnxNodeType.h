#pragma once
// The ONNX operator names the readers, converters and optimiser compare with
// a node's op_type (exact, case-sensitive).

#include <string>

namespace ZavaVid::OnnxNodeType {

extern const std::string ADD, SUM, MUL, BATCH_NORMALIZATION, INSTANCE_NORMALIZATION, CAST, CONV, UPSAMPLE, RESHAPE,
    POWER, CONSTANT, RELU, CONCAT, SUB, DIV, MAX, MIN, SOFTMAX, AVERAGE_POOL, PAD, SIGMOID, PRELU, UNSQUEEZE, FLATTEN,
    CONV_TRANSPOSE, DROPOUT, RESIZE, GATHER, MATMUL, TRANSPOSE, SQUEEZE, SHAPE, REDUCE_MEAN, ABS, SQRT, SIN, COS, LOG,
    RECIPROCAL, ELU, SOFTSIGN, SOFTPLUS, GRIDSAMPLE, SPLIT, MAX_POOL, GLOBAL_AVERAGE_POOL, GEMM, CLIP, LEAKY_RELU, EXP,
    TANH, REDUCE_SUM, SLICE;

}  // namespace ZavaVid::OnnxNodeType
