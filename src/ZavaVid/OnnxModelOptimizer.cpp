#include "src/ZavaVid/OnnxModelOptimizer.h"

#include <onnx/onnx_pb.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "src/ZavaVid/Exception.h"
#include "src/ZavaVid/OnnxTensorData.h"
#include "src/ZavaVid/OnnxNodeType.h"

namespace ZavaVid {
namespace {
namespace T = OnnxNodeType;
using Names = std::unordered_set<std::string>;

const Names& shapeComputationKinds() {
    static const Names kinds = {T::CONCAT, T::UNSQUEEZE, T::GATHER, T::SHAPE, T::CONSTANT, T::SLICE, T::SQUEEZE};
    return kinds;
}
const Names& constantInputKinds() {
    static const Names kinds = {T::INSTANCE_NORMALIZATION,
                                T::BATCH_NORMALIZATION,
                                T::UPSAMPLE,
                                T::RESHAPE,
                                T::POWER,
                                T::MUL,
                                T::ADD,
                                T::SUM,
                                T::SUB,
                                T::DIV,
                                T::PRELU,
                                T::CAST};
    return kinds;
}
const Names& elementWiseKinds() {
    static const Names kinds = {T::MUL, T::ADD, T::SUM, T::SUB, T::DIV};
    return kinds;
}
const Names& linearKinds() {
    static const Names kinds = {T::CONV, T::CONV_TRANSPOSE, T::MATMUL, T::GEMM};
    return kinds;
}

const onnx::TensorProto* constantTensor(const onnx::NodeProto& node) {
    for (const auto& a : node.attribute())
        if (a.type() == onnx::AttributeProto::TENSOR)
            return &a.t();
    return nullptr;
}

// Values read through the tensor's data pointer come from float_data or raw_data only:
// a tensor kept in int64_data alone is refused as one without data.
void requireDataPointer(const onnx::TensorProto& t) {
    if (t.float_data_size() == 0 && t.raw_data().empty())
        throw UserVisibleException("ONNX tensor does not have neither raw data nor float data");
}

// The first `count` 64-bit values of raw_data when it is not empty, else of int64_data;
// refuses a tensor holding fewer (or, when `exact`, any other number of) values.
std::vector<std::int64_t> leadingInt64s(const onnx::TensorProto& t, std::int64_t count, bool exact) {
    const std::string& raw = t.raw_data();
    const std::int64_t held = raw.empty() ? t.int64_data_size() : static_cast<std::int64_t>(raw.size() / 8);
    const bool whole = raw.size() % 8 == 0;
    if (held < count || (exact && (held != count || !whole)))
        throw UserVisibleException(
            "The ONNX model's tensor '" + t.name() + "' holds " +
            (raw.empty() ? std::to_string(held) + " values" : std::to_string(raw.size()) + " bytes") +
            ", its dims give " + std::to_string(count) + (raw.empty() ? "" : " integers"));
    std::vector<std::int64_t> values(static_cast<std::size_t>(count));
    if (raw.empty())
        std::copy_n(t.int64_data().begin(), count, values.begin());
    else
        std::memcpy(values.data(), raw.data(), values.size() * sizeof(std::int64_t));  // raw bytes carry no alignment
    return values;
}

// INT32 values from raw_data when it is not empty, else from int32_data, checked against the dims.
std::vector<std::int64_t> int32s(const onnx::TensorProto& t) {
    const std::int64_t count = OnnxTensorData::ElementCount(t);
    const std::string& raw = t.raw_data();
    const std::int64_t held = raw.empty() ? t.int32_data_size() : static_cast<std::int64_t>(raw.size());
    const std::int64_t wanted = raw.empty() ? count : count * 4;
    if (held != wanted)
        throw UserVisibleException("The ONNX model's tensor '" + t.name() + "' holds " + std::to_string(held) +
                                   (raw.empty() ? " values" : " bytes") + ", its dims give " + std::to_string(count) +
                                   (raw.empty() ? "" : " integers"));
    std::vector<std::int64_t> values;
    values.reserve(static_cast<std::size_t>(count));
    for (std::int64_t i = 0; i < count; ++i) {
        std::int32_t v;
        if (raw.empty())
            v = t.int32_data(static_cast<int>(i));
        else
            std::memcpy(&v, raw.data() + 4 * i, sizeof v);
        values.push_back(v);
    }
    return values;
}

float valueOf(const onnx::TensorProto& t) {
    requireDataPointer(t);
    return OnnxTensorData::Scalar(t);
}

bool isOne(const onnx::NodeProto* node) {
    const onnx::TensorProto* t = node ? constantTensor(*node) : nullptr;
    return t && OnnxTensorData::ElementCount(*t) == 1 && t->data_type() == onnx::TensorProto::FLOAT &&
           std::fabs(valueOf(*t) - 1.0f) <= 1e-6f;
}

void keepFirstInput(onnx::NodeProto& node) {
    while (node.input_size() > 1)
        node.mutable_input()->RemoveLast();
}

const onnx::AttributeProto* attribute(const onnx::NodeProto& node, const std::string& name) {
    for (const auto& a : node.attribute())
        if (a.name() == name)
            return &a;
    return nullptr;
}

// One call's working tables.
class Pass {
public:
    Pass(onnx::GraphProto& graph, bool fuseBatchNorm) : m_graph(graph), m_fuseBatchNorm(fuseBatchNorm) {}

