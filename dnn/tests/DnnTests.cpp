/*
 * Builds small networks as protobuf messages, loads them from their serialized bytes and checks
 * how layers are wired, what the loader refuses and what runs return. Loading turns layer and blob
 * names into producer indices and reader counts; a run follows these to decide when a buffer may
 * be overwritten or released. Layers take the first producer indices and the network inputs follow
 * them, so input 0 of a three-layer network is producer 3. Several tests read these tables
 * directly, and the last one also watches the workspace's pools between two runs. Whether an input
 * buffer copies or borrows the caller's floats matters throughout, because layers may compute in
 * place.
 */
#include "dnn/Dnn.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "dnn/Workspace.h"
#include "dnn/tests/ModelWriter.h"
#include "dnn/tests/PoolTestAccess.h"
#include "testing/base/TempFolder.h"

namespace dnn {
namespace {

using namespace dnn::testing;

// The last argument, false, makes the buffer borrow the vector's memory. The vector must outlive
// the buffer, and a run may overwrite its values; tests that need them intact pass true and get a
// copy.
std::shared_ptr<Buffer> nhwcInput(std::vector<float>& values, int n, int h, int w, int c) {
    return std::make_shared<Buffer>(Dimensions{n, h, w, c}, values.data(), false);
}

// relu -> relu -> ... on input "data" (1, 1, 1, 4): a chain of n layers.
protobuf_dnn::NetParameter chain(int layers) {
    // Layer i is named l<i>, writes t<i> and computes 2 * x + 1, so an input of 1 becomes 3, 7, 15
    // and so on. The result tells how many layers ran. With 0 layers the message has inputs only,
    // which the loader refuses.
    protobuf_dnn::NetParameter net;
    setInput(net, "data", 1, 4, 1, 1);
    std::string previous = "data";
    for (int i = 0; i < layers; ++i) {
        const std::string index = std::to_string(i);
        std::string top("t");
        top += index;
        std::string name("l");
        name += index;
        auto* layer = addLayer(net, name, "linear", {previous}, {top});
        layer->set_alpha(2.0f);
        layer->set_beta(1.0f);
        // The next layer reads this top, which makes the chain strictly linear: each output but
        // the last has exactly one reader.
        previous = top;
    }
    return net;
}

std::string bytesOf(const protobuf_dnn::NetParameter& net) { return net.SerializeAsString(); }

// The bytes are gone when this returns, so tests that run the network afterwards rely on it
// holding no pointer into them. Exceptions from the loader pass through, which RefusedModels
// depends on.
void load(Dnn& dnn, const protobuf_dnn::NetParameter& net) {
    const std::string bytes = bytesOf(net);
    dnn.new_dnn_from_proto_bytes(reinterpret_cast<const unsigned char*>(bytes.data()),
                                 static_cast<std::int32_t>(bytes.size()));
}

// Both A and B write a blob called x, so a reader has to be tied to the closest earlier writer and
// not simply to the name.
TEST(DnnWiringTest, NearestProducerWinsLayerTopsShadowInputsAndCountersFollow) {
    protobuf_dnn::NetParameter net;
    setInput(net, "data", 1, 1, 1, 2);
    addLayer(net, "A", "abs", {"data"}, {"x"});
    addLayer(net, "B", "abs", {"x"}, {"x"});
    auto* c = addLayer(net, "C", "eltwise", {"x", "data"}, {"y"});
    c->set_operation(protobuf_dnn::LayerParameter::SUM);
    Dnn dnn;
    load(dnn, net);
    // A reference is a pair of producer and output number. Three layers take 0 to 2, so data is
    // {3, 0}.
    EXPECT_EQ(dnn.nodeInputs[0], (std::vector<Dnn::InputRef>{{3, 0}}));
    EXPECT_EQ(dnn.nodeInputs[1], (std::vector<Dnn::InputRef>{{0, 0}}));
    EXPECT_EQ(dnn.nodeInputs[2], (std::vector<Dnn::InputRef>{{1, 0}, {3, 0}}));
    // Both A and C read data. The count decides when the buffer is free, so one too low would let
    // it be overwritten early, and one too high would hold it too long.
    EXPECT_EQ(dnn.consumerCounts[3], std::vector<int>{2});
    EXPECT_EQ(dnn.consumerCounts[0], std::vector<int>{1});
    EXPECT_EQ(dnn.consumerCounts[1], std::vector<int>{1});
    // The final output has no reader inside the network.
    EXPECT_EQ(dnn.consumerCounts[2], std::vector<int>{0});

    std::vector<float> v = {-1, 2};
    auto input = nhwcInput(v, 1, 1, 1, 2);
    std::shared_ptr<Buffer> result;
    dnn.runBuffer(input, &result);
    // abs gives {1, 2}, and adding data gives {0, 4}. Had A written into data, C would add {1, 2}
    // to itself and return {2, 4}.
    EXPECT_EQ(std::vector<float>(result->as<float>(), result->as<float>() + 2), (std::vector<float>{0, 4}));
    // A reads "data" which C still needs: A must not compute into it.
    EXPECT_EQ(v, (std::vector<float>{-1, 2}));
}

TEST(DnnWiringTest, RunStopsAtTheHighestRequestedLayerAndReleasesIntermediates) {
    Dnn dnn;
    load(dnn, chain(5));
    std::vector<float> v = {1, 2, 3, 4};
    std::vector<std::shared_ptr<Buffer>> results;
    // Outputs are requested by layer name, l1, not by the name of the top it writes, t1.
    dnn.runBuffer(std::make_shared<Buffer>(Dimensions{1, 1, 1, 4}, v.data(), true), {"l1"}, &results);
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0]->as<float>()[0], 7.0f);  // 2 * (2 * 1 + 1) + 1
    // A slot is empty both when its layer did not run and when its buffer was released after the
    // last use, so all five must be null.
    for (int layer = 0; layer < 5; ++layer)
        for (const auto& held : dnn.producedBuffers[static_cast<std::size_t>(layer)])
            EXPECT_EQ(held, nullptr) << "layer " << layer;  // 2-4 never ran; 0 and 1 released

