#pragma once
// Small engine models for the front end's tests, written through the engine
// test writer, plain or scrambled, as bytes.

#include <sstream>
#include <string>

#include "dnn/tests/ModelWriter.h"
#include "src/ZavaVid/ObfuscationUtils.h"

namespace ZavaVidTest {

// Input "data" (1 x 2 x 2 x 2, NHWC 2 x 2 pixels of 2 channels):
//   conv1 (1x1, weights [[1, 0], [0, 2]], no bias) -> relu1 -> fc (3 outputs).
// conv1's output is (x0, 2 * x1) per pixel.
inline protobuf_dnn::NetParameter smallNet() {
    protobuf_dnn::NetParameter net;
    dnn::testing::setInput(net, "data", 1, 2, 2, 2);
    auto* conv = dnn::testing::addLayer(net, "conv1", "conv", {"data"}, {"conv1"});
    dnn::testing::makeConv(conv, 2, 2, 1, {1.0f, 0.0f, 0.0f, 2.0f}, {});
    dnn::testing::addLayer(net, "relu1", "relu", {"conv1"}, {"relu1"});
    auto* fc = dnn::testing::addLayer(net, "fc", "innerproduct", {"relu1"}, {"fc"});
    fc->set_num_output(3);
    auto* w = fc->add_blobs();
    dnn::testing::setDims(w, 3, 2, 2, 2);
    dnn::testing::packHalves(w, dnn::testing::seededValues(24, 7));
    return net;
}

inline std::string plainBytes(const protobuf_dnn::NetParameter& net) { return net.SerializeAsString(); }

inline std::string scrambledBytes(const std::string& plain) {
    std::istringstream in(plain);
    std::ostringstream out;
    ZavaVid::ObfuscationUtils::WriteObfuscationHeader(out);
    ZavaVid::ObfuscationUtils::Obfuscate(in, out);
    return out.str();
}

}  // namespace ZavaVidTest