    void Run() {
        for (auto& node : *m_graph.mutable_node()) {
            const std::string& op = node.op_type();
            if (op == T::CONSTANT || op == T::UNSQUEEZE || op == T::CAST) {
                if (node.output_size() != 1)
                    throw UserVisibleException("The ONNX model's " + op + " nodes must have a single output");
                m_constantProducers.emplace(node.output(0), &node);
            }
        }
        for (const auto& t : m_graph.initializer())
            m_initializers.emplace(t.name(), &t);
        for (const auto& o : m_graph.output())
            m_graphOutputs.insert(o.name());
        for (auto& node : *m_graph.mutable_node())
            Visit(node);
        for (onnx::NodeProto* b : QueueBatchNorms())
            FuseBatchNorm(*b);
        DeleteRemoved();
        if (!m_outputRenames.empty())
            for (auto& node : *m_graph.mutable_node()) {
                for (auto& name : *node.mutable_input())
                    Rename(name, m_outputRenames);
                for (auto& name : *node.mutable_output())
                    Rename(name, m_outputRenames);
            }
    }

private:
    static void Rename(std::string& name, const std::unordered_map<std::string, std::string>& table) {
        const auto found = table.find(name);
        if (found != table.end())
            name = found->second;
    }

    onnx::NodeProto* Producer(const std::string& name) const {
        const auto found = m_producers.find(name);
        return found == m_producers.end() ? nullptr : found->second;
    }
    onnx::NodeProto* ConstantProducer(const std::string& name) const {
        const auto found = m_constantProducers.find(name);
        return found == m_constantProducers.end() ? nullptr : found->second;
    }
    bool ProducedBy(const std::string& name, const std::string& op) const {
        const onnx::NodeProto* p = Producer(name);
        return p && p->op_type() == op;
    }

    void RemoveAsIdentity(const onnx::NodeProto& node) {
        m_removed.insert(node.output(0));
        m_inputRenames.emplace(node.output(0), node.input(0));
    }

    void ToInitializer(const onnx::TensorProto& source, const std::string& name) {
        onnx::TensorProto copy = source;  // `source` may live in the list being appended to
        copy.set_name(name);
        onnx::TensorProto* added = m_graph.add_initializer();  // elements stay put as the list grows
        *added = std::move(copy);
        m_removed.insert(name);
        m_initializers.emplace(name, added);
    }
    bool IsInitializer(const std::string& name) const { return m_initializers.count(name) != 0; }
    const onnx::TensorProto* Initializer(const std::string& name) const {
        const auto found = m_initializers.find(name);
        return found == m_initializers.end() ? nullptr : found->second;
    }