    std::shared_ptr<Buffer> last;
    // Without a requested name the last layer's output is returned: 1 goes through 3, 7, 15 and 31
    // to 63.
    dnn.runBuffer(std::make_shared<Buffer>(Dimensions{1, 1, 1, 4}, v.data(), true), &last);
    EXPECT_EQ(last->as<float>()[0], 63.0f);
}

TEST(DnnWiringTest, InPlaceOnlyWhenEveryInputDiesAndCopiedInputsStayUntouched) {
    // l0 reads data, l1 reads t0; with a borrowed input both compute in place.
    Dnn dnn;
    load(dnn, chain(2));
    std::vector<float> caller = {1, 1, 1, 1};
    std::shared_ptr<Buffer> out;
    // The input is borrowed here, and each layer is the sole reader of what it consumes.
    dnn.runBuffer(nhwcInput(caller, 1, 1, 1, 4), &out);
    // Both layers computed in the borrowed input: the zero-copy path asks for it.
    EXPECT_EQ(caller[0], 7.0f);
    EXPECT_EQ(out->as<float>()[0], 7.0f);

    std::vector<float> kept = {1, 1, 1, 1};
    // The same network runs with a copying buffer, so in-place work hits the copy while the result
    // is still 7.
    dnn.runBuffer(std::make_shared<Buffer>(Dimensions{1, 1, 1, 4}, kept.data(), true), &out);
    EXPECT_EQ(kept, (std::vector<float>{1, 1, 1, 1}));  // copied input: the caller's bytes are unchanged
    EXPECT_EQ(out->as<float>()[0], 7.0f);
}

TEST(DnnWiringTest, ResultsAreCopiesThatOutliveRunsAndTheNetwork) {
    // Declared outside the block below, so that both results are read after the network and its
    // workspace are destroyed.
    std::shared_ptr<Buffer> first, second;
    {
        Dnn dnn;
        load(dnn, chain(1));
        std::vector<float> v = {1, 2, 3, 4};
        dnn.runBuffer(std::make_shared<Buffer>(Dimensions{1, 1, 1, 4}, v.data(), true), &first);
        // Changing the caller's floats after the run must not reach the first result.
        v = {0, 0, 0, 0};
        // The first result is still held, so this run may not fill the same buffer again:
        // afterwards first has to show 2 * 4 + 1 = 9 and second 2 * 0 + 1 = 1.
        dnn.runBuffer(std::make_shared<Buffer>(Dimensions{1, 1, 1, 4}, v.data(), true), &second);
    }
    EXPECT_EQ(first->as<float>()[3], 9.0f);
    EXPECT_EQ(second->as<float>()[3], 1.0f);
}

