/*
 * Looks up named constant nodes in a graph and returns their shapes and values as one JSON object.
 * ConstantsJson indexes the nodes by name, checks each requested pair, and passes the node to
 * entry, whose element type follows the stored dtype. entry reads the tensor and builds the inner
 * object. A bad pair throws, so a caller never receives a partial result.
 */
#include "src/ZavaVid/ModelConversion/GraphModelConstants.h"

#include <cmath>
#include <nlohmann/json.hpp>
#include <type_traits>
#include <unordered_map>

#include "src/ZavaVid/Exception.h"
#include "src/ZavaVid/TensorFlowUtils.h"
#include "tensorflow/graph.pb.h"

namespace ZavaVid::ModelConversion::GraphModel {
namespace {
// JSON has no NaN or infinity (the library would write null, read back as
// nothing): such a value is refused, naming the constant and its place.
template <typename T>
nlohmann::json entry(const tensorflow::NodeDef& node, const std::string& source) {
    // T must match the node's dtype attribute; ConstantsJson checks that attribute before choosing
    // the instantiation.
    const TensorFlowUtils::TensorView<T> view(node);
    nlohmann::json values = nlohmann::json::array();
    for (int i = 0; i < view.size(); ++i) {
        if constexpr (std::is_floating_point_v<T>)
            if (!std::isfinite(view[i]))
                throw UserVisibleException(source + ": constant '" + node.name() + "' holds " +
                                           (std::isnan(view[i]) ? "NaN" : "an infinity") + " at index " +
                                           std::to_string(i) + ", which JSON cannot hold");
        values.push_back(view[i]);  // floats widen exactly
    }
    // The values stay one flat list whatever the rank, so a reader needs shape to rebuild the
    // dimensions.
    return {{"shape", view.dims()}, {"values", std::move(values)}};
}
}  // namespace

std::string ConstantsJson(const tensorflow::GraphDef& graph,
                          const std::vector<std::pair<std::string, std::string>>& keyToNode,
                          const std::string& source) {
    std::unordered_map<std::string, const tensorflow::NodeDef*> nodes;
    // The map points into graph, which is const here and outlives the map. If two nodes shared a
    // name, emplace would keep the first.
    for (const auto& node : graph.node())
        nodes.emplace(node.name(), &node);
    // The ordered variant keeps insertion order, so keys come out as keyToNode lists them rather
    // than sorted.
    nlohmann::ordered_json out = nlohmann::ordered_json::object();
    for (const auto& [key, name] : keyToNode) {
        if (out.contains(key))
            throw UserVisibleException(source + ": the key '" + key + "' is given twice");
        const auto found = nodes.find(name);
        if (found == nodes.end())
            throw UserVisibleException(source + ": the graph has no node '" + name + "'");
        const tensorflow::NodeDef& node = *found->second;
        const auto dtype = node.attr().find("dtype");
        if (node.op() != "Const" || dtype == node.attr().end())
            throw UserVisibleException(source + ": node '" + name + "' is a " + node.op() + ", not a constant");
        if (dtype->second.type() == tensorflow::DT_FLOAT)
            out[key] = entry<float>(node, source);
        else if (dtype->second.type() == tensorflow::DT_INT32)
            out[key] = entry<int>(node, source);
        else
            throw UserVisibleException(source + ": constant '" + name + "' is neither float nor int32");
    }
    return out.dump() + "\n";
}

}  // namespace ZavaVid::ModelConversion::GraphModel