    void Visit(onnx::NodeProto& n) {
        if (n.output_size() > 0)
            m_producers.emplace(n.output(0), &n);
        if (!m_inputRenames.empty())
            for (auto& name : *n.mutable_input())
                Rename(name, m_inputRenames);
        const std::string op = n.op_type();
        if (op == T::CLIP && n.input_size() > 1)
            ConstantAttributes(n, {"input", "min", "max"}, "clip", false);
        if (op == T::SQUEEZE) {
            if (n.input_size() != 1 || n.output_size() != 1)
                throw UserVisibleException("The ONNX model's squeeze layer must have exactly one input and one output");
            RemoveAsIdentity(n);
        }
        if (op == T::UNSQUEEZE) {
            if (n.input_size() != 1 || n.output_size() != 1)
                throw UserVisibleException(
                    "The ONNX model's unsqueeze layer must have exactly one input and one output");
            const onnx::NodeProto* p = Producer(n.input(0));
            if (p && p->op_type() != T::GATHER && p->op_type() != T::CONSTANT && p->op_type() != T::SLICE) {
                RemoveAsIdentity(n);
                if (m_graphOutputs.count(n.output(0)))
                    m_outputRenames.emplace(n.input(0), n.output(0));
            }
        }
        if (op == T::RESHAPE && n.input_size() > 1 && ProducedBy(n.input(1), T::CONCAT))
            FoldShapeSubgraph(n);
        if (op == T::DIV && n.input_size() == 2)
            DivToActivation(n);
        if (op == T::SLICE && n.input_size() > 1)
            ConstantAttributes(n, {"data", "starts", "ends", "axes", "steps"}, "slice", true);
        if (op == T::MATMUL && n.input_size() > 1)
            FoldTranspose(n);
        if (op == T::RESIZE || op == T::UPSAMPLE)
            if (onnx::NodeProto* r = Producer(n.output(0)))
                ResizeToAttributes(*r);
        if (n.op_type() == T::DIV && n.input_size() == 2)
            DivToSoftmax(n);
        if (op == T::DROPOUT) {
            if (n.input_size() != 1 || n.output_size() < 1 || n.output_size() > 2)
                throw UserVisibleException("The ONNX model's dropout layer must have one input and one or two outputs");
            RemoveAsIdentity(n);
        }
        if (op == T::PAD)
            PadToAttributes(n);
        if (constantInputKinds().count(n.op_type()))
            ConstantInputs(n);
        if (n.op_type() == T::CONV || n.op_type() == T::CONV_TRANSPOSE)
            for (int i = 1; i < n.input_size(); ++i) {
                const onnx::NodeProto* q = ConstantProducer(n.input(i));
                if (q && constantTensor(*q))
                    ToInitializer(*constantTensor(*q), n.input(i));
            }
    }

    // Constant inputs from position 1 on become attributes named by `names`.
    void ConstantAttributes(onnx::NodeProto& n, const std::vector<const char*>& names, const std::string& kind,
                            bool integers) {
        if (n.input_size() > static_cast<int>(names.size()))
            throw UserVisibleException("The ONNX model's " + kind + " layer has too many inputs");
        for (int i = 1; i < n.input_size(); ++i) {
            const std::string name = n.input(i);
            const onnx::NodeProto* q = ConstantProducer(name);
            if (!q)
                throw UserVisibleException("The ONNX model's " + kind + " layer input " + name +
                                           " must be a 1-dimensional constant tensor");
            if (const onnx::TensorProto* t = constantTensor(*q)) {
                auto* a = n.add_attribute();
                a->set_name(names[static_cast<std::size_t>(i)]);
                if (integers) {
                    a->set_type(onnx::AttributeProto::INTS);
                    if (t->raw_data().empty() && t->int64_data_size() == 0)
                        throw UserVisibleException("Slice layer input " + name + " is missing data");
                    // k values, k the first dimension (the dims are checked first).
                    OnnxTensorData::ElementCount(*t);
                    const std::int64_t k = t->dims_size() > 0 ? t->dims(0) : 1;
                    for (std::int64_t v : leadingInt64s(*t, k, false))
                        a->add_ints(v);
                } else {
                    a->set_type(onnx::AttributeProto::FLOAT);
                    a->set_f(valueOf(*t));
                }
            }
            m_removed.insert(name);
        }
        keepFirstInput(n);
    }

    void FoldShapeSubgraph(onnx::NodeProto& n) {
        std::vector<std::string> stack{n.input(1)};
        while (!stack.empty()) {
            const std::string name = stack.back();
            stack.pop_back();
            const onnx::NodeProto* p = Producer(name);
            if (!p || !shapeComputationKinds().count(p->op_type()))
                continue;
            if (p->op_type() == T::CONCAT) {
                bool onlyUnsqueezes = true;
                for (const auto& in : p->input()) {
                    const onnx::NodeProto* q = Producer(in);
                    if (q && q->op_type() != T::UNSQUEEZE)
                        onlyUnsqueezes = false;
                }
                if (!onlyUnsqueezes)
                    continue;
            }
            m_removed.insert(name);
            for (const auto& in : p->input())
                if (!m_removed.count(in) && in != n.input(0))
                    stack.push_back(in);  // the data tensor itself is never part of the shape computation
        }
        n.set_op_type(T::FLATTEN);
        keepFirstInput(n);
    }

    void DivToActivation(onnx::NodeProto& n) {
        const std::string x = n.input(0);
        const onnx::NodeProto* a = Producer(n.input(1));
        if (a && a->op_type() == T::ADD && a->input_size() == 2 && isOne(ConstantProducer(a->input(1)))) {
            const onnx::NodeProto* b = Producer(a->input(0));
            if (b && b->op_type() == T::ABS && b->input_size() == 1 && b->input(0) == x) {
                m_removed.insert(a->output(0));
                m_removed.insert(a->input(1));
                m_removed.insert(b->output(0));
                n.set_op_type(T::SOFTSIGN);
                keepFirstInput(n);
                return;
            }
        }
        if (isOne(ConstantProducer(x))) {
            m_removed.insert(x);
            n.set_op_type(T::RECIPROCAL);
            n.mutable_input()->DeleteSubrange(0, 1);
        }
    }

