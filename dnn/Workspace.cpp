/*
 * Hands out the buffers a network works on and converts between float values and quantised codes
 * on the way. Layer outputs, scratch space and network results come from three separate pools,
 * while weights are allocated one by one and owned by their handle alone. The copying variants
 * take dimensions and type from the source, fill the new buffer, then carry over its description.
 * The array of ones is shared by its callers and only grows.
 */
#include "dnn/Workspace.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <stdexcept>

#include "dnn/Half.h"

namespace dnn {

namespace {

// Copies as many bytes as the source holds, so the target must be at least that large; the callers
// ensure this by creating it with the source's dimensions and type. A buffer without data on
// either side leaves the target as it is.
void copyInto(Buffer& target, const Buffer& source) {
    if (source.data && target.data)
        std::memcpy(target.data, source.data, static_cast<std::size_t>(source.byteSize()));
}

// Computes (code - zero point) * scale for UINT8 and INT sources: code 130 with zero point 128 and
// scale 0.5 gives 1.0. The output must be a FLOAT buffer with as many elements as the source.
void dequantizeInto(Buffer& out, const Buffer& source) {
    const std::int64_t n = source.elementCount();
    float* o = out.as<float>();
    const std::int32_t z = source.zeroPoint;
    const float s = source.scale;
    if (source.dataType == DataType::UINT8) {
        const auto* q = source.as<const unsigned char>();
        for (std::int64_t i = 0; i < n; ++i)
            o[i] = static_cast<float>(static_cast<std::int32_t>(q[i]) - z) * s;
    } else if (source.dataType == DataType::INT) {
        const auto* q = source.as<const std::int32_t>();
        for (std::int64_t i = 0; i < n; ++i)
            o[i] = static_cast<float>(q[i] - z) * s;
    }
}

}  // namespace

Workspace::Workspace()
    : layerOutputPool_(std::make_shared<NodeResizingBufferPool<true>>(WorkspaceBudgets::LAYER_OUTPUT_BYTES)),
      scratchPool_(std::make_shared<NodeResizingBufferPool<true>>(WorkspaceBudgets::SCRATCH_BYTES)),
      networkOutputPool_(std::make_shared<FixedDimensionBufferPool>()) {}

Workspace::~Workspace() {
    floatOnes_.clear();
    networkOutputPool_.reset();
    scratchPool_.reset();
    layerOutputPool_.reset();
}

BufferHandle Workspace::createLayerOutputBuffer(const Dimensions& dims, DataType type) {
    return layerOutputPool_->create(dims, type);
}

BufferHandle Workspace::createLayerOutputBuffer(const std::shared_ptr<Buffer>& source) {
    return createLayerOutputBuffer(*source);
}

// Scale and zero point travel with the bytes, because copied codes cannot be turned back into real
// values without them.
BufferHandle Workspace::createLayerOutputBuffer(const Buffer& source) {
    BufferHandle out = layerOutputPool_->create(source.dims, source.dataType);
    copyInto(*out, source);
    out->format = source.format;
    out->scale = source.scale;
    out->zeroPoint = source.zeroPoint;
    return out;
}

BufferHandle Workspace::createScratchBuffer(const Dimensions& dims, DataType type) {
    return scratchPool_->create(dims, type);
}

BufferHandle Workspace::createScratchBuffer(const Buffer& source) {
    BufferHandle out = scratchPool_->create(source.dims, source.dataType);
    copyInto(*out, source);
    out->format = source.format;
    return out;
}

BufferHandle Workspace::createNetworkOutputBuffer(const std::shared_ptr<Buffer>& source) {
    BufferHandle out = networkOutputPool_->create(source->dims, source->dataType);
    copyInto(*out, *source);
    out->format = source->format;
    out->scale = source->scale;
    out->zeroPoint = source->zeroPoint;
    return out;
}

// Stores round(x / s) + z for a float source, clamped to the range of the target type. With s =
// 0.5 and z = 128, 1.0 becomes 130, and 100.0 gives 328, which is stored as 255 in a UINT8 buffer.
BufferHandle Workspace::createLayerOutputQuantizedBuffer(const std::shared_ptr<Buffer>& source, float s, std::int32_t z,
                                                         DataType type) {
    BufferHandle out = layerOutputPool_->create(source->dims, type);
    const std::int64_t n = source->elementCount();
    const float inv = 1.0f / s;
    const float* x = source->as<const float>();
    for (std::int64_t i = 0; i < n; ++i) {
        // Saturate before converting, and add the zero point in 64 bits, so that a huge or
        // non-finite value cannot overflow; NaN reads as 0 and becomes the zero point.
        float r = std::nearbyint(x[i] * inv);
        // 2147483520 is the largest float below 2^31. The integer limit 2147483647 would round up
        // to 2^31 as a float and no longer be a bound that fits 32 bits.
        r = std::isnan(r) ? 0.0f : std::fmax(-2147483648.0f, std::fmin(r, 2147483520.0f));
        const std::int64_t v = static_cast<std::int64_t>(r) + z;
        if (type == DataType::UINT8)
            out->as<unsigned char>()[i] = static_cast<unsigned char>(std::clamp<std::int64_t>(v, 0, 255));
        else if (type == DataType::INT)
            out->as<std::int32_t>()[i] = static_cast<std::int32_t>(std::clamp<std::int64_t>(
                v, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
    }
    out->scale = s;
    out->zeroPoint = z;
    return out;
}

BufferHandle Workspace::createLayerOutputDequantizedBuffer(const std::shared_ptr<Buffer>& source) {
    BufferHandle out = layerOutputPool_->create(source->dims, DataType::FLOAT);
    dequantizeInto(*out, *source);
    return out;
}

BufferHandle Workspace::createWeightBuffer(const Dimensions& dims, const unsigned char* bytes, DataType type,
                                           std::int64_t byteCount) {
    // HALF exists only in the incoming bytes; the buffer made from them holds FLOAT.
    const DataType stored = (type == DataType::HALF || type == DataType::FLOAT) ? DataType::FLOAT : type;
    const std::int64_t n = dims.elementCount();
    // Measured in the incoming type, not the stored one: ten HALF values need 20 bytes here but
    // fill 40 in the buffer.
    const std::int64_t needed = (n < 0 ? 0 : n) * elementSize(type);
    // Sizes are checked before anything is allocated, and with the stored type, since widening
    // doubles the bytes of HALF weights.
    checkedByteSize(dims, stored);
    if (byteCount < needed)
        throw std::runtime_error("Workspace::createWeightBuffer(): blob holds fewer values than its dimensions");
    BufferHandle out = makeOwnedHandle(new Buffer(dims, stored));
    switch (type) {
        case DataType::HALF:
            for (std::int64_t i = 0; i < n; ++i) {
                // Puts the low byte first whatever the host's byte order, and needs no alignment
                // of the input. The bytes 0x00 0x3C give 0x3C00, which is 1.0.
                const std::uint16_t h = static_cast<std::uint16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
                out->as<float>()[i] = halfToFloat(h);
            }
            break;
        case DataType::FLOAT:
        case DataType::INT:
        case DataType::UINT8:
        case DataType::UINT16:
            if (needed > 0)
                std::memcpy(out->data, bytes, static_cast<std::size_t>(needed));
            break;
    }
    return out;
}

BufferHandle Workspace::createWeightBuffer(const Dimensions& dims, const float* centres, int centreCount,
                                           const std::vector<unsigned char>& indices) {
    return makeOwnedHandle(new Buffer(dims, centres, indices, centreCount));
}

BufferHandle Workspace::createDequantizedWeightBuffer(const std::shared_ptr<Buffer>& source) {
    BufferHandle out = makeOwnedHandle(new Buffer(source->dims, DataType::FLOAT));
    dequantizeInto(*out, *source);
    return out;
}

// The pointer stays good until a later call asks for more ones than the array holds, as growing
// may move it. A smaller request returns the same, longer array.
const float* Workspace::getFloatOnesBuffer(std::uint64_t n) {
    if (floatOnes_.size() < n)
        floatOnes_.resize(n, 1.0f);
    return floatOnes_.data();
}

// Affects the three pools; the array of ones keeps its size.
void Workspace::prune() {
    scratchPool_->prune();
    layerOutputPool_->prune();
    networkOutputPool_->prune();
}

}  // namespace dnn