TEST(DnnWiringTest, AResultBufferUsedAgainHoldsTheNewRunsValues) {
    // The network keeps its last results to fill again once the caller lets go of them:
    // each run gives another input, so a buffer used again with the last run's values shows.
    // A caller that drops its result before the next run, and one that holds it until
    // the next is out (the buffer kept aside comes back from the third run on).
    for (const bool heldDuringTheRun : {false, true}) {
        SCOPED_TRACE(heldDuringTheRun ? "held during the next run" : "let go before the next run");
        Dnn dnn;
        load(dnn, chain(1));
        std::shared_ptr<Buffer> out;
        // Addresses for comparison only. The buffers behind them may be gone or refilled by then,
        // so they are not to be dereferenced.
        std::vector<const Buffer*> seen;
        for (int run = 0; run < 5; ++run) {
            // Dropping the result first leaves the network as its only holder, which allows the
            // buffer to be filled again at once. In the other case the caller's reference lasts
            // until the run replaces it.
            if (!heldDuringTheRun)
                out.reset();
            const float x = static_cast<float>(run);
            // Run 2 feeds {2, 3, -2, 20} and expects {5, 7, -3, 41}. From run to run all four
            // elements change, so a stale one cannot pass.
            std::vector<float> v = {x, x + 1, -x, 10 * x};
            dnn.runBuffer(std::make_shared<Buffer>(Dimensions{1, 1, 1, 4}, v.data(), true), &out);
            ASSERT_NE(out, nullptr);
            EXPECT_EQ(out->as<float>()[0], 2 * x + 1) << "run " << run;
            EXPECT_EQ(out->as<float>()[1], 2 * x + 3) << "run " << run;
            EXPECT_EQ(out->as<float>()[2], 1 - 2 * x) << "run " << run;
            EXPECT_EQ(out->as<float>()[3], 20 * x + 1) << "run " << run;
            seen.push_back(out.get());
        }
        // The runs did fill buffers again: at most two of them in all.
        std::sort(seen.begin(), seen.end());
        EXPECT_LE(std::unique(seen.begin(), seen.end()) - seen.begin(), 2);
    }
}

TEST(DnnWiringTest, ALaterLayerOfTheSameNameTakesOverTheIndex) {
    protobuf_dnn::NetParameter net;
    setInput(net, "data", 1, 1, 1, 1);
    addLayer(net, "same", "abs", {"data"}, {"a"});
    addLayer(net, "same", "abs", {"a"}, {"b"});
    Dnn dnn;
    load(dnn, net);
    // The layers stay separate, as their tops a and b differ; just the lookup by name can hold one
    // index, and the later layer gets it.
    EXPECT_EQ(dnn.layerIndexByName.at("same"), 1);
}

TEST(DnnLoadTest, InputsMeanAndLabels) {
    protobuf_dnn::NetParameter net;
    // Dimensions of all inputs sit in one flat list of four per input, so the order of these calls
    // decides which four belong to which name.
    setInput(net, "a", 1, 3, 8, 8);
    setInput(net, "b", 1, 1, 1, 2);
    addLayer(net, "l", "abs", {"b"}, {"y"});
    net.add_labels("cat");
    net.add_labels("dog");
    auto* mean = net.add_mean_image();
    packHalves(mean, {0.5f, -1.0f, 2.0f, 4.0f, 8.0f});  // three elements, five halves
    Dnn dnn;
    load(dnn, net);
    EXPECT_EQ(dnn.inputDims[0], (Dimensions{1, 3, 8, 8}));
    EXPECT_EQ(dnn.inputDims[1], (Dimensions{1, 1, 1, 2}));
    // The first declared input counts here, even though the only layer reads b.
    EXPECT_EQ(dnn.firstInputDims, (Dimensions{1, 3, 8, 8}));
    EXPECT_EQ(dnn.labels, (std::vector<std::string>{"cat", "dog"}));
    EXPECT_TRUE(dnn.meanPerChannel);
    // The mean is cut to one value for each of three channels, and the last two halves are
    // ignored.
    EXPECT_EQ(dnn.meanBuffer->dims, (Dimensions{1, 1, 1, 3}));
    EXPECT_EQ(std::vector<float>(dnn.meanBuffer->as<float>(), dnn.meanBuffer->as<float>() + 3),
              (std::vector<float>{0.5f, -1.0f, 2.0f}));

    Dnn plain;
    load(plain, chain(1));
    // A model without a mean image still gets a per-channel mean, filled with zeros, so code that
    // subtracts it needs no special case.
    EXPECT_TRUE(plain.meanPerChannel);
    EXPECT_EQ(plain.meanBuffer->as<float>()[2], 0.0f);
    // The serialized model is not kept for an ordinary network;
    // TrainingLayersKeepTheirInputsAndTheModel shows when it is.
    EXPECT_TRUE(plain.getNetParameter().empty());
}