    void FoldTranspose(onnx::NodeProto& n) {
        const onnx::NodeProto* p = Producer(n.input(1));
        if (!p || p->op_type() != T::TRANSPOSE || p->input_size() < 1 || !IsInitializer(p->input(0)))
            return;
        // Only a plain matrix transpose can be folded into transB.
        const onnx::TensorProto* w = Initializer(p->input(0));
        if (!w || w->dims_size() != 2)
            return;
        if (const onnx::AttributeProto* perm = attribute(*p, "perm"))
            if (perm->ints_size() != 2 || perm->ints(0) != 1 || perm->ints(1) != 0)
                return;
        m_removed.insert(n.input(1));
        n.set_input(1, p->input(0));
        auto* t = n.add_attribute();
        t->set_name("transB");
        t->set_type(onnx::AttributeProto::INT);
        t->set_i(1);
    }

    void DivToSoftmax(onnx::NodeProto& n) {
        const onnx::NodeProto* e = Producer(n.input(0));
        const onnx::NodeProto* r = Producer(n.input(1));
        if (!e || e->op_type() != T::EXP || !r || r->op_type() != T::REDUCE_SUM)
            return;
        if (e->input_size() != 1 || e->output_size() != 1)
            throw UserVisibleException("The ONNX model's exponential layer must have exactly one input and one output");
        if (r->input_size() != 1 || r->output_size() != 1)
            throw UserVisibleException("The ONNX model's reduce sum layer must have exactly one input and one output");
        if (n.output_size() != 1)
            throw UserVisibleException("The ONNX model's division layer must have exactly one output");
        if (r->input(0) != e->output(0))
            return;
        const onnx::AttributeProto* axes = attribute(*r, "axes");
        if (!axes)
            return;
        if (axes->type() != onnx::AttributeProto::INTS)
            throw UserVisibleException("The ONNX model's reduce layer axes type must be integers");
        if (axes->ints_size() != 1 || axes->ints(0) != 1)
            return;
        const std::string source = e->input(0);
        n.clear_input();
        n.add_input(source);
        n.set_op_type(T::SOFTMAX);
        m_removed.insert(e->output(0));
        m_removed.insert(r->output(0));
    }

    static std::vector<std::int64_t> integers(const onnx::TensorProto& t) {
        if (t.data_type() == onnx::TensorProto::INT64) {
            // Without any stored values this is the data read's own refusal.
            if (t.int64_data_size() == 0 && t.float_data_size() == 0 && t.raw_data().empty())
                throw UserVisibleException("ONNX tensor does not have neither raw data nor float data");
            return leadingInt64s(t, OnnxTensorData::ElementCount(t), true);
        }
        // Integers of 32 bits keep their values; they are not floats.
        if (t.data_type() == onnx::TensorProto::INT32)
            return int32s(t);
        std::vector<std::int64_t> out;
        for (float v : OnnxTensorData::Floats(t))
            out.push_back(static_cast<std::int64_t>(v));
        return out;
    }
    static std::vector<std::int64_t> pointerIntegers(const onnx::TensorProto& t) {
        requireDataPointer(t);
        return integers(t);
    }
    static std::int64_t firstInteger(const onnx::TensorProto& t) {
        const std::vector<std::int64_t> v = pointerIntegers(t);
        if (v.empty())
            throw UserVisibleException("The ONNX model's tensor '" + t.name() + "' holds no values");
        return v[0];
    }

    // Walks what feeds the node's inputs from `from` on back to the data input
    // (never past it), calling `visit` for each producer met. Each input's
    // subgraph is walked to its end before the next input's: a scale pending
    // from one input's Mul must reach that input's Gather, not another's.
    Names Walk(const onnx::NodeProto& node, int from, const Names& skip,
               const std::function<void(const onnx::NodeProto&)>& visit) const {
        Names seen = skip;
        const std::string& data = node.input(0);
        std::vector<std::string> stack;
        for (int i = from; i < node.input_size(); ++i) {
            if (seen.count(node.input(i)) || node.input(i) == data)
                continue;
            seen.insert(node.input(i));
            stack.push_back(node.input(i));
            while (!stack.empty()) {
                const std::string name = stack.back();
                stack.pop_back();
                const onnx::NodeProto* p = Producer(name);
                if (!p)
                    continue;
                visit(*p);
                for (const auto& in : p->input())
                    if (!seen.count(in) && in != data) {
                        seen.insert(in);
                        stack.push_back(in);
                    }
            }
        }
        return seen;
    }

