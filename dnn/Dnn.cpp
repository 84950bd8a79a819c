/*
 * Turns a parsed network description into one node per layer, then runs those nodes in the order
 * the model lists them. The load entry points end in new_dnn_from_net_parameter(), which resolves
 * blob names to (producer, slot) pairs and counts the readers of each slot. The run entry points
 * end in the runBuffers() that takes indices, which passes buffers from node to node through
 * producedBuffers and lets go of them as the counts reach zero. Loading comes first and happens
 * once per object. Runs share scratch members, so two runs on one object must not overlap.
 */
#include "dnn/Dnn.h"

#include <cstring>

#include <algorithm>
#include <fstream>
#include <istream>
#include <stdexcept>

#include "dnn/ConvNode.h"
#include "dnn/EltwiseNode.h"
#include "dnn/Half.h"
#include "dnn/NodeFactory.h"
#include "dnn/PReluNode.h"
#include "dnn/Workspace.h"
#include "dnn/dnn.pb.h"

namespace dnn {

namespace {

// The mean values: packed halves, the low half of each element first.
// A blob holding fewer values than the shape is refused before anything is
// allocated, so that the model's own sizes bound the allocation.
std::unique_ptr<Buffer> meanFromBlob(const protobuf_dnn::BlobProto& blob, const Dimensions& dims) {
    // Each entry of data counts as two halves, so 2 entries offer 4 values, enough for the 3 of a
    // per-channel mean.
    const std::int64_t available = std::int64_t{blob.data_size()} * 2;
    if (dims.elementCount() > available)
        throw std::runtime_error("new_dnn_from_proto(): the mean image holds fewer values than the first input");
    auto mean = std::make_unique<Buffer>(dims, DataType::FLOAT);
    const std::int64_t wanted = mean->elementCount();
    // Halves are put together byte by byte: the pair 0x00, 0x3C gives 0x3C00. Value i sits at
    // bytes 2i and 2i + 1, which the size check above keeps inside the blob.
    const auto* bytes = reinterpret_cast<const unsigned char*>(blob.data().data());
    float* out = mean->as<float>();
    for (std::int64_t i = 0; i < wanted; ++i)
        out[i] = halfToFloat(static_cast<std::uint16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8)));
    return mean;
}

}  // namespace

// Constructor and destructor are defined here because the header only forward-declares
// NetParameter, and destroying the unique_ptr to it needs the complete type from dnn.pb.h.
Dnn::Dnn() = default;
Dnn::~Dnn() = default;

void Dnn::new_dnn_from_proto(const std::string& path) {
    // Binary mode matters: a platform that translates line ends in text mode would alter the
    // serialized bytes.
    std::ifstream file(path, std::ios::in | std::ios::binary);
    if (!file.good())
        throw std::runtime_error("Dnn::new_dnn_from_proto(): File not found, " + path);
    new_dnn_from_stream(file);
}

void Dnn::new_dnn_from_stream(std::istream& stream) {
    // On the heap because ownership moves on to the loader, which may keep the whole message in
    // netParameter.
    auto parameter = std::make_unique<protobuf_dnn::NetParameter>();
    if (!parameter->ParseFromIstream(&stream))
        throw std::runtime_error("Dnn::new_dnn_from_proto(): Failed to parse netParameter");
    new_dnn_from_net_parameter(std::move(parameter));
}

void Dnn::new_dnn_from_proto_bytes(const unsigned char* data, std::int32_t size) {
    auto parameter = std::make_unique<protobuf_dnn::NetParameter>();
    // A null pointer passes this test with size 0 alone. Such an empty message can't become a
    // model, as it has no input_dim.
    if (size < 0 || (size > 0 && !data) || !parameter->ParseFromArray(data, size))
        throw std::runtime_error("Dnn::new_dnn_from_proto_byte_string :Failed to parse netParameter with byteString");
    new_dnn_from_net_parameter(std::move(parameter));
}

