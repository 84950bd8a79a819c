#pragma once
// TensorFlow.js graph models (model.json: the GraphDef as JSON, plus a
// manifest of weight shards) read into the GraphDef the TensorFlow reader
// takes: weights dequantised into their constants, fused convolutions and
// products split into their parts, the signature's outputs named, producers
// before their readers.
// Every refusal is a UserVisibleException naming the file, node or weight.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace tensorflow {
class GraphDef;
}

namespace ZavaVid::ModelConversion::GraphModel {

// Limits on what a model may ask for: a model larger than these is refused
// before anything that size is allocated.
namespace Limits {
constexpr std::size_t MAX_JSON_DEPTH = 64;
constexpr std::int64_t MAX_WEIGHT_ELEMENTS = std::int64_t{1} << 28;
constexpr std::size_t MAX_SHARD_BYTES = std::size_t{1} << 30;
// model.json itself: the topology alone, the weights are in the shards.
constexpr std::size_t MAX_MODEL_JSON_BYTES = std::size_t{256} << 20;
}  // namespace Limits

// The bytes of one shard, by its path as the manifest names it (already
// checked to stay inside the model's folder); a missing shard throws.
using ShardReader = std::function<std::string(const std::string& path)>;

struct Cut;

// `source` names the model in messages. With a cut (GraphModelCut.h) only its
// part of the graph is kept, before the operations are checked, so a model
// may hold operations the conversion refuses outside that part.
tensorflow::GraphDef Read(std::string_view json, const ShardReader& shards, const std::string& source,
                          const Cut* cut = nullptr);

// model.json and its shards beside it: each read only when it is a regular
// file within its size limit (a FIFO or device is refused unread), and a shard
// only when its real path, links resolved, stays inside the model's folder.
tensorflow::GraphDef ReadFile(const std::string& modelJsonPath, const Cut* cut = nullptr);

// The rewrite Read ends with, exposed for the tests: `_FusedConv2D`,
// `FusedDepthwiseConv2dNative` and `_FusedMatMul` become the plain operation,
// a BiasAdd and the activation, the last part keeping the node's name.
void SplitFusedOperations(tensorflow::GraphDef& graph, const std::string& source);

}  // namespace ZavaVid::ModelConversion::GraphModel
