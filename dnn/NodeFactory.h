#pragma once
// Makes the node of one layer by its type name.

#include <memory>

#include "dnn/BaseNode.h"

namespace dnn {

using NodeFactoryFunction = BaseNode* (*)(const protobuf_dnn::LayerParameter&, const std::shared_ptr<Workspace>&);

// A new node owned by the caller; throws std::runtime_error for an unknown
// type or a layer its factory refuses.
BaseNode* new_node_from_proto(const protobuf_dnn::LayerParameter& layer, const std::shared_ptr<Workspace>& workspace);

}  // namespace dnn
