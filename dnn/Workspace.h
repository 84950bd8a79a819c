#pragma once
// The memory service of one network: pooled layer outputs and scratch
// buffers, result copies that may outlive the network, decoded weights and a
// shared array of ones.

#include <cstdint>
#include <memory>
#include <vector>

#include "dnn/BufferHandle.h"
#include "dnn/BufferPool.h"

namespace dnn {

namespace WorkspaceBudgets {
constexpr std::int32_t LAYER_OUTPUT_BYTES = 52428800;
constexpr std::int32_t SCRATCH_BYTES = 5242880;
}  // namespace WorkspaceBudgets

class Workspace {
public:
    Workspace();
    ~Workspace();

    BufferHandle createLayerOutputBuffer(const Dimensions& dims, DataType type);
    BufferHandle createLayerOutputBuffer(const std::shared_ptr<Buffer>& source);
    BufferHandle createLayerOutputBuffer(const Buffer& source);
    BufferHandle createScratchBuffer(const Dimensions& dims, DataType type);
    BufferHandle createScratchBuffer(const Buffer& source);
    BufferHandle createNetworkOutputBuffer(const std::shared_ptr<Buffer>& source);
    BufferHandle createLayerOutputQuantizedBuffer(const std::shared_ptr<Buffer>& source, float scale,
                                                  std::int32_t zeroPoint, DataType type);
    BufferHandle createLayerOutputDequantizedBuffer(const std::shared_ptr<Buffer>& source);
    // Weights from raw bytes: HALF widens to FLOAT. `byteCount` is how many
    // bytes `bytes` holds; too few for the dimensions is refused.
    BufferHandle createWeightBuffer(const Dimensions& dims, const unsigned char* bytes, DataType type,
                                    std::int64_t byteCount);
    // Codebook weights: element i is centres[indices[i]]; an index at or past
    // `centreCount` is refused.
    BufferHandle createWeightBuffer(const Dimensions& dims, const float* centres, int centreCount,
                                    const std::vector<unsigned char>& indices);
    BufferHandle createDequantizedWeightBuffer(const std::shared_ptr<Buffer>& source);
    const float* getFloatOnesBuffer(std::uint64_t n);
    void prune();

private:
    friend struct PoolTestAccess;  // the tests read the pools

    std::shared_ptr<BufferPool> layerOutputPool_;
    std::shared_ptr<BufferPool> scratchPool_;
    std::shared_ptr<BufferPool> networkOutputPool_;
    std::vector<float> floatOnes_;
};

}  // namespace dnn
