// Writes a small conv-relu-pool-fc engine model ("sample.dnn", input 1 x 3 x
// 16 x 16) with seeded half-precision weights and a matching raw float input
// ("sample.f32") into the given folder, for trying dnn_run.

#include <cstdint>
#include <cstring>
#include <fstream>
#include <iostream>
#include <random>
#include <string>
#include <vector>

#include "dnn/dnn.pb.h"

namespace {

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

void blob(protobuf_dnn::BlobProto* b, int n, int c, int h, int w, unsigned seed) {
    b->set_num(n);
    b->set_channels(c);
    b->set_height(h);
    b->set_width(w);
    const auto halves = seededHalves(static_cast<std::size_t>(n * c * h * w), seed);
    for (std::size_t i = 0; i < halves.size(); i += 2) {
        const std::uint32_t word = halves[i] | (i + 1 < halves.size() ? std::uint32_t{halves[i + 1]} << 16 : 0u);
        float slot;
        std::memcpy(&slot, &word, 4);
        b->add_data(slot);
    }
}

protobuf_dnn::LayerParameter* layer(protobuf_dnn::NetParameter& net, const std::string& name, const std::string& type,
                                    const std::string& bottom, const std::string& top) {
    auto* c = net.add_layers();
    c->add_bottom(bottom);
    c->add_top(top);
    auto* l = c->mutable_layer();
    l->set_name(name);
    l->set_type(type);
    return l;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: dnn_make_sample_model FOLDER\n";
        return 2;
    }
    const std::string folder = argv[1];
    protobuf_dnn::NetParameter net;
    net.set_model_type(protobuf_dnn::NetParameter::CAFFE);
    net.add_input_name("data");
    for (int d : {1, 3, 16, 16})
        net.add_input_dim(d);
    auto* conv = layer(net, "conv1", "conv", "data", "conv1");
    conv->set_num_output(8);
    conv->set_kernelsize(3);
    conv->set_pad(1);
    blob(conv->add_blobs(), 8, 3, 3, 3, 1);
    blob(conv->add_blobs(), 1, 8, 1, 1, 2);
    layer(net, "relu1", "relu", "conv1", "conv1");
    auto* pool = layer(net, "pool1", "pool", "conv1", "pool1");
    pool->set_kernelsize(2);
    pool->set_stride(2);
    auto* fc = layer(net, "fc", "innerproduct", "pool1", "fc");
    fc->set_num_output(10);
    blob(fc->add_blobs(), 10, 8, 8, 8, 3);
    blob(fc->add_blobs(), 1, 10, 1, 1, 4);

    std::ofstream model(folder + "/sample.dnn", std::ios::binary);
    if (!model || !net.SerializeToOstream(&model)) {
        std::cerr << "dnn_make_sample_model: cannot write " << folder << "/sample.dnn\n";
        return 1;
    }
    std::vector<float> input(3 * 16 * 16);
    for (std::size_t i = 0; i < input.size(); ++i)
        input[i] = static_cast<float>(i % 23) / 23.0f;
    std::ofstream raw(folder + "/sample.f32", std::ios::binary);
    raw.write(reinterpret_cast<const char*>(input.data()), static_cast<std::streamsize>(input.size() * 4));
    return raw ? 0 : 1;
}
