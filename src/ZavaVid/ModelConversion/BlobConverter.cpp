#include "src/ZavaVid/ModelConversion/BlobConverter.h"

#include <onnx/onnx_pb.h>

#include <cstring>

#include "dnn/Half.h"
#include "dnn/dnn.pb.h"
#include "src/ZavaVid/Exception.h"
#include "src/ZavaVid/TensorFlowUtils.h"
#include "src/ZavaVid/OnnxTensorData.h"

namespace ZavaVid::ModelConversion::Blob {

std::uint16_t FloatToHalf(float value) {
    std::uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    const std::uint32_t sign = (bits >> 16) & 0x8000u;
    const std::uint32_t exponent = (bits >> 23) & 0xffu;
    std::uint32_t mantissa = bits & 0x7fffffu;
    if (exponent == 0xff)  // infinity, NaN (kept quiet)
        return static_cast<std::uint16_t>(sign | 0x7c00u | (mantissa ? 0x200u | (mantissa >> 13) : 0u));
    const int e = static_cast<int>(exponent) - 127 + 15;
    if (e >= 31)
        return static_cast<std::uint16_t>(sign | 0x7c00u);
    std::uint32_t shift;
    std::uint32_t half;
    if (e <= 0) {
        if (e < -10)
            return static_cast<std::uint16_t>(sign);
        mantissa |= 0x800000u;  // the implicit one
        shift = static_cast<std::uint32_t>(14 - e);
        half = mantissa >> shift;
    } else {
        shift = 13;
        half = (static_cast<std::uint32_t>(e) << 10) | (mantissa >> 13);
    }
    const std::uint32_t rest = mantissa & ((1u << shift) - 1u);
    const std::uint32_t halfway = 1u << (shift - 1);
    if (rest > halfway || (rest == halfway && (half & 1u)))
        ++half;  // may carry into the exponent, up to infinity: still correct
    return static_cast<std::uint16_t>(sign | half);
}

float HalfToFloat(std::uint16_t value) { return dnn::halfToFloat(value); }

namespace {
std::int64_t blobCount(const protobuf_dnn::BlobProto& blob) {
    return std::int64_t{blob.num()} * blob.channels() * blob.height() * blob.width();
}
}  // namespace

void Converter::ConvertRawToDarido(const float* values, protobuf_dnn::BlobProto& blob, DataType type, bool transposed) {
    const std::int64_t count = blobCount(blob);
    if (count < 0)
        throw UserVisibleException("Tensor dimensions must not be negative");
    const std::int64_t rows = blob.height();
    const std::int64_t cols = blob.width();
    auto source = [&](std::int64_t j) {
        if (!transposed)
            return values[j];
        // Within one (num, channel) plane the source is stored column-major.
        const std::int64_t plane = rows * cols;
        const std::int64_t base = plane ? (j / plane) * plane : 0;
        const std::int64_t k = j - base;
        return values[base + (k % cols) * rows + k / cols];
    };
    auto* data = blob.mutable_data();
    if (type == Float32) {
        data->Reserve(static_cast<int>(data->size() + count));
        for (std::int64_t j = 0; j < count; ++j)
            data->Add(source(j));
    } else if (type == Float16) {
        data->Reserve(static_cast<int>(data->size() + (count + 1) / 2));
        for (std::int64_t j = 0; j < count; j += 2) {
            const std::uint32_t lo = FloatToHalf(source(j));
            const std::uint32_t hi = j + 1 < count ? FloatToHalf(source(j + 1)) : 0u;
            const std::uint32_t packed = lo | (hi << 16);
            float entry;
            std::memcpy(&entry, &packed, sizeof entry);
            data->Add(entry);
        }
    } else {
        throw UserVisibleException("Tensor data type can only be either float or half float");
    }
}

std::int64_t Converter::GetOnnxElementCount(const onnx::TensorProto& tensor) {
    return OnnxTensorData::ElementCount(tensor);
}

std::vector<float> Converter::GetOnnxData(const onnx::TensorProto& tensor) { return OnnxTensorData::Floats(tensor); }

float Converter::GetOnnxScalar(const onnx::TensorProto& tensor) { return OnnxTensorData::Scalar(tensor); }

void Converter::ConvertOnnxToDarido(const onnx::TensorProto& tensor, protobuf_dnn::BlobProto& blob, int rank,
                                    DataType type, bool transposed) {
    if (tensor.dims_size() != rank)
        throw UserVisibleException(
            "The ONNX model's tensor dimension is incorrect. Bias and scale tensor dimensions must be 1. Fully connected "
            "layer weight tensor dimension must be 2. Kernel tensor dimension must be 4");
    if (transposed && rank != 2)
        throw UserVisibleException("ONNX model only supports transposed weights for fully connected layer");
    auto dim = [&](int i) { return static_cast<std::int32_t>(tensor.dims(i)); };
    switch (rank) {
        case 4:
            blob.set_num(dim(0));
            blob.set_channels(dim(1));
            blob.set_height(dim(2));
            blob.set_width(dim(3));
            break;
        case 2:
            blob.set_num(1);
            blob.set_channels(1);
            blob.set_height(transposed ? dim(1) : dim(0));
            blob.set_width(transposed ? dim(0) : dim(1));
            break;
        case 1:
            blob.set_num(1);
            blob.set_channels(dim(0));
            blob.set_height(1);
            blob.set_width(1);
            break;
        default: throw UserVisibleException("Tensor data dimension can only be one, two, or four");
    }
    const std::vector<float> values = GetOnnxData(tensor);  // checked against the dims set above
    ConvertRawToDarido(values.data(), blob, type, transposed);
}

void Converter::ConvertTensorFlowToDarido(const TensorFlowUtils::TensorView<float>& view, protobuf_dnn::BlobProto& blob,
                                          int rank, DataType type) {
    blob.set_num(1);
    blob.set_channels(1);
    blob.set_height(1);
    blob.set_width(1);
    const auto& s = view.dims();
    switch (rank) {
        case 0: break;
        case 1: blob.set_channels(s.at(0)); break;
        case 2:
            blob.set_height(s.at(0));
            blob.set_width(s.at(1));
            break;
        case 4:
            blob.set_num(s.at(0));
            blob.set_height(s.at(1));
            blob.set_width(s.at(2));
            blob.set_channels(s.at(3));
            break;
        default:
            throw UserVisibleException("TensorFlow model converter does not support " + std::to_string(rank) +
                                       "-dimensional tensors.");
    }
    ConvertDataBlob(view, blob, type);
}

void Converter::ConvertDataBlob(const TensorFlowUtils::TensorView<float>& view, protobuf_dnn::BlobProto& blob,
                                DataType type) {
    const std::int64_t count = blobCount(blob);
    if (count != view.size())
        throw RuntimeException("ConvertDataBlob", "ConvertDataBlob", "Size of Tensor and dnnBlob is not equal");
    std::vector<float> values(static_cast<std::size_t>(count));
    for (std::int64_t i = 0; i < count; ++i)
        values[static_cast<std::size_t>(i)] = view[static_cast<int>(i)];
    ConvertRawToDarido(values.data(), blob, type, false);
}

DataType Converter::GetBiasDataType(const protobuf_dnn::LayerParameter& layer) {
    if (!layer.is_compressed())
        return Float16;
    switch (layer.compression_method()) {
        case protobuf_dnn::LayerParameter::KMEANS_COMPRESSION: return Float16;
        case protobuf_dnn::LayerParameter::LINEAR_SYMMETRIC_UNSIGNED_COMPRESSION: return Int32;
        default:
            throw RuntimeException("Blob::Converter::GetBiasDataType", "GetBiasDataType",
                                   "Only support uncompressed or compressed using kmeans and linear symmetric unsigned "
                                   "method darido layer");
    }
}

void Converter::ConvertDaridoToMACE(const protobuf_dnn::BlobProto&, MACELayer&) {}
void Converter::ConvertMACEShapeTensor(const TensorShape&, MACELayer&) {}

std::pair<Tensor, float> Converter::ConvertHexagonConvolution(const protobuf_dnn::BlobProto&) {
    return {Tensor(), 1.0f};
}
std::pair<Tensor, float> Converter::ConvertHexagonDeconvolution(const protobuf_dnn::BlobProto&) {
    return {Tensor(), 1.0f};
}
std::pair<Tensor, float> Converter::ConvertHexagonBias(const protobuf_dnn::BlobProto&) { return {Tensor(), 1.0f}; }

}  // namespace ZavaVid::ModelConversion::Blob
