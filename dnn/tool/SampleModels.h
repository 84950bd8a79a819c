#pragma once
// Small engine models with seeded weights, written through the generated
// message classes, and the raw float inputs that go with them.

#include <string>
#include <vector>

#include "dnn/dnn.pb.h"

namespace DnnSamples {

struct SampleModel {
    std::string name;
    protobuf_dnn::NetParameter net;
    std::vector<float> input;  // in the model's input_dim order read as NHWC
};

// conv-relu-pool-fc on 1 x 3 x 16 x 16.
SampleModel convReluPoolFc();
// A MobileNet-like network on 1 x 3 x 32 x 32: a strided 3 x 3 stem, three
// depthwise-separable blocks with batch normalisation and ReLU6, global
// pooling, a fully connected layer and softmax.
SampleModel mobileNetLike();
// One small model per layer type name (a type that needs a second input gets
// it from a constant layer, one that needs 8-bit codes from a quantize layer).
std::vector<SampleModel> oneModelPerLayerType();

}  // namespace DnnSamples
