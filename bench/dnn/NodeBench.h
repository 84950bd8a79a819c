#pragma once
// What the engine's benchmarks share: seeded inputs, constant packed-half
// weights, one node built from a layer with its own workspace, and the choice of
// the platform's vector loops.

#include <benchmark/benchmark.h>
#include <hwy/targets.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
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

// A benchmark registered with the arguments 0 and 1 runs our side, at 1, with the
// platform's vector loops held below AVX-512, as on a processor without it (the
// baseline's library keeps its own choice). Lives for the benchmark's run.
class VectorPath {
public:
    explicit VectorPath(const benchmark::State& state) : withoutAvx512_(state.range(0) == 1) {
        if (withoutAvx512_)
            hwy::DisableTargets(HWY_AVX3 | HWY_AVX3_DL);
    }
    ~VectorPath() {
        if (withoutAvx512_)
            hwy::DisableTargets(0);
    }
    VectorPath(const VectorPath&) = delete;
    VectorPath& operator=(const VectorPath&) = delete;
    const char* note() const { return withoutAvx512_ ? "; ours without AVX-512" : ""; }

private:
    bool withoutAvx512_;
};

}  // namespace DnnBench
