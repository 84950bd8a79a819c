/*
 * Reads a blob's float field as full 32-bit values, four bytes each, and refuses a count above
 * what it holds.
 */
#include "dnn/internal/NodeChecks.h"

#include "dnn/Workspace.h"

namespace dnn {

BufferHandle floatBlobVector(const protobuf_dnn::BlobProto& blob, std::int32_t count, Workspace& workspace) {
    return workspace.createWeightBuffer(Dimensions{count}, reinterpret_cast<const unsigned char*>(blob.data().data()),
                                        DataType::FLOAT, std::int64_t{blob.data_size()} * 4);
}

}  // namespace dnn