TEST(DnnLoadTest, LoadsFromAStreamAndAFileAndReportsWhatFails) {
    const protobuf_dnn::NetParameter net = chain(2);
    std::istringstream stream(bytesOf(net));
    Dnn fromStream;
    fromStream.new_dnn_from_stream(stream);
    EXPECT_EQ(fromStream.layerCount, 2);

    QuorTesting::TempFolder folder;
    const std::string path = folder.path() + "/model.dnn";
    {
        // The inner block closes the file, and so flushes it, before it is loaded. Binary mode
        // keeps the bytes unchanged on platforms that translate line ends.
        std::ofstream file(path, std::ios::binary);
        file << bytesOf(net);
    }
    Dnn fromFile;
    fromFile.new_dnn_from_proto(path);
    EXPECT_EQ(fromFile.layerCount, 2);

    Dnn missing;
    try {
        missing.new_dnn_from_proto(folder.path() + "/none.dnn");
        // Reached only if the load did not throw; FAIL then ends the test.
        FAIL();
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()), "Dnn::new_dnn_from_proto(): File not found, " + folder.path() + "/none.dnn");
    }
    // In protobuf's variable-length integers a set high bit means that another byte follows, so
    // this first field tag does not end before the input does.
    std::istringstream garbage(std::string("\xff\xff\xff\xff", 4));
    Dnn badStream;
    try {
        badStream.new_dnn_from_stream(garbage);
        FAIL();
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Dnn::new_dnn_from_proto(): Failed to parse netParameter");
    }
    const unsigned char junk[] = {0xff, 0xff, 0xff};
    Dnn badBytes;
    try {
        badBytes.new_dnn_from_proto_bytes(junk, 3);
        FAIL();
    } catch (const std::runtime_error& e) {
        // Loading from bytes reports a different text than loading from a stream, so callers can
        // tell the two apart.
        EXPECT_STREQ(e.what(), "Dnn::new_dnn_from_proto_byte_string :Failed to parse netParameter with byteString");
    }
}

