#pragma once
// A layer in conversion: its kind, the format it comes from, and (for a
// ProtoLayer) its message, owned or only referred to.

#include <google/protobuf/message.h>

#include <cstdint>
#include <memory>
#include <string>

#include "src/ZavaVid/Backend.h"
#include "src/ZavaVid/Exception.h"

namespace ZavaVid::ModelConversion {

class Layer {
public:
    enum Type : std::int32_t {
        Lrn = 0,
        Pool = 1,
        PRelu = 2,
        Relu = 3,
        Relu6 = 4,
        Tanh = 5,
        Softmax = 6,
        Sigmoid = 7,
        Linear = 8,
        Elu = 9,
        ThresholdedRelu = 10,
        Softsign = 11,
        Softplus = 12,
        Concat = 13,
        InnerProduct = 14,
        BatchNorm = 15,
        Eltwise = 16,
        Conv = 17,
        Deconv = 18,
        Flat = 19,
        Constant = 20,
        Reshape = 21,
        Permute = 22,
        DepthDeconv = 23,
        Mvn = 24,
        Resize = 26,
        Sqrt = 27,
        Rsqrt = 28,
        Inverse = 29,
        Power = 30,
        Exp = 31,
        Log = 32,
        Abs = 33,
        Threshold = 34,
        Pad = 35,
        Reduce = 36,
        Quantize = 37,
        Dequantize = 38,
        SliceRange = 40,
        GridSample = 41,
        ArgMax = 42,
        ArgMin = 43,
        Sin = 44,
        Cos = 45,
        Slice = 46,
    };

    Layer(Type type, Backend::Type backend) : m_layerType(type), m_backendType(backend) {}
    virtual ~Layer() = default;
    Layer(const Layer&) = delete;
    Layer& operator=(const Layer&) = delete;

    Type m_layerType;
    Backend::Type m_backendType;
};

class ProtoLayer : public Layer {
public:
    // Owns the message.
    static std::unique_ptr<ProtoLayer> TransferProto(Type type, Backend::Type backend,
                                                     std::unique_ptr<google::protobuf::Message> message);
    // Only refers to it; the caller keeps it alive.
    static std::unique_ptr<ProtoLayer> WrapProto(Type type, Backend::Type backend,
                                                 const google::protobuf::Message* message);
    ~ProtoLayer() override;

    // Hands the message over: it is no longer deleted with the layer.
    void ReleaseMemoryOrThrow();

    template <class Message>
    const Message* GetProtoConst() const {
        if (!m_proto)
            throw RuntimeException(ClassName(this), "GetProtoConst", ConditionMessage("!m_proto", false));
        return dynamic_cast<const Message*>(m_proto);
    }
    // The owned message for editing; null when only referred to.
    template <class Message>
    Message* GetProtoMutable() {
        return m_doesOwnMemory ? dynamic_cast<Message*>(const_cast<google::protobuf::Message*>(m_proto)) : nullptr;
    }

    bool DoesOwnMemory() const { return m_doesOwnMemory; }

private:
    ProtoLayer(Type type, Backend::Type backend, const google::protobuf::Message* message, bool owns)
        : Layer(type, backend), m_doesOwnMemory(owns), m_proto(message) {}

    bool m_doesOwnMemory;
    const google::protobuf::Message* m_proto;
};

// The engine type string of a kind ("lrn", "const_v2", ...) and back; a value
// or string without a pair throws std::out_of_range.
const std::string& GetDaridoNameFromLayerType(Layer::Type type);
Layer::Type GetLayerTypeFromDaridoName(const std::string& name);

}  // namespace ZavaVid::ModelConversion
