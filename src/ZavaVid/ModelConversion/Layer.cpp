/*
 * Maps layer types to engine names and back, and holds protobuf messages that a layer either owns
 * or borrows. Both name lookups build their map on first use from one shared table, so the two
 * directions agree. The ownership flag set by the factory functions decides whether the destructor
 * deletes the message, and releasing it only clears that flag.
 */
#include "src/ZavaVid/ModelConversion/Layer.h"

#include <stdexcept>
#include <unordered_map>
#include <utility>
#include <vector>

namespace ZavaVid::ModelConversion {
namespace {
// Each type and each name has to appear once: the maps are filled with emplace, which keeps the
// first entry for a key and drops later ones. A type left out makes its lookup throw.
const std::vector<std::pair<Layer::Type, std::string>>& pairs() {
    static const std::vector<std::pair<Layer::Type, std::string>> table = {
        {Layer::Lrn, "lrn"},
        {Layer::Pool, "pool"},
        {Layer::PRelu, "prelu"},
        {Layer::Relu, "relu"},
        {Layer::Relu6, "relu6"},
        {Layer::Tanh, "tanh"},
        {Layer::Softmax, "softmax"},
        {Layer::Sigmoid, "sigmoid"},
        {Layer::Linear, "linear"},
        {Layer::Elu, "elu"},
        {Layer::ThresholdedRelu, "thresholdedrelu"},
        {Layer::Softsign, "softsign"},
        {Layer::Softplus, "softplus"},
        {Layer::Concat, "concat"},
        {Layer::InnerProduct, "innerproduct"},
        {Layer::BatchNorm, "batchnorm"},
        {Layer::Eltwise, "eltwise"},
        {Layer::Conv, "conv"},
        {Layer::Deconv, "deconv"},
        {Layer::Flat, "flat"},
        {Layer::Constant, "const_v2"},
        {Layer::Reshape, "reshape"},
        {Layer::Permute, "permute"},
        {Layer::DepthDeconv, "depthdeconv"},
        {Layer::Mvn, "mvn"},
        {Layer::Resize, "resize"},
        {Layer::Sqrt, "sqrt"},
        {Layer::Rsqrt, "rsqrt"},
        {Layer::Inverse, "inverse"},
        {Layer::Power, "power"},
        {Layer::Exp, "exp"},
        {Layer::Log, "log"},
        {Layer::Abs, "abs"},
        {Layer::Threshold, "threshold"},
        {Layer::Pad, "pad"},
        {Layer::Reduce, "reduce"},
        {Layer::Quantize, "quantize"},
        {Layer::Dequantize, "dequantize"},
        {Layer::SliceRange, "slicerange"},
        {Layer::GridSample, "gridsample"},
        {Layer::ArgMax, "argmax"},
        {Layer::ArgMin, "argmin"},
        {Layer::Sin, "sin"},
        {Layer::Cos, "cos"},
        {Layer::Slice, "slice"},
    };
    return table;
}

// A miss throws the standard lookup error with its full text; libstdc++'s at()
// says only "unordered_map::at".
template <typename Map>
const typename Map::mapped_type& lookup(const Map& map, const typename Map::key_type& key) {
    const auto found = map.find(key);
    if (found == map.end())
        throw std::out_of_range("unordered_map::at: key not found");
    return found->second;
}
}  // namespace

// Takes the message over from the caller's unique_ptr; the flag `true` makes the destructor delete
// it.
std::unique_ptr<ProtoLayer> ProtoLayer::TransferProto(Type type, Backend::Type backend,
                                                      std::unique_ptr<google::protobuf::Message> message) {
    return std::unique_ptr<ProtoLayer>(new ProtoLayer(type, backend, message.release(), true));
}

// Borrows the message: the destructor leaves it alone, so the caller has to keep it alive for as
// long as the layer uses it.
std::unique_ptr<ProtoLayer> ProtoLayer::WrapProto(Type type, Backend::Type backend,
                                                  const google::protobuf::Message* message) {
    return std::unique_ptr<ProtoLayer>(new ProtoLayer(type, backend, message, false));
}

ProtoLayer::~ProtoLayer() {
    if (m_doesOwnMemory)
        delete m_proto;
}

// Frees nothing and returns nothing: afterwards the message has to be deleted by whoever holds its
// pointer. A second call throws, as does a call on a wrapped message.
void ProtoLayer::ReleaseMemoryOrThrow() {
    if (!m_doesOwnMemory)
        throw RuntimeException(ClassName(this), "ReleaseMemoryOrThrow", ConditionMessage("m_doesOwnMemory", true));
    m_doesOwnMemory = false;
}

const std::string& GetDaridoNameFromLayerType(Layer::Type type) {
    // Built once, under the thread-safe initialisation of local statics, and never deleted, so the
    // returned reference stays valid until the process ends.
    static const auto* names = [] {
        auto* map = new std::unordered_map<std::int32_t, std::string>;
        for (const auto& [t, name] : pairs())
            map->emplace(t, name);
        return map;
    }();
    return lookup(*names, type);
}

// The match is exact, including case: "const_v2" gives Layer::Constant, while "constant" or "Relu"
// throws.
Layer::Type GetLayerTypeFromDaridoName(const std::string& name) {
    static const auto* types = [] {
        auto* map = new std::unordered_map<std::string, Layer::Type>;
        for (const auto& [t, n] : pairs())
            map->emplace(n, t);
        return map;
    }();
    return lookup(*types, name);
}

}  // namespace ZavaVid::ModelConversion