// Takes over the message and builds the run tables in stages: inputs, mean, then layers, and last
// the fusing, which needs the finished reader counts. A load that throws before the nodes are
// sized can be tried again on the same object; after that point the check below refuses another
// one, and a new Dnn is needed.
void Dnn::new_dnn_from_net_parameter(std::unique_ptr<protobuf_dnn::NetParameter> P) {
    if (!nodes.empty() || workspace)
        throw std::runtime_error("new_dnn_from_proto(): the network already holds a model");
    if (P->input_dim_size() < 4)
        throw std::runtime_error("new_dnn_from_proto(): should have at least 4 input_dim");
    // A model that names no inputs gets a single one called "data", so layers with the bottom
    // "data" resolve to it.
    inputNames.assign(P->input_name().begin(), P->input_name().end());
    if (inputNames.empty())
        inputNames.push_back("data");
    const auto n = static_cast<std::int32_t>(inputNames.size());
    // Four sizes per input, stored back to back: with 2 inputs there must be 8, and input 1 takes
    // entries 4 to 7.
    if (P->input_dim_size() != 4 * n)
        throw std::runtime_error(
            "new_dnn_from_proto(): the number of input dimensions doesn't match 4 times the number of inputs");
    inputDims.clear();
    for (std::int32_t x = 0; x < n; ++x)
        inputDims.push_back(
            Dimensions{P->input_dim(4 * x), P->input_dim(4 * x + 1), P->input_dim(4 * x + 2), P->input_dim(4 * x + 3)});
    firstInputDims = inputDims[0];

    meanPerChannel = false;
    if (P->mean_image_size() > 0) {
        const protobuf_dnn::BlobProto& blob = P->mean_image(0);
        const int m = blob.data_size();
        // Three halves don't fill whole entries: 2 entries hold 4 halves and 3 entries hold 6.
        // Either way the first three become the per-channel mean, and the rest are ignored.
        if (m == 2 || m == 3) {
            meanPerChannel = true;
            meanBuffer = meanFromBlob(blob, Dimensions{1, 1, 1, 3});
        } else {
            meanBuffer = meanFromBlob(blob, firstInputDims);
            meanBuffer->format = Buffer::NHWC;
        }
    } else {
        // Without a mean image three zeros stand in, so meanBuffer is set after every successful
        // load.
        meanPerChannel = true;
        meanBuffer = std::make_unique<Buffer>(Dimensions{1, 1, 1, 3}, DataType::FLOAT);
        std::fill(meanBuffer->as<float>(), meanBuffer->as<float>() + 3, 0.0f);
    }
    labels.assign(P->labels().begin(), P->labels().end());

    const std::int32_t L = P->layers_size();
    if (L == 0)
        throw std::runtime_error("new_dnn_from_proto(): the model has no layers");
    layerCount = L;
    nodes.assign(static_cast<std::size_t>(L), nullptr);
    topNames.assign(static_cast<std::size_t>(L), {});
    nodeInputs.assign(static_cast<std::size_t>(L), {});
    // Layers and network inputs share one index range: with 10 layers and 2 inputs, input 1 is
    // entry 11. An InputRef can thus name either kind, and a first index of layerCount or more
    // means a network input.
    consumerCounts.assign(static_cast<std::size_t>(L + n), {});
    producedBuffers.assign(static_cast<std::size_t>(L + n), {});
    for (std::int32_t x = 0; x < n; ++x)
        consumerCounts[static_cast<std::size_t>(L + x)] = {0};

    // One training layer is enough to keep the whole message and to switch off the fusing.
    // Otherwise each layer's parameters are emptied as soon as its node is wired, so a node must
    // not go on pointing into them.
    bool keep = false;
    for (const auto& connection : P->layers())
        keep = keep || connection.layer().is_train();

    // Made before the first node because the node factory receives it. One workspace serves all
    // nodes, and its presence also marks the network as loaded.
    workspace = std::make_shared<Workspace>();
    const bool caffe = P->model_type() == protobuf_dnn::NetParameter::CAFFE;
    const bool tensorflow = P->model_type() == protobuf_dnn::NetParameter::TENSOR_FLOW;
    for (std::int32_t i = 0; i < L; ++i) {
        protobuf_dnn::LayerConnection& C = *P->mutable_layers(i);
        const protobuf_dnn::LayerParameter& Y = C.layer();
        const auto index = static_cast<std::size_t>(i);
        // If two layers share a name, the later one replaces the earlier in this lookup, and
        // asking for that output by name yields the later layer.
        layerIndexByName[Y.name()] = i;
        nodes[index] = std::shared_ptr<BaseNode>(new_node_from_proto(Y, workspace));
        // Set after the factory returns, so code that runs while a node is being made can't rely
        // on these three fields.
        nodes[index]->caffeMode = caffe;
        nodes[index]->tensorflowMode = tensorflow;
        nodes[index]->workspace = workspace;
        // A layer without tops still gets one slot, so the entry is not empty.
        consumerCounts[index].assign(std::max(1, C.top_size()), 0);
        for (const std::string& b : C.bottom()) {
            InputRef ref{-1, 0};
            // Searching backwards finds the nearest earlier layer with that top. If layer 3 writes
            // "a" and layer 4 reads and rewrites "a", layer 5 gets the version of layer 4.
            // Starting at i - 1 also means that a layer can't read its own output and that
            // producers must be listed before their readers.
            for (std::int32_t k = i - 1; k >= 0 && ref.first < 0; --k) {
                const auto& tops = topNames[static_cast<std::size_t>(k)];
                const auto found = std::find(tops.begin(), tops.end(), b);
                if (found != tops.end())
                    ref = {k, static_cast<std::int32_t>(found - tops.begin())};
            }
            // Network inputs come last, so an earlier layer whose top has an input's name hides
            // that input.
            if (ref.first < 0) {
                const auto found = std::find(inputNames.begin(), inputNames.end(), b);
                if (found == inputNames.end())
                    throw std::runtime_error("Unable to find '" + b + "' input");
                ref = {L + static_cast<std::int32_t>(found - inputNames.begin()), 0};
            }
            // The order of the bottoms is the order in which the node gets its inputs. A blob
            // listed twice is pushed and counted twice, which the countdown in runBuffers() relies
            // on.
            nodeInputs[index].push_back(ref);
            consumerCounts[static_cast<std::size_t>(ref.first)][static_cast<std::size_t>(ref.second)] += 1;
        }
        topNames[index].assign(C.top().begin(), C.top().end());
        if (!keep)
            C.clear_layer();
    }
    if (keep)
        netParameter = std::move(P);
    else
        fuseActivations();
    // Layer outputs carry their layer's or top's name: each output gets room for
    // the longest at once, so that naming the pooled buffer never allocates again.
    longestName_ = 0;
    for (std::int32_t i = 0; i < L; ++i) {
        longestName_ = std::max(longestName_, nodes[static_cast<std::size_t>(i)]->layerName.size());
        for (const std::string& top : topNames[static_cast<std::size_t>(i)])
            longestName_ = std::max(longestName_, top.size());
    }
}

