#pragma once
// Input and blob checks the node kinds share.

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>

#include "dnn/BaseNode.h"
#include "dnn/BufferHandle.h"
#include "dnn/dnn.pb.h"

namespace dnn {
class Workspace;

// Input `index` exists; for a float kernel it must hold FLOAT data.
inline const std::shared_ptr<Buffer>& requireInput(const BufferList& inputs, std::size_t index, const std::string& node,
                                                   bool floatOnly) {
    if (inputs.size() <= index || !inputs[index])
        throw std::runtime_error(node + ": missing input " + std::to_string(index));
    if (floatOnly && inputs[index]->dataType != DataType::FLOAT)
        throw std::runtime_error(node + ": input " + std::to_string(index) + " must be a float tensor");
    return inputs[index];
}

// The same, naming the node as `where` followed by its layer's name; the name is put
// together only for a refusal, so a run that passes makes no text.
inline const std::shared_ptr<Buffer>& requireInput(const BufferList& inputs, std::size_t index, const char* where,
                                                   const std::string& layer, bool floatOnly) {
    if (inputs.size() <= index || !inputs[index] || (floatOnly && inputs[index]->dataType != DataType::FLOAT))
        return requireInput(inputs, index, where + layer, floatOnly);
    return inputs[index];
}

// Blob `index` of the layer, refused when absent or holding fewer than `minimum` float values.
inline const protobuf_dnn::BlobProto& requireFloatBlob(const protobuf_dnn::LayerParameter& layer, int index,
                                                       int minimum, const std::string& factory) {
    if (layer.blobs_size() <= index)
        throw std::runtime_error(factory + ": layer " + layer.name() + " lacks blob " + std::to_string(index));
    const protobuf_dnn::BlobProto& blob = layer.blobs(index);
    if (blob.data_size() < minimum || blob.data_size() < 1)
        throw std::runtime_error(factory + ": blob " + std::to_string(index) + " of layer " + layer.name() +
                                 " holds too few values");
    return blob;
}

// A rank-1 FLOAT weight buffer of the blob's first `count` values, read as 32-bit floats.
BufferHandle floatBlobVector(const protobuf_dnn::BlobProto& blob, std::int32_t count, Workspace& workspace);

}  // namespace dnn