    void ResizeToAttributes(onnx::NodeProto& r) {
        const std::string op = r.op_type();
        Names v;
        bool sizesMode = false;
        if (r.input_size() > 1) {
            bool all = true;
            for (int i = 1; i < r.input_size() && all; ++i) {
                all = ConstantProducer(r.input(i)) || IsInitializer(r.input(i));
                if (all)
                    v.insert(r.input(i));
            }
            sizesMode = all && r.input_size() >= 4;
            if (!sizesMode)
                v.clear();
        }
        bool found = sizesMode;
        float pending = 0.0f, heightScale = 0.0f, widthScale = 0.0f;
        v = Walk(r, 1, v, [&](const onnx::NodeProto& p) {
            if ((p.op_type() != T::GATHER && p.op_type() != T::MUL) || p.input_size() < 2)
                return;
            const onnx::NodeProto* q = ConstantProducer(p.input(1));
            if (!q)
                return;
            for (const auto& a : q->attribute()) {
                if (a.type() != onnx::AttributeProto::TENSOR)
                    continue;
                if (p.op_type() == T::MUL) {
                    pending = valueOf(a.t());
                    continue;
                }
                const std::int64_t k = firstInteger(a.t());
                if (k == 2)
                    heightScale = pending;
                else if (k == 3)
                    widthScale = pending;
                else if (std::fabs(pending - 1.0f) > 1e-6f)
                    throw UserVisibleException("ONNX model " + op +
                                               " layer converter only supports resizing scale as 1 in axis " +
                                               std::to_string(k));
                pending = 0.0f;
                found = true;
            }
        });
        if (r.input_size() >= 3 && IsInitializer(r.input(2))) {
            const onnx::TensorProto& t = *Initializer(r.input(2));
            if (t.dims_size() != 1 || t.dims(0) != 4)
                throw UserVisibleException("The ONNX model's " + op + " scales must have four float values");
            const std::vector<float> scales = OnnxTensorData::Floats(t);
            heightScale = scales[2];
            widthScale = scales[3];
        } else if (!found) {
            return;
        }
        std::string mode, transformation;
        for (const auto& a : r.attribute()) {
            if (a.name() == "mode") {
                if (a.type() != onnx::AttributeProto::STRING)
                    throw UserVisibleException("The ONNX model's " + op + " layer mode type must be string");
                mode = a.s();
            } else if (a.name() == "coordinate_transformation_mode") {
                if (a.type() != onnx::AttributeProto::STRING)
                    throw UserVisibleException("The ONNX model's " + op +
                                               " layer coordinate transformation mode type must be string");
                transformation = a.s();
            }
        }
        r.clear_attribute();
        if (mode != "linear" && mode != "bilinear" && mode != "nearest")
            throw UserVisibleException("Only bilinear or nearest neighbor resize mode for " + op +
                                       " layer is supported");
        auto text = [&](const char* name, const std::string& value) {
            auto* a = r.add_attribute();
            a->set_name(name);
            a->set_type(onnx::AttributeProto::STRING);
            a->set_s(value);
        };
        text("mode", mode);
        if (!transformation.empty())
            text("coordinate_transformation_mode", transformation);
        if (sizesMode) {
            bool made = false;
            auto addSizes = [&](const std::vector<std::int64_t>& sizes) {
                auto* a = r.add_attribute();
                a->set_name("sizes");
                a->set_type(onnx::AttributeProto::INTS);
                for (std::int64_t x : sizes)
                    a->add_ints(x);
                made = true;
            };
            if (const onnx::NodeProto* q = ConstantProducer(r.input(3))) {
                for (const auto& a : q->attribute()) {
                    if (a.type() != onnx::AttributeProto::TENSOR)
                        continue;
                    if (a.t().dims_size() != 1 || a.t().dims(0) != 2)
                        throw UserVisibleException("The ONNX model's " + op + " sizes must have two integers");
                    addSizes(pointerIntegers(a.t()));
                }
            } else if (const onnx::TensorProto* t = Initializer(r.input(3))) {
                if (t->dims_size() != 1 || t->dims(0) != 4)
                    throw UserVisibleException("The ONNX model's " + op + " sizes must have four integers");
                const std::vector<std::int64_t> all = pointerIntegers(*t);
                addSizes({all[2], all[3]});
            }
            if (!made)
                throw UserVisibleException("The ONNX model's " + op + " layer must specify sizes");
        } else {
            if (std::fabs(heightScale) < 1e-6f)
                throw UserVisibleException("The ONNX model's " + op + " layer must specify resizing scale in height");
            if (std::fabs(widthScale) < 1e-6f)
                throw UserVisibleException("The ONNX model's " + op + " layer must specify resizing scale in width");
            for (auto [name, value] : {std::pair{"height_scale", heightScale}, std::pair{"width_scale", widthScale}}) {
                auto* a = r.add_attribute();
                a->set_name(name);
                a->set_type(onnx::AttributeProto::FLOAT);
                a->set_f(value);
            }
        }
        keepFirstInput(r);
        m_removed.insert(v.begin(), v.end());
    }

