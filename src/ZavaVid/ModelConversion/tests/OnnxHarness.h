/*
 * Feeds ONNX node data to the engine and reads the results back, so a test can compare both in one
 * layout. A model goes through convertOnnx to a serialized string, and runEngine loads that
 * string, runs it and returns the outputs by name. Tensors read with fromOnnx keep their own rank
 * until nchwDims widens them, which a test must also do to the expected dims before comparing.
 */
#pragma once
// Converts an ONNX model to the engine format in memory and runs it on the
// CPU back end; tensors go in and come out in ONNX's NCHW order.

#include <onnx/onnx_pb.h>

#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "src/ZavaVid/ModelConversion/BlobConverter.h"
#include "src/ZavaVid/ModelConversion/DaridoNetwork.h"
#include "src/ZavaVid/ModelConversion/ModelConverter.h"
#include "src/ZavaVid/ZavaVid.h"

namespace ZavaVidConversionTest {

// dims widened to four (N, C, H, W) the way the ONNX definition reads them.
inline std::vector<std::int64_t> nchwDims(const std::vector<std::int64_t>& d) {
    // Five values of rank 1 become (1, 5, 1, 1), and a rank 3 shape gets a batch of 1. Other ranks
    // come back unchanged, so a caller that reads d[3] needs a rank from 1 to 4.
    switch (d.size()) {
        case 1: return {1, d[0], 1, 1};
        case 2: return {d[0], d[1], 1, 1};
        case 3: return {1, d[0], d[1], d[2]};
        default: return d;
    }
}

inline std::string convertOnnx(const onnx::ModelProto& model) {
    std::istringstream stream(model.SerializeAsString());
    ZavaVid::ModelConversion::ModelConverter converter(ZavaVid::Backend::ONNX, ZavaVid::Backend::DarIDO);
    auto network = converter.Convert(stream, {}, {});
    // The cast is to a reference, so a network of another type throws std::bad_cast. Exceptions
    // from Convert also reach the caller, which matches them against the expected refusal.
    return dynamic_cast<ZavaVid::ModelConversion::Network::Darido&>(*network).GetSerializedNetParameter();
}

// Runs an engine model; inputs and outputs are NCHW floats with their dims.
struct NchwTensor {
    std::vector<std::int64_t> dims;
    std::vector<float> values;
};

inline std::map<std::string, NchwTensor> runEngine(const std::string& engineModel,
                                                   const std::map<std::string, NchwTensor>& inputs,
                                                   const std::vector<std::string>& outputs) {
    using namespace ZavaVid;
    std::vector<std::string> names;
    for (const auto& [name, t] : inputs)
        names.push_back(name);
    ::ZavaVid::ZavaVid model(Options{});
    std::istringstream stream(engineModel);
    model.LoadModel(stream, Backend::DarIDO, names, outputs);
    // Wrap receives only a pointer, so this vector keeps the buffers alive past Predict. When it
    // grows, the inner vectors are moved and their heap buffers stay where they are.
    std::vector<std::vector<float>> nhwc;
    TensorMap map;
    for (const auto& [name, t] : inputs) {
        const auto d = nchwDims(t.dims);
        const int n = static_cast<int>(d[0]), c = static_cast<int>(d[1]), h = static_cast<int>(d[2]),
                  w = static_cast<int>(d[3]);
        std::vector<float> v(t.values.size());
        // With c = 2, h = 1 and w = 2, source element 2 (channel 1, x 0) lands at index 1, beside
        // channel 0 of the same pixel.
        for (int b = 0; b < n; ++b)
            for (int ch = 0; ch < c; ++ch)
                for (int y = 0; y < h; ++y)
                    for (int x = 0; x < w; ++x)
                        v[((b * h + y) * w + x) * c + ch] = t.values[((b * c + ch) * h + y) * w + x];
        nhwc.push_back(std::move(v));
        map.emplace(name, Tensor::Wrap(TensorShape{w, h, c, n}, TensorFormat{Float32, NHWC}, nhwc.back().data()));
    }
    TensorMap out = model.Predict(map, false);
    std::map<std::string, NchwTensor> result;
    for (const auto& [name, t] : out) {
        const TensorShape& s = t.GetShape();
        const auto* p = reinterpret_cast<const float*>(t.GetData());
        // The copy of the NHWC data only gives the vector its size; the loop below overwrites it
        // from p in NCHW order. Starting with a 64-bit factor keeps the whole product in 64 bits.
        NchwTensor r{{s.batch, s.channels, s.height, s.width},
                     std::vector<float>(p, p + std::int64_t{s.batch} * s.channels * s.height * s.width)};
        for (int b = 0; b < s.batch; ++b)
            for (int ch = 0; ch < s.channels; ++ch)
                for (int y = 0; y < s.height; ++y)
                    for (int x = 0; x < s.width; ++x)
                        r.values[((b * s.channels + ch) * s.height + y) * s.width + x] =
                            p[((b * s.height + y) * s.width + x) * s.channels + ch];
        result.emplace(name, std::move(r));
    }
    return result;
}

inline NchwTensor fromOnnx(const onnx::TensorProto& t) {
    return {{t.dims().begin(), t.dims().end()}, ZavaVid::ModelConversion::Blob::Converter::GetOnnxData(t)};
}

}  // namespace ZavaVidConversionTest
