/*
 * Turns one serialised layer into a runtime node by looking up its type string in a static table
 * of factory functions. A grouped convolution is first redirected to the grouped or depthwise
 * entry; then the table is scanned, the matching factory builds the node and the layer's name is
 * copied onto it. Several type names share one factory or use the same unary template with a
 * different operation, so a new layer type usually needs just a table row and its factory.
 */
#include "dnn/NodeFactory.h"

#include <array>
#include <stdexcept>
#include <string>
#include <utility>

#include "dnn/ArgmaxNode.h"
#include "dnn/ConvNode.h"
#include "dnn/DeconvNode.h"
#include "dnn/DepthConvNode.h"
#include "dnn/EltwiseNode.h"
#include "dnn/NeuronNode.h"
#include "dnn/NormalizationNodes.h"
#include "dnn/PReluNode.h"
#include "dnn/PoolNode.h"
#include "dnn/QuantizationNodes.h"
#include "dnn/ReduceNode.h"
#include "dnn/ResampleNodes.h"
#include "dnn/SequenceNodes.h"
#include "dnn/ShapeNodes.h"
#include "dnn/UnaryNode.h"
#include "dnn/dnn.pb.h"

namespace dnn {

namespace {

// Pairs a type name with the function that builds its node. The name points to a string literal,
// so an entry owns nothing and needs no cleanup.
struct FactoryEntry {
    const char* type;
    NodeFactoryFunction factory;
};

// Layer type names and their factories, in the model format's table order.
const FactoryEntry FACTORY_TABLE[] = {
    {"batchnorm", new_batchnormnode_from_proto},
    {"conv", new_convnode_from_proto},
    {"concat", new_concatnode_from_proto},
    {"const", new_constnode_from_proto},
    {"resize", new_resizenode_from_proto},
    {"const_v2", new_constnode_from_proto_v2},
    {"deconv", new_deconvnode_from_proto},
    {"depthconv", new_depthconvnode_from_proto},
    {"depthdeconv", new_depthdeconvnode_from_proto},
    {"dropout", new_unarynode_from_proto<BufferScaleOp>},
    {"eltwise", new_eltwisenode_from_proto},
    {"flat", new_flatnode_from_proto},
    {"gconv", new_gconvnode_from_proto},
    {"gridsample", new_gridsamplenode_from_proto},
    {"reshape", new_reshapenode_from_proto},
    {"innerproduct", new_neuronnode_from_proto},
    {"lrn", new_normalizenode_from_proto},
    {"pad", new_padnode_from_proto},
    {"pool", new_poolnode_from_proto},
    {"reduce", new_reducenode_from_proto},
    {"relu", new_unarynode_from_proto<BufferMaxOp>},
    {"softmax", new_unarynode_from_proto<BufferSoftmaxOp>},
    {"argmax", new_argmaxnode_from_proto},
    {"argmin", new_argminnode_from_proto},
    {"slicemax", new_slicemaxnode_from_proto},
    {"permute", new_permutenode_from_proto},
    {"relu6", new_unarynode_from_proto<BufferClipOp>},
    {"prelu", new_prelunode_from_proto},
    {"sigmoid", new_unarynode_from_proto<BufferSigmoidOp>},
    {"tanh", new_unarynode_from_proto<BufferTanhOp>},
    {"slice", new_slicenode_from_proto},
    {"slicerange", new_slicerangenode_from_proto},
    {"mvn", new_mvnnode_from_proto},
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
    {"layernorm", new_layernormnode_from_proto},
    {"rnn", new_rnnnode_from_proto},
    {"embedding", new_embeddingnode_from_proto},
    {"dequantize", new_dequantizenode_from_proto},
    {"quantize", new_quantizenode_from_proto},
};

}  // namespace

// The caller takes over the returned raw pointer. Matching is exact and case-sensitive, and an
// unknown type throws instead of giving null.
BaseNode* new_node_from_proto(const protobuf_dnn::LayerParameter& layer, const std::shared_ptr<Workspace>& workspace) {
    // A copy, because the redirection below changes only which table row is chosen; the factory
    // still receives the layer with its original type.
    std::string type = layer.type();
    const std::string& name = layer.name();
    // Only the plain name is redirected. A missing group or a group of 1 stays an ordinary
    // convolution, and a layer that already names a grouped type goes straight to its row.
    if (type == "conv" && layer.has_group() && layer.group() >= 2) {
        type = "gconv";
        // One output per group is necessary for a depthwise layer but not sufficient: the filters
        // must also be one channel deep. With 32 groups and 32 outputs, a weight blob of 1 channel
        // selects depthconv and one of 2 channels stays gconv, as do 32 groups with 64 outputs.
        if (layer.group() == layer.num_output()) {
            // The weight blob is read just below to tell the two kinds apart, so it has to exist
            // here.
            if (layer.blobs_size() < 1)
                throw std::runtime_error("new_node_from_proto(): grouped conv layer " + name + " has no weight blob");
            if (layer.blobs(0).channels() == 1)
                type = "depthconv";
        }
    }
    for (const FactoryEntry& entry : FACTORY_TABLE) {
        if (type == entry.type) {
            BaseNode* node = entry.factory(layer, workspace);
            // The name is set only once the factory has returned, so an error raised during
            // construction has to take it from the layer, as new_neuronnode_from_proto does.
            node->layerName = name;
            return node;
        }
    }
    throw std::runtime_error("new_node_from_proto(): Couldn't find a factory function for node " + type +
                             " name: " + name);
}

}  // namespace dnn