// Models the loader refuses, with the exact message.
TEST(DnnLoadTest, RefusedModels) {
    struct Case {
        const char* what;
        // A plain function pointer is enough because the lambdas capture nothing; each one fills
        // the empty message it is given.
        void (*build)(protobuf_dnn::NetParameter&);
        const char* message;
    };
    const Case cases[] = {
        {"three input dims",
         [](protobuf_dnn::NetParameter& n) {
             n.add_input_dim(1);
             n.add_input_dim(1);
             n.add_input_dim(1);
         },
         "new_dnn_from_proto(): should have at least 4 input_dim"},
        {"eight dims for one implicit input",
         [](protobuf_dnn::NetParameter& n) {
             // Eight dimensions would suit two inputs, but no input names are given, so one
             // implicit input with four is assumed.
             for (int i = 0; i < 8; ++i)
                 n.add_input_dim(1);
         },
         "new_dnn_from_proto(): the number of input dimensions doesn't match 4 times the number of inputs"},
        {"bottom of a later layer",
         [](protobuf_dnn::NetParameter& n) {
             // The top called later does exist, but only in layer b, which comes after its reader.
             // Bottoms are looked up among the inputs and earlier layers, so layers must be listed
             // in running order.
             setInput(n, "data", 1, 1, 1, 1);
             addLayer(n, "a", "abs", {"later"}, {"x"});
             addLayer(n, "b", "abs", {"data"}, {"later"});
         },
         "Unable to find 'later' input"},
        {"capitalised type",
         [](protobuf_dnn::NetParameter& n) {
             setInput(n, "data", 1, 1, 1, 1);
             // Type names are case-sensitive: conv is known, Conv is not.
             addLayer(n, "c1", "Conv", {"data"}, {"x"});
         },
         "new_node_from_proto(): Couldn't find a factory function for node Conv name: c1"},
        {"connection without a layer",
         [](protobuf_dnn::NetParameter& n) {
             setInput(n, "data", 1, 1, 1, 1);
             // The layer has neither type nor name, which leaves both places in the expected
             // message empty.
             n.add_layers()->add_bottom("data");
         },
         "new_node_from_proto(): Couldn't find a factory function for node  name: "},
        {"no layers", [](protobuf_dnn::NetParameter& n) { setInput(n, "data", 1, 1, 1, 1); },
         "new_dnn_from_proto(): the model has no layers"},
        {"depthwise-shaped conv without weights",
         [](protobuf_dnn::NetParameter& n) {
             setInput(n, "data", 1, 4, 4, 4);
             auto* l = addLayer(n, "g", "conv", {"data"}, {"x"});
             // Four groups for four input channels and four outputs make the convolution
             // depthwise, and the layer's weights are looked for while it is being created.
             l->set_group(4);
             l->set_num_output(4);
             l->set_kernelsize(3);
         },
         "new_node_from_proto(): grouped conv layer g has no weight blob"},
        {"short packed halves",
         [](protobuf_dnn::NetParameter& n) {
             setInput(n, "data", 1, 2, 4, 4);
             auto* l = addLayer(n, "c", "conv", {"data"}, {"x"});
             // The weights need 2 * 2 * 3 * 3 = 36 values. Packing in pairs rounds 33 up to 34,
             // still two short.
             makeConv(l, 2, 2, 3, std::vector<float>(33, 0.5f), {});  // 34 halves for 36 weights
         },
         "Workspace::createWeightBuffer(): blob holds fewer values than its dimensions"},
        {"short quantised weights",
         [](protobuf_dnn::NetParameter& n) {
             setInput(n, "data", 1, 1, 1, 4);
             auto* l = addLayer(n, "fc", "innerproduct", {"data"}, {"x"});
             l->set_num_output(2);
             l->set_is_compressed(true);
             l->set_compression_method(protobuf_dnn::LayerParameter::LINEAR_SYMMETRIC_UNSIGNED_COMPRESSION);
             auto* w = l->add_blobs();
             // The blob claims 2 * 4 = 8 codes, and the next line supplies seven.
             setDims(w, 2, 4, 1, 1);
             setQuantized(w, std::vector<std::uint8_t>(7, 1), 0.1f, 0);
         },
         "Workspace::createWeightBuffer(): blob holds fewer values than its dimensions"},
        {"codebook index past the centres",
         [](protobuf_dnn::NetParameter& n) {
             setInput(n, "data", 1, 1, 1, 2);
             auto* l = addLayer(n, "fc", "innerproduct", {"data"}, {"x"});
             l->set_num_output(1);
             l->set_is_compressed(true);
             l->set_compression_method(protobuf_dnn::LayerParameter::LEGACY_COMPRESSION);
             // The codes are 0 and 2, while two centres allow only 0 and 1. The explicit length
             // matters because the first byte is zero.
             l->set_indices(std::string("\x00\x02", 2));
             l->mutable_centers()->add_data(1.0f);
             l->mutable_centers()->add_data(2.0f);
         },
         "Buffer::Buffer(const Dimensions&, const float*, const std::vector<uint_8>&): index beyond the codebook."},
        {"mean image smaller than the input",
         [](protobuf_dnn::NetParameter& n) {
             setInput(n, "data", 1, 3, 4, 4);
             // Eight halves pack into four elements, not the three that InputsMeanAndLabels reads
             // as one value per channel. The mean is therefore measured against the whole input, 3
             // * 4 * 4 = 48 values.
             packHalves(n.add_mean_image(), std::vector<float>(8, 0.5f));
             addLayer(n, "a", "abs", {"data"}, {"x"});
         },
         "new_dnn_from_proto(): the mean image holds fewer values than the first input"},
        {"pool with stride 0",
         [](protobuf_dnn::NetParameter& n) {
             setInput(n, "data", 1, 1, 4, 4);
             auto* l = addLayer(n, "p", "pool", {"data"}, {"x"});
             // The kernel is valid, so the stride alone is what gets the layer refused.
             l->set_kernelsize(2);
             l->set_stride(0);
         },
         "new_poolnode_from_proto: stride of layer p must be at least 1"},
        {"gconv with a bad compression",
         [](protobuf_dnn::NetParameter& n) {
             setInput(n, "data", 1, 2, 4, 4);
             auto* l = addLayer(n, "g", "gconv", {"data"}, {"x"});
             // One weight for each of the two groups is complete, which leaves the compression
             // method as the reason for the refusal.
             makeConv(l, 2, 1, 1, {1.0f, 1.0f}, {});
             l->set_group(2);
             l->set_is_compressed(true);
             l->set_compression_method(protobuf_dnn::LayerParameter::LEGACY_COMPRESSION);
         },
         "new_gconvnode_from_proto: Couldn't find a factory fuction for group conv node using compression method "
         "other than kmeans"},
    };
    for (const Case& c : cases) {
        // Each case gets a fresh message and network, so nothing a failed load leaves behind can
        // affect the next one.
        protobuf_dnn::NetParameter net;
        c.build(net);
        Dnn dnn;
        try {
            load(dnn, net);
            // Records the failure without leaving the test, so the remaining cases still run; the
            // case's label tells which model got through.
            ADD_FAILURE() << c.what << ": loaded";
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(std::string(e.what()), c.message) << c.what;
        }
    }
}

