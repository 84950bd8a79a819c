// The fused operations TensorFlow's graph optimiser and the TensorFlow.js
// converter write, split back into the operations the TensorFlow reader
// converts one by one.

#include <unordered_set>
#include <vector>

#include "src/ZavaVid/Exception.h"
#include "src/ZavaVid/ModelConversion/GraphModelReader.h"
#include "tensorflow/graph.pb.h"

namespace ZavaVid::ModelConversion::GraphModel {
namespace {

// Attributes of the fused node that only describe the fusion.
bool isFusionAttribute(const std::string& name) {
    // These stay off the plain convolution or product. leakyrelu_alpha is not lost: it is read
    // separately and set on the LeakyRelu node.
    return name == "fused_ops" || name == "num_args" || name == "epsilon" || name == "leakyrelu_alpha";
}

// The result is recorded in names, so later calls avoid it as well. If "s/add_1" is taken, the
// next candidate is "s/add_1_".
std::string uniqueName(std::unordered_set<std::string>& names, std::string name) {
    while (!names.insert(name).second)
        name += "_";
    return name;
}

// AddN of n inputs becomes a chain of n - 1 additions, the last one keeping
// the node's name; the engine's element-wise sum takes two operands.
void splitSum(tensorflow::NodeDef& node, std::unordered_set<std::string>& names,
              std::vector<tensorflow::NodeDef>& added, const std::string& source) {
    if (node.input_size() < 2)
        throw UserVisibleException(source + ": node '" + node.name() + "' (AddN) has fewer than two inputs");
    // sum names the running total. For "s" = AddN(a, b, c), "s/add_1" adds a and b, and then "s"
    // adds "s/add_1" and c. With two inputs the first pass is already the last and no node is
    // added.
    std::string sum = node.input(0);
    for (int i = 1; i < node.input_size(); ++i) {
        tensorflow::NodeDef add;
        add.set_op("AddV2");
        add.set_device(node.device());
        if (const auto t = node.attr().find("T"); t != node.attr().end())
            (*add.mutable_attr())["T"] = t->second;
        add.add_input(sum);
        add.add_input(node.input(i));
        if (i + 1 == node.input_size()) {
            add.set_name(node.name());
            node = std::move(add);
            return;
        }
        add.set_name(uniqueName(names, node.name() + "/add_" + std::to_string(i)));
        sum = add.name();
        added.push_back(std::move(add));
    }
}

}  // namespace

// Each fused node is overwritten in place by the last operation of its replacement, which keeps
// the original name, so readers elsewhere need no change. The earlier operations get fresh names
// and are appended at the end, after their readers; the caller has to restore the order.
void SplitFusedOperations(tensorflow::GraphDef& graph, const std::string& source) {
    // All existing names are collected before anything is split, so a generated name cannot
    // collide with a node further down the list.
    std::unordered_set<std::string> names;
    for (const auto& node : graph.node())
        names.insert(node.name());
    std::vector<tensorflow::NodeDef> added;
    for (auto& node : *graph.mutable_node()) {
        const std::string op = node.op();
        if (op == "AddN") {
            splitSum(node, names, added, source);
            continue;
        }
        std::string plain;
        if (op == "_FusedConv2D")
            plain = "Conv2D";
        else if (op == "FusedDepthwiseConv2dNative")
            plain = "DepthwiseConv2dNative";
        else if (op == "_FusedMatMul")
            plain = "MatMul";
        else
            continue;
        const std::string where = source + ": node '" + node.name() + "' (" + op + ")";
        std::vector<std::string> fused;
        if (const auto f = node.attr().find("fused_ops"); f != node.attr().end())
            fused.assign(f->second.list().s().begin(), f->second.list().s().end());
        // Inputs beyond the first two belong to the fused steps: a node with x, weights, bias and
        // a Prelu slope has two.
        const int args = node.input_size() - 2;
        if (args < 0)
            throw UserVisibleException(where + " has fewer than two inputs");
        // num_args is optional; when present it must agree with the real input count.
        if (const auto n = node.attr().find("num_args"); n != node.attr().end() && n->second.i() != args)
            throw UserVisibleException(where + " has " + std::to_string(args) + " extra inputs but num_args " +
                                       std::to_string(n->second.i()));
        // The bias addition must come first, because input 2 is read below as the bias.
        if (fused.empty() || fused[0] != "BiasAdd")
            throw UserVisibleException(where + " fuses '" + (fused.empty() ? std::string() : fused[0]) +
                                       "': only a bias addition and an activation can be split");
        if (fused.size() > 2)
            throw UserVisibleException(where + " fuses more than a bias addition and one activation");
        const std::string activation = fused.size() == 2 ? fused[1] : std::string();
        static const std::unordered_set<std::string> activations = {"Relu", "Relu6", "Elu",      "Sigmoid",
                                                                    "Tanh", "Prelu", "LeakyRelu"};
        if (!activation.empty() && !activations.count(activation))
            throw UserVisibleException(where + " fuses the unsupported activation '" + activation + "'");
        // Prelu brings its slopes as a further tensor, read from input 3; the other accepted
        // activations need the bias alone.
        const int needed = activation == "Prelu" ? 2 : 1;
        if (args != needed)
            throw UserVisibleException(where + " needs " + std::to_string(needed) + " extra inputs, has " +
                                       std::to_string(args));

        const std::string name = node.name();
        const std::string x = node.input(0), weights = node.input(1), bias = node.input(2);
        const std::string alpha = needed == 2 ? node.input(3) : std::string();
        float leak = 0.2f;  // TensorFlow's default slope
        if (const auto a = node.attr().find("leakyrelu_alpha"); a != node.attr().end())
            leak = a->second.f();

        tensorflow::NodeDef core;
        core.set_op(plain);
        core.set_name(uniqueName(names, name + "/" + plain));
        core.add_input(x);
        core.add_input(weights);
        core.set_device(node.device());
        // Everything that does not describe the fusion, such as strides and padding, belongs to
        // the convolution or product and is copied to it.
        for (const auto& [key, value] : node.attr())
            if (!isFusionAttribute(key))
                (*core.mutable_attr())[key] = value;

        tensorflow::NodeDef add;
        add.set_op("BiasAdd");
        add.add_input(core.name());
        add.add_input(bias);
        if (const auto t = node.attr().find("T"); t != node.attr().end())
            (*add.mutable_attr())["T"] = t->second;
        // The bias is added along the channel axis, so the addition must use the same layout as
        // the convolution before it.
        if (const auto f = node.attr().find("data_format"); f != node.attr().end())
            (*add.mutable_attr())["data_format"] = f->second;

        // A fused "c" with only a bias becomes "c/Conv2D" followed by "c". With Relu it becomes
        // "c/Conv2D", "c/BiasAdd" and then "c", the activation now holding the name.
        if (activation.empty()) {
            add.set_name(name);  // readers of the fused node read the sum
            node = std::move(add);
            added.push_back(std::move(core));
            continue;
        }
        add.set_name(uniqueName(names, name + "/BiasAdd"));
        tensorflow::NodeDef act;
        act.set_op(activation);
        act.set_name(name);
        act.add_input(add.name());
        if (!alpha.empty())
            act.add_input(alpha);
        if (const auto t = node.attr().find("T"); t != node.attr().end())
            (*act.mutable_attr())["T"] = t->second;
        if (activation == "LeakyRelu")
            (*act.mutable_attr())["alpha"].set_f(leak);
        node = std::move(act);
        added.push_back(std::move(core));
        added.push_back(std::move(add));
    }
    // Appending waits until the loop is over, because growing the node list while iterating over
    // it could invalidate the iterators.
    for (auto& node : added)
        *graph.add_node() = std::move(node);
}

}  // namespace ZavaVid::ModelConversion::GraphModel
