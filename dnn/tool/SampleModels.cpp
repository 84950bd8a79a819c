#include "dnn/tool/SampleModels.h"

#include <cstdint>
#include <cstring>
#include <random>

namespace DnnSamples {

namespace {

using Layer = protobuf_dnn::LayerParameter;

// Multiples of 1/64 in [-1, 1): exact in half precision.
std::vector<std::uint16_t> seededHalves(std::size_t n, unsigned seed) {
    std::mt19937 gen(seed);
    std::uniform_int_distribution<int> pick(-64, 63);
    std::vector<std::uint16_t> halves(n);
    for (auto& h : halves) {
        const int v = pick(gen);
        if (v == 0) {
            h = 0;
            continue;
        }
        // v / 64 = m x 2^e with m in [1, 2)
        const int magnitude = v < 0 ? -v : v;
        int exponent = 0;
        while ((magnitude >> (exponent + 1)) != 0)
            ++exponent;
        const int mantissa = (magnitude << (10 - exponent)) & 0x3ff;
        h = static_cast<std::uint16_t>((v < 0 ? 0x8000 : 0) | ((exponent - 6 + 15) << 10) | mantissa);
    }
    return halves;
}

void setDims(protobuf_dnn::BlobProto* b, int n, int c, int h, int w) {
    b->set_num(n);
    b->set_channels(c);
    b->set_height(h);
    b->set_width(w);
}

// Packed halves, two to a float slot.
void halfBlob(protobuf_dnn::BlobProto* b, int n, int c, int h, int w, unsigned seed) {
    setDims(b, n, c, h, w);
    const auto halves = seededHalves(static_cast<std::size_t>(n * c * h * w), seed);
    for (std::size_t i = 0; i < halves.size(); i += 2) {
        const std::uint32_t word = halves[i] | (i + 1 < halves.size() ? std::uint32_t{halves[i + 1]} << 16 : 0u);
        float slot;
        std::memcpy(&slot, &word, 4);
        b->add_data(slot);
    }
}

// Plain floats, from `from` in steps of `step`.
void floatBlob(protobuf_dnn::BlobProto* b, int n, int c, int h, int w, float from, float step) {
    setDims(b, n, c, h, w);
    for (int i = 0; i < n * c * h * w; ++i)
        b->add_data(from + step * static_cast<float>(i % 7));
}

Layer* layer(protobuf_dnn::NetParameter& net, const std::string& name, const std::string& type,
             const std::vector<std::string>& bottoms, const std::vector<std::string>& tops) {
    auto* c = net.add_layers();
    for (const auto& b : bottoms)
        c->add_bottom(b);
    for (const auto& t : tops)
        c->add_top(t);
    auto* l = c->mutable_layer();
    l->set_name(name);
    l->set_type(type);
    return l;
}

SampleModel model(const std::string& name, int n, int c, int h, int w) {
    SampleModel m;
    m.name = name;
    m.net.set_model_type(protobuf_dnn::NetParameter::CAFFE);
    m.net.add_input_name("data");
    for (int d : {n, c, h, w})
        m.net.add_input_dim(d);
    m.input.resize(static_cast<std::size_t>(n * c * h * w));
    for (std::size_t i = 0; i < m.input.size(); ++i)
        m.input[i] = 0.1f + static_cast<float>(i % 23) / 23.0f;
    return m;
}

void batchNorm(protobuf_dnn::NetParameter& net, const std::string& name, const std::string& blob, int channels) {
    auto* bn = layer(net, name, "batchnorm", {blob}, {blob});
    floatBlob(bn->add_blobs(), 1, 1, 1, channels, 0.8f, 0.05f);
    floatBlob(bn->add_blobs(), 1, 1, 1, channels, -0.1f, 0.03f);
}

}  // namespace

SampleModel convReluPoolFc() {
    SampleModel m = model("sample", 1, 3, 16, 16);
    for (std::size_t i = 0; i < m.input.size(); ++i)
        m.input[i] = static_cast<float>(i % 23) / 23.0f;
    auto& net = m.net;
    auto* conv = layer(net, "conv1", "conv", {"data"}, {"conv1"});
    conv->set_num_output(8);
    conv->set_kernelsize(3);
    conv->set_pad(1);
    halfBlob(conv->add_blobs(), 8, 3, 3, 3, 1);
    halfBlob(conv->add_blobs(), 1, 8, 1, 1, 2);
    layer(net, "relu1", "relu", {"conv1"}, {"conv1"});
    auto* pool = layer(net, "pool1", "pool", {"conv1"}, {"pool1"});
    pool->set_kernelsize(2);
    pool->set_stride(2);
    auto* fc = layer(net, "fc", "innerproduct", {"pool1"}, {"fc"});
    fc->set_num_output(10);
    halfBlob(fc->add_blobs(), 10, 8, 8, 8, 3);
    halfBlob(fc->add_blobs(), 1, 10, 1, 1, 4);
    return m;
}

SampleModel mobileNetLike() {
    SampleModel m = model("mobilenet", 1, 3, 32, 32);
    auto& net = m.net;
    auto* stem = layer(net, "stem", "conv", {"data"}, {"stem"});
    stem->set_num_output(16);
    stem->set_kernelsize(3);
    stem->set_stride(2);
    stem->set_pad(1);
    halfBlob(stem->add_blobs(), 16, 3, 3, 3, 10);
    batchNorm(net, "stem_bn", "stem", 16);
    layer(net, "stem_relu", "relu6", {"stem"}, {"stem"});
    std::string from = "stem";
    int channels = 16;
    unsigned seed = 20;
    const int strides[] = {1, 2, 2};
    for (int b = 0; b < 3; ++b) {
        const std::string dw = "dw" + std::to_string(b), pw = "pw" + std::to_string(b);
        // A grouped "conv" with one input channel per group becomes a depthwise node.
        auto* d = layer(net, dw, "conv", {from}, {dw});
        d->set_num_output(static_cast<std::uint32_t>(channels));
        d->set_group(static_cast<std::uint32_t>(channels));
        d->set_kernelsize(3);
        d->set_pad(1);
        d->set_stride(static_cast<std::uint32_t>(strides[b]));
        halfBlob(d->add_blobs(), channels, 1, 3, 3, seed++);
        batchNorm(net, dw + "_bn", dw, channels);
        layer(net, dw + "_relu", "relu6", {dw}, {dw});
        auto* p = layer(net, pw, "conv", {dw}, {pw});
        p->set_num_output(static_cast<std::uint32_t>(channels * 2));
        p->set_kernelsize(1);
        halfBlob(p->add_blobs(), channels * 2, channels, 1, 1, seed++);
        channels *= 2;
        batchNorm(net, pw + "_bn", pw, channels);
        layer(net, pw + "_relu", "relu6", {pw}, {pw});
        from = pw;
    }
    auto* pool = layer(net, "pool", "pool", {from}, {"pool"});
    pool->set_pool(Layer::GLOBAL);
    auto* fc = layer(net, "fc", "innerproduct", {"pool"}, {"fc"});
    fc->set_num_output(10);
    halfBlob(fc->add_blobs(), 10, channels, 1, 1, seed++);
    halfBlob(fc->add_blobs(), 1, 10, 1, 1, seed++);
    layer(net, "prob", "softmax", {"fc"}, {"prob"});
    return m;
}

std::vector<SampleModel> oneModelPerLayerType() {
    std::vector<SampleModel> models;
    // The common input: 1 x 4 x 6 x 6 (an NHWC tensor of 6 x 6 pixels of 4 channels), values in (0, 1.1).
    const auto single = [&](const std::string& type) -> Layer* {
        models.push_back(model(type, 1, 4, 6, 6));
        return layer(models.back().net, type, type, {"data"}, {type});
    };
    auto* bn = single("batchnorm");
    floatBlob(bn->add_blobs(), 1, 1, 1, 4, 0.5f, 0.1f);
    floatBlob(bn->add_blobs(), 1, 1, 1, 4, 0.0f, 0.1f);
    auto* conv = single("conv");
    conv->set_num_output(5);
    conv->set_kernelsize(3);
    conv->set_pad(1);
    halfBlob(conv->add_blobs(), 5, 4, 3, 3, 1);
    halfBlob(conv->add_blobs(), 1, 5, 1, 1, 2);
    models.push_back(model("concat", 1, 4, 6, 6));
    layer(models.back().net, "concat", "concat", {"data", "data"}, {"concat"});
    auto* constant = single("const");
    floatBlob(constant->add_blobs(), 1, 2, 3, 4, 0.5f, 0.25f);
    single("resize")->set_resize_ratio(2.0f);
    halfBlob(single("const_v2")->add_blobs(), 1, 2, 3, 4, 3);
    auto* deconv = single("deconv");
    deconv->set_num_output(3);
    deconv->set_kernelsize(4);
    deconv->set_stride(2);
    deconv->set_pad(1);
    halfBlob(deconv->add_blobs(), 4, 3, 4, 4, 4);
    auto* depthconv = single("depthconv");
    depthconv->set_kernelsize(3);
    depthconv->set_pad(1);
    halfBlob(depthconv->add_blobs(), 4, 1, 3, 3, 5);
    auto* depthdeconv = single("depthdeconv");
    depthdeconv->set_kernelsize(3);
    depthdeconv->set_stride(2);
    depthdeconv->set_pad(1);
    halfBlob(depthdeconv->add_blobs(), 4, 1, 3, 3, 6);
    single("dropout");
    models.push_back(model("eltwise", 1, 4, 6, 6));
    layer(models.back().net, "eltwise", "eltwise", {"data", "data"}, {"eltwise"})->set_operation(Layer::SUM);
    single("flat");
    auto* gconv = single("gconv");
    gconv->set_num_output(4);
    gconv->set_group(2);
    gconv->set_kernelsize(3);
    halfBlob(gconv->add_blobs(), 4, 2, 3, 3, 7);
    {
        models.push_back(model("gridsample", 1, 4, 6, 6));
        auto& net = models.back().net;
        auto* grid = layer(net, "grid", "const", {}, {"grid"});
        floatBlob(grid->add_blobs(), 1, 3, 3, 2, -1.0f, 0.3f);
        layer(net, "gridsample", "gridsample", {"data", "grid"}, {"gridsample"})->set_resize_mode(Layer::BILINEAR);
    }
    auto* reshape = single("reshape");
    reshape->add_reshape_dimensions_nchw(1);
    reshape->add_reshape_dimensions_nchw(144);
    reshape->add_reshape_dimensions_nhwc(1);
    reshape->add_reshape_dimensions_nhwc(144);
    auto* fc = single("innerproduct");
    fc->set_num_output(5);
    halfBlob(fc->add_blobs(), 5, 4, 6, 6, 8);
    single("lrn")->set_local_size(3);
    auto* pad = single("pad");
    pad->set_top_padding(1);
    pad->set_left_padding(2);
    auto* pool = single("pool");
    pool->set_kernelsize(2);
    pool->set_stride(2);
    auto* reduce = single("reduce");
    reduce->set_reduction_operation(Layer::AVG_REDUCTION);
    reduce->set_reduction_axis(Layer::HW);
    for (const char* type : {"relu", "softmax", "argmax", "argmin", "slicemax"})
        single(type);
    single("permute")->set_permute_type(Layer::NativeToCHW);
    single("relu6");
    floatBlob(single("prelu")->add_blobs(), 1, 1, 1, 4, 0.1f, 0.05f);
    single("sigmoid");
    single("tanh");
    {
        models.push_back(model("slice", 1, 4, 6, 6));
        auto* slice = layer(models.back().net, "slice", "slice", {"data"}, {"a", "b", "c"});
        slice->add_slice_point(1);
        slice->add_slice_point(3);
    }
    auto* range = single("slicerange");
    range->add_slice_point(1);
    range->add_slice_point(3);
    auto* mvn = single("mvn");
    floatBlob(mvn->add_blobs(), 1, 1, 1, 4, 1.0f, 0.0f);
    floatBlob(mvn->add_blobs(), 1, 1, 1, 4, 0.0f, 0.1f);
    for (const char* type : {"sqrt", "rsqrt", "inverse", "power", "exp", "log", "abs", "sin", "cos", "linear", "elu",
                             "thresholdedrelu", "softsign", "softplus", "threshold"})
        single(type);
    auto* layerNorm = single("layernorm");
    layerNorm->add_normalized_shape(4);
    floatBlob(layerNorm->add_blobs(), 1, 1, 1, 4, 1.0f, 0.1f);
    floatBlob(layerNorm->add_blobs(), 1, 1, 1, 4, 0.0f, 0.1f);
    {
        // Three steps of two sequences of 4 values (an input of 3 x 2 x 4 x 1), hidden size 5.
        models.push_back(model("rnn", 3, 1, 2, 4));
        auto& net = models.back().net;
        floatBlob(layer(net, "state", "const", {}, {"state"})->add_blobs(), 1, 1, 2, 5, 0.0f, 0.1f);
        auto* rnn = layer(net, "rnn", "rnn", {"data", "state"}, {"rnn"});
        rnn->set_num_output(5);
        halfBlob(rnn->add_blobs(), 1, 1, 5, 4, 9);
        halfBlob(rnn->add_blobs(), 1, 1, 5, 5, 10);
    }
    {
        // Five ids of a table of four embeddings of three values.
        models.push_back(model("embedding", 1, 1, 5, 1));
        models.back().input = {0, 3, 1, 2, 2};
        auto* embedding = layer(models.back().net, "embedding", "embedding", {"data"}, {"embedding"});
        embedding->set_num_output(3);
        floatBlob(embedding->add_blobs(), 1, 1, 3, 4, 0.0f, 0.5f);
    }
    {
        models.push_back(model("dequantize", 1, 4, 6, 6));
        auto& net = models.back().net;
        layer(net, "codes", "quantize", {"data"}, {"codes"})->set_output_scale(0.01f);
        layer(net, "dequantize", "dequantize", {"codes"}, {"dequantize"});
    }
    single("quantize")->set_output_scale(0.01f);
    return models;
}

}  // namespace DnnSamples
