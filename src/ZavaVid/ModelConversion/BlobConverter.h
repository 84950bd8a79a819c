#pragma once
// Moves weights between ONNX tensors, raw float arrays and engine blobs, in
// 32-bit or packed 16-bit floats.

#include <cstdint>
#include <utility>
#include <vector>

#include "src/ZavaVid/ModelConversion/UnbuiltBackends.h"
#include "src/ZavaVid/Tensor.h"

namespace onnx {
class TensorProto;
}
namespace protobuf_dnn {
class BlobProto;
class LayerParameter;
}  // namespace protobuf_dnn
namespace CoreML::Specification {
class WeightParams;
}

namespace ZavaVid::ModelConversion::TensorFlowUtils {
template <class T>
class TensorView;
}

namespace ZavaVid::ModelConversion::Blob {

// Nearest half (ties to even, overflow to infinity, subnormals kept) and back.
std::uint16_t FloatToHalf(float value);
float HalfToFloat(std::uint16_t value);

// A layer's compression: its method (a LayerParameter::CompressionMethod) and
// its k-means code book. {1, none} for uncompressed weights.
struct QuantizationParam {
    int compressionMethod = 1;
    const protobuf_dnn::BlobProto* centers = nullptr;
};

class Converter {
public:
    // Appends the blob's num*channels*height*width elements from `values`
    // (which must hold at least that many). Transposed: blob element
    // (r, c) is source element c * height + r.
    static void ConvertRawToDarido(const float* values, protobuf_dnn::BlobProto& blob, DataType type, bool transposed);

    // The tensor's values as floats (float_data, else little-endian raw_data),
    // checked against the element count its dims give.
    static std::vector<float> GetOnnxData(const onnx::TensorProto& tensor);
    // The first value, read as an int64 when the tensor holds INT64 data.
    static float GetOnnxScalar(const onnx::TensorProto& tensor);
    // Element count of the tensor's dims (1 for a scalar); refuses negatives.
    static std::int64_t GetOnnxElementCount(const onnx::TensorProto& tensor);

    // Sets the four dimensions from a tensor of `rank` dims and stores its data.
    static void ConvertOnnxToDarido(const onnx::TensorProto& tensor, protobuf_dnn::BlobProto& blob, int rank,
                                    DataType type, bool transposed);

    // Dimensions by rank (0; 1 channels; 2 height, width; 4 NHWC into num,
    // height, width, channels) and the view's values in their own order.
    static void ConvertTensorFlowToDarido(const TensorFlowUtils::TensorView<float>& view, protobuf_dnn::BlobProto& blob,
                                          int rank, DataType type);
    // Stores the view's values into a blob whose dimensions are set.
    static void ConvertDataBlob(const TensorFlowUtils::TensorView<float>& view, protobuf_dnn::BlobProto& blob,
                                DataType type);

    // The blob's values, stored as `type`, as 32-bit floats in floatValue;
    // 8-bit codes index the k-means centres or are linearly dequantised.
    // A blob holding fewer values than its dimensions say is refused.
    static void ConvertDaridoToCoreML(const protobuf_dnn::BlobProto& blob,
                                      ::CoreML::Specification::WeightParams& weights, DataType type,
                                      const QuantizationParam& quantization);

    // The type a layer's bias blob is stored in.
    static DataType GetBiasDataType(const protobuf_dnn::LayerParameter& layer);

    // The unbuilt back ends' weights: the MACE forms write nothing, the Hexagon
    // forms give an empty tensor with the scale 1.
    static void ConvertDaridoToMACE(const protobuf_dnn::BlobProto& blob, MACELayer& record);
    static void ConvertMACEShapeTensor(const TensorShape& shape, MACELayer& record);
    static std::pair<Tensor, float> ConvertHexagonConvolution(const protobuf_dnn::BlobProto& weights);
    static std::pair<Tensor, float> ConvertHexagonDeconvolution(const protobuf_dnn::BlobProto& weights);
    static std::pair<Tensor, float> ConvertHexagonBias(const protobuf_dnn::BlobProto& bias);
};

}  // namespace ZavaVid::ModelConversion::Blob
