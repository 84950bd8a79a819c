/*
 * Turns the payload of a TensorProto into plain values, taking the typed field when it has entries
 * and raw_data otherwise. Floats and Int64s first get the expected count from ElementCount and
 * compare the stored size with it before copying. Scalar makes no such comparison, as it needs one
 * value. Unusable tensors are reported as UserVisibleException.
 */
#include "src/ZavaVid/OnnxTensorData.h"

#include <onnx/onnx_pb.h>

#include <cstring>
#include <limits>
#include <string>

#include "src/ZavaVid/Exception.h"

namespace ZavaVid::OnnxTensorData {

std::int64_t ElementCount(const onnx::TensorProto& tensor) {
    std::int64_t count = 1;
    for (std::int64_t d : tensor.dims()) {
        // Dividing the limit tests the product before it is formed, so count stays within int32.
        // Dims {65536, 32768} fail at the second step, because 65536 exceeds 2147483647 / 32768 =
        // 65535. A zero dim skips the division and makes the count 0.
        if (d < 0 || (d > 0 && count > std::numeric_limits<std::int32_t>::max() / d))
            throw UserVisibleException("The ONNX model's tensor '" + tensor.name() + "' has invalid dimensions");
        count *= d;
    }
    return count;
}

std::vector<float> Floats(const onnx::TensorProto& tensor) {
    const std::int64_t count = ElementCount(tensor);
    const std::string sizeMessage = "The ONNX model's tensor '" + tensor.name() + "' holds ";
    if (tensor.float_data_size() > 0) {
        if (tensor.float_data_size() != count)
            throw UserVisibleException(sizeMessage + std::to_string(tensor.float_data_size()) +
                                       " values, its dims give " + std::to_string(count));
        return {tensor.float_data().begin(), tensor.float_data().end()};
    }
    if (!tensor.raw_data().empty()) {
        const std::string& raw = tensor.raw_data();
        // The multiplication cannot overflow because count fits in an int32; dims {2, 3} require
        // exactly 24 bytes.
        if (static_cast<std::int64_t>(raw.size()) != count * 4)
            throw UserVisibleException(sizeMessage + std::to_string(raw.size()) + " bytes, its dims give " +
                                       std::to_string(count) + " floats");
        std::vector<float> values(static_cast<std::size_t>(count));
        std::memcpy(values.data(), raw.data(), raw.size());  // raw bytes carry no alignment
        return values;
    }
    throw UserVisibleException("ONNX tensor does not have neither raw data nor float data");
}

// The dims are not consulted, so a rank 0 tensor and a one-element rank 1 tensor read alike, and a
// longer one gives its first value. Integers beyond 2^24 may be rounded by the conversion to
// float.
float Scalar(const onnx::TensorProto& tensor) {
    if (tensor.data_type() == onnx::TensorProto::INT64) {
        if (tensor.int64_data_size() > 0)
            return static_cast<float>(tensor.int64_data(0));
        if (tensor.raw_data().size() >= sizeof(std::int64_t)) {
            std::int64_t v;
            std::memcpy(&v, tensor.raw_data().data(), sizeof v);
            return static_cast<float>(v);
        }
    } else {
        if (tensor.float_data_size() > 0)
            return tensor.float_data(0);
        if (tensor.raw_data().size() >= sizeof(float)) {
            float v;
            std::memcpy(&v, tensor.raw_data().data(), sizeof v);
            return v;
        }
    }
    throw UserVisibleException("ONNX tensor does not have neither raw data nor float data");
}

std::vector<std::int64_t> Int64s(const onnx::TensorProto& tensor) {
    const std::int64_t count = ElementCount(tensor);
    if (tensor.int64_data_size() > 0) {
        if (tensor.int64_data_size() != count)
            throw UserVisibleException("The ONNX model's tensor '" + tensor.name() + "' holds " +
                                       std::to_string(tensor.int64_data_size()) + " values, its dims give " +
                                       std::to_string(count));
        return {tensor.int64_data().begin(), tensor.int64_data().end()};
    }
    const std::string& raw = tensor.raw_data();
    // With both fields empty the raw size is 0, which passes only if some dim is zero: dims {0}
    // give an empty vector, while dims {4} expect 32 bytes and throw.
    if (static_cast<std::int64_t>(raw.size()) != count * 8)
        throw UserVisibleException("The ONNX model's tensor '" + tensor.name() + "' holds " +
                                   std::to_string(raw.size()) + " bytes, its dims give " + std::to_string(count) +
                                   " integers");
    std::vector<std::int64_t> values(static_cast<std::size_t>(count));
    std::memcpy(values.data(), raw.data(), raw.size());
    return values;
}

}  // namespace ZavaVid::OnnxTensorData