// Lets a convolution or sum apply the PReLU that follows it. Both nodes share one FusedPRelu, so
// what the producer records there during a run is visible to the PReLU, which stays in the node
// list. Producers that don't qualify are left as they are.
void Dnn::fuseActivations() {
    for (std::int32_t i = 0; i < layerCount; ++i) {
        auto* prelu = dynamic_cast<PReluNode*>(nodes[static_cast<std::size_t>(i)].get());
        const auto& refs = nodeInputs[static_cast<std::size_t>(i)];
        // The one input must come from slot 0 of a layer; a network input has no node that could
        // take over the work.
        if (!prelu || refs.size() != 1 || refs[0].first >= layerCount || refs[0].second != 0 || !prelu->slopes ||
            prelu->slopes->dataType != DataType::FLOAT || prelu->slopeCount < 1)
            continue;
        const auto k = static_cast<std::size_t>(refs[0].first);
        // Any other reader would get values already put through the PReLU. A producer read by the
        // PReLU and one more layer has a count of 2 and is skipped.
        if (consumerCounts[k].size() != 1 || consumerCounts[k][0] != 1 || topNames[k].size() != 1)
            continue;
        auto* conv = dynamic_cast<ConvNode*>(nodes[k].get());
        auto* sum = dynamic_cast<EltwiseNode*>(nodes[k].get());
        if (sum && sum->operation != EltwiseNode::Operation::SUM)
            sum = nullptr;
        if (!conv && !sum)
            continue;
        auto fused = std::make_shared<FusedPRelu>();
        const float* slopes = prelu->slopes->as<const float>();
        // A copy of the slopes: later changes to the PReLU's own buffer don't reach the producer.
        fused->slopes.assign(slopes, slopes + prelu->slopeCount);
        if (conv)
            conv->fusedPRelu = fused;
        else
            sum->fusedPRelu = fused;
        prelu->fused = fused;
        // The producer's index is kept so that a run can switch the pair off. The move comes last,
        // since it empties fused, which both nodes have copied by now.
        fusedActivations.emplace_back(static_cast<std::int32_t>(k), std::move(fused));
    }
}

