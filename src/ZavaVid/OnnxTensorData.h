#pragma once
// Values of ONNX tensors, checked against the element count their dims give.

#include <cstdint>
#include <vector>

namespace onnx {
class TensorProto;
}

namespace ZavaVid::OnnxTensorData {

// Element count of the dims (1 for a scalar); refuses negative or huge dims.
std::int64_t ElementCount(const onnx::TensorProto& tensor);
// float_data, else little-endian raw_data, as floats.
std::vector<float> Floats(const onnx::TensorProto& tensor);
// The first value, read as an int64 when the tensor holds INT64 data.
float Scalar(const onnx::TensorProto& tensor);
// INT64 values from int64_data or raw_data, checked against the dims.
std::vector<std::int64_t> Int64s(const onnx::TensorProto& tensor);

}  // namespace ZavaVid::OnnxTensorData
