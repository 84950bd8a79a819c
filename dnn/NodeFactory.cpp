#include "dnn/NodeFactory.h"

#include <array>
#include <stdexcept>
#include <string>
#include <utility>

#include "dnn/ConvNode.h"
#include "dnn/EltwiseNode.h"
#include "dnn/NeuronNode.h"
#include "dnn/PoolNode.h"
#include "dnn/UnaryNode.h"
#include "dnn/dnn.pb.h"

namespace dnn {

namespace {

struct FactoryEntry {
    const char* type;
    NodeFactoryFunction factory;
};

// Layer type names and their factories; further node kinds add rows here.
const FactoryEntry FACTORY_TABLE[] = {
    {"conv", new_convnode_from_proto},
    {"dropout", new_unarynode_from_proto<BufferScaleOp>},
    {"eltwise", new_eltwisenode_from_proto},
    {"gconv", new_gconvnode_from_proto},
    {"innerproduct", new_neuronnode_from_proto},
    {"pool", new_poolnode_from_proto},
    {"relu", new_unarynode_from_proto<BufferMaxOp>},
    {"softmax", new_unarynode_from_proto<BufferSoftmaxOp>},
    {"relu6", new_unarynode_from_proto<BufferClipOp>},
    {"sigmoid", new_unarynode_from_proto<BufferSigmoidOp>},
    {"tanh", new_unarynode_from_proto<BufferTanhOp>},
    {"sqrt", new_unarynode_from_proto<BufferSqrtOp>},
    {"rsqrt", new_unarynode_from_proto<BufferRsqrtOp>},
    {"inverse", new_unarynode_from_proto<BufferInverseOp>},
    {"power", new_unarynode_from_proto<BufferPowerOp>},
    {"exp", new_unarynode_from_proto<BufferExpOp>},
    {"log", new_unarynode_from_proto<BufferLogOp>},
    {"abs", new_unarynode_from_proto<BufferAbsOp>},
    {"sin", new_unarynode_from_proto<BufferSinOp>},
    {"cos", new_unarynode_from_proto<BufferCosOp>},
    {"linear", new_unarynode_from_proto<BufferLinearOp>},
    {"elu", new_unarynode_from_proto<BufferEluOp>},
    {"thresholdedrelu", new_unarynode_from_proto<BufferThresholdedReluOp>},
    {"softsign", new_unarynode_from_proto<BufferSoftsignOp>},
    {"softplus", new_unarynode_from_proto<BufferSoftplusOp>},
    {"threshold", new_unarynode_from_proto<BufferMaxOp>},
};

}  // namespace

BaseNode* new_node_from_proto(const protobuf_dnn::LayerParameter& layer, const std::shared_ptr<Workspace>& workspace) {
    std::string type = layer.type();
    const std::string& name = layer.name();
    if (type == "conv" && layer.has_group() && layer.group() >= 2) {
        type = "gconv";
        if (layer.group() == layer.num_output()) {
            if (layer.blobs_size() < 1)
                throw std::runtime_error("new_node_from_proto(): grouped conv layer " + name + " has no weight blob");
            if (layer.blobs(0).channels() == 1)
                type = "depthconv";
        }
    }
    for (const FactoryEntry& entry : FACTORY_TABLE) {
        if (type == entry.type) {
            BaseNode* node = entry.factory(layer, workspace);
            node->layerName = name;
            return node;
        }
    }
    throw std::runtime_error("new_node_from_proto(): Couldn't find a factory function for node " + type +
                             " name: " + name);
}

}  // namespace dnn
