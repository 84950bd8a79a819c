#pragma once
// What the factories of convolution-like and weight-bearing layers share:
// kernel, stride, dilation, pads, padding type and pad mode; the run-time
// window geometry; and weights and biases decoded from blobs.

#include <cstdint>
#include <string>

#include "dnn/BufferHandle.h"
#include "dnn/Transform.h"
#include "dnn/dnn.pb.h"

namespace dnn {
class Workspace;

enum class PadMode : std::uint8_t { LEGACY = 0, VALID = 1, SAME = 2 };

struct ConvSettings {
    std::int32_t kernelWidth = 0;
    std::int32_t kernelHeight = 0;
    std::int32_t stride = 1;
    std::int32_t dilationWidth = 1;
    std::int32_t dilationHeight = 1;
    std::int32_t padX = 0;
    std::int32_t padY = 0;
    PaddingType paddingType = PaddingType::CONSTANT;
    PadMode padMode = PadMode::LEGACY;
};

// Reads the shared rules; the padding type is checked before the pad mode.
// Kernels, strides and dilations below 1 are refused.
ConvSettings readConvSettings(const protobuf_dnn::LayerParameter& layer);
PadMode readPadMode(const protobuf_dnn::LayerParameter& layer);

struct WindowAxis {
    std::int32_t extent = 0;  // effective kernel extent
    std::int32_t out = 0;
    std::int32_t begin = 0;  // top or left pad
    std::int32_t end = 0;    // bottom or right pad
};

WindowAxis windowGeometry(std::int32_t in, std::int32_t kernel, std::int32_t dilation, std::int32_t pad,
                          std::int32_t stride, PadMode mode, bool caffeMode, bool tensorflowMode);

void validate_compression_method(protobuf_dnn::LayerParameter_CompressionMethod method);

// Weights of packed half values, widened to FLOAT.
BufferHandle halfBlobBuffer(const protobuf_dnn::BlobProto& blob, const Dimensions& dims, Workspace& workspace);
// UINT8 weights from quantized_data, with the blob's scale and zero point.
BufferHandle quantizedBlobBuffer(const protobuf_dnn::BlobProto& blob, const Dimensions& dims, Workspace& workspace);
// Codebook weights: one index byte per weight into the float centres.
BufferHandle codebookBuffer(const protobuf_dnn::BlobProto& centres, const std::string& indices, const Dimensions& dims,
                            Workspace& workspace);
// A bias of (1, count, 1, 1): INT from quantized_data (with its scale and zero
// point) when present, else FLOAT from packed halves.
BufferHandle biasBlobBuffer(const protobuf_dnn::BlobProto& blob, std::int32_t count, Workspace& workspace);
BufferHandle zeroIntBias(std::int32_t count);

std::int64_t blobElementCount(const protobuf_dnn::BlobProto& blob);

}  // namespace dnn