// Runs outside the contract are refused, never read out of bounds.
TEST(DnnRunTest, RefusesRunsOutsideTheContract) {
    protobuf_dnn::NetParameter net;
    setInput(net, "a", 1, 1, 1, 1);
    setInput(net, "b", 1, 1, 1, 1);
    auto* sum = addLayer(net, "s", "eltwise", {"a", "b"}, {"y"});
    sum->set_operation(protobuf_dnn::LayerParameter::SUM);
    Dnn dnn;
    load(dnn, net);
    float one = 1;
    auto buffer = std::make_shared<Buffer>(Dimensions{1, 1, 1, 1}, &one, true);
    std::vector<std::shared_ptr<Buffer>> results;
    // Both inputs share one buffer holding 1, so a run that is accepted gives 1 + 1 = 2.
    const Dnn::InputMap both{{"a", buffer}, {"b", buffer}};
    // All declared inputs are supplied; the extra name c alone makes this run invalid.
    EXPECT_THROW(
        dnn.runBuffers(Dnn::InputMap{{"c", buffer}, {"a", buffer}, {"b", buffer}}, std::vector<int>{0}, &results),
        std::runtime_error);
    // Input b is left out, so the sum would lack one operand.
    EXPECT_THROW(dnn.runBuffers(Dnn::InputMap{{"a", buffer}}, std::vector<int>{0}, &results), std::runtime_error);
    EXPECT_THROW(dnn.runBuffers(both, std::vector<std::string>{"unknown"}, &results), std::runtime_error);
    // A run has to request at least one output, and the next line shows that it may not request
    // the same one twice.
    EXPECT_THROW(dnn.runBuffers(both, std::vector<int>{}, &results), std::runtime_error);
    EXPECT_THROW(dnn.runBuffers(both, std::vector<int>{0, 0}, &results), std::runtime_error);
    // The network has one layer, index 0. Producer 2 does exist, as input b, but an input cannot
    // be requested as an output.
    EXPECT_THROW(dnn.runBuffers(both, std::vector<int>{2}, &results), std::runtime_error);

    protobuf_dnn::NetParameter topless;
    setInput(topless, "data", 1, 1, 1, 1);
    // The layer writes no top, so there is no result to hand back. The model still loads, and only
    // the run is refused.
    addLayer(topless, "t", "abs", {"data"}, {});
    Dnn noTops;
    load(noTops, topless);
    std::shared_ptr<Buffer> out;
    EXPECT_THROW(noTops.runBuffer(buffer, &out), std::runtime_error);

    // This network was not given a model before the run.
    Dnn empty;
    EXPECT_THROW(empty.runBuffer(buffer, &out), std::runtime_error);

    // The refused runs above leave the network usable: a valid request on the same object still
    // works.
    dnn.runBuffers(both, std::vector<int>{0}, &results);
    EXPECT_EQ(results[0]->as<float>()[0], 2.0f);
}