    void PadToAttributes(onnx::NodeProto& n) {
        Names v;
        auto setPads = [&](const std::vector<std::int64_t>& values) {
            std::vector<std::int64_t> pads = values;
            if (values.size() == 4)  // left, right, top, bottom of an NCHW tensor
                pads = {0, 0, values[2], values[0], 0, 0, values[3], values[1]};
            if (pads.size() != 8)
                return;
            auto* a = n.add_attribute();
            a->set_name("pads");
            a->set_type(onnx::AttributeProto::INTS);
            for (std::int64_t x : pads)
                a->add_ints(x);
        };
        if (n.input_size() > 1) {
            const std::string p = n.input(1);
            if (const onnx::TensorProto* t = Initializer(p)) {
                setPads(integers(*t));  // pads kept as an initializer are read, not dropped
                v.insert(p);
            } else {
                // Only the pads side is walked: the data path never joins the deleted set.
                onnx::NodeProto padsOnly;
                padsOnly.add_input(n.input(0));
                padsOnly.add_input(p);
                v = Walk(padsOnly, 1, {}, [&](const onnx::NodeProto& q) {
                    if (q.op_type() != T::CONSTANT)
                        return;
                    const onnx::TensorProto* t = constantTensor(q);
                    if (!t)
                        return;
                    const std::int64_t count = OnnxTensorData::ElementCount(*t);
                    if (count == 8 && t->raw_data().empty() && t->int64_data_size() == 0)
                        throw UserVisibleException("Padding layer input " + p + " is missing data");
                    if (count == 8)
                        setPads(leadingInt64s(*t, 8, true));
                    else if (count == 4)
                        setPads(pointerIntegers(*t));
                });
            }
        }
        if (n.input_size() > 2) {
            const std::string c = n.input(2);
            const onnx::NodeProto* q = ConstantProducer(c);
            if (!q)
                throw UserVisibleException("Padding layer input " + c + " must be a constant scalar");
            if (const onnx::TensorProto* t = constantTensor(*q)) {
                auto* a = n.add_attribute();
                a->set_name("value");
                a->set_type(onnx::AttributeProto::FLOAT);
                a->set_f(valueOf(*t));
            }
            v.insert(c);
        }
        if (n.input_size() > 1) {
            keepFirstInput(n);
            m_removed.insert(v.begin(), v.end());
        }
        const onnx::AttributeProto* pads = attribute(n, "pads");
        if (pads && pads->type() != onnx::AttributeProto::INTS)
            throw UserVisibleException("The ONNX model's padding layer padding type must be integers");
        bool padsNothing = true;
        if (pads)
            for (std::int64_t x : pads->ints())
                padsNothing = padsNothing && x == 0;
        if (padsNothing) {
            if (n.input_size() != 1 || n.output_size() != 1)
                throw UserVisibleException("The ONNX model's padding layer must have exactly one input and one output");
            RemoveAsIdentity(n);
        }
    }

    // Use counts, linear producers, four-dimensional constants; the queue.
    std::vector<onnx::NodeProto*> QueueBatchNorms() {
        m_producers.clear();
        std::vector<onnx::NodeProto*> queue;
        for (auto& node : *m_graph.mutable_node()) {
            if (node.output_size() > 0 && m_removed.count(node.output(0)))
                continue;
            for (const auto& in : node.input())
                ++m_useCounts[in];
            const std::string& op = node.op_type();
            if (m_fuseBatchNorm && node.output_size() > 0 && linearKinds().count(op))
                m_producers.emplace(node.output(0), &node);
            if (op == T::BATCH_NORMALIZATION)
                queue.push_back(&node);
            if (op == T::CONSTANT)
                for (auto& a : *node.mutable_attribute()) {
                    onnx::TensorProto* t = a.mutable_t();
                    const int rank = t->dims_size();
                    if (rank != 1 && rank != 2 && rank != 4)
                        throw UserVisibleException(
                            "The ONNX model's constant layer tensor dimensions size must be 1, 2 or 4");
                    if (rank == 1) {  // [d] -> [1, d, 1, 1]
                        const std::int64_t d = t->dims(0);
                        t->clear_dims();
                        t->add_dims(1);
                        t->add_dims(d);
                    }
                    while (t->dims_size() < 4)
                        t->add_dims(1);
                }
        }
        return queue;
    }

