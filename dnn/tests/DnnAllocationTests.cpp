// A network run again at a size it has met (twice) allocates nothing: its layer
// outputs and scratch buffers come back from the pools, their shared pointers'
// control blocks from the block recycler, the run's own bookkeeping is kept,
// and the results are refilled once the caller has let them go. Counted
// through this program's operator new.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "Src/Common/Utils.h"
#include "dnn/Dnn.h"
#include "dnn/tests/ModelWriter.h"
#include "testing/allocation/AllocationCounter.h"

namespace dnn {
namespace {

using namespace dnn::testing;

using QuorTesting::allocationsOf;

// conv (3 -> 4, 3x3, padded) -> relu -> 2x2 pool -> fully connected to 3; beside
// it a 1x1 conv of the input summed with the first conv's output (two readers
// of one output, a sum that may run in place).
protobuf_dnn::NetParameter smallNetwork() {
    protobuf_dnn::NetParameter net;
    net.set_model_type(protobuf_dnn::NetParameter::CAFFE);
    setInput(net, "data", 1, 3, 8, 8);
    auto* conv = addLayer(net, "conv1", "conv", {"data"}, {"conv1"});
    makeConv(conv, 4, 3, 3, seededValues(4 * 3 * 9, 1), seededValues(4, 2));
    conv->set_pad(1);
    auto* point = addLayer(net, "point", "conv", {"data"}, {"point"});
    makeConv(point, 4, 3, 1, seededValues(4 * 3, 6), seededValues(4, 7));
    addLayer(net, "sum", "eltwise", {"conv1", "point"}, {"sum"});
    addLayer(net, "relu1", "relu", {"sum"}, {"sum"});
    auto* pool = addLayer(net, "pool1", "pool", {"sum"}, {"pool1"});
    pool->set_kernelsize(2);
    pool->set_stride(2);
    auto* fc = addLayer(net, "fc", "innerproduct", {"pool1"}, {"fc"});
    fc->set_num_output(3);
    auto* w = fc->add_blobs();
    setDims(w, 3, 4, 4, 4);
    packHalves(w, seededValues(3 * 64, 3));
    auto* b = fc->add_blobs();
    setDims(b, 1, 3, 1, 1);
    packHalves(b, seededValues(3, 4));
    return net;
}

// Runs the network on a seeded input: the results' values.
struct Runner {
    Runner(Dnn& network, std::shared_ptr<Buffer> input, std::vector<std::string> outputs)
        : dnn(network), inputs{{network.inputNames.at(0), std::move(input)}}, outputs(std::move(outputs)) {}
    Dnn& dnn;
    Dnn::InputMap inputs;
    std::vector<std::string> outputs;
    std::vector<std::shared_ptr<Buffer>> results;

    void run() {
        results.clear();
        dnn.runBuffers(inputs, outputs, &results);
    }
    std::vector<float> values() const {
        std::vector<float> v;
        for (const auto& r : results)
            v.insert(v.end(), r->as<float>(), r->as<float>() + r->elementCount());
        return v;
    }
};

void expectNoAllocationOnTheSecondRun(Runner& runner) {
    runner.run();
    const std::vector<float> first = runner.values();
    // The first run sizes the pools; on the real networks a few shared blocks
    // still settle on the second (buffers living across a layer boundary).
    runner.run();
    EXPECT_EQ(allocationsOf([&] { runner.run(); }), 0u);
    EXPECT_EQ(runner.values(), first);
    // A result the caller keeps stays its own: the next run makes a new one.
    const std::shared_ptr<Buffer> kept = runner.results.at(0);
    const std::vector<float> keptValues(kept->as<float>(), kept->as<float>() + kept->elementCount());
    runner.run();
    EXPECT_NE(runner.results.at(0), kept);
    EXPECT_EQ(std::vector<float>(kept->as<float>(), kept->as<float>() + kept->elementCount()), keptValues);
}

TEST(DnnAllocationTest, ASecondRunAtTheSameSizeAllocatesNothingAndGivesTheSameResults) {
    const std::string bytes = smallNetwork().SerializeAsString();
    Dnn dnn;
    dnn.new_dnn_from_proto_bytes(reinterpret_cast<const unsigned char*>(bytes.data()),
                                 static_cast<std::int32_t>(bytes.size()));
    dnn.setAllConvNode4Caffe();
    std::vector<float> image = seededValues(8 * 8 * 3, 5);
    Runner runner(dnn, std::make_shared<Buffer>(Dimensions{1, 8, 8, 3}, image.data(), true), {"fc", "pool1"});
    expectNoAllocationOnTheSecondRun(runner);
}

// The models folder's person segmentation and face mesh (1x1 and depthwise
// convolutions, a transposed one, resizes, sums, products, sigmoids, global
// poolings): skipped without the converted networks.
TEST(DnnAllocationTest, RealNetworksRunAgainWithoutAllocating) {
    const struct {
        const char* file;
        int side;
        std::vector<std::string> outputs;
    } networks[] = {
        {"selfie.dnn", 256, {"activation_10"}},
        {"facemesh.dnn", 192, {"output_mesh", "output_faceflag"}},
    };
    int ran = 0;
    for (const auto& n : networks) {
        const std::string path = BV::Utils::getModelsPath() + "engine/" + n.file;
        if (!std::filesystem::exists(path))
            continue;
        SCOPED_TRACE(n.file);
        Dnn dnn;
        dnn.new_dnn_from_proto(path);
        std::vector<float> image = seededValues(static_cast<std::size_t>(n.side) * n.side * 3, 9);
        for (float& v : image)
            v = v * 0.25f + 0.5f;
        Runner runner(dnn, std::make_shared<Buffer>(Dimensions{1, n.side, n.side, 3}, image.data(), true), n.outputs);
        expectNoAllocationOnTheSecondRun(runner);
        ++ran;
    }
    if (ran == 0)
        GTEST_SKIP() << "no converted networks in " << BV::Utils::getModelsPath()
                     << "engine: tools/fetch-models.sh and tools/convert-models.sh make them";
}

}  // namespace
}  // namespace dnn
