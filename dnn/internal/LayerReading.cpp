/*
 * Turns the fields and blobs of a layer message into checked settings and ready weight buffers.
 * The settings are read once through readConvSettings, and windowGeometry later combines them with
 * an input size to get the output size and pads of one axis. The blob readers pass raw bytes with
 * their true length to the Workspace, which refuses a blob too short for its dimensions. Bad input
 * ends in a std::runtime_error.
 */
#include "dnn/internal/LayerReading.h"

#include <cmath>
#include <cstring>
#include <stdexcept>
#include <vector>

#include "dnn/Workspace.h"

namespace dnn {

namespace {

// The field is unsigned, so a negative number written into it arrives as a huge one and fails the
// upper bound. The limit also makes the cast to a signed integer exact.
std::int32_t positive(std::uint32_t value, const char* what) {
    if (value < 1 || value > 65536)
        throw std::runtime_error(std::string("Layer ") + what + " must be between 1 and 65536");
    return static_cast<std::int32_t>(value);
}

// Like positive(), but lets zero through, which is a normal value for a pad.
std::int32_t bounded(std::uint32_t value, const char* what) {
    if (value > 65536)
        throw std::runtime_error(std::string("Layer ") + what + " must be at most 65536");
    return static_cast<std::int32_t>(value);
}

}  // namespace

PadMode readPadMode(const protobuf_dnn::LayerParameter& layer) {
    if (!layer.has_pad_mode())
        return PadMode::LEGACY;
    switch (static_cast<int>(layer.pad_mode())) {
        case protobuf_dnn::LayerParameter::LEGACY: return PadMode::LEGACY;
        case protobuf_dnn::LayerParameter::VALID: return PadMode::VALID;
        // The three SAME variants are treated alike from here on; which side gets the larger pad
        // is not kept.
        case protobuf_dnn::LayerParameter::SAME:
        case protobuf_dnn::LayerParameter::SAME_TOP_LEFT_HEAVY:
        case protobuf_dnn::LayerParameter::SAME_BOTTOM_RIGHT_HEAVY: return PadMode::SAME;
        default: throw std::runtime_error("Unknow padding mode. Support only LEGACY, VALID and SAME.");
    }
}

ConvSettings readConvSettings(const protobuf_dnn::LayerParameter& layer) {
    ConvSettings s;
    // The layer's own checks, padding type before pad mode, come before the range checks
    // that keep the window geometry inside 32 bits.
    if (layer.has_padding_type()) {
        // Checked as a plain integer first, so that the cast below yields one of the four named
        // padding types.
        const int type = static_cast<int>(layer.padding_type());
        if (type < 0 || type > 3)
            throw std::runtime_error("Unknow padding type. Support only CONSTANT, REFLECT, SYMMETRIC, and BORDER.");
        s.paddingType = static_cast<PaddingType>(type);
    }
    s.padMode = readPadMode(layer);
    if (layer.has_kernelsize()) {
        // A single kernel size takes precedence; the separate width and height are read, and must
        // be valid, only when it is absent.
        s.kernelWidth = s.kernelHeight = positive(layer.kernelsize(), "kernel size");
    } else {
        s.kernelWidth = positive(layer.kernelsizex(), "kernel width");
        s.kernelHeight = positive(layer.kernelsizey(), "kernel height");
    }
    s.stride = positive(layer.stride(), "stride");
    s.dilationWidth = s.dilationHeight = positive(layer.dilation(), "dilation");
    // A nonzero common pad overrides padx and pady. Zero cannot be told from "not given" here, so
    // it falls back to them.
    if (layer.pad() != 0) {
        s.padX = s.padY = bounded(layer.pad(), "pad");
    } else {
        s.padX = bounded(layer.padx(), "pad");
        s.padY = bounded(layer.pady(), "pad");
    }
    return s;
}

// Works out one axis; callers use it once for height and once for width. Take in = 224, kernel 3,
// dilation 1, pad 1, stride 2 in LEGACY mode: the extent is 3 and num is 223. Caffe or TensorFlow
// mode gives 223 / 2 + 1 = 112 outputs, and otherwise rounding up gives 113.
WindowAxis windowGeometry(std::int32_t in, std::int32_t kernel, std::int32_t dilation, std::int32_t pad,
                          std::int32_t stride, PadMode mode, bool caffeMode, bool tensorflowMode) {
    WindowAxis a;
    if (stride < 1)
        throw std::runtime_error("Window geometry: stride must be at least 1");
    // Dilation spreads the kernel's cells apart: kernel 3 with dilation 2 spans 5 inputs.
    a.extent = (kernel - 1) * dilation + 1;
    switch (mode) {
        case PadMode::LEGACY:
        case PadMode::VALID: {
            const std::int32_t num = in + 2 * pad - a.extent;
            if (caffeMode || tensorflowMode)
                a.out = num / stride + 1;
            else
                a.out = static_cast<std::int32_t>(std::ceil(static_cast<float>(num) / static_cast<float>(stride))) + 1;
            break;
        }
        // The input divided by the stride, rounded up, whatever the kernel: 5 inputs at stride 2
        // give 3 outputs.
        case PadMode::SAME: a.out = (in + stride - 1) / stride; break;
        default: throw std::runtime_error("Unsupported padding mode");
    }
    if (a.out < 1)
        throw std::runtime_error("Window geometry: the kernel does not fit the input");
    // The total padding that the last window calls for; it is negative when the windows stop short
    // of the input's end.
    const std::int32_t need = (a.out - 1) * stride + a.extent - in;
    // The end pad grows when twice the pad is not enough. For the 113 outputs above, need is 112 *
    // 2 + 3 - 224 = 3, so the end pad becomes 2 while the leading pad stays 1.
    a.end = pad + std::max(0, need - 2 * pad);
    // An end pad of 0 means that pad is 0 and need is not positive. Setting the leading pad to 0
    // keeps need - pad from turning negative, as with 6 inputs, kernel 1 and stride 2, where need
    // is -1.
    if (a.end == 0)
        a.begin = 0;
    else
        a.begin = tensorflowMode ? need - pad : pad;
    if (a.begin < 0)
        throw std::runtime_error("Window geometry: negative leading pad");
    return a;
}

void validate_compression_method(protobuf_dnn::LayerParameter_CompressionMethod method) {
    if (method != protobuf_dnn::LayerParameter::LINEAR_SYMMETRIC_UNSIGNED_COMPRESSION)
        throw std::runtime_error(
            "Couldn't find a factory fuction for node using compression method other than Linear Symmetric Unsigned");
}

// The first factor is widened so that the whole product is taken in 64 bits; 65536 * 65536 alone
// would pass 32. A zero size gives zero elements.
std::int64_t blobElementCount(const protobuf_dnn::BlobProto& blob) {
    if (blob.num() < 0 || blob.channels() < 0 || blob.height() < 0 || blob.width() < 0)
        throw std::runtime_error("Blob with a negative size");
    return std::int64_t{blob.num()} * blob.channels() * blob.height() * blob.width();
}

// Two half values are packed into each 32-bit slot of the float field, hence four bytes per slot.
// Five weights take 10 bytes and so three slots; the two bytes left over are ignored.
BufferHandle halfBlobBuffer(const protobuf_dnn::BlobProto& blob, const Dimensions& dims, Workspace& workspace) {
    return workspace.createWeightBuffer(dims, reinterpret_cast<const unsigned char*>(blob.data().data()),
                                        DataType::HALF, std::int64_t{blob.data_size()} * 4);
}

BufferHandle quantizedBlobBuffer(const protobuf_dnn::BlobProto& blob, const Dimensions& dims, Workspace& workspace) {
    const std::string& bytes = blob.quantized_data();
    BufferHandle out = workspace.createWeightBuffer(dims, reinterpret_cast<const unsigned char*>(bytes.data()),
                                                    DataType::UINT8, static_cast<std::int64_t>(bytes.size()));
    // The Workspace sees only bytes, so the meaning of the codes is attached here.
    out->scale = blob.scale();
    out->zeroPoint = blob.zero_point();
    return out;
}

BufferHandle codebookBuffer(const protobuf_dnn::BlobProto& centres, const std::string& indices, const Dimensions& dims,
                            Workspace& workspace) {
    const std::vector<unsigned char> index(indices.begin(), indices.end());
    return workspace.createWeightBuffer(dims, centres.data().data(), centres.data_size(), index);
}

// A quantised bias takes four bytes per value, so a count of 10 needs 40 bytes of quantized_data.
// The presence of that field, not its length, picks the format; present but too short is refused.
BufferHandle biasBlobBuffer(const protobuf_dnn::BlobProto& blob, std::int32_t count, Workspace& workspace) {
    const Dimensions dims{1, count, 1, 1};
    if (blob.has_quantized_data()) {
        const std::string& bytes = blob.quantized_data();
        BufferHandle out = workspace.createWeightBuffer(dims, reinterpret_cast<const unsigned char*>(bytes.data()),
                                                        DataType::INT, static_cast<std::int64_t>(bytes.size()));
        out->scale = blob.scale();
        out->zeroPoint = blob.zero_point();
        return out;
    }
    return halfBlobBuffer(blob, dims, workspace);
}

// Stands in for a bias as an INT buffer of the same (1, count, 1, 1) shape that biasBlobBuffer
// makes. It is allocated outside the Workspace and owned by its handle.
BufferHandle zeroIntBias(std::int32_t count) {
    BufferHandle out = makeOwnedHandle(new Buffer(Dimensions{1, count, 1, 1}, DataType::INT));
    if (count > 0)
        std::memset(out->data, 0, static_cast<std::size_t>(count) * 4);
    return out;
}

}  // namespace dnn