    void FuseBatchNorm(onnx::NodeProto& b) {
        if (b.input_size() < 1 || b.output_size() < 1)
            return;
        const std::string x = b.input(0);
        onnx::NodeProto* p = Producer(x);
        if (!p || m_useCounts[x] > 1)
            return;
        float epsilon = 1e-5f;
        if (const onnx::AttributeProto* e = attribute(b, "epsilon")) {
            if (e->type() != onnx::AttributeProto::FLOAT)
                throw UserVisibleException("The ONNX model's batch normalization layer epsilon type must be float");
            epsilon = e->f();
        }
        const char* what[] = {"scales", "biases", "means", "variances"};
        const onnx::TensorProto* params[4];
        for (int i = 0; i < 4; ++i) {  // every lookup before any shape check
            // A parameter the node does not list is no initializer either.
            params[i] = i + 1 < b.input_size() ? Initializer(b.input(i + 1)) : nullptr;
            if (!params[i])
                throw UserVisibleException(std::string("The ONNX model's batch normalization layer ") + what[i] +
                                           " are expected to be stored as ONNX initializers");
        }
        for (const onnx::TensorProto* t : params)
            if (t->dims_size() != 1)
                throw UserVisibleException(
                    "The ONNX model's batch normalization layer scale, bias, mean, and variance tensors' dimensions "
                    "must be equal to 1");
        // The lengths come from the dims; the values are read with the weights' below.
        const auto c = static_cast<std::size_t>(OnnxTensorData::ElementCount(*params[0]));
        for (const onnx::TensorProto* t : params)
            if (static_cast<std::size_t>(OnnxTensorData::ElementCount(*t)) != c)
                throw UserVisibleException(
                    "The ONNX model's batch normalization layer scale, bias, mean, and variance tensors must be the "
                    "same length");
        if (p->input_size() < 2 || !Initializer(p->input(1)))
            throw UserVisibleException("The ONNX model's weights are expected to be stored as ONNX initializers");
        onnx::TensorProto* w = const_cast<onnx::TensorProto*>(Initializer(p->input(1)));
        const std::string& op = p->op_type();
        bool regularTransposed = false;
        if (op == T::CONV_TRANSPOSE) {
            std::int64_t group = 0;
            if (const onnx::AttributeProto* g = attribute(*p, "group")) {
                if (g->type() != onnx::AttributeProto::INT)
                    throw UserVisibleException(
                        "The ONNX model's transposed convolutional layer group type must be integer");
                group = g->i();
            }
            if (group >= 2 && (w->dims_size() < 2 || w->dims(1) != 1 || w->dims(0) != group))
                throw UserVisibleException(
                    "ONNX model transposed convolutional layer converter only supports regular tranposed convolution "
                    "(group = 1) and depthwise transposed convolution (group = number of input channels) ");
            regularTransposed = group <= 1;
        }
        // Which weight elements feed output channel k: the output axis is the
        // first for Conv, depthwise ConvTranspose and a transB Gemm, the second
        // for a regular ConvTranspose and for a [K, N] MatMul or Gemm weight.
        if (w->dims_size() < 2)
            return;
        bool transB = false;
        if (const onnx::AttributeProto* t = attribute(*p, "transB"))
            transB = t->type() == onnx::AttributeProto::INT && t->i() == 1;
        const bool outputsSecond = regularTransposed || ((op == T::MATMUL || op == T::GEMM) && !transB);
        const std::int64_t d0 = w->dims(0), d1 = w->dims(1);
        const std::int64_t outputs = outputsSecond ? d1 : d0;
        if (outputs != static_cast<std::int64_t>(c) || d0 * d1 == 0)
            return;  // the normalisation does not line up with the layer's outputs: leave it
        if (p->input_size() <= 2) {
            auto* bias = m_graph.add_initializer();
            bias->set_name(b.output(0) + "_batchnorm_bias");
            bias->add_dims(static_cast<std::int64_t>(c));
            for (std::size_t i = 0; i < c; ++i)
                bias->add_float_data(0.0f);
            if (p->input_size() < 2)
                p->add_input("");
            p->add_input(bias->name());
            m_initializers.emplace(bias->name(), bias);
        }
        onnx::TensorProto* bias = const_cast<onnx::TensorProto*>(Initializer(p->input(2)));
        if (!bias)
            throw UserVisibleException("The ONNX model's biases are expected to be stored as ONNX initializers");
        // Every source value is read before anything is written.
        const std::vector<float> sourceW = OnnxTensorData::Floats(*w);
        const std::vector<float> sourceBias = OnnxTensorData::Floats(*bias);
        if (sourceBias.size() != c)
            return;
        std::vector<float> v[4];
        for (int i = 0; i < 4; ++i)
            v[i] = OnnxTensorData::Floats(*params[i]);
        const std::int64_t block = static_cast<std::int64_t>(sourceW.size()) / (d0 * d1);
        std::vector<float> s(c);
        for (std::size_t k = 0; k < c; ++k)
            s[k] = v[0][k] / std::sqrt(v[3][k] + epsilon);
        bias->clear_float_data();
        bias->clear_raw_data();
        for (std::size_t k = 0; k < c; ++k)
            bias->add_float_data(sourceBias[k] * s[k] + (v[1][k] - v[2][k] * s[k]));
        w->clear_float_data();
        w->clear_raw_data();
        for (std::int64_t i = 0; i < d0; ++i)
            for (std::int64_t j = 0; j < d1; ++j)
                for (std::int64_t e = 0; e < block; ++e) {
                    const std::size_t at = static_cast<std::size_t>((i * d1 + j) * block + e);
                    w->add_float_data(sourceW[at] * s[static_cast<std::size_t>(outputsSecond ? j : i)]);
                }
        p->set_output(0, b.output(0));
        b.set_output(0, x);
        m_removed.insert(x);
    }

