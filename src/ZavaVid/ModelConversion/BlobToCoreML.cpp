// Engine blobs into Core ML weights: Core ML always receives 32-bit floats.
#include <cstring>

#include "coreml/Model.pb.h"
#include "dnn/dnn.pb.h"
#include "src/ZavaVid/Exception.h"
#include "src/ZavaVid/ModelConversion/BlobConverter.h"

namespace ZavaVid::ModelConversion::Blob {

namespace {
std::uint32_t bitsOf(float value) {
    std::uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

void needs(bool enough, const char* what) {
    if (!enough)
        throw UserVisibleException(std::string("The model's weight blob holds fewer ") + what +
                                   " than its dimensions need");
}
}  // namespace

void Converter::ConvertDaridoToCoreML(const protobuf_dnn::BlobProto& blob,
                                      ::CoreML::Specification::WeightParams& weights, DataType type,
                                      const QuantizationParam& quantization) {
    const std::int64_t count = std::int64_t{blob.num()} * blob.channels() * blob.height() * blob.width();
    if (count < 0)
        throw UserVisibleException("Tensor dimensions must not be negative");
    auto* out = weights.mutable_floatvalue();
    const auto& data = blob.data();
    const std::string& bytes = blob.quantized_data();
    switch (type) {
        case Float16: {
            needs(data.size() >= (count + 1) / 2, "values");
            out->Reserve(static_cast<int>(count));
            for (std::int64_t i = 0; i < count; ++i) {
                const std::uint32_t packed = bitsOf(data[static_cast<int>(i / 2)]);
                out->Add(HalfToFloat(static_cast<std::uint16_t>(i % 2 ? packed >> 16 : packed & 0xffffu)));
            }
            break;
        }
        case Float32: *out = data; break;
        case Float64: {
            needs(data.size() >= 2 * count, "values");
            out->Reserve(static_cast<int>(count));
            for (std::int64_t i = 0; i < count; ++i) {
                const std::uint64_t bits = bitsOf(data[static_cast<int>(2 * i)]) |
                                           std::uint64_t{bitsOf(data[static_cast<int>(2 * i + 1)])} << 32;
                double value;
                std::memcpy(&value, &bits, sizeof value);
                out->Add(static_cast<float>(value));
            }
            break;
        }
        case UInt8: {
            needs(static_cast<std::int64_t>(bytes.size()) >= count, "codes");
            out->Reserve(static_cast<int>(count));
            if (quantization.compressionMethod == protobuf_dnn::LayerParameter::KMEANS_COMPRESSION) {
                const auto& centers = quantization.centers ? quantization.centers->data()
                                                           : protobuf_dnn::BlobProto::default_instance().data();
                for (std::int64_t i = 0; i < count; ++i) {
                    const auto code = static_cast<unsigned char>(bytes[static_cast<std::size_t>(i)]);
                    if (code >= centers.size())
                        throw UserVisibleException("The model's compressed weights name a centre the layer lacks");
                    out->Add(centers[code]);
                }
            } else if (quantization.compressionMethod ==
                       protobuf_dnn::LayerParameter::LINEAR_SYMMETRIC_UNSIGNED_COMPRESSION) {
                for (std::int64_t i = 0; i < count; ++i) {
                    const auto code = static_cast<unsigned char>(bytes[static_cast<std::size_t>(i)]);
                    out->Add(static_cast<float>(code - blob.zero_point()) * blob.scale());
                }
            } else {
                throw RuntimeException(
                    "Blob::Converter::ConvertDaridoToCoreML", "ConvertDaridoToCoreML",
                    "Only darido layer using kmeans and linear symmetric unsigned compression method is supported");
            }
            break;
        }
        case Int32: {
            needs(static_cast<std::int64_t>(bytes.size()) >= 4 * count, "codes");
            out->Reserve(static_cast<int>(count));
            for (std::int64_t i = 0; i < count; ++i) {
                const auto* b = reinterpret_cast<const unsigned char*>(bytes.data()) + 4 * i;
                const auto v = static_cast<std::int32_t>(std::uint32_t{b[0]} | std::uint32_t{b[1]} << 8 |
                                                         std::uint32_t{b[2]} << 16 | std::uint32_t{b[3]} << 24);
                out->Add(static_cast<float>(std::int64_t{v} - blob.zero_point()) * blob.scale());
            }
            break;
        }
        default: break;
    }
}

}  // namespace ZavaVid::ModelConversion::Blob