// Sets the flag on each node, whatever its type. Loading assigns the same flag from the model
// type, so a call has an effect only after the load.
void Dnn::setAllConvNode4Caffe() {
    for (auto& node : nodes)
        node->caffeMode = true;
}

// Checks the request, runs layers 0 to the highest requested index and returns copies of slot 0 of
// each requested layer, in the order of O. With an optimizer in Z, training nodes' inputs and the
// requested outputs stay in producedBuffers after the run.
void Dnn::runBuffers(const InputMap& inputs, const std::vector<int>& O, std::vector<std::shared_ptr<Buffer>>* R,
                     const std::shared_ptr<Buffer>&, const OptimizerPtr& Z, const LossPtr&) {
    const std::int32_t L = layerCount;
    if (L == 0 || !workspace)
        throw std::runtime_error("Dnn::runBuffers(): no model loaded");
    if (O.empty())
        throw std::runtime_error("Dnn::runBuffers(): no output requested");
    for (std::size_t i = 0; i < O.size(); ++i) {
        const int o = O[i];
        if (o < 0 || o >= L)
            throw std::runtime_error("Dnn::runBuffers(): requested output " + std::to_string(o) + " is not a layer");
        // An output's slot is emptied once it has been copied, so a repeated index would find
        // nothing there the second time.
        if (std::find(O.begin(), O.begin() + static_cast<std::ptrdiff_t>(i), o) !=
            O.begin() + static_cast<std::ptrdiff_t>(i))
            throw std::runtime_error("Dnn::runBuffers(): output " + std::to_string(o) + " requested twice");
    }
    std::vector<char>& given = runGiven_;
    given.assign(inputNames.size(), 0);
    for (const auto& [name, buffer] : inputs) {
        const auto found = std::find(inputNames.begin(), inputNames.end(), name);
        if (found == inputNames.end())
            throw std::runtime_error("Dnn::runBuffers(): '" + name + "' is not an input of the network");
        if (!buffer)
            throw std::runtime_error("Dnn::runBuffers(): input '" + name + "' is empty");
        const auto x = static_cast<std::size_t>(found - inputNames.begin());
        given[x] = 1;
        // The caller's buffer itself goes into the slot behind the layers; no values are copied.
        auto& slot = producedBuffers[static_cast<std::size_t>(L) + x];
        slot.resize(1);
        slot[0] = buffer;
    }
    // Inputs are demanded only for layers that will run, so one read solely by later layers may be
    // left out. The given flag decides, not the slot, which can still hold a buffer from an
    // earlier run.
    const int last = *std::max_element(O.begin(), O.end());
    for (int d = 0; d <= last; ++d)
        for (const InputRef& ref : nodeInputs[static_cast<std::size_t>(d)])
            if (ref.first >= L && !given[static_cast<std::size_t>(ref.first - L)])
                throw std::runtime_error("Dnn::runBuffers(): input '" +
                                         inputNames[static_cast<std::size_t>(ref.first - L)] + "' not given");

    // A run that also asks for a producer's own output gets it before its PReLU.
    for (auto& [producer, fused] : fusedActivations)
        fused->enabled = std::find(O.begin(), O.end(), producer) == O.end();
    // The countdown works on a copy, as consumerCounts has to stay intact for the next run.
    std::vector<std::vector<std::int32_t>>& counts = runCounts_;
    counts.resize(consumerCounts.size());
    for (std::size_t k = 0; k < consumerCounts.size(); ++k)
        counts[k].assign(consumerCounts[k].begin(), consumerCounts[k].end());
    // One extra reader for each requested output keeps its count above zero. With two reading
    // layers it starts at 3 and ends at 1, so it is neither released nor overwritten in place
    // before it is copied.
    for (int o : O)
        for (auto& c : counts[static_cast<std::size_t>(o)])
            c += 1;
    // Layers run whether or not a requested output depends on them: asking for 2 and 5 runs 0 to
    // 5.
    for (int d = 0; d <= last; ++d) {
        const auto index = static_cast<std::size_t>(d);
        BaseNode& node = *nodes[index];
        workspace->prune();
        const auto& refs = nodeInputs[index];
        BufferList& ins = runInputs_;
        ins.clear();
        std::vector<char>& releasable = runReleasable_;
        releasable.assign(refs.size(), 0);
        bool allReleasable = true;
        for (std::size_t r = 0; r < refs.size(); ++r) {
            const auto [k, t] = refs[r];
            auto& produced = producedBuffers[static_cast<std::size_t>(k)];
            // A node may make fewer outputs than it has tops, so a slot that was resolved at load
            // can be missing here.
            if (static_cast<std::size_t>(t) >= produced.size() || !produced[static_cast<std::size_t>(t)])
                throw std::runtime_error("Dnn::runBuffers(): layer " + node.layerName + " reads an output that " +
                                         "was never produced");
            ins.push_back(produced[static_cast<std::size_t>(t)]);
            auto& count = counts[static_cast<std::size_t>(k)][static_cast<std::size_t>(t)];
            count -= 1;
            // The count reaches zero at the last read. A blob read twice by this layer goes from 2
            // to 1 to 0: its second reference releases it, but the first was not releasable, so
            // the layer may not work in place.
            releasable[r] = count == 0 && !(node.isTrain && Z);
            allReleasable = allReleasable && releasable[r];
        }
        node.setInPlace(allReleasable);
        BufferList& outs = runOutputs_;
        outs.clear();
        node.run(ins, &outs);
        // Drops the extra references, so the resets below really let go of the buffers.
        ins.clear();
        const auto& tops = topNames[index];
        if (outs.empty() || outs.size() > tops.size())
            throw std::runtime_error("Dnn::runBuffers(): layer " + node.layerName + " made " +
                                     std::to_string(outs.size()) + " outputs for " + std::to_string(tops.size()) +
                                     " tops");
        for (const auto& out : outs)
            if (!out)
                throw std::runtime_error("Dnn::runBuffers(): layer " + node.layerName + " made an empty output");
        // Released only after the node has run and its outputs have been checked. An output that
        // shares an input's buffer survives, because outs still holds it.
        for (std::size_t r = 0; r < refs.size(); ++r)
            if (releasable[r])
                producedBuffers[static_cast<std::size_t>(refs[r].first)][static_cast<std::size_t>(refs[r].second)]
                    .reset();
        auto& mine = producedBuffers[index];
        mine.resize(outs.size());
        for (std::size_t m = 0; m < outs.size(); ++m) {
            std::string& name = outs[m]->name;
            if (name.capacity() < longestName_)
                name.reserve(longestName_);
            if (name != tops[m])
                name = tops[m];
            mine[m] = std::move(outs[m]);
        }
        outs.clear();
    }
    // Nothing has been written to R until here, so a run that throws earlier leaves the caller's
    // vector as it was. Clearing it before the loop also frees the last results for refilling when
    // the same vector is passed again.
    R->clear();
    R->reserve(O.size());
    // Grows but doesn't shrink, so a run with fewer outputs keeps the buffers of the places it
    // doesn't use.
    lastResults_.resize(std::max(lastResults_.size(), O.size()));
    spareResults_.resize(lastResults_.size());
    for (std::size_t i = 0; i < O.size(); ++i) {
        auto& produced = producedBuffers[static_cast<std::size_t>(O[i])][0];
        // A use count of 1 means that only this class still holds the buffer. Shapes may differ as
        // long as size and type match: 12 floats as {1, 2, 2, 3} can be refilled as {1, 1, 4, 3},
        // since the dims are copied too.
        const auto refillable = [&produced](const std::shared_ptr<Buffer>& buffer) {
            return buffer && buffer.use_count() == 1 && buffer->byteSize() == produced->byteSize() &&
                   buffer->dataType == produced->dataType;
        };
        // The last run's result in this place is refilled when no one holds it any more
        // and it has the room: a copy all the same, which the caller may keep. A caller
        // that keeps each result until the next one is out holds the last one during the
        // run: the one before it, kept aside, is free again by then.
        std::shared_ptr<Buffer>& kept = lastResults_[i];
        std::shared_ptr<Buffer>& spare = spareResults_[i];
        // For a caller that holds each result through the next run: run 1 makes A, run 2 makes B
        // and puts A aside, run 3 finds B held and A free, swaps them and refills A.
        if (!refillable(kept) && refillable(spare))
            std::swap(kept, spare);
        if (refillable(kept)) {
            if (produced->data && kept->data)
                std::memcpy(kept->data, produced->data, static_cast<std::size_t>(produced->byteSize()));
            kept->dims = produced->dims;
            kept->format = produced->format;
            kept->scale = produced->scale;
            kept->zeroPoint = produced->zeroPoint;
        } else {
            // Its control block from the heap, not the layers' recycler: a result is made
            // once and kept, and would leave the layers' next run one block short.
            BufferHandle result = workspace->createNetworkOutputBuffer(produced);
            BufferDeleter deleter = std::move(result.get_deleter());
            // The previous result becomes the spare, and the older spare is let go.
            spare = std::move(kept);
            kept = std::shared_ptr<Buffer>(result.release(), std::move(deleter));
        }
        R->push_back(kept);
        if (!Z)
            produced.reset();
    }
}

