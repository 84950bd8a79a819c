#pragma once
// A body keypoint network for the skeleton tracker, written with the engine's test
// writer: seven of the fourteen joints answer to a colour each, so a frame of coloured
// squares on black or mid grey puts those joints at the squares' centres.

#include "dnn/tests/ModelWriter.h"
#include "src/OE/Skeleton/Skeleton.h"

#include <nlohmann/json.hpp>

#include <array>
#include <string>
#include <vector>

namespace BV::Tracking::Skeleton::KeypointFixtures {

// The seven coloured joints: the BGR channels of each colour and where its
// square sits in the frame (normalised centre). The other seven joints score
// -1 everywhere and are never valid.
struct ColouredJoint {
    OE::Skeleton::Joint joint;
    std::array<int, 3> bgr;  // 0 or 1 per channel
    float x;
    float y;
};
inline constexpr ColouredJoint COLOURED[] = {
    {OE::Skeleton::Nose, {1, 0, 0}, 0.25f, 0.25f},          {OE::Skeleton::Neck, {0, 1, 0}, 0.5f, 0.25f},
    {OE::Skeleton::RightShoulder, {0, 0, 1}, 0.75f, 0.25f}, {OE::Skeleton::RightElbow, {1, 1, 0}, 0.25f, 0.75f},
    {OE::Skeleton::RightWrist, {1, 0, 1}, 0.5f, 0.75f},     {OE::Skeleton::LeftShoulder, {0, 1, 1}, 0.75f, 0.75f},
    {OE::Skeleton::LeftElbow, {1, 1, 1}, 0.5f, 0.5f},
};

// One 1 x 1 convolution over the model input (pixel / 255 - 0.5 per BGR
// channel): a coloured joint's map is +1 on its channels and -1 on the others,
// so it peaks (1.5) on its own colour only; mid grey gives about 0 everywhere.
inline std::string keypointModel(int height, int width) {
    protobuf_dnn::NetParameter net;
    dnn::testing::setInput(net, "data", 1, 3, height, width);
    std::vector<float> weights(14 * 3, 0.0f);
    std::vector<float> biases(14, -1.0f);
    for (const ColouredJoint& c : COLOURED) {
        for (int channel = 0; channel < 3; ++channel)
            weights[static_cast<std::size_t>(c.joint) * 3 + channel] = c.bgr[channel] ? 1.0f : -1.0f;
        biases[static_cast<std::size_t>(c.joint)] = 0.0f;
    }
    auto* conv = dnn::testing::addLayer(net, "maps", "conv", {"data"}, {"maps"});
    dnn::testing::makeConv(conv, 14, 3, 1, weights, biases);
    return net.SerializeAsString();
}

// The "dot_config.json" of keypointModel(32, 56): a 32-row model input, the
// whole picture as window (its aspect is the frame's), no throttling on any device.
inline nlohmann::json keypointConfig() {
    std::vector<std::string> names;
    for (int j = 0; j < 14; ++j)
        names.push_back(OE::Skeleton::jointName(static_cast<OE::Skeleton::Joint>(j)));
    const nlohmann::json everyDevice = {{"high-end", {{"intervals_ms", 0}}},
                                        {"mid-end", {{"intervals_ms", 0}}},
                                        {"low-end", {{"intervals_ms", 0}}},
                                        {"barely-working", {{"intervals_ms", 0}}}};
    return {{"model_filename", "pose.dnn"},
            {"darido_outputs", {"maps"}},
            {"num_joints", 14},
            {"resize_dim", {32, 56}},
            {"enable_tracker", false},
            {"min_score", 0.2},
            {"joint_names", names},
            {"REF_HEIGHT", 32},
            {"min_elements_estimate_scale", 1},
            {"center_joint_ids", {0, 1}},
            {"scale_triples", {{0, 1, 1.0}}},
            {"devicespecificparams", {{"ios", everyDevice}}}};
}

}  // namespace BV::Tracking::Skeleton::KeypointFixtures