TEST(DnnRunTest, TrainingLayersKeepTheirInputsAndTheModel) {
    protobuf_dnn::NetParameter net;
    setInput(net, "data", 1, 2, 1, 1);
    auto* fc = addLayer(net, "fc", "innerproduct", {"data"}, {"y"});
    fc->set_num_output(1);
    // One training layer is enough to make the network keep its serialized model and hold on to
    // buffers that an ordinary run releases.
    fc->set_is_train(true);
    auto* w = fc->add_blobs();
    setDims(w, 1, 2, 1, 1);
    packHalves(w, {1.0f, 2.0f});
    Dnn dnn;
    load(dnn, net);
    protobuf_dnn::NetParameter back;
    ASSERT_TRUE(back.ParseFromString(dnn.getNetParameter()));
    // Comparing serialized bytes covers all fields at once, weights included.
    EXPECT_EQ(back.SerializeAsString(), net.SerializeAsString());

    float values[] = {3, 4};
    auto input = std::make_shared<Buffer>(Dimensions{1, 1, 1, 2}, values, true);
    std::vector<std::shared_ptr<Buffer>> results;
    const auto optimizer = std::make_shared<core::train::Optimizer<float>>();
    dnn.runBuffers(Dnn::InputMap{{"data", input}}, std::vector<int>{0}, &results, {}, optimizer);
    // 3 * 1 + 4 * 2 = 11; the layer has no bias blob.
    EXPECT_EQ(results[0]->as<float>()[0], 11.0f);
    // With one layer the input's slot is 1. The pointer is the caller's own buffer, not a copy of
    // it.
    EXPECT_EQ(dnn.producedBuffers[1][0], input);    // the input stays for training
    EXPECT_NE(dnn.producedBuffers[0][0], nullptr);  // and so does the requested result
}

// A small conv-relu-pool-fc network, run twice: equal results, and the second
// run takes every buffer from the pools.
TEST(DnnNetworkTest, ConvReluPoolFcRunsAndTheSecondRunAllocatesNoPooledBuffer) {
    protobuf_dnn::NetParameter net;
    net.set_model_type(protobuf_dnn::NetParameter::CAFFE);
    setInput(net, "data", 1, 3, 8, 8);
    auto* conv = addLayer(net, "conv1", "conv", {"data"}, {"conv1"});
    // Four filters over three channels of 3x3 need 4 * 3 * 9 = 108 weights, plus one bias per
    // filter.
    makeConv(conv, 4, 3, 3, seededValues(4 * 3 * 9, 1), seededValues(4, 2));
    // A padding of 1 keeps the 8x8 size under a 3x3 kernel. The pool then halves it to 4x4, and
    // the fully connected weights below are sized for that: 4 * 4 * 4 = 64 for each of 3 outputs.
    conv->set_pad(1);
    // Bottom and top share a name, so the pool that follows reads the relu's output and not the
    // convolution's.
    addLayer(net, "relu1", "relu", {"conv1"}, {"conv1"});
    auto* pool = addLayer(net, "pool1", "pool", {"conv1"}, {"pool1"});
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

    Dnn dnn;
    load(dnn, net);
    dnn.setAllConvNode4Caffe();
    std::vector<float> image = seededValues(8 * 8 * 3, 5);
    // Each call copies the image into a new buffer, so in-place layers cannot alter the input of
    // the next run.
    auto run = [&] {
        std::shared_ptr<Buffer> out;
        dnn.runBuffer(std::make_shared<Buffer>(Dimensions{1, 8, 8, 3}, image.data(), true), &out);
        return out;
    };
    // Held until the end, so the second run must not write its result over the values compared
    // below.
    const auto first = run();
    auto& layerPool = PoolTestAccess::layerOutputPool(*dnn.workspace);
    auto& scratchPool = PoolTestAccess::scratchPool(*dnn.workspace);
    // Measured after the first run, which has already grown the pools to the sizes this network
    // needs.
    const std::int64_t layerBytes = PoolTestAccess::totalBytes(layerPool),
                       scratchBytes = PoolTestAccess::totalBytes(scratchPool);
    const std::size_t layerFree = PoolTestAccess::freeCount(layerPool),
                      scratchFree = PoolTestAccess::freeCount(scratchPool);
    const auto second = run();
    // Unchanged totals mean that no pool grew during the second run. Unchanged free counts below
    // mean that the buffers it took were given back.
    EXPECT_EQ(PoolTestAccess::totalBytes(layerPool), layerBytes);
    EXPECT_EQ(PoolTestAccess::totalBytes(scratchPool), scratchBytes);
    EXPECT_EQ(PoolTestAccess::freeCount(layerPool), layerFree);
    EXPECT_EQ(PoolTestAccess::freeCount(scratchPool), scratchFree);
    // Stops the test on a wrong shape, before the loop reads three floats from each result.
    ASSERT_EQ(first->dims, (Dimensions{1, 1, 1, 3}));
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(first->as<float>()[i], second->as<float>()[i]);
}

}  // namespace
}  // namespace dnn