void Dnn::runBuffers(const InputMap& inputs, const std::vector<std::string>& names,
                     std::vector<std::shared_ptr<Buffer>>* results, const std::shared_ptr<Buffer>& target,
                     const OptimizerPtr& optimizer, const LossPtr& loss) {
    // A copy: the call below may run again from a node (it never does today), and the
    // vector keeps its room between runs.
    std::vector<int> indices = std::move(runOutputIndices_);
    indices.clear();
    for (const std::string& name : names) {
        const auto found = layerIndexByName.find(name);
        // An unknown name becomes -1, which the call below refuses as not being a layer.
        indices.push_back(found == layerIndexByName.end() ? -1 : found->second);
    }
    try {
        runBuffers(inputs, indices, results, target, optimizer, loss);
    } catch (...) {
        runOutputIndices_ = std::move(indices);
        throw;
    }
    runOutputIndices_ = std::move(indices);
}

void Dnn::runBuffer(const std::shared_ptr<Buffer>& input, const std::vector<std::string>& names,
                    std::vector<std::shared_ptr<Buffer>>* results, const std::shared_ptr<Buffer>& target,
                    const OptimizerPtr& optimizer, const LossPtr& loss) {
    // Must come before the hold, which reads inputNames[0].
    if (inputNames.empty())
        throw std::runtime_error("Dnn::runBuffer(): no model loaded");
    // Feeds the first input alone. If a layer that runs reads another network input, the run
    // throws.
    const SingleInputHold hold(*this, input);
    runBuffers(runSingleInput_, names, results, target, optimizer, loss);
}

