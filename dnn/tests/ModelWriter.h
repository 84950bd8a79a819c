#pragma once
// Writes small engine models through the generated message classes: packed
// half weights, 8-bit quantised blobs and codebooks, from seeded values.

#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "dnn/dnn.pb.h"

namespace dnn::testing {

// Nearest half for the value (round to nearest even; normal range only,
// which is all the fixtures use).
inline std::uint16_t floatToHalf(float f) {
    std::uint32_t bits;
    std::memcpy(&bits, &f, 4);
    const std::uint32_t sign = (bits >> 16) & 0x8000u;
    const int exponent = static_cast<int>((bits >> 23) & 0xff) - 127 + 15;
    std::uint32_t mantissa = bits & 0x7fffffu;
    if (((bits >> 23) & 0xff) == 0)
        return static_cast<std::uint16_t>(sign);
    if (exponent >= 31)
        return static_cast<std::uint16_t>(sign | 0x7c00u);
    if (exponent <= 0)
        return static_cast<std::uint16_t>(sign);
    std::uint32_t half = sign | (static_cast<std::uint32_t>(exponent) << 10) | (mantissa >> 13);
    const std::uint32_t rest = mantissa & 0x1fffu;
    if (rest > 0x1000u || (rest == 0x1000u && (half & 1u)))
        ++half;
    return static_cast<std::uint16_t>(half);
}

// Values that halves hold exactly: multiples of 1/64 in [-2, 2).
inline std::vector<float> seededValues(std::size_t n, unsigned seed) {
    std::mt19937 gen(seed);
    std::uniform_int_distribution<int> pick(-128, 127);
    std::vector<float> v(n);
    for (auto& x : v)
        x = static_cast<float>(pick(gen)) / 64.0f;
    return v;
}

inline void setDims(protobuf_dnn::BlobProto* blob, int n, int c, int h, int w) {
    blob->set_num(n);
    blob->set_channels(c);
    blob->set_height(h);
    blob->set_width(w);
}

// Packs the values two halves to a float slot, the first in the low bits.
inline void packHalves(protobuf_dnn::BlobProto* blob, const std::vector<float>& values) {
    for (std::size_t i = 0; i < values.size(); i += 2) {
        const std::uint32_t lo = floatToHalf(values[i]);
        const std::uint32_t hi = i + 1 < values.size() ? floatToHalf(values[i + 1]) : 0u;
        const std::uint32_t word = lo | (hi << 16);
        float slot;
        std::memcpy(&slot, &word, 4);
        blob->add_data(slot);
    }
}

inline void setQuantized(protobuf_dnn::BlobProto* blob, const std::vector<std::uint8_t>& codes, float scale,
                         int zeroPoint) {
    blob->set_quantized_data(std::string(codes.begin(), codes.end()));
    blob->set_scale(scale);
    blob->set_zero_point(zeroPoint);
}

inline void setIntBias(protobuf_dnn::BlobProto* blob, const std::vector<std::int32_t>& values, float scale) {
    std::string bytes(values.size() * 4, '\0');
    std::memcpy(bytes.data(), values.data(), bytes.size());
    blob->set_quantized_data(bytes);
    blob->set_scale(scale);
    blob->set_zero_point(0);
}

// A layer in a network: name, type, bottoms and tops.
inline protobuf_dnn::LayerParameter* addLayer(protobuf_dnn::NetParameter& net, const std::string& name,
                                              const std::string& type, const std::vector<std::string>& bottoms,
                                              const std::vector<std::string>& tops) {
    auto* connection = net.add_layers();
    for (const auto& b : bottoms)
        connection->add_bottom(b);
    for (const auto& t : tops)
        connection->add_top(t);
    auto* layer = connection->mutable_layer();
    layer->set_name(name);
    layer->set_type(type);
    return layer;
}

inline void setInput(protobuf_dnn::NetParameter& net, const std::string& name, int n, int c, int h, int w) {
    net.add_input_name(name);
    net.add_input_dim(n);
    net.add_input_dim(c);
    net.add_input_dim(h);
    net.add_input_dim(w);
}

// A float convolution layer with weights (numOutput, channels, k, k) and bias.
inline void makeConv(protobuf_dnn::LayerParameter* layer, int numOutput, int channels, int kernel,
                     const std::vector<float>& weights, const std::vector<float>& bias) {
    layer->set_num_output(static_cast<std::uint32_t>(numOutput));
    layer->set_kernelsize(static_cast<std::uint32_t>(kernel));
    auto* w = layer->add_blobs();
    setDims(w, numOutput, channels, kernel, kernel);
    packHalves(w, weights);
    if (!bias.empty()) {
        auto* b = layer->add_blobs();
        setDims(b, 1, numOutput, 1, 1);
        packHalves(b, bias);
    }
}

}  // namespace dnn::testing