    void ConstantInputs(onnx::NodeProto& n) {
        for (int i = 0; i < n.input_size(); ++i) {
            const std::string name = n.input(i);
            const onnx::NodeProto* q = ConstantProducer(name);
            if (!q)
                continue;
            if (q->op_type() == T::UNSQUEEZE || q->op_type() == T::CAST) {
                const onnx::TensorProto* source = q->input_size() > 0 ? Initializer(q->input(0)) : nullptr;
                if (!source)
                    continue;
                ToInitializer(Fold(*q, *source), name);
            } else if (q->op_type() == T::CONSTANT) {
                for (const auto& a : q->attribute()) {
                    if (a.type() != onnx::AttributeProto::TENSOR)
                        continue;
                    if (elementWiseKinds().count(n.op_type()) && OnnxTensorData::ElementCount(a.t()) != 1)
                        continue;
                    ToInitializer(a.t(), name);
                    break;
                }
            }
        }
    }

    // The initializer under an Unsqueeze or Cast is copied as it is: the readers
    // take per-channel operands as one-dimensional tensors, so the unsqueeze
    // axes are not applied. A cast of 64-bit integers to floats is applied,
    // since the readers would take the integer bytes for floats.
    static onnx::TensorProto Fold(const onnx::NodeProto& q, const onnx::TensorProto& source) {
        onnx::TensorProto out = source;
        if (q.op_type() != T::CAST || source.data_type() != onnx::TensorProto::INT64)
            return out;
        const onnx::AttributeProto* to = attribute(q, "to");
        if (!to || to->type() != onnx::AttributeProto::INT || to->i() != onnx::TensorProto::FLOAT)
            return out;
        const std::vector<std::int64_t> values = OnnxTensorData::Int64s(source);
        out.clear_int64_data();
        out.clear_raw_data();
        out.set_data_type(onnx::TensorProto::FLOAT);
        for (std::int64_t v : values)
            out.add_float_data(static_cast<float>(v));
        return out;
    }

    void DeleteRemoved() {
        auto* nodes = m_graph.mutable_node();
        int kept = 0;
        for (int i = 0; i < nodes->size(); ++i) {
            const onnx::NodeProto& node = nodes->Get(i);
            if (node.output_size() > 0 && m_removed.count(node.output(0)))
                continue;
            if (kept != i)
                nodes->SwapElements(kept, i);
            ++kept;
        }
        nodes->DeleteSubrange(kept, nodes->size() - kept);
    }

    onnx::GraphProto& m_graph;
    bool m_fuseBatchNorm;
    std::unordered_map<std::string, int> m_useCounts;
    std::unordered_map<std::string, onnx::NodeProto*> m_constantProducers;
    std::unordered_map<std::string, const onnx::TensorProto*> m_initializers;  // first wins
    Names m_removed;
    std::unordered_map<std::string, std::string> m_inputRenames;
    std::unordered_map<std::string, onnx::NodeProto*> m_producers;
    Names m_graphOutputs;
    std::unordered_map<std::string, std::string> m_outputRenames;
};
}  // namespace

void OnnxModelOptimizer::Optimize(onnx::ModelProto& model) { Pass(*model.mutable_graph(), m_fuseBatchNorm).Run(); }

}  // namespace ZavaVid