void Dnn::runBuffer(const std::shared_ptr<Buffer>& input, std::shared_ptr<Buffer>* result,
                    const std::shared_ptr<Buffer>& target, const OptimizerPtr& optimizer, const LossPtr& loss) {
    if (inputNames.empty())
        throw std::runtime_error("Dnn::runBuffer(): no model loaded");
    // Kept between runs, as the rest of a run's bookkeeping.
    std::vector<std::shared_ptr<Buffer>>& results = runLastResults_;
    std::vector<int>& last = runLastIndex_;
    // Asks for the last layer by index, so a shared layer name can't redirect it.
    last.assign(1, layerCount - 1);
    const SingleInputHold hold(*this, input);
    // *result is assigned only after the run returns, so a failure leaves the old one in place. It
    // also holds that old buffer during the run, so a caller reusing one handle at a fixed size
    // alternates between two buffers.
    runBuffers(runSingleInput_, last, &results, target, optimizer, loss);
    *result = results[0];
    results.clear();
}

Dnn::SingleInputHold::SingleInputHold(Dnn& dnn, const std::shared_ptr<Buffer>& input) : map(dnn.runSingleInput_) {
    // One entry under the first input's name, made once: a run hands the buffer
    // in without a map node or a name copy.
    if (map.size() != 1 || map.begin()->first != dnn.inputNames[0]) {
        map.clear();
        map.emplace(dnn.inputNames[0], nullptr);
    }
    map.begin()->second = input;
}

// The caller's input is not held past the run, thrown or not.
Dnn::SingleInputHold::~SingleInputHold() { map.begin()->second.reset(); }

// Empty unless the model has a training layer, since the message is kept only then.
std::string Dnn::getNetParameter() const { return netParameter ? netParameter->SerializeAsString() : std::string(); }

}  // namespace dnn
