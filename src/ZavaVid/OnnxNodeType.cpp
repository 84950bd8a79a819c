/*
 * Defines the ONNX operator names as std::string constants; the include is needed, since a
 * namespace-scope const has internal linkage unless the header's extern declaration comes first.
 */
#include "src/ZavaVid/OnnxNodeType.h"

namespace ZavaVid::OnnxNodeType {

// The identifiers do not all mirror the spelling compared with op_type: POWER is "Pow" and
// GRIDSAMPLE is "GridSample". These strings may be built at run time, so a static initialiser in
// another source file cannot count on them being ready.
const std::string ADD = "Add", SUM = "Sum", MUL = "Mul", BATCH_NORMALIZATION = "BatchNormalization",
                  INSTANCE_NORMALIZATION = "InstanceNormalization", CAST = "Cast", CONV = "Conv", UPSAMPLE = "Upsample",
                  RESHAPE = "Reshape", POWER = "Pow", CONSTANT = "Constant", RELU = "Relu", CONCAT = "Concat",
                  SUB = "Sub", DIV = "Div", MAX = "Max", MIN = "Min", SOFTMAX = "Softmax", AVERAGE_POOL = "AveragePool",
                  PAD = "Pad", SIGMOID = "Sigmoid", PRELU = "PRelu", UNSQUEEZE = "Unsqueeze", FLATTEN = "Flatten",
                  CONV_TRANSPOSE = "ConvTranspose", DROPOUT = "Dropout", RESIZE = "Resize", GATHER = "Gather",
                  MATMUL = "MatMul", TRANSPOSE = "Transpose", SQUEEZE = "Squeeze", SHAPE = "Shape",
                  REDUCE_MEAN = "ReduceMean", ABS = "Abs", SQRT = "Sqrt", SIN = "Sin", COS = "Cos", LOG = "Log",
                  RECIPROCAL = "Reciprocal", ELU = "Elu", SOFTSIGN = "Softsign", SOFTPLUS = "Softplus",
                  GRIDSAMPLE = "GridSample", SPLIT = "Split", MAX_POOL = "MaxPool",
                  GLOBAL_AVERAGE_POOL = "GlobalAveragePool", GEMM = "Gemm", CLIP = "Clip", LEAKY_RELU = "LeakyRelu",
                  EXP = "Exp", TANH = "Tanh", REDUCE_SUM = "ReduceSum", SLICE = "Slice";

}  // namespace ZavaVid::OnnxNodeType
