#include <string>
#include <unordered_map>
#include <unordered_set>

#include "src/ZavaVid/Exception.h"
#include "src/ZavaVid/TensorFlowNetworkDefinition.h"
#include "tensorflow/graph.pb.h"

namespace ZavaVid {

// Bypasses identity-like nodes and bias additions: their readers read the
// node's first input. Identity, IdentityN and Squeeze go; a BiasAdd stays as
// the holder of its producer's bias.
void TensorFlowModelOptimizer::Optimize(tensorflow::GraphDef& graph) {
    std::unordered_map<std::string, std::string> redirects;
    for (const auto& node : graph.node()) {
        const std::string& op = node.op();
        if ((op == "Identity" || op == "IdentityN" || op == "Squeeze" || op == "BiasAdd") && node.input_size() > 0)
            redirects.emplace(node.name(), node.input(0));
    }
    auto resolve = [&](std::string name) {
        std::unordered_set<std::string> seen;
        for (auto found = redirects.find(name); found != redirects.end(); found = redirects.find(name)) {
            if (!seen.insert(name).second)
                throw UserVisibleException("TensorFlow graph nodes redirect to each other in a cycle at '" + name +
                                           "'");
            name = found->second;
        }
        return name;
    };
    auto* nodes = graph.mutable_node();
    int kept = 0;
    for (int i = 0; i < nodes->size(); ++i) {
        tensorflow::NodeDef& node = *nodes->Mutable(i);
        // A BiasAdd's own first input resolves too, so that it names the layer it belongs to.
        for (int k = 0; k < node.input_size(); ++k)
            node.set_input(k, resolve(node.input(k)));
        const std::string& op = node.op();
        if (op == "Identity" || op == "IdentityN" || op == "Squeeze")
            continue;
        if (kept != i)
            nodes->SwapElements(kept, i);
        ++kept;
    }
    nodes->DeleteSubrange(kept, nodes->size() - kept);
}

}  // namespace ZavaVid
