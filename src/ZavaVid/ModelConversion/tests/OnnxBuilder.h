/*
 * Assembles an ONNX model directly in its protobuf form, without checking it, so that tests can
 * also make invalid ones. input, output and initializer return the builder and can be chained,
 * while node returns the new node for the attribute helpers below to fill. Entries are appended in
 * call order and existing names are not replaced, which tests of repeated names and attributes
 * depend on.
 */
#pragma once
// Small ONNX models made in code: float inputs and outputs of given dims,
// nodes with attributes, and initializers.

#include <onnx/onnx_pb.h>

#include <string>
#include <vector>

namespace ZavaVidConversionTest {

struct OnnxModel {
    onnx::ModelProto model;
    onnx::GraphProto& graph() { return *model.mutable_graph(); }

    void value(google::protobuf::RepeatedPtrField<onnx::ValueInfoProto>* list, const std::string& name,
               const std::vector<std::int64_t>& dims) {
        auto* v = list->Add();
        v->set_name(name);
        auto* type = v->mutable_type()->mutable_tensor_type();
        type->set_elem_type(onnx::TensorProto::FLOAT);
        // With empty dims the shape field is not created at all, so the value has an unknown shape
        // and not that of a scalar.
        for (auto d : dims)
            type->mutable_shape()->add_dim()->set_dim_value(d);
    }
    OnnxModel& input(const std::string& name, const std::vector<std::int64_t>& dims) {
        value(graph().mutable_input(), name, dims);
        return *this;
    }
    OnnxModel& output(const std::string& name, const std::vector<std::int64_t>& dims) {
        value(graph().mutable_output(), name, dims);
        return *this;
    }
    onnx::NodeProto& node(const std::string& op, const std::vector<std::string>& inputs,
                          const std::vector<std::string>& outputs) {
        auto* n = graph().add_node();
        n->set_op_type(op);
        // The count already includes the new node: a Conv added first is named "Conv1".
        n->set_name(op + std::to_string(graph().node_size()));
        for (const auto& i : inputs)
            n->add_input(i);
        for (const auto& o : outputs)
            n->add_output(o);
        return *n;
    }
    // The number of values is not compared with dims. Empty dims make a scalar, and empty values
    // leave the tensor without data.
    OnnxModel& initializer(const std::string& name, const std::vector<std::int64_t>& dims,
                           const std::vector<float>& values) {
        auto* t = graph().add_initializer();
        t->set_name(name);
        t->set_data_type(onnx::TensorProto::FLOAT);
        for (auto d : dims)
            t->add_dims(d);
        for (float v : values)
            t->add_float_data(v);
        return *this;
    }
};

// Like the helpers below, it appends: a second call with the same name leaves both attributes on
// the node, in order.
inline onnx::AttributeProto& ints(onnx::NodeProto& n, const std::string& name, const std::vector<std::int64_t>& v) {
    auto* a = n.add_attribute();
    a->set_name(name);
    a->set_type(onnx::AttributeProto::INTS);
    for (auto x : v)
        a->add_ints(x);
    return *a;
}
inline void integer(onnx::NodeProto& n, const std::string& name, std::int64_t v) {
    auto* a = n.add_attribute();
    a->set_name(name);
    a->set_type(onnx::AttributeProto::INT);
    a->set_i(v);
}
inline void real(onnx::NodeProto& n, const std::string& name, float v) {
    auto* a = n.add_attribute();
    a->set_name(name);
    a->set_type(onnx::AttributeProto::FLOAT);
    a->set_f(v);
}
inline void text(onnx::NodeProto& n, const std::string& name, const std::string& v) {
    auto* a = n.add_attribute();
    a->set_name(name);
    a->set_type(onnx::AttributeProto::STRING);
    a->set_s(v);
}

}  // namespace ZavaVidConversionTest
