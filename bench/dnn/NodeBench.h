#pragma once
// What the engine's benchmarks share: seeded inputs, constant packed-half
// weights and one node built from a layer with its own workspace.

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "bench/support/PairedRatio.h"
#include "dnn/BaseNode.h"
#include "dnn/NodeFactory.h"
#include "dnn/Workspace.h"
#include "dnn/dnn.pb.h"

namespace DnnBench {

using BenchSupport::secondsOf;

inline std::vector<float> filled(std::size_t n, float step) {
    std::vector<float> v(n);
    for (std::size_t i = 0; i < n; ++i)
        v[i] = static_cast<float>(static_cast<int>(i % 17) - 8) * step;
    return v;
}

inline void packHalves(protobuf_dnn::BlobProto* blob, std::size_t count) {
    // 0x3000 is the half 0.125: every weight is 0.125.
    for (std::size_t i = 0; i < (count + 1) / 2; ++i) {
        const std::uint32_t word = 0x30003000u;
        float slot;
        std::memcpy(&slot, &word, 4);
        blob->add_data(slot);
    }
}

struct Node {
    std::shared_ptr<dnn::Workspace> workspace = std::make_shared<dnn::Workspace>();
    std::unique_ptr<dnn::BaseNode> node;

    explicit Node(const protobuf_dnn::LayerParameter& layer) : node(dnn::new_node_from_proto(layer, workspace)) {
        node->workspace = workspace;
        node->setInPlace(false);
    }
    double run(const std::shared_ptr<dnn::Buffer>& input) {
        dnn::BufferList out;
        return secondsOf([&] { node->run({input}, &out); });
    }
};

}  // namespace DnnBench
