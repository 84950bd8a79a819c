/*
 * Builds GraphDef messages node by node and runs them through the model converter. Nodes refer to
 * their inputs by name only, so a test adds nodes, sets further attributes through the returned
 * references, and then converts the whole graph from its serialized bytes. A refusal surfaces as
 * an exception, which can be turned into text for comparison.
 */
#pragma once
// TensorFlow graphs made in code for the conversion tests, and the conversion
// of a graph into an engine model.

#include <cstdint>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "dnn/dnn.pb.h"
#include "src/ZavaVid/ModelConversion/DaridoNetwork.h"
#include "src/ZavaVid/ModelConversion/ModelConverter.h"
#include "tensorflow/graph.pb.h"

namespace ZavaVidConversionTest {
struct Graph {
    tensorflow::GraphDef graph;
    // The reference points into the graph's repeated field, whose elements keep their address when
    // more nodes are added, so attributes can still be set later.
    tensorflow::NodeDef& node(const std::string& op, const std::string& name, std::vector<std::string> inputs) {
        auto* n = graph.add_node();
        n->set_op(op);
        n->set_name(name);
        for (const auto& i : inputs)
            n->add_input(i);
        return *n;
    }
    void placeholder(const std::string& name, std::vector<std::int64_t> nhwc) {
        auto& n = node("Placeholder", name, {});
        (*n.mutable_attr())["dtype"].set_type(tensorflow::DT_FLOAT);
        for (auto d : nhwc)
            (*n.mutable_attr())["shape"].mutable_shape()->add_dim()->set_size(d);
    }
    void integers(const std::string& name, std::vector<std::int64_t> dims, const std::vector<int>& values) {
        auto& n = node("Const", name, {});
        (*n.mutable_attr())["dtype"].set_type(tensorflow::DT_INT32);
        auto* t = (*n.mutable_attr())["value"].mutable_tensor();
        t->set_dtype(tensorflow::DT_INT32);
        // Empty dims add nothing, which leaves a 0-D tensor: this is how the tests write scalar
        // axes.
        for (auto d : dims)
            t->mutable_tensor_shape()->add_dim()->set_size(d);
        for (int v : values)
            t->add_int_val(v);
    }
    void constant(const std::string& name, std::vector<std::int64_t> dims, const std::vector<float>& values) {
        auto& n = node("Const", name, {});
        (*n.mutable_attr())["dtype"].set_type(tensorflow::DT_FLOAT);
        auto* t = (*n.mutable_attr())["value"].mutable_tensor();
        for (auto d : dims)
            t->mutable_tensor_shape()->add_dim()->set_size(d);
        // Fewer values than elements are allowed: by TensorFlow's convention the last one fills
        // the rest, so {1} with dims {3, 3, 1, 1} means nine ones.
        for (float v : values)
            t->add_float_val(v);
    }
};

inline void ints(tensorflow::NodeDef& n, const std::string& name, std::vector<std::int64_t> v) {
    for (auto x : v)
        (*n.mutable_attr())[name].mutable_list()->add_i(x);
}

inline std::string convert(const Graph& g) {
    std::istringstream stream(g.graph.SerializeAsString());
    ZavaVid::ModelConversion::ModelConverter converter(ZavaVid::Backend::TensorFlow, ZavaVid::Backend::DarIDO);
    auto network = converter.Convert(stream, {}, {});
    // Casting to a reference throws std::bad_cast for another network type instead of giving a
    // null pointer.
    return dynamic_cast<ZavaVid::ModelConversion::Network::Darido&>(*network).GetSerializedNetParameter();
}

inline std::string messageOf(const std::function<void()>& call) {
    try {
        call();
    } catch (const std::exception& e) {
        return e.what();
    }
    // Tests compare against this exact text to require that a call succeeds.
    return "no exception";
}
}  // namespace ZavaVidConversionTest
